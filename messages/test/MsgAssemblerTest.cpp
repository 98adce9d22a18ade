#include "messages/MsgAssembler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "messages/MssgBuf.h"
#include "messages/test/WireFixture.h"

using Corvane::MsgAssembler;
using Corvane::MssgBuf;
using Corvane::MssgQueue;

namespace {

const int kSlots = 64;
const int kSize = 1481;

class MsgAssemblerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_capture.reset(new PrintCapture);
        // Warm the pool so that the free count below does not include a growth.
        MssgBuf::Release(MssgBuf::Allocate("test", 128), "test");
        m_free = MssgBuf::FreeCount();
    }
    void TearDown() override
    {
        m_capture.reset();
        EXPECT_EQ(MssgBuf::FreeCount(), m_free) << "buffers leaked";
    }

    static Bytes Pattern(size_t n)
    {
        Bytes b(n);
        for (size_t i = 0; i < n; ++i)
            b[i] = static_cast<uint8_t>(i * 7 + i / 251);
        return b;
    }

    // A received segment: header (id, index, flags, 0) and payload.
    static MssgBuf* Segment(uint32_t id, uint16_t index, bool last, const Bytes& payload)
    {
        MssgBuf* buf = MssgBuf::Allocate("test", 128);
        uint8_t* p = buf->AddTrailer(static_cast<uint32_t>(8 + payload.size()));
        p[0] = static_cast<uint8_t>(id >> 24);
        p[1] = static_cast<uint8_t>(id >> 16);
        p[2] = static_cast<uint8_t>(id >> 8);
        p[3] = static_cast<uint8_t>(id);
        p[4] = static_cast<uint8_t>(index >> 8);
        p[5] = static_cast<uint8_t>(index);
        p[6] = last ? 0x80 : 0;
        p[7] = 0;
        std::copy(payload.begin(), payload.end(), p + 8);
        return buf;
    }

    // Inserts and expects `code`; a refused buffer is released here.
    static void Insert(MsgAssembler& a, MssgBuf* buf, int code)
    {
        int result = a.InsertSegment(buf);
        EXPECT_EQ(result, code) << MsgAssembler::ResultText(result);
        if (result != MsgAssembler::kNoError)
            MssgBuf::Release(buf, "test");
    }

    std::unique_ptr<PrintCapture> m_capture;
    uint32_t m_free = 0;
};

TEST_F(MsgAssemblerTest, SegmentsCarryTheHeaderAndAtMostTheSegmentSize)
{
    struct Case {
        uint32_t length;
        int segments;
        uint32_t last_payload;
    } cases[] = {{1, 1, 1}, {1481, 1, 1481}, {1482, 2, 1}, {64 * 1481, 64, 1481}};
    for (const Case& c : cases) {
        MsgAssembler a(kSlots, kSize);
        Bytes message = Pattern(c.length);
        ASSERT_TRUE(a.SegmentMsg(message.data(), c.length, 0x01020304)) << c.length;
        EXPECT_EQ(a.GetLastIndex(), c.segments - 1);
        for (int i = 0; i < c.segments; ++i) {
            MssgBuf* buf = a.GetMssgBuf(i);
            ASSERT_NE(buf, nullptr);
            bool last = i == c.segments - 1;
            EXPECT_EQ(buf->m_length, 8 + (last ? c.last_payload : 1481u));
            const uint8_t* h = buf->Data();
            EXPECT_EQ(Bytes(h, h + 8),
                      (Bytes{1, 2, 3, 4, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i),
                             static_cast<uint8_t>(last ? 0x80 : 0), 0}));
            EXPECT_EQ(h[8], message[static_cast<size_t>(i) * 1481]);
        }
        EXPECT_EQ(a.GetMssgBuf(c.segments), nullptr);
    }
}

TEST_F(MsgAssemblerTest, OneByteMoreThanTheSlotsHoldFailsAndLeavesNothing)
{
    MsgAssembler a(kSlots, kSize);
    Bytes message = Pattern(64 * 1481 + 1);
    EXPECT_FALSE(a.SegmentMsg(message.data(), static_cast<uint32_t>(message.size()), 7));
    EXPECT_NE(PrintCapture::Text().find("Message too big to be segmented"), std::string::npos)
        << PrintCapture::Text();
    for (int i = 0; i < kSlots; ++i)
        EXPECT_EQ(a.GetMssgBuf(i), nullptr);

    PrintCapture::Clear();
    EXPECT_FALSE(a.SegmentMsg(message.data(), 0, 7));
    EXPECT_EQ(PrintCapture::Text(), "Cannot process empty packet\n");

    MsgAssembler too_large(2, 1700);  // a segment that no buffer can take
    EXPECT_FALSE(too_large.SegmentMsg(message.data(), 1700, 7));
    EXPECT_NE(PrintCapture::Text().find("Cannot AddTrailer(1700)"), std::string::npos)
        << PrintCapture::Text();
    EXPECT_EQ(too_large.GetMssgBuf(0), nullptr);
}

