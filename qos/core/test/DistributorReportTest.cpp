// The distributor's reporting face: demand in segments or bytes, the scale factors, the
// NMS entries of a report, the printouts and the console words.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "qos/core/DistributorCore.h"
#include "qos/core/PacketIdMgr.h"
#include "qos/core/test/DistributorFixture.h"
#include "qos/core/test/ScriptedRandom.h"
#include "runtime/test/TextSink.h"

using namespace Corvane;
using namespace Corvane::QoS::Distributor;
using namespace Corvane::test;

namespace {

// Wires one Core between two recording layers, so a test can queue packets, plant a measured rate
// and read back demands or console text. The helpers Queue and SetRate use fatal assertions, which
// leave just the helper: the test itself carries on after such a failure.
struct Distributor {
    Distributor(uint32_t type, uint32_t vr, const std::string& text, uint32_t payload = 100)
    {
        core.reset(new Core(&ids, type, vr, false));
        core->SetTimerManager(&timers);
        core->SetUpper(&upper);
        core->SetLower(&lower);
        Options options = ParseOptions(text.c_str());
        EXPECT_TRUE(core->Reload(&options));
        // On a remote this size turns queued bytes into segments: with the default of 100, 250
        // queued bytes make 3.
        core->SetPayloadSize(payload);
    }
    ~Distributor()
    {
        // Tests end with packets still queued. These have to return to the pool while the levels
        // still exist, before balance compares its counts.
        for (ServiceLevel* level : core->GetActiveServiceLevels())
            level->ClearAll();
        // Reset here and not left to the member order, which would destroy out first: after the
        // "demand" command the core still writes its traces to that sink.
        core.reset();
    }
    void Queue(uint32_t bytes, uint32_t sl = 0)
    {
        ASSERT_TRUE(core->PushDown(MakePacket(Pattern(bytes), 0, sl)));
    }
    // The rate demand of a level comes from its measured rates.
    void SetRate(uint32_t sl, long bps)
    {
        // Planting the estimate spares the test from sending traffic over time. The level has to
        // be a configured one, since its pointer is used at once.
        ASSERT_TRUE(core->GetServiceLevel(sl)->GetStats()->SetValue("est_overhead_bps",
                                                                     ParamValue::Integer(bps)));
    }
    std::string Run(std::vector<const char*> words)
    {
        core->Command(&out, int(words.size()), words.data());
        return out.Take();
    }
    // Declared first and so destroyed last: its check runs after the recording layers have
    // released what they hold.
    PoolBalance balance;
    TestManager timers;
    PacketIdMgr ids;
    RecordingLayer upper;
    RecordingLayer lower;
    std::unique_ptr<Core> core;
    TextSink out;
};

// Writes an upstream and a multicast section for the same VR, so one text serves both distributor
// types. The extra lines are repeated in every level's section.
std::string Levels(uint32_t vr, std::initializer_list<int> ids, const char* extra = "")
{
    std::string text = "[UPSTREAM_VR_1]\nvirtual_remote_id = " + std::to_string(vr) + "\n";
    text += "[MULTICAST_VR_1]\nvirtual_remote_id = " + std::to_string(vr) + "\n";
    for (int id : ids)
        text += "[SERVICE_LEVEL_" + std::to_string(id) + "]\nvirtual_remote_id = " +
                std::to_string(vr) + "\nservice_level_id = " + std::to_string(id) + "\n" + extra;
    return text;
}

TEST(DistributorReport, DepthDemandCountsSegmentsOnARemoteAndBytesElsewhere)
{
    struct Case {
        uint32_t type;
        uint32_t payload;
        uint32_t queued;
        int32_t demand;
    };
    const Case cases[] = {
        {Core::kRemoteDistributor, 100, 250, 3},  // 2.5 segments round up
        {Core::kRemoteDistributor, 500, 250, 1},
        {Core::kRemoteDistributor, 100, 201, 3},
        {Core::kRemoteDistributor, 0, 250, 0},  // no payload size: no demand at all
        {Core::kMulticastDistributor, 100, 250, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queued);
        Distributor d(c.type, 1, Levels(1, {0}), c.payload);
        d.Queue(c.queued);
        // Start values no correct answer would give, so an output left alone can be told from one
        // set to zero.
        uint8_t a = 9, b = 9;
        int32_t rt = 77;
        EXPECT_EQ(d.core->GetDepthDemand(100, &a, &rt, &b), c.demand);
        // Without a payload size the call gives up before it writes its outputs, so rt keeps its
        // 77.
        EXPECT_EQ(rt, c.payload ? 0 : 77);
        EXPECT_EQ(d.core->GetDemand(1, nullptr, nullptr, nullptr), c.demand);
        if (c.payload) {
            EXPECT_EQ(d.core->GetStat(Core::kDepthDemand), c.demand);
        }
    }
}

TEST(DistributorReport, GetDemandAnswersOnlyItsOwnVrAndWritesOnlyGivenPointers)
{
    Distributor d(Core::kRemoteDistributor, 1, Levels(1, {0}));
    uint8_t a = 9, b = 9;
    int32_t rt = 77;
    // Empty: every pointer given is cleared.
    EXPECT_EQ(d.core->GetDemand(1, &a, &rt, &b), 0);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(rt, 0);
    d.Queue(250);
    a = b = 9;
    rt = 77;
    // A foreign VR gets 0 and the outputs stay as they were, unlike the empty case above, which
    // clears them.
    EXPECT_EQ(d.core->GetDemand(2, &a, &rt, &b), 0);
    EXPECT_EQ(a, 9);
    EXPECT_EQ(b, 9);
    EXPECT_EQ(rt, 77);
    // The larger of depth (3 segments) and rate: 80000 bps over 100 ms is 1000 bytes.
    d.SetRate(0, 80000);
    // 1000 bytes in segments of 100 are 10, which beats the 3 from the queue depth.
    EXPECT_EQ(d.core->GetDemand(1, &a, &rt, &b), 10);
    EXPECT_EQ(d.core->GetStat(Core::kRateDemand), 10);
    EXPECT_EQ(d.core->GetDemand(1, nullptr, nullptr, nullptr), 10);
}

TEST(DistributorReport, RateDemandScalesByReliabilityAndClampsTheFactor)
{
    struct Case {
        const char* factors;
        int32_t demand;  // 1000 bytes a level, segments of 100
    };
    // Level 0 is unreliable and level 1 reliable, and each is rounded up to segments before the
    // sum: factors 2 and 0.5 give 2000 and 500 bytes, so 20 + 5 = 25. Negative factors count as 0.
    // The huge one ends at 4294967295 bytes, the largest 32-bit value, which makes 42949672.95 and
    // so 42949673 segments.
    const Case cases[] = {
        {"", 21},  // reliable 1.05: 1050 -> 11, unreliable 1.0: 10
        {"reliable_scale_factor = 2\nunreliable_scale_factor = 0.5\n", 25},
        {"reliable_scale_factor = -3\nunreliable_scale_factor = -1\n", 0},
        {"reliable_scale_factor = 1e12\nunreliable_scale_factor = 0\n", 42949673},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factors);
        // Written out by hand because the factors belong to the VR section and reliable_only to
        // one level, while Levels would add its extra text to both levels.
        std::string text = std::string("[UPSTREAM_VR_1]\nvirtual_remote_id = 1\n") + c.factors;
        text += "[SERVICE_LEVEL_0]\nvirtual_remote_id = 1\nservice_level_id = 0\n";
        text += "[SERVICE_LEVEL_1]\nvirtual_remote_id = 1\nservice_level_id = 1\n"
                "reliable_only = 1\n";
        Distributor d(Core::kRemoteDistributor, 1, text);
        ASSERT_TRUE(d.core->GetServiceLevel(1));
        d.SetRate(0, 80000);
        d.SetRate(1, 80000);
        int32_t rt = 5;
        EXPECT_EQ(d.core->GetRateDemand(100, nullptr, &rt, nullptr), c.demand);
        EXPECT_EQ(rt, 0);
    }
}

