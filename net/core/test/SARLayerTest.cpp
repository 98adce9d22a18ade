// Segmentation and reassembly: segment headers and sizes to the byte, the 64-segment limit,
// round trips of random packets against the packets sent, the reassembler's discards
// (out-of-order, duplicate, below expected, stale), short segments, refused segments that
// wait for the timer.
#include "net/core/SARLayer.h"

#include <gtest/gtest.h>

#include <random>

#include "net/core/test/LayerFixtures.h"
#include "net/core/test/PoolBooks.h"
#include "runtime/Clock.h"
#include "runtime/Tick.h"

namespace Corvane {
namespace {

Bytes Counting(size_t n, uint8_t seed = 0)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(seed + i * 13);
    return b;
}

class SarTest : public PoolBooksTest {
protected:
    void SetUp() override
    {
        PoolBooksTest::SetUp();
        previous = SetClock(&clock);
        InitTick(0);
        for (SAR::Layer* layer : {&tx, &rx}) {
            layer->SetManager(&timers);
            layer->SetParam(SAR::Layer::kRxPassthru, 0);
            layer->SetParam(SAR::Layer::kTxPassthru, 0);
        }
        tx.SetLower(&wire);
        rx.SetUpper(&above);
    }
    void TearDown() override
    {
        SetClock(previous);
        PoolBooksTest::TearDown();
    }

    // Sends a packet under a key; the segments that reached the wire since.
    std::vector<Bytes> Send(const Bytes& packet, uint32_t key = 5, uint32_t flags = 0)
    {
        size_t before = wire.seen.size();
        MssgBuf* buf = BufferWith(packet);
        buf->m_key = key;
        buf->m_flags = flags;
        EXPECT_TRUE(tx.PushDown(buf));
        std::vector<Bytes> out;
        for (size_t i = before; i < wire.seen.size(); ++i)
            out.push_back(wire.seen[i].data);
        return out;
    }
    void Receive(const Bytes& segment, uint32_t flags = 0)
    {
        MssgBuf* buf = BufferWith(segment);
        buf->m_flags = flags;
        EXPECT_TRUE(rx.PushUp(buf));
    }
    static Bytes Segment(uint32_t queue, uint32_t packet, uint32_t index, bool last,
                         const Bytes& payload)
    {
        Bytes b(2);
        StoreBe16(&b[0], SAR::PackSegmentHeader(queue, packet, index, last));
        b.insert(b.end(), payload.begin(), payload.end());
        return b;
    }

    ManualClock clock{1700000000000LL};
    Clock* previous = nullptr;
    ManualTimers timers;
    SAR::Layer tx, rx;
    Recorder wire{"wire"};
    Recorder above{"above"};
};

TEST(SarHeader, FieldsPackIntoTheirBits)
{
    EXPECT_EQ(0x0481, SAR::PackSegmentHeader(1, 1, 0, true));
    EXPECT_EQ(0xFFFF, SAR::PackSegmentHeader(63, 7, 63, true));
    EXPECT_EQ(0x0000, SAR::PackSegmentHeader(64, 8, 64, false));  // each field wraps in its bits
    SAR::SegmentHeader h = SAR::UnpackSegmentHeader(0x8B0A);
    EXPECT_EQ(34u, h.queue_id);
    EXPECT_EQ(6u, h.packet_id);
    EXPECT_EQ(5u, h.index);
    EXPECT_FALSE(h.last);
}

TEST_F(SarTest, SegmentsCarryTheSegmentSizeAndTheLastTheRest)
{
    for (unsigned i = 0; i < rx.GetStats().GetCount(); ++i)
        EXPECT_EQ(0, rx.GetStats().GetWord(i))
            << "counters start at 0: " << rx.GetStats().GetName(i);
    struct Case {
        size_t length;
        std::vector<size_t> payloads;
    } cases[] = {
        {0, {0}}, {1, {1}}, {70, {70}}, {71, {70, 1}}, {140, {70, 70}}, {141, {70, 70, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        Bytes packet = Counting(c.length);
        std::vector<Bytes> segments = Send(packet);
        ASSERT_EQ(c.payloads.size(), segments.size());
        Bytes joined;
        for (size_t i = 0; i < segments.size(); ++i) {
            ASSERT_EQ(c.payloads[i] + 2, segments[i].size());
            SAR::SegmentHeader h = SAR::UnpackSegmentHeader(LoadBe16(&segments[i][0]));
            EXPECT_EQ(5u, h.queue_id);
            EXPECT_EQ(i, h.index);
            EXPECT_EQ(i + 1 == segments.size(), h.last);
            joined.insert(joined.end(), segments[i].begin() + 2, segments[i].end());
        }
        EXPECT_EQ(packet, joined);
    }
    EXPECT_EQ(6, tx.Count(SAR::Layer::kTxPacketCount));
    EXPECT_EQ(10, tx.Count(SAR::Layer::kTxSegmentCount));
}

TEST_F(SarTest, PacketIdCountsPerQueueAndReliabilityAndWrapsInThreeBits)
{
    std::vector<uint32_t> ids;
    for (int i = 0; i < 9; ++i)
        ids.push_back(SAR::UnpackSegmentHeader(LoadBe16(&Send(Counting(3))[0][0])).packet_id);
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 0, 1}), ids);
    // Another queue and the unreliable segmenter of the same queue count on their own.
    EXPECT_EQ(1u, SAR::UnpackSegmentHeader(LoadBe16(&Send(Counting(3), 6)[0][0])).packet_id);
    EXPECT_EQ(1u, SAR::UnpackSegmentHeader(
                      LoadBe16(&Send(Counting(3), 5, MssgBuf::kFlagUnreliable)[0][0]))
                      .packet_id);
}

