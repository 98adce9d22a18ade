#include "net/core/RouterLayer.h"

#include <gtest/gtest.h>

#include "config/Options.h"
#include "net/core/IgmpCodec.h"
#include "net/core/test/RouterFixtures.h"

using namespace Corvane;
using namespace Corvane::Router;
using namespace Corvane::Router::test;

namespace {

uint16_t Word(const Bytes& b, size_t at)
{
    return LoadBe16(&b[at]);
}
uint32_t Long(const Bytes& b, size_t at)
{
    return LoadBe32(&b[at]);
}

class RouterLayerTest : public testing::Test {
protected:
    // Pushes a packet up eth0; the layer's answer (a refused buffer is released here).
    bool Receive(Layer& layer, MssgBuf* buf)
    {
        bool taken = layer.PushUp(buf);
        if (!taken)
            MssgBuf::Release(buf, "test");
        return taken;
    }
    void SetParam(Layer& layer, const char* key, const char* value)
    {
        Group group("ETH0");
        for (const auto& kv : params)
            group.SetValue(kv.first.c_str(), kv.second.c_str());
        group.SetValue(key, value);
        params.emplace_back(key, value);
        layer.Reload(&group);
    }

    Router3 r;
    std::vector<std::pair<std::string, std::string>> params;
};

TEST_F(RouterLayerTest, UnicastIsRoutedWithTheTtlTakenDownAndTheChecksumKeptRight)
{
    PacketSpec s;
    s.destination = "10.5.0.7";
    s.vlan = 5;
    s.source = "10.5.0.9";
    EXPECT_TRUE(Receive(r.eth0, PacketBuffer(s)));
    ASSERT_EQ(r.eth0_column.below.seen.size(), 1u);
    const Bytes& out = r.eth0_column.below.seen[0].data;
    EXPECT_EQ(out[4 + 8], 63);
    EXPECT_TRUE(VerifyIpv4HeaderChecksum(&out[4]));
    EXPECT_EQ(r.eth0.Count(Layer::kVlanUnicast), 1);

    // The incremental update agrees with a full recomputation for every checksum value,
    // the carry out of bit 15 included.
    for (uint32_t id = 0; id < 0x10000; id += 7) {
        Bytes b = Packet(s);
        StoreBe16(&b[4 + 4], uint16_t(id));
        SetIpv4HeaderChecksum(&b[4]);
        MssgBuf* buf = BufferWith(b);
        ASSERT_TRUE(r.eth0.PushUp(buf));
        const Bytes& o = r.eth0_column.below.seen.back().data;
        ASSERT_TRUE(VerifyIpv4HeaderChecksum(&o[4])) << id;
    }
}

TEST_F(RouterLayerTest, TheNextHopIsTheGatewayOrTheDestinationItself)
{
    PacketSpec s;
    s.destination = "8.8.8.8";
    EXPECT_TRUE(Receive(r.eth0, PacketBuffer(s)));
    ASSERT_EQ(r.sat0_column.below.seen.size(), 1u);
    s.destination = "10.1.1.77";
    EXPECT_TRUE(Receive(r.eth0, PacketBuffer(s)));
    ASSERT_EQ(r.eth0_column.below.seen.size(), 1u);

    uint32_t hop = 0;
    EXPECT_EQ(r.core.Lookup(1, Ip("8.8.8.8"), &hop), &r.sat0);
    EXPECT_EQ(hop, A("192.168.0.1"));
    EXPECT_EQ(r.core.Lookup(1, Ip("10.1.1.77"), &hop), &r.eth0);
    EXPECT_EQ(hop, A("10.1.1.77"));
}

// Buffers that do not hold what the layer reads are dropped as length errors, whatever the
// switches say; the switches only add their own tests.
TEST_F(RouterLayerTest, ABufferThatDoesNotHoldItsPacketIsDroppedWhateverTheSwitches)
{
    PacketSpec s;
    s.destination = "10.1.1.77";
    const Bytes whole = Packet(s);
    for (const char* verify : {"1", "0"}) {
        SetParam(r.eth0, "verify_length", verify);
        SetParam(r.eth0, "verify_checksum", verify);
        SetParam(r.eth0, "verify_version", verify);
        // Every cut of the packet.
        for (size_t cut = 0; cut < whole.size(); ++cut) {
            long before = r.eth0.Count(Layer::kErrorLength);
            Bytes b(whole.begin(), whole.begin() + long(cut));
            EXPECT_TRUE(Receive(r.eth0, BufferWith(b))) << cut;
            EXPECT_EQ(r.eth0.Count(Layer::kErrorLength), before + 1) << cut;
        }
        // A total length above the data, an IHL below 5, a total below the IHL.
        struct Case {
            const char* what;
            uint16_t total;
            uint8_t first;
        } cases[] = {
            {"total above", uint16_t(whole.size() - 3), 0x45},
            {"ihl 4", uint16_t(whole.size() - 4), 0x44},
            {"ihl 0", uint16_t(whole.size() - 4), 0x40},
            {"total below ihl", 19, 0x45},
        };
        for (const Case& c : cases) {
            Bytes b = whole;
            b[4] = c.first;
            StoreBe16(&b[6], c.total);
            SetIpv4HeaderChecksum(&b[4]);
            long before = r.eth0.Count(Layer::kErrorLength);
            EXPECT_TRUE(Receive(r.eth0, BufferWith(b))) << c.what;
            EXPECT_EQ(r.eth0.Count(Layer::kErrorLength), before + 1) << c.what;
        }
    }
    EXPECT_TRUE(r.eth0_column.below.seen.empty());
}

TEST_F(RouterLayerTest, EachHeaderCheckCountsItsOwnError)
{
    PacketSpec s;
    s.destination = "10.1.1.77";
    struct Case {
        const char* what;
        void (*spoil)(Bytes&);
        Layer::Counter counter;
    } cases[] = {
        {"version",
         [](Bytes& b) {
             b[4] = 0x65;
             SetIpv4HeaderChecksum(&b[4]);
         },
         Layer::kErrorVersion},
        {"trailing byte", [](Bytes& b) { b.push_back(0); }, Layer::kErrorLength},
        {"checksum", [](Bytes& b) { b[4 + 10] ^= 1; }, Layer::kErrorChecksum},
        {"source",
         [](Bytes& b) {
             StoreBe32(&b[4 + 12], A("10.9.9.9"));
             SetIpv4HeaderChecksum(&b[4]);
         },
         Layer::kErrorSource},
    };
    for (const Case& c : cases) {
        Bytes b = Packet(s);
        c.spoil(b);
        EXPECT_TRUE(Receive(r.eth0, BufferWith(b))) << c.what;
        EXPECT_EQ(r.eth0.Count(c.counter), 1) << c.what;
    }
    EXPECT_TRUE(r.eth0_column.below.seen.empty());

    // With the switches off the same packets are routed.
    for (const char* key : {"verify_version", "verify_length", "verify_checksum", "verify_source"})
        SetParam(r.eth0, key, "0");
    for (const Case& c : cases) {
        Bytes b = Packet(s);
        c.spoil(b);
        Receive(r.eth0, BufferWith(b));
    }
    EXPECT_EQ(r.eth0_column.below.seen.size(), 4u);

    // A VLAN without an address drops everything.
    s.vlan = 9;
    EXPECT_TRUE(Receive(r.eth0, PacketBuffer(s)));
    EXPECT_EQ(r.eth0.Count(Layer::kErrorVlan), 1);
}

TEST_F(RouterLayerTest, TtlExpiryAnswersWithTimeExceededExceptToTimeExceeded)
{
    PacketSpec s;
    s.ttl = 1;
    s.destination = "8.8.8.8";
    s.source = "10.1.1.2";
    EXPECT_FALSE(Receive(r.eth0, PacketBuffer(s)));
    EXPECT_EQ(r.eth0.Count(Layer::kErrorTtl), 1);
    ASSERT_EQ(r.eth0_column.below.seen.size(), 1u);
    const Bytes& error = r.eth0_column.below.seen[0].data;
    EXPECT_EQ(error[4 + 9], 1);
    EXPECT_EQ(error[4 + 8], 255);
    EXPECT_EQ(Long(error, 4 + 12), A("10.1.1.1"));
    EXPECT_EQ(Long(error, 4 + 16), A("10.1.1.2"));
    EXPECT_EQ(error[24], 11);
    EXPECT_EQ(error[25], 0);
    EXPECT_TRUE(VerifyIcmpChecksum(&error[4]));
    // The quote: the offending header and 8 bytes.
    Bytes offending = Packet(s);
    EXPECT_EQ(Bytes(error.begin() + 32, error.end()),
              Bytes(offending.begin() + 4, offending.begin() + 4 + 28));

    // TTL 1 to the own address is routed unchanged.
    s.destination = "10.1.1.1";
    EXPECT_TRUE(Receive(r.eth0, PacketBuffer(s)));
    ASSERT_EQ(r.int0_column.below.seen.size(), 1u);
    EXPECT_EQ(r.int0_column.below.seen[0].data[4 + 8], 1);

    // A time-exceeded message that expires gets no answer; nor does TTL 0 to a packet without
    // a route back.
    PacketSpec te = s;
    te.protocol = 1;
    te.destination = "8.8.8.8";
    Bytes b = Packet(te);
    b[24] = 11;
    SetIcmpChecksum(&b[4]);
    EXPECT_FALSE(Receive(r.eth0, BufferWith(b)));
    EXPECT_EQ(r.eth0_column.below.seen.size(), 1u);

    // A short packet is quoted whole.
    PacketSpec shorter = s;
    shorter.destination = "8.8.8.8";
    shorter.payload = 3;
    EXPECT_FALSE(Receive(r.eth0, PacketBuffer(shorter)));
    ASSERT_EQ(r.eth0_column.below.seen.size(), 2u);
    EXPECT_EQ(r.eth0_column.below.seen[1].data.size(), 4u + 28 + 23);
}

TEST_F(RouterLayerTest, BroadcastMulticastAndMissingRoutes)
{
    Recorder peer("peer"), rip("rip"), network("network");
    r.eth0.SetPeer(&peer);
    r.eth0.SetRip(&rip);
    r.eth0.SetMulticast(&network);
    struct Case {
        const char* destination;
        Recorder* target;
        Layer::Counter counter;
        uint32_t next_hop;
    } cases[] = {
        {"255.255.255.255", &peer, Layer::kNormBroadcast, 0xFFFFFFFFu},
        {"10.1.1.255", &peer, Layer::kNormBroadcast, 0xFFFFFFFFu},
        {"224.0.0.9", &rip, Layer::kNormMulticast, A("224.0.0.9")},
        {"239.1.2.3", &network, Layer::kNormMulticast, A("239.1.2.3")},
    };
    for (const Case& c : cases) {
        PacketSpec s;
        s.destination = c.destination;
        s.ttl = 1;  // not looked at
        MssgBuf* buf = PacketBuffer(s);
        size_t before = c.target->seen.size();
        EXPECT_TRUE(Receive(r.eth0, buf)) << c.destination;
        EXPECT_EQ(c.target->seen.size(), before + 1) << c.destination;
    }
    EXPECT_EQ(r.eth0.Count(Layer::kNormBroadcast), 2);
    EXPECT_EQ(r.eth0.Count(Layer::kNormMulticast), 2);

    // 224.0.0.9 without a RIP layer is handed back.
    r.eth0.SetRip(nullptr);
    PacketSpec s;
    s.destination = "224.0.0.9";
    EXPECT_FALSE(Receive(r.eth0, PacketBuffer(s)));

    // No route: handed back, counted except for ICMP.
    r.core.RemoveRoute(1, IpAddr(), IpAddr(), Ip("192.168.0.1"), &r.sat0);
    s.destination = "8.8.8.8";
    EXPECT_FALSE(Receive(r.eth0, PacketBuffer(s)));
    EXPECT_EQ(r.eth0.Count(Layer::kErrorRoute), 1);
    s.protocol = 1;
    EXPECT_FALSE(Receive(r.eth0, PacketBuffer(s)));
    EXPECT_EQ(r.eth0.Count(Layer::kErrorRoute), 1);
}

TEST_F(RouterLayerTest, MtuPassesFragmentsOrAnswersFragmentationNeeded)
{
    SetParam(r.eth0, "mtu", "576");
    PacketSpec s;
    s.destination = "10.1.1.77";
    s.payload = 576 - 20;
    EXPECT_TRUE(r.eth0.PushDown(PacketBuffer(s)));
    EXPECT_EQ(r.eth0.Count(Layer::kMtuPass), 1);
    ASSERT_EQ(r.eth0_column.below.seen.size(), 1u);
    // The next hop was 0.0.0.0: it became the destination.

    // One byte more with don't-fragment: type 3 code 4 with the MTU, back to the source.
    s.payload = 577 - 20;
    s.flags = 0x4000;
    s.source = "10.1.1.2";
    EXPECT_TRUE(r.eth0.PushDown(PacketBuffer(s)));
    EXPECT_EQ(r.eth0.Count(Layer::kMtuDrop), 1);
    ASSERT_EQ(r.eth0_column.below.seen.size(), 2u);
    const Bytes& error = r.eth0_column.below.seen[1].data;
    EXPECT_EQ(error[24], 3);
    EXPECT_EQ(error[25], 4);
    EXPECT_EQ(Word(error, 24 + 6), 576);
    EXPECT_EQ(Long(error, 4 + 16), A("10.1.1.2"));

    // ICMP and multicast are dropped without an error.
    for (const char* destination : {"10.1.1.77", "239.1.1.1"}) {
        PacketSpec quiet = s;
        quiet.destination = destination;
        quiet.protocol = destination[0] == '1' ? 1 : 17;
        EXPECT_TRUE(r.eth0.PushDown(PacketBuffer(quiet)));
    }
    EXPECT_EQ(r.eth0_column.below.seen.size(), 2u);
    EXPECT_EQ(r.eth0.Count(Layer::kMtuDrop), 3);
}

TEST_F(RouterLayerTest, A1500BytePacketAtMtu576GivesThreeFragments)
{
    SetParam(r.eth0, "mtu", "576");
    PacketSpec s;
    s.destination = "10.1.1.77";
    s.payload = 1480;
    const Bytes whole = Packet(s);
    EXPECT_TRUE(r.eth0.PushDown(BufferWith(whole)));
    EXPECT_EQ(r.eth0.Count(Layer::kMtuFrag), 1);
    const auto& seen = r.eth0_column.below.seen;
    ASSERT_EQ(seen.size(), 3u);
    const uint16_t offsets[] = {0, 69, 138};
    const uint16_t lengths[] = {572, 572, 396};
    Bytes payload;
    for (size_t i = 0; i < 3; ++i) {
        const Bytes& f = seen[i].data;
        ASSERT_EQ(f.size(), 4u + lengths[i]) << i;
        EXPECT_EQ(Word(f, 4 + 2), lengths[i]) << i;
        EXPECT_EQ(Word(f, 4 + 6) & 0x1FFF, offsets[i]) << i;
        EXPECT_EQ((Word(f, 4 + 6) & 0x2000) != 0, i < 2) << i;
        EXPECT_TRUE(VerifyIpv4HeaderChecksum(&f[4])) << i;
        EXPECT_EQ(Word(f, 0), 1);
        payload.insert(payload.end(), f.begin() + 24, f.end());
    }
    EXPECT_EQ(payload, Bytes(whole.begin() + 24, whole.end()));
}

TEST_F(RouterLayerTest, OptionsStayInTheFirstFragmentOnly)
{
    SetParam(r.eth0, "mtu", "100");
    PacketSpec s;
    s.destination = "10.1.1.77";
    s.ihl = 6;
    s.payload = 200;
    s.flags = 0x0003;  // this packet is itself a fragment at offset 3 with MF clear
    EXPECT_TRUE(r.eth0.PushDown(PacketBuffer(s)));
    const auto& seen = r.eth0_column.below.seen;
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].data[4], 0x46);
    EXPECT_EQ(Word(seen[0].data, 4 + 6), 0x2000 | 3);
    EXPECT_EQ(seen[1].data[4], 0x45);
    EXPECT_EQ(Word(seen[1].data, 4 + 6), 0x2000 | (3 + 9));  // (100 - 24) / 8 = 9
    EXPECT_EQ(Word(seen[2].data, 4 + 6), 3 + 9 + 10);        // (100 - 20) / 8 = 10, MF clear
}

