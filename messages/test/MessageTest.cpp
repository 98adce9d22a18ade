#include "messages/Message.h"

#include <gtest/gtest.h>

#include <vector>

#include "messages/PasswordChallengeReqMsg.h"
#include "messages/test/WireFixture.h"

namespace {

TEST(MessageTest, HeaderIsVersionThenTypeBigEndian)
{
    Message m(355, 1);
    EXPECT_EQ(m.GetHeader(), 0x00010163u);
    EXPECT_EQ(EncodeInBuffer(m), (Bytes{0x00, 0x01, 0x01, 0x63}));
}

TEST(MessageTest, PeekTypeReadsBytesTwoAndThreeAtAnyAlignment)
{
    uint8_t raw[12] = {0xee, 0x00, 0x01, 0x01, 0x63, 0xaa};
    for (int offset = 0; offset < 4; ++offset) {
        uint8_t* body = raw + 4 - offset;
        body[0] = 0x00;
        body[1] = 0x01;
        body[2] = 0x01;
        body[3] = 0x63;
        EXPECT_EQ(Message::PeekType(body, 4), 355) << offset;
    }
    EXPECT_EQ(Message::PeekType(raw, 3), 0);
    EXPECT_EQ(Message::PeekType(nullptr, 4), 0);
}

TEST(MessageTest, SettersReplaceOnlyTheirHalf)
{
    Message m(0x1234, 0x5678);
    m.SetVersion(9);
    EXPECT_EQ(m.GetType(), 0x1234);
    EXPECT_EQ(m.GetVersion(), 9);
    m.SetType(0xffff);
    EXPECT_EQ(m.GetType(), 0xffff);
    EXPECT_EQ(m.GetVersion(), 9);

    Message other(7, 2);
    other.Assign(m);
    EXPECT_EQ(other.GetHeader(), m.GetHeader());
}

TEST(MessageTest, DecodingKeepsTheReceivedHeader)
{
    // A body that names type 99, version 4, decoded into a type-13 class.
    const uint8_t body[] = {0x00, 0x04, 0x00, 0x63, 0x00, 0x00, 0x00, 0x05};
    PasswordChallengeReqMsg m;
    ASSERT_TRUE(m.Decode(body, sizeof body));
    EXPECT_EQ(m.GetType(), 99);
    EXPECT_EQ(m.GetVersion(), 4);
    EXPECT_EQ(m.GetChallenge(), 5);
}

TEST(MessageTest, TimeStampFollowsTheHeader)
{
    MessageTimeStamp m(53, 0);
    EXPECT_EQ(m.GetTimeStamp(), 0u);
    m.SetTimeStamp(0x01020304);
    EXPECT_EQ(EncodeInBuffer(m), (Bytes{0, 0, 0, 53, 1, 2, 3, 4}));

    MessageTimeStamp back;
    const uint8_t body[] = {0, 0, 0, 53, 1, 2, 3, 4};
    ASSERT_TRUE(back.Decode(body, sizeof body));
    EXPECT_TRUE(back == m);
    EXPECT_FALSE(back.Decode(body, 7));
}

}  // namespace
