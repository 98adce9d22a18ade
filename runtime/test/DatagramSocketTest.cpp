#include "runtime/DatagramSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "runtime/EventLoop.h"
#include "runtime/test/FakeTick.h"
#include "runtime/test/LogCapture.h"
#include "runtime/test/LoopDrivenManager.h"
#include "runtime/test/RealTimeLoop.h"

using namespace Corvane;

namespace {

// ---- time and loop ----

// The fake clock behind both GetTick and the event-loop clock, so that the loop's time-outs
// and the timer managers move together.
ManualClock* g_clock = nullptr;

timeval FakeLoopTime()
{
    int64_t ms = g_clock->Milliseconds();
    return timeval{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
}

// A loop whose wait never blocks: it moves the fake clock on by the time-out when nothing
// is ready, and ends Run after a given number of passes.
class FakeTimeLoop : public EventLoop {
public:
    int Wait(std::vector<pollfd>& fds, int timeout_ms) override
    {
        int ready = poll(fds.data(), fds.size(), 0);
        if (ready == 0)
            g_clock->Advance(timeout_ms);
        if (--m_passes_left <= 0)
            m_stop = 1;
        return ready;
    }
    void RunPasses(int passes)
    {
        m_passes_left = passes;
        m_stop = 0;
        Run();
    }

private:
    int m_passes_left = 0;
};

// ---- plain peers ----

std::string TempDir()
{
    char pattern[] = "/tmp/sorvik-dgram-XXXXXX";
    const char* dir = mkdtemp(pattern);
    EXPECT_NE(dir, nullptr);
    return dir ? dir : "/tmp";
}

// A bound, non-blocking UNIX datagram socket that the test reads by hand.
int UnixPeer(const std::string& path)
{
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_un un;
    memset(&un, 0, sizeof un);
    un.sun_family = AF_UNIX;
    strncpy(un.sun_path, path.c_str(), sizeof un.sun_path - 1);
    unlink(path.c_str());
    EXPECT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&un), sizeof un)) << strerror(errno);
    return fd;
}

std::vector<std::string> Drain(int fd)
{
    std::vector<std::string> got;
    std::vector<char> buf(300000);
    for (;;) {
        ssize_t n = recv(fd, buf.data(), buf.size(), 0);
        if (n < 0)
            return got;
        got.emplace_back(buf.data(), static_cast<size_t>(n));
    }
}

uint16_t BoundPort(int fd)
{
    sockaddr_in in;
    socklen_t length = sizeof in;
    getsockname(fd, reinterpret_cast<sockaddr*>(&in), &length);
    return ntohs(in.sin_port);
}

// Collects what a socket's receive callback is given.
struct Received {
    std::vector<std::string> data;
    std::vector<std::string> senders;
    void OnReceive(TxRx_buf* buf)
    {
        data.emplace_back(reinterpret_cast<const char*>(buf->buf), static_cast<size_t>(buf->len));
        senders.emplace_back(buf->addr.ToString().Text());
    }
};

class DatagramSocketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_clock = &m_tick.GetClock();
        m_old_clock = SetEventLoopClock(FakeLoopTime);
        m_dir = TempDir();
    }
    void TearDown() override
    {
        SetEventLoopClock(m_old_clock);
        g_clock = nullptr;
        std::string command = "rm -rf '" + m_dir + "'";
        EXPECT_EQ(0, system(command.c_str()));
    }
    std::string PathOf(const char* name) const { return m_dir + "/" + name; }

    FakeTick m_tick{1000};
    EventLoopClockFn m_old_clock = nullptr;
    LogCapture m_log;
    std::string m_dir;
    FakeTimeLoop m_loop;
};

}  // namespace