TEST_F(RouterLayerTest, ReloadSetsTheInterfaceMetricAndForcedFlag)
{
    SetParam(r.sat0, "metric", "0x107");
    SetParam(r.sat0, "forced", "1");
    EXPECT_EQ(r.sat0.GetMetric(), 7);
    EXPECT_TRUE(r.sat0.IsForced());
    r.sat0.Reload(nullptr);
    EXPECT_EQ(r.sat0.GetMetric(), 1);
    EXPECT_FALSE(r.sat0.IsForced());
}

TEST(RouterBuildersTest, IcmpFrameAndItsLimits)
{
    const uint8_t data[] = {1, 2, 3};
    MssgBuf* buf = BuildIcmpPacket(5, A("10.5.0.9"), A("10.5.0.1"), 0, 0, 0xABCD0001u, data, 3);
    ASSERT_NE(buf, nullptr);
    Bytes b(buf->Data(), buf->Data() + buf->m_length);
    MssgBuf::Release(buf, "test");
    ASSERT_EQ(b.size(), 4u + 31);
    EXPECT_EQ(Word(b, 0), 5);
    EXPECT_EQ(Word(b, 2), 0x0800);
    EXPECT_EQ(b[4], 0x45);
    EXPECT_EQ(Word(b, 6), 31);
    EXPECT_EQ(Word(b, 10), 0x4000);
    EXPECT_EQ(b[12], 255);
    EXPECT_EQ(b[13], 1);
    EXPECT_TRUE(VerifyIpv4HeaderChecksum(&b[4]));
    EXPECT_TRUE(VerifyIcmpChecksum(&b[4]));
    EXPECT_EQ(Long(b, 28), 0xABCD0001u);

    // The largest message that fits the data area, and one byte more.
    const uint32_t room = MssgBuf::kDataSize - MssgBuf::kDefaultHeadroom - 4 - 20 - 8;
    std::vector<uint8_t> big(room + 1, 0x5A);
    buf = BuildIcmpPacket(1, 1, 2, 8, 0, 0, big.data(), room);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(buf->m_length, MssgBuf::kDataSize - MssgBuf::kDefaultHeadroom);
    MssgBuf::Release(buf, "test");
    EXPECT_EQ(BuildIcmpPacket(1, 1, 2, 8, 0, 0, big.data(), room + 1), nullptr);
}

