#include "net/core/ARPLayer.h"

#include <gtest/gtest.h>

#include <memory>

#include "config/Options.h"
#include "net/core/test/LanColumn.h"
#include "net/core/test/LayerFixtures.h"
#include "net/core/test/PoolBooks.h"
#include "runtime/test/FakeTick.h"
#include "runtime/test/TextSink.h"

using namespace Corvane;

namespace {

const uint8_t kOwnMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
const uint8_t kPeerMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x02};
constexpr uint32_t kOwnIp = 0x0A050001;   // 10.5.0.1
constexpr uint32_t kPeerIp = 0x0A050002;  // 10.5.0.2

// An ARP packet behind its link prefix.
Bytes Arp(uint16_t vlan, uint16_t op, const uint8_t* sha, uint32_t spa, const uint8_t* tha,
          uint32_t tpa)
{
    Bytes b(32, 0);
    StoreBe16(&b[0], vlan);
    StoreBe16(&b[2], 0x0806);
    StoreBe16(&b[4], 1);
    StoreBe16(&b[6], 0x0800);
    b[8] = 6;
    b[9] = 4;
    StoreBe16(&b[10], op);
    memcpy(&b[12], sha, 6);
    StoreBe32(&b[18], spa);
    memcpy(&b[22], tha, 6);
    StoreBe32(&b[28], tpa);
    return b;
}

class ARPLayerTest : public PoolBooksTest {
protected:
    void SetUp() override
    {
        PoolBooksTest::SetUp();
        addresses.own[1] = IpAddr(kOwnIp);
        addresses.own[5] = IpAddr(kOwnIp);
        arp.SetManager(&manager);
        arp.SetLower(&below);
        Reload("1", "0");
    }
    void TearDown() override
    {
        owned.reset();  // releases what still waits
        PoolBooksTest::TearDown();
    }
    void Reload(const char* query, const char* reply)
    {
        Group group("ARP");
        group.SetValue("query", query);
        group.SetValue("reply", reply);
        ASSERT_TRUE(arp.Reload(&group, kOwnMac));
    }
    MssgBuf* Packet(uint16_t vlan, uint32_t next_hop, uint8_t mark = 0)
    {
        Bytes p = Ipv4Packet(17, 4, 1, 2, vlan);
        p.back() = mark;
        MssgBuf* buf = BufferWith(p);
        buf->m_next_hop = next_hop;
        return buf;
    }
    bool IsRequestFor(const Recorder::Seen& s, uint16_t vlan, uint32_t ip)
    {
        return s.data.size() == 32 && LoadBe16(&s.data[0]) == vlan &&
               LoadBe16(&s.data[2]) == 0x0806 && LoadBe16(&s.data[10]) == 1 &&
               LoadBe32(&s.data[28]) == ip && LoadBe32(&s.data[18]) == kOwnIp &&
               memcmp(&s.data[12], kOwnMac, 6) == 0 && s.mac[0] == 0xFF;
    }
    void Tick(int times)
    {
        for (int i = 0; i < times; ++i)
            arp.OnTimeout(0);
    }

    FakeTick tick{1000};
    StandaloneTimerManager manager;
    VlanAddresses addresses;
    std::unique_ptr<ARP::Layer> owned{new ARP::Layer(&addresses)};
    ARP::Layer& arp = *owned;
    Recorder below;
};

TEST_F(ARPLayerTest, WaitingPacketsLeaveInOrderOnTheReply)
{
    EXPECT_TRUE(arp.PushDown(Packet(5, kPeerIp, 1)));
    EXPECT_TRUE(arp.PushDown(Packet(5, kPeerIp, 2)));
    ASSERT_EQ(below.seen.size(), 1u);
    EXPECT_TRUE(IsRequestFor(below.seen[0], 5, kPeerIp));
    EXPECT_EQ(arp.PendingCount(), 2u);
    EXPECT_EQ(arp.Count(ARP::Layer::kQueries), 1);

    MssgBuf* reply = BufferWith(Arp(5, 2, kPeerMac, kPeerIp, kOwnMac, kOwnIp));
    EXPECT_FALSE(arp.PushUp(reply));  // learnt; the caller releases the reply
    MssgBuf::Release(reply, "test");
    ASSERT_EQ(below.seen.size(), 3u);
    for (int i : {1, 2}) {
        EXPECT_EQ(below.seen[i].data.back(), i);
        EXPECT_EQ(below.seen[i].data.size(), 36u);  // the stored next hop is gone
        EXPECT_EQ(Bytes(below.seen[i].mac, below.seen[i].mac + 6), Bytes(kPeerMac, kPeerMac + 6));
    }
    EXPECT_EQ(arp.PendingCount(), 0u);

    // Resolved now: straight down.
    EXPECT_TRUE(arp.PushDown(Packet(5, kPeerIp, 3)));
    EXPECT_EQ(below.seen.size(), 4u);
    EXPECT_EQ(arp.Count(ARP::Layer::kTxVlan), 3);
}