TEST_F(SarTest, APacketNeedingMoreThan64SegmentsIsReleasedWhole)
{
    tx.SetParam(SAR::Layer::kTxSegmentSize, 10);
    EXPECT_EQ(64u, Send(Counting(640)).size());
    EXPECT_TRUE(Send(Counting(641)).empty());
    EXPECT_EQ(1, tx.Count(SAR::Layer::kTxPacketCount));
    // A size the owner set below 1 still cuts (into 1-byte segments) and never loops.
    tx.SetParam(SAR::Layer::kTxSegmentSize, 0);
    EXPECT_EQ(3u, Send(Counting(3)).size());
    EXPECT_TRUE(Send(Counting(65)).empty());
}

TEST_F(SarTest, TheLastSegmentGetsHeadroomForItsHeader)
{
    // One segment is the packet's own buffer: with fewer than 2 bytes in front its data
    // moves to a buffer with room, and it reaches the far side as sent.
    for (uint32_t headroom : {0u, 1u, 2u}) {
        SCOPED_TRACE(headroom);
        wire.seen.clear();
        MssgBuf* single = BufferWith(Counting(20), headroom);
        single->m_key = 5;
        EXPECT_TRUE(tx.PushDown(single));
        ASSERT_EQ(1u, wire.seen.size());
        Receive(wire.seen[0].data);
        ASSERT_FALSE(above.seen.empty());
        EXPECT_EQ(Counting(20), above.seen.back().data);
    }
    wire.seen.clear();
    // Cutting moves the front of the packet away, so the rest has room again.
    MssgBuf* cut = BufferWith(Counting(100), 0);
    EXPECT_TRUE(tx.PushDown(cut));
    ASSERT_EQ(2u, wire.seen.size());
    EXPECT_EQ(32u, wire.seen[1].data.size());
    EXPECT_EQ(4, tx.Count(SAR::Layer::kTxPacketCount));
}

TEST_F(SarTest, RandomPacketsComeBackAsSent)
{
    std::mt19937 random(36);
    for (int round = 0; round < 300; ++round) {
        long size = 1 + long(random() % 120);
        tx.SetParam(SAR::Layer::kTxSegmentSize, size);
        size_t max = std::min<size_t>(size_t(size) * 64, 1500);
        Bytes packet = Counting(random() % (max + 1), uint8_t(round));
        uint32_t key = random() % 200;
        uint32_t flags = (random() & 1) ? MssgBuf::kFlagUnreliable : 0;
        size_t delivered = above.seen.size();
        for (const Bytes& s : Send(packet, key, flags))
            Receive(s, flags);
        ASSERT_EQ(delivered + 1, above.seen.size()) << "round " << round;
        EXPECT_EQ(packet, above.seen.back().data) << "round " << round;
    }
    EXPECT_EQ(0, rx.Count(SAR::Layer::kRxBadSegmentId));
    EXPECT_EQ(0, rx.Count(SAR::Layer::kRxBadSegmentLength));
    EXPECT_EQ(300, rx.Count(SAR::Layer::kRxPacketCount));
}

