// The decoder's console pages: "rx/ambrett" (the statistics page, or "reset"),
// "rx/ambrettdiag" (nothing) and "rx/ambrettregs" (every register file into the dump file
// and onto the console). Every value is read at the moment the command runs.
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "hw/HwConsole.h"
#include "runtime/IdTable.h"
#include "runtime/SystemRoot.h"
#include "runtime/Writable.h"
#include "rx/ambrett/AmbrettConfig.h"
#include "rx/ambrett/AmbrettCtrl.h"

namespace Corvane {
namespace {

constexpr uint32_t kPageMask = kHwDebugCommandMask;
// The dump writes a file: administrators only.
constexpr uint32_t kDumpMask = kHwAdminLevel;
const char kDumpFile[] = "/tmp/procNamesDump.txt";
const char kBlank[] = "";

const IdName kModCodNames[] = {
    {0, "QPSK-1/4"},    {1, "QPSK-1/3"},    {2, "QPSK-2/5"},     {3, "QPSK-1/2"},
    {4, "QPSK-3/5"},    {5, "QPSK-2/3"},    {6, "QPSK-3/4"},     {7, "QPSK-4/5"},
    {8, "QPSK-5/6"},    {9, "QPSK-8/9"},    {10, "QPSK-9/10"},   {11, "8PSK-3/5"},
    {12, "8PSK-2/3"},   {13, "8PSK-3/4"},   {14, "8PSK-5/6"},    {15, "8PSK-8/9"},
    {16, "8PSK-9/10"},  {17, "16APSK-2/3"}, {18, "16APSK-3/4"},  {19, "16APSK-4/5"},
    {20, "16APSK-5/6"}, {21, "16APSK-8/9"}, {22, "16APSK-9/10"}, {23, "32APSK-3/4"},
    {24, "32APSK-4/5"}, {25, "32APSK-5/6"}, {26, "32APSK-8/9"},  {27, "32APSK-9/10"},
    {29, "BPSK-1/3"},   {30, "BPSK-1/2"},   {31, "BPSK-2/3"},    {32, "BPSK-3/4"},
    {33, "BPSK-4/5"},   {34, "BPSK-5/6"},   {35, "BPSK-6/7"},    {36, "BPSK-7/8"},
    {37, "QPSK-6/7"},   {38, "QPSK-7/8"},   {39, "8PSK-1/3"},    {40, "8PSK-1/2"},
    {41, "8PSK-4/5"},   {42, "8PSK-6/7"},   {43, "8PSK-7/8"},    {-1, ""},
};

AmbrettCtrl* Control(void* context)
{
    return static_cast<AmbrettCtrl*>(context);
}

void StatisticsBody(void* context, Writable& out, int argc, char** argv)
{
    Control(context)->PrintStatistics(out, argc, argv);
}

void DiagnosticBody(void*, Writable&, int, char**) {}

void DumpBody(void* context, Writable& out, int, char**)
{
    Control(context)->DumpRegisterFiles(out);
}

void Row(Writable& out, const char* tag, const char* label, uint32_t value)
{
    out.Printf(" %-7s %-20s %-10d\n", tag, label, static_cast<int>(value));
}

void TextRow(Writable& out, const char* tag, const char* label, const char* text)
{
    out.Printf(" %-7s %-20s %-10s\n", tag, label, text);
}

void HexRow(Writable& out, const char* tag, const char* label, uint32_t value)
{
    out.Printf(" %-7s %-20s 0x%-8X\n", tag, label, value);
}

// A setting that reads 0 runs at the decoder's built-in value.
void SettingRow(Writable& out, const char* label, uint32_t value, uint32_t built_in, bool hex)
{
    bool own = value != 0;
    out.Printf(hex ? " %-7s %-20s 0x%-8X %-10s\n" : " %-7s %-20s %-10d %-10s\n", kBlank, label,
               own ? value : built_in, own ? "default override" : "default");
}

}  // namespace

const char* AmbrettCtrl::ModCodName(int id)
{
    return LookupNameById(id, kModCodNames, "");
}

const char* AmbrettCtrl::NcrStateName(uint32_t state)
{
    static const char* const kStates[] = {"initializing", "acquiring", "locked"};
    return state < 3 ? kStates[state] : "unknown";
}

void AmbrettCtrl::AddConsoleCommands()
{
    bool second = IsSecondReceiver();
    m_commands.Add(second ? "rx2/ambrett" : "rx/ambrett", second ? "Rx2 Ambrett" : "Rx Ambrett",
                   kPageMask, false, StatisticsBody, this);
    m_commands.Add(second ? "rx2/ambrettdiag" : "rx/ambrettdiag",
                   second ? "Rx2 Ambrett Diagnostic" : "Rx Ambrett Diagnostic", kPageMask, false,
                   DiagnosticBody, this);
    m_commands.Add(second ? "rx2/ambrettregs" : "rx/ambrettregs", "Rx Ambrett Proc entries debug",
                   kDumpMask, true, DumpBody, this);
}

void AmbrettCtrl::PrintStatistics(Writable& out, int argc, char** argv)
{
    AmbrettConfig& c = *m_config;
    BbFrameStats bb = c.GetBbFrameStats();
    LegsStats legs = c.GetLegsStats();
    NcrStats ncr = c.GetNcrStats();
    if (argc == 2 && strcmp(argv[1], "reset") == 0) {
        ResetStatistics();
        return;
    }
    out.Printf("\nR%s ambrett stats:\n", IsSecondReceiver() ? "x2" : "x");
    out.Printf("-- Ambrett -- \r\n");
    uint32_t first = c.GetScratch();
    uint32_t second = c.GetScratch();
    TextRow(out, "[info]", "State", first == second ? "halted" : "running");
    TextRow(out, kBlank, "Matches FPGA", c.GetFpgaSysId() == c.GetSyslibSysId() ? "yes" : "no");
    Row(out, "[conf]", "DID", c.GetDid());

    out.Printf("\n-- BBframe --\r\n");
    Row(out, "[info]", "Bytes", bb.bytes_rx);
    Row(out, kBlank, "Packets", bb.packets_rx);
    Row(out, "[warn]", "Missing", bb.misframe);
    Row(out, kBlank, "Dropped", bb.dropped);
    Row(out, "[errs]", "Total errs", bb.footer_errors);
    Row(out, kBlank, "Bad modcod", bb.out_of_range);
    Row(out, kBlank, "Bad length", bb.exceed);

    out.Printf("\n         %-10s %-10s %-10s %-10s %-10s %-10s\n", "ModCod", "Pkt", "Bytes", "CRC8",
               "CRC32", "TYPE");
    out.Printf("         -----------------------------------------------------------\n");
    for (int n = 0; n < AmbrettConfig::kModCods; ++n) {
        ModCodRecord r = c.GetModCodRecord(static_cast<uint32_t>(n));
        if (r.IsZero())
            continue;
        out.Printf("         %-10s %-10lu %-10lu %-10d %-10d %-10d\n", ModCodName(n),
                   static_cast<unsigned long>(r.packets), static_cast<unsigned long>(r.bytes),
                   static_cast<int>(r.crc8_errors), static_cast<int>(r.crc32_errors),
                   static_cast<int>(r.type));
    }

    out.Printf("\n-- LEGS -- \r\n");
    Row(out, "[info]", "Bytes", legs.bytes);
    out.Printf(" %-7s %-20s %-10d         U:%d/%d   S:%d/%d   M:%d/%d   E:%d/%d\r\n", "      ",
               "Packets", static_cast<int>(legs.packets_rx), static_cast<int>(legs.my_unfragmented),
               static_cast<int>(legs.unfragmented), static_cast<int>(legs.my_start),
               static_cast<int>(legs.start), static_cast<int>(legs.my_middle),
               static_cast<int>(legs.middle), static_cast<int>(legs.my_end),
               static_cast<int>(legs.end));
    Row(out, "[errs]", "Bad cc", legs.cc_errors);
    Row(out, kBlank, "Bad sel", legs.invalid_selector);
    Row(out, kBlank, "Bad crc32", legs.crc32_errors);
    Row(out, kBlank, "Bad length", legs.wrong_length);
    Row(out, kBlank, "Unknown type", 0);
    if (legs.filter_mode == 'f')
        HexRow(out, "[conf]", "Hdlc filter", legs.terminal_address);
    else
        TextRow(out, "[conf]", "Hdlc filter",
                legs.filter_mode == 'w' ? "Promiscuous mode" : "Bad configuration");

    out.Printf("\n-- NCR --\r\n");
    TextRow(out, "[info]", "State", NcrStateName(ncr.state));
    HexRow(out, kBlank, "DAC", ncr.dac_value);
    Row(out, kBlank, "Adjust", ncr.adjust);
    Row(out, kBlank, "Num rx", ncr.frames_rx);
    Row(out, "[warn]", "Init", ncr.init_reentries);
    Row(out, kBlank, "Lock lost", ncr.lock_loss_count);
    Row(out, kBlank, "Dac out range", ncr.dac_out_of_range);
    Row(out, kBlank, "Small diffs", ncr.diffs_more + ncr.diffs_less);
    Row(out, kBlank, "Large diffs", ncr.large_diffs);
    Row(out, kBlank, "Rmt cur<prev", ncr.local_small_diffs);
    Row(out, kBlank, "Hub cur<prev", ncr.hub_small_diffs);
    uint32_t midpoint = c.Get(AmbrettConfig::kNcrDac);
    bool own_midpoint = midpoint != 0;
    out.Printf(" %-7s %-20s 0x%-8X %-10s\n", "[conf]", "DAC midpoint",
               own_midpoint ? midpoint : 0x8000u, own_midpoint ? "default override" : "default");
    SettingRow(out, "Watchdog (sec)", c.Get(AmbrettConfig::kNcrLockLossTimeout), 5, false);
    SettingRow(out, "Criteria (ticks)", c.Get(AmbrettConfig::kNcrTicks), 10, false);
    SettingRow(out, "Criteria (frames)", c.Get(AmbrettConfig::kNcrFrames), 32, false);
    bool bypass = c.Get(AmbrettConfig::kDisableNcr) != 0;
    out.Printf(" %-7s %-20s %-10s %-10s\n", kBlank, "Bypass NCR", bypass ? "yes" : "no",
               bypass ? "default override" : "default");

    out.Printf("\n-- MCFP --\r\n");
    Row(out, "[info]", "Packets for any", c.GetMcastTotalCount());
    Row(out, kBlank, "Packets for me", c.GetMcastRemoteCount());
    HexRow(out, "[conf]", "Base address", c.GetMcastBase());
    HexRow(out, kBlank, "Channels enabled", c.GetMcastEnable());

    out.Printf("\n-- MCFP-Enc --\r\n");
    Row(out, "[info]", "Status", c.Get(107));
    Row(out, kBlank, "Num rx", c.Get(103));
    Row(out, kBlank, "Num ok", c.Get(104));
    Row(out, "[warn]", "Num errors", c.Get(105));
    Row(out, kBlank, "Num invalid keys", c.Get(106));
    Row(out, kBlank, "Num dropped", c.Get(109));
    Row(out, "[conf]", "Sorvik ready", c.Get(108));

    out.Printf("\n-- PCI --\r\n");
    TextRow(out, "[conf]", "BTP Q", c.Get(AmbrettConfig::kBtpRxPrio) ? "enabled" : "disabled");
    TextRow(out, kBlank, "MCFP Q", c.Get(AmbrettConfig::kMcastSelect) ? "enabled" : "disabled");
}

void AmbrettCtrl::DumpRegisterFiles(Writable& out)
{
    std::string path = SystemPath(kDumpFile);
    // The dump never follows a link planted at its name.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    FILE* file = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (!file && fd >= 0)
        close(fd);
    for (int i = 0; i < AmbrettConfig::kRegisters; ++i) {
        bool ok = false;
        if (file) {
            uint32_t value = 0;
            ok = m_config->TryGet(i, &value);
            fprintf(file, "%-10d%-50sread result:%s\n", i, m_config->NameOf(i),
                    ok ? "Success" : "FAILED");
        }
        out.Printf("%-10d%-50sread result:%s\n", i, m_config->NameOf(i), ok ? "Success" : "FAILED");
    }
    if (file) {
        fclose(file);
        out.Printf("\nResults have been written to file: %s\n", kDumpFile);
    }
}

}  // namespace Corvane
