// The UDP query responder: which datagrams count where, the response timer, reloads, time
// stamps reaching the clock check, and, in a network namespace of the test's own with socat
// as the peer, the report on the default port.
#include "control/SorvikUdpQueryResponder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <string>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "config/Options.h"
#include "control/SorvikStackMgr.h"
#include "control/test/TestLoop.h"
#include "runtime/test/TestFiles.h"
#include "crypto/core/FipsMode.h"
#include "messages/external/CertifiedMessage.h"
#include "messages/compress/XmlMssg.h"
#include "mgmt/InstalledPackages.h"
#include "runtime/test/LogCapture.h"
#include "runtime/test/RealTimeLoop.h"
#include "runtime/test/TempDir.h"

using namespace Corvane;

namespace {

const int64_t kNow = 1700000000;  // the fake clock's seconds

// A stack manager whose clock check only records.
class RecordingStackMgr : public SorvikStackMgr {
public:
    explicit RecordingStackMgr(TimeKeeper* keeper) : SorvikStackMgr(keeper) {}
    bool CheckSystemTime(int64_t received, int64_t local) override
    {
        checks.push_back({received, local});
        return true;
    }
    std::vector<std::pair<int64_t, int64_t>> checks;
};

// Feeds one datagram from a sender to the responder's receive callback.
void Deliver(SorvikUdpQueryResponder& responder, const std::vector<uint8_t>& bytes,
             const char* sender = "INET;10.0.0.9;4000")
{
    TxRx_buf datagram;
    ASSERT_TRUE(datagram.Reserve(static_cast<int>(bytes.size()) + 1));
    if (!bytes.empty())
        memcpy(datagram.buf, bytes.data(), bytes.size());
    datagram.len = static_cast<int>(bytes.size());
    ASSERT_TRUE(datagram.addr.Parse(sender));
    responder.OnDatagram(&datagram);
}

std::vector<uint8_t> Timestamp(int64_t seconds)
{
    TimestampMsg message(static_cast<uint32_t>(static_cast<uint64_t>(seconds) >> 32),
                         static_cast<uint32_t>(seconds));
    uint8_t buffer[64];
    uint32_t size = sizeof buffer;
    EXPECT_TRUE(message.Encode(buffer, &size));
    return std::vector<uint8_t>(buffer, buffer + size);
}

class ResponderTest : public ::testing::Test {
protected:
    ResponderTest() : m_loop(&m_time), m_manager(&m_loop), m_responder("responder", &m_loop)
    {
        SetFipsMode(false);
        m_responder.SetTimerManager(&m_manager);
    }

    long Counter(const char* name) { return m_responder.GetCounter(name); }

