#include "link/core/LLState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/core/LLStateEstablished.h"
#include "link/core/test/LinkStateFixture.h"

using namespace Corvane;

namespace {

using M = LLStateMgr;

TEST_F(LinkStateTest, AFreshLinkAsksForASessionAndRefusesPushedData)
{
    EXPECT_STREQ("Opening", StateName());
    EXPECT_EQ("80 00 F6 00 00 00", Hex(Pull()));
    EXPECT_TRUE(Mgr().IsRunning(M::kRetransmitTimer));
    EXPECT_EQ(1, Stat(M::kTxSABME));
    // Nothing pending: unreliable data only goes out, as UD.
    upper.QueueReliable(1);
    EXPECT_TRUE(Pull().empty());
    upper.QueueUnreliable(2, 10);
    EXPECT_EQ("80 00 C1 00 00 00 00 00 00 02 04 05 06 07 08 09", Hex(Pull()));
    // The SABME comes again on every retransmit timeout, without limit.
    for (int round = 0; round < 12; ++round) {
        Elapse(4000);
        EXPECT_EQ(0xF6000000u, Control(Pull())) << round;
    }
    EXPECT_STREQ("Opening", StateName());

    MssgBuf* pushed = NewBuffer();
    EXPECT_FALSE(layer->PushDown(pushed));
    EXPECT_EQ(nullptr, pushed->m_queue);
    MssgBuf::Release(pushed, "test");
}

TEST_F(LinkStateTest, PullRequestsAreCopiedWithTheMeshByteCleared)
{
    upper.QueueUnreliable(1);
    PullRequest request;
    for (size_t i = 0; i < PullRequest::kSize; ++i)
        request.Bytes()[i] = static_cast<uint8_t>(0x11 * (i + 1));
    Pull();  // the SABME
    TakeBytes(layer->PullDown(&request));
    // Bytes 0, 3-8 copied, 1 set by the state (unreliable only here), 2 cleared.
    EXPECT_EQ("11 00 00 44 55 66 77 88 99", Hex(upper.last_request));
    TakeBytes(layer->PullDown(nullptr));
    EXPECT_EQ("01 00 00 00 00 00 00 00 00", Hex(upper.last_request));
    Establish();
    TakeBytes(layer->PullDown(nullptr));
    EXPECT_EQ("01 01 00 00 00 00 00 00 00", Hex(upper.last_request));
}

TEST_F(LinkStateTest, PassiveOpeningWaitsForThePeer)
{
    Params({{"ll_open_active", "0"}});
    layer->GetStateMgr().Close();  // Closed, and at once Opening again with the new value
    EXPECT_STREQ("Opening", StateName());
    EXPECT_TRUE(Pull().empty());
    // A UA does not open a passive link; a DM in Opening is only traced.
    Push(0xC6000000);
    Push(0xC4000000);
    EXPECT_NE(std::string::npos, trace.text.find("LLState(Opening) - Unexpected DM received\n"));
    EXPECT_STREQ("Opening", StateName());
    Push(0xF6000000);
    EXPECT_EQ("80 00 C6 00 00 00", Hex(Pull()));
    EXPECT_STREQ("Established", StateName());
    EXPECT_TRUE(layer->IsLinkUp());
}

TEST_F(LinkStateTest, PassthruGoesFirstAndTheOtherFlagsAreNeverServed)
{
    Mgr().SetPending(M::kPendDM);
    Mgr().Passthru();
    EXPECT_TRUE(Mgr().IsPending(M::kPendSABME));
    EXPECT_EQ(0xC3000000u, Control(Pull()));
    EXPECT_STREQ("Passthru", StateName());
    // Data now goes with a zero control word; frames below 0x40 come up unchecked.
    upper.QueueReliable(7, 8);
    EXPECT_EQ("80 00 00 00 00 00 00 00 00 07 04 05 06 07", Hex(Pull()));
    PushI(9, 99, 0x1234);
    ASSERT_EQ(1u, upper.received.size());
    EXPECT_EQ(0x1234u, upper.received[0]);
    // The peer's SABME: link up, UA, stay.
    Push(0xF6000000);
    EXPECT_EQ(0xC6000000u, Control(Pull()));
    EXPECT_STREQ("Passthru", StateName());
    // DISC: UA, Closing.
    Push(0xC2000000);
    EXPECT_STREQ("Closing", StateName());
    EXPECT_EQ(0xC6000000u, Control(Pull()));
}

TEST_F(LinkStateTest, ClosingWithoutAnswerTimesOutAndReopens)
{
    Establish();
    Mgr().Bounce();
    EXPECT_STREQ("Closing", StateName());
    EXPECT_EQ(0xC2000000u, Control(Pull()));  // DISC; "LL Retransmit" runs
    // The first pull without a flag starts "LL Disconnect".
    EXPECT_TRUE(Pull().empty());
    ASSERT_TRUE(Mgr().IsRunning(M::kDisconnectTimer));
    Elapse(4000);  // a DISC retransmit: set again
    EXPECT_EQ(0xC2000000u, Control(Pull()));
    Elapse(999);
    EXPECT_STREQ("Closing", StateName());
    Elapse(1);  // 5000 ms after the first pull with no flag
    EXPECT_NE(std::string::npos, trace.text.find("(disconnect timeout)"));
    EXPECT_EQ(1, Stat(M::kDisconnectTimeouts));
    EXPECT_STREQ("Opening", StateName());
    EXPECT_FALSE(layer->IsLinkUp());
    EXPECT_EQ(0xF6000000u, Control(Pull()));
}

TEST_F(LinkStateTest, ClosingWithoutPullsEndsAtTheDiscRetryLimit)
{
    Establish();
    Mgr().Bounce();
    EXPECT_EQ(0xC2000000u, Control(Pull()));
    for (int n = 1; n < 8; ++n) {
        Elapse(4000);
        ASSERT_STREQ("Closing", StateName()) << n;
        EXPECT_EQ(0xC2000000u, Control(Pull()));  // a DISC frame starts no disconnect timer
    }
    Elapse(4000);
    EXPECT_NE(std::string::npos, trace.text.find("(DISC retransmit limit reached)"));
    EXPECT_EQ(8, Stat(M::kTxDISC));
    EXPECT_STREQ("Opening", StateName());
}

TEST_F(LinkStateTest, SessionControlFramesInClosingAndEstablished)
{
    struct Case {
        uint32_t frame;
        const char* from;
        const char* to;
        const char* reason;
        uint32_t next;
    };
    const Case cases[] = {
        {0xCE000000, "Closing", "Opening", "(UA received)", 0xF6000000},  // poll/final set
        {0xF6000000, "Closing", "Opening", "(SABME received)", 0xF6000000},
        {0xC2000000, "Established", "Closing", "(DISC received)", 0xC6000000},
        {0xE1000000, "Established", "Closing", "(FRMR received)", 0xC6000000},
        {0xC4000000, "Established", "Opening", "(DM received)", 0xF6000000},
        {0xF6000000, "Established", "Opening", "(SABME received)", 0xF6000000},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        Establish();
        if (std::string(c.from) == "Closing") {
            Mgr().Bounce();
            Pull();
        }
        Push(c.frame);
        EXPECT_STREQ(c.to, StateName()) << std::hex << c.frame << " in " << c.from;
        EXPECT_NE(std::string::npos, trace.text.find(c.reason)) << c.reason;
        EXPECT_EQ(c.next, Control(Pull())) << std::hex << c.frame << " in " << c.from;
    }
}

TEST_F(LinkStateTest, FramesTheStateDoesNotConsumeAreCountedAndReleased)
{
    struct Case {
        std::vector<uint8_t> bytes;
        M::Stat stat;
    };
    const Case cases[] = {
        {{0x80, 0x01, 0xC5, 0, 0, 0}, M::kRxUnknownUFrame},
        {{0x80, 0x01, 0x55, 0, 0, 0}, M::kRxUnknown},
        {{0x80, 0x01, 0x90, 0, 0, 0}, M::kRxUnknownSFrame},
        // Shorter than a header: no control word to dispatch on.
        {{0x80, 0x01, 0xC6, 0, 0}, M::kRxUnknown},
        {{0x80}, M::kRxUnknown},
        {{}, M::kRxUnknown},
    };
    Establish();
    for (const Case& c : cases) {
        const long before = Stat(c.stat);
        MssgBuf* frame = FrameOf(c.bytes);
        EXPECT_TRUE(layer->PushUp(frame));
        EXPECT_EQ(before + 1, Stat(c.stat)) << Hex(c.bytes);
        EXPECT_STREQ("Link", frame->m_released_by) << Hex(c.bytes);
        EXPECT_STREQ("Established", StateName());
    }
    // An I-frame outside a session makes the next frame a DM.
    Mgr().Close();
    EXPECT_STREQ("Opening", StateName());
    Pull();
    PushI(0, 0, 1);
    EXPECT_EQ(0xC4000000u, Control(Pull()));
}

TEST_F(LinkStateTest, TheTransmitWindowWrapsAndThenAsksForUnreliableDataOnly)
{
    Params({{"ll_tx_window", "4"}});
    Establish();
    // Run V(A) = V(S) to 16382: four frames at a time, each batch acknowledged.
    uint32_t number = 0;
    while (Session().vs != 16382) {
        for (int i = 0; i < 2; ++i)
            upper.QueueReliable(number++);
        Pull();
        Pull();
        Push(0x80000000u | Session().vs);
    }
    ASSERT_EQ(16382, Session().va);
    ASSERT_TRUE(upper.received.empty());

    for (int i = 0; i < 5; ++i)
        upper.QueueReliable(number + i);
    std::vector<uint16_t> sent;
    for (int i = 0; i < 4; ++i) {
        std::vector<uint8_t> frame = Pull();
        ASSERT_EQ(0x00, frame[2] & 0xC0);
        sent.push_back(Ns(frame));
    }
    EXPECT_EQ((std::vector<uint16_t>{16382, 16383, 0, 1}), sent);
    const long full = Stat(M::kIPacketWinFull);
    const int unreliable_pulls = upper.unreliable_pulls;
    EXPECT_TRUE(Pull().empty());
    EXPECT_EQ(full + 1, Stat(M::kIPacketWinFull));
    EXPECT_EQ(unreliable_pulls + 1, upper.unreliable_pulls);
    // A reliable buffer handed out anyway goes as UI and is not kept.
    upper.give_reliable_anyway = true;
    std::vector<uint8_t> ui = Pull();
    EXPECT_EQ(0xC0, ui[2]);
    EXPECT_NE(std::string::npos, trace.text.find(" CRITICAL ERROR : requested an unreliable"));
    EXPECT_EQ(4u, Session().unacked.Count());
    upper.give_reliable_anyway = false;

    // RR 0 releases 16382 and 16383 and restarts "LL Retransmit".
    trace.Take();
    Push(0x80000000u);
    EXPECT_EQ(0, Session().va);
    EXPECT_EQ(2u, Session().unacked.Count());
    const std::string text = trace.Take();
    EXPECT_NE(std::string::npos, text.find("Nr 0 releasing frame Ns 16382\n"));
    EXPECT_NE(std::string::npos, text.find("Nr 0 releasing frame Ns 16383\n"));
    EXPECT_NE(std::string::npos, text.find("Starting timer LL Retransmit"));
}

TEST_F(LinkStateTest, ARetransmitTimeoutResendsOnlyTheOldest)
{
    Establish();
    for (uint32_t n = 0; n < 3; ++n) {
        upper.QueueReliable(n);
        Pull();
    }
    Elapse(4000);
    std::vector<uint8_t> resent = Pull();
    EXPECT_EQ(0, Ns(resent));
    EXPECT_EQ(1, Stat(M::kRetx));
    EXPECT_TRUE(Pull().empty());
    // Eight timeouts without progress end the session.
    for (int n = 2; n <= 8; ++n) {
        Elapse(4000);
        Pull();
    }
    EXPECT_STREQ("Closing", StateName());
    EXPECT_NE(std::string::npos, trace.text.find("(I frame retransmit limit reached)"));
}

TEST_F(LinkStateTest, AcknowledgementsRideOnEveryFrameOrGoAloneAfterTheAckTimeout)
{
    Establish();
    PushI(0, 0, 100);
    PushI(1, 0, 101);
    ASSERT_EQ((std::vector<uint32_t>{100, 101}), upper.received);
    EXPECT_TRUE(Mgr().IsRunning(M::kAckTimer));
    // An I-frame sent now carries N(R) 2 and stops the ack timer.
    upper.QueueReliable(5);
    std::vector<uint8_t> frame = Pull();
    EXPECT_EQ(2, Nr(frame));
    EXPECT_FALSE(Mgr().IsRunning(M::kAckTimer));
    // Otherwise the ack timeout makes an RR with V(R).
    PushI(2, 1, 102);
    EXPECT_TRUE(Pull().empty());
    Elapse(1000);
    EXPECT_EQ("80 00 80 00 00 03", Hex(Pull()));
    // A UI frame carries it too, with nothing stale in bits 23-14.
    upper.QueueUnreliable(9);
    PushI(3, 1, 103);
    frame = Pull();
    EXPECT_EQ(0xC0000004u, Control(frame));
}

TEST_F(LinkStateTest, FramesOutOfOrderMakeAHoleAndAnSrej)
{
    Establish();
    PushI(0, 0, 100);
    PushI(1, 0, 101);
    EXPECT_EQ(2, Session().vr);
    PushI(3, 0, 103);
    EXPECT_NE(std::string::npos, trace.text.find("Result of OOS Queue Insert -- MADE_NEWHOLE"));
    EXPECT_EQ(1, Stat(M::kHolesMade));
    EXPECT_EQ(2u, upper.received.size());
    Elapse(29);
    EXPECT_TRUE(Pull().empty());
    Elapse(1);
    std::vector<uint8_t> srej = Pull();
    EXPECT_EQ("80 00 B0 00 00 02 00 90 00 00 00 00", Hex(srej));
    EXPECT_EQ(1, Stat(M::kTxSREJ));
    PushI(2, 0, 102);
    EXPECT_EQ((std::vector<uint32_t>{100, 101, 102, 103}), upper.received);
    EXPECT_EQ(4, Session().vr);
    EXPECT_FALSE(Mgr().IsRunning(M::kSrejRetransmitTimer));
}

TEST_F(LinkStateTest, AnSrejIsServedOnceAndAStaleOneIsRefused)
{
    Establish();
    for (uint32_t n = 0; n < 6; ++n) {
        upper.QueueReliable(n);
        Pull();
    }
    Push(0xA0000003u);  // an RNR acknowledges like an RR
    ASSERT_EQ(3, Session().va);
    EXPECT_EQ(1, Stat(M::kRxRNR));
    // An SREJ from before that acknowledgement (N(R) 1): refused, nothing resent.
    layer->PushUp(FrameOf({0x80, 0x01, 0xB0, 0x00, 0x00, 0x01, 0x00, 0x90, 0, 0, 0, 0}));
    EXPECT_EQ(1, Stat(M::kSREJRefused));
    EXPECT_EQ(3, Session().va);
    EXPECT_TRUE(Pull().empty());
    // The current one (holes 3 and 5): exactly those frames, once.
    layer->PushUp(FrameOf({0x80, 0x01, 0xB0, 0x00, 0x00, 0x03, 0x00, 0xB0, 0x00, 0x00, 0x05, 0x00,
                           0x90, 0, 0, 0, 0}));
    EXPECT_EQ(1, Stat(M::kSREJRefused));
    std::vector<uint16_t> resent;
    for (std::vector<uint8_t> frame = Pull(); !frame.empty(); frame = Pull())
        resent.push_back(Ns(frame));
    EXPECT_EQ((std::vector<uint16_t>{3, 5}), resent);
    EXPECT_EQ(2, Stat(M::kRetxForSREJ));
    // A refused request (a hole ending at V(S)) is counted.
    layer->PushUp(FrameOf({0x80, 0x01, 0xB0, 0x00, 0x40, 0x03, 0x00, 0x90, 0, 0, 0, 0}));
    EXPECT_EQ(1, Stat(M::kSREJRefused));
    layer->PushUp(FrameOf({0x80, 0x01, 0xB0, 0x00, 0xC0, 0x03, 0x00, 0x90, 0, 0, 0, 0}));
    EXPECT_EQ(2, Stat(M::kSREJRefused));
    EXPECT_NE(std::string::npos,
              trace.text.find("SREJ refused: SREJHandler::ProcessV2Srej, hole #0 is out of range"));
}

TEST_F(LinkStateTest, StaleHeadroomNeverReachesTheWire)
{
    // Fill recycled buffers with ones, so stale bytes would show.
    std::vector<MssgBuf*> dirty;
    for (int i = 0; i < 64; ++i) {
        MssgBuf* buf = NewBuffer();
        for (uint8_t& byte : buf->m_data)
            byte = 0xFF;
        dirty.push_back(buf);
    }
    for (MssgBuf* buf : dirty)
        MssgBuf::Release(buf, "test");

    Establish();
    upper.QueueUnreliable(1);
    EXPECT_EQ(0xC0000000u, Control(Pull()));
    PushI(1, 0, 1);  // a hole at 0
    PushI(3, 0, 3);  // and at 2
    Elapse(30);
    std::vector<uint8_t> srej = Pull();
    ASSERT_EQ(17u, srej.size());
    EXPECT_EQ("80 00 B0 00 00 00 00 B0 00 00 02 00 90 00 00 00 00", Hex(srej));
}

TEST_F(LinkStateTest, TenBadAcknowledgementsAbortWithFrmr)
{
    Params({{"ll_check_nr", "1"}});
    Establish();
    for (int n = 1; n <= 10; ++n) {
        MssgBuf* rr = ControlFrame(0x80000000u | 77);
        layer->PushUp(rr);
        EXPECT_STREQ(n < 10 ? "LLState::HandleSFrame" : "Link", rr->m_released_by) << n;
    }
    EXPECT_EQ(10, Stat(M::kNrFailures));
    EXPECT_EQ(0xE1000000u, Control(Pull()));
    EXPECT_STREQ("Closing", StateName());
    EXPECT_TRUE(Mgr().IsRunning(M::kDisconnectTimer));
    // Without the check a bad N(R) is ignored and not counted.
    Params({{"ll_check_nr", "0"}});
    Push(0xC6000000);  // UA: Closed, then Opening
    Establish();
    for (int n = 0; n < 20; ++n)
        Push(0x80000000u | 77);
    EXPECT_EQ(10, Stat(M::kNrFailures));
    EXPECT_STREQ("Established", StateName());
}

TEST_F(LinkStateTest, WindowAndCapacityParametersAreKeptInRange)
{
    Params({{"ll_tx_window", "0"},
            {"ll_rx_window", "70000"},
            {"ll_max_oos_track_holes", "0"},
            {"ll_max_rx_srej_holes", "-3"}});
    Establish();
    EXPECT_EQ(1, Session().tx_window);
    EXPECT_EQ(16383, Session().rx_window);
    EXPECT_EQ(1u, Session().rx.Capacity());
    EXPECT_EQ(1u, Session().srej.Capacity());
    // A window of one: the second reliable packet waits for the acknowledgement.
    upper.QueueReliable(1);
    upper.QueueReliable(2);
    EXPECT_EQ(0, Ns(Pull()));
    EXPECT_TRUE(Pull().empty());
    Push(0x80000001u);
    EXPECT_EQ(1, Ns(Pull()));
    // Reloading while the session is up changes nothing of it.
    Params({{"ll_tx_window", "8"}});
    EXPECT_EQ(1, Session().tx_window);
    EXPECT_STREQ("Established", StateName());
    // The other ends, taken by the next session.
    Params({{"ll_tx_window", "70000"}, {"ll_rx_window", "0"}});
    layer->GetStateMgr().Close();
    Establish();
    EXPECT_EQ(16383, Session().tx_window);
    EXPECT_EQ(1, Session().rx_window);
}

TEST_F(LinkStateTest, PushedOptionsReloadTheParameters)
{
    Options options;
    options.SetValue("LL", "ll_tx_window", "2");
    options.SetValue("LL", "ll_ack_timeout_msec", "300");
    options.SetValue("OTHER", "ll_rx_window", "5");
    layer->OnOptions(options);  // while down: also an Open, which Opening ignores
    EXPECT_NE(std::string::npos,
              trace.text.find("LLState(Opening) - Unexpected Open issued, ignoring\n"));
    EXPECT_EQ(2, Mgr().Param(M::kTxWindow));
    EXPECT_EQ(1024, Mgr().Param(M::kRxWindow));
    Establish();
    EXPECT_EQ(2, Session().tx_window);
    // Options without the group restore the defaults; the session keeps its windows.
    layer->OnOptions(Options());
    EXPECT_EQ(1024, Mgr().Param(M::kTxWindow));
    EXPECT_EQ(1000, Mgr().Param(M::kAckTimeout));
    EXPECT_EQ(2, Session().tx_window);
}

TEST_F(LinkStateTest, LinkLossDiscardsOnePulledBuffer)
{
    Establish();
    upper.QueueReliable(1);
    upper.QueueReliable(2);
    Mgr().Close();
    // The discard pull asks for unreliable data only, so the reliable ones stay.
    EXPECT_EQ(2u, upper.Waiting());
    upper.QueueUnreliable(3);
    Mgr().Close();  // in Opening: to Closed, which pulls once and discards
    EXPECT_EQ(2u, upper.Waiting());
    EXPECT_STREQ("Opening", StateName());
}

}  // namespace
