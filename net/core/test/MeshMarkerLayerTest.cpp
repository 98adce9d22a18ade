#include "net/core/MeshMarkerLayer.h"

#include <gtest/gtest.h>

#include <memory>

#include "runtime/ByteOrder.h"
#include "messages/MssgBuf.h"
#include "net/core/RmtMeshArp.h"
#include "net/core/test/PoolBooks.h"

using namespace Corvane;

namespace {

// Takes what it is pushed, either way (or refuses it), and remembers the marks the buffer
// carried.
class Recorder : public ::Protocol {
public:
    Recorder() : Protocol("recorder") {}
    bool PushDown(MssgBuf* buf) override { return Take(buf); }
    bool PushUp(MssgBuf* buf) override { return Take(buf); }
    bool Take(MssgBuf* buf)
    {
        ++pushed;
        carrier_id = buf->m_carrier_id;
        dist_key = buf->m_dist_key;
        mesh_peer = buf->m_mesh_peer;
        if (!accept)
            return false;
        MssgBuf::Release(buf, "recorder");
        return true;
    }
    bool accept = true;
    int pushed = 0;
    int32_t carrier_id = -1;
    uint32_t dist_key = 0;
    uint32_t mesh_peer = 0;
};

class MeshMarkerLayerTest : public PoolBooksTest {
protected:
    void SetUp() override
    {
        PoolBooksTest::SetUp();
        marker.SetLower(&below);
    }
    // A packet on the given tag word whose next hop is ip, with distributor key 0x55.
    static MssgBuf* Packet(uint16_t tag, uint32_t ip)
    {
        MssgBuf* buf = NewBuffer();
        if (!buf)
            return nullptr;
        uint8_t* prefix = buf->AddTrailer(24);
        StoreBe16(prefix, tag);
        StoreBe16(prefix + 2, 0x0800);
        buf->m_next_hop = ip;
        buf->m_dist_key = 0x55;
        buf->m_carrier_id = 99;
        return buf;
    }
    MeshMarkerLayer marker;
    Recorder below;
};

TEST_F(MeshMarkerLayerTest, MarksThePeerOfTheNextHopOnItsVlan)
{
    RmtMeshArp table(nullptr);
    ASSERT_TRUE(table.Add({0x123, 5, 7, 2, IpAddr(0x0A000001), 10}));
    ASSERT_TRUE(table.Add({0x321, 8, 4, 32, IpAddr(0x0A000008), 10}));  // index 32: no peer

    struct Case {
        const char* what;
        uint16_t tag;
        uint32_t ip;
        int32_t carrier_id;
        uint32_t dist_key;
        uint32_t mesh_peer;
    };
    const Case cases[] = {
        {"entry on VLAN 5", 0x0005, 0x0A000001, 7, 0x123, 0x123},
        {"priority bits are not the VLAN", 0xA005, 0x0A000001, 7, 0x123, 0x123},
        {"same address on VLAN 6", 0x0006, 0x0A000001, 0, 0x55, 0},
        {"unknown next hop", 0x0005, 0x0A000009, 0, 0x55, 0},
        {"entry with inroute index 32", 0x0008, 0x0A000008, 4, 0x55, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MssgBuf* buf = Packet(c.tag, c.ip);
        ASSERT_NE(nullptr, buf);
        EXPECT_TRUE(marker.PushDown(buf));
        EXPECT_EQ(c.carrier_id, below.carrier_id);
        EXPECT_EQ(c.dist_key, below.dist_key);
        EXPECT_EQ(c.mesh_peer, below.mesh_peer);
    }
}

TEST_F(MeshMarkerLayerTest, WithoutATableNothingIsFound)
{
    ASSERT_EQ(nullptr, RmtMeshArp::Instance());
    MssgBuf* buf = Packet(0x0005, 0x0A000001);
    ASSERT_NE(nullptr, buf);
    EXPECT_TRUE(marker.PushDown(buf));
    EXPECT_EQ(0, below.carrier_id);
    EXPECT_EQ(0x55u, below.dist_key);
}

TEST_F(MeshMarkerLayerTest, RefusedPacketsStayWithTheCaller)
{
    EXPECT_FALSE(marker.PushDown(nullptr));
    EXPECT_EQ(0, below.pushed);

    below.accept = false;
    MssgBuf* buf = Packet(0x0005, 0x0A000001);
    ASSERT_NE(nullptr, buf);
    EXPECT_FALSE(marker.PushDown(buf));
    EXPECT_EQ(1, below.pushed);

    MeshMarkerLayer unlinked;
    EXPECT_FALSE(unlinked.PushDown(buf));
    MssgBuf::Release(buf, "test");  // still ours after both refusals
}

TEST_F(MeshMarkerLayerTest, PassesReceivedPacketsUpUnchanged)
{
    EXPECT_STREQ("mesh_marker", marker.Name());
    RmtMeshArp table(nullptr);
    ASSERT_TRUE(table.Add({0x123, 5, 7, 2, IpAddr(0x0A000001), 10}));
    MssgBuf* buf = Packet(0x0005, 0x0A000001);
    ASSERT_NE(nullptr, buf);
    EXPECT_FALSE(marker.PushUp(buf));  // no upper layer yet: still ours

    Recorder above;
    marker.SetUpper(&above);
    EXPECT_TRUE(marker.PushUp(buf));
    EXPECT_EQ(0x55u, above.dist_key);
    EXPECT_EQ(99, above.carrier_id);
    EXPECT_EQ(0, below.pushed);
}

}  // namespace