TEST_F(DatagramSocketTest, QueueHoldsTwoThousandBehindTheCurrentDatagram)
{
    int peer = UnixPeer(PathOf("peer"));
    UnixSocket socket("sender", &m_loop);
    ASSERT_TRUE(socket.init(PathOf("peer").c_str(), nullptr));
    ASSERT_TRUE(socket.m_connected);

    EXPECT_EQ(socket.write_socket("x", 0), 0);  // nothing to queue, nothing changes
    EXPECT_EQ(socket.tx_pending(), 0);
    EXPECT_FALSE(socket.m_flags & FileDescriptorHandler::WRITE);

    for (int i = 0; i <= 2000; ++i)
        ASSERT_EQ(socket.write_socket("abc", 3), 3) << i;
    EXPECT_EQ(socket.tx_pending(), 2001);
    EXPECT_EQ(socket.m_tx_queue.Count(), 2000);
    EXPECT_TRUE(socket.m_flags & FileDescriptorHandler::WRITE);
    EXPECT_EQ(socket.write_socket("abc", 3), 0);  // 2000 waiting: dropped
    EXPECT_EQ(socket.tx_pending(), 2001);

    socket.write();  // one send makes room again
    EXPECT_EQ(Drain(peer).size(), 1u);
    EXPECT_EQ(socket.write_socket("abc", 3), 3);
    EXPECT_EQ(socket.tx_pending(), 2001);

    socket.close();
    EXPECT_EQ(socket.tx_pending(), 0);
    EXPECT_EQ(socket.m_tx_queue.Count(), 0);
    EXPECT_EQ(socket.m_fd, -1);
    EXPECT_EQ(m_loop.HandlerCount(), 0);
    ::close(peer);
}

TEST_F(DatagramSocketTest, CloseRestoresTheQueueLimit)
{
    int peer = UnixPeer(PathOf("peer"));
    UnixSocket socket("sender", &m_loop);
    ASSERT_TRUE(socket.init(PathOf("peer").c_str(), nullptr));
    socket.m_queue_limit = 1;
    EXPECT_EQ(socket.write_socket("a", 1), 1);
    EXPECT_EQ(socket.write_socket("b", 1), 1);
    EXPECT_EQ(socket.write_socket("c", 1), 0);
    socket.close();
    EXPECT_EQ(socket.m_queue_limit, 2000);
    ::close(peer);
}

TEST_F(DatagramSocketTest, LongDatagramsAreCutAndBothFormsReportTheCopiedLength)
{
    int peer = UnixPeer(PathOf("peer"));
    int big = 300000;
    setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    std::vector<char> data(200000, 'd');
    data[131071] = 'e';

    UnixSocket connected("connected", &m_loop);
    ASSERT_TRUE(connected.init(PathOf("peer").c_str(), nullptr));
    EXPECT_EQ(connected.write_socket(data.data(), 200000), 131072);

    datagram_sendto_socket addressed("addressed", &m_loop);
    ASSERT_TRUE(addressed.init(nullptr, ("UNIX;" + PathOf("from")).c_str(), nullptr));
    SocketAddr to(("UNIX;" + PathOf("peer")).c_str());
    EXPECT_EQ(addressed.write_socket(data.data(), 200000, to.GetSockAddr()), 131072);
    EXPECT_EQ(addressed.write_socket(data.data(), 0, to.GetSockAddr()), 0);
    EXPECT_EQ(addressed.write_socket(data.data(), 5, nullptr), 0);

    connected.write();
    addressed.write();
    std::vector<std::string> got = Drain(peer);
    ASSERT_EQ(got.size(), 2u);
    for (const std::string& datagram : got) {
        EXPECT_EQ(datagram.size(), 131072u);
        EXPECT_EQ(datagram.back(), 'e');
    }
    ::close(peer);
}

TEST_F(DatagramSocketTest, FullPeerGivesEagainAndARetryTwentyMillisecondsLater)
{
    int peer = UnixPeer(PathOf("peer"));
    LoopDrivenManager manager(&m_loop);
    UnixSocket socket("sender", &m_loop);
    socket.SetTimerManager(&manager);
    ASSERT_TRUE(socket.init(PathOf("peer").c_str(), nullptr));

    const int count = 300;
    for (int i = 0; i < count; ++i) {
        std::string text = std::to_string(i);
        ASSERT_GT(socket.write_socket(text.data(), static_cast<int>(text.size())), 0);
    }
    // Send as write readiness would until the peer's queue is full.
    int sent = 0;
    while (!socket.m_retry_timer.IsActive() && sent < count) {
        socket.write();
        ++sent;
    }
    ASSERT_TRUE(socket.m_retry_timer.IsActive()) << "the peer never filled up";
    const int pending = socket.tx_pending();
    EXPECT_EQ(pending, count - sent + 1);  // the refused datagram is still current
    EXPECT_FALSE(socket.m_flags & FileDescriptorHandler::WRITE);
    EXPECT_EQ(manager.NextTimeout(), 20);

    // The loop fires the retry after 20 ms of (fake) time, which asks for writing again.
    const uint32_t refused_at = GetTick();
    m_loop.RunPasses(1);
    EXPECT_EQ(GetTick() - refused_at, 20u);
    EXPECT_TRUE(socket.m_flags & FileDescriptorHandler::WRITE);
    EXPECT_FALSE(socket.m_retry_timer.IsActive());
    EXPECT_EQ(socket.tx_pending(), pending);

    // Still full: refused again, and a new datagram cancels the wait at once.
    socket.write();
    ASSERT_TRUE(socket.m_retry_timer.IsActive());
    EXPECT_EQ(socket.write_socket("new", 3), 3);
    EXPECT_FALSE(socket.m_retry_timer.IsActive());
    EXPECT_TRUE(socket.m_flags & FileDescriptorHandler::WRITE);

    // Once the peer reads, everything arrives once and in order.
    std::vector<std::string> got;
    for (int pass = 0; pass < 10 * count && socket.tx_pending() > 0; ++pass) {
        for (std::string& datagram : Drain(peer))
            got.push_back(datagram);
        m_loop.RunPasses(1);
    }
    for (std::string& datagram : Drain(peer))
        got.push_back(datagram);
    EXPECT_EQ(socket.tx_pending(), 0);
    ASSERT_EQ(got.size(), static_cast<size_t>(count + 1));
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(got[static_cast<size_t>(i)], std::to_string(i));
    EXPECT_EQ(got.back(), "new");
    ::close(peer);
}