    FakeTime m_time{kNow * 1000};
    TestLoop m_loop;
    RecordingStackMgr m_manager;
    SorvikUdpQueryResponder m_responder;
    LogCapture m_log;
};

TEST_F(ResponderTest, DatagramsCountAsQueriesOrErrors)
{
    struct Case {
        std::vector<uint8_t> bytes;
        long requests, errors;
    } cases[] = {
        {{0x00, 0x00, 0x03, 0x93}, 1, 0},
        {{0x00, 0x00, 0x03, 0x93, 0xde, 0xad}, 1, 0},  // the rest is not read
        {{0x00, 0x00, 0x03}, 0, 1},
        {{}, 0, 1},
        {{0x00, 0x00, 0x03, 0x94}, 0, 1},
        {{0x00, 0x01, 0x03, 0x93}, 0, 1},  // version 1 is another header word
        {{0x00, 0x00, 0x00, 0x36}, 0, 1},  // type 54
    };
    for (const Case& c : cases) {
        long requests = Counter("rx_requests");
        long errors = Counter("rx_errors");
        Deliver(m_responder, c.bytes);
        EXPECT_EQ(c.requests, Counter("rx_requests") - requests) << c.bytes.size();
        EXPECT_EQ(c.errors, Counter("rx_errors") - errors) << c.bytes.size();
    }
    EXPECT_EQ(0, Counter("tx_responses"));
}

// A burst: the timer runs from the first query on (a sender that keeps asking cannot hold
// it back), and each distinct sender is answered once.
TEST_F(ResponderTest, ABurstOfQueriesKeepsTheTimerAndEverySender)
{
    Deliver(m_responder, {0, 0, 3, 0x93}, "INET;10.0.0.1;4001");
    EXPECT_TRUE(m_responder.GetResponseTimer().IsActive());
    EXPECT_EQ(250, m_manager.NextTimeout());
    m_time.Advance(100);
    Deliver(m_responder, {0, 0, 3, 0x93}, "INET;10.0.0.2;4002");
    Deliver(m_responder, {0, 0, 3, 0x93}, "INET;10.0.0.1;4001");
    EXPECT_EQ(150, m_manager.NextTimeout());
    std::vector<std::string> replies;
    for (const SocketAddr& a : m_responder.GetReplyAddresses())
        replies.push_back(a.ToString().Text());
    EXPECT_EQ((std::vector<std::string>{"INET;10.0.0.1;4001", "INET;10.0.0.2;4002"}), replies);
    EXPECT_EQ(3, Counter("rx_requests"));
}

// A flood of malformed and refused time stamps costs a few log lines, not one per datagram.
TEST_F(ResponderTest, AFloodOfBadTimeStampsLogsAFewLines)
{
    std::vector<uint8_t> malformed = {0, 0, 0, 0x35, 0xde, 0xad};
    std::vector<uint8_t> refused = Timestamp(-5);
    for (int i = 0; i < 100000; ++i)
        Deliver(m_responder, i % 2 ? malformed : refused);
    EXPECT_LE(m_log.lines.size(), 10u) << m_log.Text();
    EXPECT_TRUE(m_log.HasPart("Failed to decode TimestampMsg")) << m_log.Text();
}

TEST_F(ResponderTest, ReloadRebindsOnlyForANewAddress)
{
    Options first;
    ASSERT_TRUE(
        first.Parse("[UDP_MNC]\nlisten_sockaddr = INET;127.0.0.1;0\nresponse_time = 100\n", true));
    ASSERT_TRUE(m_responder.Reload(first.GetGroup("UDP_MNC")));
    EXPECT_TRUE(m_responder.IsInitialised());
    EXPECT_EQ(100, m_responder.GetParams().GetInteger("response_time"));

    Options delay_only;
    ASSERT_TRUE(delay_only.Parse(
        "[UDP_MNC]\nlisten_sockaddr = INET;127.0.0.1;0\nresponse_time = 300\n", true));
    ASSERT_TRUE(m_responder.Reload(delay_only.GetGroup("UDP_MNC")));
    EXPECT_EQ(100, m_responder.GetParams().GetInteger("response_time"));

    Options both;
    ASSERT_TRUE(
        both.Parse("[UDP_MNC]\nlisten_sockaddr = INET;127.0.0.2;0\nresponse_time = 300\n", true));
    ASSERT_TRUE(m_responder.Reload(both.GetGroup("UDP_MNC")));
    EXPECT_EQ(300, m_responder.GetParams().GetInteger("response_time"));
    EXPECT_STREQ("INET;127.0.0.2;0",
                 m_responder.GetParams().GetValue("listen_sockaddr")->GetText());

    Options bad;
    ASSERT_TRUE(bad.Parse("[UDP_MNC]\nlisten_sockaddr = INET;10.0.0.300;5\n", true));
    EXPECT_FALSE(m_responder.Reload(bad.GetGroup("UDP_MNC")));
    EXPECT_FALSE(m_responder.IsInitialised());
    // not initialised: the same group is tried again, and the defaults come back
    ASSERT_TRUE(m_responder.Reload(first.GetGroup("UDP_MNC")));
    EXPECT_TRUE(m_responder.IsInitialised());
}

TEST_F(ResponderTest, TimeStampsReachTheClockCheckOnlyWhenFarEnough)
{
    struct Case {
        int64_t stamp;
        bool checked;
        const char* printed;
    } cases[] = {
        {kNow + 9, false, ""},
        {kNow - 9, false, ""},
        {kNow, false, ""},
        {kNow + 10, true, ""},
        {kNow - 10, true, ""},
        {kNow + 3600, true, ""},
        {-1, false, "0:timestamp msg is not valid: timestamp in msg is (-1)\n"},
        {2147483647, false, "0:timestamp msg is not valid: timestamp in msg is (2147483647)\n"},
        {0x100000005LL, false, "0:timestamp msg is not valid: timestamp in msg is (5)\n"},
    };
    for (const Case& c : cases) {
        m_manager.checks.clear();
        m_log.lines.clear();
        long errors = Counter("rx_errors");
        Deliver(m_responder, Timestamp(c.stamp));
        ASSERT_EQ(c.checked ? 1u : 0u, m_manager.checks.size()) << c.stamp;
        if (c.checked) {
            EXPECT_EQ(c.stamp, m_manager.checks[0].first);
            EXPECT_EQ(kNow, m_manager.checks[0].second);
        }
        EXPECT_EQ(c.printed, m_log.Text()) << c.stamp;
        EXPECT_EQ(errors, Counter("rx_errors"));
    }

    std::vector<uint8_t> cut = Timestamp(kNow + 100);
    cut.resize(8);
    m_log.lines.clear();
    Deliver(m_responder, cut);
    EXPECT_EQ("0:Failed to decode TimestampMsg\n", m_log.Text());
    EXPECT_TRUE(m_manager.checks.empty());
}

TEST_F(ResponderTest, RefusedTimeStampsCountAsErrors)
{
    m_responder.SetTimeMessagesAccepted(false);
    Deliver(m_responder, Timestamp(kNow + 60));
    EXPECT_TRUE(m_manager.checks.empty());
    EXPECT_EQ(1, Counter("rx_errors"));
}

TEST_F(ResponderTest, TimeStampsNeedAStackManager)
{
    RootManager plain(&m_loop);
    SorvikUdpQueryResponder responder("other", &m_loop);
    responder.SetTimerManager(&plain);
    Deliver(responder, Timestamp(kNow + 60));
    EXPECT_EQ("print:Failed to get sorvik stack manager\n", m_log.Text());
}

// ---- the real socket, with socat as the peer ----

long NowMs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000L + now.tv_nsec / 1000000;
}

class ResponderSocketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to create a network namespace";
        if (system("command -v socat >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "socat is not installed";
        std::string why = m_namespace.Enter();
        if (!why.empty())
            GTEST_SKIP() << "network namespaces not available here: " << why;
        mkdir((m_root.Path() + "/pkg").c_str(), 0755);
        mkdir((m_root.Path() + "/pkg/sorvik").c_str(), 0755);
        m_root.Write("pkg/pkgList", "sorvik\n");
        m_root.Write("pkg/sorvik/version", "1.0\n");
        setenv("SORVIK_SYSROOT", m_root.Path().c_str(), 1);
        m_manager.reset(new RecordingStackMgr(&m_loop));
        m_responder.reset(
            new SorvikUdpQueryResponder(SorvikUdpQueryResponder::kSocketName, &m_loop));
        m_responder->SetTimerManager(m_manager.get());
        // 127.0.0.1 holds a management session; any other address does not.
        m_responder->SetSessionCheck([](const char* address) {
            return strcmp(address, "127.0.0.1") == 0;
        });
    }
    void TearDown() override
    {
        m_responder.reset();
        m_manager.reset();
        unsetenv("SORVIK_SYSROOT");
    }

    // Starts a shell line in the background (inside the namespace).
    FILE* Start(const std::string& line) { return popen(line.c_str(), "r"); }

    TempDir m_root;
    TestNamespace m_namespace{"t15rs"};
    RealTimeLoop m_loop{10, 500};  // passes of at most 10 ms, 5 s at most
    std::unique_ptr<RecordingStackMgr> m_manager;
    std::unique_ptr<SorvikUdpQueryResponder> m_responder;
};

