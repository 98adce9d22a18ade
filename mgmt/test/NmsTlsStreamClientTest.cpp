#include "mgmt/NmsTlsStreamClient.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "config/GlobalParams.h"
#include "console/Command.h"
#include "messages/PasswordChallengeRspMsg.h"
#include "messages/TCPConnectionKeepAliveMsg.h"
#include "mgmt/test/MgmtTestSupport.h"
#include "mgmt/test/TlsTestPeer.h"
#include "runtime/ByteOrder.h"
#include "runtime/test/FakeTick.h"
#include "runtime/test/LogCapture.h"
#include "runtime/test/RealTimeLoop.h"
#include "runtime/test/TempDir.h"

namespace Corvane {
namespace {

using testing_support::ManualManager;
using testing_support::StoreFileText;
using testing_support::TestCredential;
using testing_support::TlsTestPeer;
using testing_support::WriteText;

// The simulated board's hashes of "board-user" and "board-admin".
const char kUserHash[] =
    "$cvn3$qN5Mqd$/r3O7RDKiQW.67b.LLZuRFEXiVN6afehP.snj8vQJ0ynJrFFzv5uDpDX3TZDaqP7vBK0T/"
    "NcX8zyvFXSB1STLP";
const char kAdminHash[] =
    "$cvn3$h.89V0$/IMPl217Fy4NyHePG.uJ5kICkIRynPMp.eYthVDcvKDIECu/0o6g5PhusnLyk1mBwHOaGcxPmPbY."
    ".lMzw0ORl";

std::vector<uint8_t> Encode(Message& message)
{
    uint8_t buffer[512];
    uint32_t size = sizeof buffer;
    EXPECT_TRUE(message.Encode(buffer, &size));
    return std::vector<uint8_t>(buffer, buffer + size);
}

std::vector<uint8_t> AnswerBody(const char* user, const char* password)
{
    PasswordChallengeRspMsg answer{string(user), string(password)};
    return Encode(answer);
}

class PasswordCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ParamSet* security = GetGlobalParams().FindSet("SECURITY");
        ASSERT_NE(nullptr, security);
        security->SetValue("password", ParamValue(kUserHash));
        security->SetValue("admin_password", ParamValue(kAdminHash));
    }
    void TearDown() override { GetGlobalParams().ResetAll(); }
};

TEST_F(PasswordCheckTest, Answers)
{
    using H = SecureTcpClientHandler;
    struct Case {
        const char* user;
        const char* password;
        H::Outcome outcome;
        uint32_t level;
    };
    const Case cases[] = {
        {"admin", "board-admin", H::kAccepted, Console::kLevelAdmin},
        {"user", "board-user", H::kAccepted, Console::kLevelUser},
        {"admin", "board-user", H::kRefused, 0},
        {"user", "board-admin", H::kRefused, 0},
        {"Admin", "board-admin", H::kRefused, 0},
        {"admin ", "board-admin", H::kRefused, 0},
        {"admin", "board-admin ", H::kRefused, 0},
        {"", "", H::kRefused, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + "/" + c.password);
        std::vector<uint8_t> body = AnswerBody(c.user, c.password);
        uint32_t level = 99;
        EXPECT_EQ(c.outcome,
                  H::ProcessData(body.data(), static_cast<uint32_t>(body.size()), &level));
        EXPECT_EQ(c.level, level);
    }
}

TEST_F(PasswordCheckTest, BodiesThatAreNoAnswer)
{
    using H = SecureTcpClientHandler;
    LogCapture log;
    uint32_t level = 0;
    // Another type closes, whatever follows.
    const uint8_t event[] = {0, 0, 0, 30, 0, 0, 0, 0};
    EXPECT_EQ(H::kWrongType, H::ProcessData(event, sizeof event, &level));
    EXPECT_TRUE(log.Has("4:SecureTcpClientHandler::ProcessData()-- expected message type 14, not "
                        "30. Closing socket\n"));
    // A type 14 that does not decode is a wrong answer, every cut of a right one too.
    std::vector<uint8_t> body = AnswerBody("admin", "board-admin");
    for (size_t n = 4; n < body.size(); ++n)
        EXPECT_EQ(H::kRefused, H::ProcessData(body.data(), static_cast<uint32_t>(n), &level)) << n;
    // Without the hashes nothing matches.
    GetGlobalParams().FindSet("SECURITY")->SetValue("admin_password", ParamValue(""));
    EXPECT_EQ(H::kRefused, H::ProcessData(body.data(), static_cast<uint32_t>(body.size()), &level));
}