TEST_F(ARPLayerTest, UnansweredEntryExpiresWithItsPacketsAfterThreeSeconds)
{
    EXPECT_TRUE(arp.PushDown(Packet(1, kPeerIp)));
    Tick(2);
    EXPECT_EQ(arp.PendingCount(), 1u);
    Tick(1);
    EXPECT_EQ(arp.PendingCount(), 0u);
    EXPECT_EQ(arp.GetCache()->Find(1, IpAddr(kPeerIp)), nullptr);
    EXPECT_TRUE(arp.PushDown(Packet(1, kPeerIp)));
    EXPECT_EQ(arp.Count(ARP::Layer::kQueries), 2);
    EXPECT_EQ(arp.PendingCount(), 1u);
}

TEST_F(ARPLayerTest, PendingQueueHoldsAtMost512)
{
    for (int i = 0; i < 513; ++i)
        EXPECT_TRUE(arp.PushDown(Packet(1, kPeerIp)));
    EXPECT_EQ(arp.PendingCount(), 512u);

    // And a packet without 4 bytes of headroom cannot wait.
    ARP::Layer other(&addresses);
    other.SetManager(&manager);
    Group group("ARP");
    other.Reload(&group, kOwnMac);
    MssgBuf* tight = BufferWith(Ipv4Packet(17, 4), 2);
    tight->m_next_hop = kPeerIp;
    EXPECT_TRUE(other.PushDown(tight));
    EXPECT_EQ(other.PendingCount(), 0u);
    other.Deactivate();
}

TEST_F(ARPLayerTest, BroadcastMulticastAndQueryOff)
{
    struct Case {
        const char* what;
        uint32_t hop;
        const char* query;
        Bytes mac;
    } cases[] = {
        {"multicast", 0xEF010203, "1", {0x01, 0x00, 0x5E, 0x01, 0x02, 0x03}},
        {"multicast high bit", 0xE0FF0001, "1", {0x01, 0x00, 0x5E, 0x7F, 0x00, 0x01}},
        {"broadcast", 0xFFFFFFFF, "1", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"unresolved, query off", kPeerIp, "0", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reload(c.query, "0");
        below.seen.clear();
        EXPECT_TRUE(arp.PushDown(Packet(1, c.hop)));
        ASSERT_EQ(below.seen.size(), 1u);  // no request on VLAN 1 with query off
        EXPECT_EQ(Bytes(below.seen[0].mac, below.seen[0].mac + 6), c.mac);
    }
    EXPECT_EQ(arp.GetCache()->Find(1, IpAddr(0xEF010203)), nullptr);
}

TEST_F(ARPLayerTest, RequestsForTheOwnAddressAreAnsweredPerVlan)
{
    struct Case {
        const char* what;
        uint16_t vlan;
        const char* reply;
        bool answered;
    } cases[] = {
        {"VLAN 1, reply 0", 1, "0", false},
        {"VLAN 1, reply 1", 1, "1", true},
        {"VLAN 5, reply 0", 5, "0", true},
    };
    const uint8_t zero[6] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reload("1", c.reply);
        below.seen.clear();
        MssgBuf* request = BufferWith(Arp(c.vlan, 1, kPeerMac, kPeerIp, zero, kOwnIp));
        bool taken = arp.PushUp(request);
        EXPECT_EQ(taken, c.answered);
        if (!taken)
            MssgBuf::Release(request, "test");
        // Learnt either way.
        uint8_t mac[6];
        EXPECT_TRUE(arp.Lookup(c.vlan, IpAddr(kPeerIp), mac));
        ASSERT_EQ(below.seen.size(), c.answered ? 1u : 0u);
        if (c.answered) {
            EXPECT_EQ(below.seen[0].data, Arp(c.vlan, 2, kOwnMac, kOwnIp, kPeerMac, kPeerIp));
            EXPECT_EQ(Bytes(below.seen[0].mac, below.seen[0].mac + 6),
                      Bytes(kPeerMac, kPeerMac + 6));
        }
    }
}

