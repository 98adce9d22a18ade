// The board's end of the hub socket (sim/fpga/HubMessage.h): carries the simulated FPGA's
// satellite side to the hub simulator. It listens on a UNIX seqpacket socket, takes one hub
// at a time (a second connection is closed at once), and in the event loop:
// - applies each hub message to the device it names: a packet into a receive ring, a signal,
//   a TDMA wake-up, an SCPC drain, the fast-path counter block, an FPGA counter file under
//   the system root. What cannot be applied (no such device of that kind, a device the
//   program has not opened, a packet longer than the ring's buffers, a counter file that is
//   not there) is answered with kRefused; what does not decode is counted, answered as
//   malformed and dropped. A packet for a ring with no descriptor given back waits, in order
//   per ring, in the FPGA's receive buffer (kMaxHeldDeliveries packets) until the host gives
//   one back: a host that is late for a moment (this machine's other programs) loses
//   nothing; past the buffer the packet is refused (no descriptor);
// - sends every transmit write as the device took it: kScpcWrite, kQueueWrite (a write-only
//   device), or kTdmaWrite and its packets. Without a hub a write is lost (nobody hears the carrier); a send the socket
//   does not take yet waits, in order, for the socket to take it (a busy hub reads late; a
//   transmitter does not lose what it took), up to kMaxPendingBytes, beyond which a write
//   is lost and counted;
// - tells the hub each wake-up time the transmit driver sets on a TDMA device
//   (kWakeUpTime), and a hub that connects the times already set, so that the hub wakes the
//   driver as often as it asked;
// - looks at the receive rings again once per pass while a ready descriptor waits, so a
//   device's readiness follows what the host took through the mapping.
// When the hub goes, the SCPC queues drain (nothing holds the carrier back any more).
//
// The link is the write listener of the simulated FPGA while it exists. Event-loop thread.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/Activity.h"
#include "runtime/FileDescriptorHandler.h"
#include "sim/fpga/HubMessage.h"
#include "sim/fpga/SimFpga.h"

namespace Corvane {

class EventLoop;

class SimFpgaHubLink {
public:
    struct Counts {
        uint32_t from_hub = 0;     // messages applied
        uint32_t to_hub = 0;       // messages sent
        uint32_t refused = 0;      // hub messages answered with kRefused (malformed included)
        uint32_t malformed = 0;    // hub messages that did not decode
        uint32_t lost_writes = 0;  // writes not carried: no hub, or kMaxPendingBytes waiting
        uint32_t held = 0;         // messages that waited for the socket
        uint32_t held_deliveries = 0;  // packets that waited for a descriptor
        uint32_t connections = 0;  // hubs accepted
        uint32_t turned_away = 0;  // connections closed because a hub was connected
    };

    // Messages for the hub that wait for its socket, at most (bytes).
    static constexpr size_t kMaxPendingBytes = 16 * 1024 * 1024;
    // Packets waiting for a descriptor of their ring, at most, over all rings (a second of
    // the rated outroute's full-size packets).
    static constexpr size_t kMaxHeldDeliveries = 4096;

    SimFpgaHubLink(SimFpga& fpga, EventLoop* loop);
    // Leaves the loop, stops listening (the socket file is removed) and is no longer the
    // FPGA's write listener.
    ~SimFpgaHubLink();
    SimFpgaHubLink(const SimFpgaHubLink&) = delete;
    SimFpgaHubLink& operator=(const SimFpgaHubLink&) = delete;

    // Listens at the host path (its directory is made when missing; a stale socket file is
    // replaced). False, with a log line, when the path is too long or the socket cannot be
    // made.
    bool Listen(const std::string& path);
    bool Connected() const;
    const Counts& GetCounts() const { return m_counts; }

private:
    class Watch;

    void Accept();
    void ReadMessages();
    void Hangup();
    void Apply(const FpgaHub::HubMessage& message);
    uint8_t ApplyToDevice(const FpgaHub::HubMessage& message);
    uint8_t WriteCounter(const FpgaHub::HubMessage& message);
    void Refuse(uint8_t type, uint8_t reason, const std::string& target);
    bool Send(const FpgaHub::HubMessage& message);
    // Hands the socket what waits, as far as it takes it; write readiness while some is left.
    void SendPending();
    bool OnWrite(SimFpgaDevice& device, const struct iovec* entries, int count);
    void SendWakeUpTime(SimFpgaDevice& device);
    void WatchRings();
    // Moves waiting packets into their rings as far as descriptors are given back; true once
    // none waits and no ring has a ready descriptor left.
    bool RefreshRings();

    SimFpga& m_fpga;
    EventLoop* m_loop;
    std::string m_path;
    std::unique_ptr<Watch> m_listener;
    std::unique_ptr<Watch> m_connection;
    ActivityHold m_ring_watch;
    std::vector<uint8_t> m_buffer;  // one message, and a byte to see a longer one
    std::deque<std::vector<uint8_t>> m_pending;  // encoded messages the socket has not taken
    // Packets for each receive ring (by path) that wait for a descriptor, oldest first.
    std::map<std::string, std::deque<std::vector<uint8_t>>> m_held;
    size_t m_held_count = 0;
    size_t m_pending_bytes = 0;
    Counts m_counts;
};

}  // namespace Corvane