// A management connection over a socket pair, with its frame timer driven by hand.
class ConnectionTest : public PasswordCheckTest {
protected:
    static void SetUpTestSuite()
    {
        signal(SIGPIPE, SIG_IGN);
        s_credential = new TestCredential("DID_1");
        s_dir = new TempDir();
        WriteText(*s_dir / "key.txt", StoreFileText("key", s_credential->KeyPem()));
        WriteText(*s_dir / "cert.txt", StoreFileText("cert", s_credential->CertPem()));
        string error;
        ASSERT_TRUE(TlsCommon::CreateContext((*s_dir / "key.txt").c_str(),
                                             (*s_dir / "cert.txt").c_str(), error));
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        delete s_credential;
    }
    void SetUp() override
    {
        PasswordCheckTest::SetUp();
        m_server.Timer::Group::SetManager(&m_timers);
        m_connection = new NmsTlsStreamClient(m_peer.fds[0], &m_server, &m_loop);
        m_server.m_clients.AddTail(m_connection);
        m_connection->m_closed_callback = MakeCallback(this, &ConnectionTest::OnClosed);
        m_loop.AddHandler(m_connection);
        int step = 0;
        m_loop.RunUntil([&] {
            step = m_peer.Step();
            return step != 0 && !m_connection->IsHandshakePending();
        });
        ASSERT_EQ(1, step);
    }
    // Bytes the peer has received, once count are there.
    std::string Receive(size_t count)
    {
        std::string got;
        m_loop.RunUntil([&] {
            got += m_peer.ReadAvailable();
            return got.size() >= count;
        });
        return got;
    }
    // Runs the loop until the connection holds count received buffers or more.
    void WaitQueued(size_t count)
    {
        m_loop.RunUntil([&] { return m_closed || m_connection->RxQueue().Count() >= count; });
    }
    size_t QueuedBytes() const
    {
        size_t n = 0;
        const MssgQueue& queue = m_connection->RxQueue();
        for (MssgBuf* buf = queue.Oldest(); buf; buf = queue.Newer(buf))
            n += buf->m_length;
        return n;
    }
    // n expiries of the frame timer.
    void Tick(int n)
    {
        for (int i = 0; i < n && !m_closed; ++i) {
            m_tick.Advance(1);
            m_timers.FireExpired();
        }
    }
    void Send(const std::vector<uint8_t>& body)
    {
        std::string frame(4, '\0');
        StoreBe32(reinterpret_cast<uint8_t*>(&frame[0]), static_cast<uint32_t>(body.size()));
        frame.append(body.begin(), body.end());
        ASSERT_TRUE(m_peer.Write(frame));
    }
    void OnClosed() { ++m_closed; }

    static TestCredential* s_credential;
    static TempDir* s_dir;

    FakeTick m_tick{100};
    RealTimeLoop m_loop{10, 200};
    ManualManager m_timers;
    TlsStreamServer m_server{&m_loop};
    TlsTestPeer m_peer;
    NmsTlsStreamClient* m_connection = nullptr;
    int m_closed = 0;
};

TestCredential* ConnectionTest::s_credential = nullptr;
TempDir* ConnectionTest::s_dir = nullptr;

const std::string kChallenge("\0\0\0\x08\0\0\0\x0d\0\0\0\0", 12);
const std::string kAccepted("\0\0\0\x08\0\0\0\x10\0\0\0\x01", 12);
const std::string kRefused("\0\0\0\x08\0\0\0\x10\0\0\0\0", 12);

TEST_F(ConnectionTest, ChallengeFirstThenAnswersThenRegistry)
{
    EXPECT_EQ(kChallenge, Receive(12));
    std::vector<std::vector<uint8_t>> got;
    struct Sink {
        std::vector<std::vector<uint8_t>>* got;
        void On(const uint8_t* b, uint32_t n) { got->emplace_back(b, b + n); }
    } sink{&got};
    m_connection->Register(30, MakeCallback(&sink, &Sink::On).Get());

    Send(AnswerBody("admin", "board-user"));
    WaitQueued(1);
    Tick(3);
    EXPECT_EQ(kRefused, Receive(12));
    EXPECT_FALSE(m_connection->IsAuthenticated());
    const std::string peer = m_connection->PeerAddress();
    ASSERT_FALSE(peer.empty());
    EXPECT_FALSE(NmsTlsStreamClient_base::LoggedInFrom(peer.c_str()));

    Send(AnswerBody("admin", "board-admin"));
    WaitQueued(1);
    Tick(3);
    EXPECT_EQ(kAccepted, Receive(12));
    EXPECT_TRUE(m_connection->IsAuthenticated());
    // The address holds a logged-in session now (what the UDP responder asks).
    EXPECT_TRUE(NmsTlsStreamClient_base::LoggedInFrom(peer.c_str()));
    EXPECT_FALSE(NmsTlsStreamClient_base::LoggedInFrom("192.0.2.1"));
    EXPECT_EQ(Console::kLevelAdmin, m_connection->GetAuthenticatedLevel());

    // After the login a type 30 reaches its handler, and a second answer is a message like
    // any other (unregistered here).
    Send(std::vector<uint8_t>{0, 0, 0, 30, 1, 2, 3, 4});
    WaitQueued(1);
    Tick(3);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 30, 1, 2, 3, 4}), got[0]);
    EXPECT_EQ(0, m_closed);
}

