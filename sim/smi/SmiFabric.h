// The frames of a simulated switch chip: each hardware port that is cabled is one network
// interface of the board's namespace (a veth end), and a frame that comes in on one is
// sent out of the others as the chip's registers allow, so the program's switch set-up
// decides what passes:
//   - a port forwards only while its link is up (SmiChip::PortLinkUp: a PHY with a partner,
//     powered up, sharing an ability with it) and its port state (port register 4 bits 0-1)
//     is Forwarding (3);
//   - a frame goes only to the ports of its ingress port's port-based VLAN map (port
//     register 6, one bit per hardware port);
//   - on a chip whose personality names its 802.1Q mode register, an ingress port in mode
//     1 to 3 (fallback, check, secure) takes the frame's VLAN (its tag's, else the port's
//     default VLAN of port register 7) to the VLAN table: a VLAN the table lacks passes by
//     the port map in mode 1 and is dropped in modes 2 and 3; mode 3 also drops it when
//     the ingress port is no member; otherwise only the VLAN's members among the mapped
//     ports get it, untagged members without the tag, tagged ones with it (added when the
//     frame came untagged), unmodified ones as it came.
// The chip learns: a frame's source address goes into the address table (database 0) as a
// dynamic entry of its ingress port when that port is Learning or Forwarding (state 2 or 3),
// and a frame to a unicast address the table holds goes only to the entry's ports; any
// other frame goes to every allowed port. Entries do not age. A tag the kernel
// took off into the packet's auxiliary data is put back before any of this. The
// link partner of a port's PHY follows the carrier of its interface, so a cable pulled at
// the far end (the peer set down) shows as a link down in the PHY's registers.
//
// One thread does the work; every chip access holds the lock that the chip's MII bus
// takes too (SmiBoardMii), so the program's register accesses and the frames never meet.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/smi/SmiChip.h"

namespace Corvane {

class SmiFabric {
public:
    SmiFabric(SmiChip& chip, std::mutex& lock) : m_chip(chip), m_lock(lock) {}
    ~SmiFabric();
    SmiFabric(const SmiFabric&) = delete;
    SmiFabric& operator=(const SmiFabric&) = delete;

    // Joins a hardware port to an interface (before Start); false with errno when its
    // packet socket cannot be opened or bound.
    bool Cable(uint8_t hwPort, const std::string& interface);
    // Answers every connection to a UNIX stream socket at path with the chip's state
    // (SmiChip::Dump) and closes it (before Start); false with errno when it cannot listen.
    bool Listen(const std::string& path);
    void Start();
    void Stop();

    // Frames sent out of a hardware port so far.
    uint64_t Sent(uint8_t hwPort) const;

    // What an egress port does with a frame.
    enum class Egress : uint8_t { None, AsIs, Untagged, Tagged };
    // Per hardware port, what it does with a frame that came in on hwPort carrying the VLAN
    // tag tci (tagged) or none, by the chip's registers now; the caller holds the lock.
    // *vid is the frame's VLAN for a tag to add.
    void EgressLocked(uint8_t hwPort, bool tagged, uint16_t tci, Egress out[32], uint16_t* vid);

private:
    struct Port {
        uint8_t hwPort;
        std::string interface;
        int fd;
        int ifindex;
        std::atomic<uint64_t> sent{0};
    };
    void Run();
    void FollowCarriers();
    bool Forwarding(uint8_t hwPort);
    void Forward(Port& in, const uint8_t* frame, size_t length);
    void Send(Port& out, const uint8_t* frame, size_t length);
    // Learns the source of a frame that came in on hwPort and narrows out[] to the ports
    // its destination was learned on; the caller holds the lock.
    void LearnLocked(uint8_t hwPort, const uint8_t* frame, Egress out[32]);
    void Answer();

    SmiChip& m_chip;
    std::mutex& m_lock;
    std::vector<Port*> m_ports;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    int m_ioctl_fd = -1;
    int m_listen_fd = -1;
    std::string m_listen_path;
};

}  // namespace Corvane
