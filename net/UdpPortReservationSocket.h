// UdpPortReservationSocket: a UDP socket that only holds a port number for the process (the
// DNS multiplexer keeps UDP port 53 this way while DNS serving is enabled, so that no other
// program on the unit takes it). Nothing is ever read from it.
//
// Either empty (no descriptor) or holding one port bound on all local addresses. A failed
// reservation leaves it empty and keeps the reason in the error text for the owner's
// message.
#pragma once

#include <cstdint>

#include "runtime/String.h"

namespace Corvane {

class UdpPortReservationSocket {
public:
    UdpPortReservationSocket();
    // Closes the descriptor when one is open.
    ~UdpPortReservationSocket();

    UdpPortReservationSocket(const UdpPortReservationSocket&) = delete;
    UdpPortReservationSocket& operator=(const UdpPortReservationSocket&) = delete;

    // True when the port is held afterwards. The port already held: true at once, the
    // socket kept. Another port held: that socket is closed first.
    bool ReservePort(uint16_t port);
    // Holds a port the kernel draws at random from its ephemeral range, bound without
    // SO_REUSEADDR so that no other socket can share it; GetPort tells which. Whatever was
    // held before is closed first.
    bool ReserveAnyPort();
    // Closes the descriptor when one is open.
    void ReleasePort();

    bool IsReserved() const { return m_fd >= 0; }
    // The port held; meaningful only while IsReserved.
    uint16_t GetPort() const { return m_port; }
    int GetDescriptor() const { return m_fd; }
    // The reason of the last failed reservation, empty until one fails.
    const string& GetError() const { return m_error; }

private:
    bool FailWith(const char* step, uint16_t port, int error);

    int m_fd;
    uint16_t m_port;
    string m_error;
};

}  // namespace Corvane