TEST_F(ConnectionTest, WrongFirstMessageDropsTheConnection)
{
    Receive(12);
    Send(std::vector<uint8_t>{0, 0, 0, 30, 0, 0, 0, 0});
    WaitQueued(1);
    Tick(3);
    m_loop.RunUntil([&] { return m_closed > 0; });
    EXPECT_EQ(1, m_closed);
}

// A close requested while frames wait lets them be dispatched first; then the session
// ends and the stream closes.
TEST_F(ConnectionTest, CloseWithQueuedFramesDispatchesThemFirst)
{
    Receive(12);
    Send(AnswerBody("user", "board-user"));
    WaitQueued(1);
    Tick(3);
    ASSERT_EQ(kAccepted, Receive(12));

    int dispatched = 0;
    int closed_at = -1;
    struct Counter {
        int* dispatched;
        void On(const uint8_t*, uint32_t) { ++*dispatched; }
    } counter{&dispatched};
    m_connection->Register(40, MakeCallback(&counter, &Counter::On).Get());
    const std::vector<uint8_t> body{0, 0, 0, 40, 9, 9, 9, 9};
    for (int i = 0; i < 3; ++i)
        Send(body);
    m_loop.RunUntil([&] { return QueuedBytes() >= 3 * (body.size() + 4); });
    m_connection->close_socket();
    EXPECT_FALSE(m_connection->IsClosing()) << "queued input is processed first";
    for (int i = 0; i < 10 && !m_connection->IsClosing(); ++i) {
        Tick(1);
        closed_at = dispatched;
    }
    EXPECT_EQ(3, dispatched);
    EXPECT_EQ(3, closed_at);
    EXPECT_TRUE(m_connection->IsClosing());
    m_loop.RunUntil([&] { return m_closed > 0; });
}

// A connection of a guarded server: answers hashed on the worker thread, a delay after a
// wrong one, closed at the third.
class GuardedConnectionTest : public ConnectionTest {
protected:
    void SetUp() override
    {
        ConnectionTest::SetUp();
        m_connection->SetLoginGuard(&m_guard);
    }
    // Runs the loop and the frame timer until done holds or ms of real time have passed.
    bool WaitFor(std::function<bool()> done, long ms = 5000)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done() && std::chrono::steady_clock::now() < end)
            m_loop.RunUntil([&] {
                Tick(1);
                return done();
            });
        return done();
    }
    // The next status frame the peer receives; "" when none came.
    std::string NextStatus(long ms = 5000)
    {
        WaitFor(
            [&] {
                m_got += m_peer.ReadAvailable();
                return m_got.size() >= 12 || m_closed;
            },
            ms);
        m_got += m_peer.ReadAvailable();
        if (m_got.size() < 12)
            return "";
        std::string status = m_got.substr(0, 12);
        m_got.erase(0, 12);
        return status;
    }

    NmsLoginGuard m_guard{&m_loop};
    std::string m_got;
};

TEST_F(GuardedConnectionTest, WrongAnswersWaitLongerAndTheThirdCloses)
{
    LogCapture log;
    ASSERT_EQ(kChallenge, Receive(12));
    using Clock = std::chrono::steady_clock;
    std::vector<long> waited;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        Clock::time_point sent = Clock::now();
        Send(AnswerBody("admin", "guess-secret"));
        ASSERT_EQ(kRefused, NextStatus(6000)) << attempt;
        waited.push_back(static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count()));
        if (attempt < 3) {  // the third closes: the connection may be gone
            EXPECT_FALSE(m_connection->IsAuthenticated());
        }
    }
    // The first answer is checked at once, the next ones after 1 s and 2 s of delay.
    EXPECT_LT(waited[0], 900);
    EXPECT_GE(waited[1], 900);
    EXPECT_GE(waited[2], 1900);
    ASSERT_TRUE(WaitFor([&] { return m_closed > 0; }));
    EXPECT_EQ(3, m_guard.Failures().FailuresOf("local"));
    EXPECT_TRUE(log.HasPart("NMS login refused from local (3 on this connection)")) << log.Text();
    EXPECT_FALSE(log.HasPart("guess-secret")) << log.Text();
}

