// The frames of the session-control side channel: the header written on every frame sent,
// which received frames are taken, and what happens to the ones that are taken.
#include "crypto/linkenc/test/SessionFixtures.h"

namespace Corvane {
namespace session_test {
namespace {

class SessionFrames : public PairTest {};

TEST_F(SessionFrames, SentFrameCarriesTheHeaderAndControlMarks)
{
    ASSERT_TRUE(slave->Load(Ctl::MODE_TRANSEC));
    slave->controller.SetHdlcAddress(1);
    ASSERT_TRUE(slave->controller.SendSolicitation());
    MssgBuf* buf = slave->wire.Take();
    ASSERT_NE(nullptr, buf);
    const uint8_t expected[] = {0x80, 0x01, 0x7F, 0xEC, 0x00, 0x00, 0x00, 0x00, 0x03, 0xF2};
    ASSERT_LE(sizeof expected, buf->m_length);
    EXPECT_EQ(0, std::memcmp(expected, buf->Data(), sizeof expected));
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(buf->Data() + Ctl::kHeaderLength) % 4);
    EXPECT_EQ(188u, buf->m_key);
    EXPECT_EQ(0x20000080u, buf->m_flags & 0x20000080u);
    MssgBuf::Release(buf, "test");

    slave->controller.SetHdlcAddress(0x1234);
    ASSERT_TRUE(slave->controller.SendSolicitation());
    std::vector<uint8_t> bytes = slave->wire.TakeBytes();
    EXPECT_EQ(0x92, bytes[0]);
    EXPECT_EQ(0x34, bytes[1]);
    EXPECT_EQ(2, slave->controller.Count(Ctl::kTxSolc));

    // A refused frame is given back and the reason goes to the peer next time.
    slave->wire.refuse = true;
    EXPECT_FALSE(slave->controller.SendSolicitation());
    EXPECT_STREQ("send down failed", slave->controller.GetLastError().Text());
    EXPECT_NE(std::string::npos, slave->trace.text.find("Failed to push message down(length="));
}

TEST_F(SessionFrames, OnlyTheSessionControlWordIsTaken)
{
    AsymLink::V3_Solicitation solicitation;
    struct Case {
        uint32_t word;
        bool enabled;
        bool taken;
    };
    const Case cases[] = {
        {0x7FEC0000u, true, true},
        {0xFFEC0000u, true, true},          // bit 31 is not looked at
        {0x7FEC0001u, true, true},          // nor bits 17-0
        {0x7FEFFFFFu, true, true},
        {0x7FE80000u, true, false},         // bit 18 names another side channel
        {0x7FEC0000u ^ (1u << 30), true, false},
        {0x3FEC0000u, true, false},
        {0x00000000u, true, false},
        {0x7FEC0000u, false, false},        // a transparent controller takes nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        slave.reset(new Side(kSlaveDid, kMasterDid, Ctl::PEER_SLAVE, timers));
        if (c.enabled) {
            ASSERT_TRUE(slave->Load(Ctl::MODE_TRANSEC));
        } else {
            ASSERT_TRUE(slave->controller.Reload(nullptr));
        }
        MssgBuf* frame = ControlFrame(solicitation, c.word);
        const std::vector<uint8_t> sent(frame->Data(), frame->Data() + frame->m_length);
        EXPECT_TRUE(slave->controller.PushUp(frame));
        EXPECT_EQ(c.taken ? 1 : 0, slave->controller.Count(Ctl::kRxSolc));
        if (c.taken) {
            EXPECT_TRUE(slave->top.received.empty());
        } else {
            ASSERT_EQ(1u, slave->top.received.size());
            EXPECT_EQ(sent, slave->top.received[0]);
        }
    }
    // Five bytes pass up whatever they hold; without an upper layer nothing takes them.
    ASSERT_TRUE(slave->Load(Ctl::MODE_TRANSEC));
    MssgBuf* short_frame = BytesFrame({0x80, 0x01, 0x7F, 0xEC, 0x00});
    EXPECT_TRUE(slave->controller.PushUp(short_frame));
    EXPECT_EQ(2u, slave->top.received.size());
    slave->controller.SetUpper(nullptr);
    MssgBuf* other = BytesFrame({0x80, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01});
    EXPECT_FALSE(slave->controller.PushUp(other));
    MssgBuf::Release(other, "test");
}

TEST_F(SessionFrames, TakenFramesAreAlwaysReleased)
{
    ASSERT_TRUE(slave->Load(Ctl::MODE_TRANSEC));
    // No type word: the decoding error, still taken.
    EXPECT_TRUE(slave->controller.PushUp(BytesFrame({0x80, 0x01, 0x7F, 0xEC, 0x00, 0x00, 0x00})));
    EXPECT_NE(std::string::npos, slave->trace.text.find("EncSession: ERROR decoding control message"));
    // An unknown type is counted.
    EXPECT_TRUE(slave->controller.PushUp(
        BytesFrame({0x80, 0x01, 0x7F, 0xEC, 0x00, 0x00, 0x00, 0x00, 0x03, 0xF5})));
    EXPECT_EQ(1, slave->controller.Count(Ctl::kRxUnknown));
    EXPECT_NE(std::string::npos, slave->trace.text.find("EncSession: ERROR unknown message type 1013"));
    // Truncated bodies of each request fail their handler and are released.
    for (uint8_t type : {0xF2, 0xF3, 0xF4}) {
        slave->trace.Take();
        EXPECT_TRUE(slave->controller.PushUp(
            BytesFrame({0x80, 0x01, 0x7F, 0xEC, 0x00, 0x00, 0x00, 0x00, 0x03, type, 0x00})));
        EXPECT_NE(std::string::npos, slave->trace.text.find("EncSession: ERROR processsing message"))
            << int(type);
    }
    EXPECT_TRUE(slave->top.received.empty());
}

}  // namespace
}  // namespace session_test
}  // namespace Corvane
