// The stack's columns as built: what goes up the Ethernet column by ethertype, the roads
// down both columns, and where the internal column's dead ends finish.
#include "net/core/Columns.h"

#include <gtest/gtest.h>

#include "config/Options.h"
#include "runtime/PacketHeader.h"
#include "net/core/test/Hookup.h"
#include "net/core/test/LanColumn.h"
#include "net/core/test/LayerFixtures.h"
#include "net/core/test/PoolBooks.h"
#include "net/core/IgmpCodec.h"
#include "net/core/RouterLayer.h"
#include "runtime/ByteOrder.h"

namespace Corvane {
namespace {

const uint8_t kOwnMac[6] = {0x02, 0x18, 0x00, 0x00, 0x00, 0x01};
const uint8_t kPeerMac[6] = {0x02, 0x18, 0x00, 0x00, 0x00, 0x02};

// An Ethernet frame to the unit: header (tagged when vlan is not 1), ethertype, payload.
Bytes Frame(uint16_t ethertype, const Bytes& payload, uint16_t vlan = 1)
{
    Bytes f(12);
    memcpy(&f[0], kOwnMac, 6);
    memcpy(&f[6], kPeerMac, 6);
    if (vlan != 1) {
        f.push_back(0x81);
        f.push_back(0x00);
        f.push_back(uint8_t(vlan >> 8));
        f.push_back(uint8_t(vlan));
    }
    f.push_back(uint8_t(ethertype >> 8));
    f.push_back(uint8_t(ethertype));
    f.insert(f.end(), payload.begin(), payload.end());
    while (f.size() < 60)
        f.push_back(0);
    return f;
}

// An ARP request for 10.1.0.1 from 10.1.0.2.
Bytes ArpRequest()
{
    Bytes a(28, 0);
    StoreBe16(&a[0], 1);
    StoreBe16(&a[2], 0x0800);
    a[4] = 6;
    a[5] = 4;
    StoreBe16(&a[6], 1);
    memcpy(&a[8], kPeerMac, 6);
    StoreBe32(&a[14], 0x0A010002);
    StoreBe32(&a[24], 0x0A010001);
    return a;
}

class ColumnsTest : public PoolBooksTest {
protected:
    void SetUp() override
    {
        PoolBooksTest::SetUp();
        vlans.own[1] = IpAddr(0x0A010001);
        vlans.own[5] = IpAddr(0x0A050001);
        eth0.SetManager(&manager);
        int0.SetManager(&manager);
        eth0.ip.SetUpper(&router);
        eth0.shim.SetLower(&device);
        int0.ip.SetUpper(&router);
        Options options;
        ASSERT_TRUE(eth0.Reload(&options, kOwnMac));
        ASSERT_TRUE(int0.Reload(&options));
    }
    void TearDown() override
    {
        eth0.SetManager(nullptr);
        int0.SetManager(nullptr);
        PoolBooksTest::TearDown();
    }