TEST_F(ResponderSocketTest, QueryOnTheDefaultPortGetsOneReportAfterTheDelay)
{
    ASSERT_TRUE(m_responder->Reload(nullptr));
    std::string reply = m_root / "reply";
    // The query cannot arrive before it is sent, so the answer comes at least the response
    // time after this moment, however late a loaded machine runs the loop (less 1 ms for
    // the tick's rounding).
    long sent = NowMs();
    FILE* peer =
        Start("printf '\\000\\000\\003\\223' | socat -t 1 - UDP4:127.0.0.1:1492 > " + reply);
    ASSERT_NE(nullptr, peer);
    bool asked = false;
    long answered = 0;
    m_loop.RunUntil([&] {
        asked = asked || m_responder->GetCounter("rx_requests") == 1;
        if (!answered && m_responder->GetCounter("tx_responses") == 1)
            answered = NowMs();
        return answered != 0 && m_responder->tx_pending() == 0;
    });
    pclose(peer);
    ASSERT_TRUE(asked);
    ASSERT_NE(0, answered);
    EXPECT_GE(answered - sent, static_cast<long>(SorvikUdpQueryResponder::kDefaultResponseMs) - 1);
    EXPECT_LT(answered - sent, 2000);

    std::string bytes = ReadAll(reply);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(std::string("\x00\x00\x03\x92", 4), bytes.substr(0, 4));
    InstalledPackageReportMessage report;
    ASSERT_TRUE(report.Decode(bytes.data(), static_cast<uint32_t>(bytes.size())));
    EXPECT_EQ((InstalledPackageReportMessage::Inventory{{"sorvik", "1.0"}}), report.GetInventory());
    XmlMssg plain;
    ASSERT_TRUE(plain.Decode(bytes.data(), static_cast<uint32_t>(bytes.size())));
    EXPECT_NE(nullptr, strstr(plain.GetXmlText().Text(), "<version>1.0    </version>"))
        << plain.GetXmlText().Text();
    EXPECT_EQ(1, m_responder->GetCounter("rx_requests"));
    EXPECT_EQ(1, m_responder->GetCounter("tx_responses"));
}

TEST_F(ResponderSocketTest, TwoSendersEachGetTheReport)
{
    ASSERT_TRUE(m_responder->Reload(nullptr));
    std::string first = m_root / "first";
    std::string second = m_root / "second";
    FILE* peers = Start(
        "(printf '\\000\\000\\003\\223' | socat -t 1 - UDP4:127.0.0.1:1492,sourceport=41001 > " +
        first +
        ") & sleep 0.1; printf '\\000\\000\\003\\223' | socat -t 1 - "
        "UDP4:127.0.0.1:1492,sourceport=41002 > " +
        second + "; wait");
    ASSERT_NE(nullptr, peers);
    // both queries, then the reports, then a while longer: no third one
    long answered = 0;
    m_loop.RunUntil([&] {
        if (!answered && m_responder->GetCounter("tx_responses") == 2)
            answered = NowMs();
        return answered != 0 && NowMs() - answered > 400;
    });
    pclose(peers);
    EXPECT_EQ(2, m_responder->GetCounter("rx_requests"));
    EXPECT_EQ(2, m_responder->GetCounter("tx_responses"));
    for (const std::string& file : {first, second}) {
        std::string bytes = ReadAll(file);
        InstalledPackageReportMessage report;
        EXPECT_TRUE(report.Decode(bytes.data(), static_cast<uint32_t>(bytes.size()))) << file;
    }
}

// A UDP socket of the test bound to address, non-blocking.
int BoundSocket(const char* address)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, address, &local.sin_addr);
    EXPECT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local)) << address;
    return fd;
}

void SendTo1492(int fd, const std::string& bytes)
{
    sockaddr_in unit = {};
    unit.sin_family = AF_INET;
    unit.sin_port = htons(1492);
    inet_pton(AF_INET, "127.0.0.1", &unit.sin_addr);
    EXPECT_EQ(static_cast<ssize_t>(bytes.size()),
              sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&unit),
                     sizeof unit));
}

