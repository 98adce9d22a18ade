// An antenna controller's side of a TCP connection for the antenna client suites, on
// 127.0.0.1 with a port of its own, driven from the test's own thread: the kernel accepts
// the client's connect into the listen backlog, and the test takes the connection, reads
// what the client sent and answers between runs of the client's event loop. Nothing
// blocks: reads and accepts are non-blocking, and RunUntil bounds every wait.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "runtime/test/RealTimeLoop.h"

namespace Corvane {

class ScriptedPeer {
public:
    ScriptedPeer()
    {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(m_listener, 4) != 0)
            return;
        socklen_t length = sizeof address;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~ScriptedPeer()
    {
        Drop();
        if (m_listener >= 0)
            close(m_listener);
    }
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    // The [ANTENNA] keys that point a client here.
    std::string Options() const
    {
        return "addr = 127.0.0.1\nport = " + std::to_string(port) + "\n";
    }
    // Takes a waiting connection (dropping the current one); false when none waits.
    bool Accept()
    {
        int fd = accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK);
        if (fd < 0)
            return false;
        Drop();
        m_fd = fd;
        closed = false;
        ++accepted;
        return true;
    }
    // Reads what has arrived; notes the client's close.
    void Poll()
    {
        if (m_fd < 0)
            return;
        char chunk[4096];
        for (;;) {
            ssize_t n = recv(m_fd, chunk, sizeof chunk, 0);
            if (n > 0) {
                received.append(chunk, size_t(n));
                continue;
            }
            if (n == 0)
                closed = true;
            return;
        }
    }
    void Send(const std::string& bytes)
    {
        if (m_fd >= 0)
            send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // Closes the connection from this side.
    void Drop()
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
    }
    bool Connected() const { return m_fd >= 0; }
    // What has been received since the last Take.
    std::string Take()
    {
        std::string text;
        text.swap(received);
        return text;
    }

    int port = 0;
    int accepted = 0;
    bool closed = false;
    std::string received;

private:
    int m_listener = -1;
    int m_fd = -1;
};

// Runs the loop until done holds (polling the peer on every pass, and taking a new
// connection when there is none or the client closed the last) or the loop's pass limit.
inline bool RunUntil(RealTimeLoop& loop, ScriptedPeer& peer, const std::function<bool()>& done)
{
    loop.RunUntil([&] {
        if (!peer.Connected() || peer.closed)
            peer.Accept();
        peer.Poll();
        return done();
    });
    if (!peer.Connected() || peer.closed)
        peer.Accept();
    peer.Poll();
    return done();
}

}  // namespace Corvane