    StandaloneTimerManager manager;
    VlanAddresses vlans;
    Recorder router{"router"};
    Recorder device{"device"};
    Column::Ethernet eth0{&vlans, "eth0"};
    Column::Internal int0{&vlans, "int0"};
};

TEST_F(ColumnsTest, FramesGoUpByEthertype)
{
    Bytes ip = Ipv4Packet(17, 12);
    Bytes ip_payload(ip.begin() + 4, ip.end());
    struct Case {
        const char* what;
        Bytes frame;
        bool reaches_router;
        uint16_t vlan;
    } cases[] = {
        {"IPv4", Frame(0x0800, ip_payload), true, 1},
        {"IPv4 on VLAN 5", Frame(0x0800, ip_payload, 5), true, 5},
        {"ARP", Frame(0x0806, ArpRequest()), false, 0},
        {"IPv6", Frame(0x86DD, Bytes(40, 0x60)), false, 0},
        {"another ethertype", Frame(0x88CC, Bytes(20, 1)), false, 0},
    };
    long failed = eth0.mac_mux.Count(MUX::Base::kFailedMatch);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        router.seen.clear();
        EXPECT_TRUE(eth0.shim.PushUp(BufferWith(c.frame)));
        ASSERT_EQ(c.reaches_router ? 1u : 0u, router.seen.size());
        if (c.reaches_router) {
            // The MAC layer made the link prefix: VLAN, then ethertype 0x0800.
            EXPECT_EQ(c.vlan, LoadBe16(&router.seen[0].data[0]) & 0x0FFF);
            EXPECT_EQ(0x0800, LoadBe16(&router.seen[0].data[2]));
            const Bytes& seen = router.seen[0].data;
            ASSERT_GE(seen.size(), ip.size());
            EXPECT_EQ(ip_payload, Bytes(seen.begin() + 4, seen.begin() + long(ip.size())));
        }
    }
    // The two frames of unknown ethertype were dropped by the MAC multiplexer.
    EXPECT_EQ(failed + 2, eth0.mac_mux.Count(MUX::Base::kFailedMatch));
    // The ARP request ended in the ARP layer, which learned its sender.
    uint8_t mac[6] = {};
    EXPECT_TRUE(eth0.arp.Lookup(1, IpAddr(0x0A010002), mac));
    EXPECT_EQ(0, memcmp(mac, kPeerMac, 6));
}

TEST_F(ColumnsTest, TheRoadsDownAndTheirEnds)
{
    EXPECT_EQ("router<=MUX-IP=>PRECEDENCE=>arp=>MAC-Layer=>shim=>device", HookupNames(eth0.ip));
    // IGMP goes down through the IGMP layer and on to precedence.
    EXPECT_EQ(&eth0.igmp, eth0.ip.FindMapping(2));
    EXPECT_EQ(&eth0.prec, eth0.igmp.GetLower());
    // The internal column: each protocol to its layer, all ending at the stripper and shim.
    struct Mapping {
        uint16_t protocol;
        ::Protocol* layer;
        ::Protocol* below;
    } mappings[] = {{17, &int0.udp, &int0.stripper},
                    {6, &int0.tcp, &int0.stripper},
                    {1, &int0.icmp, &int0.stripper},
                    {2, &int0.igmp, &int0.null}};
    for (const Mapping& m : mappings) {
        SCOPED_TRACE(m.protocol);
        EXPECT_EQ(m.layer, int0.ip.FindMapping(m.protocol));
        EXPECT_EQ(m.below, m.layer->GetLower());
        EXPECT_EQ(&int0.ip, m.layer->GetUpper());
    }
    EXPECT_EQ("router<=MUX-IP=>int0=>shim=>Null", HookupNames(int0.ip));

    // With nothing below the internal shim, a packet for the own host ends in the null layer;
    // so does whatever the IGMP layer passes down.
    EXPECT_TRUE(int0.ip.PushDown(BufferWith(Ipv4Packet(17, 8, 1024, 53))));
    Bytes igmp = Ipv4Packet(2, 8);
    igmp[4 + 20] = 0x11;  // a general query
    SetIpv4HeaderChecksum(&igmp[4]);
    EXPECT_TRUE(int0.ip.PushDown(BufferWith(igmp)));
    // An attached own host receives the stripped packet (no link prefix).
    Recorder host{"host"};
    int0.shim.SetLower(&host);
    Bytes udp = Ipv4Packet(17, 8, 1024, 53);
    EXPECT_TRUE(int0.ip.PushDown(BufferWith(udp)));
    ASSERT_EQ(1u, host.seen.size());
    EXPECT_EQ(Bytes(udp.begin() + 4, udp.end()), host.seen[0].data);
}

// The router's queries on the own host's column go on to the host (a host that never hears
// them never answers, and its memberships age out); reports and leaves, the other hosts' or
// the unit's own, still end in the null layer.
TEST_F(ColumnsTest, QueriesReachTheOwnHostOtherIgmpDoesNot)
{
    Recorder host{"host"};
    int0.shim.SetLower(&host);
    const uint32_t group = 0xEF010203;  // 239.1.2.3
    struct Case {
        const char* what;
        bool v3;
        uint8_t type;
        uint32_t group;
        bool delivered;
    } cases[] = {
        {"general query", false, kIgmpQuery, 0, true},
        {"group query", false, kIgmpQuery, group, true},
        {"v3 group query", true, kIgmpQuery, group, true},
        {"v2 report", false, kIgmpReportV2, group, false},
        {"v3 report", true, kIgmpReportV3, group, false},
        {"leave", false, kIgmpLeave, group, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.seen.clear();
        string error;
        const uint32_t destination = c.group ? c.group : 0xE0000001;
        MssgBuf* buf =
            c.v3 ? Router::BuildIgmpV3Packet(1, destination, 0x0A010001, c.type, c.group, error)
                 : Router::BuildIgmpV2Packet(1, destination, 0x0A010001, c.type, c.group, error);
        ASSERT_NE(nullptr, buf) << error.Text();
        Bytes sent(buf->Data() + MssgBuf::kLinkPrefix, buf->Data() + buf->m_length);
        EXPECT_TRUE(int0.ip.PushDown(buf));
        if (c.delivered) {
            // From 0.0.0.0: the host's kernel refuses its own address as a source.
            StoreBe32(&sent[12], 0);
            SetIpv4HeaderChecksum(&sent[0]);
            ASSERT_EQ(1u, host.seen.size());
            EXPECT_EQ(sent, host.seen[0].data);
        } else {
            EXPECT_TRUE(host.seen.empty());
        }
    }
    EXPECT_EQ(&int0.stripper, int0.igmp.GetQueryLower());
    EXPECT_EQ(nullptr, eth0.igmp.GetQueryLower());
}

}  // namespace
}  // namespace Corvane
