#include "net/core/Mux.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "net/core/test/LayerFixtures.h"
#include "net/core/test/PoolBooks.h"
#include "runtime/test/TextSink.h"

using namespace Corvane;

namespace {

class MuxTest : public PoolBooksTest {};

TEST_F(MuxTest, MacUpSendsByEthertypeAndFallsBackToTheDefault)
{
    MUX::MAC::Up mux;
    Recorder arp("arp"), ip("ip");
    mux.SetUpper(&ip);
    mux.AddMapping(0x0806, &arp);

    EXPECT_TRUE(mux.PushUp(BufferWith({0x00, 0x01, 0x08, 0x06, 1, 2})));
    ASSERT_EQ(arp.seen.size(), 1u);
    EXPECT_EQ(mux.Count(MUX::Base::kMatched), 1);
    EXPECT_EQ(mux.Hits(2054), 1u);
    EXPECT_EQ(mux.Count(MUX::Base::kLatestKeyMatched), 2054);

    EXPECT_TRUE(mux.PushUp(BufferWith({0x00, 0x01, 0x86, 0xDD, 1, 2})));
    EXPECT_EQ(ip.seen.size(), 1u);
    EXPECT_EQ(mux.Count(MUX::Base::kFailedMatch), 1);
    EXPECT_EQ(mux.Count(MUX::Base::kLatestKeyFailedMatch), 0x86DD);
    EXPECT_EQ(mux.Count(MUX::Base::kNumTryDefaultUp), 1);
    EXPECT_EQ(mux.Count(MUX::Base::kLatestKeyTryDefaultUp), 0x86DD);

    // Too short for a prefix: refused, nothing counted.
    MssgBuf* stub = BufferWith({0x00, 0x01, 0x08});
    EXPECT_FALSE(mux.PushUp(stub));
    MssgBuf::Release(stub, "test");
    EXPECT_EQ(mux.Count(MUX::Base::kMatched) + mux.Count(MUX::Base::kFailedMatch), 2);
}

TEST_F(MuxTest, OutcomesOfSendUp)
{
    struct Case {
        const char* what;
        bool mapped, mapped_takes, use_default, has_default, default_takes;
        bool answer;
        long dropped, fail, tried_default;
    } cases[] = {
        {"unmapped, no fallback", false, false, false, true, true, true, 1, 0, 0},
        {"unmapped, no default", false, false, true, false, false, true, 1, 0, 0},
        {"mapped refuses, no default", true, false, true, false, false, false, 0, 1, 0},
        {"mapped refuses, default takes", true, false, true, true, true, true, 0, 0, 1},
        {"mapped refuses, default refuses", true, false, true, true, false, false, 0, 1, 1},
        {"mapped takes", true, true, true, true, true, true, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MUX::MAC::Up mux;
        Recorder mapped("mapped"), fallback("default");
        mapped.accept = c.mapped_takes;
        fallback.accept = c.default_takes;
        if (c.has_default)
            mux.SetUpper(&fallback);
        if (c.mapped)
            mux.AddMapping(0x0800, &mapped);
        mux.GetParams().SetValue("use_default", ParamValue::Integer(c.use_default));

        MssgBuf* buf = BufferWith({0x00, 0x01, 0x08, 0x00});
        uint32_t free_before = MssgBuf::FreeCount();
        bool answer = mux.PushUp(buf);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(mux.Count(MUX::Base::kNumDropped), c.dropped);
        EXPECT_EQ(mux.Count(MUX::Base::kFailToPushUp), c.fail);
        EXPECT_EQ(mux.Count(MUX::Base::kNumTryDefaultUp), c.tried_default);
        EXPECT_EQ(mux.Count(MUX::Base::kMatched), c.mapped ? 1 : 0);
        if (c.dropped) {
            EXPECT_EQ(MssgBuf::FreeCount(), free_before + 1);
            EXPECT_STREQ(buf->m_released_by, "MUX::Base::SendUp");
        }
        if (!answer)
            MssgBuf::Release(buf, "test");
    }
}

TEST_F(MuxTest, IpDownTrimsEthernetFillerGoingUp)
{
    MUX::IP::Down mux;
    Recorder above;
    mux.SetUpper(&above);
    Bytes frame = Ipv4Packet(1, 8);  // 4 + 28 bytes
    ASSERT_EQ(frame.size(), 32u);
    frame.resize(60, 0);
    EXPECT_TRUE(mux.PushUp(BufferWith(frame)));
    ASSERT_EQ(above.seen.size(), 1u);
    EXPECT_EQ(above.seen[0].data.size(), 32u);

    // A packet that fills its buffer is left as it is.
    EXPECT_TRUE(mux.PushUp(BufferWith(Ipv4Packet(1, 8))));
    EXPECT_EQ(above.seen[1].data.size(), 32u);
}

// Every IPv4 multiplexer refuses, counting nothing, a packet whose checksum fails or that
// its buffer does not wholly hold, and demultiplexes the complete packet.
TEST_F(MuxTest, IpTcpUdpMultiplexersReadOnlyWhatTheBufferHolds)
{
    struct Case {
        const char* what;
        Bytes packet;
        std::function<MUX::Base*()> make;
        uint16_t key;
        size_t checked_byte;  // a byte its checksum covers
    };
    std::vector<Case> cases = {
        {"ip", Ipv4Packet(17, 10, 5000, 53), [] { return new MUX::IP::Down; }, 17, 4 + 8},
        {"tcp", Ipv4Packet(6, 10, 1024, 80), [] { return new MUX::TCP::Down; }, 80, 4 + 45},
        {"udp", Ipv4Packet(17, 10, 5000, 53), [] { return new MUX::UDP::Down; }, 53, 4 + 33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<MUX::Base> mux(c.make());
        Recorder mapped, below;
        mux->SetLower(&below);
        mux->AddMapping(c.key, &mapped);
        for (size_t cut = 0; cut < c.packet.size(); ++cut) {
            Bytes part(c.packet.begin(), c.packet.begin() + cut);
            MssgBuf* buf = BufferWith(part);
            EXPECT_FALSE(mux->PushDown(buf)) << "cut to " << cut;
            MssgBuf::Release(buf, "test");
        }
        Bytes broken = c.packet;
        broken[c.checked_byte] ^= 1;
        MssgBuf* buf = BufferWith(broken);
        EXPECT_FALSE(mux->PushDown(buf));
        MssgBuf::Release(buf, "test");
        EXPECT_EQ(mux->Count(MUX::Base::kMatched) + mux->Count(MUX::Base::kFailedMatch), 0);

        EXPECT_TRUE(mux->PushDown(BufferWith(c.packet)));
        EXPECT_EQ(mapped.seen.size(), 1u);
        EXPECT_EQ(below.seen.size(), 0u);
    }
}

TEST_F(MuxTest, TransportChecksumsAndFragments)
{
    MUX::TCP::Down tcp;
    Recorder mapped, below;
    tcp.SetLower(&below);
    tcp.AddMapping(80, &mapped);
    Bytes segment = Ipv4Packet(6, 10, 1024, 80);
    segment.back() ^= 0xFF;  // payload changed: the TCP checksum fails
    MssgBuf* buf = BufferWith(segment);
    EXPECT_FALSE(tcp.PushDown(buf));
    MssgBuf::Release(buf, "test");

    // A UDP fragment goes to the lower layer whatever its port, unchecked.
    MUX::UDP::Down udp;
    Recorder port53, lower;
    udp.SetLower(&lower);
    udp.AddMapping(53, &port53);
    Bytes fragment = Ipv4Packet(17, 10, 5000, 53);
    StoreBe16(&fragment[4 + 6], 0x2000);  // more fragments
    fragment[4 + 20 + 7] ^= 0xFF;         // and a UDP checksum that would fail
    SetIpv4HeaderChecksum(&fragment[4]);
    EXPECT_TRUE(udp.PushDown(BufferWith(fragment)));
    EXPECT_EQ(lower.seen.size(), 1u);
    EXPECT_EQ(port53.seen.size(), 0u);
    EXPECT_EQ(udp.Count(MUX::Base::kMatched) + udp.Count(MUX::Base::kFailedMatch), 0);
}

TEST_F(MuxTest, KeysMapIndependentlyAndDumpInOrder)
{
    MUX::MAC::Down mux;
    Recorder a("a"), b("b"), c("c"), d("d");
    const uint16_t keys[] = {0, 255, 256, 65535};
    Recorder* layers[] = {&a, &b, &c, &d};
    for (int i = 0; i < 4; ++i)
        mux.AddMapping(keys[i], layers[i]);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(mux.FindMapping(keys[i]), layers[i]);
    EXPECT_EQ(mux.FindMapping(1), nullptr);
    EXPECT_EQ(mux.FindMapping(257), nullptr);
    mux.AddMapping(255, nullptr);
    EXPECT_EQ(mux.FindMapping(255), nullptr);
    EXPECT_EQ(mux.FindMapping(0), &a);

    MUX::MAC::Down dumped;
    dumped.AddMapping(17, &b);
    dumped.AddMapping(2, &a);
    EXPECT_TRUE(dumped.PushDown(BufferWith({0, 1, 0, 2})));
    TextSink out;
    const char* argv[] = {"dump"};
    MUX::Base::Command(&dumped, &out, 1, argv);
    char expected[256];
    snprintf(expected, sizeof expected,
             "Default up [%p], default down [%p]\n2 -> %p (1)\n17 -> %p (0)\n",
             static_cast<void*>(nullptr), static_cast<void*>(nullptr), static_cast<void*>(&a),
             static_cast<void*>(&b));
    EXPECT_EQ(out.text, expected);
    MUX::Base::Command(&dumped, &out, 0, nullptr);
    EXPECT_NE(out.text.find("Usage: stats|params|dump\n"), std::string::npos);
}

TEST_F(MuxTest, DistributorPullsOnlyFromTheKeyedLayer)
{
    MUX::Distributor::Up mux;
    Recorder vr7, fallback;
    mux.SetLower(&fallback);
    mux.SetUpper(&fallback);
    mux.AddMapping(7, &vr7);
    vr7.Offer(BufferWith({1, 2, 3}));
    EXPECT_EQ(mux.GetParams().GetInteger("use_default"), 0);

    PullRequest request = PullRequest::ForVr(7);
    MssgBuf* got = mux.PullDown(&request);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(vr7.last_request, &request);
    MssgBuf::Release(got, "test");

    // Even with use_default on, a pull for an unmapped key never falls back.
    mux.GetParams().SetValue("use_default", ParamValue::Integer(1));
    PullRequest other = PullRequest::ForVr(9);
    EXPECT_EQ(mux.PullDown(&other), nullptr);
    EXPECT_EQ(fallback.pulls, 0);
    EXPECT_EQ(mux.Count(MUX::Base::kFailToPullDown), 1);
    EXPECT_EQ(mux.Count(MUX::Base::kLatestKeyFailToPullDown), 9);

    // Pushes up by the virtual remote, not by the distributor key.
    MssgBuf* up = BufferWith({0, 1, 8, 0});
    up->m_vrid = 7;
    up->m_dist_key = 3;
    EXPECT_TRUE(mux.PushUp(up));
    EXPECT_EQ(vr7.seen.size(), 1u);

    // Down: a mapped layer that cannot take the buffer is no failed lookup; an unmapped key is.
    MUX::Distributor::Down down;
    Recorder busy;
    busy.accept = false;
    down.AddMapping(7, &busy);
    MssgBuf* probe = BufferWith({1});
    probe->m_vrid = 7;
    EXPECT_FALSE(down.CanPushDown(probe));
    EXPECT_EQ(down.Count(MUX::Base::kFailCanPushDown), 0);
    probe->m_vrid = 9;
    EXPECT_FALSE(down.CanPushDown(probe));
    EXPECT_EQ(down.Count(MUX::Base::kFailCanPushDown), 1);
    EXPECT_EQ(down.Count(MUX::Base::kLatestKeyFailCanPushDown), 9);
    MssgBuf::Release(probe, "test");
}

}  // namespace
