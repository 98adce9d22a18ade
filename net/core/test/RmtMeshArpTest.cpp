#include "net/core/RmtMeshArp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/test/FakeTick.h"

using namespace Corvane;

namespace {

class RecordingOwner : public RmtMeshArp::Owner {
public:
    void Hook23(uint16_t hdlc_address) override { removed.push_back(hdlc_address); }
    std::vector<uint16_t> removed;
};

class TestManager : public Timer::Manager {
public:
    TestManager() : Manager("test", 2) {}
    bool Reschedule() override { return true; }
};

RmtMeshArp::RmtMeshArpEntry Entry(uint16_t hdlc, uint16_t vlan, uint32_t ip, int32_t ttl = 5,
                                  uint16_t inroute_id = 7, uint16_t inroute_index = 2)
{
    return RmtMeshArp::RmtMeshArpEntry{hdlc, vlan, inroute_id, inroute_index, IpAddr(ip), ttl};
}

class RmtMeshArpTest : public testing::Test {
protected:
    void SetUp() override { table.SetManager(&manager); }
    FakeTick tick{1000};
    TestManager manager;
    RecordingOwner owner;
    RmtMeshArp table{&owner};
};

TEST_F(RmtMeshArpTest, ReloadFlushesAndRestartsTheTimer)
{
    EXPECT_EQ(30u, table.GetPeriod());
    EXPECT_FALSE(table.IsActive());
    ASSERT_TRUE(table.Add(Entry(0x11, 5, 0x0A000001)));
    ASSERT_TRUE(table.Add(Entry(0x22, 5, 0x0A000002)));

    // (0, start): the period stays, the timer runs for period x 1000 ms.
    EXPECT_TRUE(table.Reload(0, true));
    EXPECT_EQ(0, table.Count());
    EXPECT_EQ((std::vector<uint16_t>{0x11, 0x22}), owner.removed);
    EXPECT_EQ(30u, table.GetPeriod());
    EXPECT_TRUE(table.IsActive());
    EXPECT_EQ(30000u, table.m_duration);

    // (60, no start): stored, and the running timer is stopped.
    EXPECT_TRUE(table.Reload(60, false));
    EXPECT_EQ(60u, table.GetPeriod());
    EXPECT_FALSE(table.IsActive());
    EXPECT_TRUE(table.Reload(0, true));
    EXPECT_EQ(60000u, table.m_duration);

    // A period whose milliseconds do not fit 32 bits saturates instead of wrapping.
    EXPECT_TRUE(table.Reload(5000000, true));
    EXPECT_EQ(UINT32_MAX, table.m_duration);
}

TEST_F(RmtMeshArpTest, LookupsMatchVlanAndAddressFirstEntryFirst)
{
    ASSERT_TRUE(table.Add(Entry(0x123, 5, 0x0A000001, 5, 7, 2)));
    ASSERT_TRUE(table.Add(Entry(0x456, 5, 0x0A000001, 5, 8, 3)));  // shadowed
    ASSERT_TRUE(table.Add(Entry(0x789, 6, 0x0A000002, 5, 9, 4)));

    struct Case {
        uint16_t vlan;
        uint32_t ip;
        uint16_t hdlc;  // 0: no entry
        uint16_t inroute_id;
        uint16_t inroute_index;
    };
    const Case cases[] = {
        {5, 0x0A000001, 0x123, 7, 2}, {6, 0x0A000002, 0x789, 9, 4},
        {6, 0x0A000001, 0, 0, 0},  // address known on another VLAN only
        {5, 0x0A000002, 0, 0, 0},     {5, 0x0A000003, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "vlan " << c.vlan << " ip " << std::hex << c.ip);
        EXPECT_EQ(c.hdlc, table.FindHdlc(c.vlan, IpAddr(c.ip)));
        EXPECT_EQ(c.hdlc, table.Lookup(c.vlan, IpAddr(c.ip)));

        RmtMeshArp::Request request{0xAAAA, c.vlan, 0xBBBB, 32, IpAddr(c.ip)};
        table.Resolve(&request);
        if (c.hdlc) {
            EXPECT_EQ(c.hdlc, request.m_hdlc_address);
            EXPECT_EQ(c.inroute_id, request.m_inroute_id);
            EXPECT_EQ(c.inroute_index, request.m_inroute_index);
        } else {
            EXPECT_EQ(0xAAAA, request.m_hdlc_address);
            EXPECT_EQ(0xBBBB, request.m_inroute_id);
            EXPECT_EQ(32, request.m_inroute_index);
        }
        EXPECT_EQ(c.vlan, request.m_vlan_id);
        EXPECT_EQ(IpAddr(c.ip), request.m_ip_address);
    }
}

TEST_F(RmtMeshArpTest, EntriesLiveForTtlPlusOneTicks)
{
    ASSERT_TRUE(table.Add(Entry(0x10, 1, 0x0A000001, 0)));
    ASSERT_TRUE(table.Add(Entry(0x30, 1, 0x0A000003, 3)));
    ASSERT_TRUE(table.Add(Entry(0x99, 1, 0x0A000009, -1)));

    table.OnTimeout(0);
    EXPECT_EQ((std::vector<uint16_t>{0x10, 0x99}), owner.removed);
    EXPECT_EQ(0, table.FindHdlc(1, IpAddr(0x0A000001)));
    for (int tick = 2; tick <= 4; ++tick) {
        EXPECT_EQ(0x30, table.FindHdlc(1, IpAddr(0x0A000003))) << "tick " << tick;
        table.OnTimeout(0);
    }
    EXPECT_EQ(0, table.Count());
    EXPECT_EQ((std::vector<uint16_t>{0x10, 0x99, 0x30}), owner.removed);
}

TEST_F(RmtMeshArpTest, FlushTellsTheOwnerOfEveryEntry)
{
    ASSERT_TRUE(table.Add(Entry(1, 1, 1)));
    ASSERT_TRUE(table.Add(Entry(2, 1, 2)));
    table.Flush();
    EXPECT_EQ((std::vector<uint16_t>{1, 2}), owner.removed);
    EXPECT_EQ(0, table.Count());

    RmtMeshArp ownerless(nullptr);
    ASSERT_TRUE(ownerless.Add(Entry(3, 1, 3, 0)));
    ownerless.OnTimeout(0);
    EXPECT_EQ(0, ownerless.Count());
}

TEST(RmtMeshArpInstanceTest, FirstTableIsTheProcessTableWhileItLives)
{
    EXPECT_EQ(nullptr, RmtMeshArp::Instance());
    {
        RmtMeshArp first(nullptr);
        RmtMeshArp second(nullptr);
        EXPECT_EQ(&first, RmtMeshArp::Instance());
    }
    EXPECT_EQ(nullptr, RmtMeshArp::Instance());
}

}  // namespace
