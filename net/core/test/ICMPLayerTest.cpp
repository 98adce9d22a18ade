#include "net/core/ICMPLayer.h"

#include <gtest/gtest.h>

#include "net/core/test/RouterFixtures.h"

using namespace Corvane;
using namespace Corvane::Router::test;

namespace {

struct Replies : CallbackBuffer1<uint32_t> {
    void Invoke(uint32_t word) override { words.push_back(word); }
    std::vector<uint32_t> words;
};

class ICMPLayerTest : public testing::Test {
protected:
    ICMPLayerTest()
    {
        addresses.own[1] = Router::test::Ip("10.1.1.1");
        addresses.own[5] = Router::test::Ip("10.5.0.1");
        icmp.SetUpper(&up);
    }
    Bytes Echo(uint16_t vlan, uint8_t type = 8, uint32_t data = 12)
    {
        PacketSpec s;
        s.vlan = vlan;
        s.protocol = 1;
        s.source = "10.5.0.9";
        s.destination = "10.5.0.1";
        s.payload = 8 + data;
        Bytes b = Packet(s);
        b[24] = type;
        StoreBe32(&b[28], 0x00420007u);
        SetIcmpChecksum(&b[4]);
        return b;
    }
    bool Push(const Bytes& b)
    {
        MssgBuf* buf = BufferWith(b);
        bool taken = icmp.PushDown(buf);
        if (!taken)
            MssgBuf::Release(buf, "test");
        return taken;
    }

    VlanAddresses addresses;
    Recorder up{"up"};
    ICMP::Layer icmp{&addresses};
};

TEST_F(ICMPLayerTest, EchoIsAnsweredOnVlansOtherThanOne)
{
    EXPECT_FALSE(Push(Echo(1)));
    EXPECT_TRUE(up.seen.empty());

    const Bytes request = Echo(5);
    EXPECT_TRUE(Push(request));
    ASSERT_EQ(up.seen.size(), 1u);
    const Bytes& reply = up.seen[0].data;
    ASSERT_EQ(reply.size(), request.size());
    EXPECT_EQ(LoadBe16(&reply[0]), 5);
    EXPECT_EQ(reply[4 + 8], 255);
    EXPECT_EQ(LoadBe32(&reply[4 + 12]), A("10.5.0.1"));
    EXPECT_EQ(LoadBe32(&reply[4 + 16]), A("10.5.0.9"));
    EXPECT_EQ(reply[24], 0);
    EXPECT_EQ(LoadBe32(&reply[28]), 0x00420007u);
    EXPECT_EQ(Bytes(reply.begin() + 32, reply.end()), Bytes(request.begin() + 32, request.end()));
    EXPECT_TRUE(VerifyIcmpChecksum(&reply[4]));
}

TEST_F(ICMPLayerTest, WhatIsDroppedAndWhatIsHandedBack)
{
    Bytes bad = Echo(5);
    bad[30] ^= 1;
    Bytes short_header = Echo(5, 8, 0);
    short_header.resize(4 + 20 + 6);
    StoreBe16(&short_header[6], 26);
    SetIpv4HeaderChecksum(&short_header[4]);
    Bytes total_above = Echo(5);
    StoreBe16(&total_above[6], uint16_t(total_above.size()));  // 4 more than the buffer
    SetIpv4HeaderChecksum(&total_above[4]);
    struct Case {
        const char* what;
        Bytes packet;
        bool taken;
    } cases[] = {
        {"bad checksum on VLAN 5", bad, true},
        {"bad checksum on VLAN 1",
         [&] {
             Bytes b = Echo(1);
             b[30] ^= 1;
             return b;
         }(),
         true},
        {"unreachable on VLAN 5", Echo(5, 3), true},
        {"unreachable on VLAN 1", Echo(1, 3), false},
        {"no whole ICMP header", short_header, true},
        {"total length beyond the buffer", total_above, true},
        {"an empty echo", Echo(5, 8, 0), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Push(c.packet), c.taken) << c.what;
    // Only the empty echo was answered.
    ASSERT_EQ(up.seen.size(), 1u);
    EXPECT_EQ(up.seen[0].data.size(), 4u + 28);
}

TEST_F(ICMPLayerTest, EchoRepliesReachTheCallback)
{
    Replies* replies = new Replies;
    icmp.SetEchoReplyCallback(replies);
    EXPECT_FALSE(Push(Echo(1, 0)));
    EXPECT_FALSE(Push(Echo(5, 0)));
    EXPECT_EQ(replies->words, (std::vector<uint32_t>{0x00420007u, 0x00420007u}));
    EXPECT_EQ(replies->RefCount(), 2);
    icmp.SetEchoReplyCallback(nullptr);
    EXPECT_EQ(replies->RefCount(), 1);
    replies->Release();
}

}  // namespace