TEST(DistributorReport, CollectStatsStartsAtARandomLevel)
{
    Distributor d(Core::kRemoteDistributor, 1, Levels(1, {0, 3, 5}));
    // A null record is accepted. The call comes before the scripted draws exist, so it cannot use
    // one up.
    d.core->CollectStats(nullptr);
    auto ids = [](const NMSRemoteSLStats& record) {
        std::vector<uint32_t> out;
        for (NMSSLStats* entry : record.Entries())
            out.push_back(entry->GetSlId());
        return out;
    };
    ScriptedRandom draws({8, 1});
    NMSRemoteSLStats record(42);
    d.core->CollectStats(&record);  // 8 mod 3: the third level first
    EXPECT_EQ(ids(record), (std::vector<uint32_t>{5, 0, 3}));
    record.Clear();
    d.core->CollectStats(&record);  // then the second of that order
    // The chosen level moves to the front and the new order is kept. Draw 1 picks level 0 from 5,
    // 0, 3 and gives 0, 5, 3; a plain rotation would have given 0, 3, 5.
    EXPECT_EQ(ids(record), (std::vector<uint32_t>{0, 5, 3}));
    record.Clear();
}

TEST(DistributorReport, ConsoleWords)
{
    Distributor d(Core::kRemoteDistributor, 1, Levels(1, {0, 2}));
    const std::string usage = std::string("Usage:\t") + d.core->GetCommandList();
    // rfind from position 0 tests for a prefix, so words added at the end of the list do not break
    // this.
    EXPECT_EQ(usage.rfind("Usage:\tactive|reset|demand|chop|assembler|pkt_id_mgr|sl {ID|*|dumpb "
                          "{up|down} <count> <size>}|params|gparams",
                          0),
              0u);
    struct Case {
        std::vector<const char*> words;
        std::string out;
    };
    // Most words with missing arguments answer with a usage text, but "sl" without a number prints
    // nothing. The id 70000 does not fit in 16 bits and must be refused as typed, not cut down to
    // 4464.
    const std::vector<Case> cases = {
        {{}, usage},
        {{"sl", "40"}, "Invalid Service Level ID\n"},
        {{"sl", "1"}, "Invalid Service Level ID\n"},
        {{"sl"}, ""},
        {{"sl", "x"}, ""},
        {{"chop"}, "Usage:\tparams|stats"},
        {{"chop", "other"}, "Usage:\tparams|stats"},
        {{"assembler", "list"}, "Total 0 assemblers based on SRC HDLC: \n"},
        {{"assembler", "5"}, "Invalid assembler ID 5\n"},
        {{"assembler", "70000"}, "Invalid assembler ID 70000\n"},
        {{"assembler"}, "Usage:\tlist|{ID <Command>}"},
        {{"assembler", "x"}, "Usage:\tlist|{ID <Command>}"},
        {{"dumpb", "up", "3"}, usage},
        {{"dumpb", "sideways", "3", "4"}, ""},
        {{"active"}, ""},  // nothing sent yet
    };
    for (const Case& c : cases) {
        std::string line;
        for (const char* w : c.words)
            line += std::string(w) + " ";
        EXPECT_EQ(d.Run(c.words), c.out) << line;
    }
    // The level's own command runs with the words after its id, on one or on every level.
    const std::string level_usage = std::string("Usage:\t") +
                                    d.core->GetServiceLevel(2)->GetCommandList();
    EXPECT_EQ(d.Run({"sl", "2"}), level_usage);
    // Two levels are configured, so the star prints the usage twice.
    EXPECT_EQ(d.Run({"sl", "*"}), level_usage + level_usage);
    EXPECT_NE(d.Run({"chop", "params"}).find("tx_passthru"), std::string::npos);
    EXPECT_NE(d.Run({"stats"}).find("depth_demand"), std::string::npos);

    // "demand": the next demand computations are traced to the session.
    d.Queue(250);
    EXPECT_EQ(d.Run({"demand"}), "");
    EXPECT_EQ(d.core->GetDepthDemand(100, nullptr, nullptr, nullptr), 3);
    // The trace shows the 3 segments times the payload size, 300 bytes, not the 250 queued. The
    // empty level 2 gets its line too.
    EXPECT_EQ(d.out.Take(),
              "ServiceLevel_0 Depth Demand 300 [Bytes] RT 0 [Bytes] FLAG [N] for 100 msec\n"
              "ServiceLevel_2 Depth Demand 0 [Bytes] RT 0 [Bytes] FLAG [N] for 100 msec\n"
              "REMOTE_DISTRIBUTOR_VR1 Depth Demand 300 [Bytes] RT 0 [Bytes] FLAG [N]\n\n");
}

TEST(DistributorReport, StatusShowsLevelsByGroupAndNothingWhenNoneIsShown)
{
    Distributor d(Core::kRemoteDistributor, 1, Levels(1, {0}));
    TextSink out;
    // The level is configured but has had no traffic, so not even the table header may appear.
    d.core->PrintActiveServiceLevels(&out);
    EXPECT_EQ(out.Take(), "");
    d.core->PrintServiceLevels(nullptr, false);
    d.core->PrintOwnStatus(&out);
    const std::string all = out.Take();
    EXPECT_EQ(all.rfind("Serv Lvl Name   SL-Id  DepthBytes DepthPkts TxBytes    TxPkts   "
                        "DropPkts RjtPkts Bps      Pps \r\n\n[",
                        0),
              0u)
        << all;
    // One configured level gives one bracketed entry.
    EXPECT_EQ(std::count(all.begin(), all.end(), '['), 1);
    d.core->PrintStatus("", &out);
    EXPECT_NE(out.Take().find(" BESTEFFORT"), std::string::npos);
}

}  // namespace
