#include "net/core/MacLayer.h"

#include <gtest/gtest.h>

#include "config/Options.h"
#include "net/core/test/LayerFixtures.h"
#include "net/core/test/PoolBooks.h"

using namespace Corvane;

namespace {

const uint8_t kOwnMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
const uint8_t kPeerMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x02};

Bytes Frame(std::initializer_list<uint8_t> after_macs, size_t payload = 20)
{
    Bytes f(kOwnMac, kOwnMac + 6);
    f.insert(f.end(), kPeerMac, kPeerMac + 6);
    f.insert(f.end(), after_macs);
    for (size_t i = 0; i < payload; ++i)
        f.push_back(uint8_t(0x40 + i));
    return f;
}

class MacLayerTest : public PoolBooksTest {
protected:
    void SetUp() override
    {
        PoolBooksTest::SetUp();
        mac.SetUpper(&above);
        mac.SetLower(&below);
    }
    void Configure(long mode, long vid)
    {
        Group group("VLAN");
        group.SetValue("mode", std::to_string(mode).c_str());
        group.SetValue("vid", std::to_string(vid).c_str());
        mac.Reload(&group, kOwnMac);
    }
    MAC::Layer mac;
    Recorder above, below;
};

TEST_F(MacLayerTest, ReceivedFramesBecomePrefixedPackets)
{
    struct Case {
        const char* what;
        long mode, vid;
        Bytes frame;
        bool delivered;
        Bytes prefix;
        MAC::Layer::Counter counted;
    } cases[] = {
        {"untagged, trunk",
         1,
         1,
         Frame({0x08, 0x00}),
         true,
         {0x00, 0x01, 0x08, 0x00},
         MAC::Layer::kRxNorm},
        {"tagged, trunk",
         1,
         1,
         Frame({0x81, 0x00, 0x60, 0x05, 0x08, 0x00}),
         true,
         {0x60, 0x05, 0x08, 0x00},
         MAC::Layer::kRxVlan},
        {"untagged, access 20",
         0,
         20,
         Frame({0x08, 0x06}),
         true,
         {0x00, 0x14, 0x08, 0x06},
         MAC::Layer::kRxNorm},
        {"tagged 5, access 20",
         0,
         20,
         Frame({0x81, 0x00, 0x00, 0x05, 0x08, 0x00}),
         false,
         {},
         MAC::Layer::kRxVlan},
        {"9 bytes", 1, 1, Bytes(9, 0xFF), false, {}, MAC::Layer::kCounterCount},
        {"13 bytes", 1, 1, Bytes(kOwnMac, kOwnMac + 6), false, {}, MAC::Layer::kCounterCount},
        // A tagged header needs 18 bytes: 16 must not be read as a prefix.
        {"16-byte tagged",
         1,
         1,
         Frame({0x81, 0x00, 0x00, 0x05}, 0),
         false,
         {},
         MAC::Layer::kCounterCount},
        {"18-byte tagged",
         1,
         1,
         Frame({0x81, 0x00, 0x00, 0x05, 0x08, 0x00}, 0),
         true,
         {0x00, 0x05, 0x08, 0x00},
         MAC::Layer::kRxVlan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Configure(c.mode, c.vid);
        mac.GetCounters().Reset();
        above.seen.clear();
        EXPECT_TRUE(mac.PushUp(BufferWith(c.frame)));
        ASSERT_EQ(above.seen.size(), c.delivered ? 1u : 0u);
        if (c.delivered) {
            Bytes got = above.seen[0].data;
            EXPECT_EQ(Bytes(got.begin(), got.begin() + 4), c.prefix);
            EXPECT_EQ(got.size(),
                      c.frame.size() - (c.prefix[0] == 0x60 || c.frame[12] == 0x81 ? 14 : 10));
        }
        for (int k = 0; k < MAC::Layer::kCounterCount; ++k)
            EXPECT_EQ(mac.Count(MAC::Layer::Counter(k)), k == c.counted ? 1 : 0) << k;
    }
}

TEST_F(MacLayerTest, PacketsLeaveAsFramesOfTheirVlan)
{
    struct Case {
        const char* what;
        long mode, vid;
        uint16_t tag;
        bool sent;
        Bytes header_tail;  // bytes 12 on
    } cases[] = {
        {"VLAN 1, trunk", 1, 1, 0x0001, true, {0x08, 0x00, 0x45}},
        {"VLAN 9, trunk", 1, 1, 0x2009, true, {0x81, 0x00, 0x20, 0x09, 0x08, 0x00, 0x45}},
        {"VLAN 20, access 20", 0, 20, 0x0014, true, {0x08, 0x00, 0x45}},
        {"VLAN 21, access 20", 0, 20, 0x0015, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Configure(c.mode, c.vid);
        below.seen.clear();
        MssgBuf* buf = BufferWith(Ipv4Packet(17, 4, 1, 2, c.tag));
        memcpy(buf->m_next_hop_mac, kPeerMac, 6);
        EXPECT_TRUE(mac.PushDown(buf));
        ASSERT_EQ(below.seen.size(), c.sent ? 1u : 0u);
        if (!c.sent)
            continue;
        const Bytes& f = below.seen[0].data;
        EXPECT_EQ(Bytes(f.begin(), f.begin() + 6), Bytes(kPeerMac, kPeerMac + 6));
        EXPECT_EQ(Bytes(f.begin() + 6, f.begin() + 12), Bytes(kOwnMac, kOwnMac + 6));
        EXPECT_EQ(Bytes(f.begin() + 12, f.begin() + 12 + c.header_tail.size()), c.header_tail);
    }

    // Without headroom for the header: released, reported taken.
    Configure(1, 1);
    below.seen.clear();
    EXPECT_TRUE(mac.PushDown(BufferWith(Ipv4Packet(17, 4), 8)));
    EXPECT_TRUE(below.seen.empty());
}

TEST_F(MacLayerTest, PrecedenceBecomesThePriorityOfTheTag)
{
    PREC::Layer prec;
    prec.SetLower(&below);
    EXPECT_TRUE(prec.PushDown(BufferWith(Ipv4Packet(17, 4, 1, 2, 0x0009, 0xB8))));
    ASSERT_EQ(below.seen.size(), 1u);
    EXPECT_EQ(LoadBe16(below.seen[0].data.data()), 0xA009);  // priority 5, VLAN 9
    EXPECT_EQ(prec.Packets(), 1);

    Group off("PREC");
    off.SetValue("mode", "0");
    prec.Reload(&off);
    EXPECT_TRUE(prec.PushDown(BufferWith(Ipv4Packet(17, 4, 1, 2, 0x0009, 0xB8))));
    EXPECT_EQ(LoadBe16(below.seen[1].data.data()), 0x0009);

    // No lower layer: released under its own name, still taken.
    PREC::Layer alone;
    MssgBuf* buf = BufferWith(Ipv4Packet(17, 4));
    EXPECT_TRUE(alone.PushDown(buf));
    EXPECT_STREQ(buf->m_released_by, "PRECEDENCE");

    Null::Layer sink;
    MssgBuf* up = BufferWith({1});
    EXPECT_TRUE(sink.PushUp(up));
    EXPECT_STREQ(up->m_released_by, "Null");
    EXPECT_TRUE(sink.PushDown(BufferWith({1})));
}

}  // namespace