// Hands the hashes on to a worker thread and keeps the stored texts it was given.
class RecordingVerifier : public Console::PasswordVerifier {
public:
    explicit RecordingVerifier(EventLoop* loop) : m_real(loop) {}
    uint64_t Submit(const char* password, const std::string& hash, Done done) override
    {
        hashes.push_back(hash);
        return m_real.Submit(password, hash, std::move(done));
    }
    void Cancel(uint64_t ticket) override { m_real.Cancel(ticket); }
    std::vector<std::string> hashes;

private:
    Console::ThreadPasswordVerifier m_real;
};

// Every answer is hashed, an unknown name's against a dummy of the administrator hash's
// form, so that its refusal takes as long; and no answer from the address is checked before
// the delay of its last refusal is over.
TEST_F(GuardedConnectionTest, EveryAnswerIsHashedAndWaitsForItsAddress)
{
    RecordingVerifier verifier(&m_loop);
    NmsLoginGuard guard(&m_loop, &verifier);
    m_connection->SetLoginGuard(&guard);
    ASSERT_EQ(kChallenge, Receive(12));
    using Clock = std::chrono::steady_clock;
    // Two failures of the address on other connections: even this connection's first
    // answer waits for their delay.
    guard.Failures().Failed("local");
    guard.Failures().Failed("local");
    Clock::time_point sent = Clock::now();
    Send(AnswerBody("nobody", "guess-secret"));
    ASSERT_EQ(kRefused, NextStatus(6000));
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count(),
              1900);
    Clock::time_point first = Clock::now();
    Send(AnswerBody("admin", "guess-secret"));
    ASSERT_EQ(kRefused, NextStatus(6000));
    long gap = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - first).count());
    EXPECT_GE(gap, 3900);
    ASSERT_EQ(2u, verifier.hashes.size());
    EXPECT_NE(verifier.hashes[1], verifier.hashes[0]);
    EXPECT_EQ(verifier.hashes[1].substr(0, 6), verifier.hashes[0].substr(0, 6));
    EXPECT_EQ(4, guard.Failures().FailuresOf("local"));
}

// The third refusal waits behind output the peer has not taken yet: it still reaches the
// peer, last, and the connection closes after it.
TEST_F(GuardedConnectionTest, TheThirdRefusalGoesOutBehindOutputThePeerHasNotTaken)
{
    ASSERT_EQ(kChallenge, Receive(12));
    for (int attempt = 1; attempt <= 2; ++attempt) {
        Send(AnswerBody("admin", "guess-secret"));
        ASSERT_EQ(kRefused, NextStatus(6000)) << attempt;
    }
    int small = 4096;
    ASSERT_EQ(0, setsockopt(m_peer.fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small));
    constexpr int kQueued = 2000;
    for (int i = 0; i < kQueued; ++i)
        ASSERT_TRUE(m_connection->SendMessage(new TCPConnectionKeepAliveMsg, true));
    ASSERT_TRUE(WaitFor([&] { return m_connection->TxQueue().Count() < size_t(kQueued); }));
    ASSERT_FALSE(m_connection->TxQueue().IsEmpty()) << "the socket took everything";

    Send(AnswerBody("admin", "guess-secret"));
    ASSERT_TRUE(WaitFor([&] { return m_guard.Failures().FailuresOf("local") == 3; }, 6000));
    std::string got;
    ASSERT_TRUE(WaitFor(
        [&] {
            got += m_peer.ReadAvailable();
            return m_closed > 0;
        },
        10000));
    got += m_peer.ReadAvailable();
    ASSERT_GE(got.size(), 12u);
    EXPECT_EQ(kRefused, got.substr(got.size() - 12));
    // Every keep-alive frame came before it.
    const std::string keep_alive(TCPConnectionKeepAliveMsg::kText);
    size_t frames = 0;
    for (size_t at = got.find(keep_alive); at != std::string::npos;
         at = got.find(keep_alive, at + 1))
        ++frames;
    EXPECT_EQ(size_t(kQueued), frames);
}

