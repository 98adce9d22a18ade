#include "link/core/RangeQueue.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "link/core/LinkFrame.h"
#include "link/core/test/LinkFixtures.h"

using namespace Corvane;

namespace {

using R = RangeQueue;

class RangeQueueTest : public PoolBooksTest {
protected:
    R::Result Put(R& queue, uint32_t seq)
    {
        MssgBuf* buf = NewBuffer("frame");
        ++m_inserted;
        return queue.Insert(seq, buf);
    }
    // The numbers waiting in order, taken and released.
    std::vector<uint32_t> PopAll(R& queue)
    {
        std::vector<uint32_t> popped;
        while (MssgBuf* buf = queue.PopInOrder()) {
            popped.push_back(buf->m_ll_ns);
            MssgBuf::Release(buf, "test");
        }
        return popped;
    }
    // "start-end[frames]" for every hole.
    static std::string Holes(const R& queue)
    {
        std::string text;
        for (uint32_t k = 0; k < queue.HoleCount(); ++k) {
            const R::Entry& hole = queue.Hole(k);
            text +=
                (k ? " " : "") + std::to_string(hole.start) + "-" + std::to_string(hole.end) + "[";
            bool first = true;
            for (MssgBuf* buf = hole.frames.Oldest(); buf; buf = hole.frames.Newer(buf)) {
                text += (first ? "" : ",") + std::to_string(buf->m_ll_ns);
                first = false;
            }
            text += "]r" + std::to_string(hole.revision);
        }
        return text;
    }
    uint32_t m_inserted = 0;
};

TEST_F(RangeQueueTest, HolesAreMadeSplitAndFilled)
{
    R queue;
    ASSERT_TRUE(queue.Init(10, 1024, 0x3FFF));
    // Expecting 0: bring the window start to 5.
    for (uint32_t seq = 0; seq < 5; ++seq)
        EXPECT_EQ(R::IN_ORDER_ADVANCE, Put(queue, seq));
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3, 4}), PopAll(queue));

    EXPECT_EQ(R::MADE_NEWHOLE, Put(queue, 7));
    EXPECT_EQ("5-6[7]r0", Holes(queue));
    EXPECT_EQ(R::MADE_NEWHOLE, Put(queue, 9));
    EXPECT_EQ("5-6[7]r0 8-8[9]r0", Holes(queue));
    EXPECT_EQ(R::SPLIT_HOLE, Put(queue, 6));
    EXPECT_EQ("5-5[6,7]r1 8-8[9]r0", Holes(queue));
    // A second copy of a frame held after a hole.
    EXPECT_EQ(R::DUPLICATE_REFUSED, Put(queue, 9));
    EXPECT_EQ(R::DUPLICATE_REFUSED, Put(queue, 7));
    EXPECT_EQ(R::IN_ORDER, Put(queue, 10));
    EXPECT_EQ(4u, queue.CountFrames());  // 6, 7, 9, 10
    EXPECT_EQ(R::IN_ORDER_ADVANCE, Put(queue, 5));
    EXPECT_EQ("8-8[9,10]r0", Holes(queue));
    EXPECT_EQ((std::vector<uint32_t>{5, 6, 7}), PopAll(queue));
    EXPECT_EQ(8u, queue.Expected());
    EXPECT_EQ(R::IN_ORDER_ADVANCE, Put(queue, 8));
    EXPECT_FALSE(queue.HasHoles());
    EXPECT_EQ(11u, queue.Expected());
    EXPECT_EQ((std::vector<uint32_t>{8, 9, 10}), PopAll(queue));

    // A hole split in the middle (current: hole 0). Filling hole 1 from its start moves
    // current forward: a split, and the revisions up to it rise; then it fills and
    // completes.
    EXPECT_EQ(R::MADE_NEWHOLE, Put(queue, 20));  // 11-19
    EXPECT_EQ(R::SPLIT_HOLE, Put(queue, 15));    // 11-14 [15], 16-19 [20]
    EXPECT_EQ("11-14[15]r1 16-19[20]r1", Holes(queue));
    EXPECT_EQ(R::SPLIT_HOLE, Put(queue, 16));
    EXPECT_EQ("11-14[15,16]r2 17-19[20]r2", Holes(queue));
    EXPECT_EQ(R::FILLING_HOLE, Put(queue, 17));
    EXPECT_EQ(R::FILLING_HOLE, Put(queue, 18));
    EXPECT_EQ(R::COMPLETED_HOLE, Put(queue, 19));
    EXPECT_EQ("11-14[15,16,17,18,19,20]r2", Holes(queue));
    EXPECT_EQ(R::MADE_NEWHOLE, Put(queue, 23));  // 21-22 [23]
    EXPECT_EQ(R::SPLIT_HOLE, Put(queue, 14));    // shortened; current back to 0
    EXPECT_EQ(R::SPLIT_HOLE, Put(queue, 21));    // from hole 0 to hole 1
    EXPECT_EQ("11-13[14,15,16,17,18,19,20,21]r4 22-22[23]r1", Holes(queue));
    for (uint32_t seq : {11u, 12u, 13u, 22u})
        Put(queue, seq);
    EXPECT_EQ(13u, PopAll(queue).size());
    EXPECT_EQ(24u, queue.Expected());
    EXPECT_EQ(0u, queue.CountFrames());
}

