/*
 * Checks the helpers that read and write link frame headers: the two 14-bit sequence fields, the
 * address word, SREJ records, the frame names used in traces, and sequence arithmetic modulo
 * 16384. The tests work on plain byte arrays and literal words, so they need no link, timer or
 * packet buffer and share no state. Expected values are mostly literal bytes and words, which pins
 * the big-endian layout itself and not merely that a written value can be read back.
 */
#include "link/core/LinkFrame.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Corvane;

namespace {

TEST(LinkFrameTest, SequenceFieldsOfTheControlWord)
{
    uint8_t word[4];
    WriteU32BE(word, 0x01234567);
    EXPECT_EQ(0x01, word[0]);
    EXPECT_EQ(0x67, word[3]);
    EXPECT_EQ(0x01234567u, ReadU32BE(word));
    // N(S) sits in bits 14 to 27 and N(R) in bits 0 to 13: 0x01234567 >> 14 is 0x048D, and 0x4567
    // & 0x3FFF is 0x0567.
    EXPECT_EQ(0x048D, LinkFrame::GetNs(word));
    EXPECT_EQ(0x0567, LinkFrame::GetNr(word));

    // Each write touches only its own field.
    WriteU32BE(word, 0xB0000000);
    LinkFrame::SetNr(word, 0x3FFF);
    EXPECT_EQ(0xB0003FFFu, ReadU32BE(word));
    LinkFrame::SetNs(word, 0x3FFF);
    EXPECT_EQ(0xBFFFFFFFu, ReadU32BE(word));
    LinkFrame::SetNr(word, 0);
    EXPECT_EQ(0xBFFFC000u, ReadU32BE(word));
    LinkFrame::SetNs(word, 0x0001);
    EXPECT_EQ(0xB0004000u, ReadU32BE(word));
    // Values beyond 14 bits are cut, never spilling into the neighbour field.
    LinkFrame::SetNr(word, 0xFFFF);
    EXPECT_EQ(0xB0007FFFu, ReadU32BE(word));
}

TEST(LinkFrameTest, MultiRangeSrejRecords)
{
    // Holes 100-102 (tag 3) and 200 (tag 7) from the unit with address 0x1234.
    uint8_t frame[17];
    // No expected byte is 0xFF, so a byte the writers leave untouched fails the comparison.
    std::memset(frame, 0xFF, sizeof frame);
    LinkFrame::WriteAddress(frame, 0x1234);
    // The third argument counts the holes after the first: 100 with 2 more gives 0xB0000000 | 2 <<
    // 14 | 100 = 0xB0008064, followed by the tag byte.
    LinkFrame::WriteSrejRecord(frame + 2, 100, 2, 3);
    LinkFrame::WriteSrejRecord(frame + 7, 200, 0, 7);
    LinkFrame::WriteSrejEnd(frame + 12);
    const uint8_t expected[17] = {0x92, 0x34, 0xB0, 0x00, 0x80, 0x64, 0x03, 0xB0, 0x00,
                                  0x00, 0xC8, 0x07, 0x90, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(0, std::memcmp(expected, frame, sizeof frame));
    // The first record doubles as the control word: N(R) 100, N(S) 2.
    EXPECT_EQ(100, LinkFrame::GetNr(frame + 2));
    EXPECT_EQ(2, LinkFrame::GetNs(frame + 2));
    EXPECT_STREQ("SREJ", LinkFrame::FrameName(ReadU32BE(frame + 2)));
}

TEST(LinkFrameTest, AddressWord)
{
    struct Case {
        uint16_t address;
        uint8_t b0, b1;
    } cases[] = {
        {0x1234, 0x92, 0x34},
        {0x7FFD, 0xFF, 0xFD},
        {0x0000, 0x80, 0x00},
        {0x1170, 0x91, 0x70},
    };
    for (const Case& c : cases) {
        uint8_t frame[2] = {0, 0};
        // The first byte goes out with its top bit set: 0x12 | 0x80 = 0x92.
        LinkFrame::WriteAddress(frame, c.address);
        EXPECT_EQ(c.b0, frame[0]) << std::hex << c.address;
        EXPECT_EQ(c.b1, frame[1]) << std::hex << c.address;
    }
}

TEST(LinkFrameTest, TraceNamesByFirstControlByte)
{
    struct Case {
        uint8_t first;
        const char* name;
    } cases[] = {
        {0x00, "I"},
        {0x3F, "I"},
        {0x40, "Unknown frame type"},
        {0x7F, "Unknown frame type"},
        {0x80, "RR"},
        {0x8F, "RR"},
        {0x90, "Unknown S-Frame"},
        {0x9F, "Unknown S-Frame"},
        {0xA0, "RNR"},
        {0xAF, "RNR"},
        {0xB0, "SREJ"},
        {0xBF, "SREJ"},
        {0xC0, "UI"},
        {0xC8, "UI"},
        {0xC1, "UD"},
        {0xC9, "UD"},
        {0xC2, "DISC"},
        {0xC3, "PASSTHRU"},
        {0xC4, "DM"},
        {0xC6, "UA"},
        {0xCE, "UA"},
        {0xE1, "FRMR"},
        {0xE9, "FRMR"},
        {0xF6, "SABME"},
        {0xFE, "SABME"},
        {0xC5, "Unknown U-Frame"},
        {0xC7, "Unknown U-Frame"},
        {0xF7, "Unknown U-Frame"},
        {0xFF, "Unknown U-Frame"},
    };
    for (const Case& c : cases) {
        // The nonzero low 24 bits show that the name depends on the top byte alone.
        const uint32_t word = (uint32_t{c.first} << 24) | 0x123456;
        EXPECT_STREQ(c.name, LinkFrame::FrameName(word)) << std::hex << int{c.first};
        // First bytes 0x80 to 0xBF are S-frames, where both lookups must agree.
        if (c.first >= 0x80 && c.first < 0xC0) {
            EXPECT_STREQ(c.name, LinkFrame::SFrameName(word));
        }
    }
}

TEST(LinkFrameTest, ModularRanges)
{
    // [a, b] and [a, b) with and without the wrap.
    EXPECT_TRUE(Seq::Within(5, 5, 5));
    // With equal ends the half-open range is empty, while the closed one still holds that single
    // value.
    EXPECT_FALSE(Seq::WithinOpen(5, 5, 5));
    EXPECT_TRUE(Seq::Within(16383, 16382, 1));
    EXPECT_TRUE(Seq::Within(0, 16382, 1));
    EXPECT_TRUE(Seq::Within(1, 16382, 1));
    EXPECT_FALSE(Seq::Within(2, 16382, 1));
    EXPECT_FALSE(Seq::Within(16381, 16382, 1));
    EXPECT_FALSE(Seq::WithinOpen(1, 16382, 1));
    EXPECT_TRUE(Seq::WithinOpen(0, 16382, 1));
    // 16383 + 2 = 16385, which wraps to 1 modulo 16384.
    EXPECT_EQ(1, Seq::Add(16383, 2));
    EXPECT_EQ(16383, Seq::Sub(0, 1));
}

}  // namespace