TEST_F(DatagramSocketTest, WithoutATimerManagerTheHeldDatagramWaitsForTheNextWrite)
{
    int peer = UnixPeer(PathOf("peer"));
    UnixSocket socket("sender", &m_loop);
    ASSERT_TRUE(socket.init(PathOf("peer").c_str(), nullptr));
    for (int i = 0; i < 100; ++i)
        socket.write_socket("z", 1);
    for (int i = 0; i < 100 && (socket.m_flags & FileDescriptorHandler::WRITE); ++i)
        socket.write();
    EXPECT_FALSE(socket.m_flags & FileDescriptorHandler::WRITE);
    EXPECT_FALSE(socket.m_retry_timer.IsActive());
    EXPECT_TRUE(m_log.HasPart("Timer(sender)::Activate(...) Manager not set!"));
    EXPECT_TRUE(socket.tx_pending() > 0);
    socket.write_socket("z", 1);
    EXPECT_TRUE(socket.m_flags & FileDescriptorHandler::WRITE);
    ::close(peer);
}

TEST_F(DatagramSocketTest, ReceivesWithTheSenderAndHandsOutTheData)
{
    Received received;
    UnixSocket receiver("receiver", &m_loop);
    auto callback = MakeCallback(&received, &Received::OnReceive);
    receiver.m_rx_callback = callback;
    ASSERT_TRUE(receiver.init(nullptr, PathOf("rx").c_str()));

    datagram_sendto_socket sender("sender", &m_loop);
    ASSERT_TRUE(sender.init(nullptr, ("UNIX;" + PathOf("tx")).c_str(), nullptr));
    SocketAddr to(("UNIX;" + PathOf("rx")).c_str());
    ASSERT_EQ(sender.write_socket("hello world", 11, to.GetSockAddr()), 11);

    m_loop.RunPasses(1);  // sends
    m_loop.RunPasses(1);  // receives
    ASSERT_EQ(received.data.size(), 1u);
    EXPECT_EQ(received.data[0], "hello world");
    // The whole sender path is recorded, not an INET-sized part of it.
    EXPECT_EQ(received.senders[0], "UNIX;" + PathOf("tx"));

    char small[5] = {};
    EXPECT_EQ(receiver.get_data(small, 5), 5);
    EXPECT_EQ(std::string(small, 5), "hello");
    EXPECT_EQ(receiver.m_rx_buf.len, 0);
    EXPECT_EQ(receiver.get_data(small, 5), 0);
    EXPECT_EQ(receiver.get_data(small, -1), 0);
}

TEST_F(DatagramSocketTest, UnixPathsAreRemovedBeforeBindAndAtTheEnd)
{
    const std::string path = PathOf("stale");
    FILE* file = fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    fclose(file);
    {
        UnixSocket socket("gps", &m_loop);
        ASSERT_TRUE(socket.init(nullptr, path.c_str()));
        struct stat st;
        ASSERT_EQ(0, stat(path.c_str(), &st));
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
    }
    EXPECT_NE(0, access(path.c_str(), F_OK));
}

