// The "btp" and "tx/keyline" console commands of the burst event control.
#include <cstdio>
#include <cstring>
#include <string>

#include "config/Options.h"
#include "hw/BCalibration.h"
#include "hw/ExtIntf.h"
#include "hw/burst/BurstEventCtrl.h"
#include "oob/tables/SiParser.h"
#include "runtime/Writable.h"

namespace Corvane {
namespace {

constexpr char kShortUsage[] = "usage: btp stats <reset>\n";
constexpr char kDebugUsage[] = "usage: btp stats <reset>|si|bconfig|bevents|cconfig|\n"
                               "       btp debug <set>|reset|show|toggle(debug signal on/off)";
constexpr char kNumberCharacters[] = "+-0123456789";
constexpr uint32_t kSlotLimit = 2048;

// A decimal integer made only of "+-0123456789" that "%d" reads; false otherwise ("-" alone
// holds only allowed characters and reads nothing).
bool ReadIndex(const char* text, int* value)
{
    return text[strspn(text, kNumberCharacters)] == '\0' && sscanf(text, "%d", value) == 1;
}

}  // namespace

void BurstEventCtrl::ResetStatistics()
{
    m_stats = Statistics{};
}

std::string BurstEventCtrl::DebugTableText() const
{
    std::string text = std::string("BTP Signal Debug [") + (m_debug_on ? "On" : "Off") + "]\n";
    char line[80];
    for (size_t i = 0; i < kDebugSignals; ++i) {
        snprintf(line, sizeof line, "BTP Signal[%u] is set to slot index[%u]\n",
                 static_cast<unsigned>(i), m_debug_slots[i]);
        text += line;
    }
    return text;
}

void BurstEventCtrl::PrintDebugTable(Writable& out) const
{
    out.Puts(DebugTableText().c_str());
}

void BurstEventCtrl::PrintStatistics(Writable& out)
{
    ExtIntf& ext = *Ext();
    const char* line = " %-25s %10u\r\n";
    out.Printf(line, "ATDMA Burst Count", ext.GetAtdmaBurstCount());
    out.Printf(line, "Keep Alive Count", ext.GetKeepAliveCount());
    out.Printf(line, "Superburst Count", ext.GetSuperburstCount());
    out.Printf(line, "Data Count", ext.GetDataCount());
    out.Printf(line, "Invalid NCR", ext.GetInvalidNcrCount());
    const unsigned long long current =
        (static_cast<unsigned long long>(ext.GetCurrentNcrHigh()) << 32) | ext.GetCurrentNcrLow();
    const uint32_t event_word = ext.GetNcrEventWord();
    const unsigned long long start =
        (static_cast<unsigned long long>(event_word & 0x3FF) << 32) | ext.GetStartNcrLow();
    out.Printf(" %-25s %10llu\r\n", "Current NCR", current);
    out.Printf(" %-25s %10llu\r\n", "Start NCR", start);
    out.Printf(" %-25s 0x%x\r\n", "Error NCR Event", event_word);
    out.Printf(line, "Frequency changes", m_stats.frequency_changes);
    out.Printf(line, "Frequency Hops", m_stats.frequency_hops);
    out.Printf(line, "Skip Slot Time", m_skip_time);
    if (m_key_line_mode)
        out.Printf(line, "Buc Warmup Time", static_cast<uint32_t>(m_warm_up));
    out.Printf(line, "Burst Controller Resets", m_stats.controller_resets);
    out.Printf(" %-25s %10u (0x%x)\r\n", "Missed BTP Count", m_stats.missed_btp,
               m_stats.last_missed_frame);
    out.Printf(" %-25s %10u (0x%x)\r\n", "Dropped BTP Count", m_stats.dropped_btp,
               m_stats.last_dropped_frame);
}

void BurstEventCtrl::SiCommand(Writable& out, int argc, char** argv)
{
    const char* what = argc == 3 ? argv[2] : "";
    if (!m_si) {
        out.Printf("usage: btp si <all|sct|fct|tct|info>\r\n");
        return;
    }
    if (strcmp(what, "all") == 0) {
        m_si->DumpSct(out);
        m_si->DumpFct(out);
        m_si->DumpTct(out);
    } else if (strcmp(what, "sct") == 0) {
        m_si->DumpSct(out);
    } else if (strcmp(what, "fct") == 0) {
        m_si->DumpFct(out);
    } else if (strcmp(what, "tct") == 0) {
        m_si->DumpTct(out);
    } else if (strcmp(what, "info") == 0) {
        m_si->DumpVersions(out);
    } else {
        out.Printf("usage: btp si <all|sct|fct|tct|info>\r\n");
    }
}

void BurstEventCtrl::DebugCommand(Writable& out, int argc, char** argv)
{
    if (argc != 3 && argc != 5) {
        out.Printf("usage: btp debug <set>|reset|toggle|show\r\n");
        return;
    }
    const char* verb = argv[2];
    if (strcmp(verb, "set") == 0) {
        if (argc != 5) {
            out.Printf("usage: btp debug set <signal index> <slot index> \n");
            return;
        }
        int signal = 0, slot = 0;
        if (!ReadIndex(argv[3], &signal)) {
            out.Printf("Input Error: Invalid character for signal index: %s\n", argv[3]);
            return;
        }
        if (!ReadIndex(argv[4], &slot)) {
            out.Printf("Input Error: Invalid character for slot index: %s\n", argv[4]);
            return;
        }
        if (static_cast<uint32_t>(signal) >= kDebugSignals) {
            m_debug_error = "Input Error: signal index must be between 0-9";
        } else if (static_cast<uint32_t>(slot) >= kSlotLimit) {
            m_debug_error = "Input Error: slot index must be between 0-2047";
        } else {
            m_debug_slots[signal] = static_cast<uint32_t>(slot);
            PrintDebugTable(out);
            return;
        }
        out.Printf("%s\n", m_debug_error.c_str());
    } else if (strcmp(verb, "reset") == 0) {
        std::fill(std::begin(m_debug_slots), std::end(m_debug_slots), 0u);
        m_debug_on = 0;
    } else if (strcmp(verb, "show") == 0) {
        PrintDebugTable(out);
    } else if (strcmp(verb, "toggle") == 0) {
        m_debug_on = m_debug_on ? 0 : 1;
        if (m_debug_on)
            PrintDebugTable(out);
    } else {
        out.Printf("usage: btp debug set <signal index> <slot index>|reset|toggle|show\r\n");
    }
}

void BurstEventCtrl::OnConsoleCommand(Writable& out, bool debug, bool admin, int argc, char** argv)
{
    const char* word = argc >= 2 && argc <= 5 ? argv[1] : "";
    const bool reset = argc == 3 && strcmp(argv[2], "reset") == 0;
    if (debug && strcmp(word, "debug") == 0) {
        DebugCommand(out, argc, argv);
    } else if (strcmp(word, "stats") == 0 && (!reset || admin)) {
        if (reset) {
            ResetStatistics();
            Ext()->ResetBTPCount();
            Ext()->ResetATDMACount();
        }
        PrintStatistics(out);
    } else if (debug && strcmp(word, "si") == 0) {
        SiCommand(out, argc, argv);
    } else if (debug && strcmp(word, "bconfig") == 0) {
        out.Printf("Number of Burst Configurations:  [%d]\r\n", static_cast<int>(m_burst_count));
        for (size_t b = 0; b < m_burst_count; ++b)
            out.Printf("tid:%d: bc_1[0x%x] bc_2[0x%x] bc_3[0x%x] bc_4[0x%x]\r\n",
                       m_bursts[b].timeslot_id, m_bursts[b].bc[0], m_bursts[b].bc[1],
                       m_bursts[b].bc[2], m_bursts[b].bc[3]);
    } else if (debug && strcmp(word, "bevents") == 0) {
        out.Puts(m_show_burst_events ? "Show Burst Events off\r\n" : "Show Burst Events on\r\n");
        m_show_burst_events = !m_show_burst_events;
    } else if (debug && strcmp(word, "cconfig") == 0) {
        out.Printf("Number of Carrier Configurations:  [%d]\r\n",
                   static_cast<int>(m_carrier_count));
        for (size_t c = 0; c < m_carrier_count; ++c)
            out.Printf("cid:%d(%d): cw_1[0x%x] cw_2[0x%x] cw_3[0x%x] cw_4[0x%x]r\n",
                       static_cast<int>(c), m_carriers[c].carrier_id, m_carriers[c].cw[0],
                       m_carriers[c].cw[1], m_carriers[c].cw[2], m_carriers[c].cw[3]);
    } else if (debug && strcmp(word, "bcalconfig") == 0) {
        out.Printf("Index   Frequency   i dc offset   q dc offset   iq phase   iq gain\r\n");
        out.Printf("-----   ---------   -----------   -----------   --------   -------\r\n");
        for (size_t s = 0; s < kIqSets; ++s)
            out.Printf("%5d%12d%14x%14x%11x%10x\r\n", static_cast<int>(s),
                       static_cast<int>(m_iq[s].frequency), m_iq[s].i_dc, m_iq[s].q_dc,
                       m_iq[s].phase, m_iq[s].gain);
    } else if (strcmp(word, "ook") == 0) {
        out.Printf("Current OOK status in BurstEvent table: %d (0-enabled/1-disabled)\n",
                   m_ook_status);
    } else if (debug && strcmp(word, "showcal") == 0) {
        BCalibration* calibration = Ext()->GetCalibration();
        const std::string text = calibration ? calibration->Print() : std::string();
        out.Printf("%s\n", text.c_str());
    } else if (debug && strcmp(word, "fsd") == 0) {
        if (argc == 3) {
            int value = 0;
            sscanf(argv[2], "%d", &value);
            out.Printf("FSD %d %s\r\n", value, argv[2]);
            out.Printf("\r\n");
            out.Printf("New FSD adjust [%d]\r\n", value);
            m_fsd_adjust = value;
        }
    } else {
        out.Puts(debug ? kDebugUsage : kShortUsage);
    }
}

// ---- tx/keyline ----

void ZentaBurstEventCtrl::OnTxKeylineCommand(Writable& out, bool admin, int argc, char** argv)
{
    Group* odu = GetOptions() ? GetOptions()->GetGroup("ODU") : nullptr;
    int option = 0;
    GetOptionInt(odu, "tx_key_line_enable", &option, 0);
    const char* word = argc == 2 ? argv[1] : "";
    if (strcmp(word, "default") == 0 && admin) {
        SetKeyLineMode(option != 0);
    } else if (strcmp(word, "disable") == 0 && admin) {
        SetKeyLineMode(false);
    } else if (strcmp(word, "status") == 0) {
        out.Printf("Keyline status is %s (options file tx_key_line_enable = %d)\n",
                   option != 0 && !GetKeyLineMode() ? "disable" : "default", option);
    } else {
        out.Printf("Usage: tx keyline [status,default,disable]\n"
                   "       default -- do whatever is in the option file.\n"
                   "       disable -- Disable keyline feature and enable keyline to BUC all the "
                   "time.\n");
    }
}

}  // namespace Corvane
