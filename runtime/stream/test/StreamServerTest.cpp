/*
 * Runs a listening server and its accepted clients over real loopback and UNIX sockets, with the
 * tests playing the peers. The fixture makes a TestServer on m_loop; its factory gives each
 * connection a CountedClient whose callbacks hit static counters, and two global counts of living
 * objects show deletions without touching a freed pointer. A raw connect completes in the kernel,
 * and the server takes the connection when the loop runs or a test calls TakeWaiting. A test that
 * destroys the server must clear m_server, or TearDown would delete it twice.
 */
#include "runtime/stream/StreamServer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <netinet/in.h>
#include <string>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "runtime/Print.h"
#include "runtime/stream/test/StreamTestLoop.h"

using namespace Corvane;
using namespace Corvane::streamtest;

namespace {

// The connections waiting to be accepted on the loopback listener of the port, as the
// kernel's table of TCP sockets gives them (a listener's receive queue), or -1. Read from
// /proc, not the listener's TCP_INFO, which an emulator of another architecture need not carry.
int AcceptQueue(int port)
{
    FILE* table = fopen("/proc/net/tcp", "r");
    if (!table)
        return -1;
    char line[256];
    int waiting = -1;
    while (fgets(line, sizeof line, table)) {
        unsigned address, local, state, tx, rx;
        // The heading line converts fewer than five values and is passed over; starred fields are
        // read but not counted. The port is parsed as hex, and the state test keeps out
        // connections that share the listener's local port.
        if (sscanf(line, " %*u: %8X:%4X %*8X:%*4X %2X %8X:%8X", &address, &local, &state, &tx,
                   &rx) == 5 &&
            int(local) == port && state == 0x0A)
            waiting = int(rx);
    }
    fclose(table);
    return waiting;
}

// Until count connections wait on the port's listener: true, or false after 10 s.
bool WaitForAcceptQueue(int port, int count)
{
    // Sleeps in real time and does not run the loop, so nothing is accepted meanwhile. Too many
    // waiting gives false at once; too few keeps polling.
    for (int tries = 0; tries < 10000; ++tries) {
        if (AcceptQueue(port) >= count)
            return AcceptQueue(port) == count;
        usleep(1000);
    }
    return false;
}

int g_clients_alive = 0;
int g_servers_alive = 0;

// Accepted clients that count their lives.
class CountedClient : public StreamClient {
public:
    CountedClient(int fd, StreamServer* server, EventLoop* loop)
        : StreamClient(fd, server, loop, string("counted client"))
    {
        ++g_clients_alive;
    }
    ~CountedClient() override { --g_clients_alive; }
};

class TestServer : public StreamServer {
public:
    explicit TestServer(EventLoop* loop) : StreamServer(loop)
    {
        ++g_servers_alive;
        m_data_callback = MakeCallback(&data, &Counter::Hit);
        m_connected_callback = MakeCallback(&connected, &Counter::Hit);
        m_closed_callback = MakeCallback(&closed, &Counter::Hit);
    }
    ~TestServer() override { --g_servers_alive; }

    // The callbacks are copied after construction and before the server gets the client back, so
    // the connected report that the tests count finds its callback in place.
    StreamClient* new_client(int fd) override
    {
        accepted_fds.push_back(fd);
        CountedClient* client = new CountedClient(fd, this, m_event_loop);
        client->m_data_callback = m_data_callback;
        client->m_connected_callback = m_connected_callback;
        client->m_closed_callback = m_closed_callback;
        return client;
    }

    StreamClient* First() { return m_clients.IsEmpty() ? nullptr : m_clients.First()->Value(); }
    void TakeWaiting(int most) { AcceptWaiting(most); }
    // Asked of the kernel, as the TCP tests listen on port 0 and the real port is known only from
    // the bound socket.
    uint16_t Port() { return LocalPort(m_fd); }

    // Counters shared with the server's clients; they outlive the server.
    static Counter data, connected, closed;
    std::vector<int> accepted_fds;
};
// Static because the base destructor closes the remaining clients after TestServer's own members
// are gone, and their closed reports must still find a counter.
Counter TestServer::data, TestServer::connected, TestServer::closed;

class StreamServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestServer::data = TestServer::connected = TestServer::closed = Counter();
        g_clients_alive = 0;
        g_servers_alive = 0;
        m_server = new TestServer(&m_loop);
    }
    void TearDown() override
    {
        // The server goes before the peer sockets, so clients still open are closed by it and not
        // by their peers. Where a test has already destroyed it, m_server is null and the delete
        // does nothing.
        delete m_server;
        for (int fd : m_fds)
            close(fd);
        EXPECT_EQ(g_clients_alive, 0);
    }
    int Keep(int fd)
    {
        m_fds.push_back(fd);
        return fd;
    }
    // A raw client connected to the server and accepted by it.
    int Join()
    {
        // Counted before connecting, so Join also works when clients are already there. The
        // blocking connect returns once the kernel has finished the handshake, although the loop
        // that accepts runs only afterwards on this thread.
        int count = m_server->m_clients.Count();
        int fd = Keep(ConnectLoopback(m_server->Port()));
        EXPECT_TRUE(m_loop.RunUntil([&] { return m_server->m_clients.Count() > count; }));
        return fd;
    }

    TestLoop m_loop;
    TestServer* m_server = nullptr;
    std::vector<int> m_fds;
};