TEST_F(DatagramSocketTest, InitFailures)
{
    struct Case {
        const char* connect;
        const char* listen;
        const char* message;
    };
    const std::string unix_listen = "UNIX;" + PathOf("l");
    const Case cases[] = {
        {"INET;127.0.0.1;9", unix_listen.c_str(),
         "datagram_socket(bad)::init - Can't connect and listen on different socket types: "
         "INET;127.0.0.1;9 "},
        {nullptr, "INET;256.0.0.1;9",
         "datagram_socket(bad)::init - Failed to parse listen address: INET;256.0.0.1;9\n"},
        {"INET6;::1;abc", nullptr,
         "datagram_socket(bad)::init - Failed to parse connect address: INET6;::1;abc\n"},
    };
    for (const Case& c : cases) {
        m_log.lines.clear();
        datagram_socket socket("bad", &m_loop);
        EXPECT_FALSE(socket.init(c.connect, c.listen, "")) << c.message;
        EXPECT_TRUE(m_log.HasPart(c.message)) << c.message;
        EXPECT_EQ(m_loop.HandlerCount(), 0);
    }

    // Nobody at the connect path yet: not an error; sends connect again.
    datagram_socket early("early", &m_loop);
    ASSERT_TRUE(early.init(("UNIX;" + PathOf("later")).c_str(), nullptr, nullptr));
    EXPECT_FALSE(early.m_connected);
    EXPECT_EQ(early.write_socket("x", 1), 0);
    int peer = UnixPeer(PathOf("later"));
    EXPECT_EQ(early.write_socket("x", 1), 1);
    EXPECT_TRUE(early.m_connected);
    EXPECT_EQ(early.write_socket_force("now", 3), 3);
    EXPECT_EQ(Drain(peer), std::vector<std::string>{"now"});
    ::close(peer);
}

// ---- loopback UDP ----

TEST_F(DatagramSocketTest, RefusedDatagramIsDroppedAndTheNextSendConnectsAgain)
{
    // A port that nobody listens on.
    int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in any;
    memset(&any, 0, sizeof any);
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(probe, reinterpret_cast<sockaddr*>(&any), sizeof any));
    const uint16_t port = BoundPort(probe);
    ::close(probe);

    int refusals = 0;
    struct Counter {
        int* count;
        void On(datagram_socket*) { ++*count; }
    } counter{&refusals};
    datagram_socket socket("udp", &m_loop);
    auto callback = MakeCallback(&counter, &Counter::On);
    socket.m_refused_callback = callback;
    const std::string target = "INET;127.0.0.1;" + std::to_string(port);
    ASSERT_TRUE(socket.init(target.c_str(), nullptr, nullptr));
    ASSERT_TRUE(socket.m_connected);

    socket.write_socket("one", 3);
    socket.write_socket("two", 3);
    socket.write();  // sent; the port-unreachable answer comes back at once on loopback
    socket.write();  // refused
    EXPECT_EQ(refusals, 1);
    EXPECT_FALSE(socket.m_connected);
    EXPECT_EQ(socket.tx_pending(), 0);  // "two" was dropped

    EXPECT_EQ(socket.write_socket("three", 5), 5);
    EXPECT_TRUE(socket.m_connected);
}

// ---- network namespaces (root) ----

namespace {

int Run(const std::string& command)
{
    return system((command + " >/dev/null 2>&1").c_str());
}

// Two namespaces joined by a veth pair, 10.77.0.1 (a) and 10.77.0.2 (b); removed again by
// the destructor. Enter switches the calling thread into one of them.
class NamespacePair {
public:
    NamespacePair()
    {
        const std::string pid = std::to_string(getpid());
        m_a = "sorvik-dgram-" + pid + "-a";
        m_b = "sorvik-dgram-" + pid + "-b";
        m_if_a = "dga" + pid;
        m_if_b = "dgb" + pid;
        m_home = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    }
    ~NamespacePair()
    {
        Leave();
        if (m_home >= 0)
            ::close(m_home);
        if (m_created_a)
            Run("ip netns del " + m_a);
        if (m_created_b)
            Run("ip netns del " + m_b);
    }

    // An empty text when the pair is up, else why not.
    std::string Create()
    {
        if (m_home < 0)
            return "cannot open /proc/self/ns/net";
        m_created_a = Run("ip netns add " + m_a) == 0;
        if (!m_created_a)
            return "ip netns add failed";
        m_created_b = Run("ip netns add " + m_b) == 0;
        if (!m_created_b)
            return "ip netns add failed";
        const std::string steps[] = {
            "ip -n " + m_a + " link add " + m_if_a + " type veth peer name " + m_if_b + " netns " +
                m_b,
            "ip -n " + m_a + " addr add 10.77.0.1/24 dev " + m_if_a,
            "ip -n " + m_b + " addr add 10.77.0.2/24 dev " + m_if_b,
            "ip -n " + m_a + " link set " + m_if_a + " up",
            "ip -n " + m_b + " link set " + m_if_b + " up",
        };
        for (const std::string& step : steps)
            if (Run(step) != 0)
                return "failed: " + step;
        return std::string();
    }

