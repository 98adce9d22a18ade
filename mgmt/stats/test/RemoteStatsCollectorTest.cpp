#include "mgmt/stats/RemoteStatsCollector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/Options.h"
#include "mgmt/report/NrdReport.h"
#include "mgmt/report/test/UdpPeer.h"
#include "runtime/test/FakeTick.h"
#include "runtime/test/LogCapture.h"

namespace Corvane {
namespace {

class Timers : public Timer::Manager {
public:
    Timers() : Manager("test", 0) {}
    bool Reschedule() override { return true; }
};

// A source with a few values of its own.
class Source : public RemoteStatusSource {
public:
    uint32_t GetDid() override { return 0x00ABCDEF; }
    float GetSnr() override { return 9.5f; }
    bool IsMesh() override { return mesh; }
    bool IsInMesh() override { return true; }
    uint32_t TakeMeshCrcErrors() override
    {
        uint32_t n = crc;
        crc = 0;
        return n;
    }
    uint32_t GetLanLinkFlags() override { return lan; }
    bool IsFanOk(int fan) override { return fan >= 0 && fan < 3 && fans[fan]; }
    bool IsRemoteStatusPrinting() override { return printing; }

    bool mesh = false;
    bool printing = false;
    uint32_t crc = 0;
    uint32_t lan = 0;
    bool fans[3] = {false, false, false};
};

// Grants no room ever: its lists are never filled.
class Stingy : public OpportunisticSending::Manager {
public:
    Stingy() : Manager("stingy") {}
};

class RemoteStatsCollectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(GetNrdReport().init("127.0.0.1", m_peer.Port()));
        m_collector.StatsTimer::SetManager(&m_timers);
        m_collector.SetHDLCAddress(0x0123);
        m_collector.SetCallback(
            MakeCallback(&m_collector, &RemoteStatsCollector::SendUdpReport));
    }
    void TearDown() override
    {
        GetNrdReport().ClearClients();
        GetNrdReport().CloseSocket();
    }
    bool Reload(const char* text)
    {
        m_options.Parse(text, true);
        return m_collector.Reload(m_options.GetGroup("NMS"));
    }
    // Moves time on in steps of 10 ms, firing what is due.
    void Step(uint32_t ms)
    {
        for (uint32_t t = 0; t < ms; t += 10) {
            m_tick.Advance(10);
            m_timers.FireExpired();
        }
    }
    // Step, then the datagrams sent meanwhile.
    std::vector<std::vector<uint8_t>> Run(uint32_t ms)
    {
        Step(ms);
        Flush(GetNrdReport().Socket());
        return m_peer.Receive(20);
    }
    void UntilPending()
    {
        for (int i = 0; i < 100000 && !m_collector.IsPending(); ++i)
            Step(10);
        ASSERT_TRUE(m_collector.IsPending());
    }

    FakeTick m_tick{1000};
    Timers m_timers;
    UdpPeer m_peer;
    Source m_source;
    Stingy m_manager;
    int m_stack = 0;  // stands for the stack manager: only its address is passed on
    SorvikStackMgr* Stack() { return reinterpret_cast<SorvikStackMgr*>(&m_stack); }
    RemoteStatsCollector m_collector{Stack(), &m_manager, &m_source};
    Options m_options;
};

TEST(StatsTimerTest, PeriodIsKeptWithinItsBounds)
{
    struct Case {
        const char* text;
        uint32_t period;
    } cases[] = {{nullptr, 15000},   {"5000", 15000},    {"600000", 300000}, {"20000", 20000},
                 {"300000", 300000}, {"14999", 15000},   {"-1", 15000},      {"junk", 15000},
                 {"99999999999999999999", 300000}};
    for (const Case& c : cases)
        EXPECT_EQ(c.period, StatsTimer::PeriodOf(c.text)) << (c.text ? c.text : "null");
}

TEST(StatsTimerTest, RunsOnlyWhenManagedAndCallsBack)
{
    FakeTick tick(0);
    Timers timers;
    StatsTimer timer(nullptr);
    timer.SetManager(&timers);
    std::vector<uint32_t> calls;
    struct Sink {
        std::vector<uint32_t>* calls;
        void Call(SorvikStackMgr*, uint32_t now) { calls->push_back(now); }
    } sink{&calls};
    timer.SetCallback(MakeCallback(&sink, &Sink::Call));
    Group nms("NMS");
    nms.SetValue("is_nms_managed", "0");
    EXPECT_TRUE(timer.Reload(&nms));
    EXPECT_FALSE(timer.IsActive());
    nms.SetValue("is_nms_managed", "1");
    nms.SetValue("timeout", "5000");
    EXPECT_TRUE(timer.Reload(&nms));
    EXPECT_TRUE(timer.IsActive());
    EXPECT_EQ(15000u, timer.GetPeriod());
    for (int i = 0; i < 4500; ++i) {
        tick.Advance(10);
        timers.FireExpired();
    }
    EXPECT_EQ(3u, calls.size());
    EXPECT_EQ(15000u, calls[1] - calls[0]);
    // A reload takes the new period.
    nms.SetValue("timeout", "20000");
    EXPECT_TRUE(timer.Reload(&nms));
    EXPECT_EQ(20000u, timer.GetPeriod());
    calls.clear();
    for (int i = 0; i < 4000; ++i) {
        tick.Advance(10);
        timers.FireExpired();
    }
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(20000u, calls[1] - calls[0]);
}

