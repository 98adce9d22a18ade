// The outdoor-unit, test-carrier and location requests and their answers.
#include <gtest/gtest.h>

#include <vector>

#include "messages/GeoLocationMsg.h"
#include "messages/OduControlMsgs.h"
#include "messages/test/WireFixture.h"

namespace {

TEST(OduLocationMessagesTest, CableRequestsAndAnswers)
{
    OduPowerRequestMsg buc(OduPowerRequestMsg::kTxCable, true);
    const Bytes wire{0, 0, 0, 0xb0, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(EncodeInBuffer(buc), wire);
    OduPowerRspMsg answer(true);
    EXPECT_EQ(EncodeInBuffer(answer), (Bytes{0, 0, 0, 0xb1, 0, 0, 0, 1}));

    OduPowerRequestMsg received;
    ASSERT_TRUE(received.Decode(wire.data(), static_cast<uint32_t>(wire.size())));
    EXPECT_EQ(received.GetCable(), OduPowerRequestMsg::kTxCable);
    EXPECT_TRUE(received.IsOn());
    EXPECT_TRUE(received.IsKnownCable());

    // Cable 2 names no cable: the handler answers false and switches nothing.
    const Bytes cable2{0, 0, 0, 0xb0, 0, 0, 0, 2, 0, 0, 0, 1};
    ASSERT_TRUE(received.Decode(cable2.data(), static_cast<uint32_t>(cable2.size())));
    EXPECT_FALSE(received.IsKnownCable());

    Odu10MRequestMsg reference(Odu10MRequestMsg::kRxCable, false);
    const Bytes ref_wire{0, 0, 0, 0xb3, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(EncodeInBuffer(reference), ref_wire);
    Odu10MRequestMsg ref_back(ref_wire.data(), static_cast<uint32_t>(ref_wire.size()));
    EXPECT_TRUE(ref_back == reference);
    EXPECT_TRUE(ref_back.IsKnownCable());
    OduPowerRspMsg refused;
    EXPECT_EQ(EncodeInBuffer(refused), (Bytes{0, 0, 0, 0xb1, 0, 0, 0, 0}));
    Odu10MRspMsg ref_answer(true);
    EXPECT_EQ(EncodeInBuffer(ref_answer), (Bytes{0, 0, 0, 0xb4, 0, 0, 0, 1}));
}

TEST(OduLocationMessagesTest, ContinuousWaveCommand)
{
    ContinuousWaveMsg stop;
    EXPECT_EQ(EncodeInBuffer(stop), (Bytes{0, 0, 0, 0xab, 0xff, 0xff, 0xff, 0xff}));
    EXPECT_FALSE(stop.IsStart());

    const Bytes start_wire{0, 0, 0, 0xab, 0, 0, 0, 0};
    ContinuousWaveMsg start(start_wire.data(), static_cast<uint32_t>(start_wire.size()));
    EXPECT_TRUE(start.IsStart());
    EXPECT_EQ(start.GetType(), 171);
    const Bytes other{0, 0, 0, 0xab, 0, 0, 0, 5};
    EXPECT_TRUE(start.Decode(other.data(), static_cast<uint32_t>(other.size())));
    EXPECT_FALSE(start.IsStart());

    // The decode constructor starts from type 0; a body that does not decode leaves it.
    ContinuousWaveMsg cut(start_wire.data(), 2);
    EXPECT_EQ(cut.GetType(), 0);
    EXPECT_FALSE(cut.IsStart());

    ContinuousWaveRspMsg answer(true);
    EXPECT_EQ(EncodeInBuffer(answer), (Bytes{0, 0, 0, 0xac, 0, 0, 0, 1}));
}

TEST(OduLocationMessagesTest, PositionTravelsAsFloatBits)
{
    GeoLocationMsg position(45.5f, -73.25f);
    const Bytes wire{0, 0, 0, 0x43, 0x42, 0x36, 0, 0, 0xc2, 0x92, 0x80, 0};
    EXPECT_EQ(EncodeInBuffer(position), wire);

    GeoLocationMsg back;
    ASSERT_TRUE(back.Decode(wire.data(), static_cast<uint32_t>(wire.size())));
    EXPECT_EQ(back.GetLatitude(), 45.5f);
    EXPECT_EQ(back.GetLongitude(), -73.25f);
    GeoLocationMsg nowhere;
    EXPECT_EQ(EncodeInBuffer(nowhere), (Bytes{0, 0, 0, 0x43, 0, 0, 0, 0, 0, 0, 0, 0}));

    GeoLocationRspMsg answer;
    EXPECT_EQ(EncodeInBuffer(answer), (Bytes{0, 0, 0, 0x44, 0, 0, 0, 0}));
}

TEST(OduLocationMessagesTest, RequestsDecodeOnlyWhole)
{
    const Bytes odu{0, 0, 0, 0xb0, 0, 0, 0, 1, 0, 0, 0, 1};
    const Bytes geo{0, 0, 0, 0x43, 0x42, 0x36, 0, 0, 0xc2, 0x92, 0x80, 0};
    for (uint32_t n = 0; n < odu.size(); ++n) {
        OduPowerRequestMsg power;
        Odu10MRequestMsg reference;
        GeoLocationMsg position;
        EXPECT_FALSE(power.Decode(odu.data(), n)) << n;
        EXPECT_FALSE(reference.Decode(odu.data(), n)) << n;
        EXPECT_FALSE(position.Decode(geo.data(), n)) << n;
    }
    ContinuousWaveMsg wave;
    EXPECT_FALSE(wave.Decode(odu.data(), 7));
}

}  // namespace
