// Two links joined by a wire that loses, duplicates and reorders frames.
#include <gtest/gtest.h>

#include <memory>

#include "link/core/LLState.h"
#include "link/core/test/LinkFixtures.h"
#include "link/core/test/LinkPair.h"

using namespace Corvane;

namespace {

using M = LLStateMgr;

class BackToBackTest : public PoolBooksTest {
protected:
    void TearDown() override
    {
        pair.reset();
        PoolBooksTest::TearDown();
    }
    LinkPair& Make(uint32_t seed)
    {
        pair.reset(new LinkPair(seed));
        return *pair;
    }
    static long Stat(Link::Layer& link, M::Stat s) { return link.GetStateMgr().GetStat(s); }

    std::unique_ptr<LinkPair> pair;
};

TEST_F(BackToBackTest, SixteenThousandPacketsArriveOnceAndInOrderAcrossALossyWire)
{
    struct Case {
        uint32_t seed, loss_ppm, dup_ppm, jitter;
    } cases[] = {
        {1, 20000, 10000, 8},  // 2 % lost, 1 % doubled, reordered
        {2, 50000, 0, 0},      // 5 % lost, in order
        {3, 0, 30000, 12},     // doubled and reordered, nothing lost
    };
    for (const Case& c : cases) {
        LinkPair& p = Make(c.seed);
        ASSERT_TRUE(p.RunUntil([&p] { return p.BothEstablished(); }, 10000)) << c.seed;
        p.loss_ppm = c.loss_ppm;
        p.dup_ppm = c.dup_ppm;
        p.jitter = c.jitter;
        // More than one turn of the sequence numbers one way, some back, unreliable
        // packets mixed in.
        p.top_a.reliable_total = 16384 + 700;
        p.top_b.reliable_total = 3000;
        p.top_a.unreliable_every = 7;
        p.top_a.unreliable_total = 2000;
        ASSERT_TRUE(p.RunUntil(
            [&p] {
                return p.top_b.reliable_received == p.top_a.reliable_total &&
                       p.top_a.reliable_received == p.top_b.reliable_total;
            },
            400000))
            << "seed " << c.seed << ": " << p.top_b.reliable_received << " of "
            << p.top_a.reliable_total;
        EXPECT_EQ(0u, p.top_a.errors) << c.seed;
        EXPECT_EQ(0u, p.top_b.errors) << c.seed;
        EXPECT_TRUE(p.BothEstablished()) << c.seed;
        // Unreliable packets go on the wire once each, whatever was lost.
        EXPECT_EQ(p.top_a.unreliable_sent, p.unreliable_on_wire.size());
        for (size_t n = 0; n < p.unreliable_on_wire.size(); ++n)
            ASSERT_EQ(1, p.unreliable_on_wire[n])
                << "unreliable packet " << n << " seed " << c.seed;
        if (!c.dup_ppm) {
            EXPECT_LE(p.top_b.unreliable_received, p.top_a.unreliable_sent);
        }
        if (c.loss_ppm) {
            EXPECT_GT(Stat(p.b, M::kTxSREJ), 0) << c.seed;
            EXPECT_GT(Stat(p.a, M::kRetxForSREJ) + Stat(p.a, M::kRetx), 0) << c.seed;
            EXPECT_GT(Stat(p.b, M::kHolesMade), 0) << c.seed;
        }
        if (c.dup_ppm) {
            EXPECT_GT(p.ab.duplicated, 0u);
        }
        // The wire drains: everything acknowledged, nothing held.
        p.loss_ppm = p.dup_ppm = 0;
        p.RunUntil(
            [&p] {
                return p.a.GetStateMgr().GetSession().unacked.IsEmpty() &&
                       p.b.GetStateMgr().GetSession().unacked.IsEmpty();
            },
            20000);
        EXPECT_TRUE(p.a.GetStateMgr().GetSession().unacked.IsEmpty()) << c.seed;
        EXPECT_EQ(0u, p.b.GetStateMgr().GetSession().rx.CountFrames()) << c.seed;
        pair.reset();
        EXPECT_EQ(MssgBuf::TotalCount(), MssgBuf::FreeCount()) << c.seed;
    }
}

TEST_F(BackToBackTest, ABounceClosesAndReopensBothEnds)
{
    LinkPair& p = Make(7);
    ASSERT_TRUE(p.RunUntil([&p] { return p.BothEstablished(); }, 10000));
    p.top_a.reliable_total = 500;
    ASSERT_TRUE(p.RunUntil([&p] { return p.top_b.reliable_received == 500; }, 20000));
    p.a.GetStateMgr().Bounce();
    EXPECT_STREQ("Closing", p.a.GetStateMgr().State()->Name());
    // The DISC reaches b, which answers UA and closes too; both then open again.
    bool b_closed = false;
    p.RunUntil(
        [&] {
            b_closed = b_closed || p.b.GetStateMgr().State() != LLState::Established();
            return b_closed && p.BothEstablished();
        },
        20000);
    EXPECT_TRUE(b_closed);
    EXPECT_TRUE(p.BothEstablished());
    EXPECT_EQ(1, Stat(p.a, M::kTxDISC));
    EXPECT_GE(Stat(p.b, M::kRxDISC), 1);
    // A new session numbers from 0 again, and data flows.
    EXPECT_EQ(0, p.a.GetStateMgr().GetSession().vs);
    p.top_b.reliable_received = 0;
    p.top_a.reliable_sent = 0;
    ASSERT_TRUE(p.RunUntil([&p] { return p.top_b.reliable_received == 500; }, 20000));
    EXPECT_EQ(0u, p.top_b.errors);
}

TEST_F(BackToBackTest, ASilentPeerEndsTheSessionWhichReopensWhenItSpeaksAgain)
{
    LinkPair& p = Make(11);
    ASSERT_TRUE(p.RunUntil([&p] { return p.BothEstablished(); }, 10000));
    p.silent_b = true;
    p.top_a.reliable_total = 10;
    // Eight retransmit timeouts of 4 s without an acknowledgement: DISC and Closing, then
    // Closed once the DISCs go unanswered, and Opening with SABMEs.
    bool closing = false;
    ASSERT_TRUE(p.RunUntil(
        [&] {
            closing = closing || p.a.GetStateMgr().State() == LLState::Closing();
            return closing && p.a.GetStateMgr().State() == LLState::Opening();
        },
        60000));
    EXPECT_GE(Stat(p.a, M::kRetransmitTimeouts), 8);
    EXPECT_GE(Stat(p.a, M::kRetx), 7);
    EXPECT_GE(Stat(p.a, M::kTxDISC), 1);
    EXPECT_FALSE(p.a.IsLinkUp());
    // The peer comes back (its own session long gone stale): both re-open.
    p.silent_b = false;
    p.b.GetStateMgr().Close();
    ASSERT_TRUE(p.RunUntil([&p] { return p.BothEstablished(); }, 20000));
}

}  // namespace