TEST_F(RemoteStatsCollectorTest, NotManagedSendsNothing)
{
    ASSERT_TRUE(Reload("[NMS]\nis_nms_managed = 0\n"));
    EXPECT_TRUE(Run(40000).empty());
    EXPECT_EQ(0, m_collector.Count(RemoteStatsCollector::kNumNmsReport));
}

TEST_F(RemoteStatsCollectorTest, WithoutRoomEachReportLeavesAsADatagramAfterBothGracePeriods)
{
    ASSERT_TRUE(Reload("[NMS]\ntimeout = 15000\n"));
    EXPECT_EQ(15000, m_collector.GetParams()->GetInteger("collect_timeout"));
    EXPECT_EQ(1, m_collector.GetParams()->GetInteger("opportunistic_sending"));  // the default
    for (unsigned i = 0; i < m_collector.GetStats()->GetCount(); ++i)
        EXPECT_EQ(0, m_collector.GetStats()->GetWord(i)) << m_collector.GetStats()->GetName(i);
    EXPECT_FALSE(m_collector.StatsTimer::IsActive());
    // Find the first collection, then time the datagram after it.
    UntilPending();
    EXPECT_TRUE(Run(1900).empty());
    std::vector<std::vector<uint8_t>> got = Run(200);
    ASSERT_EQ(1u, got.size());
    ASSERT_GE(got[0].size(), 8u);
    EXPECT_EQ((std::vector<uint8_t>{0x00, 0x03, 0x00, 0x6E, 0x00, 0xAB, 0xCD, 0xEF}),
              std::vector<uint8_t>(got[0].begin(), got[0].begin() + 8));
    EXPECT_EQ(1, m_collector.Count(RemoteStatsCollector::kNumNmsReport));
    EXPECT_FALSE(m_collector.IsPending());

    // The next period does it again.
    got = Run(15000);
    EXPECT_EQ(1u, got.size());
    EXPECT_EQ(2, m_collector.Count(RemoteStatsCollector::kNumNmsReport));
}

TEST_F(RemoteStatsCollectorTest, OfferedRoomTakesTheProxiedReport)
{
    ASSERT_TRUE(Reload("[NMS]\nopportunistic_grace_period = 500\n"));
    UntilPending();

    // Too little room: nothing, the report stays pending.
    EXPECT_EQ(nullptr, m_collector.CreateMessage(20));
    EXPECT_TRUE(m_collector.IsPending());

    MssgBuf* buf = m_collector.CreateMessage(-1);  // no limit
    ASSERT_NE(nullptr, buf);
    std::vector<uint8_t> bytes(buf->Data(), buf->Data() + buf->m_length);
    uint32_t flags = buf->m_flags;
    MssgBuf::Release(buf, "test");
    ASSERT_GE(bytes.size(), 10u);
    EXPECT_EQ((std::vector<uint8_t>{0x81, 0x23, 0x7F, 0xE8, 0x00, 0x00, 0x00, 0x03, 0x00, 0x6E}),
              std::vector<uint8_t>(bytes.begin(), bytes.begin() + 10));
    EXPECT_EQ(6 + 8 + NmsNRDRemoteStatusMsg::kScpcBlockSize, bytes.size());
    EXPECT_NE(0u, flags & MssgBuf::kFlagClearText);  // TRANSEC is not up
    EXPECT_EQ(1, m_collector.Count(RemoteStatsCollector::kNumOpportunistic));
    EXPECT_FALSE(m_collector.IsPending());
    EXPECT_EQ(nullptr, m_collector.CreateMessage(-1));
    EXPECT_TRUE(Run(3000).empty());  // taken: no datagram follows

    // During the active grace period the count is the active one; with TRANSEC up the
    // clear-text flag is off.
    m_collector.SetTransecUp(true);
    UntilPending();
    Run(600);
    buf = m_collector.CreateMessage(2000);
    ASSERT_NE(nullptr, buf);
    EXPECT_EQ(0u, buf->m_flags & MssgBuf::kFlagClearText);
    MssgBuf::Release(buf, "test");
    EXPECT_EQ(1, m_collector.Count(RemoteStatsCollector::kNumActiveSending));

    // Without an HDLC address the proxy header cannot be written.
    m_collector.SetHDLCAddress(0);
    UntilPending();
    EXPECT_EQ(nullptr, m_collector.CreateMessage(-1));
    EXPECT_EQ(1, m_collector.Count(RemoteStatsCollector::kFailProxy));
}

