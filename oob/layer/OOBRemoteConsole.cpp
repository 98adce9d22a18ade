// OOB::Remote: the console commands "oob", "remotestate", "txstate" and "testleds".
#include <cstring>

#include "config/BoardIdentity.h"
#include "console/Command.h"
#include "console/Session.h"
#include "crypto/core/FipsMode.h"
#include "hw/ExtIntf.h"
#include "hw/Leds.h"
#include "hw/RxOnlyMode.h"
#include "hw/TxDisableOwners.h"
#include "link/core/LLState.h"
#include "link/core/LinkLayer.h"
#include "oob/layer/OOBRemote.h"
#include "oob/layer/RemoteStack.h"
#include "runtime/Print.h"
#include "runtime/Writable.h"

namespace Corvane {
namespace OOB {

namespace {

constexpr int kSniffLevel = 5;
constexpr uint32_t kDefaultSniffCount = 10;
constexpr int kModelExternalDisable = 129;
constexpr uint32_t kMaskAnyLevel = 0xEFFFFFFEu;
constexpr uint32_t kMaskAdmin = 4;

// The stats entries a reset clears; the status values stay.
const char* const kResetStats[] = {"rx_packets",   "rx_dropped", "rx_crc_traffic",
                                   "rx_crc_acq",   "tx_attempts", "tx_packets",
                                   "tx_bytes",     "tx_dropped",  "num_acq_bursts_dropped",
                                   "keepalive_sent"};

const char* UpstreamMode()
{
    return Remote::s_return_mode == kReturnScpc ? "corvane_scpc" : "corvane_tdma";
}

const char* TxLedText()
{
    switch (LedGetState(kLedTx)) {
    case kLedOn:
        return "ON\n";
    case kLedError:
        return "ERROR\n";
    case kLedWarning:
        return "Warning\n";
    default:
        return "OFF\n";
    }
}

// 0 and 1 swap; any other value becomes 0.
long Toggled(long value)
{
    return value == 0 ? 1 : 0;
}

bool ParseDecimal(const char* word, uint32_t* out)
{
    if (!word[0])
        return false;
    uint64_t value = 0;
    for (const char* p = word; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        if (value > 0xFFFFFFFFu)
            return false;
    }
    *out = static_cast<uint32_t>(value);
    return true;
}

// Sets a 0/1 parameter from "on", "off", "toggle" or nothing (toggle); false for another word.
bool SwitchParam(ParamSet& params, const char* name, int argc, char** argv)
{
    long value = params.GetInteger(name);
    if (argc == 0 || strcmp(argv[0], "toggle") == 0)
        value = Toggled(value);
    else if (strcmp(argv[0], "on") == 0)
        value = 1;
    else if (strcmp(argv[0], "off") == 0)
        value = 0;
    else
        return false;
    params.SetValue(name, ParamValue::Integer(value));
    return true;
}

int OobHandler(void* context, Console::Session* session, int argc, char** argv)
{
    static_cast<Remote*>(context)->OobCommand(session, argc, argv);
    return 0;
}

int RemoteStateHandler(void* context, Console::Session* session, int, char**)
{
    static_cast<Remote*>(context)->RemoteStateCommand(session);
    return 0;
}

int TxStateHandler(void* context, Console::Session* session, int, char**)
{
    static_cast<Remote*>(context)->TxStateCommand(session);
    return 0;
}

int TestLedsHandler(void*, Console::Session*, int, char**)
{
    Remote::TestLedsCommand();
    return 0;
}

}  // namespace

void Remote::AddConsoleCommands()
{
    if (!m_commands.empty())
        return;
    m_commands.push_back(Console::AddCommand(kMaskAdmin, OobHandler, this, "oob", "OOB control",
                                             false));
    m_commands.push_back(Console::AddCommand(kMaskAnyLevel, RemoteStateHandler, this,
                                             "remotestate", "Displays the current remote state",
                                             false));
    m_commands.push_back(Console::AddCommand(kMaskAnyLevel, TxStateHandler, this, "txstate",
                                             "Displays the current Transmit state", false));
    m_commands.push_back(
        Console::AddCommand(kMaskAdmin, TestLedsHandler, this, "testleds", "test LEDs", false));
}

void Remote::PrintOobUsage(Writable* out)
{
    out->Printf("%s%s", kStatsUsage,
                s_return_mode == kReturnTdma
                    ? "|demand <fast|slow>|timeplan [on|off|toggle|sniff <on|off|id "
                      "[count]>]|sequence [on|off|toggle]\r\n"
                    : "|demand <fast|slow>|sequence [on|off|toggle]\r\n");
}

void Remote::OobCommand(Writable* out, int argc, char** argv)
{
    if (argc < 2)
        return PrintOobUsage(out);
    const char* word = argv[1];
    int rest = argc - 2;
    char** words = argv + 2;
    if (strcmp(word, "stats") == 0 && rest >= 1 && strcmp(words[0], "reset") == 0) {
        for (const char* name : kResetStats) {
            const ParamValue* value = stats.GetValue(stats.Find(name));
            bool is_unsigned = value && value->GetType() == kParamUnsigned;
            stats.SetValue(name, is_unsigned ? ParamValue::Unsigned(0) : ParamValue::Integer(0));
        }
        stats.Show(out, 0, nullptr);
        return;
    }
    if (strcmp(word, "msgstats") == 0 && rest >= 1 && strcmp(words[0], "reset") == 0) {
        for (unsigned i = 0; i < kMsgStatCount; ++i)
            msgstats.SetValue(msgstats.GetName(i), ParamValue::Unsigned(0));
        msgstats.Show(out, 0, nullptr);
        return;
    }
    if (strcmp(word, "stats") == 0 || strcmp(word, "params") == 0 ||
        strcmp(word, "msgstats") == 0) {
        if (!StatsCommand(out, argc - 1, argv + 1))
            PrintOobUsage(out);
        return;
    }
    if (strcmp(word, "demand") == 0) {
        if (rest != 1)
            return PrintOobUsage(out);
        if (strcmp(words[0], "fast") == 0)
            params.SetValue("show_demand", ParamValue::Integer(1));
        else if (strcmp(words[0], "slow") == 0)
            ToggleDemandTrace();
        return;
    }
    if (strcmp(word, "timeplan") == 0 && s_return_mode == kReturnTdma)
        return OobTimeplanCommand(out, rest, words);
    if (strcmp(word, "sequence") == 0) {
        if (!SwitchParam(params, "show_sequence", rest, words))
            return PrintOobUsage(out);
        out->Printf("Sequence dumping is %s\r\n", Param("show_sequence") ? "ON" : "OFF");
        return;
    }
    PrintOobUsage(out);
}

void Remote::OobTimeplanCommand(Writable* out, int argc, char** argv)
{
    if (argc >= 1 && strcmp(argv[0], "sniff") == 0) {
        uint32_t id = 0;
        uint32_t count = kDefaultSniffCount;
        if (argc < 2) {
            // Nothing to change.
        } else if (strcmp(argv[1], "on") == 0) {
            m_sniff_id = 0;
            m_sniff_count = kDefaultSniffCount;
            m_sniff.AddMember(kSniffLevel, out);
        } else if (strcmp(argv[1], "off") == 0) {
            m_sniff_id = 0;
            m_sniff.RemoveMember(out);
        } else if (ParseDecimal(argv[1], &id) && (argc < 3 || ParseDecimal(argv[2], &count))) {
            m_sniff_count = count;
            m_sniff_id = id;
            m_sniff.AddMember(kSniffLevel, out);
        }
    } else if (!SwitchParam(params, "show_timeplan", argc, argv)) {
        return PrintOobUsage(out);
    }
    out->Printf("Show Timeplan = %s\r\n", Param("show_timeplan") ? "ON" : "OFF");
}

void Remote::RemoteStateCommand(Writable* out)
{
    ExtIntf* ext = GetExt();
    bool scpc = s_return_mode == kReturnScpc;
    out->Printf("Current Remote State:-\n");
    if (scpc && ext)
        out->Printf("  %s %5.6lf Mhz\n", "TX Freq:         ",
                    (static_cast<double>(ext->GetTxFrequency()) - ext->GetScpcRefLO()) / 1000000.0);
    out->Printf("  Upstream Mode:    %s\n", UpstreamMode());
    if (scpc) {
        out->Printf("  Assigned Inroute:  %d\n", static_cast<int>(m_assigned_inroute));
    } else {
        if (ext)
            out->Printf("  FSD:              %d\n", static_cast<int>(ext->GetFsd()));
        out->Printf("  Assigned IGroup:  %d\n", static_cast<int>(m_assigned_inroute));
    }
    out->Printf("  Assigned HDLC:    0x%x\n", static_cast<unsigned>(m_assigned_address));
    if (!scpc)
        out->Printf("  Assigned UID:     0x%x - 0x%x, 0x%x\n", static_cast<unsigned>(m_uid_words[0]),
                    static_cast<unsigned>(m_uid_words[1]), static_cast<unsigned>(m_uid_words[2]));
    out->Printf("  TXer State:       %s", TxLedText());
    bool locked = StatValue(kStatRxLockStatus) != 0;
    out->Printf("  RXer Lock:        %s\n", locked ? "LOCKED" : "UNLOCKED");
    int state = GetRemoteState();
    const char* modem_state = nullptr;
    switch (state) {
    case kStateSweeping:
        modem_state = "In Acquisition";
        break;
    case kStateDetected:
        modem_state = "Detected";
        break;
    case kStateInNetwork:
        modem_state = "In Network";
        break;
    case kStateMesh:
        modem_state = "In Mesh Network";
        break;
    default:
        modem_state = !locked ? "Waiting for RXer Lock"
                      : scpc  ? "Waiting for Authorization"
                              : "Waiting for Acquisition";
        break;
    }
    out->Printf("  Modem State:      %s", modem_state);
    out->Printf("%s", IsAsleep() ? "  (In Sleep mode)\n" : "\n");
    if (m_rx_only)
        out->Printf("  (In RX ONLY mode)\n");
    if (state == kStateInNetwork || state == kStateMesh) {
        if (m_link_layer) {
            const LLState* link_state = m_link_layer->GetStateMgr().State();
            out->Printf("  Link Layer State: %s\n", link_state ? link_state->Name() : "");
        }
        if (IsFipsMode() && m_transec_up)
            out->Printf("  Transec: Up\n");
    }
}

void Remote::TxStateCommand(Writable* out)
{
    out->Printf("Upstream Mode\t\t: %s\n", UpstreamMode());
    out->Printf("TX State\t\t: %s", TxLedText());
    ExtIntf* ext = GetExt();
    bool watchdog = false, lfo = false, odu = false, mobile = false, owners = false, cli = false;
    if (ext) {
        ext->PrintTxStatus(out);
        watchdog = ext->GetWatchdogCtrlCount() == 0;
        lfo = ext->IsTxMutedForFll();
        odu = GetModelNumber() == kModelExternalDisable && ext->GetTxExternalDisable();
        mobile = ext->GetTxMobileMuteEnabled();
        owners = ext->IsTxDisabledByOwner();
        cli = ext->GetTxCliFlag();
    }
    if (m_rx_only)
        out->Printf("  (In RX ONLY mode)\n");
    out->Printf("Tx Mute\t\t\t: ");
    if (!watchdog && !lfo && !odu && !m_fsd_muted && !mobile && !owners && !cli) {
        out->Printf("False\n");
    } else {
        if (watchdog)
            out->Printf("WatchDog");
        if (lfo)
            out->Printf(" LFO");
        if (odu)
            out->Printf(" ODU");
        if (m_fsd_muted)
            out->Printf(" FSD");
        if (mobile)
            out->Printf(" AntennaHS");
        if (owners) {
            char names[32][kTxDisableNameSize];
            int count = ListTxDisableOwners(names);
            for (int i = 0; i < count; ++i)
                out->Printf(" %.32s[M]", names[i]);
        }
        if (cli)
            out->Printf(" Offline Command");
        out->Printf("\n");
    }
    out->Printf("Network Key\t\t: %s\n", m_net_key_valid ? "Valid" : "Invalid");
    out->Printf("Tx Carrier Info\t\t: %s\n", IsTxCarrierInfoValid() ? "Valid" : "Invalid");
    out->Printf("Tx Authorization\t: %s",
                IsTxAuthorized()                   ? "Valid\n"
                : s_return_mode == kReturnScpc ? "No Link Authorization\n"
                                               : "No Slots Allocated\n");
    out->Printf("Operating Mode Mismatch\t: %s\n", m_mode_mismatch ? "True" : "False");
}

void Remote::ReportModeChange(const char* configured_mode)
{
    static bool s_reported = false;
    m_mode_mismatch = true;
    if (s_reported)
        return;
    s_reported = true;
    PrintLevel(0, "Mode Change Detected: Switching From %s To %s\n",
               s_return_mode == kReturnScpc ? "SCPC Return" : "TDMA",
               configured_mode && strcmp(configured_mode, "corvane_scpc") == 0 ? "SCPC Return"
                                                                                 : "TDMA");
}

}  // namespace OOB
}  // namespace Corvane
