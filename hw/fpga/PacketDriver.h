// PacketDriver: the LAN port's packet driver, a raw packet socket on the LAN interface.
// Ethernet frames are read into buffers of the "eth" device shim and frames pulled from the
// shim are sent. It reads with recvmsg() or, with read_method set, from a receive ring
// shared with the kernel (PACKET_RX_RING, TPACKET_V2).
//
// It keeps only frames that concern the unit: broadcast, multicast and those addressed to
// the unit's MAC, never those whose source is the unit's MAC (a socket filter made with the
// first interface's MAC, kept for the process, and a check of its own). The kernel hands a
// packet socket 802.1Q frames without their tag (the tag comes in the auxiliary data or the
// ring header): the driver puts the tag back in front of the ethertype, so the layers above
// see the frame as it was on the wire. A frame over mtu (tag included) or of 14 bytes or
// less counts in rx_dropped and is never delivered cut.
//
// Configure opens the socket on the interface of the group's "interface" (at most 15
// characters: a longer name fails), and reopens it when that name changes; read_method
// takes effect at an open. ENETDOWN pauses reading for 100 ms (the one-shot timer).
//
// Event-loop thread only.
#pragma once

#include <cstdint>

#include "config/ParamSet.h"
#include "net/core/Devices.h"
#include "runtime/FileDescriptorHandler.h"
#include "runtime/Timer.h"

namespace Corvane {

class Group;
class Writable;

class PacketDriver : public Devices::Driver, public FileDescriptorHandler, public Timer::Oneshot {
public:
    enum Param { kInterface, kReadLimit, kWriteLimit, kReadMethod, kRxBuffers, kMtu, kParamCount };
    enum Stat {
        kRxBytes,
        kRxPackets,
        kRxDropped,
        kTxBytes,
        kTxPackets,
        kTxDropped,
        kKernelRxPackets,
        kKernelRxDrops,
        kStatCount
    };
    static constexpr uint32_t kMacBytes = 6;
    static constexpr uint32_t kHeaderBytes = 14;
    static constexpr uint32_t kTagBytes = 4;
    static constexpr uint32_t kAlignment = 16;
    static constexpr uint32_t kReserve = 2;
    static constexpr uint32_t kRingBlockSize = 4096;
    static constexpr uint32_t kRingFrameSize = 2048;
    static constexpr uint32_t kResumeMs = 100;
    static constexpr int kReceiveBuffer = 131071;

    // loop null: the process's event loop.
    explicit PacketDriver(EventLoop* loop = nullptr);
    ~PacketDriver() override;

    // Asks for write readiness (READ|WRITE|EXCEP); returns value.
    int EnableWrite(int value) override;
    // Closes a socket on another interface, frees a pending frame, keeps the MAC, loads the
    // parameters and opens the socket when it is closed; false when the open fails.
    virtual bool Configure(const Group* group, const uint8_t* mac);
    virtual bool Open();
    virtual void Resume();
    virtual void OnReadable();
    virtual void OnWritable();
    void read() override { OnReadable(); }
    void write() override { OnWritable(); }
    void OnTimeout(uint32_t) override { Resume(); }

    // "stats ..." (after adding the kernel's PACKET_STATISTICS), "params ..."; else
    // "Usage: stats|params".
    void ConsoleCommand(Writable* out, int argc, const char* const* argv);
    // Every statistic back to 0.
    void ResetStatistics();
    // Adds what the kernel counted on the socket since the last read (PACKET_STATISTICS)
    // to the kernel counters.
    void RefreshKernelStatistics();

    ParamSet& GetParams() { return m_params; }
    ParamSet& GetStats() { return m_stats; }
    long Value(Stat stat) const { return m_stats.GetWord(stat); }
    bool IsOpen() const { return m_fd >= 0; }
    bool IsMapped() const { return m_ring != nullptr; }

    // Whether a frame is kept: broadcast, multicast or to own, and not from own.
    static bool Accepts(const uint8_t* frame, const uint8_t* own);

private:
    void Close();
    bool Fail();
    bool SetUpRing();
    void AttachFilter();
    void RaiseReceiveLimit();
    void Deliver(uint8_t* area, uint32_t length);
    bool ReadOne();
    bool ReadRingFrame();
    void Add(Stat stat, unsigned long amount);

    ParamSet m_params;
    ParamSet m_stats;
    uint8_t m_mac[kMacBytes] = {};
    uint8_t m_if_mac[kMacBytes] = {};
    int m_ifindex = 0;
    char m_open_interface[16] = {};
    uint8_t* m_ring = nullptr;
    uint32_t m_ring_frames = 0;
    uint32_t m_ring_bytes = 0;
    uint32_t m_ring_index = 0;
    uint8_t* m_pending = nullptr;
    uint32_t m_pending_length = 0;
    ParamValue m_param_values[kParamCount];
    ParamValue m_stat_values[kStatCount];
};

}  // namespace Corvane