// The login answer is hashed off the loop; a frame sent right behind it waits for the
// outcome and then reaches its handler.
TEST_F(GuardedConnectionTest, AcceptedAnswerThenTheFramesBehindIt)
{
    ASSERT_EQ(kChallenge, Receive(12));
    int dispatched = 0;
    struct Counter {
        int* dispatched;
        void On(const uint8_t*, uint32_t) { ++*dispatched; }
    } counter{&dispatched};
    m_connection->Register(40, MakeCallback(&counter, &Counter::On).Get());
    Send(AnswerBody("user", "board-user"));
    Send(std::vector<uint8_t>{0, 0, 0, 40, 9, 9, 9, 9});
    ASSERT_EQ(kAccepted, NextStatus());
    EXPECT_TRUE(m_connection->IsAuthenticated());
    EXPECT_EQ(Console::kLevelUser, m_connection->GetAuthenticatedLevel());
    EXPECT_TRUE(WaitFor([&] { return dispatched == 1; }));
    EXPECT_EQ(0, m_closed);
}

// On the guarded path the administrator's name is checked against the administrator's hash
// and reaches the administrator's level: the user's password under that name is refused.
TEST_F(GuardedConnectionTest, TheAdministratorsAnswerIsCheckedAgainstItsOwnHash)
{
    ASSERT_EQ(kChallenge, Receive(12));
    Send(AnswerBody("admin", "board-user"));
    ASSERT_EQ(kRefused, NextStatus());
    EXPECT_FALSE(m_connection->IsAuthenticated());
    Send(AnswerBody("admin", "board-admin"));
    ASSERT_EQ(kAccepted, NextStatus(6000));
    EXPECT_TRUE(m_connection->IsAuthenticated());
    EXPECT_EQ(Console::kLevelAdmin, m_connection->GetAuthenticatedLevel());
}

// Before the login a frame may be as long as a login answer can need, and no longer.
TEST_F(GuardedConnectionTest, FrameLengthBeforeLogin)
{
    struct Case {
        uint32_t length;
        bool closed;
    };
    const Case cases[] = {{NmsTlsStreamClient_base::kMaxLoginBodyLength, false},
                          {NmsTlsStreamClient_base::kMaxLoginBodyLength + 1, true}};
    ASSERT_EQ(kChallenge, Receive(12));
    for (const Case& c : cases) {
        LogCapture log;
        std::vector<uint8_t> body(c.length, 'x');
        body[0] = 0, body[1] = 0, body[2] = 0, body[3] = 14;
        Send(body);
        if (!c.closed) {
            EXPECT_EQ(kRefused, NextStatus()) << c.length;
            continue;
        }
        EXPECT_TRUE(WaitFor([&] { return m_closed > 0; })) << c.length;
        EXPECT_TRUE(log.HasPart("message len abnormal " + std::to_string(c.length)));
    }
}

// A listening socket on 127.0.0.1 whose connections, made from other loopback addresses,
// become guarded management connections of the fixture's server.
class LoopbackPeers {
public:
    LoopbackPeers()
    {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        m_at.sin_family = AF_INET;
        m_at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(0, bind(m_listener, reinterpret_cast<sockaddr*>(&m_at), sizeof m_at));
        socklen_t size = sizeof m_at;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&m_at), &size);
        EXPECT_EQ(0, listen(m_listener, 256));
    }
    ~LoopbackPeers()
    {
        for (int fd : m_peers)
            close(fd);
        close(m_listener);
    }
    // The accepted end of a connection from 127.0.0.0 + host (-1 when it failed).
    int Open(int host)
    {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(0x7f000000u + static_cast<uint32_t>(host));
        if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
            connect(fd, reinterpret_cast<sockaddr*>(&m_at), sizeof m_at) != 0) {
            close(fd);
            return -1;
        }
        m_peers.push_back(fd);
        return accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK);
    }

private:
    int m_listener;
    sockaddr_in m_at{};
    std::vector<int> m_peers;
};

// Connections of one address: the oldest waiting one goes first while that address is over
// its cap, and another address keeps its connection.
TEST_F(GuardedConnectionTest, CapsOnConnectionsWaitingForTheirLogin)
{
    LoopbackPeers peers;
    auto open_from = [&](int octet) -> NmsTlsStreamClient* {
        int accepted = peers.Open(octet);
        if (accepted < 0)
            return nullptr;
        auto* c = new NmsTlsStreamClient(accepted, &m_server, &m_loop);
        m_server.m_clients.AddTail(c);
        m_loop.AddHandler(c);
        c->SetLoginGuard(&m_guard);
        return c;
    };
    const int per = NmsLoginGuard::kMaxPendingPerAddress;
    std::vector<NmsTlsStreamClient*> first;
    for (int i = 0; i < per; ++i) {
        first.push_back(open_from(2));
        ASSERT_NE(nullptr, first.back());
    }
    EXPECT_EQ(per, m_guard.PendingCount("127.0.0.2"));
    ASSERT_NE(nullptr, open_from(2));
    EXPECT_TRUE(first[0]->IsClosing()) << "the oldest of the address went";
    EXPECT_FALSE(first[1]->IsClosing());
    EXPECT_EQ(per, m_guard.PendingCount("127.0.0.2"));
    EXPECT_FALSE(m_connection->IsClosing()) << "another address keeps its connection";
    m_loop.RunUntil([&] { return m_server.m_clients.Count() <= per + 1; });
}