// Segment arrivals (index, last, milliseconds before it) and what they leave.
struct Arrival {
    uint32_t index;
    bool last;
    int64_t after_ms = 0;
};
struct ReassemblyCase {
    const char* name;
    std::vector<Arrival> arrivals;
    size_t delivered;
    long bad_segment_id;
};

TEST_F(SarTest, ReassemblerDiscardsWhatTheHeldSegmentsContradict)
{
    const ReassemblyCase cases[] = {
        {"in order", {{0, false}, {1, false}, {2, true}}, 1, 0},
        {"0 2 1: 2 held until 1 fills the gap", {{0, false}, {2, true}, {1, false}}, 1, 0},
        {"0 3 1 2", {{0, false}, {3, true}, {1, false}, {2, false}}, 1, 0},
        {"2 1 0", {{2, true}, {1, false}, {0, false}}, 1, 0},
        {"0 2 1 then 2 again starts anew", {{0, false}, {2, true}, {1, false}, {2, true}}, 1, 0},
        {"past a held last segment discards", {{0, false}, {2, true}, {3, false}}, 0, 1},
        {"a last one below held ones discards", {{0, false}, {3, false}, {2, true}}, 0, 1},
        {"the hold time ends with the held list",
         {{1, true}, {0, false}, {1, true, 100}, {0, false, 10}},
         2,
         0},
        {"duplicate of a held segment keeps it", {{0, false}, {2, true}, {2, true}}, 0, 0},
        {"below expected restarts", {{0, false}, {1, false}, {0, false}, {1, true}}, 1, 0},
        {"held segment stale after 60 ms", {{0, false}, {2, true}, {2, true, 60}}, 0, 1},
        {"held segment fresh after 40 ms", {{0, false}, {2, true}, {2, true, 40}}, 0, 0},
        {"single last segment", {{0, true}}, 1, 0},
        {"start without index 0 is held", {{1, true}}, 0, 0},
    };
    for (const ReassemblyCase& c : cases) {
        SCOPED_TRACE(c.name);
        SAR::Layer layer;
        Recorder up{"up"};
        layer.SetManager(&timers);
        layer.SetParam(SAR::Layer::kRxPassthru, 0);
        layer.SetUpper(&up);
        for (const Arrival& a : c.arrivals) {
            clock.Advance(a.after_ms);
            Bytes all = Counting(256);
            Bytes payload(all.begin() + a.index * 4, all.begin() + a.index * 4 + 4);
            MssgBuf* buf = BufferWith(Segment(3, 2, a.index, a.last, payload));
            EXPECT_TRUE(layer.PushUp(buf));
        }
        EXPECT_EQ(c.delivered, up.seen.size());
        EXPECT_EQ(c.bad_segment_id, layer.Count(SAR::Layer::kRxBadSegmentId));
        if (c.delivered) {
            uint32_t highest = 0;
            for (const Arrival& a : c.arrivals)
                highest = std::max(highest, a.index);
            EXPECT_EQ(Counting(4 * (highest + 1)), up.seen.back().data);
        }
        EXPECT_EQ(0, layer.Count(SAR::Layer::kRxMissedPacket));  // the first-packet flag stays
    }
}

TEST_F(SarTest, SegmentsTooShortForTheirHeaderAreCountedAndReleased)
{
    for (size_t n : {0, 1}) {
        Receive(Bytes(n, 0x04));
    }
    EXPECT_EQ(2, rx.Count(SAR::Layer::kRxBadSegmentLength));
    EXPECT_EQ(0, rx.Count(SAR::Layer::kRxSegmentCount));
    // A bare header is an empty segment: an empty packet.
    Receive(Segment(1, 1, 0, true, {}));
    ASSERT_EQ(1u, above.seen.size());
    EXPECT_TRUE(above.seen[0].data.empty());
}

