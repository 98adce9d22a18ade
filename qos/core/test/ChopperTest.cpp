/*
 * Checks the segment header's byte layout and then the chopper that cuts packets into buffers of a
 * fixed payload size. In the chopper tests a packet goes in through Feed, which asks CanTake for a
 * packet id and hands both to Process, and the finished buffers come out through Drain, where they
 * are compared byte by byte. Packet ids are borrowed from a table per destination, so many tests
 * also check that an id is free again after sending, failure or destruction. The fixture compares
 * the number of buffers in use before and after each test.
 */
#include "qos/core/Chopper.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qos/core/PacketIdMgr.h"
#include "qos/core/SegmentHeader.h"
#include "qos/core/test/QoSPackets.h"
#include "qos/core/test/ScriptedRandom.h"
#include "runtime/test/TextSink.h"

using namespace Corvane;
using namespace Corvane::QoS::Distributor;
using Corvane::test::Bytes;
using Corvane::test::Contents;
using Corvane::test::Join;
using Corvane::test::MakePacket;
using Corvane::test::Pattern;
using Corvane::test::Slice;

namespace {

// The first byte is 5 * 2 + 1 = 0x0B. The second joins the last flag 0x80, the length flag 0x40
// and index 2 to 0xC2. The length 300 is 0x012C, high byte first.
TEST(SegmentHeaderTest, GoldenBytesAndAccessors)
{
    uint8_t bytes[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // The header works on the caller's array and keeps no copy, so what it sets can be read in
    // bytes.
    Header header(bytes);
    ASSERT_TRUE(header.SetHeaderWithLength(5, 1, true, 2, 300));
    EXPECT_EQ(Bytes(bytes, bytes + 4), (Bytes{0x0B, 0xC2, 0x01, 0x2C}));
    EXPECT_EQ(header.GetPacketId(), 5);
    EXPECT_EQ(header.GetKey(), 1);
    EXPECT_EQ(header.IsLast(), 1);
    EXPECT_EQ(header.HasLength(), 1);
    EXPECT_EQ(header.GetIndex(), 2);
    EXPECT_EQ(header.GetLength(), 300);
    EXPECT_FALSE(header.IsPadding());
    EXPECT_EQ(GetPacketId(bytes), 5);
    EXPECT_EQ(GetKey(bytes), 1);
    EXPECT_EQ(IsLast(bytes), 1);

    ASSERT_TRUE(header.SetHeader(0, 0, false, 0));
    EXPECT_EQ(bytes[0], 0x00);
    EXPECT_EQ(bytes[1], 0x00);
    // An all-zero header means padding. A whole packet also has id 0, key 0 and index 0, but its
    // last flag makes the second byte nonzero, which keeps the two apart.
    EXPECT_TRUE(header.IsPadding());

    // Limits: id 127 and index 63 are the largest; the key keeps only its low bit.
    EXPECT_TRUE(header.SetHeader(127, 3, false, 63));
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0x3F);
    // Ids have seven bits and indexes six, so 128 and 64 are refused rather than cut down, unlike
    // the key.
    EXPECT_FALSE(header.SetHeader(128, 0, false, 0));
    EXPECT_FALSE(header.SetHeader(1, 0, false, 64));
    EXPECT_FALSE(header.SetHeaderWithLength(1, 0, false, 64, 5));

    // A header without bytes refuses to be set and answers -1 for id, key and length. Its index
    // reads 0, which is also a valid index, so a caller has to tell the case by the -1.
    Header none;
    EXPECT_FALSE(none.SetHeader(1, 0, true, 0));
    EXPECT_EQ(none.GetPacketId(), -1);
    EXPECT_EQ(none.GetKey(), -1);
    EXPECT_EQ(none.IsLast(), 0);
    EXPECT_EQ(none.HasLength(), 0);
    EXPECT_EQ(none.GetIndex(), 0);
    EXPECT_EQ(none.GetLength(), -1);
    EXPECT_FALSE(none.IsPadding());
    EXPECT_EQ(GetPacketId(nullptr), -1);
    EXPECT_EQ(GetKey(nullptr), -1);
    EXPECT_EQ(IsLast(nullptr), 0);
}

TEST(SegmentHeaderTest, PaddingOnlyWhenItFits)
{
    MssgBuf* buf = MakePacket(Pattern(10));
    AppendPadding(buf);
    EXPECT_EQ(Contents(buf), Join({Pattern(10), Bytes{0, 0}}));
    // Exactly two bytes left fit; one byte left does not.
    buf->m_length = MssgBuf::kDataSize - buf->m_offset - 2;
    AppendPadding(buf);
    EXPECT_EQ(buf->m_offset + buf->m_length, MssgBuf::kDataSize);
    // With one byte free the padding is left out entirely, not written in part, so the length
    // stays as it is.
    buf->m_length -= 1;
    AppendPadding(buf);
    EXPECT_EQ(buf->m_offset + buf->m_length, MssgBuf::kDataSize - 1);
    MssgBuf::Release(buf, "test");
}

// Lets a chopper arm its timer with nothing behind it: Reschedule just reports success, and a test
// that needs a timeout calls OnTimeout itself.
class TestManager : public Timer::Manager {
public:
    TestManager() : Manager("test", 2) {}
    bool Reschedule() override { return true; }
};

class ChopperFixture : public ::testing::Test {
protected:
    // Holds the number of buffers in use, total minus free. If the pool grows during a test, both
    // counts rise together and the difference stays comparable.
    void SetUp() override { m_free = MssgBuf::TotalCount() - MssgBuf::FreeCount(); }
    void TearDown() override
    {
        // The chopper may still hold buffers, so it has to go before the count is compared.
        m_chopper.reset();
        EXPECT_EQ(MssgBuf::TotalCount() - MssgBuf::FreeCount(), m_free) << "buffers leaked";
    }