TEST_F(ARPLayerTest, WhatIsLearnt)
{
    const uint8_t zero[6] = {};
    const uint8_t other_mac[6] = {0x02, 0, 0, 0, 0, 3};
    // A gratuitous request (target not the unit) is learnt.
    MssgBuf* gratuitous = BufferWith(Arp(1, 1, kPeerMac, kPeerIp, zero, kPeerIp));
    EXPECT_FALSE(arp.PushUp(gratuitous));
    MssgBuf::Release(gratuitous, "test");
    ASSERT_NE(arp.GetCache()->Find(1, IpAddr(kPeerIp)), nullptr);
    // A reply to another host is not.
    MssgBuf* foreign = BufferWith(Arp(1, 2, other_mac, 0x0A050003, kPeerMac, kPeerIp));
    EXPECT_FALSE(arp.PushUp(foreign));
    MssgBuf::Release(foreign, "test");
    EXPECT_EQ(arp.GetCache()->Find(1, IpAddr(0x0A050003)), nullptr);
    // The same address on two VLANs: two entries.
    arp.Add(5, IpAddr(kPeerIp), other_mac);
    uint8_t mac[6];
    ASSERT_TRUE(arp.Lookup(1, IpAddr(kPeerIp), mac));
    EXPECT_EQ(mac[5], 2);
    ASSERT_TRUE(arp.Lookup(5, IpAddr(kPeerIp), mac));
    EXPECT_EQ(mac[5], 3);
}

TEST_F(ARPLayerTest, PacketsTheLayerCannotReadGoBackUnlearnt)
{
    const uint8_t zero[6] = {};
    Bytes good = Arp(1, 2, kPeerMac, kPeerIp, zero, kOwnIp);
    std::vector<std::pair<const char*, Bytes>> cases;
    for (size_t cut = 4; cut < good.size(); ++cut)
        cases.push_back({"cut", Bytes(good.begin(), good.begin() + cut)});
    Bytes b = good;
    b[8] = 8;  // hardware length 8: the addresses would lie elsewhere
    cases.push_back({"hardware length 8", b});
    b = good;
    b[9] = 16;
    cases.push_back({"protocol length 16", b});
    b = good;
    b[5] = 6;
    cases.push_back({"hardware type 6", b});
    b = good;
    b[6] = 0x86;
    cases.push_back({"protocol 0x86dd", b});
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " " + std::to_string(c.second.size()));
        MssgBuf* buf = BufferWith(c.second);
        EXPECT_FALSE(arp.PushUp(buf));
        MssgBuf::Release(buf, "test");
        EXPECT_EQ(arp.GetCache()->Find(1, IpAddr(kPeerIp)), nullptr);
    }
}

TEST_F(ARPLayerTest, UsedEntriesAreRefreshedBeforeExpiry)
{
    arp.Add(1, IpAddr(kPeerIp), kPeerMac);
    uint8_t mac[6];
    ASSERT_TRUE(arp.Lookup(1, IpAddr(kPeerIp), mac));  // used
    Tick(54);
    EXPECT_EQ(arp.Count(ARP::Layer::kQueries), 0);
    Tick(1);  // TTL 5
    EXPECT_EQ(arp.Count(ARP::Layer::kQueries), 1);
    ASSERT_TRUE(arp.Lookup(1, IpAddr(kPeerIp), mac));  // used again
    Tick(2);  // TTL 3: asked again, and unresolved from now on
    EXPECT_EQ(arp.Count(ARP::Layer::kQueries), 2);
    EXPECT_FALSE(arp.Lookup(1, IpAddr(kPeerIp), mac));

    TextSink out;
    const char* argv[] = {"arp", "table"};
    arp.Command(&out, 2, argv);
    EXPECT_EQ(out.text, "VLAN MAC-Address   IP-Address      [TTL]\r\n"
                        "   1 FFFFFF-FFFFFF  10.5.0.2        [  3] (+)\r\n");
    Tick(3);
    EXPECT_EQ(arp.GetCache()->Find(1, IpAddr(kPeerIp)), nullptr);
    out.text.clear();
    arp.Command(&out, 1, argv);
    EXPECT_EQ(out.text, "USAGE: arp {help|stats|params|table}\r\n");
}

}  // namespace