timeval s_frozen = {5000, 0};
timeval FrozenClock()
{
    return s_frozen;
}

// Connections made as the listening server makes them, while the clock stands still (every
// connection stays within its head start).
class FullDoorTest : public GuardedConnectionTest {
protected:
    void SetUp() override
    {
        GuardedConnectionTest::SetUp();
        m_old_clock = SetEventLoopClock(FrozenClock);
    }
    void TearDown() override
    {
        m_loop.RunUntil(
            [&] { return m_server.m_clients.Count() <= NmsLoginGuard::kMaxPendingTotal; });
        SetEventLoopClock(m_old_clock);
        GuardedConnectionTest::TearDown();
    }
    // A connection from 127.0.<host / 256>.<host % 256>: null when the guard refuses it.
    NmsTlsStreamClient* Admit(int host)
    {
        std::string address =
            "127.0." + std::to_string(host / 256) + "." + std::to_string(host % 256);
        if (!m_guard.AdmitNew(address.c_str()))
            return nullptr;
        int accepted = m_peers.Open(host);
        EXPECT_GE(accepted, 0);
        auto* c = new NmsTlsStreamClient(accepted, &m_server, &m_loop);
        m_server.m_clients.AddTail(c);
        m_loop.AddHandler(c);
        c->SetLoginGuard(&m_guard);
        return c;
    }

    LoopbackPeers m_peers;
    EventLoopClockFn m_old_clock = nullptr;
};

// With every slot taken, a newcomer makes room by dropping the waiting connection of the worst
// standing: most failures of its address first, then most connections taken from it, one
// drawn at random among equals. One within its head start goes only for a newcomer of fewer failures
// or connections; without such a one the newcomer is refused before any TLS work.
TEST_F(FullDoorTest, AFullDoorDropsTheWorstStandingForABetterNewcomer)
{
    auto admit = [&](int octet) { return Admit(octet); };
    Console::LoginGuard& guard = m_guard.Failures();
    for (int i = 0; i < 2; ++i)
        guard.Failed("127.0.0.50");
    guard.Failed("127.0.0.51");
    for (int i = 0; i < 3; ++i)
        guard.Failed("127.0.0.60");
    NmsTlsStreamClient* two = admit(50);
    NmsTlsStreamClient* one = admit(51);
    ASSERT_TRUE(two && one);
    std::vector<NmsTlsStreamClient*> clean;
    for (int i = 0; m_guard.PendingCount() < NmsLoginGuard::kMaxPendingTotal; ++i) {
        clean.push_back(admit(2 + i / NmsLoginGuard::kMaxPendingPerAddress));
        ASSERT_NE(nullptr, clean.back());
    }

    EXPECT_EQ(nullptr, admit(60)) << "more failures than every one waiting";
    ASSERT_NE(nullptr, admit(70));
    EXPECT_TRUE(two->IsClosing()) << "most failures go first";
    EXPECT_FALSE(one->IsClosing());
    ASSERT_NE(nullptr, admit(71));
    EXPECT_TRUE(one->IsClosing());
    // Only clean ones of equal standing wait now: one of them, drawn at random, goes.
    ASSERT_NE(nullptr, admit(72));
    EXPECT_EQ(1, std::count_if(clean.begin(), clean.end(),
                               [](NmsTlsStreamClient* c) { return c->IsClosing(); }));
    EXPECT_FALSE(m_connection->IsClosing());
    EXPECT_EQ(nullptr, admit(2)) << "its address has knocked more than any other";
    EXPECT_EQ(NmsLoginGuard::kMaxPendingTotal, m_guard.PendingCount());
}