TEST_F(RemoteStatsCollectorTest, OpportunisticSendingOffSendsEveryPeriodThroughTheTimer)
{
    ASSERT_TRUE(Reload("[NMS]\nopportunistic_sending = 0\n"));
    EXPECT_EQ(0, m_collector.GetParams()->GetInteger("collect_timeout"));  // no collect timer
    EXPECT_TRUE(m_collector.StatsTimer::IsActive());
    std::vector<std::vector<uint8_t>> got = Run(45000);
    EXPECT_EQ(3u, got.size());
    EXPECT_EQ(0, m_collector.Count(RemoteStatsCollector::kNumNmsReport));
    EXPECT_FALSE(m_collector.IsPending());

    LogCapture log;
    m_collector.SendUdpReport(nullptr, 0);
    EXPECT_TRUE(log.Has("print:Invalid Stack Manager Reference in Collect Stats\n"));
}

TEST_F(RemoteStatsCollectorTest, MeshReportsAndFlags)
{
    m_source.mesh = true;
    m_source.crc = 7;
    m_source.lan = NmsNRDRemoteStatusMsg::STATUS_LAN_LINK_UP | NmsNRDRemoteStatusMsg::STATUS_LAN_100MBPS;
    m_source.printing = true;
    NmsNRDRemoteStatusMsg message;
    LogCapture log;
    RemoteStatsCollector::Collect(&m_source, 1234, &message);
    EXPECT_EQ(NmsNRDRemoteStatusMsg::kVersionMesh, message.GetVersion());
    EXPECT_EQ(7u, message.GetMeshCrcErrors());
    EXPECT_EQ(1234u, message.GetTimeStamp());
    EXPECT_TRUE(message.IsLanLinkUp());
    EXPECT_TRUE(message.GetStatusFlag(NmsNRDRemoteStatusMsg::STATUS_LAN_100MBPS));
    EXPECT_FALSE(message.GetStatusFlag(NmsNRDRemoteStatusMsg::STATUS_LAN_FULL_DUPLEX));
    EXPECT_TRUE(message.GetStatusFlag(NmsNRDRemoteStatusMsg::STATUS_IN_MESH));
    EXPECT_FALSE(message.GetStatusFlag(NmsNRDRemoteStatusMsg::STATUS_FAN1_OK));
    // Each fan's flag comes from its own fan.
    for (int fan = 0; fan < 3; ++fan) {
        m_source.fans[0] = m_source.fans[1] = m_source.fans[2] = false;
        m_source.fans[fan] = true;
        NmsNRDRemoteStatusMsg fans;
        RemoteStatsCollector::Collect(&m_source, 1234, &fans);
        EXPECT_EQ((std::vector<bool>{fan == 0, fan == 1, fan == 2}),
                  (std::vector<bool>{fans.IsFan1Ok(), fans.IsFan2Ok(), fans.IsFan3Ok()}))
            << fan;
    }
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(0u, log.lines[0].find("print:Remote Status: t:000000001234 SNR=9.50 TxPower=0.00"))
        << log.lines[0];
    EXPECT_NE(std::string::npos, log.lines.back().find(" in mesh\n")) << log.lines.back();

    // The CRC count covers only the time since the last report.
    RemoteStatsCollector::Collect(&m_source, 1235, &message);
    EXPECT_EQ(0u, message.GetMeshCrcErrors());

    // No port with link, no source at all: every flag and value 0.
    RemoteStatsCollector::Collect(nullptr, 1, &message);
    EXPECT_EQ(0u, message.GetStatusFlags());
    EXPECT_EQ(0u, message.GetClockDeltaCount());
    EXPECT_EQ(NmsNRDRemoteStatusMsg::kVersionScpc, message.GetVersion());
    uint8_t wire[256];
    uint32_t size = sizeof wire;
    ASSERT_TRUE(message.Encode(wire, &size));
    EXPECT_EQ(8 + NmsNRDRemoteStatusMsg::kScpcBlockSize, size);
}

}  // namespace
}  // namespace Corvane