    // The returned reference is valid until the next Make or reset. The assignment builds the new
    // chopper before it destroys the old one, so tests that loop reset m_chopper first and two
    // choppers never overlap.
    Chopper& Make(int32_t payload, uint16_t dest = 1)
    {
        m_dest = m_ids.GetOrCreate(dest);
        m_chopper = std::make_unique<Chopper>(dest, nullptr, m_dest, payload, 30);
        m_chopper->SetManager(&m_timers);
        return *m_chopper;
    }
    // Offers a packet as the service level does; whether the chopper took it.
    bool Feed(const Bytes& bytes)
    {
        MssgBuf* packet = MakePacket(bytes);
        int id = -1;
        // Besides saying yes or no, this chooses the id: 0 for a packet that travels whole, or a
        // borrowed id above 0 for one that must be cut.
        bool ok = m_chopper->CanTake(packet, &id);
        if (ok) {
            m_chopper->SetBusy();
            ok = m_chopper->Process(packet, id);
            m_chopper->ClearBusy();
        }
        // The chopper copies the bytes it needs, so the packet is released here whether it was
        // taken or not.
        MssgBuf::Release(packet, "test");
        return ok;
    }
    std::vector<Bytes> Drain()
    {
        std::vector<Bytes> out;
        // The caller owns each buffer it takes. The loop also takes a buffer that is still open,
        // so it leaves the chopper empty.
        while (MssgBuf* buf = m_chopper->TakeSegment()) {
            out.push_back(Contents(buf));
            MssgBuf::Release(buf, "test");
        }
        return out;
    }

