// Test helpers for the datagram senders: a UDP receiver on the loopback address, and a
// flush that sends everything a sender's socket has queued without running an event loop.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/DatagramSocket.h"

namespace Corvane {

class UdpPeer {
public:
    UdpPeer()
    {
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~UdpPeer() { close(m_fd); }
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    uint16_t Port() const { return m_port; }
    // "INET;127.0.0.1;<port>".
    std::string Text() const { return "INET;127.0.0.1;" + std::to_string(m_port); }

    // Every datagram waiting (after at most wait_ms for the first one).
    std::vector<std::vector<uint8_t>> Receive(int wait_ms = 200)
    {
        std::vector<std::vector<uint8_t>> got;
        pollfd fd = {m_fd, POLLIN, 0};
        if (poll(&fd, 1, wait_ms) <= 0)
            return got;
        uint8_t buffer[65536];
        for (;;) {
            ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
            if (n < 0)
                break;
            got.emplace_back(buffer, buffer + n);
        }
        return got;
    }

private:
    int m_fd;
    uint16_t m_port;
};

// Sends what the socket queues, one datagram per write as the loop would.
inline void Flush(datagram_socket& socket)
{
    for (int i = 0; i < 10000 && socket.tx_pending() > 0; ++i)
        socket.write();
}

}  // namespace Corvane