TEST(RouterBuildersTest, IgmpMessagesByTypeAndTheirRefusals)
{
    struct Case {
        bool v3;
        uint8_t type;
        const char* error;  // null: built
        size_t message_length;
        uint8_t first_byte;
    } cases[] = {
        {false, 0x11, nullptr, 8, 0x11},
        {false, 0x12, nullptr, 8, 0x12},
        {false, 0x16, nullptr, 8, 0x16},
        {false, 0x17, nullptr, 8, 0x17},
        {false, 0x22, "Unknown IGMP v2 type", 0, 0},
        {true, 0x11, nullptr, 12, 0x11},
        {true, 0x22, nullptr, 16, 0x22},
        {true, 0x17, nullptr, 16, 0x22},
        {true, 0x16, "Unknown IGMP v3 type", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        string error;
        MssgBuf* buf = c.v3 ? BuildIgmpV3Packet(3, A("239.1.2.3"), A("10.0.0.0"), c.type,
                                                A("239.1.2.3"), error)
                            : BuildIgmpV2Packet(3, A("239.1.2.3"), A("10.0.0.0"), c.type,
                                                A("239.1.2.3"), error);
        if (c.error) {
            EXPECT_EQ(buf, nullptr);
            EXPECT_STREQ(error.Text(), c.error);
            continue;
        }
        ASSERT_NE(buf, nullptr);
        Bytes b(buf->Data(), buf->Data() + buf->m_length);
        MssgBuf::Release(buf, "test");
        ASSERT_EQ(b.size(), 24 + c.message_length);
        EXPECT_EQ(b[12], 1);  // TTL
        EXPECT_EQ(b[13], 2);  // IGMP
        EXPECT_EQ(b[24], c.first_byte);
        string check;
        EXPECT_TRUE(IgmpCheckChecksum(&b[24], int(c.message_length), check));
        if (!c.v3) {
            EXPECT_EQ(b[25], c.type == 0x11 ? 100 : 0);
        }
        if (c.v3 && c.type == 0x11) {
            EXPECT_EQ(b[25], 100);
            EXPECT_EQ(b[32], 2);    // S 0, QRV 2
            EXPECT_EQ(b[33], 125);  // QQIC
        }
        if (c.v3 && c.type != 0x11) {
            EXPECT_EQ(Word(b, 30), 1);                 // one record
            EXPECT_EQ(b[32], c.type == 0x17 ? 3 : 2);  // CHANGE_TO_INCLUDE / MODE_IS_EXCLUDE
            EXPECT_EQ(Long(b, 36), A("239.1.2.3"));
        }
    }
}

}  // namespace
