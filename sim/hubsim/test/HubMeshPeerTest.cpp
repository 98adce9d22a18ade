// The mesh peer bursts of the hub simulator, byte for byte: prefix, frame, zero gap and the
// raw status block at the status offset; traffic and fill frames.
#include <gtest/gtest.h>

#include <sstream>

#include "runtime/ByteOrder.h"
#include "sim/hubsim/HubMeshPeer.h"

namespace Corvane {
namespace {

using Bytes = std::vector<uint8_t>;

// By default the status block starts at byte 88: 2 prefix bytes, a 9-byte frame, zeros up to 88,
// then nine big-endian 32-bit words, 88 + 36 = 124 bytes.
TEST(HubMeshPeerTest, BurstBytesFollowTheLayout)
{
    MeshPeerBurst b = MeshPeerTraffic(0x0456, 0x0123, {0xA1, 0xA2, 0xA3});
    b.snr_quarter_db = 0x3C;
    b.frequency = 0xFFF0;
    b.slot = 0x1005;  // 12 bits kept: 5
    b.timing = 0x0900;
    b.modulation = 0xC5;  // 6 bits: 0x05
    b.spreading = 0xC04;  // 10 bits: 0x004
    b.word6 = 0xDEADBEEF;
    b.word7 = 0xF123;       // 12 bits: 0x123
    b.status_bits = 0x35;   // 5 bits: 0x15
    const Bytes bytes = b.Bytes();
    ASSERT_EQ(88u + 36, bytes.size());

    Bytes expected(124, 0);
    // After the two prefix bytes comes the frame: the second argument 0x0123, then the sender
    // 0x0456, the kind byte and a zero, then the body from byte 8.
    const uint8_t head[] = {0, 0, 0x01, 0x23, 0x04, 0x56, 0x00, 0x00, 0xA1, 0xA2, 0xA3};
    std::copy(head, head + sizeof head, expected.begin());
    // The first word holds the sender in its upper half and the SNR in bits 8 to 15: 0x0456 << 16
    // | 0x3C << 8 = 0x04563C00. The last holds the status bits from bit 11 up and the good-CRC
    // flag in bit 10: 0xA800 | 0x400 = 0xAC00.
    const uint32_t words[9] = {0x04563C00, 0xFFF0, 0x005, 0x0900, 0x05, 0x004,
                               0xDEADBEEF, 0x123, (0x15u << 11) | 0x400u};
    for (int k = 0; k < 9; ++k)
        StoreBe32(expected.data() + 88 + 4 * k, words[k]);
    EXPECT_EQ(expected, bytes);

    // Bad CRC: only bit 10 of the status half-word differs.
    b.crc_good = false;
    Bytes bad = b.Bytes();
    // Byte 122 carries bits 15 to 8 of the last word, so bit 10 is 0x04 there and 0xAC becomes
    // 0xA8.
    expected[88 + 32 + 2] &= static_cast<uint8_t>(~0x04);
    EXPECT_EQ(expected, bad);
}

TEST(HubMeshPeerTest, FrameIsCutToThePacketLengthAndTheBlockMovesWithItsOffset)
{
    Bytes body(200, 0x77);
    MeshPeerBurst b = MeshPeerTraffic(0x0011, 0x0022, body);
    // The packet length counts the two prefix bytes, and the 206-byte frame is longer than any of
    // these lengths. The frame stops at the smaller of the two numbers: 60/50 ends it at 50, and
    // 2/8 leaves only the prefix, with zeros up to the block.
    struct Case {
        uint32_t packet_length, status_offset;
        size_t last_frame_byte;  // one past the last frame byte
    } cases[] = {{82, 88, 82}, {90, 96, 90}, {40, 40, 40}, {60, 50, 50}, {2, 8, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.packet_length << "/" << c.status_offset);
        Bytes bytes = b.Bytes(c.packet_length, c.status_offset);
        ASSERT_EQ(c.status_offset + 36u, bytes.size());
        if (c.last_frame_byte > 8) {
            EXPECT_EQ(0x77, bytes[c.last_frame_byte - 1]);
        }
        for (size_t i = c.last_frame_byte; i < c.status_offset; ++i)
            EXPECT_EQ(0, bytes[i]) << i;
        EXPECT_EQ(0x00110000u | (40u << 8), LoadBe32(bytes.data() + c.status_offset));
        EXPECT_EQ(0x400u, LoadBe32(bytes.data() + c.status_offset + 32));
    }
}

TEST(HubMeshPeerTest, FrameHeaderCarriesTheKindByte)
{
    EXPECT_EQ((Bytes{0x01, 0x23, 0x04, 0x56, 0xC1, 0x00, 0x09}),
              MeshPeerFrame(0x0123, 0x0456, 0xC1, {0x09}));
}

TEST(HubMeshPeerTest, FillBurstCarriesTheFillCode)
{
    // The sender loses its top bit, 0x8456 to 0x0456, both in the frame and in the status block;
    // the SNR stays at its default 40, or 0x28.
    for (uint16_t code : {0x7FF8, 0x7FF9, 0x7FFA, 0x7FFB}) {
        MeshPeerBurst fill = MeshPeerFill(0x8456, code);
        Bytes bytes = fill.Bytes();
        EXPECT_EQ(0x0456, LoadBe16(bytes.data() + 2));
        EXPECT_EQ(code, LoadBe16(bytes.data() + 4));
        for (size_t i = 6; i < 88; ++i)
            EXPECT_EQ(0, bytes[i]) << i;
        EXPECT_EQ(0x04562800u, LoadBe32(bytes.data() + 88));
        EXPECT_EQ(0x400u, LoadBe32(bytes.data() + 88 + 32));
    }
}

TEST(HubMeshPeerTest, ToolCommandWords)
{
    // 1110 and 291 are 0x456 and 0x123 in decimal. A fill without a code gets 0x7FF8; 0x7ff7 and
    // 0x7ffc lie just outside the accepted 0x7FF8 to 0x7FFB.
    struct Case {
        const char* line;
        bool ok;
        Bytes frame_head;  // the first bytes of the frame
        bool crc_good;
    } cases[] = {
        {"meshpeer /dev/fpga-rx2 0x456 0x123 good a1b2", true,
         {0x01, 0x23, 0x04, 0x56, 0, 0, 0xA1, 0xB2}, true},
        {"meshpeer /dev/fpga-rx2 1110 291 bad", true, {0x01, 0x23, 0x04, 0x56, 0, 0}, false},
        {"meshfill /dev/fpga-rx2 0x456", true, {0x04, 0x56, 0x7F, 0xF8, 0, 0}, true},
        {"meshfill /dev/fpga-rx2 0x456 0x7ffb", true, {0x04, 0x56, 0x7F, 0xFB, 0, 0}, true},
        {"meshfill /dev/fpga-rx2 0x456 0x7ff7", false, {}, true},
        {"meshfill /dev/fpga-rx2 0x456 0x7ffc", false, {}, true},
        {"meshfill /dev/fpga-rx2 0x8000", false, {}, true},
        {"meshpeer /dev/fpga-rx2 0x456 0x10000 good", false, {}, true},
        {"meshpeer /dev/fpga-rx2 0x456 0x123 ok", false, {}, true},
        {"meshpeer /dev/fpga-rx2 0x456 0x123 good xyz", false, {}, true},
        {"meshpeer /dev/fpga-rx2 -1 0x123 good", false, {}, true},
        {"meshpeer /dev/fpga-rx2 0x456", false, {}, true},
        {"meshpeer /dev/fpga-rx2 0x456z 0x123 good", false, {}, true},
        {"deliver /dev/fpga-rx2 0x456 0x123", false, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::istringstream in(c.line);
        std::vector<std::string> words;
        for (std::string w; in >> w;)
            words.push_back(w);
        std::string device;
        MeshPeerBurst burst;
        // A marker the parser has to replace on success and leave alone on refusal, so a refused
        // line is seen not to touch the frame.
        burst.frame = {0xEE};
        ASSERT_EQ(c.ok, ParseMeshPeerCommand(words, &device, &burst));
        if (!c.ok) {
            EXPECT_EQ(Bytes{0xEE}, burst.frame);
            continue;
        }
        EXPECT_EQ("/dev/fpga-rx2", device);
        EXPECT_EQ(0x456, burst.sender);
        EXPECT_EQ(c.crc_good, burst.crc_good);
        EXPECT_EQ(c.frame_head, burst.frame);
    }
}

}  // namespace
}  // namespace Corvane
