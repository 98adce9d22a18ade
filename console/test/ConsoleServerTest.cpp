#include "console/ConsoleServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <pty.h>
#include <signal.h>
#include <string>
#include <netinet/tcp.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <vector>

#include "console/Command.h"
#include "console/ConsoleSession.h"
#include "console/Manager.h"
#include "console/test/MemorySession.h"
#include "console/test/TelnetTestSession.h"
#include "runtime/stream/test/StreamTestLoop.h"

using namespace Corvane;
using namespace Corvane::Console;
using namespace Corvane::streamtest;

namespace {

const std::string kNegotiation("\xff\xfc\x22\xff\xfe\x22\xff\xfb\x01\xff\xfe\x01\xff\xfb\x03\xff"
                               "\xfd\x03\xff\xfb\x00\xff\xfd\x00",
                               24);

// Keeps what the server's status callback was told.
struct StatusLog {
    void Note(const char* text) { lines.push_back(text); }
    std::vector<std::string> lines;
};

// The terminal side of a pseudo-terminal on the loop.
class TerminalReader : public FileDescriptorHandler {
public:
    TerminalReader(int fd, EventLoop* loop) : FileDescriptorHandler(string("terminal"), READ, loop)
    {
        m_fd = fd;
        EXPECT_TRUE(loop->AddHandler(this));
    }
    ~TerminalReader() override { m_fd = -1; }  // the test closes the terminal
    void read() override
    {
        char buf[512];
        ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n > 0)
            data.append(buf, static_cast<size_t>(n));
        else
            SetFlags(0);  // the client has gone (EIO on the terminal)
    }
    void write() override {}

    std::string data;
};

int PrintLines(void*, Session* session, int, char**)
{
    session->Printf("a\nb\r\nc\n");
    return 0;
}

class ConsoleServerTest : public ConsolePasswords {
protected:
    void SetUp() override
    {
        ConsolePasswords::SetUp();
        RegisterCommand(nullptr, "lines", PrintLines, "", kMaskAnyLevel, false);
    }
    void TearDown() override
    {
        for (int fd : m_fds)
            close(fd);
        delete m_server;
        ResetCommandTree();
        ConsolePasswords::TearDown();
    }

    // A telnet console on 127.0.0.1 and an ephemeral port.
    uint16_t StartTelnet(bool localhost_only = true)
    {
        SetParam("SECURITY", "sorvik_console_from_localhost_only", localhost_only ? 1 : 0);
        TelnetConsoleServer* server = new TelnetConsoleServer(&m_loop);
        server->m_status_callback = MakeCallback(&m_status, &StatusLog::Note);
        m_server = server;
        EXPECT_TRUE(server->Init(0));
        return LocalPortOf(m_server->m_fd);
    }
    static uint16_t LocalPortOf(int fd)
    {
        sockaddr_storage a;
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        return ntohs(a.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&a)->sin6_port
                                             : reinterpret_cast<sockaddr_in*>(&a)->sin_port);
    }
    int Keep(int fd)
    {
        m_fds.push_back(fd);
        return fd;
    }
    void Send(int fd, const std::string& bytes)
    {
        ASSERT_EQ(static_cast<ssize_t>(bytes.size()), send(fd, bytes.data(), bytes.size(), 0));
    }
    // Runs the loop until the peer's input holds needle; returns everything read.
    std::string ReadUntil(int fd, const std::string& needle)
    {
        std::string got;
        bool found = m_loop.RunUntil([&] {
            got += Drain(fd);
            return got.find(needle) != std::string::npos;
        });
        EXPECT_TRUE(found) << "waiting for \"" << needle << "\", got \"" << got << "\"";
        return got;
    }
    // The n-th session of the server, newest last.
    ConsoleSession* SessionAt(int n)
    {
        auto* node = m_server->m_clients.First();
        for (int i = 0; node && i < n; ++i)
            node = node->Next();
        return node ? static_cast<ConsoleSession*>(node->Value()) : nullptr;
    }
    static std::string Prompt(uint16_t client_port)
    {
        return "\r\n[console] admin@telnet:127.0.0.1;" + std::to_string(client_port) + " \r\n> ";
    }

    TestLoop m_loop;
    ConsoleServer* m_server = nullptr;
    StatusLog m_status;
    std::vector<int> m_fds;
};

