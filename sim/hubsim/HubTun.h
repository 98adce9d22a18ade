// HubTun: the hub simulator's side of the hub network, a Linux tun device (no packet
// information: each read or write is one bare IP packet). The device is opened by name; the
// caller (or a test, in a network namespace of its own) gives it its address and routes.
//
// Single-threaded; reads never block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace Corvane {

class HubTun {
public:
    static constexpr size_t kMaxPacket = 2048;
    using PacketHandler = std::function<void(const uint8_t* packet, size_t length)>;

    HubTun() = default;
    ~HubTun();
    HubTun(const HubTun&) = delete;
    HubTun& operator=(const HubTun&) = delete;

    // Opens (or attaches to) the tun device of that name; false with errno set.
    bool Open(const std::string& name);
    void Close();
    int Fd() const { return m_fd; }
    const std::string& Name() const { return m_name; }

    // Hands every packet waiting to the handler; false when the device failed.
    bool ReadAll(const PacketHandler& handler);
    // One packet to the hub's network; false when the device did not take it whole.
    bool Write(const uint8_t* packet, size_t length);

private:
    int m_fd = -1;
    std::string m_name;
};

}  // namespace Corvane
