// The SCPC transmit control's console commands.
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "hw/ArgHelpers.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"
#include "hw/HwConsole.h"
#include "oob/tables/InrouteCoding.h"
#include "runtime/Saturate.h"
#include "runtime/Writable.h"
#include "tx/txconfig/TxConfig.h"
#include "tx/txctrl/ScpcTxCtrl.h"

namespace Corvane {
namespace {

constexpr uint32_t kStatusMask = 0xeffffffeu;
constexpr const char* kPowerCharacters = "+-0123456789.";
constexpr const char* kCountCharacters = "0123456789.";
constexpr const char* kChannelUsage =
    "\nUsage: tx channel-config\n\t\t\t\t\t-id <channel id (0|1)>\n\t\t\t\t\t-freq <carrier "
    "frequency (MHz)>\n\t\t\t\t\t-mod <0 - BPSK, 1 - QPSK, 2 - 8PSK>\n\t\t\t\t\t-fec <FEC "
    "enum>\n\t\t\t\t\t-symrate <symbol rate (syms/s)>\n\t\t\t\t\t-block <number of blocks per "
    "frame>\n\t\t\t\t\t-spread <spreading factor 1|2|4|8>\n\t\t\t\t\t| --fec-help\n";
constexpr uint32_t kFirst2D16S = 23;
constexpr uint32_t kLast2D16S = 46;

bool Is(const char* word, const char* name)
{
    return strcmp(word, name) == 0;
}

bool OnlyOf(const char* word, const char* allowed)
{
    return strspn(word, allowed) == strlen(word);
}

// A decimal number as the board's 32-bit strtol reads it (held at the int limits).
long DecimalWord(const char* text)
{
    long value = strtol(text, nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return value;
}

// The name of the running test carrier that blocks another one ("" when none does).
const char* RunningName(int32_t mode)
{
    switch (mode) {
    case ScpcTxCtrl::kTestPn:
        return "PN";
    case ScpcTxCtrl::kTestCw:
        return "CW";
    case ScpcTxCtrl::kTestSsbLow:
        return "SSB Low";
    case ScpcTxCtrl::kTestSsbHigh:
        return "SSB Hi";
    default:
        return "";
    }
}

}  // namespace

uint32_t ChannelFrameLengthMs(long blocks, uint32_t fec_code, uint32_t modulation, long spread,
                              uint32_t symbol_rate)
{
    InrouteFecCode code = LookupInrouteFecCode(fec_code);
    if (symbol_rate == 0 || !(code.rate > 0))
        return 0;
    double bits = static_cast<double>(blocks) * 8 * code.block_bytes;
    double symbols = bits / ((modulation + 1.0) * code.rate) + (spread < 2 ? 32 : 64);
    double length = symbols * 1000 / symbol_rate;
    return std::isfinite(length) ? SaturatingCast<uint32_t>(length) : 0;
}

// "tx/freq", "tx/power" and "tx/tpcblocks" change the carrier, so they need the
// administrator; the status commands keep the status mask.
const ScpcTxCtrl::CommandRow ScpcTxCtrl::kCommands[] = {
    {"tx/freq", "Tx Frequency", kCommissioningMask, false, &ScpcTxCtrl::FreqCommand},
    {"tx/symrate", "Tx Symbolrate", kCommissioningMask, false, &ScpcTxCtrl::SymrateCommand},
    {"tx/pn", "Tx PN", kCommissioningMask, false, &ScpcTxCtrl::PnCommand},
    {"tx/cw", "Tx CW", kCommissioningMask, false, &ScpcTxCtrl::CwCommand},
    {"tx/enable", "Tx Enable", kCommissioningMask, false, &ScpcTxCtrl::EnableCommand},
    {"tx/iqoffset", "Tx IQ Offset", kCommissioningMask, true, &ScpcTxCtrl::IqOffsetCommand},
    {"tx/power", "Tx Power", kCommissioningMask, false, &ScpcTxCtrl::PowerCommand},
    {"tx/stats", "Tx Stats", kStatusMask, false, &ScpcTxCtrl::StatsCommand},
    {"tx/tpcblocks", "Tx Num of Tpc Blocks Per Frame", kCommissioningMask, false,
     &ScpcTxCtrl::TpcBlocksCommand},
    {"inroute_list", "Inroute List", kStatusMask, false, &ScpcTxCtrl::InrouteListCommand},
    {"tx/channel-config", "Tx Carrier Info", kCommissioningMask, false,
     &ScpcTxCtrl::ChannelConfigCommand},
    {nullptr, nullptr, 0, false, nullptr},
};

void ScpcTxCtrl::CommandBody(void* context, Writable& out, int argc, char** argv)
{
    auto* row = static_cast<const CommandRow*>(context);
    auto* control = dynamic_cast<ScpcTxCtrl*>(ConsoleControl());
    if (row && control)
        control->RunCommand(row->name, out, argc, argv);
}

void ScpcTxCtrl::RegisterCommands(const CommandRow* rows, bool* registered)
{
    if (*registered)
        return;
    *registered = true;
    for (const CommandRow* row = rows; row->name; ++row)
        *registered = RegisterHwCommand(row->name, row->help, row->mask, row->debug_only,
                                        CommandBody, const_cast<CommandRow*>(row)) &&
                      *registered;
}

bool ScpcTxCtrl::AddConsoleCommands()
{
    TxCtrl::AddConsoleCommands();
    static bool registered = false;  // the command tree keeps its commands for good
    RegisterCommands(kCommands, &registered);
    AddBoardCommands();
    if (!m_owner_registered) {
        m_owner_registered = true;
        m_mute_owner = AskWord(E_Event_TxRegister, DEV_COMMON_EXT);
    }
    return true;
}

bool ScpcTxCtrl::RunCommand(const char* name, Writable& out, int argc, char** argv)
{
    for (const CommandRow* table : {kCommands, BoardCommands()}) {
        for (const CommandRow* row = table; row && row->name; ++row) {
            if (!Is(row->name, name))
                continue;
            if (argc >= 1 && argv)
                (this->*(row->run))(out, argc, argv);
            return true;
        }
    }
    return false;
}

bool ScpcTxCtrl::CliCheck(Writable& out)
{
    if (!m_cli)
        out.Printf("Please run tx cli enable prior to using this command\n");
    return m_cli;
}

// A frequency that does not parse or that is no 32-bit number of Hz prints the usage.
void ScpcTxCtrl::FreqCommand(Writable& out, int argc, char** argv)
{
    if (argc == 1) {
        out.Printf("Tx Frequency = %9.4f MHz\n",
                   (static_cast<double>(m_frequency) - m_lfo_offset) / 1000000.0);
        return;
    }
    double mhz = 0;
    bool ok = !Is(argv[1], "help") && ParseDoubleArg(argv[1], &mhz);
    double hz = mhz * 1000000.0;
    if (!ok || !(hz >= 0.0 && hz <= 4294967295.0)) {
        out.Printf("Usage: tx freq <freq(MHz)>\n");
        return;
    }
    m_frequency = SaturatingCast<uint32_t>(hz);
    OnFrequencyAssigned();
    Retune();
    out.Printf("Tx Frequency = %9.4f MHz\n", m_frequency / 1000000.0);
}

void ScpcTxCtrl::SymrateCommand(Writable& out, int argc, char** argv)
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
    m_symbol_rate = static_cast<uint32_t>(rate);  // as the board's 32-bit long converts
    m_chip_rate = m_symbol_rate * m_spreading_factor;
    Retune();
    out.Printf("Tx SymbolRate = %lu sym/s\n", static_cast<unsigned long>(m_symbol_rate));
}

void ScpcTxCtrl::PnCommand(Writable& out, int argc, char** argv)
{
    if (!CliCheck(out))
        return;
    if (argc == 2 && Is(argv[1], "on")) {
        if (m_test_mode == kTestCw || m_test_mode == kTestSsbLow || m_test_mode == kTestSsbHigh)
            out.Printf("%s is currently running\r\n", RunningName(m_test_mode));
        else
            StartPn();
    } else if (argc == 2 && Is(argv[1], "off")) {
        StopPn();
    } else {
        out.Printf("Usage: tx pn on/off\n");
    }
}

void ScpcTxCtrl::CwCommand(Writable& out, int argc, char** argv)
{
    if (!CliCheck(out))
        return;
    if (argc == 1) {
        out.Printf("%s = %s\n\r", argv[0], m_cw ? "On" : "Off");
    } else if (argc == 2 && Is(argv[1], "on")) {
        if (m_test_mode == kTestPn || m_test_mode == kTestSsbLow || m_test_mode == kTestSsbHigh)
            out.Printf("%s is currently running\r\n", RunningName(m_test_mode));
        else
            StartCw();
    } else if (argc == 2 && Is(argv[1], "off")) {
        StopCw();
    } else {
        out.Printf("Usage: tx cw [help]\n       tx cw [on|off]\n\r");
    }
}

void ScpcTxCtrl::EnableCommand(Writable& out, int argc, char** argv)
{
    if (argc > 2 || (argc == 2 && Is(argv[1], "help"))) {
        out.Printf("Usage: tx enable on/off\n");
        return;
    }
    if (argc == 2 && Is(argv[1], "on")) {
        StartTx();
        SendWord(E_Event_TxUnMute, DEV_COMMON_EXT, m_mute_owner);
        SetTxEnabled(true);
        if (m_cli)
            ForceTxEnable(true);
    } else if (argc == 2 && Is(argv[1], "off")) {
        StopTx(true);
        SendWord(E_Event_TxMute, DEV_COMMON_EXT, m_mute_owner);
        SetTxEnabled(false);
    } else {
        bool on = m_tx_config && m_tx_config->IsModTxEnabled();
        out.Printf("tx enable %s\n", on ? "on" : "off");
    }
}

void ScpcTxCtrl::IqOffsetCommand(Writable& out, int argc, char** argv)
{
    if (!CliCheck(out))
        return;
    if (argc > 2 || (argc == 2 && Is(argv[1], "help"))) {
        out.Printf("Usage: tx iqoffset <value>\n");
        return;
    }
    if (argc == 1) {
        uint32_t i = AskWord(E_Event_GetIDcOffset, DEV_TX_IQOFFSET);
        uint32_t q = AskWord(E_Event_GetQDcOffset, DEV_TX_IQOFFSET);
        out.Printf("Tx IQ Offset 0x%04X\n", static_cast<unsigned>((q & 0xFFu) * 256 + (i & 0xFFu)));
        return;
    }
    int value = 0;
    ParseIntArg(argv[1], &value);
    out.Printf("Tx IQOffset 0x%04X\n", static_cast<unsigned>(value));
}

// Text of the allowed characters that still does not read as a number ("+", ".") is
// refused like any other character.
void ScpcTxCtrl::PowerCommand(Writable& out, int argc, char** argv)
{
    if (argc == 2) {
        float power = 0;
        if (!OnlyOf(argv[1], kPowerCharacters) || !ParseFloatArg(argv[1], &power)) {
            out.Printf("Invalid character in input: %s\n", argv[1]);
            return;
        }
        SetTxPower(power);
    }
    out.Printf("%s = %f dbm\n", argv[0], SaturatingCast<int64_t>(m_tx_power * 10) / 10.0);
}

void ScpcTxCtrl::StatsCommand(Writable& out, int, char**)
{
    out.Printf("Tx Packets          =   %d\n", static_cast<int>(m_tx_packets));
}

void ScpcTxCtrl::TpcBlocksCommand(Writable& out, int argc, char** argv)
{
    const char* usage = "Usage: tx tpcblocks <num of tpc blocks per frame>\n";
    if (argc > 1) {
        if (Is(argv[1], "help")) {
            out.Printf("%s", usage);
            return;
        }
        if (!OnlyOf(argv[1], kCountCharacters)) {
            out.Printf("Invalid character in input: %s\n", argv[1]);
            out.Printf("%s", usage);
            return;
        }
        long count = 0;
        if (ParseLongArg(argv[1], &count) && count != 0)
            m_fec_blocks_per_frame = static_cast<uint32_t>(count);
    }
    out.Printf("Tx Tpc Blocks = %lu per frame\n", static_cast<unsigned long>(m_fec_blocks_per_frame));
}

void ScpcTxCtrl::InrouteListCommand(Writable& out, int, char**)
{
    out.Printf("\r\n");
    out.Printf("Inroute ID   Modulation   Symbolrate   Fecrate   SpreadFactor   Blocksize   "
               "Frequency\r\n");
    out.Printf("----------   ----------   ----------   -------   ------------   ---------    "
               "---------\r\n");
    if (!m_frame_info_received)
        return;
    out.Printf("%7d   %8d      %8d sym/s   %4d    %7d    %8d       %11.6f\r\n",
               static_cast<int>(m_carrier_id), static_cast<int>(m_modulation),
               static_cast<int>(m_symbol_rate), static_cast<int>(m_fec_code),
               static_cast<int>(m_spreading_factor), static_cast<int>(m_block_size),
               (static_cast<double>(m_frequency) - m_lfo_offset) / 1000000.0);
}

// Each option word takes the word after it; an option in the last position has none and
// keeps its default. The description keeps the current TPC block count. A symbol rate of 0
// (or a code without a rate) gives the frame length 0.
void ScpcTxCtrl::ChannelConfigCommand(Writable& out, int argc, char** argv)
{
    if (!CliCheck(out))
        return;
    if (argc == 2 && Is(argv[1], "--fec-help")) {
        for (uint32_t code = kFirst2D16S; code <= kLast2D16S; ++code)
            out.Printf("\t%s [%d]\n", ScpcFecName(code), static_cast<int>(code));
        return;
    }
    if (argc != 13 && argc != 15) {
        out.Printf("%s\n", kChannelUsage);
        return;
    }
    long id = 255, mod = 9, fec = 15, symrate = 0, block = -1, spread = 0;
    double freq = 0;
    struct Option {
        const char* name;
        long* value;
    } options[] = {{"-id", &id},           {"-mod", &mod},     {"-fec", &fec},
                   {"-symrate", &symrate}, {"-block", &block}, {"-spread", &spread}};
    for (int at = 1; at + 1 < argc; ++at) {
        if (Is(argv[at], "-freq"))
            freq = strtod(argv[at + 1], nullptr) * 1000000.0;
        for (const Option& option : options)
            if (Is(argv[at], option.name))
                *option.value = DecimalWord(argv[at + 1]);
    }
    ScpcFrameInfo info;
    info.carrier_id = static_cast<int32_t>(id);
    info.frequency_hz = freq;
    info.symbol_rate = static_cast<uint32_t>(symrate);
    info.blocks_per_frame = static_cast<int32_t>(block);
    info.fec_code = static_cast<uint16_t>(fec);
    info.spreading_factor = static_cast<uint16_t>(spread);
    info.modulation = static_cast<uint16_t>(mod);
    info.tpc_blocks = m_fec_blocks_per_frame;
    info.frame_length_ms =
        ChannelFrameLengthMs(block, info.fec_code, info.modulation, spread, info.symbol_rate);
    UpdateFrameInfo(&info, true);
    SendEvent(E_Event_ScpcFrceUnMute, DEV_COMMON_EXT, nullptr);
    ForceTxEnable(true);
}

}  // namespace Corvane