TEST_F(ConsoleServerTest, RawClientLogsInRunsCommandsAndExits)
{
    uint16_t port = StartTelnet();
    int fd = Keep(ConnectLoopback(port));
    uint16_t client_port = LocalPort(fd);
    std::string name = "telnet:127.0.0.1;" + std::to_string(client_port);

    EXPECT_EQ(kNegotiation + "Username: ", ReadUntil(fd, "Username: "));
    ASSERT_EQ(1u, m_status.lines.size());
    EXPECT_EQ(name + " started", m_status.lines[0]);

    Send(fd, std::string("admin\r\0", 7));
    EXPECT_EQ("admin\r\nPassword: ", ReadUntil(fd, "Password: "));
    Send(fd, std::string(kAdminPassword) + std::string("\r\0", 2));
    EXPECT_EQ("******\r\n\r\n" + Prompt(client_port), ReadUntil(fd, "\r\n> "));

    // A terminal-type request is refused, even at the shell.
    Send(fd, "\xff\xfd\x18");
    EXPECT_EQ("\xff\xfc\x18", ReadUntil(fd, "\xff\xfc\x18"));

    // Bare line feeds go out as CR LF; CR LF stays as it is.
    Send(fd, std::string("lines\r\0", 7));
    std::string out = ReadUntil(fd, "> ");
    EXPECT_EQ("lines\r\na\r\nb\r\nc\r\n" + Prompt(client_port), out);

    // A burst longer than one read step is handled whole, without waiting for more input.
    Send(fd, std::string(300, ' ') + "lines\r");
    EXPECT_NE(std::string::npos, ReadUntil(fd, "c\r\n" + Prompt(client_port)).find("a\r\nb"));

    Send(fd, std::string("exit\r\0", 6));
    EXPECT_TRUE(m_loop.RunUntil([&] { return PeerClosed(fd); }));
    EXPECT_TRUE(m_loop.RunUntil([&] { return m_server->m_clients.IsEmpty(); }));
    EXPECT_EQ(0, m_server->SessionCount());
    ASSERT_EQ(2u, m_status.lines.size());
    EXPECT_EQ(name + " closed", m_status.lines[1]);
}

TEST_F(ConsoleServerTest, WrongPasswordIsDeniedAndAsksAgain)
{
    uint16_t port = StartTelnet();
    int fd = Keep(ConnectLoopback(port));
    ReadUntil(fd, "Username: ");
    Send(fd, "admin\r");
    ReadUntil(fd, "Password: ");
    Send(fd, "Adm1n?\r");
    EXPECT_EQ("******\r\n\r\nAccess Denied\r\nUsername: ", ReadUntil(fd, "Username: "));
    ConsoleSession* session = SessionAt(0);
    ASSERT_NE(nullptr, session);
    Session* conversation = dynamic_cast<Session*>(session);
    EXPECT_EQ(kLevelNone, conversation->GetUserLevel());

    // The description the shell prompt shows; the error state counts only in FIPS mode.
    std::string base = "[console] unknown@telnet:127.0.0.1;" + std::to_string(LocalPort(fd));
    struct Case {
        bool fips;
        bool error;
        const char* middle;
    };
    const Case kCases[] = {{false, false, ""},
                           {false, true, ""},
                           {true, false, ""},
                           {true, true, "FIPS ERROR STATE "}};
    for (const Case& c : kCases) {
        SetFipsMode(c.fips);
        SetFipsErrorState(c.error);
        EXPECT_EQ(base + " " + c.middle, conversation->Describe());
    }
    SetFipsMode(false);
    SetFipsErrorState(false);

    // The peer's close ends the session too.
    close(fd);
    m_fds.clear();
    EXPECT_TRUE(m_loop.RunUntil([&] { return m_server->m_clients.IsEmpty(); }));
    EXPECT_EQ(2u, m_status.lines.size());
}

TEST_F(ConsoleServerTest, BroadcastReachesLoggedInSessionsOnly)
{
    uint16_t port = StartTelnet();
    int in = Keep(ConnectLoopback(port));
    int out = Keep(ConnectLoopback(port));
    ReadUntil(in, "Username: ");
    ReadUntil(out, "Username: ");
    Send(in, "user\r" + std::string(kUserPassword) + "\r");
    ReadUntil(in, "\r\n> ");
    EXPECT_EQ(2, m_server->SessionCount());

    Console::Print("event %d\n", 7);
    EXPECT_EQ("event 7\r\n", ReadUntil(in, "\r\n"));
    m_loop.RunFor(50);
    EXPECT_EQ("", Drain(out));

    // Deleting the server closes both connections and reports both sessions closed.
    delete m_server;
    m_server = nullptr;
    EXPECT_TRUE(PeerClosed(in));
    EXPECT_TRUE(PeerClosed(out));
    ASSERT_EQ(4u, m_status.lines.size());
    EXPECT_NE(std::string::npos, m_status.lines[2].find(" closed"));
    EXPECT_NE(std::string::npos, m_status.lines[3].find(" closed"));
    EXPECT_EQ(0, GetManager()->ServerCount());
}

