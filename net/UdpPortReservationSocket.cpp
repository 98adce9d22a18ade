// Holding a UDP port with a bound socket.
#include "net/UdpPortReservationSocket.h"

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "runtime/SocketAddr.h"

namespace Corvane {

UdpPortReservationSocket::UdpPortReservationSocket() : m_fd(-1), m_port(0), m_error("") {}

UdpPortReservationSocket::~UdpPortReservationSocket()
{
    ReleasePort();
}

void UdpPortReservationSocket::ReleasePort()
{
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
}

bool UdpPortReservationSocket::FailWith(const char* step, uint16_t port, int error)
{
    m_error = string::Format("UdpPortReservationSocket::ReservePort(%d) %s: %s",
                             static_cast<int>(port), step, strerror(error));
    return false;
}

bool UdpPortReservationSocket::ReservePort(uint16_t port)
{
    if (m_fd >= 0 && m_port == port)
        return true;
    ReleasePort();
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return FailWith("failed to alloc socket", port, errno);
    const int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        const int error = errno;
        close(fd);
        return FailWith("failed to set SO_REUSEADDR", port, error);
    }
    SocketAddr any(AF_INET);
    any.SetInet(0, port);
    if (bind(fd, any.GetSockAddr(), any.GetLength()) != 0) {
        const int error = errno;
        close(fd);
        return FailWith("failed to bind", port, error);
    }
    m_fd = fd;
    m_port = port;
    return true;
}

bool UdpPortReservationSocket::ReserveAnyPort()
{
    ReleasePort();
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return FailWith("failed to alloc socket", 0, errno);
    SocketAddr any(AF_INET);
    any.SetInet(0, 0);
    sockaddr_in bound;
    socklen_t length = sizeof bound;
    if (bind(fd, any.GetSockAddr(), any.GetLength()) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        const int error = errno;
        close(fd);
        return FailWith("failed to bind", 0, error);
    }
    m_fd = fd;
    m_port = ntohs(bound.sin_port);
    return true;
}

}  // namespace Corvane