// A door full of connections each from an address of its own, all within their head start:
// a newcomer from yet another address, of the same standing, finds none to drop and is
// refused; the cap holds however many addresses come.
TEST_F(FullDoorTest, TheCapHoldsForConnectionsFromNewAddresses)
{
    for (int i = 0; i < NmsLoginGuard::kMaxPendingTotal - 1; ++i)
        ASSERT_NE(nullptr, Admit(100 + i)) << i;  // with the fixture's own connection
    ASSERT_EQ(NmsLoginGuard::kMaxPendingTotal, m_guard.PendingCount());
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(nullptr, Admit(200 + i)) << i;
    EXPECT_EQ(NmsLoginGuard::kMaxPendingTotal, m_guard.PendingCount());
}

// A door full of new addresses of a network whose other addresses have failed: a new
// address of a clean network drops one of them, another of theirs is refused.
TEST_F(FullDoorTest, ANewAddressOfACleanNetworkGoesBeforeNewAddressesOfAGuessingOne)
{
    m_guard.Failures().Failed("127.0.1.250");
    std::vector<NmsTlsStreamClient*> guessers;
    for (int i = 0; i < NmsLoginGuard::kMaxPendingTotal - 1; ++i) {
        guessers.push_back(Admit(256 + 1 + i));
        ASSERT_NE(nullptr, guessers.back()) << i;
    }
    EXPECT_EQ(nullptr, Admit(256 + 200)) << "another new address of their network";
    ASSERT_NE(nullptr, Admit(30));
    EXPECT_EQ(1, std::count_if(guessers.begin(), guessers.end(),
                               [](NmsTlsStreamClient* c) { return c->IsClosing(); }));
    EXPECT_FALSE(m_connection->IsClosing()) << "of the clean network";
    EXPECT_EQ(NmsLoginGuard::kMaxPendingTotal, m_guard.PendingCount());
}

// New connections per address: a burst, then a steady rate; other addresses unaffected.
// The table of addresses is bounded: a new address arriving at a full table pushes out the
// one quiet longest, whose use stays in a shared bucket it starts from when it comes back.
TEST(NmsLoginGuardTest, AFullAddressTableDropsTheQuietest)
{
    FakeTick tick(1000);
    RealTimeLoop loop;
    NmsLoginGuard guard(&loop);
    for (uint32_t i = 0; i < NmsLoginGuard::kNewPerAddressBurst; ++i)
        ASSERT_TRUE(guard.AdmitNew("10.9.0.1"));
    ASSERT_FALSE(guard.AdmitNew("10.9.0.1"));
    tick.Advance(100);
    for (size_t n = 1; n < NmsLoginGuard::kMaxAddresses; ++n)
        ASSERT_TRUE(guard.AdmitNew(
            ("10.1." + std::to_string(n / 256) + "." + std::to_string(n % 256)).c_str()));
    LogCapture log;
    ASSERT_TRUE(guard.AdmitNew("10.2.0.1"));  // the table is full: the quietest goes
    // A new address of its shared bucket starts from what it used (the quietest, though it
    // is not the first address in order; an attempt, even a refused one, makes it recent).
    auto bucket = [](const std::string& a) {
        return std::hash<std::string>()(a) % NmsLoginGuard::kOverflowBuckets;
    };
    std::string sibling;
    for (int k = 0; sibling.empty(); ++k) {
        std::string candidate = "10.3." + std::to_string(k / 256) + "." + std::to_string(k % 256);
        if (bucket(candidate) == bucket("10.9.0.1"))
            sibling = candidate;
    }
    EXPECT_FALSE(guard.AdmitNew(sibling.c_str())) << sibling;
    EXPECT_TRUE(guard.AdmitNew("10.1.0.1")) << "a recent address stays";
    EXPECT_FALSE(guard.AdmitNew("10.9.0.1")) << "the dropped address's use stays in its bucket";
    tick.Advance(1000 / NmsLoginGuard::kNewPerAddressPerSecond);
    EXPECT_TRUE(guard.AdmitNew("10.9.0.1")) << "and refills at the rate";
}

// A connection as the guard sees it, in whatever state a case gives it.
class StandIn : public NmsGuardedConnection {
public:
    StandIn(const char* address, bool deciding, bool checking, int failures)
        : m_address(address), m_deciding(deciding), m_checking(checking), m_failures(failures)
    {}
    const char* PeerAddressText() const override { return m_address.c_str(); }
    bool IsAuthenticated() const override { return false; }
    bool IsClosing() const override { return closed; }
    bool IsDeciding() const override { return m_deciding; }
    bool IsChecking() const override { return m_checking; }
    int GetFailures() const override { return m_failures; }
    const timeval& MadeAt() const override { return m_made_at; }
    void CloseConnection() override { closed = true; }
    void ForgetLoginGuard() override {}

    bool closed = false;

private:
    std::string m_address;
    bool m_deciding, m_checking;
    int m_failures;
    timeval m_made_at = {1, 0};
};

