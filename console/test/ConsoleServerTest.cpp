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
    // A new telnet console in place of the one running, with slots pre-login slots.
    uint16_t RestartTelnet(int slots)
    {
        delete m_server;
        m_server = nullptr;
        uint16_t port = StartTelnet();
        m_server->SetLoginLimits(slots, 60000);
        return port;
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
    // Whether the n-th session is there and parked.
    bool Parked(int n)
    {
        ConsoleSession* session = SessionAt(n);
        return session && session->Parked();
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
    EXPECT_EQ(0u, m_status.lines.size()) << "a connection is an event once it has logged in";

    Send(fd, std::string("admin\r\0", 7));
    EXPECT_EQ("admin\r\nPassword: ", ReadUntil(fd, "Password: "));
    Send(fd, std::string(kAdminPassword) + std::string("\r\0", 2));
    EXPECT_EQ("******\r\n\r\n" + Prompt(client_port), ReadUntil(fd, "\r\n> "));
    ASSERT_EQ(1u, m_status.lines.size());
    EXPECT_EQ(name + " started", m_status.lines[0]);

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
    EXPECT_EQ(0u, m_status.lines.size()) << "never logged in: no event";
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

    // Deleting the server closes both connections; the one that logged in reports it.
    delete m_server;
    m_server = nullptr;
    EXPECT_TRUE(PeerClosed(in));
    EXPECT_TRUE(PeerClosed(out));
    ASSERT_EQ(2u, m_status.lines.size());
    EXPECT_NE(std::string::npos, m_status.lines[0].find(" started"));
    EXPECT_NE(std::string::npos, m_status.lines[1].find(" closed"));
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

    EXPECT_EQ("telnet:::ffff:127.0.0.1;" + std::to_string(LocalPort(v4)),
              std::string(SessionAt(0)->Conversation()->GetName()));
    EXPECT_EQ(0u, std::string(SessionAt(1)->Conversation()->GetName()).find("telnet:::1;"));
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

    EXPECT_EQ(0u, std::string(SessionAt(0)->Conversation()->GetName()).find("telnet:127.0.0.1;"));
    EXPECT_EQ(0u, std::string(SessionAt(1)->Conversation()->GetName()).find("telnet:127.0.0.2;"));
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

// One address runs at most kMaxWaitingPerAddress sessions before their login. Whatever those
// do, a newer connection from the address waits parked (no prompt, another address is served
// meanwhile) and gets the slot of one of them once its head start is over: a silent one
// first, else the oldest; one whose password is being decided keeps its slot.
TEST_F(ConsoleServerTest, AParkedConnectionGetsTheSlotOfAHolderWhateverItDoes)
{
    struct Holders {
        const char* what;
        std::vector<std::string> sent;  // what each holder sends after its prompt
        int evicted;                    // the holder whose slot goes
    };
    const Holders kCases[] = {
        {"silent", {"", "", "", ""}, 0},
        {"one byte each", {"a", "a", "a", "a"}, 0},
        {"typing a name, one silent", {"adm", "adm", "", "adm"}, 2},
        {"typing a password", {"admin\r", "admin\rx", "admin\rxy", "admin\rxyz"}, 0},
    };
    for (const Holders& c : kCases) {
        SCOPED_TRACE(c.what);
        uint16_t port = StartTelnet();
        const int cap = ConsoleServer::kMaxWaitingPerAddress;
        std::vector<int> held;
        for (int i = 0; i < cap; ++i) {
            held.push_back(Keep(ConnectFrom("127.0.0.3", port)));
            ReadUntil(held.back(), "Username: ");
            if (!c.sent[i].empty()) {
                Send(held.back(), c.sent[i]);
                // Echoed (a password as '*'): the session has heard it.
                ReadUntil(held.back(), c.sent[i].find('\r') == std::string::npos
                                           ? c.sent[i].substr(c.sent[i].size() - 1)
                                           : std::string("Password: "));
            }
        }
        timeval parked_at = VirtualNow();
        int newer = Keep(ConnectFrom("127.0.0.3", port));
        int other = Keep(ConnectFrom("127.0.0.4", port));
        ReadUntil(other, "Username: ");
        EXPECT_EQ(1, m_server->ParkedCount());
        EXPECT_EQ("", Drain(newer)) << "no prompt while parked";
        std::string got = ReadUntil(newer, "Username: ");
        long waited = TimevalSubtract(VirtualNow(), parked_at).tv_sec * 1000 +
                      TimevalSubtract(VirtualNow(), parked_at).tv_usec / 1000;
        EXPECT_LE(waited, ConsoleServer::kHeadStartMs + 2 * ConsoleServer::kPromoteMs);
        // The holder that gave its slot waits parked again; none is closed.
        for (int i = 0; i < cap; ++i) {
            EXPECT_EQ(i == c.evicted, Parked(i)) << "holder " << i;
            EXPECT_FALSE(PeerClosed(held[i])) << "holder " << i;
        }
        Send(newer, "admin\r" + std::string(kAdminPassword) + "\r");
        ReadUntil(newer, "\r\n> ");
        delete m_server;
        m_server = nullptr;
        for (int fd : m_fds)
            close(fd);
        m_fds.clear();
    }
}

// With every slot taken, new connections wait parked and take the slots in arrival order
// once the holders' head starts are over; parked connections end at the login time-out like
// the others (parked time included). The holders' addresses have come to the door more often
// than the parked one's.
TEST_F(ConsoleServerTest, ParkedConnectionsTakeSlotsInOrderAndTimeOut)
{
    uint16_t port = StartTelnet();
    m_server->SetLoginLimits(2, 5000);
    for (int i = 0; i < 2; ++i) {
        m_server->GetLoginGuard().Seen("127.0.0.5");
        m_server->GetLoginGuard().Seen("127.0.0.6");
    }
    int a = Keep(ConnectFrom("127.0.0.5", port));
    ReadUntil(a, "Username: ");
    int b = Keep(ConnectFrom("127.0.0.6", port));
    ReadUntil(b, "Username: ");
    Send(b, "adm");
    ReadUntil(b, "adm");
    std::vector<int> parked;
    for (int i = 0; i < 2; ++i) {
        parked.push_back(Keep(ConnectFrom("127.0.0.7", port)));
        ASSERT_TRUE(m_loop.RunUntil([&] { return m_server->WaitingCount() == 3 + i; }));
    }
    EXPECT_EQ("", Drain(parked[0]));
    ReadUntil(parked[0], "Username: ");
    EXPECT_TRUE(Parked(0)) << "the silent holder goes first";
    EXPECT_FALSE(Parked(1));
    Send(parked[0], "a");
    ReadUntil(parked[0], "a");
    ReadUntil(parked[1], "Username: ");
    EXPECT_TRUE(Parked(1));
    EXPECT_FALSE(PeerClosed(parked[0])) << "its head start runs";
    EXPECT_EQ(2, m_server->ParkedCount()) << "the holders wait parked again";

    // The time-out closes them all, the parked ones too.
    EXPECT_TRUE(m_loop.RunUntil([&] { return PeerClosed(parked[1]); }));
    EXPECT_TRUE(m_loop.RunUntil([&] { return m_server->WaitingCount() == 0; }));
    EXPECT_TRUE(PeerClosed(a));
    EXPECT_TRUE(PeerClosed(b));

    // The sockets send keep-alive probes.
    int fresh = Keep(ConnectLoopback(port));
    ReadUntil(fresh, "Username: ");
    for (StreamClient* client : m_server->m_clients) {
        int on = 0, idle = 0, interval = 0, probes = 0;
        socklen_t len = sizeof on;
        getsockopt(client->m_fd, SOL_SOCKET, SO_KEEPALIVE, &on, &len);
        len = sizeof idle;
        getsockopt(client->m_fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, &len);
        len = sizeof interval;
        getsockopt(client->m_fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, &len);
        len = sizeof probes;
        getsockopt(client->m_fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, &len);
        EXPECT_EQ(1, on);
        EXPECT_EQ(60, idle);
        EXPECT_EQ(15, interval);
        EXPECT_EQ(5, probes);
    }
}

// Parked connections start by the standing of their address: a clean address parked after
// one with failures gets the first slot that frees. A holder past its head start waits
// parked again and resumes where it was (what it typed is kept), before the address with
// failures. A holder whose password waits for its turn gives its slot at once to a parked
// connection of an address with fewer failures, and is closed.
TEST_F(ConsoleServerTest, ParkedConnectionsGoByTheFailuresOfTheirAddress)
{
    uint16_t port = StartTelnet();
    m_server->SetLoginLimits(1, 60000);
    Console::LoginGuard& guard = m_server->GetLoginGuard();
    guard.Failed("127.0.0.9");
    guard.Failed("127.0.0.9");
    int holder = Keep(ConnectFrom("127.0.0.5", port));
    ReadUntil(holder, "Username: ");
    Send(holder, "adm");
    ReadUntil(holder, "adm");
    int failed = Keep(ConnectFrom("127.0.0.9", port));
    ASSERT_TRUE(m_loop.RunUntil([&] { return m_server->ParkedCount() == 1; }));
    int clean = Keep(ConnectFrom("127.0.0.10", port));
    ASSERT_TRUE(m_loop.RunUntil([&] { return m_server->ParkedCount() == 2; }));
    ReadUntil(clean, "Username: ");
    EXPECT_TRUE(Parked(0)) << "its head start was over";
    EXPECT_FALSE(PeerClosed(holder));
    EXPECT_EQ("", Drain(failed)) << "the address with failures waits";

    // The clean one logs in; the holder resumes with the name it typed, and logs in; then
    // the other gets the slot and sends a password, which waits for its address's delay.
    Send(clean, "admin\r" + std::string(kAdminPassword) + "\r");
    ReadUntil(clean, "\r\n> ");
    Send(holder, "in\r");
    ReadUntil(holder, "Password: ");
    Send(holder, std::string(kAdminPassword) + "\r");
    ReadUntil(holder, "\r\n> ");
    ReadUntil(failed, "Username: ");
    Send(failed, "admin\rguess\r");
    ASSERT_TRUE(m_loop.RunUntil([&] { return SessionAt(1) && SessionAt(1)->Deciding(); }));
    timeval parked_at = VirtualNow();
    int next = Keep(ConnectFrom("127.0.0.11", port));
    ReadUntil(next, "Username: ");
    timeval waited = TimevalSubtract(VirtualNow(), parked_at);
    EXPECT_LE(waited.tv_sec * 1000 + waited.tv_usec / 1000, 2 * ConsoleServer::kPromoteMs);
    EXPECT_TRUE(m_loop.RunUntil([&] {
        Drain(failed);
        return PeerClosed(failed);
    }));
}

// A parked connection of an address with failures never takes the slot of a silent one from
// an address without: however long that peer takes to answer, it keeps its prompt. One of an
// address as clean takes it once the head start of equals is over (and the silent one waits
// parked again).
TEST_F(ConsoleServerTest, AGuesserNeverTakesTheSlotOfACleanAddress)
{
    uint16_t port = StartTelnet();
    m_server->SetLoginLimits(1, 60000);
    m_server->GetLoginGuard().Failed("127.0.0.9");
    int clean = Keep(ConnectFrom("127.0.0.10", port));
    ReadUntil(clean, "Username: ");
    timeval prompt_at = VirtualNow();
    int guesser = Keep(ConnectFrom("127.0.0.9", port));
    ASSERT_TRUE(m_loop.RunUntil([&] { return m_server->ParkedCount() == 1; }));
    m_loop.RunFor(ConsoleServer::kHeadStartMs + 2 * ConsoleServer::kPromoteMs);
    EXPECT_FALSE(PeerClosed(clean)) << "the clean address keeps its slot";
    EXPECT_EQ("", Drain(guesser)) << "the guesser waits";

    int other = Keep(ConnectFrom("127.0.0.11", port));
    ReadUntil(other, "Username: ");
    timeval waited = TimevalSubtract(VirtualNow(), prompt_at);
    EXPECT_LE(waited.tv_sec * 1000 + waited.tv_usec / 1000,
              ConsoleServer::kEqualHeadStartMs + 2 * ConsoleServer::kPromoteMs);
    EXPECT_GE(waited.tv_sec * 1000 + waited.tv_usec / 1000,
              ConsoleServer::kEqualHeadStartMs - ConsoleServer::kPromoteMs);
    EXPECT_TRUE(Parked(0)) << "the clean one waits parked again";
    EXPECT_FALSE(PeerClosed(clean));
    EXPECT_EQ("", Drain(guesser));
}

// A connection that has not failed takes at once the slot of one of its address that has,
// even while that one's next password waits for its turn: guessers on an operator's own
// address do not keep the operator from its prompt. One that has not failed keeps its slot.
TEST_F(ConsoleServerTest, ANewConnectionTakesTheSlotOfAFailedOneOfItsAddress)
{
    uint16_t port = StartTelnet();
    const int cap = ConsoleServer::kMaxWaitingPerAddress;
    std::vector<int> guessers;
    std::vector<std::string> after;  // what came behind each refusal
    for (int i = 0; i < cap; ++i) {
        guessers.push_back(Keep(ConnectFrom("127.0.0.12", port)));
        ReadUntil(guessers.back(), "Username: ");
        Send(guessers.back(), "admin\rguess\r");
        std::string got = ReadUntil(guessers.back(), "Access Denied");
        after.push_back(got.substr(got.find("Access Denied")));
    }
    // Once every prompt is back, each guesses again: the passwords wait for the address's
    // delay (one more failure makes it the longest from now).
    for (int i = 0; i < cap; ++i)
        if (after[i].find("Username: ") == std::string::npos)
            ReadUntil(guessers[i], "Username: ");
    m_server->GetLoginGuard().Failed("127.0.0.12");
    for (int fd : guessers)
        Send(fd, "admin\rguess\r");
    auto deciding = [&] {
        int count = 0;
        for (StreamClient* client : m_server->m_clients)
            count += static_cast<ConsoleSession*>(client)->Deciding();
        return count;
    };
    ASSERT_TRUE(m_loop.RunUntil([&] { return deciding() == cap; }));

    auto closed = [&] {
        int count = 0;
        for (int fd : guessers)
            count += PeerClosed(fd);
        return count;
    };
    timeval parked_at = VirtualNow();
    int first = Keep(ConnectFrom("127.0.0.12", port));
    ReadUntil(first, "Username: ");
    timeval waited = TimevalSubtract(VirtualNow(), parked_at);
    EXPECT_LE(waited.tv_sec * 1000 + waited.tv_usec / 1000, 2 * ConsoleServer::kPromoteMs);
    EXPECT_TRUE(m_loop.RunUntil([&] { return closed() == 1; }));

    // The next one takes another guesser's slot, not the silent one's that has not failed.
    int second = Keep(ConnectFrom("127.0.0.12", port));
    ReadUntil(second, "Username: ");
    EXPECT_TRUE(m_loop.RunUntil([&] { return closed() == 2; }));
    EXPECT_FALSE(PeerClosed(first));
    Send(first, "admin\r" + std::string(kAdminPassword) + "\r");
    ReadUntil(first, "\r\n> ");
}

// A running session keeps its slot for a head start from each prompt of its first try: one
// that answered its name late still has the password's; a parked one of as good a standing
// gets the slot only after that one. Of the running ones past their head start, the worst
// standing goes first, a silent one only among equals: a guesser typing a name gives its
// slot before a silent one of a clean address. A refused one's next prompts bring no new
// head start.
TEST_F(ConsoleServerTest, AHeadStartRunsFromEachPromptOfTheFirstTry)
{
    uint16_t port = StartTelnet();
    m_server->SetLoginLimits(1, 60000);
    // The parked one stands before it by its connections.
    m_server->GetLoginGuard().Seen("127.0.0.5");
    int late = Keep(ConnectFrom("127.0.0.5", port));
    ReadUntil(late, "Username: ");
    timeval prompt_at = VirtualNow();
    int parked = Keep(ConnectFrom("127.0.0.6", port));
    ASSERT_TRUE(m_loop.RunUntil([&] { return m_server->ParkedCount() == 1; }));
    m_loop.RunFor(ConsoleServer::kSilentHeadStartMs - 2 * ConsoleServer::kPromoteMs);
    Send(late, "admin\r");
    ReadUntil(late, "Password: ");
    timeval password_at = VirtualNow();
    EXPECT_LT(TimevalSubtract(password_at, prompt_at).tv_sec, 1);
    m_loop.RunFor(ConsoleServer::kHeadStartMs - 2 * ConsoleServer::kPromoteMs);
    EXPECT_FALSE(PeerClosed(late)) << "the password's prompt has its head start";
    EXPECT_EQ("", Drain(parked));
    ReadUntil(parked, "Username: ");
    timeval waited = TimevalSubtract(VirtualNow(), password_at);
    EXPECT_GE(waited.tv_sec * 1000 + waited.tv_usec / 1000, ConsoleServer::kHeadStartMs);
    EXPECT_TRUE(Parked(0)) << "the late one waits parked again";

    port = RestartTelnet(2);
    m_server->GetLoginGuard().Failed("127.0.0.9");
    int silent = Keep(ConnectFrom("127.0.0.10", port));
    ReadUntil(silent, "Username: ");
    int guesser = Keep(ConnectFrom("127.0.0.9", port));
    ReadUntil(guesser, "Username: ");
    Send(guesser, "adm");
    ReadUntil(guesser, "adm");
    m_loop.RunFor(ConsoleServer::kHeadStartMs + ConsoleServer::kPromoteMs);
    int clean = Keep(ConnectFrom("127.0.0.11", port));
    ReadUntil(clean, "Username: ");
    EXPECT_TRUE(Parked(1)) << "the guesser gives its slot";
    EXPECT_FALSE(Parked(0)) << "the silent one of a clean address keeps its slot";
    EXPECT_FALSE(PeerClosed(silent));

    // A refused one's next prompts bring no new head start.
    port = RestartTelnet(1);
    int refused = Keep(ConnectFrom("127.0.0.20", port));
    ReadUntil(refused, "Username: ");
    Send(refused, "admin\rguess\r");
    std::string denied = ReadUntil(refused, "Access Denied");
    if (denied.find("Username: ", denied.find("Access Denied")) == std::string::npos)
        ReadUntil(refused, "Username: ");
    Send(refused, "admin\r");
    ReadUntil(refused, "Password: ");
    timeval parked_at = VirtualNow();
    int next = Keep(ConnectFrom("127.0.0.21", port));
    ReadUntil(next, "Username: ");
    waited = TimevalSubtract(VirtualNow(), parked_at);
    EXPECT_LE(waited.tv_sec * 1000 + waited.tv_usec / 1000, 2 * ConsoleServer::kPromoteMs);
    m_loop.RunFor(ConsoleServer::kPromoteMs);
    EXPECT_TRUE(PeerClosed(refused))
        << "a connection that has had a password refused is closed, not parked again";
}

// A session that gives its slot waits parked again, its conversation and what its peer sends
// meanwhile kept: once it runs again it goes on where it was, with no second prompt. One that
// gave its slot before closes at its next turn only if its peer has said nothing since it last
// ran. One parked again takes no slot from the next one of its standing until that one's head
// start has run while it waited, and of one address it goes behind those that waited meanwhile.
TEST_F(ConsoleServerTest, ASessionThatGivesItsSlotWaitsParkedAndGoesOnWhereItWas)
{
    const std::string password(kAdminPassword);
    auto ms = [](const timeval& t) { return t.tv_sec * 1000 + t.tv_usec / 1000; };
    // Nothing it sent is lost; it gets no second prompt.
    uint16_t port = StartTelnet();
    m_server->SetLoginLimits(1, 60000);
    m_server->GetLoginGuard().Seen("127.0.0.5");  // the newcomer stands before it
    int slow = Keep(ConnectFrom("127.0.0.5", port));
    ReadUntil(slow, "Username: ");
    Send(slow, "adm");
    ReadUntil(slow, "adm");
    int newcomer = Keep(ConnectFrom("127.0.0.6", port));
    ReadUntil(newcomer, "Username: ");
    ASSERT_TRUE(Parked(0));
    Send(slow, "in\r" + password + "\r");
    m_loop.RunFor(ConsoleServer::kPromoteMs);
    EXPECT_EQ("", Drain(slow)) << "nothing while parked";
    EXPECT_FALSE(PeerClosed(slow));
    Send(newcomer, "admin\r" + password + "\r");
    ReadUntil(newcomer, "\r\n> ");
    std::string resumed = ReadUntil(slow, "\r\n> ");
    EXPECT_EQ(std::string::npos, resumed.find("Username: ")) << resumed;

    // Silent since it ran again: closed at its next turn; a byte since: parked again.
    for (bool speaks : {false, true}) {
        SCOPED_TRACE(speaks ? "it speaks while parked" : "silent since it ran again");
        port = RestartTelnet(1);
        int a = Keep(ConnectFrom("127.0.0.7", port));
        ReadUntil(a, "Username: ");
        Send(a, "adm");  // heard before it first gives its slot, not after
        ReadUntil(a, "adm");
        int b = Keep(ConnectFrom("127.0.0.8", port));
        ReadUntil(b, "Username: ");
        ASSERT_TRUE(Parked(0));
        if (speaks)
            Send(a, "i");
        ASSERT_TRUE(m_loop.RunUntil([&] { return !Parked(0); }));
        EXPECT_TRUE(Parked(1)) << "b gave the slot back";
        ASSERT_TRUE(m_loop.RunUntil([&] { return !Parked(1); }));
        m_loop.RunFor(ConsoleServer::kPromoteMs);
        EXPECT_EQ(!speaks, PeerClosed(a));
        EXPECT_EQ(speaks, Parked(0));
    }

    // Two slots held past their head start: the one that gives its slot to a newcomer waits
    // a head start of the other's before it takes that one's.
    port = RestartTelnet(2);
    int first = Keep(ConnectFrom("127.0.0.10", port));
    ReadUntil(first, "Username: ");
    int second = Keep(ConnectFrom("127.0.0.11", port));
    ReadUntil(second, "Username: ");
    m_loop.RunFor(ConsoleServer::kEqualHeadStartMs + ConsoleServer::kPromoteMs);
    int third = Keep(ConnectFrom("127.0.0.12", port));
    ReadUntil(third, "Username: ");
    ASSERT_TRUE(Parked(0));
    timeval reparked_at = VirtualNow();
    m_loop.RunFor(ConsoleServer::kEqualHeadStartMs - 2 * ConsoleServer::kPromoteMs);
    EXPECT_FALSE(Parked(1)) << "the second keeps its slot a head start longer";
    ASSERT_TRUE(m_loop.RunUntil([&] { return !Parked(0); }));
    EXPECT_GE(ms(TimevalSubtract(VirtualNow(), reparked_at)), ConsoleServer::kEqualHeadStartMs);
    EXPECT_TRUE(Parked(1));

    // Of one address: one parked again goes behind the one that waited meanwhile.
    port = RestartTelnet(1);
    int one = Keep(ConnectFrom("127.0.0.20", port));
    ReadUntil(one, "Username: ");
    int two = Keep(ConnectFrom("127.0.0.20", port));
    ASSERT_TRUE(m_loop.RunUntil([&] { return m_server->ParkedCount() == 1; }));
    int three = Keep(ConnectFrom("127.0.0.20", port));
    ASSERT_TRUE(m_loop.RunUntil([&] { return m_server->ParkedCount() == 2; }));
    ReadUntil(two, "Username: ");
    ASSERT_TRUE(Parked(0));
    ReadUntil(three, "Username: ");
    EXPECT_TRUE(Parked(0)) << "the first, parked again, waits behind the third";
    EXPECT_TRUE(Parked(1));
}

// A full park of connections from new addresses takes a newcomer from a new address in the
// place of one of them drawn at random (the newcomer itself one time in as many as there are
// of them and it): neither side is refused for coming later. One of an address that stands
// worse than all of them is refused.
TEST_F(ConsoleServerTest, AFullParkDrawsBetweenEqualNewcomersAtRandom)
{
    uint16_t port = StartTelnet();
    m_server->SetLoginLimits(1, 600000);
    m_server->GetLoginGuard().SeedDraws(92);
    // The one running comes from an address that logged in: no parked one takes its slot.
    m_server->GetLoginGuard().Succeeded("127.0.0.5");
    int runner = Keep(ConnectFrom("127.0.0.5", port));
    ReadUntil(runner, "Username: ");
    auto source = [](int i) {
        return "127." + std::to_string(10 + i / 256) + "." + std::to_string(i % 256) + ".1";
    };
    std::vector<int> parked;
    for (int i = 0; i < ConsoleServer::kMaxParked; ++i) {
        parked.push_back(Keep(ConnectFrom(source(i).c_str(), port)));
        ASSERT_TRUE(m_loop.RunUntil([&] { return m_server->ParkedCount() == i + 1; }));
    }
    auto closed = [&] {
        int count = 0;
        for (int fd : parked)
            count += PeerClosed(fd);
        return count;
    };
    const std::string refusal = ConsoleServer::kRefusal;
    const int kNewcomers = 10;
    int admitted = 0;
    for (int i = 0; i < kNewcomers; ++i) {
        int fd = Keep(ConnectFrom(source(ConsoleServer::kMaxParked + i).c_str(), port));
        std::string got;
        ASSERT_TRUE(m_loop.RunUntil([&] {
            got += Drain(fd);
            return got.find(refusal) != std::string::npos || closed() > admitted;
        }));
        if (got.find(refusal) == std::string::npos) {
            ++admitted;
            parked.push_back(fd);
        }
        EXPECT_EQ(ConsoleServer::kMaxParked, m_server->ParkedCount());
    }
    EXPECT_GE(admitted, kNewcomers - 1) << "a newcomer is refused about once in 257";

    // An address seen before (its connections counted) stands worse than each of them.
    for (int i = 0; i < 3; ++i)
        m_server->GetLoginGuard().Seen("127.0.9.1");
    int worse = Keep(ConnectFrom("127.0.9.1", port));
    ReadUntil(worse, refusal);
    EXPECT_EQ(admitted, closed());
}

// Every connection waiting in the listener's backlog is taken at the listener's first
// readiness, not one a turn of the loop: under a storm of connections the backlog does not
// overflow into dropped SYNs while the loop serves its other sessions.
TEST_F(ConsoleServerTest, EveryWaitingConnectionIsTakenAtOnce)
{
    uint16_t port = StartTelnet();
    const int count = ConsoleServer::kBacklog - 4;
    for (int i = 0; i < count; ++i)
        Keep(ConnectFrom(("127.0.3." + std::to_string(i + 1)).c_str(), port));
    const int before = m_loop.passes;
    ASSERT_TRUE(m_loop.RunUntil([&] { return m_server->m_clients.Count() == count; }));
    EXPECT_LE(m_loop.passes - before, 3);
}

// Connection events reach the status callback a burst per interval, then as one count line.
TEST_F(ConsoleServerTest, ConnectionEventsAreLimited)
{
    StartTelnet();
    for (int i = 0; i < 3 * ConsoleServer::kEventBurst; ++i)
        m_server->ReportConnection(("telnet:192.0.2.1;" + std::to_string(i) + " closed").c_str());
    EXPECT_EQ(static_cast<size_t>(ConsoleServer::kEventBurst), m_status.lines.size());
    m_loop.RunFor(ConsoleServer::kEventIntervalMs);
    ASSERT_EQ(static_cast<size_t>(ConsoleServer::kEventBurst) + 1, m_status.lines.size());
    EXPECT_NE(std::string::npos, m_status.lines.back().find(": 20 more lines"))
        << m_status.lines.back();
}

}  // namespace