TEST_F(RangeQueueTest, WindowBoundsTheFramesTaken)
{
    struct Case {
        uint32_t expected, window, ahead;
        R::Result result;
    } cases[] = {
        {5, 1024, 1023, R::MADE_NEWHOLE},
        {5, 1024, 1024, R::OUT_OF_WINDOW},
        {16000, 1024, 1023, R::MADE_NEWHOLE},  // across the wrap
        {16000, 1024, 1024, R::OUT_OF_WINDOW},
        {7, 1, 1, R::OUT_OF_WINDOW},
        {7, 16383, 16382, R::MADE_NEWHOLE},
        {7, 16383, 16383, R::OUT_OF_WINDOW},  // one behind the expected number
    };
    for (const Case& c : cases) {
        R queue;
        ASSERT_TRUE(queue.Init(10, c.window, 0x3FFF));
        // Walk the window start to the expected number.
        for (uint32_t seq = 0; seq != c.expected; seq = (seq + 1) & 0x3FFF)
            if (queue.Insert(seq, NewBuffer()) == R::IN_ORDER_ADVANCE && (seq & 255) == 0)
                PopAll(queue);
        PopAll(queue);
        ASSERT_EQ(c.expected, queue.Expected());
        EXPECT_EQ(c.result, Put(queue, (c.expected + c.ahead) & 0x3FFF))
            << c.expected << "+" << c.ahead << " window " << c.window;
        queue.Clear();
    }
}

TEST_F(RangeQueueTest, ACapacityOfOneRebuildsFromThePile)
{
    R queue;
    ASSERT_TRUE(queue.Init(1, 1024, 0x3FFF));
    for (uint32_t seq = 0; seq < 5; ++seq)
        Put(queue, seq);
    PopAll(queue);
    EXPECT_EQ(R::MADE_NEWHOLE, Put(queue, 7));
    EXPECT_EQ(R::JUMBLE_PILE, Put(queue, 9));
    EXPECT_EQ(R::JUMBLE_PILE, Put(queue, 12));
    EXPECT_EQ(R::DUPLICATE_REFUSED, Put(queue, 12));  // already on the pile
    EXPECT_EQ(R::IN_ORDER_ADVANCE, Put(queue, 5));
    EXPECT_EQ(R::IN_ORDER_ADVANCE, Put(queue, 6));
    EXPECT_EQ((std::vector<uint32_t>{5, 6, 7}), PopAll(queue));
    EXPECT_EQ("8-8[9]r0", Holes(queue));
    EXPECT_EQ(1u, queue.PileCount());
    // Continuing the tracked frames drains what follows from the pile.
    EXPECT_EQ(R::IN_ORDER, Put(queue, 10));
    EXPECT_EQ(R::IN_ORDER, Put(queue, 11));
    EXPECT_EQ("8-8[9,10,11,12]r0", Holes(queue));
    EXPECT_EQ(0u, queue.PileCount());
    EXPECT_EQ(R::IN_ORDER_ADVANCE, Put(queue, 8));
    EXPECT_EQ((std::vector<uint32_t>{8, 9, 10, 11, 12}), PopAll(queue));
}

