// The hub simulator's tun device.
#include "sim/hubsim/HubTun.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace Corvane {

HubTun::~HubTun()
{
    Close();
}

bool HubTun::Open(const std::string& name)
{
    Close();
    if (name.empty() || name.size() >= IFNAMSIZ) {
        errno = EINVAL;
        return false;
    }
    int fd = ::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct ifreq request;
    std::memset(&request, 0, sizeof request);
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::memcpy(request.ifr_name, name.data(), name.size());
    if (::ioctl(fd, TUNSETIFF, &request) < 0) {
        int saved = errno;
        ::close(fd);
        errno = saved;
        return false;
    }
    m_fd = fd;
    m_name = request.ifr_name;
    return true;
}

void HubTun::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool HubTun::ReadAll(const PacketHandler& handler)
{
    uint8_t packet[kMaxPacket];
    for (;;) {
        ssize_t n = ::read(m_fd, packet, sizeof packet);
        if (n > 0) {
            handler(packet, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

bool HubTun::Write(const uint8_t* packet, size_t length)
{
    if (m_fd < 0)
        return false;
    ssize_t n;
    do
        n = ::write(m_fd, packet, length);
    while (n < 0 && errno == EINTR);
    return n == ssize_t(length);
}

}  // namespace Corvane
