// The transmit control messages, the reset request and the acquisition and timeplan
// exchange messages: byte-exact encodings and their decoding.
#include <gtest/gtest.h>

#include <vector>

#include "messages/TransmitControlMsgs.h"
#include "messages/test/WireFixture.h"

namespace {

TEST(TransmitControlMessagesTest, StopTxIsVersionOneWithDidAndFlag)
{
    StopTxMsg on(5, true);
    const Bytes wire{0x00, 0x01, 0x01, 0x63, 0, 0, 0, 5, 0, 0, 0, 1};
    EXPECT_EQ(EncodeInBuffer(on), wire);

    StopTxMsg back;
    ASSERT_TRUE(DecodeInto(back, wire));
    EXPECT_EQ(back.GetDid(), 5);
    EXPECT_TRUE(back.GetTransmit());
    EXPECT_TRUE(back == on);

    // A negative identifier travels as its two's complement; any non-zero word is true.
    const Bytes other{0x00, 0x01, 0x01, 0x63, 0xff, 0xff, 0xff, 0xfe, 0, 0, 0, 7};
    ASSERT_TRUE(DecodeInto(back, other));
    EXPECT_EQ(back.GetDid(), -2);
    EXPECT_TRUE(back.GetTransmit());
    // A body cut in the flag word does not decode.
    EXPECT_FALSE(back.Decode(wire.data(), 10));
}

TEST(TransmitControlMessagesTest, TxOduStartsWithNoItem)
{
    TxODUMsg fresh;
    EXPECT_EQ(EncodeInBuffer(fresh),
              (Bytes{0, 0, 0x01, 0x32, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0}));
    EXPECT_EQ(fresh.GetItem(), TxODUMsg::kNoItem);

    TxODUMsg reference(0x01020304, TxODUMsg::kReference10MHz, true);
    const Bytes wire{0, 0, 0x01, 0x32, 1, 2, 3, 4, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(EncodeInBuffer(reference), wire);
    TxODUMsg back(wire.data(), static_cast<uint32_t>(wire.size()));
    EXPECT_EQ(back.GetDid(), 0x01020304u);
    EXPECT_EQ(back.GetItem(), TxODUMsg::kReference10MHz);
    EXPECT_TRUE(back.IsOn());
}

TEST(TransmitControlMessagesTest, FloatsTravelAsTheirSinglePrecisionBits)
{
    // 14250.5 = 0x465EAA00 as a float.
    TxFrequencyMsg frequency(14250.5f);
    const Bytes wire{0, 0, 0x01, 0x34, 0x46, 0x5e, 0xaa, 0x00};
    EXPECT_EQ(EncodeInBuffer(frequency), wire);
    TxFrequencyMsg back;
    ASSERT_TRUE(DecodeInto(back, wire));
    EXPECT_EQ(back.GetFrequency(), 14250.5f);

    // -12.5 = 0xC1480000; the hub's path carries ten times the power, as sent.
    TxPowerMsg power(7, -12.5f);
    const Bytes power_wire{0, 0, 0x01, 0x33, 0, 0, 0, 7, 0xc1, 0x48, 0, 0};
    EXPECT_EQ(EncodeInBuffer(power), power_wire);
    TxPowerMsg power_back;
    ASSERT_TRUE(DecodeInto(power_back, power_wire));
    EXPECT_EQ(power_back.GetDid(), 7);
    EXPECT_EQ(power_back.GetPower(), -12.5f);

    // A NaN pattern compares equal to itself, so a decoded value always equals its copy.
    const Bytes nan_wire{0, 0, 0x01, 0x33, 0, 0, 0, 7, 0x7f, 0xc0, 0, 1};
    TxPowerMsg nan_a, nan_b;
    ASSERT_TRUE(DecodeInto(nan_a, nan_wire));
    ASSERT_TRUE(DecodeInto(nan_b, nan_wire));
    EXPECT_TRUE(nan_a == nan_b);
}

TEST(TransmitControlMessagesTest, NmsRequestsAndAnswers)
{
    struct Case {
        Bytes wire;
        Bytes expected;
    };
    TxSymbolRateMsg rate(2500000);
    TxSymbolRateRspMsg rate_answer(true);
    TxFrequencyRspMsg frequency_answer(true);
    VariableResetRequestMsg reset(-3, VariableResetRequestMsg::kOsLevel);
    const Case cases[] = {
        {EncodeInBuffer(rate), {0, 0, 0x01, 0x69, 0x00, 0x26, 0x25, 0xa0}},
        {EncodeInBuffer(rate_answer), {0, 0, 0x01, 0x6a, 0, 0, 0, 1}},
        {EncodeInBuffer(frequency_answer), {0, 0, 0x01, 0x64, 0, 0, 0, 1}},
        {EncodeInBuffer(reset), {0, 0, 0, 0x97, 0xff, 0xff, 0xff, 0xfd, 0, 0, 0, 2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.wire, c.expected);

    VariableResetRequestMsg back;
    const Bytes level9{0, 0, 0, 0x97, 0, 0, 0, 1, 0, 0, 0, 9};
    ASSERT_TRUE(DecodeInto(back, level9));
    EXPECT_EQ(back.GetDid(), 1);
    EXPECT_EQ(back.GetLevel(), 9);  // kept as received; the handler has no action for it
}

TEST(TransmitControlMessagesTest, MessagesToTheHub)
{
    TimeplanSeqSyncMsg sync(0x00ab0001, 0x7f);
    EXPECT_EQ(EncodeInBuffer(sync),
              (Bytes{0, 0, 0x01, 0x68, 0x00, 0xab, 0x00, 0x01, 0, 0, 0, 0x7f}));

    // Short, enum, short, three longs, unsigned short, char: each a sign- or
    // zero-extended word.
    TxParamsRspMsg response;
    response.SetTimingOffset(-2);
    response.SetFrequencyOffset(-300);
    response.SetPowerOffset(15);
    response.SetPosition(1, -1, 0x10000);
    response.SetSequenceNumber(0xfffe);
    response.SetResult(static_cast<char>(0xe9));
    const Bytes wire{0,    0,    0x01, 0x2e,  // header 302
                     0xff, 0xff, 0xff, 0xfe,  // timing offset -2
                     0xff, 0xff, 0xfe, 0xd4,  // frequency offset -300
                     0x00, 0x00, 0x00, 0x0f,  // power offset 15
                     0,    0,    0,    1,    0xff, 0xff, 0xff, 0xff, 0, 1, 0, 0,  // position
                     0x00, 0x00, 0xff, 0xfe,                                      // sequence number
                     0x00, 0x00, 0x00, 0xe9};                                     // result
    EXPECT_EQ(EncodeInBuffer(response), wire);
    TxParamsRspMsg back;
    ASSERT_TRUE(DecodeInto(back, wire));
    EXPECT_TRUE(back == response);
    EXPECT_EQ(back.GetTimingOffset(), -2);
    EXPECT_EQ(back.GetPosition()[1], -1);
    EXPECT_EQ(back.GetSequenceNumber(), 0xfffe);
}

}  // namespace
