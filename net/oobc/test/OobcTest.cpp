// The OOB control side channel: frames to the byte for each key, recognition of the control
// word, the segment size from the reload, segmented messages through the opportunistic
// queue only when every segment fits, reassembly back to the message (also for a message
// that looks like a frame itself), every prefix of a frame, and the console.
#include "net/oobc/Oobc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/Options.h"
#include "console/Session.h"
#include "net/core/test/LayerFixtures.h"
#include "net/core/test/PoolBooks.h"

namespace Corvane {
namespace {

class Sink : public Console::Session {
public:
    Sink() : Session(nullptr) {}
    ~Sink() override { ClearValues(); }
    int write(const char* data, int len) override
    {
        text.append(data, size_t(len));
        return len;
    }
    std::string Run(oobc& layer, std::vector<const char*> words)
    {
        text.clear();
        layer.Command(this, int(words.size()), words.data());
        return text;
    }
    std::string text;
};

class Source : public OpportunisticSending::Requester {
public:
    Source(OpportunisticSending::Manager* manager, uint32_t size)
        : Requester("source", manager), size(size)
    {}
    MssgBuf* CreateMessage(int32_t) override
    {
        MssgBuf* buf = MssgBuf::Allocate("source", 32);
        for (uint32_t i = 0; i < size; ++i)
            *buf->AddTrailer(1) = uint8_t(i * 3);
        return buf;
    }
    int GetDemand(int32_t) override { return 1; }
    uint32_t size;
};

Bytes Message(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(i * 3);
    return b;
}

Bytes Head(const Bytes& b, size_t n)
{
    return Bytes(b.begin(), b.begin() + std::min(n, b.size()));
}

class OobcTest : public PoolBooksTest {
protected:
    void SetUp() override
    {
        PoolBooksTest::SetUp();
        for (oobc* layer : {&tx, &rx}) {
            layer->SetHdlcAddress(0x0123);
            EXPECT_TRUE(layer->Reload(nullptr, 0));
        }
        tx.SetLower(&wire);
        rx.SetUpper(&above);
    }
    void TearDown() override
    {
        tx.GetSar().Deactivate();
        rx.GetSar().Deactivate();
        PoolBooksTest::TearDown();
    }
    // Pushes a message down under a key; the frames that reached the wire.
    std::vector<Bytes> Down(const Bytes& message, uint32_t key)
    {
        size_t before = wire.seen.size();
        MssgBuf* buf = BufferWith(message);
        buf->m_key = key;
        EXPECT_TRUE(tx.PushDown(buf));
        std::vector<Bytes> out;
        for (size_t i = before; i < wire.seen.size(); ++i)
            out.push_back(wire.seen[i].data);
        return out;
    }
    bool Up(const Bytes& frame) { return rx.PushUp(BufferWith(frame)); }

