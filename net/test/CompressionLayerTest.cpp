// Payload compression: each outcome with its counter and result (small, compressed,
// uncompressible, no headroom, bad algorithm), round trips against the plain data, the
// statistics' starting values and efficiency, the threshold taking effect at reload, and
// the console's debug levels.
#include "net/CompressionLayer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "net/core/test/LayerFixtures.h"
#include "net/core/test/PoolBooks.h"
#include "runtime/ByteOrder.h"
#include "runtime/test/TextSink.h"

namespace Corvane {
namespace {

Bytes Repetitive(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t("sorvik payload "[i % 15]);
    return b;
}

Bytes Noise(size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes b(n);
    for (uint8_t& x : b)
        x = uint8_t(random());
    return b;
}

Bytes DataOf(const MssgBuf* buf)
{
    return Bytes(buf->Data(), buf->Data() + buf->m_length);
}

class CompressionTest : public PoolBooksTest {
protected:
    CompressionLayer udp;
    L2TPCompressionLayer l2tp;
};

TEST_F(CompressionTest, EachOutcomeCountsOnceAndSaysWhetherToSend)
{
    struct Case {
        const char* name;
        Bytes data;
        uint32_t headroom;
        bool result;
        PayloadCompression::Stat counter;
        uint16_t algorithm;  // of the header written, when one is
    } cases[] = {
        {"90 bytes: not above the threshold", Repetitive(90), 128, true,
         PayloadCompression::kSmallPackets, 0},
        {"91 repetitive bytes", Repetitive(91), 128, true, PayloadCompression::kCompressed, 1},
        {"random bytes", Noise(400, 1), 128, true, PayloadCompression::kUncompressible, 0},
        {"one byte of headroom", Repetitive(200), 1, false, PayloadCompression::kFailedToCompress,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (PayloadCompression* layer :
             {static_cast<PayloadCompression*>(&udp), static_cast<PayloadCompression*>(&l2tp)}) {
            layer->Reload();
            MssgBuf* buf = BufferWith(c.data, c.headroom);
            EXPECT_EQ(c.result, layer->CompressMssg(buf));
            EXPECT_EQ(1, layer->Count(c.counter));
            EXPECT_EQ(long(c.data.size()), layer->Count(PayloadCompression::kClearTextBytes));
            EXPECT_EQ(long(buf->m_length), layer->Count(PayloadCompression::kCompressedBytes));
            if (!c.result) {
                EXPECT_EQ(c.data, DataOf(buf));  // unchanged
            } else {
                uint16_t header = LoadBe16(buf->Data());
                EXPECT_EQ(c.data.size(), size_t(header >> 2));
                EXPECT_EQ(c.algorithm, header & 3);
                if (c.algorithm == 0) {
                    EXPECT_EQ(c.data.size() + 2, buf->m_length);  // plain behind the header
                }
                // The peer restores it.
                EXPECT_TRUE(layer->DecompressMssg(buf));
                EXPECT_EQ(c.data, DataOf(buf));
                EXPECT_EQ(1, layer->Count(c.algorithm ? PayloadCompression::kDecompressed
                                                      : PayloadCompression::kNotCompressed));
            }
            MssgBuf::Release(buf, "test");
        }
    }
}

TEST_F(CompressionTest, StatisticsStartValuesEfficiencyAndTimes)
{
    EXPECT_EQ(0.0, udp.Real(PayloadCompression::kCompressEfficiency));
    EXPECT_EQ(100.0, udp.Real(PayloadCompression::kCompressTimeMin));
    EXPECT_EQ(100.0, udp.Real(PayloadCompression::kDecompressTimeMin));
    MssgBuf* buf = BufferWith(Repetitive(1000));
    ASSERT_TRUE(udp.CompressMssg(buf));
    double expected = 100.0 - double(buf->m_length) / 1000.0 * 100.0;
    EXPECT_DOUBLE_EQ(expected, udp.Real(PayloadCompression::kCompressEfficiency));
    EXPECT_GT(expected, 80.0);
    EXPECT_LT(udp.Real(PayloadCompression::kCompressTimeMin), 100.0);
    EXPECT_GE(udp.Real(PayloadCompression::kCompressTimeMax),
              udp.Real(PayloadCompression::kCompressTimeMin));
    EXPECT_DOUBLE_EQ(udp.Real(PayloadCompression::kCompressTimeMax),
                     udp.Real(PayloadCompression::kCompressTimeAverage));
    MssgBuf::Release(buf, "test");
    udp.Reload();
    EXPECT_EQ(0, udp.Count(PayloadCompression::kCompressed));
    EXPECT_EQ(100.0, udp.Real(PayloadCompression::kCompressTimeMin));
}

TEST_F(CompressionTest, DecompressionRefusesWhatItCannotRestore)
{
    struct Case {
        const char* name;
        Bytes data;
    } cases[] = {
        {"algorithm 2", {0x01, 0x42, 1, 2, 3}},
        {"algorithm 3", {0x01, 0x43, 1, 2, 3}},
        {"zlib garbage", {0x01, 0x41, 1, 2, 3}},
        {"no header", {0x01}},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        l2tp.Reload();
        MssgBuf* buf = BufferWith(c.data);
        EXPECT_FALSE(l2tp.DecompressMssg(buf));
        EXPECT_EQ(1, l2tp.Count(PayloadCompression::kFailedToDecompress));
        MssgBuf::Release(buf, "test");
    }
}

TEST_F(CompressionTest, ANewThresholdTakesEffectAtTheNextReload)
{
    TextSink out;
    const char* set[] = {"params", "set", "Threshold", "500"};
    udp.Command(&out, 4, set);
    EXPECT_EQ(90u, udp.GetCompressor().GetThreshold());
    const char* reset[] = {"reset"};
    udp.Command(&out, 1, reset);
    EXPECT_EQ(500u, udp.GetCompressor().GetThreshold());
    MssgBuf* buf = BufferWith(Repetitive(500));
    EXPECT_TRUE(udp.CompressMssg(buf));
    EXPECT_EQ(1, udp.Count(PayloadCompression::kSmallPackets));
    MssgBuf::Release(buf, "test");
}

TEST_F(CompressionTest, ConsoleDebugLevelsAndTraces)
{
    TextSink session;
    auto run = [&](PayloadCompression& layer, std::vector<const char*> words) {
        layer.Command(&session, int(words.size()), words.data());
        return session.Take();
    };
    EXPECT_EQ("Usage: params|stats|reset\n", run(udp, {}));
    EXPECT_EQ("Usage: params|stats|reset\n", run(udp, {"bogus"}));
    EXPECT_NE(std::string::npos, run(udp, {"stats"}).find("CompressTimeMin = 100"));
    // The words after "stats" go to the table.
    run(udp, {"stats", "set", "CompressTimeMin", "7"});
    EXPECT_NE(std::string::npos, run(udp, {"stats"}).find("CompressTimeMin = 7"));
    run(udp, {"stats", "set", "CompressTimeMin", "100"});
    run(udp, {"debug", "2"});
    EXPECT_EQ(1, udp.Trace().Count());
    MssgBuf* buf = BufferWith(Repetitive(91), 1);
    udp.CompressMssg(buf);  // no headroom: level 0 lines only at level 2
    EXPECT_EQ("retCompress=6\nHeaderFailure, packet len: 91\n", session.Take());
    run(udp, {"debug", "on"});
    udp.CompressMssg(buf);
    EXPECT_EQ("retCompress=6\nHeaderFailure, packet len: 91\n", session.Take());
    run(udp, {"debug"});
    run(udp, {"debug", "4"});
    MssgBuf::Release(buf, "test");
    buf = BufferWith(Repetitive(40));
    udp.CompressMssg(buf);
    EXPECT_EQ("compressed mssg, compressed size=42\n", session.Take());
    EXPECT_EQ("Quenching Compression debug output\n", run(udp, {"debug", "off"}));
    EXPECT_EQ(0, udp.Trace().Count());
    // The L2TP compressor keeps a trace set but writes nothing into it.
    run(l2tp, {"debug", "9"});
    EXPECT_TRUE(l2tp.DecompressMssg(buf));
    EXPECT_EQ("", session.Take());
    run(l2tp, {"debug", "off"});
    MssgBuf::Release(buf, "test");
}

}  // namespace
}  // namespace Corvane