TEST_F(ConsoleServerTest, SendPathAddsCarriageReturnsAndBoundsTheQueue)
{
    uint16_t port = StartTelnet();
    int fd = Keep(ConnectLoopback(port));
    ReadUntil(fd, "Username: ");
    ConsoleSession* session = SessionAt(0);
    ASSERT_NE(nullptr, session);

    EXPECT_EQ(2, session->write_socket("a\r", 2));
    EXPECT_EQ(3, session->write_socket("\nb\n", 3));
    EXPECT_EQ(4, session->write_socket("\n\nc\r", 4));
    EXPECT_EQ("a\r\nb\r\n\r\n\r\nc\r", ReadUntil(fd, "c\r"));
    EXPECT_EQ(-1, session->write_socket("x", 0));

    // Nobody reads: at most 1000 full buffers are queued and the rest is dropped.
    ASSERT_TRUE(session->TxQueue().IsEmpty());
    std::string big(MssgBuf::kDataSize * 1200, 'z');
    int taken = session->write_socket(big.data(), static_cast<int>(big.size()));
    EXPECT_EQ(1000 * static_cast<int>(MssgBuf::kDataSize), taken);
    EXPECT_EQ(1000u, session->TxQueue().Count());
    EXPECT_EQ(0, session->write_socket("more", 4));
}

TEST_F(ConsoleServerTest, ListenAddressFollowsFipsModeAndTheSecurityParameter)
{
    struct Case {
        bool fips;
        long localhost_only;
        const char* text;
    };
    const Case kCases[] = {
        {false, 0, "INET6;::;23"},       {false, 1, "INET;127.0.0.1;23"},
        {false, 5, "INET;127.0.0.1;23"}, {true, 0, "INET;127.0.0.1;23"},
        {true, 1, "INET;127.0.0.1;23"},
    };
    for (const Case& c : kCases) {
        SetFipsMode(c.fips);
        SetParam("SECURITY", "sorvik_console_from_localhost_only", c.localhost_only);
        EXPECT_STREQ(c.text, TelnetConsoleServer::ListenText(23).Text());
    }
    SetFipsMode(false);

    // A port in use cannot be listened on.
    uint16_t busy;
    Keep(LoopbackListener(&busy));
    SetParam("SECURITY", "sorvik_console_from_localhost_only", 1);
    TelnetConsoleServer server(&m_loop);
    EXPECT_FALSE(server.Init(busy));
}