TEST_F(RangeQueueTest, SplittingTheLastHoleOfAFullTableWritesNothingBeyondIt)
{
    R queue;
    ASSERT_TRUE(queue.Init(2, 1024, 0x3FFF));
    Put(queue, 2);   // 0-1 [2]
    Put(queue, 10);  // 3-9 [10, 11]
    Put(queue, 11);
    ASSERT_EQ("0-1[2]r0 3-9[10,11]r0", Holes(queue));
    EXPECT_EQ(R::JUMBLE_PILE, Put(queue, 14));
    // Splitting hole 3-9 at 6: the table has no slot for the part after 6, so that part
    // goes untracked and its frames join the pile, in order.
    EXPECT_EQ(R::SPLIT_HOLE, Put(queue, 6));
    EXPECT_EQ("0-1[2]r1 3-5[6]r1", Holes(queue));
    EXPECT_EQ(3u, queue.PileCount());
    EXPECT_EQ(5u, queue.CountFrames());
    // Nothing is lost: filling everything delivers every number once, in order.
    for (uint32_t seq : {8u, 7u, 9u, 12u, 13u, 3u, 4u, 5u, 0u, 1u})
        Put(queue, seq);
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}),
              PopAll(queue));
    EXPECT_EQ(0u, queue.CountFrames());
}

// Against a model receiver that keeps every frame of the window: whatever the table's
// capacity, the queue delivers each number exactly once and in order, refuses exactly the
// duplicates and the frames outside the window, and lists no hole the model does not have.
TEST_F(RangeQueueTest, MatchesAModelReceiver)
{
    for (uint32_t capacity : {1u, 2u, 3u, 10u, 64u}) {
        for (uint32_t seed = 1; seed <= 12; ++seed) {
            std::mt19937 random(seed * 7919 + capacity);
            const uint32_t window = 64;
            R queue;
            ASSERT_TRUE(queue.Init(capacity, window, 0x3FFF));
            const uint32_t start = (seed * 1361) & 0x3FFF;  // some runs cross the wrap
            for (uint32_t seq = 0; seq != start; seq = (seq + 1) & 0x3FFF)
                if (queue.Insert(seq, NewBuffer()) == R::IN_ORDER_ADVANCE)
                    while (MssgBuf* buf = queue.PopInOrder())
                        MssgBuf::Release(buf, "test");

            uint32_t expected = start;
            std::set<uint32_t> held;  // offsets from expected
            std::vector<uint32_t> delivered;
            std::vector<uint32_t> model_delivered;
            for (int step = 0; step < 600; ++step) {
                const uint32_t offset = random() % (window + 8);
                const uint32_t seq = (expected + offset) & 0x3FFF;
                const R::Result result = queue.Insert(seq, NewBuffer());
                const bool out = offset >= window;
                const bool duplicate = !out && held.count(offset) != 0;
                ASSERT_EQ(out, result == R::OUT_OF_WINDOW) << seq << " cap " << capacity;
                ASSERT_EQ(duplicate, result == R::DUPLICATE_REFUSED) << seq << " cap " << capacity;
                if (!out && !duplicate)
                    held.insert(offset);
                // The model hands over what has become contiguous.
                uint32_t advanced = 0;
                while (held.count(advanced)) {
                    model_delivered.push_back((expected + advanced) & 0x3FFF);
                    ++advanced;
                }
                std::set<uint32_t> shifted;
                for (uint32_t o : held)
                    if (o >= advanced)
                        shifted.insert(o - advanced);
                held.swap(shifted);
                expected = (expected + advanced) & 0x3FFF;

                while (MssgBuf* buf = queue.PopInOrder()) {
                    delivered.push_back(buf->m_ll_ns);
                    MssgBuf::Release(buf, "test");
                }
                ASSERT_EQ(model_delivered, delivered) << "cap " << capacity << " seed " << seed;
                ASSERT_EQ(expected, queue.Expected());
                ASSERT_EQ(held.size(), queue.CountFrames());
                // Every listed hole is missing in the model; holes ascend from expected.
                uint32_t previous_end = 0;
                for (uint32_t k = 0; k < queue.HoleCount(); ++k) {
                    const R::Entry& hole = queue.Hole(k);
                    const uint32_t s = (hole.start - expected) & 0x3FFF;
                    const uint32_t e = (hole.end - expected) & 0x3FFF;
                    ASSERT_LE(s, e);
                    ASSERT_LT(e, window);
                    if (k) {
                        ASSERT_GT(s, previous_end);
                    }
                    previous_end = e;
                    for (uint32_t o = s; o <= e; ++o)
                        ASSERT_EQ(0u, held.count(o)) << "hole lists a held frame";
                }
                if (queue.HasHoles()) {
                    ASSERT_EQ(expected, queue.Hole(0).start);
                }
            }
            queue.Clear();
        }
    }
}

}  // namespace
