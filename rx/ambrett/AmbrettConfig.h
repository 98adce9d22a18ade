// The register files of the receive decoder block (the FPGA block after the DVB-S2
// demodulator that takes base-band frames and the legacy stream apart, tracks the hub's
// network clock reference, detects start of frame and runs the multicast fast path).
//
// Every operation reads or writes one of kRegisters one-value files (ProcEntry) under the
// board's first directory; a few board files sit under a second directory. Each board
// class has its own table of names; an entry the board lacks (a "not_defined_for_..."
// placeholder or an entry without a name) is never opened: its reads answer 0 and its
// writes are lost, without a file being made under the system root.
//
//   ZentaAmbrettConfig  (board 1)  "/proc/fpga/dvbs2/demod/"
//   PellamAmbrettConfig (board 4)  "/proc/fpga/dvbs2/rx1/", second "/proc/fpga/pci/brd-ctrl/"
//   OstroAmbrettConfig  (board 6)  "/proc/fpga/dvbs2/rx1/" ("/proc/fpga/dvbs2/rx2/" for a
//                                  second-receiver id), second "/proc/fpga/pci/brd-ctrl/"
//
// Values are unsigned decimal text; the MODCOD files ("ambrett/mc/mc_<n>", 20 bytes: byte
// count, packet count, CRC8 errors, CRC32 errors, type, each a big-endian word) and
// "ambrett/mc/rmt" (116 bytes, handed over unread) are raw bytes. A file that cannot be
// read reads as 0. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hw/ProcEntry.h"

namespace Corvane {

// One MODCOD's counters as the decoder keeps them.
struct ModCodRecord {
    static constexpr size_t kBytes = 20;
    uint32_t bytes = 0;
    uint32_t packets = 0;
    uint32_t crc8_errors = 0;
    uint32_t crc32_errors = 0;
    uint32_t type = 0;

    // The record from the first kBytes of raw; missing bytes read as 0.
    static ModCodRecord Parse(const uint8_t* raw, size_t length);
    bool IsZero() const { return (bytes | packets | crc8_errors | crc32_errors | type) == 0; }
};

struct BbFrameStats {
    uint32_t bytes_rx, packets_rx, out_of_range, exceed, dropped, misframe, footer_errors;
};

struct LegsStats {
    uint32_t bytes, packets_rx, crc32_errors, invalid_selector, cc_errors, wrong_length,
        unfragmented, start, middle, end, my_unfragmented, my_start, my_middle, my_end,
        filter_mode, terminal_address;
};

struct NcrStats {
    uint32_t dac_value, frames_rx, state, adjust, lock_loss_count, init_reentries,
        local_small_diffs, hub_small_diffs, large_diffs, diffs_more, diffs_less,
        dac_out_of_range;
};

class AmbrettConfig : public ProcIntf {
public:
    static constexpr int kRegisters = 120;
    static constexpr int kModCods = 28;
    static constexpr size_t kRemoteModCodBytes = 116;
    // The register indexes the control and the pages use by number.
    enum Index : int {
        kSwReset = 0,
        kNcrDacOutput = 1,
        kKnownWord = 8,
        kScratch = 9,
        kDid = 12,
        kFpgaSysId = 13,
        kSyslibSysId = 14,
        kStatsCmd = 19,
        kLegsFirst = 22,
        kFilterOn = 36,
        kTermAddr = 37,
        kNcrFirst = 38,
        kNcrAdjust = 41,
        kNcrDac = 42,
        kNcrFrames = 43,
        kNcrTicks = 44,
        kNcrTicksMaintain = 45,
        kNcrLockLossTimeout = 46,
        kDisableNcr = 47,
        kNcrLockLossCount = 48,
        kTpmFsd = 56,
        kBbFirst = 57,
        kModCodFirst = 64,
        kRemoteModCod = 92,
        kSofFirst = 93,
        kConsecutiveSof = 97,
        kMissedSof = 98,
        kMcastBase = 99,
        kMcastEnable = 100,
        kMcastTotal = 101,
        kMcastRemote = 102,
        kMcfpFirst = 103,
        kBtpRxPrio = 110,
        kMcastSelect = 111,
        kBtpMask = 112,
        kDecryptEnable = 113,
        kSsramFinished = 114,
        kSsramWoResult = 115,
        kSsramA2dResult = 116,
        kRxPdmSwitch = 117,
    };
    // The statistics command that clears the decoder's counters.
    static constexpr uint32_t kClearStatisticsCommand = 6;
    // What the decoder image expects in its known-word register before it runs.
    static constexpr uint32_t kKnownWordValue = 0x5AA5C33C;

    const char* GetPath() const override { return m_first; }
    const char* GetSecondPath() const { return m_second; }

    // The register's file name ("" for an entry without one) and whether the board has it.
    const char* NameOf(int index) const;
    bool Exists(int index) const;