TEST_F(MsgAssemblerTest, CollectedSegmentsLeaveInIndexOrderAndReassemble)
{
    MsgAssembler sender(kSlots, kSize);
    Bytes message = Pattern(3 * 1481 + 100);
    ASSERT_TRUE(sender.SegmentMsg(message.data(), static_cast<uint32_t>(message.size()), 42));
    MssgQueue queue("test queue");
    EXPECT_EQ(sender.CollectAndEmptyMssgs(&queue), 4);
    EXPECT_EQ(sender.GetMssgBuf(0), nullptr);
    EXPECT_EQ(sender.GetLastIndex(), 0);
    EXPECT_EQ(sender.GetMessageId(), 0u);

    MsgAssembler receiver(kSlots, kSize);
    for (int i = 0; i < 4; ++i) {
        MssgBuf* buf = queue.Take();
        ASSERT_NE(buf, nullptr);
        EXPECT_EQ(buf->Data()[5], i);
        Insert(receiver, buf, MsgAssembler::kNoError);
    }
    EXPECT_TRUE(receiver.IsComplete());
    ASSERT_EQ(receiver.AssembleMsg(), static_cast<int>(message.size()));
    EXPECT_EQ(Bytes(receiver.GetMessageBuffer(), receiver.GetMessageBuffer() + message.size()),
              message);
    receiver.Reset();
    EXPECT_EQ(receiver.GetReceived(), 0u);

    MsgAssembler empty(kSlots, kSize);
    EXPECT_EQ(empty.CollectAndEmptyMssgs(&queue), -2);
}

TEST_F(MsgAssemblerTest, SegmentsReceivedOutOfOrderAssembleInOrder)
{
    MsgAssembler a(kSlots, 4);
    Insert(a, Segment(5, 2, true, {'i', 'j'}), MsgAssembler::kNoError);
    EXPECT_EQ(a.GetExpected(), 3);
    EXPECT_EQ(a.AssembleMsg(), -1);
    Insert(a, Segment(5, 0, false, {'a', 'b', 'c', 'd'}), MsgAssembler::kNoError);
    EXPECT_FALSE(a.IsComplete());
    Insert(a, Segment(5, 1, false, {'e', 'f', 'g', 'h'}), MsgAssembler::kNoError);
    EXPECT_TRUE(a.IsComplete());
    ASSERT_EQ(a.AssembleMsg(), 10);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.GetMessageBuffer()), 10), "abcdefghij");
    EXPECT_EQ(a.GetMessageId(), 5u);
}

TEST_F(MsgAssemblerTest, InsertRefusesWithTheCodeOfTheFirstFailingCheck)
{
    MsgAssembler a(4, 16);
    Insert(a, nullptr, MsgAssembler::kNullPointer);
    Insert(a, Segment(10, 0, false, {}), MsgAssembler::kInvalidMessage);  // header only
    Insert(a, Segment(10, 0xffff, false, {1}), MsgAssembler::kInvalidMessage);
    Insert(a, Segment(10, 4, false, {1}), MsgAssembler::kInvalidSegmentId);
    Insert(a, Segment(10, 1, false, {1}), MsgAssembler::kNoError);
    Insert(a, Segment(10, 1, false, {1}), MsgAssembler::kDuplicatedSegment);
    Insert(a, Segment(10, 2, true, {1}), MsgAssembler::kNoError);
    Insert(a, Segment(10, 3, false, {1}), MsgAssembler::kInvalidSegmentId);  // beyond the last
    Insert(a, Segment(10, 0, true, {1}), MsgAssembler::kDuplicatedLastSegment);

    struct IdCase {
        uint32_t id;
        int code;
    } ids[] = {{9, MsgAssembler::kMessageIdLess},
               {11, MsgAssembler::kMessageIdLarger},
               {10 + 0x7fffffffu, MsgAssembler::kMessageIdLess},
               {10 + 0x7ffffffeu, MsgAssembler::kMessageIdLarger},
               {0, MsgAssembler::kMessageIdLess}};
    for (const IdCase& c : ids)
        Insert(a, Segment(c.id, 0, false, {1}), c.code);
    EXPECT_EQ(a.GetReceived(), 2u);  // refusals leave the stored segments alone
}

TEST_F(MsgAssemblerTest, JoiningNeverPassesTheReassemblyBuffer)
{
    // Two slots of 10 bytes, but each segment claims 100 payload bytes.
    MsgAssembler a(2, 10);
    Insert(a, Segment(1, 0, false, Bytes(100, 0xaa)), MsgAssembler::kNoError);
    Insert(a, Segment(1, 1, true, Bytes(100, 0xbb)), MsgAssembler::kNoError);
    ASSERT_TRUE(a.IsComplete());
    EXPECT_EQ(a.AssembleMsg(), -3);
    EXPECT_NE(PrintCapture::Text().find("AssembleMsg: corrupted packet(0,"), std::string::npos)
        << PrintCapture::Text();

    // Complete by count, but with a gap: slots 0 and 3 held, then 2 flagged last.
    MsgAssembler gap(4, 10);
    Insert(gap, Segment(1, 0, false, {1}), MsgAssembler::kNoError);
    Insert(gap, Segment(1, 3, false, {1}), MsgAssembler::kNoError);
    Insert(gap, Segment(1, 2, true, {1}), MsgAssembler::kNoError);
    EXPECT_EQ(gap.AssembleMsg(), -2);
}

TEST_F(MsgAssemblerTest, ResultTexts)
{
    const char* texts[] = {"No Error",
                           "Invalid Message",
                           "Invalid segment id",
                           "Invalid message id",
                           "Message ID is less than expected",
                           "Message ID is larger than expected",
                           "Duplicated segment",
                           "Duplicated last segment",
                           "Pointer is NULL"};
    for (int i = 0; i < 9; ++i)
        EXPECT_STREQ(MsgAssembler::ResultText(i), texts[i]);
    EXPECT_STREQ(MsgAssembler::ResultText(9), "undefined error");
    EXPECT_STREQ(MsgAssembler::ResultText(-1), "undefined error");
}

}  // namespace
