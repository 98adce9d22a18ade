/*
 * Exercises ZlibCompress on packets and plain buffers, and the IsCompressible entropy estimate.
 * Packet tests build a MssgBuf through the fixture, compress or decompress it in place, and then
 * look at the result code, the two-byte header and the remaining data. Inputs are deterministic:
 * seeded noise for data that will not shrink and a repeated line for data that will. The fixture
 * keeps each buffer it hands out and releases them after the test.
 */
#include "messages/compress/Compress.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "messages/MssgBuf.h"

using namespace Corvane;

namespace {

// The fixed seed yields the same bytes on each run, so the cases that depend on an exact
// compressed size stay stable.
std::vector<uint8_t> RandomBytes(size_t n)
{
    std::mt19937 random(7);
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

std::vector<uint8_t> Text(size_t n)
{
    const char line[] = "interface ixp1 up, 10.0.0.1/24; route 0.0.0.0/0 via sat0\n";
    std::vector<uint8_t> bytes(n);
    // The modulus leaves out the terminating zero of the literal, so the line repeats without
    // gaps.
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(line[i % (sizeof line - 1)]);
    return bytes;
}

// bytes followed by 'a' up to n bytes.
std::vector<uint8_t> Padded(std::vector<uint8_t> bytes, size_t n)
{
    bytes.resize(n, 'a');
    return bytes;
}

class CompressTest : public testing::Test {
protected:
    void TearDown() override
    {
        // Tests never release a packet themselves; doing so would release it twice.
        for (MssgBuf* buf : m_buffers)
            MssgBuf::Release(buf, "CompressTest");
    }

    // The headroom is the free space in front of the data, into which the compression header has
    // to fit.
    MssgBuf* Packet(const std::vector<uint8_t>& data, uint32_t headroom = MssgBuf::kDefaultHeadroom)
    {
        MssgBuf* buf = MssgBuf::Allocate("CompressTest", headroom);
        m_buffers.push_back(buf);
        memcpy(buf->AddTrailer(static_cast<uint32_t>(data.size())), data.data(), data.size());
        return buf;
    }

    static std::vector<uint8_t> Data(const MssgBuf* buf)
    {
        return {buf->Data(), buf->Data() + buf->m_length};
    }
    // Reads the header as a big-endian word: the plain length sits above the two lowest bits,
    // which hold the algorithm.
    static uint16_t Header(const MssgBuf* buf)
    {
        return static_cast<uint16_t>(buf->Data()[0] << 8 | buf->Data()[1]);
    }

    ZlibCompress zlib;
    std::vector<MssgBuf*> m_buffers;
};

TEST_F(CompressTest, PacketsRoundTripOrStayPlain)
{
    // The rows pin limits from both sides: 90 and 91 bytes around the lower threshold, 1600 and
    // 1601 around the upper one. The 116-byte row shows that an equal size does not count as
    // shorter.
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        int result;
        uint16_t algorithm;
    } cases[] = {
        {"90 bytes: not above the threshold", std::vector<uint8_t>(90, 'a'), Compress::kTooShort,
         0},
        {"91 repeated bytes", std::vector<uint8_t>(91, 'a'), Compress::kDone, 1},
        {"text", Text(1400), Compress::kDone, 1},
        {"1000 random bytes", RandomBytes(1000), Compress::kNotShorter, 0},
        {"116 bytes that compress to 116", Padded(RandomBytes(100), 116), Compress::kNotShorter,
         0},
        {"1600 bytes fill the work area", Text(1600), Compress::kDone, 1},
        {"1601 bytes could not be restored", Text(1601), Compress::kNotShorter, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MssgBuf* buf = Packet(c.data);
        EXPECT_EQ(c.result, zlib.CompressPacket(buf));
        uint32_t plain = static_cast<uint32_t>(c.data.size());
        EXPECT_EQ(plain << 2 | c.algorithm, Header(buf));
        if (c.algorithm == 0) {
            EXPECT_EQ(plain + 2, buf->m_length);
            EXPECT_EQ(0, memcmp(buf->Data() + 2, c.data.data(), plain))
                << "plain data behind the header";
        } else {
            // The length compared here includes the two header bytes, so compression has to win
            // back more than the header costs.
            EXPECT_LT(buf->m_length, plain);
        }
        // kNotCompressed is a normal outcome here: the header is still removed, so the original
        // data must come back in both cases.
        EXPECT_EQ(c.algorithm ? Compress::kDone : Compress::kNotCompressed,
                  zlib.DecompressPacket(buf));
        EXPECT_EQ(c.data, Data(buf));
    }
    // Works out the header of the first row: 90 shifted by two is 360, sent as the bytes 01 68.
    EXPECT_EQ(0x0168, 90 << 2);
}

TEST_F(CompressTest, ErrorTexts)
{
    MssgBuf* small = Packet(std::vector<uint8_t>(90, 'a'));
    zlib.CompressPacket(small);
    EXPECT_STREQ("packet length too small, length: 90 threshold: 90", zlib.GetError().Text());

    MssgBuf* noisy = Packet(RandomBytes(1000));
    zlib.CompressPacket(noisy);
    EXPECT_EQ(0, strncmp("compressed len:", zlib.GetError().Text(), 15));
    EXPECT_NE(nullptr, strstr(zlib.GetError().Text(), " clear text len: 1000"));

    MssgBuf* large = Packet(Text(1601));
    zlib.CompressPacket(large);
    EXPECT_STREQ("packet length: 1601 above the uncompressed limit: 1600", zlib.GetError().Text());

    std::vector<uint8_t> text = Text(300);
    uint8_t tiny[8];
    uint32_t tiny_room = sizeof tiny;
    // Output that does not fit reports kNotShorter rather than kFailed. CompressedString::SetText
    // depends on this to fall back to the plain text.
    EXPECT_EQ(Compress::kNotShorter, zlib.CompressBuffer(tiny, &tiny_room, text.data(), 300));
    EXPECT_STREQ("output buffer is not large enought", zlib.GetError().Text());
}

TEST_F(CompressTest, NoHeadroomLeavesThePacketUnchanged)
{
    std::vector<uint8_t> text = Text(500);
    // One byte of headroom is too little for the two-byte header, so the data and its offset must
    // stay as they were.
    MssgBuf* buf = Packet(text, 1);
    EXPECT_EQ(Compress::kNoHeadroom, zlib.CompressPacket(buf));
    EXPECT_STREQ("Packet does not have enough space for header", zlib.GetError().Text());
    EXPECT_EQ(text, Data(buf));
    EXPECT_EQ(1u, buf->m_offset);
}

TEST_F(CompressTest, DecompressionFailures)
{
    std::vector<uint8_t> text = Text(1000);
    MssgBuf* good = Packet(text);
    ASSERT_EQ(Compress::kDone, zlib.CompressPacket(good));
    // The rows below start from this valid packet, and the first three are then damaged in one
    // place each.
    std::vector<uint8_t> wire = Data(good);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t headroom;
        int result;
        const char* error;
    } cases[] = {
        {"plain length disagrees", wire, 128, Compress::kFailed, nullptr},
        {"other algorithm", wire, 128, Compress::kFailed, "compression algorithm don't match"},
        {"corrupt stream", wire, 128, Compress::kFailed, "failed to uncompress buffer"},
        {"result beyond the data area", wire, 1000, Compress::kDoesNotFit,
         "packet is not large enought to hold uncompressed data."},
        {"no header", {0x01}, 128, Compress::kFailed, nullptr},
        {"header only", {0x00, 0x00}, 128, Compress::kNotCompressed, nullptr},
    };
    // The header of 1000 compressed bytes is 1000 * 4 + 1 = 0x0fa1. Adding 4 turns the low byte a1
    // into a5, which means 1001 bytes with the same algorithm.
    cases[0].bytes[1] = static_cast<uint8_t>(cases[0].bytes[1] + 4);  // plain length + 1
    // Only the two algorithm bits change, from 1 to 2; the plain length stays 1000.
    cases[1].bytes[1] = static_cast<uint8_t>((cases[1].bytes[1] & ~3) | 2);
    // Index 10 lies behind the two header bytes, so the damage hits the zlib stream and leaves the
    // header valid.
    cases[2].bytes[10] ^= 0xff;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MssgBuf* buf = Packet(c.bytes, c.headroom);
        EXPECT_EQ(c.result, zlib.DecompressPacket(buf));
        // Rows with a null text check the result code alone.
        if (c.error) {
            EXPECT_STREQ(c.error, zlib.GetError().Text());
        }
    }
}

