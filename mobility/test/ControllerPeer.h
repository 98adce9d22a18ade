// A scripted antenna controller on 127.0.0.1 for the antenna client tests: a thread that
// accepts connections one after the other, sends a greeting on each (telnet negotiation,
// for instance), cuts what it receives into lines at a terminator and answers each line
// with what the test's handler returns: bytes to send (none: the controller stalls), and
// whether to close the connection afterwards. The test can also push bytes at any time
// (a redraw of a screen) or drop the connection. Every line received is recorded.
//
// The handler runs on the peer's thread under the peer's lock; the test changes what the
// handler reads with Locked.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Corvane {

class ControllerPeer {
public:
    struct Answer {
        std::string bytes;
        bool close = false;
    };
    typedef std::function<Answer(const std::string& line)> Handler;

    ControllerPeer(std::string terminator, Handler handler, std::string greeting = "")
        : m_terminator(std::move(terminator)), m_handler(std::move(handler)),
          m_greeting(std::move(greeting))
    {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int yes = 1;
        setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            listen(m_listener, 4) == 0) {
            socklen_t length = sizeof address;
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
            port = ntohs(address.sin_port);
        }
        m_thread = std::thread([this] { Run(); });
    }
    ~ControllerPeer()
    {
        m_stop = true;
        m_thread.join();
        close(m_listener);
    }

    // What the handler reads and writes, changed by the test under the lock.
    void Locked(const std::function<void()>& change)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        change();
    }
    // What the next connections are greeted with.
    void SetGreeting(const std::string& greeting)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_greeting = greeting;
    }
    // Sends bytes on the current connection (none: nothing).
    void Push(const std::string& bytes)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_fd >= 0)
            send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // Closes the current connection.
    void Drop()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_fd >= 0)
            ::shutdown(m_fd, SHUT_RDWR);
    }
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    size_t LineCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines.size();
    }
    int Connections() const { return m_connections; }
    bool Connected()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_fd >= 0;
    }

    int port = 0;

private:
    void Run()
    {
        while (!m_stop) {
            pollfd waiting = {m_listener, POLLIN, 0};
            if (poll(&waiting, 1, 20) <= 0)
                continue;
            int fd = accept(m_listener, nullptr, nullptr);
            if (fd < 0)
                continue;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_fd = fd;
                ++m_connections;
                if (!m_greeting.empty())
                    send(fd, m_greeting.data(), m_greeting.size(), MSG_NOSIGNAL);
            }
            Serve(fd);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_fd = -1;
            close(fd);
        }
    }
    void Serve(int fd)
    {
        std::string pending;
        while (!m_stop) {
            pollfd ready = {fd, POLLIN, 0};
            if (poll(&ready, 1, 20) <= 0)
                continue;
            char chunk[2048];
            ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return;
            pending.append(chunk, static_cast<size_t>(n));
            size_t end;
            while ((end = pending.find(m_terminator)) != std::string::npos) {
                const std::string line = pending.substr(0, end + m_terminator.size());
                pending.erase(0, end + m_terminator.size());
                std::lock_guard<std::mutex> lock(m_mutex);
                m_lines.push_back(line);
                Answer answer = m_handler(line);
                if (!answer.bytes.empty())
                    send(fd, answer.bytes.data(), answer.bytes.size(), MSG_NOSIGNAL);
                if (answer.close)
                    return;
            }
        }
    }

    std::string m_terminator;
    Handler m_handler;
    std::string m_greeting;
    int m_listener = -1;
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
    std::thread m_thread;
};

}  // namespace Corvane
