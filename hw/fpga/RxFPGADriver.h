// RxFPGADriver: takes the packets the FPGA received from the satellite out of a receive
// device and hands each record (a 32-bit big-endian length, then the bytes) to the bound
// device shim. It reads with read() on the non-blocking device or, with `use_mmap` set,
// straight out of the device's mapped descriptor ring (hw/fpga/BDRing.h); a device named
// "sof" is always read with read().
//
// Each read notification takes at most `read_limit` records. Receive buffers are asked of the
// shim for `mtu` + 4 bytes, room for the length word and at most `mtu` packet bytes; a ring
// descriptor longer than `mtu` is cut to `mtu`.
//
// A failed ring-information read or mapping closes the device again (the open fails); the
// mappings are released at every close, and only those that exist.
//
// Event-loop thread only.
#pragma once

#include "hw/fpga/BDRing.h"
#include "hw/fpga/FPGADriver.h"

namespace Corvane {

class RxFPGADriver : public FPGADriver, public Devices::RxControl {
public:
    enum Param { kReadLimit, kUseMmap, kParamCount };
    enum Stat { kRxBytes, kRxPackets, kRxDropped, kDebugReadCnt, kStatCount };

    explicit RxFPGADriver(EventLoop* loop = nullptr);
    RxFPGADriver(const char* path, EventLoop* loop = nullptr);
    ~RxFPGADriver() override;

    bool Configure(const Group* group) override;
    void PrintStats(Writable& out, bool flag) override;
    ParamSet* GetParams() override { return &m_params; }
    ParamSet* GetStats() override { return &m_stats; }
    bool Open() override;
    void OnReadable() override;
    void CloseDevice() override;

    // alignment a, header length h: the packet bytes after the length word and an h-byte
    // header start on an a-byte boundary (extra headroom a - h - 4).
    virtual void SetRxAlignment(uint32_t alignment, uint32_t header_length);

    void SetControl(uint32_t) override {}
    void SetParameter(uint32_t) override {}

    bool IsMapped() const { return m_mapped; }
    const BDRing& Ring() const { return m_ring; }
    long StatValue(unsigned which) const { return m_stats.GetWord(which); }
    unsigned long RxBytes() const;

private:
    void InitTables();
    bool MapRing();

    ParamValue m_param_values[kParamCount];
    ParamSet m_params;
    ParamValue m_stat_values[kStatCount];
    ParamSet m_stats;
    uint32_t m_alignment = 16;
    uint32_t m_extra = 12;
    bool m_mapped = false;
    BDRing m_ring;
};

}  // namespace Corvane
