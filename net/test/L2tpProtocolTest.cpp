// The L2TP handler: passthru by default and while the options lack the group, 40 kept bytes
// and the compression header to the byte, round trips through a second handler, short
// packets and fragments, drops reported as taken, and every prefix of a compressed packet.
#include "net/L2tpProtocol.h"

#include <gtest/gtest.h>

#include "config/Options.h"
#include "net/core/test/LayerFixtures.h"
#include "net/core/test/PoolBooks.h"

namespace Corvane {
namespace {

// A prefixed L2TP packet of total bytes (link prefix included): protocol 115, payload
// repetitive enough to compress.
Bytes L2tp(size_t total)
{
    Bytes b = Ipv4Packet(115, uint32_t(total > 24 ? total - 24 : 0));
    b.resize(total);
    for (size_t i = 24; i < total; ++i)
        b[i] = uint8_t("l2tp"[i % 4]);
    return b;
}

class L2tpTest : public PoolBooksTest {
protected:
    void SetUp() override
    {
        PoolBooksTest::SetUp();
        for (L2tpProtocol* layer : {&tx, &rx}) {
            layer->SetUpper(&above);
            layer->SetLower(&below);
            Options options;
            ASSERT_TRUE(ParseOptionsText(&options, "[L2TP]\npassthru = 0\n", true));
            EXPECT_TRUE(layer->Reload(&options));
        }
    }
    // Down through tx; the bytes that left (empty when nothing did).
    Bytes Down(const Bytes& packet)
    {
        size_t before = below.seen.size();
        EXPECT_TRUE(tx.PushDown(BufferWith(packet)));
        return below.seen.size() > before ? below.seen.back().data : Bytes();
    }
    Bytes Up(const Bytes& packet)
    {
        size_t before = above.seen.size();
        EXPECT_TRUE(rx.PushUp(BufferWith(packet)));
        return above.seen.size() > before ? above.seen.back().data : Bytes();
    }

    L2tpProtocol tx, rx;
    Recorder above{"above"}, below{"below"};
};

TEST_F(L2tpTest, PassthruByDefaultAndKeptWhenTheGroupGoes)
{
    L2tpProtocol layer;
    EXPECT_TRUE(layer.IsPassthru());
    layer.SetLower(&below);
    layer.SetUpper(&above);
    Bytes packet = L2tp(300);
    EXPECT_TRUE(layer.PushDown(BufferWith(packet)));
    EXPECT_TRUE(layer.PushUp(BufferWith(packet)));
    EXPECT_EQ(packet, below.seen.back().data);
    EXPECT_EQ(packet, above.seen.back().data);

    Options empty;
    EXPECT_TRUE(tx.Reload(&empty));
    EXPECT_FALSE(tx.IsPassthru());  // once off, off until the group says otherwise
    EXPECT_EQ(1, tx.GetParams().GetWord(0));
}

TEST_F(L2tpTest, FortyBytesStayAndTheRestIsCompressed)
{
    EXPECT_TRUE(Down(L2tp(39)).empty());  // too short: dropped
    Bytes forty = L2tp(40);
    Bytes sent = Down(forty);
    ASSERT_EQ(42u, sent.size());
    EXPECT_EQ(Bytes(forty.begin(), forty.begin() + 40), Bytes(sent.begin(), sent.begin() + 40));
    EXPECT_EQ(0x00, sent[40]);  // empty payload, algorithm 0
    EXPECT_EQ(0x00, sent[41]);

    Bytes big = L2tp(600);
    sent = Down(big);
    ASSERT_LT(sent.size(), big.size());
    EXPECT_EQ(Bytes(big.begin(), big.begin() + 40), Bytes(sent.begin(), sent.begin() + 40));
    EXPECT_EQ(560, LoadBe16(&sent[40]) >> 2);
    EXPECT_EQ(1, LoadBe16(&sent[40]) & 3);
    EXPECT_EQ(big, Up(sent));

    for (size_t n : {40, 41, 130, 131, 1500})
        EXPECT_EQ(L2tp(n), Up(Down(L2tp(n)))) << n;
}

TEST_F(L2tpTest, UpDropsWhatItCannotRestoreAndPassesFragments)
{
    Bytes fragment = L2tp(200);
    StoreBe16(&fragment[4 + 6], 0x2000);  // more fragments
    EXPECT_EQ(fragment, Up(fragment));
    StoreBe16(&fragment[4 + 6], 0x0001);  // offset 8
    EXPECT_EQ(fragment, Up(fragment));

    Bytes v6 = L2tp(200);
    v6[4] = 0x65;
    EXPECT_TRUE(Up(v6).empty());
    Bytes bad = Down(L2tp(200));
    bad[41] = (bad[41] & ~3) | 2;  // algorithm 2
    EXPECT_TRUE(Up(bad).empty());
    EXPECT_EQ(1, rx.GetCompression().Count(PayloadCompression::kFailedToDecompress));
    Bytes plain = L2tp(200);
    for (size_t n = 0; n < 40; ++n)
        EXPECT_TRUE(Up(Bytes(plain.begin(), plain.begin() + n)).empty()) << n;
}

TEST_F(L2tpTest, EveryPrefixOfACompressedPacketIsDroppedOrRestoredWithoutLoss)
{
    Bytes sent = Down(L2tp(500));
    for (size_t n = 0; n <= sent.size(); ++n) {
        Bytes got = Up(Bytes(sent.begin(), sent.begin() + n));
        if (n == sent.size())
            EXPECT_EQ(L2tp(500), got);
        else
            EXPECT_TRUE(got.empty()) << n;  // short, or a cut zlib stream: dropped
    }
}

TEST_F(L2tpTest, RefusedPacketsAreReleasedButACompressedOneIsHandedBack)
{
    below.accept = false;
    above.accept = false;
    L2tpProtocol passthru;
    passthru.SetLower(&below);
    passthru.SetUpper(&above);
    EXPECT_TRUE(passthru.PushDown(BufferWith(L2tp(100))));  // released by the layer
    EXPECT_TRUE(passthru.PushUp(BufferWith(L2tp(100))));
    EXPECT_TRUE(rx.PushUp(BufferWith(L2tp(20))));
    MssgBuf* buf = BufferWith(L2tp(100));
    EXPECT_FALSE(tx.PushDown(buf));  // compressed, refused below: the caller keeps it
    MssgBuf::Release(buf, "test");
}

}  // namespace
}  // namespace Corvane
