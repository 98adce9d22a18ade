// The device shims: the bottom layers of the stack, each joining a column of layers to a
// packet driver. Towards the column a shim is a Protocol layer; towards the driver it is the
// Devices::Interface whose callbacks hand out receive buffers, take received data and give
// the next packet to send. Transmission is pulled by the driver: the shim holds a bounded
// queue of buffers pushed down to it, hands those out first and otherwise pulls from above.
//
// - DeviceShim: the general shim (the LAN port's "eth0").
// - FPGAShim: exchanges length-prefixed records with an FPGA driver. Down: a 10-byte record
//   header in front of the packet (bytes 0-3 the length of the rest, big-endian; 4-9 the
//   driver's). Up: a driver buffer holds records back to back, each a 4-byte big-endian
//   length N > 0 and N packet bytes; every record goes up in a buffer of its own.
// - TDMAShim: an FPGAShim that discards queued data while the remote is not in the network
//   (network state below 3) and appends trailing bytes to every transmitted buffer. The
//   trailing bytes are written as zeros: the pool never clears data, and stale bytes of an
//   earlier packet must not reach the satellite.
// - SHIM::Layer ("shim"): a transparent layer at the bottom of a column without a driver.
//
// The buffer handle: every data pointer a shim gives a driver is the first data byte of a
// buffer whose 4 bytes before it hold the buffer's pool handle, big-endian. FreeRxBuffer and
// ReceivePacket find the buffer from those bytes; a pointer whose handle names no allocated
// buffer, or a buffer whose data area does not hold the pointer, is logged and refused.
//
// The saturation report (OnTimeout, once a second) prints
// "%s: TxQueue Saturated! [%u/%u packets dropped]\r\n" through the process print hook.
//
// Event-loop thread only.
#pragma once

#include <cstdint>

#include "config/ParamSet.h"
#include "messages/MssgBuf.h"
#include "net/core/Devices.h"
#include "net/core/Protocol.h"
#include "runtime/Timer.h"

namespace Corvane {

class Writable;

class DeviceShim : public ::Protocol, public Devices::Interface, public Timer::Periodic {
public:
    enum Counter {
        kRxErrors,
        kRxBursts,
        kRxBytes,
        kRxCount,
        kTxErrors,
        kTxBursts,
        kTxBytes,
        kTxCount,
        kNumPulldown,
        kNumPulldownNeeded,
        kNumPushDown,
        kCounterCount
    };
    static constexpr uint32_t kHandleBytes = 4;

    // name is a static text (it is the owner name of the shim's buffers).
    DeviceShim(const char* name, uint32_t headroom, uint32_t queue_limit);
    // Releases every queued buffer.
    ~DeviceShim() override;

    // Queues the buffer while the queue holds fewer than the limit; asks the driver to
    // write either way. False (the caller keeps it) when the queue is full.
    bool PushDown(MssgBuf* buf) override;
    // Asks the driver to write; not forwarded.
    int PullDownNeeded() override;

    uint8_t* AllocateRxBuffer(uint32_t size, uint32_t alignment, uint32_t reserve) override;
    void FreeRxBuffer(uint8_t* data) override;
    void ReceivePacket(uint8_t* data, uint32_t length) override;
    uint8_t* DequeueTxPacket(PullRequest* request, uint32_t* length) override;
    virtual int GetQueueLength();
    void OnTimeout(uint32_t now) override;

    // Console words: "stats ...", "queue"; no word "Usage:\tstats|queue".
    void Command(Writable* out, int argc, const char* const* argv);

    void SetNetworkState(int state) { m_network_state = state; }
    int GetNetworkState() const { return m_network_state; }
    void SetTrailerBytes(int bytes) { m_trailer_bytes = bytes; }
    int GetTrailerBytes() const { return m_trailer_bytes; }
    uint32_t GetQueueLimit() const { return m_queue_limit; }

    ParamSet& GetCounters() { return m_counters; }
    long Count(Counter counter) const { return m_counters.GetWord(counter); }

    // The buffer whose handle stands before data, or null (logged) when none does.
    static MssgBuf* BufferOf(uint8_t* data);

protected:
    // Writes the handle before the data and returns the data, or null with less than 4
    // bytes of headroom.
    static uint8_t* HandOut(MssgBuf* buf);
    void Add(Counter counter, long amount);
    bool Enqueue(MssgBuf* buf);
    // Counts a delivered packet and pushes it up; released when refused.
    void DeliverUp(MssgBuf* buf);
    // Steps 3-5 of a dequeue: length, handle, counters.
    uint8_t* Finish(MssgBuf* buf, uint32_t* length);

    ParamSet m_counters;
    MssgQueue m_tx_queue;
    const char* m_owner;
    uint32_t m_headroom;
    uint32_t m_queue_limit;
    uint32_t m_pushes_since_report = 0;
    uint32_t m_drops_since_report = 0;
    int m_network_state = 0;
    int m_trailer_bytes = 0;
    ParamValue m_counter_values[kCounterCount];
};

class FPGAShim : public DeviceShim {
public:
    static constexpr uint32_t kRecordHeader = 10;
    static constexpr uint32_t kRecordLengthBytes = 4;

    FPGAShim(const char* name, uint32_t headroom, uint32_t queue_limit);

    // Prepends the record header and queues; a buffer with less than 10 bytes of headroom
    // is counted in tx_errors and released (true). A full queue hands the buffer back as
    // it was given (false).
    bool PushDown(MssgBuf* buf) override;
    uint8_t* AllocateRxBuffer(uint32_t size, uint32_t alignment, uint32_t reserve) override;
    void ReceivePacket(uint8_t* data, uint32_t length) override;
    uint8_t* DequeueTxPacket(PullRequest* request, uint32_t* length) override;
    int GetQueueLength() override;

    using Devices::Interface::SetDriver;
    void SetDriver(Devices::RxControl* control) { m_rx_control = control; }
    void SetStreamClient(Devices::TxControl* control) { m_tx_control = control; }

protected:
    // The record header in front of the packet; false without 10 bytes of headroom.
    static bool PrependRecordHeader(MssgBuf* buf);
    // A pulled buffer with its record header, or null (counted, released) without room.
    MssgBuf* PullRecord(PullRequest* request);
    static void MarkMesh(PullRequest* request, const MssgBuf* buf);

    Devices::RxControl* m_rx_control = nullptr;
    Devices::TxControl* m_tx_control = nullptr;
    uint32_t m_rx_alignment = 16;
    uint32_t m_rx_reserve = 0;
};

class TDMAShim : public FPGAShim {
public:
    static constexpr int kInNetwork = 3;

    TDMAShim(const char* name, uint32_t headroom, uint32_t queue_limit);

    // One packet per driver buffer, as DeviceShim.
    void ReceivePacket(uint8_t* data, uint32_t length) override;
    uint8_t* DequeueTxPacket(PullRequest* request, uint32_t* length) override;
};

namespace SHIM {
class Layer : public ::Protocol {
public:
    Layer();
};
}  // namespace SHIM

}  // namespace Corvane
