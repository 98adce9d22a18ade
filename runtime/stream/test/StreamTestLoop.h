// Test harness for the stream classes: a real event loop over real sockets whose clock is
// virtual. Each wait first polls the descriptors; when nothing is ready it waits a short
// real slice for the kernel and then moves the virtual clock on to the next timer, at most
// one second a slice, so a 100 ms timer costs one slice, not 100 ms, and a far timer (a
// login time-out) cannot carry the clock past a reply that the kernel is still delivering. RunUntil stops as soon as a condition holds
// (checked before every pass), when 60 virtual seconds have gone by, or after 100,000
// passes (a loop that spins without ever waiting).
//
// Also here: raw socket helpers for the peers the tests play.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <string>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "runtime/EventLoop.h"
#include "runtime/TimeKeeper.h"

namespace Corvane {
namespace streamtest {

inline timeval& VirtualNow()
{
    static timeval now = {5000, 0};
    return now;
}
inline timeval VirtualClock()
{
    return VirtualNow();
}

class TestLoop : public EventLoop {
public:
    TestLoop() { m_old_clock = SetEventLoopClock(VirtualClock); }
    ~TestLoop() override { SetEventLoopClock(m_old_clock); }

    // Runs passes until done () holds; false when 60 virtual seconds passed first.
    bool RunUntil(const std::function<bool()>& done)
    {
        m_done = done;
        m_deadline = TimevalAddMs(VirtualNow(), 60000);
        m_pass_limit = passes + 100000;
        m_stop = 0;
        Run();
        m_stop = 0;
        m_done = nullptr;
        return done();
    }
    // Runs passes for ms of virtual time.
    void RunFor(long ms)
    {
        timeval until = TimevalAddMs(VirtualNow(), ms);
        RunUntil([until] { return !TimevalBefore(VirtualNow(), until); });
    }

    int passes = 0;

protected:
    int Wait(std::vector<pollfd>& fds, int timeout_ms) override
    {
        ++passes;
        if (!m_done || m_done() || !TimevalBefore(VirtualNow(), m_deadline) ||
            passes > m_pass_limit) {
            m_stop = 1;
            for (pollfd& entry : fds)
                entry.revents = 0;
            return 0;
        }
        int n = poll(fds.data(), fds.size(), 0);
        if (n == 0) {
            // Idle: give the kernel a moment, then jump to the next timer.
            n = poll(fds.data(), fds.size(), 20);
            if (n == 0)
                VirtualNow() = TimevalAddMs(VirtualNow(), timeout_ms < 1000 ? timeout_ms : 1000);
        }
        return n;
    }

private:
    EventLoopClockFn m_old_clock;
    std::function<bool()> m_done;
    timeval m_deadline = {0, 0};
    int m_pass_limit = 0;
};

// A peer on the loop that reads at most chunk bytes per readiness event.
class PeerReader : public FileDescriptorHandler {
public:
    PeerReader(int fd, EventLoop* loop, size_t chunk)
        : FileDescriptorHandler(string("peer reader"), READ, loop), m_chunk(chunk)
    {
        m_fd = fd;
        EXPECT_TRUE(loop->AddHandler(this));
    }
    ~PeerReader() override { m_fd = -1; }  // the test closes the socket
    void read() override
    {
        std::string buf(m_chunk, '\0');
        ssize_t n = recv(m_fd, &buf[0], m_chunk, MSG_DONTWAIT);
        if (n > 0)
            data.append(buf.data(), static_cast<size_t>(n));
    }
    void write() override {}

    std::string data;

private:
    size_t m_chunk;
};

// A listening TCP socket on 127.0.0.1 and an ephemeral port (listen false: bound only, so
// connects to the port are refused).
inline int LoopbackListener(uint16_t* port, bool listen_too = true)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    if (listen_too) {
        EXPECT_EQ(listen(fd, 8), 0);
    }
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

// The local port of a socket.
inline uint16_t LocalPort(int fd)
{
    sockaddr_in a;
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// A blocking TCP connection to 127.0.0.1:port.
inline int ConnectLoopback(uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << strerror(errno);
    return fd;
}

// Everything readable on fd now (non-blocking reads until none is left).
inline std::string Drain(int fd)
{
    std::string data;
    char buf[8192];
    for (;;) {
        ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0)
            break;
        data.append(buf, static_cast<size_t>(n));
    }
    return data;
}

// True when the peer has closed fd's connection (a read gives end of file).
inline bool PeerClosed(int fd)
{
    char c;
    return recv(fd, &c, 1, MSG_DONTWAIT) == 0;
}

inline std::string Pattern(size_t n, unsigned seed = 1)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 131 + seed * 7 + i / 251) & 0xff);
    return s;
}

// Counts calls of a callback.
struct Counter {
    void Hit() { ++count; }
    int count = 0;
};

}  // namespace streamtest
}  // namespace Corvane