    // The generic accesses under the first directory.
    uint32_t Get(int index) const;
    // Like Get, telling whether the file could be read.
    bool TryGet(int index, uint32_t* value) const;
    bool Set(int index, uint32_t value);
    int ReadBytes(int index, void* buffer, size_t length) const;
    bool WriteBytes(int index, const void* bytes, size_t length);

    uint32_t GetScratch() const { return Get(kScratch); }
    void SetDid(uint32_t did) { Set(kDid, did); }
    uint32_t GetDid() const { return Get(kDid); }
    uint32_t GetFpgaSysId() const { return Get(kFpgaSysId); }
    uint32_t GetSyslibSysId() const { return Get(kSyslibSysId); }
    void AssertSoftwareReset() { Set(kSwReset, 1); }
    // Out of reset, then the known word.
    void StartDecoderImage();
    void ReleaseSoftwareReset() { Set(kSwReset, 0); }
    void ClearStatistics() { Set(kStatsCmd, kClearStatisticsCommand); }
    void SetTpmFsd(uint32_t value) { Set(kTpmFsd, value); }
    BbFrameStats GetBbFrameStats() const;
    uint32_t GetBbPacketsRx() const { return Get(kBbFirst + 1); }
    uint32_t GetBbBytesRx() const { return Get(kBbFirst); }
    LegsStats GetLegsStats() const;
    uint32_t GetLegsBytesRx() const { return Get(kLegsFirst); }
    uint32_t GetLegsPacketsRx() const { return Get(kLegsFirst + 1); }
    // 116 bytes into buffer; the count read or -1.
    int ReadRemoteModCodStats(uint8_t* buffer) const;
    // The 20 bytes of MODCOD n (0 to 27) into buffer; a larger n reads nothing (-1).
    int ReadModCodStats(uint32_t modcod, uint8_t* buffer) const;
    // The record of MODCOD n (zero when unreadable or n is larger than 27).
    ModCodRecord GetModCodRecord(uint32_t modcod) const;
    // The mode, then the address with bit 15 set.
    void SetTerminalFilter(uint32_t address, uint32_t mode);
    NcrStats GetNcrStats() const;
    uint32_t GetNcrLockLossCount() const { return Get(kNcrLockLossCount); }
    uint32_t GetNcrAdjust() const { return Get(kNcrAdjust); }
    void SetNcrParameters(uint32_t frames, uint32_t ticks, uint32_t ticks_locked,
                          uint16_t lock_loss_timeout, uint32_t consecutive_sof,
                          uint32_t missed_sof);
    void SetNcrDac(uint32_t value) { Set(kNcrDac, value & 0xFFFF); }
    virtual uint32_t GetNcrDacOutput() const { return Get(kNcrDacOutput); }
    void SetMcastBase(uint32_t value) { Set(kMcastBase, value); }
    void SetMcastEnable(uint32_t value) { Set(kMcastEnable, value); }
    void SetMcastSelect(uint32_t value) { Set(kMcastSelect, value); }
    uint32_t GetMcastBase() const { return Get(kMcastBase); }
    uint32_t GetMcastEnable() const { return Get(kMcastEnable); }
    uint32_t GetMcastTotalCount() const { return Get(kMcastTotal); }
    uint32_t GetMcastRemoteCount() const { return Get(kMcastRemote); }
    // Start-of-frame counters 0 to 3.
    uint32_t GetSofCounter(int which) const { return Get(kSofFirst + (which & 3)); }
    void SetBtpMask(uint32_t value) { Set(kBtpMask, value & 0xFF); }
    void SetBtpRxPriority() { Set(kBtpRxPrio, 2); }
    // Board files: nothing on boards without them.
    virtual void EnableRxPdm() {}
    virtual void RunSsramTest() {}
    virtual void SetDecryptEnable(uint32_t) {}

protected:
    AmbrettConfig(const char* first, const char* second, ProcEntry* table)
        : m_first(first), m_second(second), m_table(table)
    {}
    // Access under the second directory.
    uint32_t GetSecond(int index) const;
    void SetSecond(int index, uint32_t value);

private:
    const char* m_first;
    const char* m_second;
    ProcEntry* m_table;
};

class ZentaAmbrettConfig : public AmbrettConfig {
public:
    explicit ZentaAmbrettConfig(int device_id);
    uint32_t GetNcrDacOutput() const override { return 0; }
    void SetDecryptEnable(uint32_t value) override { Set(kDecryptEnable, value & 0xFF); }
};

class PellamAmbrettConfig : public AmbrettConfig {
public:
    explicit PellamAmbrettConfig(int device_id);
    // Waits up to about a second for the board's SSRAM self-test and logs its outcome.
    void RunSsramTest() override;
};

class OstroAmbrettConfig : public AmbrettConfig {
public:
    explicit OstroAmbrettConfig(int device_id);
    void EnableRxPdm() override;
};

}  // namespace Corvane
