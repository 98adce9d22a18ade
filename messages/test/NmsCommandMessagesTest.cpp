// The NMS command messages: offline, modulated test carrier, antenna pointing and the
// line-card role change, with their answers.
#include <gtest/gtest.h>

#include <vector>

#include "messages/ModulateCarrierMsg.h"
#include "messages/OfflineReqMsg.h"
#include "messages/PointingMsg.h"
#include "messages/RoleChangeReqMsg.h"
#include "messages/test/WireFixture.h"

namespace {

TEST(NmsCommandMessagesTest, WireForms)
{
    OfflineReqMsg offline;
    EXPECT_EQ(EncodeInBuffer(offline), (Bytes{0, 0, 0, 65}));
    OfflineRspMsg offline_done(true);
    EXPECT_EQ(EncodeInBuffer(offline_done), (Bytes{0, 0, 0, 66, 0, 0, 0, 1}));

    ModulateCarrierMsg carrier;  // the default command is stop
    EXPECT_EQ(EncodeInBuffer(carrier), (Bytes{0, 0, 0, 173, 0xff, 0xff, 0xff, 0xff}));
    EXPECT_FALSE(carrier.IsStart());
    ModulateCarrierRspMsg carrier_done(true);
    EXPECT_EQ(EncodeInBuffer(carrier_done), (Bytes{0, 0, 0, 174, 0, 0, 0, 1}));

    PointingMsg pointing;
    EXPECT_EQ(EncodeInBuffer(pointing), (Bytes{0, 0, 0, 170, 0xff, 0xff, 0xff, 0xff}));
    PointingRspMsg pointing_answer(1, 2);
    Bytes answer = EncodeInBuffer(pointing_answer);
    EXPECT_EQ(answer, (Bytes{0, 0, 0, 178, 0, 0, 0, 1, 0, 0, 0, 2}));
    PointingRspMsg back(answer.data(), static_cast<uint32_t>(answer.size()));
    EXPECT_EQ(back.GetHigh(), 1u);
    EXPECT_EQ(back.GetLow(), 2u);
    PointingRspMsg no_answer;
    EXPECT_EQ(EncodeInBuffer(no_answer), (Bytes{0, 0, 0, 178, 0, 0, 0, 0, 0, 0, 0, 0}));

    RoleChangeReqMsg role(0, 7, 1001, 0, 1002);
    EXPECT_EQ(EncodeInBuffer(role), (Bytes{0, 0, 0,    152,  0, 0, 0, 0, 0, 0, 0,    7,
                                           0, 0, 0x03, 0xe9, 0, 0, 0, 0, 0, 0, 0x03, 0xea}));
    RoleChangeReqMsg no_role;
    EXPECT_EQ(EncodeInBuffer(no_role), Concat({Word(152), Bytes(20, 0)}));
    RoleChangeRspMsg role_answer(7, true);
    EXPECT_EQ(EncodeInBuffer(role_answer), (Bytes{0, 0, 0, 153, 0, 0, 0, 7, 0, 0, 0, 1}));
}

TEST(NmsCommandMessagesTest, CommandZeroStartsAndEveryOtherValueStops)
{
    struct Case {
        uint8_t last_byte;
        bool on;
    } cases[] = {{0, true}, {2, false}, {1, false}, {0xff, false}};
    for (const Case& c : cases) {
        const uint8_t body[] = {0, 0, 0, 170, 0, 0, 0, c.last_byte};
        PointingMsg pointing(body, sizeof body);
        EXPECT_EQ(pointing.IsOn(), c.on) << int(c.last_byte);
        const uint8_t carrier_body[] = {0, 0, 0, 173, 0, 0, 0, c.last_byte};
        ModulateCarrierMsg carrier(carrier_body, sizeof carrier_body);
        EXPECT_EQ(carrier.IsStart(), c.on) << int(c.last_byte);
    }
}

TEST(NmsCommandMessagesTest, ShortRoleChangeFailsButKeepsWhatWasPresent)
{
    // Header, kind 3 and the line-card word, nothing more.
    const uint8_t body[] = {0, 0, 0, 152, 0, 0, 0, 3, 0, 0, 0, 9};
    RoleChangeReqMsg request;
    EXPECT_FALSE(request.Decode(body, sizeof body));
    EXPECT_EQ(request.GetKind(), 3);
    EXPECT_EQ(request.GetLineCard(), 9);
    EXPECT_EQ(request.GetFailedDid(), 0);
    EXPECT_EQ(request.GetStandbyDid(), 0);

    const uint8_t answer_body[] = {0, 0, 0, 153, 0, 0, 0, 9};
    RoleChangeRspMsg answer(0, true);
    EXPECT_FALSE(answer.Decode(answer_body, sizeof answer_body));
    EXPECT_EQ(answer.GetLineCard(), 9);
    EXPECT_TRUE(answer.IsSuccess());  // untouched: the flag was not there

    // A fixed buffer too small for the last word still fails the encoding.
    RoleChangeReqMsg full(1, 2, 3, 4, 5);
    uint8_t buffer[20];
    uint32_t size = sizeof buffer;
    EXPECT_FALSE(full.Encode(buffer, &size));
}

}  // namespace