TEST_F(CompressTest, AlgorithmZeroDropsOnlyTheHeader)
{
    // The header 0x000c is 3 << 2 with algorithm 0, matching the three bytes behind it.
    MssgBuf* buf = Packet({0x00, 0x0c, 'a', 'b', 'c'});
    EXPECT_EQ(Compress::kNotCompressed, zlib.DecompressPacket(buf));
    EXPECT_EQ((std::vector<uint8_t>{'a', 'b', 'c'}), Data(buf));
}

// The last two samples bracket the limit: 7 bits per byte is refused and 6 is accepted.
TEST(IsCompressibleTest, EntropyBelowSixPointFourBitsPerByte)
{
    std::vector<uint8_t> every(256);
    for (int i = 0; i < 256; ++i)
        every[i] = static_cast<uint8_t>(i);
    EXPECT_FALSE(IsCompressible(every.data(), every.size())) << "8 bits per byte";

    std::vector<uint8_t> letter(500, 'q');
    EXPECT_TRUE(IsCompressible(letter.data(), letter.size()));

    std::vector<uint8_t> text = Text(1400);
    EXPECT_TRUE(IsCompressible(text.data(), text.size()));

    // 128 values, each twice: exactly 7 bits per byte.
    std::vector<uint8_t> seven(256);
    for (int i = 0; i < 256; ++i)
        seven[i] = static_cast<uint8_t>(i / 2);
    EXPECT_FALSE(IsCompressible(seven.data(), seven.size()));

    // 64 values: 6 bits per byte.
    std::vector<uint8_t> six(256);
    for (int i = 0; i < 256; ++i)
        six[i] = static_cast<uint8_t>(i % 64);
    EXPECT_TRUE(IsCompressible(six.data(), six.size()));
}

}  // namespace
