// The remote's transmit side put together on a fake clock: two remote distributors (VR 0
// and 1, payload 100) between the distributor multiplexers above the pull engine, the
// opportunistic-sending manager with a control requester and the service-level statistics
// reporter, the demand scheduler, and the program's NRD report sender on a UDP socket of
// 127.0.0.1.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/PVDID.h"
#include "mgmt/report/NrdReport.h"
#include "mgmt/report/test/UdpPeer.h"
#include "net/core/Mux.h"
#include "qos/NrdReportHook.h"
#include "qos/PullEngine.h"
#include "qos/SLStatsReporter.h"
#include "qos/core/DemandScheduler.h"
#include "qos/core/DistributorCore.h"
#include "qos/core/PacketIdMgr.h"
#include "qos/core/test/DistributorFixture.h"
#include "runtime/ByteOrder.h"
#include "qos/test/RunTimers.h"
#include "runtime/test/FakeTick.h"

namespace Corvane {
namespace {

using QoS::Distributor::Core;

class Below : public Protocol {
public:
    Below() : Protocol(string("below")) {}
    bool PushDown(MssgBuf* buf) override
    {
        MssgBuf::Release(buf, "below");
        return true;
    }
};

class Control : public OpportunisticSending::Requester {
public:
    explicit Control(OpportunisticSending::Manager* m) : Requester("control", m)
    {
        m->AddRequester(this);
    }
    MssgBuf* CreateMessage(int32_t) override
    {
        MssgBuf* buf = MssgBuf::Allocate("control", 32);
        buf->AddTrailer(12)[0] = 0xCC;
        return buf;
    }
    int GetDemand(int32_t) override { return 1; }
};

std::string Groups(int vr, int levels)
{
    std::string text = "[UPSTREAM_VR_" + std::to_string(vr) + "]\nvirtual_remote_id = " +
                       std::to_string(vr) + "\nflush_timeout = 100\n";
    for (int i = 0; i < levels; ++i)
        text += "[SERVICE_LEVEL_" + std::to_string(vr * 100 + i) + "]\nvirtual_remote_id = " +
                std::to_string(vr) + "\nservice_level_id = " + std::to_string(i) + "\n";
    return text;
}

struct Remote {
    explicit Remote(int levels = 1, std::vector<int> vrs = {0, 1})
        : clock(5000), manager("opmgr"), engine(&manager), reporter(&manager, &timers)
    {
        std::string text = "[NMS]\nsl_stats_report_enabled = 1\n";
        for (int vr : vrs)
            text += Groups(vr, levels);
        options = test::ParseOptions(text.c_str());
        for (int vr : vrs) {
            auto core = std::make_unique<Core>(&ids, Core::kRemoteDistributor, uint32_t(vr),
                                               false);
            core->SetTimerManager(&timers);
            core->SetUpper(&down);
            core->SetLower(&up);
            EXPECT_TRUE(core->Reload(&options));
            core->SetPayloadSize(100);
            down.AddMapping(uint16_t(vr), core.get());
            up.AddMapping(uint16_t(vr), core.get());
            scheduler.Register(core.get());
            reporter.AddSource(core.get());
            cores.push_back(std::move(core));
        }
        scheduler.Register(&engine);
        up.SetLower(&engine);
        engine.SetUpper(&up);
        engine.SetLower(&below);
        engine.SetManager(&timers);
        EXPECT_TRUE(engine.Reload(&options, "UPSTREAM_VR", "UPSTREAM_PR_QOS"));
        engine.SetDefaultVR(0);
        engine.SetMaxSlots(100);
        manager.AddRequester(&reporter);
        reporter.SetHDLCAddress(0x0123);
        reporter.Reload(options.FindGroup("NMS", false));
    }
    ~Remote()
    {
        reporter.ClearSources();
        for (auto& core : cores)
            for (QoS::Distributor::ServiceLevel* level : core->GetActiveServiceLevels())
                level->ClearAll();
    }
    void Send(int vr, uint32_t bytes)
    {
        // The distributor multiplexer keys on the distributor key.
        MssgBuf* buf = test::MakePacket(test::Pattern(bytes), uint32_t(vr), 0);
        buf->m_vrid = uint16_t(vr);
        ASSERT_TRUE(down.PushDown(buf));
    }
    // One pull for VR v: "data <vr>", "control", "report" or "none".
    std::string Pull(int v)
    {
        PullRequest request = PullRequest::ForVr(uint16_t(v));
        request.SetMeshPermit(1);
        MssgBuf* buf = engine.PullDown(&request);
        if (!buf)
            return "none";
        std::string what;
        if (buf->m_allocated_by && std::string(buf->m_allocated_by) == "control")
            what = "control";
        else if (buf->m_allocated_by && std::string(buf->m_allocated_by) == "SL_STATS_REPORTER")
            what = "report";
        else
            what = "data";
        MssgBuf::Release(buf, "test");
        return what;
    }
    void Run(uint32_t ms) { test::RunTimers(clock, timers, ms); }
    test::PoolBalance balance;
    FakeTick clock;
    test::TestManager timers;
    Options options;
    QoS::Distributor::PacketIdMgr ids;
    MUX::Distributor::Down down;
    MUX::Distributor::Up up;
    Below below;
    OpportunisticSending::Manager manager;
    QoS::PullEngine engine;
    SLStatsReporter reporter;
    Demand::Scheduler scheduler;
    std::vector<std::unique_ptr<Core>> cores;
};

TEST(RemoteTransmit, PullsShareTheOpportunitiesInOrder)
{
    Remote r;
    Control control(&r.manager);
    r.Run(60000);  // the report is built and waits for opportunistic room
    ASSERT_TRUE(r.reporter.IsPending());
    r.Send(1, 150);  // two segments of VR 1
    r.Send(0, 80);   // one of VR 0
    control.RequestActive();

    // The scheduler's VR 1 total: its distributor's 2 segments and the manager's demand
    // (the control message and the report's piece).
    int32_t rt = 0;
    const int32_t managers = r.manager.GetActiveDemand();
    EXPECT_EQ(managers, 1);
    EXPECT_EQ(r.scheduler.GetDemand(1, nullptr, &rt, nullptr), 2 + managers);
    EXPECT_EQ(r.scheduler.GetDemand(0, nullptr, &rt, nullptr), 1);

    const std::vector<std::pair<int, std::string>> steps = {
        {1, "control"},  // VR 1 takes the active messages first
        {1, "data"},     {1, "data"},
        {1, "data"},     // an empty VR 1 is filled from VR 0
        {1, "report"},   // the report fills only the room nothing else used
        {1, "none"},
    };
    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(r.Pull(steps[i].first), steps[i].second) << i;
    EXPECT_FALSE(r.reporter.IsPending());
    EXPECT_EQ(r.reporter.GetStat(SLStatsReporter::kNumOpportunistic), 1);
    EXPECT_EQ(r.engine.GetStat(QoS::PullEngine::kTxNumWaste), 1);
}

// 100 entries (four distributors of 25 levels) at a room of 1600 bytes.
TEST(RemoteTransmit, AReportGoesOutInPiecesBehindTheLinkHeader)
{
    Remote r(25, {0, 1, 2, 3});
    r.engine.SetMaxSlots(1600);
    r.Run(60000);
    ASSERT_TRUE(r.reporter.IsPending());
    EXPECT_EQ(r.manager.GetActiveDemand(), 0);  // not on the active list yet
    EXPECT_EQ(r.reporter.GetDemand(1600), 2);
    EXPECT_EQ(r.reporter.GetDemand(22), 1);

    const uint32_t did = GetDeviceDIDNumber();
    const uint32_t seconds = 65;  // built at tick 65000
    std::vector<std::vector<uint8_t>> pieces;
    std::vector<uint32_t> flags;
    for (int i = 0; i < 2; ++i) {
        MssgBuf* buf = r.manager.GetOpportunisticMessage();
        ASSERT_TRUE(buf);
        pieces.emplace_back(buf->Data(), buf->Data() + buf->m_length);
        flags.push_back(buf->m_flags & MssgBuf::kFlagClearText);
        MssgBuf::Release(buf, "test");
        r.reporter.SetTransecUp(true);
    }
    EXPECT_EQ(pieces[0].size(), 1395u);
    EXPECT_EQ(pieces[1].size(), 1059u);
    EXPECT_EQ(flags, (std::vector<uint32_t>{0x80, 0}));
    const uint8_t head[] = {0x81, 0x23, 0x7F, 0xE8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7D};
    for (const auto& piece : pieces) {
        EXPECT_TRUE(std::equal(head, head + sizeof head, piece.begin()));
        EXPECT_EQ(LoadBe32(piece.data() + 10), seconds);
        EXPECT_EQ(LoadBe32(piece.data() + 14), 0u);
        EXPECT_EQ(LoadBe32(piece.data() + 18), 1u);
        EXPECT_EQ(LoadBe32(piece.data() + 22), did);
    }
    EXPECT_EQ(pieces[0][26], 57);
    EXPECT_EQ(pieces[1][26], 43);
    EXPECT_EQ(r.manager.GetOpportunisticMessage(), nullptr);
    EXPECT_FALSE(r.reporter.IsPending());
    EXPECT_TRUE(r.reporter.IsFastRunning());  // the next cycle
    EXPECT_FALSE(r.reporter.IsSlowRunning());
}

TEST(RemoteTransmit, GraceExpirySendsTheRestAsNrdReports)
{
    QoS::NrdReportSender old = QoS::SetNrdReportSender(&NrdReport::Send);
    UdpPeer receiver;  // on 127.0.0.1
    for (bool destination : {false, true}) {
        SCOPED_TRACE(destination ? "with a destination" : "without");
        if (destination)
            ASSERT_TRUE(GetNrdReport().init("127.0.0.1", receiver.Port()));
        else
            ASSERT_FALSE(GetNrdReport().IsInitialised());
        Remote r(25, {0, 1, 2, 3});
        r.Run(60000 + 240000);  // opportunistic, then active sending: nobody pulls
        ASSERT_TRUE(r.reporter.IsPending());
        r.reporter.Deactivate();
        r.Run(1000);
        EXPECT_FALSE(r.reporter.IsPending());
        EXPECT_TRUE(r.reporter.IsFastRunning());
        std::vector<std::vector<uint8_t>> datagrams;
        if (destination) {
            Flush(GetNrdReport().Socket());
            datagrams = receiver.Receive();
        }
        if (!destination) {
            EXPECT_TRUE(datagrams.empty());
            EXPECT_EQ(r.reporter.GetStat(SLStatsReporter::kNumNmsReport), 0);
            continue;
        }
        EXPECT_EQ(r.reporter.GetStat(SLStatsReporter::kNumNmsReport), 2);
        ASSERT_EQ(datagrams.size(), 2u);
        EXPECT_EQ(datagrams[0].size(), 1389u);
        EXPECT_EQ(datagrams[1].size(), 1053u);
        EXPECT_EQ(datagrams[0][20], 0x39);
        EXPECT_EQ(datagrams[1][20], 0x2B);
        EXPECT_EQ(LoadBe32(datagrams[0].data()), 125u);
    }
    GetNrdReport().ClearClients();
    GetNrdReport().CloseSocket();
    QoS::SetNrdReportSender(old);
}

}  // namespace
}  // namespace Corvane
