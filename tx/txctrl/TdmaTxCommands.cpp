// The TDMA transmit control's console commands.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hw/ArgHelpers.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"
#include "runtime/NumberParse.h"
#include "runtime/Saturate.h"
#include "runtime/Writable.h"
#include "tx/txconfig/TxConfig.h"
#include "tx/txctrl/TdmaTxCtrl.h"
#include "tx/txctrl/TxModulation.h"

namespace Corvane {
namespace {

constexpr uint32_t kPnTestSymbolRate = 128000;
constexpr const char* kPowerCharacters = "+-0123456789.";

bool Is(const char* word, const char* name)
{
    return strcmp(word, name) == 0;
}

// A decimal int as the board's 32-bit strtol reads it (held at the int limits).
int32_t DecimalInt(const char* text)
{
    errno = 0;
    long value = strtol(text, nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int32_t>(value);
}

}  // namespace

// Every command changes or shows the transmitter; all need the administrator. "offline" and
// "online" mute and unmute the transmitter, so they need it too.
const TdmaTxCtrl::CommandRow TdmaTxCtrl::kCommands[] = {
    {"tx/freq", "Tx Frequency", kCommissioningMask, true, &TdmaTxCtrl::FreqCommand},
    {"tx/symrate", "Tx Symbolrate", kCommissioningMask, true, &TdmaTxCtrl::SymrateCommand},
    {"tx/pn", "Tx PN", kCommissioningMask, true, &TdmaTxCtrl::PnCommand},
    {"tx/cw", "Tx CW", kCommissioningMask, true, &TdmaTxCtrl::CwCommand},
    {"tx/enable", "Tx Enable", kCommissioningMask, false, &TdmaTxCtrl::EnableCommand},
    {"tx/power", "Tx Power", kCommissioningMask, true, &TdmaTxCtrl::PowerCommand},
    {"tx/fsd", "Tx FSD", kCommissioningMask, false, &TdmaTxCtrl::FsdCommand},
    {"offline", "Offline", kCommissioningMask, false, &TdmaTxCtrl::OfflineCommand},
    {"online", "Online", kCommissioningMask, false, &TdmaTxCtrl::OnlineCommand},
    {"tx/mod", "Tx Modulation", kCommissioningMask, true, &TdmaTxCtrl::ModCommand},
    {"tx/ssb", "Tx ssb Pattern", kCommissioningMask, true, &TdmaTxCtrl::SsbCommand},
    {nullptr, nullptr, 0, false, nullptr},
};

void TdmaTxCtrl::CommandBody(void* context, Writable& out, int argc, char** argv)
{
    auto* row = static_cast<const CommandRow*>(context);
    auto* control = dynamic_cast<TdmaTxCtrl*>(ConsoleControl());
    if (row && control)
        control->RunCommand(row->name, out, argc, argv);
}

bool TdmaTxCtrl::RunCommand(const char* name, Writable& out, int argc, char** argv)
{
    for (const CommandRow* row = kCommands; row->name; ++row) {
        if (!Is(row->name, name))
            continue;
        if (row->needs_cli && !m_cli)
            out.Printf("Please run tx cli enable prior to using this command\n");
        else if (argc >= 1 && argv)
            (this->*(row->run))(out, argc, argv);
        return true;
    }
    return false;
}

// A frequency that does not parse or that is no 32-bit number of Hz prints the usage.
void TdmaTxCtrl::FreqCommand(Writable& out, int argc, char** argv)
{
    if (argc > 1) {
        double mhz = 0;
        double hz = 0;
        bool ok = !Is(argv[1], "help") && ParseDoubleArg(argv[1], &mhz);
        if (ok) {
            hz = mhz * 1000000.0;
            ok = hz >= 0.0 && hz <= 4294967295.0;
        }
        if (!ok) {
            out.Printf("Usage: tx freq <freq(MHz)>\n");
            return;
        }
        SetTxFrequency(SaturatingCast<uint32_t>(hz));
    }
    out.Printf("Tx Frequency = %9.4f MHz\n", m_frequency / 1000000.0);
}

void TdmaTxCtrl::SymrateCommand(Writable& out, int argc, char** argv)
{
    if (argc == 1) {
        out.Printf("Tx Symrate = %lu sym/s\n", static_cast<unsigned long>(m_symbol_rate));
        return;
    }
    long rate = 0;
    if (Is(argv[1], "help") || !ParseLongArg(argv[1], &rate)) {
        out.Printf("Usage: tx symrate <symrate>\n");
        return;
    }
    SetSymbolRate(static_cast<uint32_t>(rate));  // as the board's 32-bit long converts
    out.Printf("Tx SymbolRate = %lu sym/s\n", static_cast<unsigned long>(m_symbol_rate));
}

void TdmaTxCtrl::PnCommand(Writable& out, int argc, char** argv)
{
    if (argc == 2 && Is(argv[1], "on")) {
        SetSymbolRate(kPnTestSymbolRate);
        StartPnTest();
    } else if (argc == 2 && Is(argv[1], "off")) {
        StopPnTest();
    } else {
        out.Printf("Usage: tx pn on/off\n");
    }
}

void TdmaTxCtrl::CwCommand(Writable& out, int argc, char** argv)
{
    if (argc == 1)
        out.Printf("%s = %s\n\r", argv[0], m_cw ? "On" : "Off");
    else if (argc == 2 && Is(argv[1], "on"))
        StartCw();
    else if (argc == 2 && Is(argv[1], "off"))
        StopCw();
    else
        out.Printf("Usage: tx cw [help]\n       tx cw [on|off]\n\r");
}

void TdmaTxCtrl::EnableCommand(Writable& out, int argc, char** argv)
{
    if (argc > 2) {
        out.Printf("Usage: tx enable on/off\n");
    } else if (argc == 2) {
        if (Is(argv[1], "on")) {
            if (m_tx_config)
                m_tx_config->EnableBurst();
            SendMute(E_Event_TxUnMute, m_console_owner);
        } else if (Is(argv[1], "off")) {
            if (m_tx_config)
                m_tx_config->DisableBurst();
            SendMute(E_Event_TxMute, m_console_owner);
        } else if (Is(argv[1], "help")) {
            out.Printf("Usage: tx enable on/off\n");
        }
    }
    bool on = m_tx_config && m_tx_config->IsBurstEnabled();
    out.Printf("tx enable %s\n", on ? "on" : "off");
}

// Text of the allowed characters that still does not read as a number ("+", ".") is
// refused like any other character.
void TdmaTxCtrl::PowerCommand(Writable& out, int argc, char** argv)
{
    if (argc == 2) {
        float power = 0;
        if (strspn(argv[1], kPowerCharacters) != strlen(argv[1]) ||
            !ParseFloatArg(argv[1], &power)) {
            out.Printf("Invalid character in input: %s\n", argv[1]);
            return;
        }
        ApplyTxPower(power, true);
    }
    double limit = m_pn ? m_pn_max_power : m_max_power;
    out.Printf("Tx Power    = %6.2f dbm\n", m_current_power);
    out.Printf("Max Power     = %6.2f dbm\n", SaturatingCast<int64_t>(limit * 10) / 10.0);
    EventBlock table;
    table.Set(Slots::kWord0, 0u);
    table.Set(PrintEvent::kPrinter, &out);
    SendEvent(E_Event_DisplayPowerTable, DEV_COMMON_EXT, table.Data());
}

void TdmaTxCtrl::FsdCommand(Writable& out, int argc, char** argv)
{
    out.Printf(" Current FSD is %d   Nominal FSD is %d\n\r", static_cast<int>(GetFsd()),
               static_cast<int>(m_nominal_fsd));
    if (argc == 2) {
        SetNominalFsd(DecimalInt(argv[1]));
        out.Printf("Nominal FSD is now set to: %d\r\n", static_cast<int>(m_nominal_fsd));
    }
}

void TdmaTxCtrl::OfflineCommand(Writable& out, int, char**)
{
    m_offline_countdown = kOfflineTicks;
    out.Printf("Going Offline\n");
}

void TdmaTxCtrl::OnlineCommand(Writable& out, int, char**)
{
    m_offline_countdown = 0;
    SendMute(E_Event_TxUnMute, m_offline_owner);
    m_tdma_state = false;
    out.Printf("Going Online\n");
}

void TdmaTxCtrl::ModCommand(Writable& out, int argc, char** argv)
{
    if (argc == 1) {
        out.Printf("tx mod : %s\r\n",
                   TxModulationName(m_tx_config ? m_tx_config->GetPnModulation() : 0));
        return;
    }
    if (!m_pn) {
        out.Printf("Setting modulation is only available in tx pn on mode.\n");
        return;
    }
    if (argc > 2) {
        out.Printf("Usage: tx mod <modulation>\n");
        return;
    }
    uint32_t value = ScanUnsigned32(argv[1], 10, nullptr);
    if (value > 2) {
        out.Printf("This modulation is not supported. Supported Modulations are\n");
        out.Printf("0 - BPSK; 1 - QPSK; 2 - 8PSK\n");
    } else {
        if (m_tx_config)
            m_tx_config->SetPnModulation(value);
        m_modulation = value;
        out.Printf("tx mod : %s\n",
                   TxModulationName(m_tx_config ? m_tx_config->GetPnModulation() : 0));
    }
    ApplyTxPower(m_current_power, true);
}

void TdmaTxCtrl::SsbCommand(Writable& out, int argc, char** argv)
{
    if (argc == 2 && Is(argv[1], "high"))
        StartSsb(false);
    else if (argc == 2 && Is(argv[1], "low"))
        StartSsb(true);
    else if (argc == 2 && Is(argv[1], "off"))
        StopSsb();
    else
        out.Printf("Usage: tx ssb high/low/off\n");
}

}  // namespace Corvane
