// The satellite column: its per-virtual-remote distributors follow the UPSTREAM_VR_ groups of
// each reload (one per id, ids 1-255, rebuilt from scratch), both distributor multiplexers
// map them, the data rate reaches every one, and the column's packets reach the distributor
// of their key.
#include "control/SatelliteColumn.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/Options.h"
#include "messages/MssgBuf.h"
#include "net/ConfigReaders.h"
#include "runtime/ByteOrder.h"
#include "runtime/Print.h"
#include "runtime/String.h"
#include "runtime/test/LogCapture.h"

namespace Corvane {
namespace {

// A timer root that accepts each request to reschedule but arms nothing. The column's timers can
// be started in these tests, yet none of them runs out on its own.
class NoRoot : public Timer::Manager {
public:
    NoRoot() : Manager("t44-root", 0) {}
    bool Reschedule() override { return true; }
};

class SatelliteColumnTest : public ::testing::Test {
protected:
    static std::unique_ptr<Options> Parse(const std::string& text)
    {
        auto options = std::make_unique<Options>();
        // A function that returns a value cannot use the ASSERT macros, so a text that does not
        // parse is reported here and the caller still gets the options object.
        EXPECT_TRUE(options->Parse(text.c_str(), true)) << text;
        return options;
    }
    // The keys with a distributor, in ascending order.
    static std::vector<int> Keys(const Column::Satellite& column)
    {
        std::vector<int> keys;
        // The scan goes one past the highest valid id, 255, so that a distributor wrongly made for
        // 256 would be found. For each key found, both multiplexers must map the same object.
        for (int key = 0; key <= 256; ++key)
            if (column.FindDistributor(uint16_t(key))) {
                keys.push_back(key);
                EXPECT_EQ(column.dist_down.FindMapping(uint16_t(key)),
                          column.dist_up.FindMapping(uint16_t(key)))
                    << "both multiplexers map key " << key;
            }
        return keys;
    }