TEST_F(StreamServerTest, AcceptedClientLivesUntilItsPeerCloses)
{
    ASSERT_TRUE(m_server->init("INET;127.0.0.1;0"));
    int peer = Join();
    StreamClient* client = m_server->First();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(TestServer::connected.count, 1);
    EXPECT_EQ(m_server->FindClient(client), client);
    // The remote address carries the peer's real port, while the local one is the listen address
    // as given, still with port 0.
    EXPECT_EQ(std::string(client->m_remote_addr.ToString().Text()),
              "INET;127.0.0.1;" + std::to_string(LocalPort(peer)));
    EXPECT_STREQ(client->m_local_addr.ToString().Text(), "INET;127.0.0.1;0");
    EXPECT_EQ(client->m_queue_limit, 20000);

    ASSERT_EQ(send(peer, "ping", 4, 0), 4);
    ASSERT_TRUE(m_loop.RunUntil([&] { return TestServer::data.count > 0; }));
    char buf[8];
    ASSERT_EQ(client->read_data(buf, sizeof buf), 4);
    ASSERT_EQ(client->write_socket("pong", 4), 4);
    std::string reply;
    ASSERT_TRUE(m_loop.RunUntil([&] {
        reply += Drain(peer);
        return reply.size() >= 4;
    }));
    EXPECT_EQ(reply, "pong");
    // Accepted, the client was connected once: its first readiness is data, not a connect.
    EXPECT_EQ(TestServer::connected.count, 1);

    shutdown(peer, SHUT_WR);
    ASSERT_TRUE(m_loop.RunUntil([&] { return TestServer::closed.count > 0; }));
    m_loop.RunFor(2000);
    EXPECT_EQ(TestServer::closed.count, 1);
    EXPECT_EQ(g_clients_alive, 0);
    EXPECT_TRUE(m_server->m_clients.IsEmpty());
    EXPECT_TRUE(PeerClosed(peer));
    EXPECT_EQ(m_loop.HandlerCount(), 1);  // the server alone
}

TEST_F(StreamServerTest, DestroyingTheServerClosesEveryClient)
{
    ASSERT_TRUE(m_server->init("INET;127.0.0.1;0"));
    int a = Join();
    int b = Join();
    EXPECT_EQ(g_clients_alive, 2);
    // No loop pass follows: the destructor itself must close and delete both clients.
    delete m_server;
    m_server = nullptr;
    EXPECT_EQ(TestServer::closed.count, 2);
    EXPECT_EQ(g_clients_alive, 0);
    EXPECT_EQ(m_loop.HandlerCount(), 0);
    EXPECT_TRUE(PeerClosed(a));
    EXPECT_TRUE(PeerClosed(b));
}

TEST_F(StreamServerTest, ShutdownDestroysTheServerOnTheNextPass)
{
    ASSERT_TRUE(m_server->init("INET;127.0.0.1;0"));
    Join();
    m_server->shutdown();
    // Right after shutdown the server must still exist; only the loop destroys it. From then on
    // m_server dangles and has to be cleared for TearDown.
    EXPECT_EQ(g_servers_alive, 1);
    ASSERT_TRUE(m_loop.RunUntil([&] { return g_servers_alive == 0; }));
    m_server = nullptr;
    EXPECT_EQ(TestServer::closed.count, 1);
    EXPECT_EQ(m_loop.HandlerCount(), 0);
}

TEST_F(StreamServerTest, UnixListenPathIsReplacedAndRemoved)
{
    char dir[] = "/tmp/streamserver-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/console";
    // Binding to an existing path fails, so with this plain file in the way init succeeds only by
    // removing it first.
    FILE* stale = fopen(path.c_str(), "w");
    ASSERT_NE(stale, nullptr);
    fclose(stale);

    ASSERT_TRUE(m_server->init(("UNIX;" + path).c_str()));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));

    // A StreamClient of ours as the peer: 5000 bytes cross in three buffers.
    struct Peer : StreamClient {
        explicit Peer(EventLoop* loop) : StreamClient(string("peer"), -1, nullptr, loop) {}
        Counter connected;
    } peer(&m_loop);
    peer.m_connected_callback = MakeCallback(&peer.connected, &Counter::Hit);
    ASSERT_TRUE(peer.init(("UNIX;" + path).c_str(), ""));
    // Both conditions are needed: a UNIX connect completes once it is queued, possibly before the
    // server accepts, and the code below uses First().
    ASSERT_TRUE(m_loop.RunUntil([&] { return peer.connected.count > 0 && m_server->First(); }));
    std::string text = Pattern(5000, 9);
    ASSERT_EQ(peer.write_socket(text.data(), 5000), 5000);
    EXPECT_EQ(peer.TxQueue().Count(), 3u);
    std::string got;
    ASSERT_TRUE(m_loop.RunUntil([&] {
        while (MssgBuf* buf = m_server->First()->pop_rx()) {
            got.append(reinterpret_cast<const char*>(buf->Data()), buf->m_length);
            MssgBuf::Release(buf, "test");
        }
        return got.size() >= text.size();
    }));
    EXPECT_TRUE(got == text);

    peer.shutdown();
    ASSERT_TRUE(m_loop.RunUntil([&] { return TestServer::closed.count > 0; }));
    delete m_server;
    m_server = nullptr;
    EXPECT_NE(stat(path.c_str(), &st), 0);
    rmdir(dir);
}

