/*
 * Maps register indexes to proc files for three board classes and reads or writes them as numbers
 * or raw bytes. Names come from a common list with per-board exceptions and are kept in one table
 * per board, built on first use and shared by that board's config objects. Reads and writes first
 * ask Exists, so a register the board lacks gives 0, false or -1 instead of a file access. Pellam
 * and Ostro also have a second directory, reached through GetSecond and SetSecond.
 */
#include "rx/ambrett/AmbrettConfig.h"

#include <cstring>
#include <vector>

#include "hw/Wait.h"
#include "runtime/ByteOrder.h"
#include "runtime/Print.h"

namespace Corvane {
namespace {

constexpr int kZenta = 0;
constexpr int kPellam = 1;
constexpr int kOstro = 2;
constexpr int kBoards = 3;

// The names every board shares; per-board entries are filled by BoardName.
const char* CommonName(int index)
{
    // A name's position is its register index, and other code uses the numbers directly:
    // ambrett/stats/bb/bytesrx is 57 and is read as Get(57). Inserting or removing an entry shifts
    // those after it. Null marks an index that BoardName answers itself.
    static const char* const kNames[AmbrettConfig::kRegisters] = {
        "ambrett/swReset", nullptr, "btp-sofmsb", "btp-soflsb", "sofErrCnt", "ncrCntMsb",
        "ncrCntLsb", "ambrett/prog", "ambrett/stats/known_word", "ambrett/stats/scratch",
        "ambrett/stats/map/major", "ambrett/stats/map/minor", "ambrett/did",
        "ambrett/fpga-hw-sysid", "ambrett/syslib-sysid", "ambrett/stats/term/head",
        "ambrett/stats/term/tail", "ambrett/stats/term/queue", "ambrett/stats/mode",
        "ambrett/stats/cmd", "ambrett/stats/cmdparam", "ambrett/stats/cmdres",
        "ambrett/stats/legs/numbytes", "ambrett/stats/legs/pkrxt", "ambrett/stats/legs/crc32err",
        "ambrett/stats/legs/invsel", "ambrett/stats/legs/ccerr", "ambrett/stats/legs/wl",
        "ambrett/stats/legs/unfrag", "ambrett/stats/legs/start", "ambrett/stats/legs/mid",
        "ambrett/stats/legs/end", "ambrett/stats/legs/myunfrag", "ambrett/stats/legs/mystart",
        "ambrett/stats/legs/myid", "ambrett/stats/legs/myend", "ambrett/config/legs/filteron",
        "ambrett/config/legs/termaddr", "ambrett/stats/ncr/dacval", "ambrett/stats/ncr/numrx",
        "ambrett/stats/ncr/state", "ambrett/stats/ncr/adjust", "ambrett/ncr-dac",
        "ambrett/ncr-n-frames", "ambrett/ncr-m-ticks", "ambrett/ncr-m-ticks-maintain",
        "ambrett/ncr-lock-loss-dec-timeout", "ambrett/disable-ncr", "ambrett/ncr/loss-lock_count",
        "ambrett/ncr/init-reenter-cnt", "ambrett/ncr/local-small", "ambrett/ncr/hlc-small",
        "ambrett/ncr/large_diff", "ambrett/ncr/diff-more", "ambrett/ncr/diff-less",
        "ambrett/ncr/dac-outof-range", "ambrett/tpm/fsd", "ambrett/stats/bb/bytesrx",
        "ambrett/stats/bb/pktsrx", "ambrett/stats/bb/outrange", "ambrett/stats/bb/exceed",
        "ambrett/stats/bb/dropto", "ambrett/stats/bb/misframe",
        "ambrett/stats/bb/framefooter-errors",
        "ambrett/mc/mc_0", "ambrett/mc/mc_1", "ambrett/mc/mc_2", "ambrett/mc/mc_3",
        "ambrett/mc/mc_4", "ambrett/mc/mc_5", "ambrett/mc/mc_6", "ambrett/mc/mc_7",
        "ambrett/mc/mc_8", "ambrett/mc/mc_9", "ambrett/mc/mc_10", "ambrett/mc/mc_11",
        "ambrett/mc/mc_12", "ambrett/mc/mc_13", "ambrett/mc/mc_14", "ambrett/mc/mc_15",
        "ambrett/mc/mc_16", "ambrett/mc/mc_17", "ambrett/mc/mc_18", "ambrett/mc/mc_19",
        "ambrett/mc/mc_20", "ambrett/mc/mc_21", "ambrett/mc/mc_22", "ambrett/mc/mc_23",
        "ambrett/mc/mc_24", "ambrett/mc/mc_25", "ambrett/mc/mc_26", "ambrett/mc/mc_27",
        "ambrett/mc/rmt", "ambrett/sof/reg-update-cnt", "ambrett/sof/auto-update-cnt",
        "ambrett/sof/auto-update-call-cnt", "ambrett/sof/auto-update-nr-cnt",
        "ambrett/num-consecutive-sof-for-frame-lock", "ambrett/num-missed-sof-for-frame-loss",
        "ambrett/mcast-wd", "ambrett/mcast-enable", nullptr, nullptr,
        "ambrett/mcfp-enc/num-pkt-dec", "ambrett/mcfp-enc/num-pkt-dec-ok",
        "ambrett/mcfp-enc/num-pkt-dec-err", "ambrett/mcfp-enc/num-pkt-invalid-key",
        "ambrett/mcfp-enc/decryption-status", "ambrett/mcfp-enc/decryption-ready",
        "ambrett/mcfp-enc/num-pkt-dropped", "btp-rx-prio", nullptr, "ambrett/btp-mask-unmask",
    };
    return kNames[index];
}

const char* BoardName(int board, int index)
{
    // The shared beginning of these names is what IsPlaceholder tests; a name without it would be
    // taken for a real file.
    static const char* const kZentaNone = "not_defined_for_zenta";
    static const char* const kPellamNone = "not_defined_for_pellam";
    static const char* const kOstroNone = "not_defined_for_ostro";
    bool zenta = board == kZenta;
    switch (index) {
    case AmbrettConfig::kNcrDacOutput:
        return zenta ? kZentaNone : "ncr-dac";
    case AmbrettConfig::kMcastTotal:
        return zenta ? "ambrett/mcast_total_count" : "ambrett/mcast-total-count";
    case AmbrettConfig::kMcastRemote:
        return zenta ? "ambrett/mcast_rmt_count" : "ambrett/mcast-rmt-count";
    case AmbrettConfig::kMcastSelect:
        return zenta ? "ambrett/debug-reg-mcast-sel" : "ambrett/mcast-sel";
    case AmbrettConfig::kDecryptEnable:
        return zenta ? "ambrett/decrypt/enable" : board == kPellam ? kPellamNone : kOstroNone;
    case 114:
    case 115:
    case 116: {
        static const char* const kSsram[] = {"ssram-memtest/finished", "ssram-memtest/wo-result",
                                             "ssram-memtest/a2d-result"};
        return zenta ? kZentaNone : board == kPellam ? kSsram[index - 114] : kOstroNone;
    }
    // Boards other than Ostro get an empty name, which counts as absent just like the placeholder
    // texts.
    case 117:
    case 118:
    case 119: {
        static const char* const kPdm[] = {"rx-pdm/switch", "rx-pdm/on", "rx-pdm/reset"};
        return board == kOstro ? kPdm[index - 117] : "";
    }
    default:
        return CommonName(index);
    }
}

bool IsPlaceholder(const char* name)
{
    // The null test must precede the other two, which read the string; 16 is the length of the
    // prefix compared.
    return !name || !name[0] || strncmp(name, "not_defined_for_", 16) == 0;
}

// One table per board class, made once.
ProcEntry* Table(int board)
{
    // The vectors live until the program ends and are not changed once filled, so the pointer
    // handed to each config object stays valid.
    static std::vector<ProcEntry> tables[kBoards];
    std::vector<ProcEntry>& table = tables[board];
    if (table.empty()) {
        table.reserve(AmbrettConfig::kRegisters);
        for (int i = 0; i < AmbrettConfig::kRegisters; ++i)
            table.emplace_back(BoardName(board, i));
    }
    return table.data();
}

const char* OstroDirectory(int device_id)
{
    // Id 0x32 gives rx2 and 0x22 gives rx1; ids with neither bit set also fall to rx1.
    return (device_id & 0x30) == 0x30 ? "/proc/fpga/dvbs2/rx2/" : "/proc/fpga/dvbs2/rx1/";
}

const char kBoardCtrlDir[] = "/proc/fpga/pci/brd-ctrl/";

}  // namespace

ModCodRecord ModCodRecord::Parse(const uint8_t* raw, size_t length)
{
    // The zeroed copy lets a short or null record parse: missing bytes count as 0. With six bytes
    // ending in 00 05, packets becomes 0x00050000, since the fields are big-endian.
    uint8_t bytes[kBytes] = {};
    if (raw)
        memcpy(bytes, raw, length < kBytes ? length : kBytes);
    ModCodRecord r;
    r.bytes = LoadBe32(bytes);
    r.packets = LoadBe32(bytes + 4);
    r.crc8_errors = LoadBe32(bytes + 8);
    r.crc32_errors = LoadBe32(bytes + 12);
    r.type = LoadBe32(bytes + 16);
    return r;
}

// Returns placeholder names as they stand, so a non-empty result does not mean the register
// exists; Exists decides that. The result is never null.
const char* AmbrettConfig::NameOf(int index) const
{
    if (index < 0 || index >= kRegisters)
        return "";
    const char* name = m_table[index].GetName();
    return name ? name : "";
}

bool AmbrettConfig::Exists(int index) const
{
    return index >= 0 && index < kRegisters && !IsPlaceholder(m_table[index].GetName());
}

// The value is zeroed before the lookup, so an absent register leaves 0 and returns false. The
// pointer must not be null.
bool AmbrettConfig::TryGet(int index, uint32_t* value) const
{
    *value = 0;
    return Exists(index) && m_table[index].Get(m_first, value);
}

// 0 may mean an absent register or a real 0; TryGet's result tells them apart.
uint32_t AmbrettConfig::Get(int index) const
{
    uint32_t value = 0;
    TryGet(index, &value);
    return value;
}

bool AmbrettConfig::Set(int index, uint32_t value)
{
    return Exists(index) && m_table[index].Set(m_first, value);
}

int AmbrettConfig::ReadBytes(int index, void* buffer, size_t length) const
{
    return Exists(index) ? m_table[index].ReadBytes(m_first, buffer, length) : -1;
}

bool AmbrettConfig::WriteBytes(int index, const void* bytes, size_t length)
{
    return Exists(index) && m_table[index].WriteBytes(m_first, bytes, length);
}

// Uses the same index and name as Get but in the second directory; gives 0 when the board has
// none.
uint32_t AmbrettConfig::GetSecond(int index) const
{
    uint32_t value = 0;
    if (m_second && Exists(index))
        m_table[index].Get(m_second, &value);
    return value;
}

void AmbrettConfig::SetSecond(int index, uint32_t value)
{
    if (m_second && Exists(index))
        m_table[index].Set(m_second, value);
}

void AmbrettConfig::StartDecoderImage()
{
    Set(kSwReset, 0);
    Set(kKnownWord, kKnownWordValue);
}

BbFrameStats AmbrettConfig::GetBbFrameStats() const
{
    // The values fill the structure by position and are read left to right, so the member order of
    // BbFrameStats must match indexes 57 to 63.
    return {Get(57), Get(58), Get(59), Get(60), Get(61), Get(62), Get(63)};
}

LegsStats AmbrettConfig::GetLegsStats() const
{
    LegsStats s;
    // The pointer order must match the register order from kLegsFirst on; a swapped pair would
    // compile and report one counter as another. The last two are settings, filter mode and
    // terminal address, not counters.
    uint32_t* fields[] = {&s.bytes,        &s.packets_rx,      &s.crc32_errors, &s.invalid_selector,
                          &s.cc_errors,    &s.wrong_length,    &s.unfragmented, &s.start,
                          &s.middle,       &s.end,             &s.my_unfragmented, &s.my_start,
                          &s.my_middle,    &s.my_end,          &s.filter_mode,  &s.terminal_address};
    for (int i = 0; i < 16; ++i)
        *fields[i] = Get(kLegsFirst + i);
    return s;
}

NcrStats AmbrettConfig::GetNcrStats() const
{
    // Each field is a separate read, so the counters are not one snapshot and can differ by what
    // arrived between reads.
    NcrStats s;
    s.dac_value = Get(38);
    s.frames_rx = Get(39);
    s.state = Get(40);
    s.adjust = GetNcrAdjust();
    s.lock_loss_count = GetNcrLockLossCount();
    s.init_reentries = Get(49);
    s.local_small_diffs = Get(50);
    s.hub_small_diffs = Get(51);
    s.large_diffs = Get(52);
    s.diffs_more = Get(53);
    s.diffs_less = Get(54);
    s.dac_out_of_range = Get(55);
    return s;
}

int AmbrettConfig::ReadRemoteModCodStats(uint8_t* buffer) const
{
    return ReadBytes(kRemoteModCod, buffer, kRemoteModCodBytes);
}

int AmbrettConfig::ReadModCodStats(uint32_t modcod, uint8_t* buffer) const
{
    // The bound matters because the entry after mc_27 is ambrett/mc/rmt, a different record. The
    // argument is unsigned, so a converted negative number is refused too.
    if (modcod >= static_cast<uint32_t>(kModCods))
        return -1;
    return ReadBytes(kModCodFirst + static_cast<int>(modcod), buffer, ModCodRecord::kBytes);
}

ModCodRecord AmbrettConfig::GetModCodRecord(uint32_t modcod) const
{
    uint8_t raw[ModCodRecord::kBytes] = {};
    int n = ReadModCodStats(modcod, raw);
    // A failed read (-1) becomes length 0, which Parse turns into an all-zero record; a short read
    // is passed on with its true length.
    return ModCodRecord::Parse(raw, n > 0 ? static_cast<size_t>(n) : 0);
}

void AmbrettConfig::SetTerminalFilter(uint32_t address, uint32_t mode)
{
    Set(kFilterOn, mode);
    // Bit 15 is set in whatever address is given: 0x0012 is written as 0x8012.
    Set(kTermAddr, address | 0x8000);
}

void AmbrettConfig::SetNcrParameters(uint32_t frames, uint32_t ticks, uint32_t ticks_locked,
                                     uint16_t lock_loss_timeout, uint32_t consecutive_sof,
                                     uint32_t missed_sof)
{
    // The six writes are independent: one that fails or has no register does not stop the rest.
    Set(kNcrFrames, frames);
    Set(kNcrTicks, ticks);
    Set(kNcrTicksMaintain, ticks_locked);
    Set(kNcrLockLossTimeout, lock_loss_timeout);
    Set(kConsecutiveSof, consecutive_sof);
    Set(kMissedSof, missed_sof);
}

// The null second directory makes GetSecond return 0 and SetSecond do nothing; the device id is
// not used.
ZentaAmbrettConfig::ZentaAmbrettConfig(int)
    : AmbrettConfig("/proc/fpga/dvbs2/demod/", nullptr, Table(kZenta))
{}

PellamAmbrettConfig::PellamAmbrettConfig(int)
    : AmbrettConfig("/proc/fpga/dvbs2/rx1/", kBoardCtrlDir, Table(kPellam))
{}

void PellamAmbrettConfig::RunSsramTest()
{
    constexpr int kMaxSleeps = 101;
    PrintLevel(0, "Checking SSRAM test complete...");
    int sleeps = 0;
    // At most 101 sleeps of 10 ms, about one second, bound the wait; a register that keeps reading
    // 0 would otherwise hold the loop for ever.
    while (GetSecond(kSsramFinished) == 0 && sleeps < kMaxSleeps) {
        WaitMilliseconds(10);
        PrintLevel(0, ".");
        ++sleeps;
    }
    if (GetSecond(kSsramFinished) == 0 || sleeps >= kMaxSleeps)
        PrintLevel(0, "\nSSRAM Test timed out\n");
    bool wo = GetSecond(kSsramWoResult) != 0;
    bool a2d = GetSecond(kSsramA2dResult) != 0;
    PrintLevel(0, "\nSSRAM test completed:  WO[%s] A2D[%s]\n", wo ? "passed" : "failed",
               a2d ? "passed" : "failed");
}

OstroAmbrettConfig::OstroAmbrettConfig(int device_id)
    : AmbrettConfig(OstroDirectory(device_id), kBoardCtrlDir, Table(kOstro))
{}

void OstroAmbrettConfig::EnableRxPdm()
{
    // The table keeps switch, on and reset at neighbouring indexes, so the loop writes 1 to them
    // in that order, in the board control directory.
    for (int i = kRxPdmSwitch; i < kRxPdmSwitch + 3; ++i)
        SetSecond(i, 1);
}

}  // namespace Corvane