    ManualTimers timers;
    oobc tx{&timers};
    oobc rx{&timers};
    Recorder wire{"wire"};
    Recorder above{"above"};
};

TEST_F(OobcTest, FramesOfEachKeyToTheByte)
{
    Bytes message = Message(40);
    std::vector<Bytes> sent = Down(message, oobc::kKeySend);
    ASSERT_EQ(1u, sent.size());
    ASSERT_EQ(46u, sent[0].size());
    EXPECT_EQ((Bytes{0x81, 0x23, 0x7F, 0xE0, 0x00, 0x00}), Head(sent[0], 6));
    EXPECT_EQ(message, Bytes(sent[0].begin() + 6, sent[0].end()));

    sent = Down(message, oobc::kKeySegment);
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ((Bytes{0x81, 0x23, 0x7F, 0xE0, 0x00, 0x00, 0x04, 0x81, 0x00, 0x28}),
              Head(sent[0], 10));
    EXPECT_EQ(message, Bytes(sent[0].begin() + 10, sent[0].end()));

    // Any other key passes unchanged.
    sent = Down(message, 7);
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(message, sent[0]);
}

TEST_F(OobcTest, TheFrameKeepsTheClearTextAndForceBitsOnly)
{
    MssgBuf* buf = BufferWith(Message(8));
    buf->m_key = oobc::kKeySend;
    buf->m_flags = 0xFFFFFFFF;
    EXPECT_TRUE(tx.PushDown(buf));
    EXPECT_EQ(MssgBuf::kFlagClearText | MssgBuf::kFlagForceToGo, wire.seen.back().flags);
}

TEST_F(OobcTest, AMessageTooLongForOneFrameIsDroppedAndReportedTaken)
{
    MssgBuf* buf = MssgBuf::Allocate("test", 0);
    buf->AddTrailer(MssgBuf::kDataSize - 4);
    buf->m_key = oobc::kKeySend;
    EXPECT_TRUE(tx.PushDown(buf));
    EXPECT_TRUE(wire.seen.empty());
    EXPECT_STREQ("oobc done", buf->m_released_by);
}

TEST_F(OobcTest, TheSideChannelIsBitsThirtyToEighteenOfTheControlWord)
{
    struct Case {
        uint32_t word;
        bool side_channel;
    } cases[] = {
        {0x7FE00000, true},  {0xFFE30000, true},  {0xFFE3FFFF, true},
        {0xFFE70000, false}, {0x7FE80000, false}, {0x3FE00000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(c.side_channel, oobc::IsSideChannelWord(c.word));
        // A frame with that word and a one-segment packet of 3 bytes.
        Bytes frame = {0x81, 0x23, 0, 0, 0, 0, 0x04, 0x81, 0x00, 0x03, 7, 8, 9};
        StoreBe32(&frame[2], c.word);
        above.seen.clear();
        EXPECT_TRUE(Up(frame));
        ASSERT_EQ(1u, above.seen.size());
        EXPECT_EQ(c.side_channel ? Bytes({7, 8, 9}) : frame, above.seen[0].data);
    }
}

TEST_F(OobcTest, SegmentSizeFollowsTheFrameSizeOrTheBlockSize)
{
    EXPECT_EQ(246, tx.GetSar().GetParam(SAR::Layer::kTxSegmentSize));
    EXPECT_TRUE(tx.Reload(nullptr, 98));
    EXPECT_EQ(88, tx.GetSar().GetParam(SAR::Layer::kTxSegmentSize));
    EXPECT_EQ(0, tx.GetSar().GetParam(SAR::Layer::kRxPassthru));
    EXPECT_EQ(0, tx.GetSar().GetParam(SAR::Layer::kTxPassthru));
    Options options;
    ASSERT_TRUE(ParseOptionsText(&options, "[TIMEPLAN]\nblock_size = 120\n", true));
    EXPECT_TRUE(tx.Reload(options.GetGroup("TIMEPLAN"), 0));
    EXPECT_EQ(110, tx.GetSar().GetParam(SAR::Layer::kTxSegmentSize));
    // 71 payload bytes with segments of 70: the length prefix makes 73, two frames.
    EXPECT_TRUE(tx.Reload(nullptr, 80));
    std::vector<Bytes> sent = Down(Message(71), oobc::kKeySegment);
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ(6u + 2 + 70, sent[0].size());
    EXPECT_EQ(6u + 2 + 3, sent[1].size());
}

TEST_F(OobcTest, LongMessagesRoundTripThroughTheReassembler)
{
    EXPECT_TRUE(tx.Reload(nullptr, 40));
    for (size_t n : {0, 1, 29, 30, 31, 500, 1000}) {
        SCOPED_TRACE(n);
        above.seen.clear();
        for (const Bytes& frame : Down(Message(n), oobc::kKeySegment))
            EXPECT_TRUE(Up(frame));
        ASSERT_EQ(1u, above.seen.size());
        EXPECT_EQ(Message(n), above.seen[0].data);
    }
    // A message that starts like a side-channel frame is not taken for a nested one.
    Bytes lookalike = {0x7F, 0xE0, 0x00, 0x00, 0x04, 0x81, 0x00, 0x01, 0x55};
    above.seen.clear();
    for (const Bytes& frame : Down(lookalike, oobc::kKeySegment))
        EXPECT_TRUE(Up(frame));
    ASSERT_EQ(1u, above.seen.size());
    EXPECT_EQ(lookalike, above.seen[0].data);
}

TEST_F(OobcTest, ALengthPrefixCutsOnlyALongerPacket)
{
    struct Case {
        uint16_t prefix;
        size_t body;
        size_t up;
    } cases[] = {{30, 34, 30}, {34, 34, 34}, {40, 34, 34}, {0, 5, 0}};
    for (const Case& c : cases) {
        Bytes frame = {0x81, 0x23, 0x7F, 0xE0, 0x00, 0x00, 0x04, 0x81, 0, 0};
        StoreBe16(&frame[8], c.prefix);
        Bytes body = Message(c.body);
        frame.insert(frame.end(), body.begin(), body.end());
        above.seen.clear();
        EXPECT_TRUE(Up(frame));
        ASSERT_EQ(1u, above.seen.size());
        EXPECT_EQ(Head(body, c.up), above.seen[0].data);
    }
}

TEST_F(OobcTest, EveryPrefixOfAFrameIsHandledWithoutLoss)
{
    EXPECT_TRUE(tx.Reload(nullptr, 40));
    std::vector<Bytes> frames = Down(Message(100), oobc::kKeySegment);
    ASSERT_EQ(4u, frames.size());
    {
        oobc receiver(&timers);
        receiver.Reload(nullptr, 40);
        Recorder up{"up"};
        receiver.SetUpper(&up);
        for (const Bytes& frame : frames) {
            for (size_t n = 0; n <= frame.size(); ++n)
                receiver.PushUp(BufferWith(Head(frame, n)));
        }
        receiver.GetSar().Deactivate();
    }  // what the receiver still holds goes back with it; the pool books check the rest
    MssgBuf* empty = BufferWith({});
    empty->m_key = oobc::kKeySegment;
    EXPECT_FALSE(rx.PushUp(empty));  // a reassembled packet without its length is handed back
    MssgBuf::Release(empty, "test");
}

TEST_F(OobcTest, SegmentedMessagesAreQueuedOnlyWhenEverySegmentFits)
{
    // (frame size, message bytes, free frames, frames queued): the length prefix adds 2.
    struct Case {
        uint32_t frame;
        uint32_t size;
        long depth;
        size_t queued;
    } cases[] = {
        {80, 100, 1, 0},  // 102 bytes need 2 segments of 70
        {80, 100, 2, 2}, {80, 138, 2, 2},
        {80, 139, 2, 0}, {40, 148, 4, 0},  // five segments of 30, four free frames
        {40, 148, 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, depth " << c.depth);
        oobc layer(&timers);
        layer.SetHdlcAddress(0x0123);
        Options options;
        std::string text = "[TIMEPLAN]\nlarge_message_supported = 1\nmax_depth_packets = " +
                           std::to_string(c.depth) + "\n";
        ASSERT_TRUE(ParseOptionsText(&options, text.c_str(), true));
        EXPECT_TRUE(layer.Reload(options.GetGroup("TIMEPLAN"), c.frame));
        layer.SetRoom(int32_t(c.frame));
        Source source(&layer, c.size);
        layer.AddRequester(&source);
        source.RequestOpportunistic();
        std::vector<MssgBuf*> frames;
        while (MssgBuf* frame = layer.GetOpportunisticMessage())
            frames.push_back(frame);
        EXPECT_EQ(c.queued, frames.size());
        Recorder up{"up"};
        rx.SetUpper(&up);
        for (MssgBuf* frame : frames)
            EXPECT_TRUE(rx.PushUp(frame));
        rx.SetUpper(&above);
        if (c.queued) {
            ASSERT_EQ(1u, up.seen.size());
            EXPECT_EQ(Message(c.size), up.seen[0].data);
        }
        layer.GetSar().Deactivate();
    }
}

// Exactly room for the length in front: the single segment then has none left for its own
// header, and still arrives whole.
TEST_F(OobcTest, AOneSegmentMessageWithRoomOnlyForTheLengthArrives)
{
    EXPECT_TRUE(tx.Reload(nullptr, 40));
    MssgBuf* buf = BufferWith(Message(10), 2);
    buf->m_key = oobc::kKeySegment;
    ASSERT_TRUE(tx.PushDown(buf));
    ASSERT_EQ(1u, wire.seen.size());
    EXPECT_TRUE(Up(wire.seen.back().data));
    ASSERT_EQ(1u, above.seen.size());
    EXPECT_EQ(Message(10), above.seen[0].data);
}

TEST_F(OobcTest, WithoutHeadroomForTheLengthAMessageIsHandedBackAsItCame)
{
    MssgBuf* buf = BufferWith(Message(10), 1);  // one byte of headroom: no room for the length
    buf->m_key = oobc::kKeySegment;
    EXPECT_FALSE(tx.PushDown(buf));
    EXPECT_EQ(Message(10), Bytes(buf->Data(), buf->Data() + buf->m_length));
    EXPECT_EQ(oobc::kKeySegment, buf->m_key);
    MssgBuf::Release(buf, "test");
}

TEST_F(OobcTest, Console)
{
    Sink s;
    EXPECT_EQ("HDLC Address: 0x0123\n", s.Run(tx, {"hdlc"}));
    EXPECT_EQ("Changing HDLC Address: 0x0123 to 0x1234\n", s.Run(tx, {"hdlc", "set", "0x1234"}));
    EXPECT_EQ(0x1234, tx.GetHdlcAddress());
    EXPECT_EQ((Bytes{0x92, 0x34}), Head(Down(Message(4), oobc::kKeySend)[0], 2));
    s.Run(tx, {"hdlc", "set", "010"});  // octal
    EXPECT_EQ(8, tx.GetHdlcAddress());
    s.Run(tx, {"hdlc", "set", "0x12345"});
    EXPECT_EQ(0x2345, tx.GetHdlcAddress());
    EXPECT_EQ("oobc hdlc subcommand:\nShow HDLC address:  oobc hdlc\n"
              "Change HDLC address: oobc hdlc set 0x1234\n",
              s.Run(tx, {"hdlc", "show"}));
    EXPECT_EQ("usage:\n stats|params|sar\n", s.Run(tx, {}));
    EXPECT_EQ("usage:\n stats|params|sar\n", s.Run(tx, {"help"}));
    EXPECT_EQ("Usage: stats|params\n", s.Run(tx, {"sar"}));
    EXPECT_EQ("Usage: stats|params\n", s.Run(tx, {"bogus"}));
    EXPECT_NE(std::string::npos, s.Run(tx, {"sar", "params"}).find("tx_segment_size = 246"));
    EXPECT_NE(std::string::npos, s.Run(tx, {"params"}).find("block_size = 256"));
    EXPECT_NE(std::string::npos, s.Run(tx, {"stats"}).find("dummy = 0"));
    EXPECT_NE(std::string::npos, s.Run(tx, {"sar", "stats"}).find("rx_bad_segment_id = 0\n"));
    EXPECT_EQ("tx_segment_count = 0\n", s.Run(tx, {"sar", "stats", "show", "tx_segment_count"}));
    EXPECT_EQ("tx_segment_size = 246\n", s.Run(tx, {"sar", "params", "show", "tx_segment_size"}));
}

}  // namespace
}  // namespace Corvane
