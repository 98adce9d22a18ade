#include "mgmt/SorvikNmsTlsStreamServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "config/Options.h"
#include "console/Session.h"
#include "mgmt/SystrayStatusSender.h"
#include "mgmt/test/MgmtTestSupport.h"
#include "messages/SecureStatusMsg.h"
#include "runtime/TimeKeeper.h"
#include "runtime/test/FakeTick.h"
#include "runtime/test/LogCapture.h"
#include "runtime/test/RealTimeLoop.h"
#include "runtime/test/TextSink.h"

namespace Corvane {
namespace {

// A TCP socket bound to a free port of the host address; *address is where. -1 on failure.
int BoundSocket(uint32_t host, sockaddr_in* address)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    *address = sockaddr_in{};
    address->sin_family = AF_INET;
    address->sin_addr.s_addr = htonl(host);
    socklen_t length = sizeof *address;
    if (bind(fd, reinterpret_cast<sockaddr*>(address), sizeof *address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(address), &length) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

struct Provider {
    int calls = 0;
    void On(MNCCallbackParams*) { ++calls; }
};

TEST(SorvikNmsTlsStreamServerTest, RegistryKeepsTheFirstOfAPair)
{
    SorvikNmsTlsStreamServer server(2494, nullptr, nullptr);
    Provider a;
    Provider b;
    auto callback_a = MakeCallback(&a, &Provider::On);
    auto callback_b = MakeCallback(&b, &Provider::On);
    EXPECT_TRUE(server.RegisterCallback(113, 48, callback_a.Get()));
    EXPECT_FALSE(server.RegisterCallback(113, 48, callback_b.Get()));
    EXPECT_TRUE(server.RegisterCallback(113, 2, callback_b.Get()));
    const MNCCallback* found = server.FindCallback(113, 48);
    ASSERT_NE(nullptr, found);
    EXPECT_EQ(callback_a.Get(), found->GetCallback());
    EXPECT_EQ(callback_b.Get(), server.FindCallback(113, 2)->GetCallback());
    EXPECT_EQ(nullptr, server.FindCallback(114, 48));
    // The registry holds its own references.
    EXPECT_EQ(2, callback_a->RefCount());

    // A provider takes out only its own registration of the pair.
    EXPECT_FALSE(server.WithdrawCallback(113, 48, callback_b.Get()));
    EXPECT_FALSE(server.WithdrawCallback(113, 3, callback_b.Get()));
    EXPECT_TRUE(server.WithdrawCallback(113, 48, callback_a.Get()));
    EXPECT_EQ(nullptr, server.FindCallback(113, 48));
    EXPECT_EQ(1, callback_a->RefCount());
    EXPECT_EQ(callback_b.Get(), server.FindCallback(113, 2)->GetCallback());
}

TEST(SorvikNmsTlsStreamServerTest, ConnectionIdsAreTheLowestNeverGiven)
{
    SorvikNmsTlsStreamServer server(2494, nullptr, nullptr);
    std::vector<int> ids;
    for (int i = 0; i < 3; ++i) {
        int fds[2];
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
        StreamClient* client = server.new_client(fds[0]);
        auto* connection = dynamic_cast<SorvikNmsTlsStreamClient*>(client);
        ASSERT_NE(nullptr, connection);
        ids.push_back(connection->GetConnectId());
        delete client;  // an id is not given back
        close(fds[1]);
    }
    EXPECT_EQ((std::vector<int>{1, 2, 3}), ids);
}

TEST(SorvikNmsTlsStreamServerTest, SendDataToAMissingConnectionOnlyTraces)
{
    SorvikNmsTlsStreamServer server(2494, nullptr, nullptr);
    TextSink trace;
    server.GetTrace().AddMember(3, &trace);
    SecureStatusMsg message(true);
    server.SendData(&message, -1);
    EXPECT_EQ("", trace.text) << "a negative id does nothing at all";
    server.SendData(&message, 4);
    EXPECT_EQ("0 concurrent connections\nCan not find client handler of connect_id(4)\n",
              trace.text);
}

TEST(SorvikNmsTlsStreamServerTest, ReloadReadsTheNmsAddressAndKeepsItWhenUnparsable)
{
    LogCapture log;
    SorvikNmsTlsStreamServer server(0, nullptr, nullptr);
    Options options;
    options.SetValue("NMS", "server_ip", "10.1.2.3");
    EXPECT_FALSE(server.Reload(&options)) << "port 0 cannot listen";
    EXPECT_TRUE(log.Has("1:NmsTlsStreamServer:init(), port=0\n"));
    EXPECT_EQ(0x0a010203u, server.GetNmsServerAddress());
    options.SetValue("NMS", "server_ip", "10.1.2.300");
    server.Reload(&options);
    EXPECT_EQ(0x0a010203u, server.GetNmsServerAddress());
    EXPECT_FALSE(server.HasLanSubnet()) << "not platform family 6";
}

timeval g_now{5000, 0};
timeval FixedClock()
{
    return g_now;
}

// The keep-alive period comes from the environment (20 s without it); each keep-alive arms
// the timer one period on from its own time, and a period of 0 or less sends none.
TEST(SorvikNmsTlsStreamServerTest, KeepAlivesRearmOnePeriodOn)
{
    EventLoopClockFn previous = SetEventLoopClock(FixedClock);
    const struct {
        const char* environment;
        int32_t period;
    } cases[] = {{nullptr, 20000}, {"750", 750}, {"0", 0}, {"-5", -5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.environment ? c.environment : "unset");
        if (c.environment)
            setenv("ENV_TCP_KEEPALIVE_TIMEOUT_MS", c.environment, 1);
        else
            unsetenv("ENV_TCP_KEEPALIVE_TIMEOUT_MS");
        SorvikNmsTlsStreamServer server(2494, nullptr, nullptr);
        EXPECT_EQ(c.period, server.GetKeepAlivePeriod());
        g_now = timeval{5000, 0};
        server.SendKeepAlive(g_now);
        if (c.period <= 0) {
            EXPECT_FALSE(server.BaseTimer::m_active);
            continue;
        }
        ASSERT_TRUE(server.BaseTimer::m_active);
        timeval due = TimevalAddMs(timeval{5000, 0}, c.period);
        EXPECT_EQ(due.tv_sec, server.BaseTimer::m_expiry.tv_sec);
        EXPECT_EQ(due.tv_usec, server.BaseTimer::m_expiry.tv_usec);
        g_now = due;
        server.OnExpiry(g_now);
        ASSERT_TRUE(server.BaseTimer::m_active);
        timeval next = TimevalAddMs(due, c.period);
        EXPECT_EQ(next.tv_sec, server.BaseTimer::m_expiry.tv_sec);
        EXPECT_EQ(next.tv_usec, server.BaseTimer::m_expiry.tv_usec);
    }
    unsetenv("ENV_TCP_KEEPALIVE_TIMEOUT_MS");
    SetEventLoopClock(previous);
}

// A port that cannot be listened on fails the start instead of running without a server.
TEST(SorvikNmsTlsStreamServerTest, PortInUseFailsReload)
{
    sockaddr_in address{};
    int holder = BoundSocket(INADDR_ANY, &address);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(0, listen(holder, 1));
    const int port = ntohs(address.sin_port);

    LogCapture log;
    SorvikNmsTlsStreamServer taken(port, nullptr, nullptr);
    Options options;
    EXPECT_FALSE(taken.Reload(&options));
    EXPECT_TRUE(log.HasPart("cannot listen on port " + std::to_string(port))) << log.Text();
    close(holder);

    SorvikNmsTlsStreamServer free_now(port, nullptr, nullptr);
    EXPECT_TRUE(free_now.Reload(&options));
}

// One readiness of the listener takes every connection waiting in its backlog, not one a
// pass of the loop (under a storm a backlog that overflows costs a newcomer seconds).
TEST(SorvikNmsTlsStreamServerTest, EveryWaitingConnectionIsTakenAtOnce)
{
    sockaddr_in address{};
    int probe = BoundSocket(INADDR_ANY, &address);  // a port free on every address, given back
    ASSERT_GE(probe, 0);
    close(probe);
    SorvikNmsTlsStreamServer server(ntohs(address.sin_port), nullptr, nullptr);
    Options options;
    ASSERT_TRUE(server.Reload(&options));
    std::vector<int> peers;
    for (int i = 0; i < 6; ++i) {
        sockaddr_in from{};
        int peer = BoundSocket(INADDR_LOOPBACK + 0x0900 + uint32_t(i), &from);  // 127.0.9.i
        ASSERT_GE(peer, 0);
        peers.push_back(peer);
        sockaddr_in to = address;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(0, connect(peer, reinterpret_cast<sockaddr*>(&to), sizeof to));
    }
    server.read();
    EXPECT_EQ(6, server.GetClientCount() + server.ParkedCount());
    for (int peer : peers)
        close(peer);
}

// A readable pipe whose every read takes 60 ms of the tick, as a connection's handshake on a
// loaded machine.
class SlowHandler : public FileDescriptorHandler {
public:
    SlowHandler(EventLoop* loop, FakeTick* tick)
        : FileDescriptorHandler("slow", READ, loop), m_tick(tick)
    {
        int fds[2];
        EXPECT_EQ(0, pipe(fds));
        m_fd = fds[0];
        m_peer = fds[1];
        EXPECT_EQ(1, ::write(m_peer, "x", 1));
    }
    ~SlowHandler() override
    {
        if (m_event_loop)
            m_event_loop->RemoveHandler(this);
        close(m_fd);
        close(m_peer);
    }
    void read() override { m_tick->Advance(60); }
    void write() override {}

private:
    FakeTick* m_tick;
    int m_peer;
};

// The listener takes a waiting connection at the first pass of the loop, though the
// connections below its descriptor take longer than a pass may serve them.
TEST(SorvikNmsTlsStreamServerTest, TheListenerIsServedAtEveryPass)
{
    FakeTick tick(1000);
    RealTimeLoop loop(50, 1);  // one pass a run
    std::vector<std::unique_ptr<SlowHandler>> slow;
    for (int i = 0; i < 3; ++i) {
        slow.emplace_back(new SlowHandler(&loop, &tick));
        ASSERT_TRUE(loop.AddHandler(slow.back().get()));
    }
    sockaddr_in address{};
    int probe = BoundSocket(INADDR_ANY, &address);
    ASSERT_GE(probe, 0);
    close(probe);
    SorvikNmsTlsStreamServer server(ntohs(address.sin_port), nullptr, nullptr);
    server.m_event_loop = &loop;
    Options options;
    ASSERT_TRUE(server.Reload(&options));
    ASSERT_GT(server.m_fd, slow.back()->m_fd);
    sockaddr_in from{};
    int peer = BoundSocket(INADDR_LOOPBACK + 0x0a00, &from);  // 127.0.10.0
    ASSERT_GE(peer, 0);
    sockaddr_in to = address;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, connect(peer, reinterpret_cast<sockaddr*>(&to), sizeof to));
    loop.RunUntil([] { return false; });
    EXPECT_EQ(1, server.GetClientCount() + server.ParkedCount());
    close(peer);
}

// The server's tray sender over the real status sender.
class RealTray : public MncTraySender {
public:
    bool Reload(Options* options) override { return sender.Reload(options); }
    SystrayStatusSender sender;
};

MncTraySender* MakeRealTray(SorvikNmsTlsStreamServer*, Timer::Manager* timers, SorvikStackMgr*)
{
    RealTray* tray = new RealTray;
    tray->sender.SetTimerManager(timers);
    return tray;
}

class IdleTimers : public Timer::Manager {
public:
    IdleTimers() : Manager("test", 2) {}
    bool Reschedule() override { return true; }
};

// A tray sender that cannot come up (no such LAN interface for its group) leaves the tray
// off and says so; the management server listens all the same.
TEST(SorvikNmsTlsStreamServerTest, ATrayThatFailsLeavesTheServerListening)
{
    sockaddr_in address{};
    int probe = BoundSocket(INADDR_ANY, &address);  // a port free on every address, given back
    ASSERT_GE(probe, 0);
    close(probe);

    LogCapture log;
    FakeTick tick(5000);
    IdleTimers timers;
    MncTraySenderMaker old = SetMncTraySenderMaker(MakeRealTray);
    {
        SorvikNmsTlsStreamServer server(ntohs(address.sin_port), nullptr, &timers);
        SetMncTraySenderMaker(old);
        RealTray* tray = static_cast<RealTray*>(server.GetTraySender());
        ASSERT_NE(nullptr, tray);
        Options options;
        options.SetValue("ETH0", "interface", "t28a-none");
        EXPECT_TRUE(server.Reload(&options)) << log.Text();
        EXPECT_TRUE(log.Has("0:SorvikNmsTlsStreamServer::Reload: LAN tray status off\n"))
            << log.Text();
        EXPECT_FALSE(tray->sender.IsSending());
        int peer = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(peer, 0);
        sockaddr_in to = address;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(0, connect(peer, reinterpret_cast<sockaddr*>(&to), sizeof to))
            << "the server listens";
        close(peer);
    }
    SetMncTraySenderMaker(old);
}

TEST(SorvikNmsTlsStreamServerTest, ConsoleWords)
{
    SorvikNmsTlsStreamServer server(2494, nullptr, nullptr);
    testing_support::ConsoleSink session;
    auto run = [&](const char* line) {
        return session.Run(SorvikNmsTlsStreamServer::ConsoleCommand, &server, line);
    };
    const std::string usage = "tls_mnc [list | debug [on|off|level]]\n";
    EXPECT_EQ(usage, run("tls_mnc"));
    EXPECT_EQ(usage, run("tls_mnc debug"));
    EXPECT_EQ(usage, run("tls_mnc list more"));
    EXPECT_EQ("", run("tls_mnc list")) << "no connection";
    EXPECT_EQ("Enabling TLS MnC Debug output (DebugLevel:4)\n", run("tls_mnc debug 4"));
    EXPECT_NE(nullptr, server.GetTrace().FindMember(&session));
    EXPECT_EQ("Enabling TLS MnC Debug output (DebugLevel:3)\n", run("tls_mnc debug on"));
    EXPECT_EQ("Quenching TLS MnC Debug output\n", run("tls_mnc debug OFF"));
    EXPECT_EQ(nullptr, server.GetTrace().FindMember(&session));
}

}  // namespace
}  // namespace Corvane