    // False with errno when setns fails.
    bool Enter(const std::string& name)
    {
        int fd = open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int rc = setns(fd, CLONE_NEWNET);
        int err = errno;
        ::close(fd);
        errno = err;
        return rc == 0;
    }
    void Leave()
    {
        if (m_home >= 0)
            setns(m_home, CLONE_NEWNET);
    }

    std::string m_a, m_b, m_if_a, m_if_b;

private:
    int m_home = -1;
    bool m_created_a = false;
    bool m_created_b = false;
};

}  // namespace

TEST(DatagramSocketNetns, MulticastListenerReceivesAfterTheJoin)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to create network namespaces and veth pairs";
    NamespacePair pair;
    std::string why = pair.Create();
    if (!why.empty())
        GTEST_SKIP() << "network namespaces not available here: " << why;

    LogCapture log;
    RealTimeLoop loop(50, 4);
    Received on_named;
    Received on_all;
    datagram_socket named("named", &loop);
    datagram_socket all("all", &loop);
    named.m_rx_callback = MakeCallback(&on_named, &Received::OnReceive);
    all.m_rx_callback = MakeCallback(&on_all, &Received::OnReceive);
    datagram_socket sender("sender", &loop);

    if (!pair.Enter(pair.m_b)) {
        if (errno == EPERM || errno == ENOSYS)
            GTEST_SKIP() << "cannot enter a network namespace: " << strerror(errno);
        FAIL() << "setns: " << strerror(errno);
    }
    // qemu-user passes ip_mreqn to the kernel with a wrong interface index: check the
    // plain system call first, so that this shows as a skip there rather than a failure.
    {
        int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
        ip_mreqn request;
        memset(&request, 0, sizeof request);
        inet_pton(AF_INET, "239.255.255.1", &request.imr_multiaddr);
        request.imr_ifindex = static_cast<int>(if_nametoindex(pair.m_if_b.c_str()));
        int rc = setsockopt(probe, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request);
        int err = errno;
        ::close(probe);
        if (rc != 0 && request.imr_ifindex != 0 && err == ENODEV)
            GTEST_SKIP() << "multicast joins by interface index do not reach the kernel intact "
                            "here (emulated system calls?)";
    }
    ASSERT_TRUE(named.init(nullptr, "INET;239.255.255.1;9000", pair.m_if_b.c_str())) << log.Text();
    // An empty interface name joins on every interface.
    ASSERT_TRUE(all.init(nullptr, "INET;239.255.255.1;9000", "")) << log.Text();
    EXPECT_STREQ(SocketAddr("INET;10.77.0.2;0").InterfaceName().Text(), pair.m_if_b.c_str());
    EXPECT_STREQ(SocketAddr("INET;10.77.0.3;0").InterfaceName().Text(), "");
    ASSERT_TRUE(pair.Enter(pair.m_a));
    ASSERT_TRUE(sender.init("INET;239.255.255.1;9000", nullptr, pair.m_if_a.c_str())) << log.Text();
    EXPECT_FALSE(SocketAddr("INET;239.255.255.1;9000")
                     .SetMulticastTransmitInterface(sender.m_fd, "no-such-if"));
    EXPECT_TRUE(
        log.HasPart("SocketAddr::SetMulticastTransmitInterface - no such interface no-such-if!\n"));
    pair.Leave();

    // A veth pair just set up drops what it is given until the kernel has activated its
    // queues (link events run up to a second later, more on a loaded machine): send again
    // every 200 ms until both listeners have a copy.
    auto both = [&] { return on_named.data.size() >= 1 && on_all.data.size() >= 1; };
    for (int attempt = 0; attempt < 50 && !both(); ++attempt) {
        ASSERT_EQ(sender.write_socket("to the group", 12), 12);
        loop.RunUntil(both);
    }
    ASSERT_GE(on_named.data.size(), 1u);
    ASSERT_GE(on_all.data.size(), 1u);
    for (size_t i = 0; i < on_named.data.size(); ++i) {
        EXPECT_EQ(on_named.data[i], "to the group");
        EXPECT_EQ(on_named.senders[i].rfind("INET;10.77.0.1;", 0), 0u) << on_named.senders[i];
    }
    for (const std::string& data : on_all.data)
        EXPECT_EQ(data, "to the group");
}