// The sizes of the datagrams that reached fd.
std::vector<size_t> Received(int fd)
{
    std::vector<size_t> sizes;
    char buffer[4096];
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) >= 0;)
        sizes.push_back(static_cast<size_t>(n));
    return sizes;
}

// A source without a management session (a forged one, as far as the unit can tell) is
// sent no more bytes than it sent within the window: a bare query gets nothing, one that
// pays for the report gets it once. The management peer's address gets its report for a
// bare query. One address is answered on a few ports per interval.
TEST_F(ResponderSocketTest, ASourceWithoutASessionIsSentNoMoreThanItSent)
{
    ASSERT_TRUE(m_responder->Reload(nullptr));
    int nms = BoundSocket("127.0.0.1");
    int stranger = BoundSocket("127.0.0.2");
    const std::string query("\x00\x00\x03\x93", 4);
    auto answered = [&](long responses) {
        // the reports out, then a while longer: no other
        long done = 0;
        m_loop.RunUntil([&] {
            if (!done && m_responder->GetCounter("rx_requests") >= responses &&
                !m_responder->GetResponseTimer().IsActive() && m_responder->tx_pending() == 0)
                done = NowMs();
            return done != 0 && NowMs() - done > 300;
        });
    };

    SendTo1492(nms, query);
    SendTo1492(stranger, query);
    answered(2);
    std::vector<size_t> report = Received(nms);
    ASSERT_EQ(1u, report.size()) << "the management peer's bare query";
    EXPECT_GT(report[0], 8u);
    EXPECT_EQ((std::vector<size_t>{}), Received(stranger)) << "4 bytes sent";
    EXPECT_EQ(1, m_responder->GetCounter("tx_responses"));

    // A padded query that brings what it sent to one byte short of the report, then a bare
    // one: the report once, then nothing more.
    SendTo1492(stranger, query + std::string(report[0] - 4 - 4 - 1, '\0'));
    answered(3);
    EXPECT_EQ((std::vector<size_t>{}), Received(stranger)) << "a byte short";
    SendTo1492(stranger, query);
    answered(4);
    EXPECT_EQ((std::vector<size_t>{report[0]}), Received(stranger));
    EXPECT_EQ(3u, m_responder->CreditOf(SocketAddr("INET;127.0.0.2;1")));
    SendTo1492(stranger, query);
    answered(5);
    EXPECT_EQ((std::vector<size_t>{}), Received(stranger));

    // Ten ports of the management peer's address: four reports.
    std::vector<int> ports;
    for (int i = 0; i < 10; ++i) {
        ports.push_back(BoundSocket("127.0.0.1"));
        SendTo1492(ports.back(), query);
    }
    answered(15);
    size_t reports = 0;
    for (int fd : ports) {
        reports += Received(fd).size();
        close(fd);
    }
    EXPECT_EQ(SorvikUdpQueryResponder::kRepliesPerAddress, reports);
    close(nms);
    close(stranger);
}

TEST_F(ResponderSocketTest, ShortAndUnknownDatagramsGetNoAnswer)
{
    ASSERT_TRUE(m_responder->Reload(nullptr));
    std::string reply = m_root / "reply";
    FILE* peers =
        Start("printf '\\000\\000\\003' | socat -t 0.5 - UDP4:127.0.0.1:1492 > " + reply +
              "; printf '\\000\\000\\003\\224' | socat -t 0.5 - UDP4:127.0.0.1:1492 >> " + reply);
    ASSERT_NE(nullptr, peers);
    m_loop.RunUntil([&] { return m_responder->GetCounter("rx_errors") == 2; });
    long until = NowMs() + 400;  // a while longer: nothing is sent
    m_loop.RunUntil([&] { return NowMs() > until; });
    pclose(peers);
    EXPECT_EQ(2, m_responder->GetCounter("rx_errors"));
    EXPECT_EQ(0, m_responder->GetCounter("rx_requests"));
    EXPECT_EQ("", ReadAll(reply));
}

}  // namespace
