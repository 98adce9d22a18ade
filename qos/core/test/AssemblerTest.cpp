/*
 * Checks how the receive side turns segment buffers back into packets, by feeding it buffers whose
 * bytes are built by hand. Head writes a segment header and Join puts payload behind it; Feed
 * gives the result straight to the assembler, which pushes finished packets through the core into
 * a recording upper layer. Up reads that layer and empties it, so each call reports what arrived
 * since the one before, and the order of Feed and Up calls matters. Rejected input is judged by
 * the assembler's and the core's counters.
 */
#include "qos/core/Assembler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qos/core/DistributorCore.h"
#include "qos/core/PacketIdMgr.h"
#include "qos/core/test/DistributorFixture.h"
#include "runtime/test/TextSink.h"

using namespace Corvane;
using namespace Corvane::QoS::Distributor;
using namespace Corvane::test;

namespace {

// Header bytes: id, key, last, index, and the length when it is not negative.
Bytes Head(int id, int key, bool last, int index, int length = -1)
{
    // The id takes the upper seven bits of the first byte and the key the lowest; the second byte
    // holds two flags above a six-bit index. Head(4, 1, true, 2, 5) gives 09 C2 00 05.
    Bytes bytes = {static_cast<uint8_t>(id * 2 + key),
                   static_cast<uint8_t>(index | (last ? 0x80 : 0) | (length >= 0 ? 0x40 : 0))};
    if (length >= 0) {
        // High byte first. A negative length leaves these two bytes out and the flag 0x40 clear,
        // so the header is 2 bytes long instead of 4.
        bytes.push_back(static_cast<uint8_t>(length >> 8));
        bytes.push_back(static_cast<uint8_t>(length));
    }
    return bytes;
}

class AssemblerFixture : public ::testing::Test {
protected:
    AssemblerFixture() { m_core.SetUpper(&m_upper); }
    ~AssemblerFixture() override { m_upper.Clear(); }
    // Goes around Core::PushUp and its choice between passing up and assembling; the core is
    // passed in to take the finished packets and the receive counts.
    void Feed(const Bytes& bytes) { m_assembler.Process(MakePacket(bytes, 9), &m_core); }
    std::vector<Bytes> Up()
    {
        std::vector<Bytes> out;
        for (MssgBuf* buf : m_upper.packets)
            out.push_back(Contents(buf));
        // Contents are copied out before the buffers go, so the returned bytes stay valid after
        // the layer is emptied.
        m_upper.Clear();
        return out;
    }