// A newcomer from an address at its cap drops the address's oldest connection whose answer is
// not being decided; else its oldest that has had an answer refused and whose answer is not
// being checked (so guessers whose answers wait for their check do not keep out a newcomer of
// their address, as an operator behind a shared address); else none, and the newcomer finds no
// room. Another address's connection never goes for it.
TEST(NmsLoginGuardTest, ANewcomerAtItsAddressCapDropsTheOldestThatMayGo)
{
    // Each connection of the address, oldest first: "idle" (no answer yet, or its delay runs
    // after a refusal), "queued" (an answer waits for its check), "checking" (its hash runs),
    // with "+" when it has had an answer refused.
    struct Case {
        const char* what;
        std::vector<const char*> connections;
        int dropped;  // the index that goes, -1: none
    };
    const Case cases[] = {
        {"none deciding", {"idle", "idle", "idle", "idle", "idle", "idle", "idle", "idle"}, 0},
        {"the oldest not deciding",
         {"queued", "checking+", "idle+", "idle", "queued", "queued", "queued", "queued"}, 2},
        {"all deciding: the oldest refused before, not checking",
         {"queued", "checking+", "queued+", "queued+", "queued", "queued", "queued", "queued"},
         2},
        {"all deciding, none refused before",
         {"queued", "queued", "checking", "queued", "queued", "queued", "queued", "queued"}, -1},
        {"all refused before, all checking",
         {"checking+", "checking+", "checking+", "checking+", "checking+", "checking+",
          "checking+", "checking+"},
         -1},
    };
    static_assert(NmsLoginGuard::kMaxPendingPerAddress == 8, "the cases fill an address's cap");
    LogCapture log;
    for (const Case& c : cases) {
        // The other address's idle connection, oldest of all.
        StandIn other("10.0.0.9", false, false, 0);
        std::vector<std::unique_ptr<StandIn>> own;
        RealTimeLoop loop;
        NmsLoginGuard guard(&loop);
        guard.Add(&other);
        for (const char* state : c.connections) {
            const std::string text(state);
            own.emplace_back(new StandIn("10.0.0.1", text.rfind("idle", 0) != 0,
                                         text.rfind("checking", 0) == 0,
                                         text.back() == '+' ? 1 : 0));
            guard.Add(own.back().get());
        }
        ASSERT_EQ(NmsLoginGuard::kMaxPendingPerAddress, guard.PendingCount("10.0.0.1"))
            << c.what;
        EXPECT_EQ(c.dropped >= 0, guard.HasRoomFor("10.0.0.1")) << c.what;
        StandIn newcomer("10.0.0.1", false, false, 0);
        guard.Add(&newcomer);
        for (size_t i = 0; i < own.size(); ++i)
            EXPECT_EQ(static_cast<int>(i) == c.dropped, own[i]->closed) << c.what << ": " << i;
        EXPECT_FALSE(other.closed) << c.what;
        EXPECT_FALSE(newcomer.closed) << c.what;
        guard.Remove(&newcomer);
        for (auto& each : own)
            guard.Remove(each.get());
        guard.Remove(&other);
    }
}

TEST(NmsLoginGuardTest, NewConnectionsPerAddressBurstThenRate)
{
    FakeTick tick(0xFFFFFFFFu - 100);  // across the wrap
    RealTimeLoop loop;
    NmsLoginGuard guard(&loop);
    struct Step {
        uint32_t advance_ms;
        const char* address;
        int tries;
        int admitted;
    };
    const Step steps[] = {
        {0, "10.0.0.1", 10, NmsLoginGuard::kNewPerAddressBurst},
        {0, "10.0.0.2", 1, 1},    // another address gets in meanwhile
        {249, "10.0.0.1", 1, 0},  // a quarter second earns one
        {1, "10.0.0.1", 2, 1},
        {1000, "10.0.0.1", 10, NmsLoginGuard::kNewPerAddressPerSecond},
        {60000, "10.0.0.1", 20, NmsLoginGuard::kNewPerAddressBurst},  // full again, no more
    };
    LogCapture log;
    for (const Step& step : steps) {
        tick.Advance(step.advance_ms);
        int admitted = 0;
        for (int i = 0; i < step.tries; ++i)
            admitted += guard.AdmitNew(step.address) ? 1 : 0;
        EXPECT_EQ(step.admitted, admitted) << step.address << " +" << step.advance_ms;
    }
    EXPECT_TRUE(log.HasPart("NMS connection from 10.0.0.1 refused: too many new connections"));
}

}  // namespace
}  // namespace Corvane