TEST_F(StreamServerTest, DescriptorZeroIsAConnectionLikeAnyOther)
{
    if (fcntl(0, F_GETFD) < 0)
        open("/dev/null", O_RDONLY);  // the listener must not take descriptor 0 itself
    ASSERT_TRUE(m_server->init("INET;127.0.0.1;0"));
    int peer = Keep(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The order matters: the listener, the peer and this copy are made while 0 is taken, so after
    // the close the accepted connection gets it as the lowest free number.
    int saved_stdin = dup(0);
    ASSERT_GE(saved_stdin, 0);
    close(0);  // accept now gets descriptor 0
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(m_server->Port());
    ASSERT_EQ(connect(peer, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    bool accepted = m_loop.RunUntil([&] { return !m_server->m_clients.IsEmpty(); });

    ASSERT_EQ(m_server->accepted_fds, std::vector<int>{0});
    EXPECT_TRUE(accepted);
    EXPECT_EQ(TestServer::connected.count, 1);
    ASSERT_EQ(send(peer, "zero", 4, 0), 4);
    EXPECT_TRUE(m_loop.RunUntil([&] { return TestServer::data.count > 0; }));
    shutdown(peer, SHUT_WR);
    EXPECT_TRUE(m_loop.RunUntil([&] { return TestServer::closed.count > 0; }));
    EXPECT_TRUE(m_loop.RunUntil([&] { return m_server->m_clients.IsEmpty(); }));
    EXPECT_LT(fcntl(0, F_GETFD), 0);  // the connection's descriptor 0 was closed with it
    dup2(saved_stdin, 0);
    close(saved_stdin);
}

// One readiness taken as every connection waiting in the backlog, but no more than asked.
TEST_F(StreamServerTest, AcceptWaitingTakesTheWaitingConnectionsUpToItsBound)
{
    // Must precede init, which listens with it. With the default of 1, five blocking connects and
    // nobody accepting could hang the test.
    m_server->m_backlog = 8;
    ASSERT_TRUE(m_server->init("INET;127.0.0.1;0"));
    for (int i = 0; i < 5; ++i)
        Keep(ConnectLoopback(m_server->Port()));
    // connect returns when the peer's side of the handshake is done, which can be a moment before
    // the listener has the connection queued.
    ASSERT_TRUE(WaitForAcceptQueue(m_server->Port(), 5));
    m_server->TakeWaiting(3);
    EXPECT_EQ(m_server->m_clients.Count(), 3);
    // Ten are allowed but two are left, so 3 + 2 = 5; the call must stop at an empty backlog, not
    // wait for more.
    m_server->TakeWaiting(10);
    EXPECT_EQ(m_server->m_clients.Count(), 5);
}

TEST_F(StreamServerTest, ListenFailuresAreReported)
{
    std::vector<std::string> log;
    // The lambdas below capture nothing, so they reach the local log through this static pointer,
    // set afresh on each run.
    static std::vector<std::string>* s_log;
    s_log = &log;
    PrintHook old_print = SetPrintHook([](const char* fmt, va_list args) {
        char buf[256];
        vsnprintf(buf, sizeof buf, fmt, args);
        s_log->push_back(buf);
        return 0;
    });
    PrintLevelHook old_level = SetPrintLevelHook([](int, const char* fmt, va_list args) {
        char buf[256];
        vsnprintf(buf, sizeof buf, fmt, args);
        s_log->push_back(buf);
        return 0;
    });
    EXPECT_FALSE(m_server->init("INET;127.0.0.1;port"));
    EXPECT_FALSE(m_server->init("INET;192.0.2.1;2323"));
    // Restored before log goes out of scope, as the hooks write through a pointer to it.
    SetPrintHook(old_print);
    SetPrintLevelHook(old_level);
    EXPECT_EQ(log, (std::vector<std::string>{
                       "StreamServer::init Failed to parse address: INET;127.0.0.1;port\n",
                       "StreamServer: failed to bind socket to INET;192.0.2.1;2323, Cannot "
                       "assign requested address\n"}));
    EXPECT_EQ(m_loop.HandlerCount(), 0);
}

}  // namespace