    LogCapture m_log;  // keeps the column's messages out of the test's output
    // The column keeps pointers to the root and to the VLAN table. As members of the fixture both
    // outlive the columns, which are locals of the tests.
    NoRoot m_root;
    Config::VLANInterface m_vlans;
};

TEST_F(SatelliteColumnTest, VirtualRemoteGroupsMakeOneDistributorPerId)
{
    // Each row gives the groups, the expected result of the reload and the keys that must exist
    // afterwards. Key 0, the default distributor, is there in each row, even after a failure. Ids
    // 256 and 300 are passed over without failing the reload. Group names need exactly one suffix
    // part but may be in lower case, so of the three odd names only [upstream_vr_c] counts and
    // yields key 9.
    struct Case {
        const char* name;
        std::string groups;
        bool result;
        std::vector<int> keys;
    } cases[] = {
        {"no group", "", true, {0}},
        {"two groups, one id", "[UPSTREAM_VR_A]\nvirtual_remote_id = 5\n"
                               "[UPSTREAM_VR_B]\nvirtual_remote_id = 5\n",
         true, {0, 5}},
        {"ids 0, 255, 256 and 300", "[UPSTREAM_VR_1]\nvirtual_remote_id = 0\n"
                                    "[UPSTREAM_VR_2]\nvirtual_remote_id = 300\n"
                                    "[UPSTREAM_VR_3]\nvirtual_remote_id = 255\n"
                                    "[UPSTREAM_VR_4]\nvirtual_remote_id = 256\n",
         true, {0, 255}},
        {"names not taken", "[UPSTREAM_VR_X_Y]\nvirtual_remote_id = 7\n"
                            "[UPSTREAM_VR]\nvirtual_remote_id = 8\n"
                            "[upstream_vr_c]\nvirtual_remote_id = 9\n",
         true, {0, 9}},
        // The distributors themselves refuse a VR group without its id.
        {"an id missing", "[UPSTREAM_VR_A]\nvirtual_remote_id = 3\n[UPSTREAM_VR_B]\n"
                          "[UPSTREAM_VR_C]\nvirtual_remote_id = 4\n",
         false, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh column per row, so no distributor of an earlier row is left. With both flags
        // set, the default and the per-remote distributors are all of the remote kind.
        Column::Satellite column(&m_vlans, "sat0", true, true);
        column.SetManager(&m_root);
        auto options = Parse(c.groups);
        EXPECT_EQ(c.result, column.ReloadQoS(options.get()));
        EXPECT_EQ(c.keys, Keys(column));
        for (int key : Keys(column))
            EXPECT_EQ(QoS::Distributor::Core::kRemoteDistributor,
                      column.FindDistributor(uint16_t(key))->GetDistributorType());
    }
}

TEST_F(SatelliteColumnTest, EachReloadRebuildsTheDistributorsAndAppliesTheRate)
{
    // The first flag alone gives one distributor per virtual remote, but of the generic kind; the
    // remote kind takes both flags.
    Column::Satellite column(&m_vlans, "sat0", true, false);
    column.SetManager(&m_root);
    EXPECT_EQ(0u, column.GetDataRate()) << "the rate starts at 0";
    column.SetDataRate(64000);
    EXPECT_EQ(64000u, column.m_distributor.GetDataRate()) << "before any reload: the default";

    auto first = Parse("[UPSTREAM_VR_1]\nvirtual_remote_id = 1\n"
                       "[UPSTREAM_VR_2]\nvirtual_remote_id = 2\n");
    ASSERT_TRUE(column.ReloadQoS(first.get()));
    // The extra parentheses keep the commas of the braced list from being read as separate macro
    // arguments.
    ASSERT_EQ((std::vector<int>{0, 1, 2}), Keys(column));
    EXPECT_EQ(QoS::Distributor::Core::kGenericDistributor, column.FindDistributor(1)->GetDistributorType());
    // The rate of 64000 was set before this distributor existed. The column stores it and hands it
    // to the distributors it builds, so a reload does not reset them to 0.
    EXPECT_EQ(64000u, column.FindDistributor(2)->GetDataRate()) << "the stored rate at reload";
    column.SetDataRate(128000);
    for (int key : {0, 1, 2})
        EXPECT_EQ(128000u, column.FindDistributor(uint16_t(key))->GetDataRate()) << key;

    auto second = Parse("[UPSTREAM_VR_2]\nvirtual_remote_id = 2\n");
    // Ids 1 and 2 were mapped; the new options name 2 alone. The reload works from the groups it
    // is given and does not add to the previous set, so key 1 must be gone from both multiplexers.
    ASSERT_TRUE(column.ReloadQoS(second.get()));
    EXPECT_EQ((std::vector<int>{0, 2}), Keys(column)) << "VR 1's group went, so did its distributor";
    EXPECT_EQ(nullptr, column.dist_up.FindMapping(1));

    // The highest virtual remote takes a new rate too.
    auto top = Parse("[UPSTREAM_VR_255]\nvirtual_remote_id = 255\n");
    // 255 is the upper end of the id range, where a loop that stops one short while spreading the
    // rate would miss a distributor.
    ASSERT_TRUE(column.ReloadQoS(top.get()));
    ASSERT_NE(nullptr, column.FindDistributor(255));
    column.SetDataRate(256000);
    EXPECT_EQ(256000u, column.FindDistributor(255)->GetDataRate());
}

TEST_F(SatelliteColumnTest, WithoutThePerVirtualRemoteFlagOnlyTheDefaultExists)
{
    Column::Satellite column(&m_vlans, "sat0", false, true);
    column.SetManager(&m_root);
    auto options = Parse("[UPSTREAM_VR_A]\nvirtual_remote_id = 5\n");
    ASSERT_TRUE(column.ReloadQoS(options.get()));
    EXPECT_EQ(std::vector<int>{0}, Keys(column));
    EXPECT_EQ(QoS::Distributor::Core::kGenericDistributor, column.m_distributor.GetDistributorType())
        << "REMOTE only with both flags";
}

TEST_F(SatelliteColumnTest, ThePacketOfAKeyWithoutDistributorIsDroppedByTheMultiplexer)
{
    Column::Satellite column(&m_vlans, "sat0", true, true);
    column.SetManager(&m_root);
    auto options = Parse("[UPSTREAM_VR_A]\nvirtual_remote_id = 5\n");
    ASSERT_TRUE(column.ReloadQoS(options.get()));
    // Key 5 has a distributor and key 6 has none, so the same packet is accepted once and dropped
    // once.
    for (uint16_t key : {uint16_t(5), uint16_t(6)}) {
        SCOPED_TRACE(key);
        MssgBuf* buf = MssgBuf::Allocate("t44", MssgBuf::kDefaultHeadroom);
        ASSERT_NE(nullptr, buf);
        // The 24 bytes are a 4-byte prefix, with IPv4's EtherType 0x0800 at offset 2, and a
        // 20-byte IPv4 header. 0x45 in byte 4 means version 4 and a header of 5 words, which is 5
        // x 4 = 20 bytes.
        uint8_t* data = buf->AddTrailer(24);
        memset(data, 0, 24);
        StoreBe16(data, 1);
        StoreBe16(data + 2, 0x0800);
        data[4] = 0x45;
        // Both fields get the key, so this test does not depend on which one the multiplexer looks
        // at. The star traffic test further down leaves m_dist_key at 0.
        buf->m_vrid = key;
        buf->m_dist_key = key;
        // A packet without a mapping may be counted under either statistic, so the test watches
        // the sum of the two and not one of them.
        const long dropped = column.dist_down.Count(MUX::Base::kNumDropped) +
                             column.dist_down.Count(MUX::Base::kFailedMatch);
        const bool taken = column.dist_down.PushDown(buf);
        if (key == 5) {
            EXPECT_TRUE(taken) << "queued in VR 5's distributor";
        } else {
            // A refused buffer still belongs to the caller and has to be released here. An
            // accepted one has passed on and must not be touched again.
            if (!taken)
                MssgBuf::Release(buf, "t44");
            EXPECT_GT(column.dist_down.Count(MUX::Base::kNumDropped) +
                          column.dist_down.Count(MUX::Base::kFailedMatch),
                      dropped);
        }
    }
}

// A reload that fails on one virtual remote's group leaves every distributor of the last
// good reload mapped and carrying packets; none of the new ones stays behind.
TEST_F(SatelliteColumnTest, AFailedReloadKeepsTheDistributorsInUse)
{
    Column::Satellite column(&m_vlans, "sat0", true, true);
    column.SetManager(&m_root);
    auto good = Parse("[UPSTREAM_VR_A]\nvirtual_remote_id = 3\n"
                      "[UPSTREAM_VR_B]\nvirtual_remote_id = 4\n"
                      "[SERVICE_LEVEL_4]\nvirtual_remote_id = 4\nservice_level_id = 0\n");
    ASSERT_TRUE(column.ReloadQoS(good.get()));
    // The pointers are kept to compare identity after the failed reload: finding keys 3 and 4
    // mapped would not be enough if they had been rebuilt.
    QoS::Distributor::Core* three = column.FindDistributor(3);
    QoS::Distributor::Core* four = column.FindDistributor(4);
    // The default distributor finds VR 0's group first and reloads; VR 3's new distributor
    // is made before the group without its id fails the reload.
    auto broken = Parse("[UPSTREAM_VR_0]\nvirtual_remote_id = 0\n"
                        "[UPSTREAM_VR_A]\nvirtual_remote_id = 3\n[UPSTREAM_VR_B]\n");
    EXPECT_FALSE(column.ReloadQoS(broken.get()));
    EXPECT_EQ((std::vector<int>{0, 3, 4}), Keys(column));
    EXPECT_EQ(three, column.FindDistributor(3));
    EXPECT_EQ(four, column.FindDistributor(4));
    // A packet of VR 4 still queues in its distributor.
    MssgBuf* buf = MssgBuf::Allocate("t44", MssgBuf::kDefaultHeadroom);
    ASSERT_NE(nullptr, buf);
    // An all-zero packet is enough here because the distributor is chosen by the buffer's fields,
    // not by the packet's content.
    memset(buf->AddTrailer(24), 0, 24);
    buf->m_vrid = 4;
    buf->m_dist_key = 4;
    EXPECT_TRUE(column.dist_down.PushDown(buf));
    // Service level 0 comes from the [SERVICE_LEVEL_4] group of the good options. It still being
    // there, with a packet now queued, shows that the old configuration kept working.
    ASSERT_NE(nullptr, four->GetServiceLevel(0));
    EXPECT_FALSE(four->IsEmpty());
}

// The classifier writes the virtual remote into m_vrid and leaves the distributor key at 0
// (star traffic): each virtual remote's packets still reach its own distributor, both ways.
TEST_F(SatelliteColumnTest, EachVirtualRemotesPacketsReachItsOwnDistributor)
{
    Column::Satellite column(&m_vlans, "sat0", true, true);
    column.SetManager(&m_root);
    auto options = Parse("[UPSTREAM_VR_A]\nvirtual_remote_id = 5\n"
                         "[UPSTREAM_VR_B]\nvirtual_remote_id = 6\n");
    ASSERT_TRUE(column.ReloadQoS(options.get()));
    ASSERT_EQ((std::vector<int>{0, 5, 6}), Keys(column));
    // Builds the same IPv4 packet as above for a given virtual remote. The caller passes it
    // straight into the column.
    auto packet = [](uint16_t vrid) {
        MssgBuf* buf = MssgBuf::Allocate("t44", MssgBuf::kDefaultHeadroom);
        uint8_t* data = buf->AddTrailer(24);
        memset(data, 0, 24);
        StoreBe16(data, 1);
        StoreBe16(data + 2, 0x0800);
        data[4] = 0x45;
        buf->m_vrid = vrid;
        buf->m_dist_key = 0;
        return buf;
    };
    using Core = QoS::Distributor::Core;
    // Without service levels a distributor takes the packet under its own statistic.
    auto taken = [&](Core* distributor) {
        return distributor->GetStat(Core::kNumPushdownNoSlAccept);
    };
    // 6 goes first and 5 second, so the counters checked in between show that a packet counts for
    // its own distributor and for no other, the default included.
    ASSERT_TRUE(column.dist_down.PushDown(packet(6)));
    EXPECT_EQ(1, taken(column.FindDistributor(6)));
    EXPECT_EQ(0, taken(column.FindDistributor(5)));
    EXPECT_EQ(0, taken(&column.m_distributor));
    ASSERT_TRUE(column.dist_down.PushDown(packet(5)));
    EXPECT_EQ(1, taken(column.FindDistributor(5)));
    // The hits are kept per key. Key 0 stays at 0, which shows that the zero in m_dist_key did not
    // send the packets to the default distributor.
    EXPECT_EQ(1u, column.dist_down.Hits(5));
    EXPECT_EQ(1u, column.dist_down.Hits(6));
    EXPECT_EQ(0u, column.dist_down.Hits(0));

    MssgBuf* up = packet(6);
    column.dist_up.PushUp(up);
    EXPECT_EQ(1, column.FindDistributor(6)->GetStat(Core::kNumPushup));
    EXPECT_EQ(0, column.FindDistributor(5)->GetStat(Core::kNumPushup));
    EXPECT_EQ(0, column.m_distributor.GetStat(Core::kNumPushup));
}

}  // namespace
}  // namespace Corvane