    // Members are destroyed in reverse order, so this first one outlives the assembler, the upper
    // layer and the core. The core is given the address of m_ids, which therefore has to be
    // declared before it.
    PoolBalance m_balance;
    PacketIdMgr m_ids;
    Core m_core{&m_ids, Core::kPpDistributor, 0, false};
    RecordingLayer m_upper;
    Assembler m_assembler;
};

TEST_F(AssemblerFixture, SegmentsOutOfOrderReassembleInIndexOrder)
{
    Feed(Join({Head(4, 1, false, 1), Pattern(10, 10)}));
    Feed(Join({Head(4, 1, false, 0), Pattern(10, 0)}));
    EXPECT_TRUE(Up().empty());
    // The length 5 ends the segment ahead of the two zero bytes. Without a length the segment
    // would run to the end of the buffer and take the padding in as data.
    Feed(Join({Head(4, 1, true, 2, 5), Pattern(5, 20), Bytes{0, 0}}));
    EXPECT_EQ(Up(), (std::vector<Bytes>{Pattern(25, 0)}));
    EXPECT_EQ(m_assembler.GetStat(Assembler::kNumAssembleSucceed), 1);
    // Counts segments, not packets: three arrived for the one packet assembled.
    EXPECT_EQ(m_core.GetChopStat(Core::kRxChopped), 3);
}

TEST_F(AssemblerFixture, OneBufferCarriesWholeAndCutPackets)
{
    // Without a length, this segment takes all 6 bytes that follow its header.
    Feed(Join({Head(3, 0, false, 0), Pattern(6, 0)}));
    // A whole packet, then the last segment of packet 3, then padding.
    Feed(Join({Head(0, 0, true, 0, 4), Pattern(4, 50), Head(3, 0, true, 1, 2), Pattern(2, 6),
               Bytes{0, 0}, Pattern(5, 99)}));
    // A buffer is parsed from front to back, so the whole packet goes up before packet 3, which
    // completes with 6 + 2 = 8 bytes. The zero header ends the parse: the five bytes behind it
    // show up nowhere.
    EXPECT_EQ(Up(), (std::vector<Bytes>{Pattern(4, 50), Pattern(8, 0)}));
    EXPECT_EQ(m_assembler.GetStat(Assembler::kNumNoChop), 1);
    EXPECT_EQ(m_core.GetChopStat(Core::kRxNoChop), 1);
    // A whole packet without length runs to the end.
    Feed(Join({Head(0, 1, true, 0), Pattern(7, 3)}));
    EXPECT_EQ(Up(), (std::vector<Bytes>{Pattern(7, 3)}));
}

TEST_F(AssemblerFixture, IrregularSegmentsAreCountedAndNeverPushedUp)
{
    // The buffers of a case are fed in order, and the counter named last must then stand at
    // exactly 1.
    struct Case {
        const char* what;
        std::vector<Bytes> buffers;
        Assembler::Stat counted;
    };
    // A header with the length bit needs 4 bytes, so three bytes with 0xC0 in second place are
    // refused before any length is read. In the first case the last segment has index 2, which
    // makes index 3 impossible for that packet.
    const Case cases[] = {
        {"index past the last",
         {Join({Head(2, 0, true, 2, 3), Pattern(3)}), Join({Head(2, 0, false, 3, 3), Pattern(3)})},
         Assembler::kNumSegmentIdInvalid},
        {"key change",
         {Join({Head(2, 0, false, 0, 3), Pattern(3)}), Join({Head(2, 1, true, 1, 3), Pattern(3)})},
         Assembler::kNumFailKeyMatch},
        {"duplicate index",
         {Join({Head(2, 0, false, 1, 3), Pattern(3)}), Join({Head(2, 0, false, 1, 3), Pattern(3)})},
         Assembler::kNumSegmentIdConflict},
        {"whole packet longer than the buffer",
         {Join({Head(0, 0, true, 0, 9), Pattern(3)})},
         Assembler::kNumSegmentLengthInvalid},
        {"segment longer than the buffer",
         {Join({Head(2, 0, true, 0, 9), Pattern(3)})},
         Assembler::kNumSegmentLengthInvalid},
        {"length bit with 3 bytes left",
         {Bytes{0x00, 0xC0, 0x00}},
         Assembler::kNumSegmentLengthInvalid},
        {"length bit with 3 bytes left after a packet",
         {Join({Head(0, 0, true, 0, 1), Pattern(1), Bytes{0x04, 0xC0, 0x00}})},
         Assembler::kNumSegmentLengthInvalid},
        {"whole packet of length 0",
         {Join({Head(0, 0, true, 0, 0), Bytes{0, 0}})},
         Assembler::kNumSegmentLengthInvalid},
        {"empty cut segment",
         {Join({Head(2, 0, true, 0, 0), Bytes{0, 0}})},
         Assembler::kNumSegmentLengthInvalid},
    };
    for (const Case& c : cases) {
        // A new assembler for each case starts its counters at zero and holds no segments of
        // packet 2 from the case before.
        Assembler assembler;
        for (const Bytes& bytes : c.buffers)
            assembler.Process(MakePacket(bytes, 9), &m_core);
        EXPECT_EQ(assembler.GetStat(c.counted), 1) << c.what;
        // A whole packet with id 0 does not count as assembled, so this holds even for the case
        // that sends one up before its bad header.
        EXPECT_EQ(assembler.GetStat(Assembler::kNumAssembleSucceed), 0) << c.what;
        for (const Bytes& up : Up())
            EXPECT_EQ(up, Pattern(1)) << c.what;  // only the whole packet before the bad header
    }
}

TEST_F(AssemblerFixture, StraySegmentStartsANewPacket)
{
    Feed(Join({Head(2, 0, false, 0, 3), Pattern(3)}));
    Feed(Join({Head(2, 0, true, 1, 3), Pattern(3, 3)}));
    EXPECT_EQ(Up().size(), 1u);
    // Packet 2 has already gone up, so this segment opens a new packet with the same id and fixes
    // its last index at 2. Index 3 then lies past the end and is counted as invalid.
    Feed(Join({Head(2, 0, true, 2, 3), Pattern(3)}));
    Feed(Join({Head(2, 0, false, 3, 3), Pattern(3)}));
    EXPECT_EQ(m_assembler.GetStat(Assembler::kNumSegmentIdInvalid), 1);
    // Index 3 is now stored alone; a new packet 2 of two segments completes around it.
    Feed(Join({Head(2, 0, false, 0, 4), Pattern(4, 0)}));
    Feed(Join({Head(2, 0, true, 1, 4), Pattern(4, 4)}));
    // Only the 4 + 4 bytes of indexes 0 and 1 go up; the three bytes stored at index 3 are not
    // part of the packet.
    EXPECT_EQ(Up(), (std::vector<Bytes>{Pattern(8, 0)}));
}

TEST_F(AssemblerFixture, SilentSourceDropsPartialPacketsOncePerId)
{
    Feed(Join({Head(1, 0, false, 0, 3), Pattern(3)}));
    Feed(Join({Head(2, 0, false, 0, 3), Pattern(3)}));
    Feed(Bytes{0x11, 0x22});  // too short to parse, still re-arms the countdown
    EXPECT_EQ(m_assembler.GetObsoleteCountdown(), 120000);
    int ticks = 0;
    // The bound on ticks keeps the test finite if the drop never comes.
    while (m_assembler.GetStat(Assembler::kNumDropReset) == 0 && ticks < 5000) {
        m_assembler.Age(100);
        ++ticks;
    }
    // 1200 steps of 100 use up exactly 120000, so the drop comes on the step that reaches zero,
    // not on the one after it.
    EXPECT_EQ(ticks, 1200);
    // One count for each id that held a partial packet, here 1 and 2.
    EXPECT_EQ(m_assembler.GetStat(Assembler::kNumDropReset), 2);
    // These steps add up to 200000, more than a full countdown, yet there is nothing left to drop
    // or count.
    for (int i = 0; i < 2000; ++i)
        m_assembler.Age(100);
    EXPECT_EQ(m_assembler.GetStat(Assembler::kNumDropReset), 2);
}

TEST_F(AssemblerFixture, RefusedPacketsAreCountedAndReleased)
{
    m_upper.refuse = true;
    // Two whole packets in one buffer: refusing the first must not stop the parse of the second.
    Feed(Join({Head(0, 0, true, 0, 3), Pattern(3), Head(0, 0, true, 0), Pattern(3)}));
    Feed(Join({Head(5, 0, true, 0), Pattern(3)}));
    // Two refusals of whole packets and one of packet 5, which went through assembly although it
    // has a single segment: both ways up count a refusal.
    EXPECT_EQ(m_core.GetChopStat(Core::kRxFailPushUp), 3);
}

// The console's "stats" shows one counter by name and hands its arguments on as they stand.
TEST_F(AssemblerFixture, ConsoleStatsShowACounterByName)
{
    // A nonzero id is assembled even when index 0 is also the last segment, which is what raises
    // the counter shown below.
    Feed(Join({Head(4, 1, true, 0, 5), Pattern(5, 0), Bytes{0, 0}}));
    ASSERT_EQ(Up().size(), 1u);
    TextSink sink;
    auto say = [&](std::vector<const char*> words) {
        m_assembler.Command(&sink, static_cast<int>(words.size()), words.data());
        return sink.Take();
    };
    EXPECT_EQ(say({"stats", "show", "num_assemble_succeed"}), "num_assemble_succeed = 1\n");
    EXPECT_EQ(say({"stats", "show", "num_assemble_succeed", "extra"}),
              "show: bad args\nusage: show [key]\n");
}

TEST_F(AssemblerFixture, CorePassesKeyZeroUpOrAssembles)
{
    // rx_passthru is 0 on a PP distributor: every buffer goes to an assembler.
    m_core.PushUp(MakePacket(Join({Head(0, 0, true, 0), Pattern(5)}), 0));
    EXPECT_EQ(Up(), (std::vector<Bytes>{Pattern(5)}));
    // Shares the upper layer with m_core, so Up reports what either core pushed.
    Core remote(&m_ids, Core::kRemoteDistributor, 1, false);
    remote.SetUpper(&m_upper);
    Options options = ParseOptions("[UPSTREAM_VR_1]\nvirtual_remote_id = 1\n");
    ASSERT_TRUE(remote.Reload(&options));
    EXPECT_TRUE(remote.PushUp(MakePacket(Pattern(5), 0)));
    // The bytes carry no segment header and arrive unchanged, which shows that key 0 was not
    // parsed here. With key 4, further down, the 2-byte header is stripped.
    EXPECT_EQ(Up(), (std::vector<Bytes>{Pattern(5)}));
    EXPECT_EQ(remote.GetChopStat(Core::kRxPassthruPacket), 1);
    EXPECT_TRUE(remote.PushUp(MakePacket(Join({Head(0, 0, true, 0), Pattern(5)}), 4)));
    EXPECT_EQ(Up(), (std::vector<Bytes>{Pattern(5)}));
}

}  // namespace