    uint32_t m_free = 0;  // buffers in use before the test
    TestManager m_timers;
    PacketIdMgr m_ids;
    DestPacketIdMgr* m_dest = nullptr;
    std::unique_ptr<Chopper> m_chopper;
    ScriptedRandom m_random{{0}};
};

TEST_F(ChopperFixture, GoldenSegmentsAtPayload100)
{
    struct Case {
        uint32_t length;
        std::vector<Bytes> buffers;
    };
    // A 2-byte header leaves 98 bytes and is used when the segment fills the buffer; otherwise the
    // length is needed and 96 are left. So 98 and 96 each fit whole, while 97 fits neither way and
    // is cut into 96 + 1. 250 becomes 98 + 98 + 54, with 54 = 0x36. A cut packet has id 1, hence
    // 0x02 in the first byte.
    const Case cases[] = {
        {98, {Join({{0x00, 0x80}, Pattern(98)})}},
        {96, {Join({{0x00, 0xC0, 0x00, 0x60}, Pattern(96)})}},
        {97,
         {Join({{0x02, 0x40, 0x00, 0x60}, Pattern(96)}),
          Join({{0x02, 0xC1, 0x00, 0x01}, Slice(96, 1)})}},
        {250,
         {Join({{0x02, 0x00}, Pattern(98)}), Join({{0x02, 0x01}, Slice(98, 98)}),
          Join({{0x02, 0xC2, 0x00, 0x36}, Slice(196, 54)})}},
        {1, {Join({{0x00, 0xC0, 0x00, 0x01}, Pattern(1)})}},
    };
    uint16_t dest = 1;
    for (const Case& c : cases) {
        Make(100, dest++);  // a new destination: its first id is 1
        ASSERT_TRUE(Feed(Pattern(c.length))) << c.length;
        EXPECT_EQ(Drain(), c.buffers) << c.length;
        // Every id lent for the packet is back once its last segment has gone.
        EXPECT_EQ(m_dest->Holder(1), nullptr) << c.length;
        EXPECT_EQ(m_chopper->GetState(), Chopper::kIdle) << c.length;
        m_chopper.reset();
    }
}

TEST_F(ChopperFixture, SmallPacketsShareTheOpenBuffer)
{
    Chopper& chopper = Make(100);
    ASSERT_TRUE(Feed(Pattern(20, 1)));
    EXPECT_EQ(chopper.GetState(), Chopper::kPartial);
    ASSERT_TRUE(Feed(Pattern(30, 2)));
    EXPECT_EQ(
        Drain(),
        (std::vector<Bytes>{Join(
            {{0x00, 0xC0, 0x00, 20}, Pattern(20, 1), {0x00, 0xC0, 0x00, 30}, Pattern(30, 2)})}));
    // 4 + 20 + 4 + 30 = 58 of 100 bytes are used, so the buffer was still open when it was taken
    // and counts as a partial return.
    EXPECT_EQ(chopper.GetStat(Chopper::kNumPartialReturn), 1);
}

TEST_F(ChopperFixture, WholePacketFitsOnlyWithItsHeader)
{
    struct Case {
        uint32_t length;
        int id;  // 0: travels whole behind the 20-byte packet
    };
    // The open buffer holds 24 bytes: 76 are left, a header takes 4 of them.
    for (const Case& c : {Case{72, 0}, Case{73, 1}}) {
        Chopper& chopper = Make(100);
        ASSERT_TRUE(Feed(Pattern(20)));
        MssgBuf* packet = MakePacket(Pattern(c.length));
        int id = -1;
        // Both packets are accepted; only the id differs. 72 + 4 fills the 76 free bytes exactly,
        // while 73 + 4 = 77 is one too many.
        EXPECT_TRUE(chopper.CanTake(packet, &id));
        EXPECT_EQ(id, c.id) << c.length;
        // CanTake has already borrowed the id and no Process follows to use it, so the test has to
        // give it back.
        if (id > 0)
            m_dest->Free(id);
        MssgBuf::Release(packet, "test");
        Drain();
        m_chopper.reset();
    }
}

TEST_F(ChopperFixture, OpenBufferWithFourBytesFreeIsFullReady)
{
    struct Case {
        uint32_t length;
        int state;
    };
    // 4 + 91 leaves 5 bytes free, 4 + 92 leaves 4.
    for (const Case& c : {Case{91, Chopper::kPartial}, Case{92, Chopper::kFullReady}}) {
        // Four free bytes hold a header and no data, so nothing more can join the buffer and it
        // counts as full. With five, one byte of data still fits.
        Chopper& chopper = Make(100);
        ASSERT_TRUE(Feed(Pattern(c.length)));
        EXPECT_EQ(chopper.GetState(), c.state) << c.length;
        // The state kept by the chopper must agree with the one worked out afresh from its
        // buffers.
        EXPECT_EQ(chopper.ComputeState(), c.state) << c.length;
        Drain();
        m_chopper.reset();
    }
}

TEST_F(ChopperFixture, CutHeadFillsOpenBufferAndTailGoesToOtherCache)
{
    Chopper& chopper = Make(100);
    ASSERT_TRUE(Feed(Pattern(50, 1)));  // open: 54 bytes, room 42
    // 54 bytes are used, 46 are free and the header takes 4, so the head carries 42. The remaining
    // 108 bytes split into 98 and 10.
    ASSERT_TRUE(Feed(Pattern(150, 2)));
    EXPECT_EQ(chopper.GetState(), Chopper::kFullReady);
    // Head of 42 behind the first packet, then 98 in a full buffer, then the last 10.
    std::vector<Bytes> expected = {
        Join({{0x00, 0xC0, 0x00, 50}, Pattern(50, 1), {0x02, 0x40, 0x00, 42}, Pattern(42, 2)}),
        Join({{0x02, 0x01}, Slice(42, 98, 2)}),
        Join({{0x02, 0xC2, 0x00, 10}, Slice(140, 10, 2)}),
    };
    EXPECT_EQ(Drain(), expected);
    EXPECT_EQ(m_dest->Holder(1), nullptr);
}

TEST_F(ChopperFixture, SixtyFiveSegmentsFailAndGiveTheIdBack)
{
    struct Case {
        uint32_t length;
        Chopper::Stat counted;
    };
    // P = 10: 64 full segments of 8 and a 65th that would fill a buffer, or be a tail.
    const Case cases[] = {{65 * 8, Chopper::kFailSegmentId}, {64 * 8 + 3, Chopper::kFailPartial}};
    // The index has six bits, so a packet can have at most 64 segments, 0 to 63. At 10 bytes per
    // buffer a full segment carries 8, so 520 bytes need a 65th full one and 515 a 65th with 3
    // bytes.
    for (const Case& c : cases) {
        Chopper& chopper = Make(10);
        EXPECT_FALSE(Feed(Pattern(c.length))) << c.length;
        EXPECT_EQ(chopper.GetStat(c.counted), 1) << c.length;
        EXPECT_EQ(chopper.GetStat(Chopper::kFailProcess), 1) << c.length;
        // A failure takes back the 64 segments already built, so no part of the packet can be
        // sent.
        EXPECT_EQ(chopper.GetBufferCount(), 0) << c.length;
        // The id was lent by CanTake before Process failed, and must not stay lent.
        EXPECT_EQ(m_dest->Holder(1), nullptr) << c.length;
        m_chopper.reset();
    }
    // 64 segments exactly still go.
    Make(10);
    EXPECT_TRUE(Feed(Pattern(64 * 8)));
    EXPECT_EQ(Drain().size(), 64u);
}

TEST_F(ChopperFixture, NoFreeIdRefusesACutPacket)
{
    Chopper& chopper = Make(100);
    // Takes every id a cut packet can have: seven bits give 1 to 127, since 0 marks a whole
    // packet.
    for (int i = 1; i <= 127; ++i)
        ASSERT_GT(m_dest->Allocate(&chopper), 0);
    int id = -1;
    MssgBuf* packet = MakePacket(Pattern(200));
    EXPECT_FALSE(chopper.CanTake(packet, &id));
    EXPECT_EQ(chopper.GetStat(Chopper::kFailPacketId), 1);
    // A whole packet needs no id.
    MssgBuf* small = MakePacket(Pattern(20));
    EXPECT_TRUE(chopper.CanTake(small, &id));
    EXPECT_EQ(id, 0);
    MssgBuf::Release(packet, "test");
    MssgBuf::Release(small, "test");
    // The ids were taken by hand for no packet, so no departing segment gives them back; the table
    // is cleared while the chopper that holds them still exists.
    m_dest->Clear();
}

TEST_F(ChopperFixture, TimeoutIsServedAndCounted)
{
    Chopper& chopper = Make(100);
    ASSERT_TRUE(Feed(Pattern(10)));
    EXPECT_EQ(chopper.GetState(), Chopper::kPartial);
    // Called directly in place of the timer. The open buffer then counts as a timeout return when
    // it is taken.
    chopper.OnTimeout(0);
    EXPECT_EQ(chopper.GetState(), Chopper::kTimeout);
    EXPECT_EQ(Drain().size(), 1u);
    EXPECT_EQ(chopper.GetStat(Chopper::kNumTimeoutReturn), 1);
    EXPECT_EQ(chopper.GetState(), Chopper::kIdle);
}

TEST_F(ChopperFixture, DestructionGivesOpenIdsBack)
{
    Make(100);
    ASSERT_TRUE(Feed(Pattern(150)));  // id 1, a full buffer and a tail
    // 98 bytes fill one buffer and 52 wait in the open one. The id stays lent as long as the last
    // segment has not been taken.
    EXPECT_NE(m_dest->Holder(1), nullptr);
    m_chopper.reset();
    EXPECT_EQ(m_dest->Holder(1), nullptr);
}

// Every counter starts at zero; the console's "stats" shows one by name and resets them all.
TEST_F(ChopperFixture, StatsStartAtZeroAndTheConsoleShowsThem)
{
    Chopper& chopper = Make(100);
    // Runs over the whole enum, so a counter added later is covered too.
    for (unsigned stat = 0; stat < Chopper::kStatCount; ++stat)
        EXPECT_EQ(chopper.GetStat(static_cast<Chopper::Stat>(stat)), 0) << "counter " << stat;
    ASSERT_TRUE(Feed(Pattern(10)));
    TextSink sink;
    auto say = [&](std::vector<const char*> words) {
        chopper.Command(&sink, static_cast<int>(words.size()), words.data());
        return sink.Take();
    };
    EXPECT_EQ(say({"stats", "show", "num_processed"}), "num_processed = 1\n");
    // The answer to the reset is not checked, but say takes it from the sink, so it cannot mix
    // with the next one.
    say({"stats", "reset"});
    EXPECT_EQ(chopper.GetStat(Chopper::kNumProcessed), 0);
    EXPECT_EQ(say({"stats", "show", "num_processed", "extra"}),
              "show: bad args\nusage: show [key]\n");
}

// The status line after the chopper's identity: destination, state, then the packet id of each
// cache's open buffer ("N/A" for none) and the cache's depth, the active cache first.
TEST_F(ChopperFixture, StatusLineShowsEachCachesPacketIdAndDepth)
{
    Chopper& chopper = Make(100, 0x2A);
    TextSink sink;
    auto status = [&] {
        chopper.PrintStatus(&sink);
        std::string line = sink.Take();
        // Cuts off the chopper's identity, which ends at the first tab. Without a tab, substr
        // would throw and the test would fail.
        return line.substr(line.find('\t'));
    };
    EXPECT_EQ(status(), "\t0x2A      \tIDLE        \tN/A   \t0    \tN/A   \t0    ");
    ASSERT_TRUE(Feed(Pattern(150)));  // id 1: a full buffer and its open tail
    // Depth 2 is the full buffer of 98 bytes plus the open one with the remaining 52. The full one
    // is ready to send, hence FULL_READY.
    EXPECT_EQ(status(), "\t0x2A      \tFULL_READY  \t1     \t2    \tN/A   \t0    ");
    ASSERT_TRUE(Feed(Pattern(150)));  // id 2 goes to the other cache
    // The second packet is not mixed into the first cache: each cache shows its own id with two
    // buffers, and the first remains the active one.
    EXPECT_EQ(status(), "\t0x2A      \tFULL_READY  \t1     \t2    \t2     \t2    ");
}

}  // namespace
