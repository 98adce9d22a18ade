#include "net/core/IGMPLayer.h"

#include <gtest/gtest.h>

#include "net/core/IgmpCodec.h"
#include "net/core/test/RouterFixtures.h"
#include "runtime/Tick.h"

using namespace Corvane;
using namespace Corvane::Router::test;

namespace {

// Netmask 255.255.255.0 for every VLAN (VlanAddresses).
class IGMPLayerTest : public testing::Test {
protected:
    IGMPLayerTest()
    {
        addresses.own[1] = Ip("10.1.2.3");
        addresses.own[4] = Ip("10.4.0.1");
        igmp.SetUpper(&up);
        igmp.SetLower(&down);
        igmp.SetManager(&timers);
    }
    ~IGMPLayerTest() override { SetRandomSource(nullptr); }

    MssgBuf* Query(uint16_t vlan, const char* group, uint8_t max_response)
    {
        string error;
        MssgBuf* buf = Router::BuildIgmpV2Packet(vlan, A("224.0.0.1"), A("10.1.2.9"), kIgmpQuery,
                                                 A(group), error);
        uint8_t* m = buf->Data() + 24;
        m[1] = max_response;
        IgmpSetChecksum(m, 8, error);
        return buf;
    }

    VlanAddresses addresses;
    Recorder up{"up"}, down{"down"};
    StandaloneTimerManager timers;
    IGMP::Layer igmp{&addresses};
};

TEST_F(IGMPLayerTest, JoinReportsLeaveAndTheSourceIsTheSubnet)
{
    EXPECT_TRUE(igmp.AddGroup(1, A("239.1.2.3")));
    EXPECT_TRUE(igmp.AddGroup(1, A("239.1.2.3")));
    EXPECT_EQ(igmp.GetGroups().size(), 1u);
    IGMP::GroupTimer* timer = igmp.FindGroup(1, A("239.1.2.3"));
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->m_duration, 1u);
    timer->Expire(GetTick());
    ASSERT_EQ(up.seen.size(), 2u);
    const Bytes& v2 = up.seen[0].data;
    const Bytes& v3 = up.seen[1].data;
    EXPECT_EQ(v2[24], 0x16);
    EXPECT_EQ(v3[24], 0x22);
    EXPECT_EQ(v3[32], 2);  // MODE_IS_EXCLUDE
    for (const Bytes* b : {&v2, &v3}) {
        EXPECT_EQ(LoadBe32(&(*b)[4 + 12]), A("10.1.2.0"));
        EXPECT_EQ(LoadBe32(&(*b)[4 + 16]), A("239.1.2.3"));
    }
    EXPECT_EQ(timer->m_duration, IGMP::GroupTimer::kReportIntervalMs);

    igmp.RemoveGroup(1, A("239.1.2.3"));
    timer->Expire(GetTick());
    ASSERT_EQ(up.seen.size(), 4u);
    EXPECT_EQ(up.seen[2].data[24], 0x17);
    EXPECT_EQ(up.seen[3].data[24], 0x22);
    EXPECT_EQ(up.seen[3].data[32], 3);  // CHANGE_TO_INCLUDE_MODE
    EXPECT_TRUE(igmp.GetGroups().empty());

    igmp.RemoveGroup(1, A("239.9.9.9"));  // unknown: nothing
    EXPECT_TRUE(igmp.GetGroups().empty());
}

TEST_F(IGMPLayerTest, QueriesRescheduleJoinedGroupsOfTheirVlan)
{
    SetRandomSource([] { return 2147483647; });  // the largest delay
    igmp.AddGroup(1, A("239.1.1.1"));
    igmp.AddGroup(1, A("239.2.2.2"));
    igmp.AddGroup(4, A("239.1.1.1"));
    for (IGMP::GroupTimer* t : igmp.GetGroups())
        t->Start(IGMP::GroupTimer::kReportIntervalMs);
    igmp.RemoveGroup(1, A("239.2.2.2"));

    // A general query with max response 0: every joined group of VLAN 1 within 10 s; passed
    // on unchanged.
    MssgBuf* query = Query(1, "0.0.0.0", 0);
    Bytes sent(query->Data(), query->Data() + query->m_length);
    EXPECT_TRUE(igmp.PushDown(query));
    ASSERT_EQ(down.seen.size(), 1u);
    EXPECT_EQ(down.seen[0].data, sent);
    EXPECT_EQ(igmp.FindGroup(1, A("239.1.1.1"))->m_duration, 10000u);
    EXPECT_EQ(igmp.FindGroup(1, A("239.2.2.2"))->m_duration, 1u);  // leaving: untouched
    EXPECT_EQ(igmp.FindGroup(4, A("239.1.1.1"))->m_duration, IGMP::GroupTimer::kReportIntervalMs);

    // A group-specific query with max response 25: that group only, within 2.5 s; a leaving
    // group is not rescheduled.
    EXPECT_TRUE(igmp.PushDown(Query(4, "239.1.1.1", 25)));
    EXPECT_EQ(igmp.FindGroup(4, A("239.1.1.1"))->m_duration, 2500u);
    EXPECT_TRUE(igmp.PushDown(Query(1, "239.2.2.2", 25)));
    EXPECT_EQ(igmp.FindGroup(1, A("239.2.2.2"))->m_duration, 1u);

    // A broken message is dropped, not passed on.
    MssgBuf* bad = Query(1, "0.0.0.0", 0);
    bad->Data()[24 + 2] ^= 1;
    EXPECT_TRUE(igmp.PushDown(bad));
    MssgBuf* cut = Query(1, "0.0.0.0", 0);
    cut->m_length -= 1;
    EXPECT_TRUE(igmp.PushDown(cut));
    EXPECT_EQ(down.seen.size(), 3u);
}

}  // namespace

namespace {

// A group handed to another column goes without a leave: its timer is gone, and only the other
// group reports.
TEST_F(IGMPLayerTest, ADroppedGroupSendsNothing)
{
    igmp.AddGroup(1, A("239.192.0.0"));
    igmp.AddGroup(4, A("239.4.4.4"));
    EXPECT_TRUE(igmp.DropGroup(1, A("239.192.0.0")));
    EXPECT_FALSE(igmp.DropGroup(1, A("239.192.0.0")));
    EXPECT_EQ(nullptr, igmp.FindGroup(1, A("239.192.0.0")));
    ASSERT_EQ(1u, igmp.GetGroups().size());
    igmp.GetGroups().front()->Expire(GetTick());
    ASSERT_EQ(2u, up.seen.size()) << "only the other group's reports";
    for (const auto& seen : up.seen)
        EXPECT_EQ(LoadBe32(&seen.data[4 + 16]), A("239.4.4.4"));
}

}  // namespace
