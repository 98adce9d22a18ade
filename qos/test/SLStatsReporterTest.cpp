// The service-level statistics reporter's cycle on a fake clock, its demand estimate, the
// grace-period sending through a fake NRD sender and the failures it counts.
#include "qos/SLStatsReporter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/Options.h"
#include "config/PVDID.h"
#include "qos/NrdReportHook.h"
#include "qos/core/DistributorCore.h"
#include "qos/core/PacketIdMgr.h"
#include "qos/core/test/DistributorFixture.h"
#include "qos/test/RunTimers.h"
#include "runtime/test/FakeTick.h"

namespace Corvane {
namespace {

// What the fake NRD sender does with a message.
enum class Nrd { kSends, kNoDestination, kFails };

struct FakeNrd {
    static Nrd& Mode()
    {
        static Nrd mode = Nrd::kSends;
        return mode;
    }
    static std::vector<uint32_t>& Sizes()
    {
        static std::vector<uint32_t> sizes;
        return sizes;
    }
    static bool Send(CEncodableItem* message)
    {
        if (Mode() == Nrd::kNoDestination)
            return true;
        if (Mode() == Nrd::kFails)
            return false;
        uint8_t buffer[3000];
        uint32_t size = sizeof buffer;
        if (!message->Encode(buffer, &size))
            return false;
        Sizes().push_back(size);
        return true;
    }
    FakeNrd(Nrd mode) : m_old(QoS::SetNrdReportSender(&Send))
    {
        Mode() = mode;
        Sizes().clear();
    }
    ~FakeNrd() { QoS::SetNrdReportSender(m_old); }
    QoS::NrdReportSender m_old;
};

// A remote distributor with n service levels 0..n-1 on VR vr.
std::unique_ptr<QoS::Distributor::Core> MakeDistributor(QoS::Distributor::PacketIdMgr* ids,
                                                        Timer::Manager* timers, int vr, int n)
{
    std::string text = "[UPSTREAM_VR_" + std::to_string(vr) +
                       "]\nvirtual_remote_id = " + std::to_string(vr) + "\n";
    for (int i = 0; i < n; ++i)
        text += "[SERVICE_LEVEL_" + std::to_string(vr * 100 + i) + "]\nvirtual_remote_id = " +
                std::to_string(vr) + "\nservice_level_id = " + std::to_string(i) + "\n";
    Options options = test::ParseOptions(text.c_str());
    auto core = std::make_unique<QoS::Distributor::Core>(
        ids, QoS::Distributor::Core::kRemoteDistributor, uint32_t(vr), false);
    core->SetTimerManager(timers);
    EXPECT_TRUE(core->Reload(&options));
    return core;
}

struct Fixture {
    explicit Fixture(const char* nms, int levels = 3)
        : clock(1000), manager("opmgr"), reporter(&manager, &timers)
    {
        manager.AddRequester(&reporter);
        reporter.SetHDLCAddress(0x0123);
        source = MakeDistributor(&ids, &timers, 1, levels);
        reporter.AddSource(source.get());
        options = test::ParseOptions(nms);
        reporter.Reload(options.FindGroup("NMS", false));
    }
    ~Fixture() { reporter.ClearSources(); }
    // Moves the clock on by ms, firing each timer when it falls due.
    void Run(uint32_t ms) { test::RunTimers(clock, timers, ms); }
    // The pieces the manager hands out for opportunistic or active sending now.
    std::vector<uint32_t> Drain(bool active)
    {
        std::vector<uint32_t> sizes;
        while (MssgBuf* buf = active ? manager.GetActiveMessage()
                                     : manager.GetOpportunisticMessage()) {
            sizes.push_back(buf->m_length);
            MssgBuf::Release(buf, "test");
        }
        return sizes;
    }
    test::PoolBalance balance;
    FakeTick clock;
    test::TestManager timers;
    QoS::Distributor::PacketIdMgr ids;
    OpportunisticSending::Manager manager;
    SLStatsReporter reporter;
    std::unique_ptr<QoS::Distributor::Core> source;
    Options options;
};

constexpr const char* kEnabled =
    "[NMS]\nsl_stats_report_enabled = 1\nfastest_sl_stats_report_interval_sec = 60\n"
    "slowest_sl_stats_report_interval_sec = 120\n";

TEST(SLStatsReporter, DisabledByDefaultTheCycleOnlyRunsItsTimers)
{
    Fixture f("[NMS]\n");
    EXPECT_EQ(1, f.reporter.GetParams()->GetInteger("opportunistic_sending"));  // as shown
    for (unsigned i = 0; i < f.reporter.GetStats()->GetCount(); ++i)
        EXPECT_EQ(0, f.reporter.GetStats()->GetWord(i)) << f.reporter.GetStats()->GetName(i);
    EXPECT_TRUE(f.reporter.IsFastRunning());
    f.Run(60000);
    EXPECT_FALSE(f.reporter.IsPending());
    EXPECT_TRUE(f.reporter.IsSlowRunning());
    f.Run(240000 + 1000);
    EXPECT_TRUE(f.reporter.IsFastRunning());
    EXPECT_FALSE(f.reporter.IsPending());
    EXPECT_TRUE(f.Drain(false).empty());
    EXPECT_TRUE(f.Drain(true).empty());
}

TEST(SLStatsReporter, IntervalsTimeTheSlowAndGraceTimers)
{
    struct Case {
        const char* what;
        const char* intervals;
        uint32_t slow_ms;  // after the report is built
    };
    const Case cases[] = {
        {"60 and 120", "fastest_sl_stats_report_interval_sec = 60\n"
                       "slowest_sl_stats_report_interval_sec = 120\n", 60000},
        {"equal: 1 s", "fastest_sl_stats_report_interval_sec = 60\n"
                       "slowest_sl_stats_report_interval_sec = 60\n", 1000},
        {"slowest below fastest counts as fastest", "fastest_sl_stats_report_interval_sec = 60\n"
                       "slowest_sl_stats_report_interval_sec = 30\n", 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string nms = std::string("[NMS]\nsl_stats_report_enabled = 1\n"
                                      "slowest_grace_period_timeout = 500\n") + c.intervals;
        Fixture f(nms.c_str());
        f.Run(59999);
        EXPECT_FALSE(f.reporter.IsPending());
        f.Run(1);
        EXPECT_TRUE(f.reporter.IsPending());
        f.Run(c.slow_ms - 1);
        EXPECT_FALSE(f.reporter.IsGraceRunning());
        f.Run(1);
        EXPECT_TRUE(f.reporter.IsGraceRunning());  // asked for active sending
        f.manager.GetStats();
        EXPECT_EQ(f.manager.Count(OpportunisticSending::Manager::kNumActive), 1);
        FakeNrd nrd(Nrd::kSends);
        f.Run(500);
        EXPECT_EQ(FakeNrd::Sizes().size(), 1u);
        EXPECT_FALSE(f.reporter.IsPending());
        EXPECT_TRUE(f.reporter.IsFastRunning());
        f.reporter.Deactivate();
    }
}

TEST(SLStatsReporter, OneWholePieceEndsTheCycleEarly)
{
    Fixture f(kEnabled);
    f.Run(60000);
    ASSERT_TRUE(f.reporter.IsPending());
    // 12 + 4 + 5 + 3 x 24 bytes and the link header.
    EXPECT_EQ(f.Drain(false), (std::vector<uint32_t>{99}));
    EXPECT_EQ(f.reporter.GetStat(SLStatsReporter::kNumOpportunistic), 1);
    EXPECT_FALSE(f.reporter.IsPending());
    EXPECT_FALSE(f.reporter.IsSlowRunning());
    EXPECT_FALSE(f.reporter.IsGraceRunning());
    f.Run(59999);
    EXPECT_FALSE(f.reporter.IsPending());
    f.Run(1);
    EXPECT_TRUE(f.reporter.IsPending());
    f.reporter.Deactivate();
}

TEST(SLStatsReporter, GraceExpirySendsThePendingRestThroughTheNrdSender)
{
    struct Case {
        Nrd mode;
        size_t sends;
        long counted;
    };
    const Case cases[] = {
        {Nrd::kSends, 2, 2},         // 100 entries: two datagrams
        {Nrd::kNoDestination, 0, 0},  // takes nothing: the loop ends
        {Nrd::kFails, 0, 0},
    };
    for (const Case& c : cases) {
        Fixture f("[NMS]\nsl_stats_report_enabled = 1\nopportunistic_sending = 0\n", 25);
        std::vector<std::unique_ptr<QoS::Distributor::Core>> more;
        for (int vr : {2, 3, 4}) {
            more.push_back(MakeDistributor(&f.ids, &f.timers, vr, 25));
            f.reporter.AddSource(more.back().get());
        }
        FakeNrd nrd(c.mode);
        f.Run(60000 + 240000);
        EXPECT_TRUE(f.reporter.IsPending());
        f.reporter.Deactivate();  // the active pieces are left for the grace expiry
        f.Run(1000);
        EXPECT_EQ(FakeNrd::Sizes().size(), c.sends);
        if (c.mode == Nrd::kSends) {
            EXPECT_EQ(FakeNrd::Sizes(), (std::vector<uint32_t>{1389, 1053}));
        }
        EXPECT_EQ(f.reporter.GetStat(SLStatsReporter::kNumNmsReport), c.counted);
        EXPECT_FALSE(f.reporter.IsPending());
        EXPECT_TRUE(f.reporter.Message().IsEmpty());
        EXPECT_TRUE(f.reporter.IsFastRunning());
        f.reporter.ClearSources();
    }
}

TEST(SLStatsReporter, DemandEstimatesPiecesAtTheRoom)
{
    Fixture f(kEnabled, 25);
    EXPECT_EQ(f.reporter.GetDemand(22), 1);  // no room beyond the overhead
    EXPECT_EQ(f.reporter.GetDemand(0), 1);
    f.Run(60000);
    // 25 entries of 24 bytes in pieces of 1600 - 22 - 5 bytes, rounded to nearest.
    EXPECT_EQ(f.reporter.GetDemand(1600), 0);
    EXPECT_EQ(f.reporter.GetDemand(400), 2);
    EXPECT_EQ(f.reporter.GetDemand(27), 1);
    f.reporter.Deactivate();
}

TEST(SLStatsReporter, FailuresAreCountedAndTheBufferReleased)
{
    Fixture f(kEnabled);
    f.reporter.SetHDLCAddress(0);
    f.Run(60000);
    EXPECT_TRUE(f.Drain(false).empty());
    EXPECT_EQ(f.reporter.GetStat(SLStatsReporter::kFailProxy), 1);
    EXPECT_EQ(f.reporter.Count(OpportunisticSending::NmsProxy::kFailInvalidHdlc), 1);
    // The piece encoded into the released buffer is gone; a room without space for the
    // link header gives nothing at all.
    EXPECT_EQ(f.reporter.CreateMessage(6), nullptr);
    EXPECT_EQ(f.reporter.CreateMessage(0), nullptr);
    f.reporter.Deactivate();
}

TEST(SLStatsReporter, SourcesAreListedOnceAndClearingDropsThePendingReport)
{
    Fixture f(kEnabled);
    f.reporter.AddSource(f.source.get());
    f.reporter.AddSource(nullptr);
    EXPECT_EQ(f.reporter.Sources().size(), 1u);
    f.Run(60000);
    ASSERT_TRUE(f.reporter.IsPending());
    // A reload keeps the pending report; clearing the sources (their levels' entries are in
    // it) drops it.
    f.reporter.Reload(f.options.FindGroup("NMS", false));
    EXPECT_TRUE(f.reporter.IsPending());
    f.reporter.ClearSources();
    EXPECT_FALSE(f.reporter.IsPending());
    EXPECT_TRUE(f.reporter.Message().IsEmpty());
    EXPECT_TRUE(f.Drain(false).empty());
    f.source.reset();  // a reload of the distributors deletes their levels
    f.Run(60000);      // an empty report: the one record, no entries
    ASSERT_TRUE(f.reporter.IsPending());
    ASSERT_EQ(f.reporter.Message().Remotes().Count(), 1);
    EXPECT_EQ(f.reporter.Message().Remotes().First()->Value()->GetDid(), GetDeviceDIDNumber());
    EXPECT_EQ(f.Drain(false), (std::vector<uint32_t>{27}));
}

}  // namespace
}  // namespace Corvane