TEST_F(SarTest, RefusedSegmentsWaitForTheTimerAndHoldBackTheNextPacket)
{
    wire.accept = false;
    Send(Counting(150));
    EXPECT_EQ(3u, tx.Waiting(5, false));
    MssgBuf* next = BufferWith(Counting(10));
    next->m_key = 5;
    EXPECT_FALSE(tx.PushDown(next));  // handed back
    EXPECT_EQ(Counting(10), Bytes(next->Data(), next->Data() + next->m_length));
    EXPECT_FALSE(tx.CanPushDown(next));
    // Another queue is not held back.
    next->m_key = 6;
    EXPECT_TRUE(tx.PushDown(next));
    wire.accept = true;
    wire.seen.clear();
    tx.OnTimeout(GetTick());
    EXPECT_EQ(0u, tx.Waiting(5, false));
    ASSERT_EQ(4u, wire.seen.size());  // queue 5's three, then queue 6's one
    EXPECT_EQ(156u, wire.seen[0].data.size() + wire.seen[1].data.size() + wire.seen[2].data.size());
    MssgBuf* again = BufferWith(Counting(10));
    again->m_key = 5;
    EXPECT_TRUE(tx.CanPushDown(again));
    MssgBuf::Release(again, "test");
}

TEST_F(SarTest, PassthroughByDefaultAndReloadRules)
{
    SAR::Layer layer;
    Recorder up{"up"}, down{"down"};
    layer.SetUpper(&up);
    layer.SetLower(&down);
    layer.SetManager(&timers);
    Bytes packet = Counting(300);
    EXPECT_TRUE(layer.PushDown(BufferWith(packet)));
    EXPECT_TRUE(layer.PushUp(BufferWith(packet)));
    ASSERT_EQ(1u, down.seen.size());
    ASSERT_EQ(1u, up.seen.size());
    EXPECT_EQ(packet, down.seen[0].data);
    EXPECT_EQ(packet, up.seen[0].data);

    Options options;
    ASSERT_TRUE(ParseOptionsText(&options, "[SAR]\ntx_segment_size = 12\nrx_passthru = 0\n", true));
    EXPECT_TRUE(layer.Reload(&options));
    EXPECT_EQ(32, layer.GetParam(SAR::Layer::kTxSegmentSize));
    EXPECT_EQ(0, layer.GetParam(SAR::Layer::kRxPassthru));
    EXPECT_TRUE(layer.IsActive());
    // Without the group the table stays as it is.
    Options empty;
    EXPECT_TRUE(layer.Reload(&empty));
    EXPECT_EQ(0, layer.GetParam(SAR::Layer::kRxPassthru));

    SAR::Layer other;
    other.SetManager(&timers);
    other.SetParam(SAR::Layer::kOosTimeout, 77);
    other.SetParam(SAR::Layer::kRxPassthru, 0);
    other.SetParam(SAR::Layer::kTxSegmentSize, 100);
    EXPECT_TRUE(layer.ReloadFrom(other.GetParams()));
    EXPECT_EQ(77, layer.GetParam(SAR::Layer::kOosTimeout));
    EXPECT_EQ(1, layer.GetParam(SAR::Layer::kRxPassthru));  // the table's entry 1, tx_passthru
    EXPECT_EQ(98, layer.GetParam(SAR::Layer::kTxSegmentSize));
    other.SetParam(SAR::Layer::kTxSegmentSize, 20);
    layer.ReloadFrom(other.GetParams());
    EXPECT_EQ(32, layer.GetParam(SAR::Layer::kTxSegmentSize));
}

TEST_F(SarTest, TheDestructorReleasesHeldAndWaitingBuffers)
{
    SAR::Layer* layer = new SAR::Layer;
    Recorder refusing{"refusing"};
    refusing.accept = false;
    layer->SetLower(&refusing);
    layer->SetParam(SAR::Layer::kRxPassthru, 0);
    layer->SetParam(SAR::Layer::kTxPassthru, 0);
    MssgBuf* buf = BufferWith(Counting(200));
    EXPECT_TRUE(layer->PushDown(buf));
    EXPECT_TRUE(layer->PushUp(BufferWith(Segment(2, 1, 0, false, Counting(5)))));
    EXPECT_TRUE(layer->PushUp(BufferWith(Segment(2, 1, 3, true, Counting(5)))));
    delete layer;  // the pool books of the fixture check that nothing is left
}

}  // namespace
}  // namespace Corvane