TEST_F(ConsoleServerTest, EveryAddressListenerCountsLoopbackPeersAsLocal)
{
    uint16_t port = StartTelnet(false);
    EXPECT_EQ(AF_INET6, m_server->m_listen_addr.GetFamily());
    if (m_server->m_fd < 0)
        GTEST_SKIP() << "no IPv6 here";

    int v4 = Keep(ConnectLoopback(port));
    ReadUntil(v4, "Username: ");
    int v6 = Keep(socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in6 a;
    memset(&a, 0, sizeof a);
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    a.sin6_port = htons(port);
    ASSERT_EQ(0, connect(v6, reinterpret_cast<sockaddr*>(&a), sizeof a));
    ReadUntil(v6, "Username: ");

    ASSERT_EQ(2u, m_status.lines.size());
    EXPECT_EQ("telnet:::ffff:127.0.0.1;" + std::to_string(LocalPort(v4)) + " started",
              m_status.lines[0]);
    EXPECT_EQ(0u, m_status.lines[1].find("telnet:::1;"));
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(dynamic_cast<Session*>(SessionAt(i))->IsLocal());
}

// Through the default listener (INET;127.0.0.1) a peer at 127.0.0.1 is local; one at
// another loopback-range address (127.0.0.2) is not, so its "crypto" login in FIPS mode
// would not even reach the crypto level.
TEST_F(ConsoleServerTest, DefaultListenerCountsOnlyTheLoopbackAddressAsLocal)
{
    uint16_t port = StartTelnet();
    EXPECT_EQ(AF_INET, m_server->m_listen_addr.GetFamily());
    int local = Keep(ConnectLoopback(port));
    ReadUntil(local, "Username: ");

    int other = Keep(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in from;
    memset(&from, 0, sizeof from);
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(0x7F000002u);
    ASSERT_EQ(0, bind(other, reinterpret_cast<sockaddr*>(&from), sizeof from));
    sockaddr_in to = from;
    to.sin_addr.s_addr = htonl(0x7F000001u);
    to.sin_port = htons(port);
    ASSERT_EQ(0, connect(other, reinterpret_cast<sockaddr*>(&to), sizeof to));
    ReadUntil(other, "Username: ");

    ASSERT_EQ(2u, m_status.lines.size());
    EXPECT_EQ(0u, m_status.lines[0].find("telnet:127.0.0.1;"));
    EXPECT_EQ(0u, m_status.lines[1].find("telnet:127.0.0.2;"));
    EXPECT_TRUE(dynamic_cast<Session*>(SessionAt(0))->IsLocal());
    EXPECT_FALSE(dynamic_cast<Session*>(SessionAt(1))->IsLocal());
}

TEST_F(ConsoleServerTest, InternalConsoleMarksTheLogin)
{
    char dir[] = "/tmp/sorvik-console-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    std::string path = std::string(dir) + "/console";
    InternalConsoleServer* server = new InternalConsoleServer(&m_loop);
    m_server = server;
    server->SetSuffix("[int]");
    ASSERT_TRUE(server->init(path.c_str()));

    int fd = Keep(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un a;
    memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    ASSERT_EQ(0, connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a));

    EXPECT_EQ("Username: ", ReadUntil(fd, "Username: "));
    Send(fd, "admin\r" + std::string(kAdminPassword) + "\r");
    std::string out = ReadUntil(fd, "\r\n> ");
    EXPECT_EQ("admin\r\nPassword: ******\r\n\r\n" + std::string(Internal::kLoginMarker) +
                  "\r\n[console] admin@Internal: [int]\r\n> ",
              out);
    Send(fd, "exit\r");
    EXPECT_TRUE(m_loop.RunUntil([&] { return PeerClosed(fd); }));
    EXPECT_TRUE(m_status.lines.empty());

    delete m_server;
    m_server = nullptr;
    EXPECT_NE(0, access(path.c_str(), F_OK)) << "the socket file is removed";
    rmdir(dir);
}

// Debian's telnet client on a pseudo-terminal, as an operator would use it.
TEST_F(ConsoleServerTest, RealTelnetClient)
{
    if (access("/usr/bin/telnet", X_OK) != 0)
        GTEST_SKIP() << "no telnet client";
    uint16_t port = StartTelnet();

    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::string p = std::to_string(port);
        execl("/usr/bin/telnet", "telnet", "127.0.0.1", p.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    fcntl(master, F_SETFL, O_NONBLOCK);
    TerminalReader terminal(master, &m_loop);
    auto wait_for = [&](const std::string& needle) {
        bool found =
            m_loop.RunUntil([&] { return terminal.data.find(needle) != std::string::npos; });
        EXPECT_TRUE(found) << "waiting for \"" << needle << "\", screen \"" << terminal.data
                           << "\"";
    };
    auto type = [&](const std::string& keys) {
        ASSERT_EQ(static_cast<ssize_t>(keys.size()), ::write(master, keys.data(), keys.size()));
    };

    wait_for("Username: ");
    type("admin\r");
    wait_for("Password: ");
    type(std::string(kAdminPassword) + "\r");
    wait_for("admin@telnet:127.0.0.1;");
    wait_for("\r\n> ");
    EXPECT_NE(std::string::npos, terminal.data.find("Password: ******"));
    EXPECT_EQ(std::string::npos, terminal.data.find(kAdminPassword));

    type("exit\r");
    wait_for("Connection closed by foreign host.");
    EXPECT_TRUE(m_loop.RunUntil([&] { return m_server->m_clients.IsEmpty(); }));

    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    m_loop.RemoveHandler(&terminal);
    close(master);
}

// A TCP connection to 127.0.0.1:port from the loopback address source.
int ConnectFrom(const char* source, uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    inet_pton(AF_INET, source, &a.sin_addr);
    EXPECT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a)) << strerror(errno);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    EXPECT_EQ(0, connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a)) << strerror(errno);
    return fd;
}

// One address holds at most kMaxWaitingPerAddress slots: beyond that its oldest silent
// connection goes, or, when all of them have spoken, its new one is refused; another address
// is admitted all the while.
TEST_F(ConsoleServerTest, OneAddressHoldsAFewSlotsAtMost)
{
    uint16_t port = StartTelnet();
    const int cap = ConsoleServer::kMaxWaitingPerAddress;
    std::vector<int> first;
    for (int i = 0; i < cap; ++i) {
        first.push_back(Keep(ConnectFrom("127.0.0.3", port)));
        ReadUntil(first.back(), "Username: ");
    }
    int newer = Keep(ConnectFrom("127.0.0.3", port));
    ReadUntil(newer, "Username: ");
    EXPECT_TRUE(m_loop.RunUntil([&] { return PeerClosed(first[0]); }));
    EXPECT_EQ(cap, m_server->WaitingCount());

    first[0] = newer;
    for (int fd : first) {
        Send(fd, "a");
        ReadUntil(fd, "a");  // echoed: the session has heard it
    }
    int refused = Keep(ConnectFrom("127.0.0.3", port));
    EXPECT_EQ(std::string(ConsoleServer::kRefusal), ReadUntil(refused, "\n"));
    int other = Keep(ConnectFrom("127.0.0.4", port));
    ReadUntil(other, "Username: ");
    EXPECT_EQ(cap + 1, m_server->WaitingCount());
}

TEST_F(ConsoleServerTest, SessionsWaitingToLogInAreLimitedAndTimedOut)
{
    uint16_t port = StartTelnet();
    m_server->SetLoginLimits(2, 5000);
    int silent = Keep(ConnectFrom("127.0.0.5", port));
    ReadUntil(silent, "Username: ");
    int waiting = Keep(ConnectFrom("127.0.0.6", port));
    ReadUntil(waiting, "Username: ");
    Send(waiting, "adm");
    ReadUntil(waiting, "adm");

    // The slots are full: the silent one makes room for the next.
    int logged_in = Keep(ConnectLoopback(port));
    ReadUntil(logged_in, "Username: ");
    EXPECT_TRUE(m_loop.RunUntil([&] { return PeerClosed(silent); }));
    EXPECT_EQ(2, m_server->WaitingCount());

    // Both have spoken: a third one is turned away with one line.
    Send(logged_in, "admin\r");
    ReadUntil(logged_in, "Password: ");
    int refused = Keep(ConnectLoopback(port));
    EXPECT_EQ(std::string(ConsoleServer::kRefusal), ReadUntil(refused, "\n"));
    EXPECT_TRUE(m_loop.RunUntil([&] { return PeerClosed(refused); }));
    EXPECT_EQ(2, m_server->WaitingCount());

    // A login makes room.
    Send(logged_in, std::string(kAdminPassword) + "\r");
    ReadUntil(logged_in, "\r\n> ");
    EXPECT_EQ(1, m_server->WaitingCount());
    int admitted = Keep(ConnectLoopback(port));
    timeval connected = VirtualNow();
    ReadUntil(admitted, "Username: ");

    // The sockets send keep-alive probes.
    for (StreamClient* client : m_server->m_clients) {
        int on = 0, idle = 0;
        socklen_t len = sizeof on;
        getsockopt(client->m_fd, SOL_SOCKET, SO_KEEPALIVE, &on, &len);
        len = sizeof idle;
        getsockopt(client->m_fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, &len);
        EXPECT_EQ(1, on);
        EXPECT_EQ(60, idle);
    }

    // Five seconds without a login close the waiting ones; the logged-in one stays.
    timeval almost = TimevalAddMs(connected, 4900);
    m_loop.RunUntil([&] { return !TimevalBefore(VirtualNow(), almost); });
    EXPECT_FALSE(PeerClosed(admitted));
    EXPECT_TRUE(m_loop.RunUntil([&] { return PeerClosed(waiting) && PeerClosed(admitted); }));
    EXPECT_EQ(1u, m_server->m_clients.Count());
    Send(logged_in, "lines\r");
    EXPECT_NE(std::string::npos, ReadUntil(logged_in, "c\r\n").find("a\r\nb"));
}

}  // namespace
