// Key delivery: how targets are split over sealed commands, the cache of what the peer
// holds, the identifiers a command must carry, the apply rules per target, the bound on
// unconfirmed updates and the random key-roll delay.
#include "crypto/linkenc/test/SessionFixtures.h"

#include <set>

namespace Corvane {
namespace session_test {
namespace {

class SessionKeyroll : public PairTest {
protected:
    // Counts the places where the text occurs. The search resumes one character after each hit, so
    // overlapping matches count too: "aa" is found twice in "aaa".
    static size_t CountOf(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
};

// Follows the master's three TRANSEC rings through first delivery, a renegotiation with nothing
// new to send, and a renegotiation after one ring changed. The steps build on each other: the
// cache filled by the first is what the other two rely on.
TEST_F(SessionKeyroll, ThreeTargetsGoInTwoCommandsThenTheCacheSendsNone)
{
    UpInMode(Ctl::MODE_TRANSEC);
    // A reference to the sink's live text, not a copy, so the searches further down see what the
    // master traces later.
    const std::string& trace = master->trace.text;
    // Targets 2, 3 and 4 need two commands: the first carries 2 and 3, the second carries 4 alone.
    EXPECT_NE(std::string::npos, trace.find("Sending keyroll command 0 for (2-3) to 0x0"));
    EXPECT_NE(std::string::npos, trace.find("Sending keyroll command 1 for (4) to 0x0"));
    EXPECT_EQ(2, master->controller.Count(Ctl::kTxUpdateCmmd));
    for (int index = 2; index <= 4; ++index)
        EXPECT_TRUE(master->controller.IsCached(index)) << index;
    EXPECT_NE(std::string::npos,
              master->Console("state").find("   \tTRANSEC_MASTER_TX_NETKEY cached\n   \tTRANSEC_MASTER_RX_NETKEY "
                                            "cached\n   \tTRANSEC_MASTER_ACC_NETKEY cached\n"));
    // The names are crossed because the targets are named from the master's end: its tx ring (2)
    // is the slave's rx ring, and its rx ring (3) the slave's tx ring. The ACC ring (4) is the
    // same on both.
    EXPECT_EQ(std::vector<std::string>({"Rx", "Tx", "Acc"}), slave->transec.applied);
    EXPECT_EQ(1, slave->controller.Count(Ctl::kApplyAccCmmd));
    EXPECT_EQ(2, slave->controller.Count(Ctl::kApplyDccCmmd));

    // A new tx session while the peer holds everything: one empty command.
    master->trace.Take();
    EXPECT_NE(std::string::npos, master->Console("update").find("Provoking renegotiation"));
    // The slave's rx session reopens: its channel drops to opening, TRANSEC stays up.
    ASSERT_TRUE(RunUntil(5000, [this] { return slave->controller.GetRxState() == AsymLink::kLinkOpening; }));
    EXPECT_EQ(Ctl::OPENING_CHANNEL, slave->controller.GetOverallState());
    EXPECT_EQ(Ctl::kTransecUp, slave->controller.GetTransecState());
    ASSERT_TRUE(RunUntil(30000, [this] {
        return master->controller.GetTxState() == AsymLink::kLinkUp && BothInChannel();
    }));
    // The renegotiation adds one command to the two from the start, making 3, while the slave's
    // apply list stays at 3 entries: the empty command completes the session without touching a
    // ring.
    EXPECT_EQ(1u, CountOf(trace, "No Need to Send keyroll command"));
    EXPECT_EQ(1u, CountOf(trace, "transport 4 has already been sent before."));
    EXPECT_EQ(3, master->controller.Count(Ctl::kTxUpdateCmmd));
    EXPECT_EQ(3u, slave->transec.applied.size());

    // A changed ring is sent again, alone.
    master->transec.RolloverAcc();
    master->trace.Take();
    master->Console("update");
    ASSERT_TRUE(RunUntil(30000, [this] {
        return master->controller.GetTxState() == AsymLink::kLinkUp && BothInChannel();
    }));
    // Only the ACC ring was rolled over, so 2 and 3 are still cached and the numbering starts
    // again with command 0 for target 4.
    EXPECT_NE(std::string::npos, trace.find("Sending keyroll command 0 for (4) to 0x0")) << trace;
    EXPECT_EQ("Acc", slave->transec.applied.back());
}

// Changes the slave's rx identifier while a command sealed under the old one is in transit. The
// command unseals but must be refused, and the pair must still reach the channel by itself
// afterwards.
TEST_F(SessionKeyroll, ACommandUnderThePreviousRxIdentifierIsRefused)
{
    master->PresetTransecKeys();
    ASSERT_TRUE(master->Load(Ctl::MODE_TRANSEC));
    ASSERT_TRUE(slave->Load(Ctl::MODE_TRANSEC));
    bool expired = false;
    intercept = [this, &expired](Side& from, MssgBuf* buf) {
        // Type 1012 (0x03F4) is the key-roll command. The flag limits the disturbance to the first
        // one, so the command that follows can succeed.
        if (!expired && &from == master.get() &&
            FrameType(std::vector<uint8_t>(buf->Data(), buf->Data() + buf->m_length)) == 1012) {
            // Carry calls the interceptor before PushUp, so the identifier changes after the
            // master sealed the command and before the slave reads it.
            slave->controller.OnRxidTimerExpire(GetTick());
            expired = true;
        }
        // The frame must still be delivered; returning false would lose it and the refusal would
        // never be exercised.
        return true;
    };
    slave->controller.need_open_channel();
    ASSERT_TRUE(RunUntil(60000, [this] { return BothInChannel(); }));
    EXPECT_TRUE(expired);
    EXPECT_NE(std::string::npos, slave->trace.text.find("Got valid keyroll, but session id's ("));
    // The refused command is a failed request, traced as one before the next frame's.
    const std::string& trace = slave->trace.text;
    const size_t refused = trace.find(") dont match mine (");
    ASSERT_NE(std::string::npos, refused);
    // The search is limited to the stretch from the refusal to the next received frame, so an
    // error traced for a later frame cannot satisfy it. If no frame follows, substr runs to the
    // end of the text.
    EXPECT_NE(std::string::npos,
              trace.substr(refused, trace.find("): received ", refused) - refused)
                  .find("ERROR processsing message"))
        << trace;
}

// A key-roll command damaged on the way fails to unseal and is counted; the master's send
// timer expiries are counted apart from its retransmissions.
TEST_F(SessionKeyroll, FailedUnsealsAndSendTimerExpiriesAreCounted)
{
    master->PresetTransecKeys();
    ASSERT_TRUE(master->Load(Ctl::MODE_TRANSEC));
    ASSERT_TRUE(slave->Load(Ctl::MODE_TRANSEC));
    int damaged = 0;
    intercept = [this, &damaged](Side& from, MssgBuf* buf) {
        if (!damaged && &from == master.get() &&
            FrameType(std::vector<uint8_t>(buf->Data(), buf->Data() + buf->m_length)) == 1012) {
            // XOR with a nonzero mask is certain to change the byte. The length and the header
            // stay as they were, so the frame is still taken as a command and fails only when
            // unsealed.
            buf->Data()[buf->m_length - 20] ^= 0x5A;  // inside the signature
            ++damaged;
        }
        return true;
    };
    slave->controller.need_open_channel();
    ASSERT_TRUE(RunUntil(60000, [this] { return BothInChannel(); }));
    EXPECT_EQ(1, damaged);
    EXPECT_EQ(1, slave->controller.Count(Ctl::kUpdateReqDecryptFail));
    EXPECT_EQ(0, master->controller.Count(Ctl::kUpdateReqDecryptFail));
    EXPECT_GT(slave->controller.Count(Ctl::kSendTimeoutCount), 0);

    // Counts taken as a baseline, because bringing up the channel may already have raised both.
    const long sends = master->controller.Count(Ctl::kSendTimeoutCount);
    const long retx = master->controller.Count(Ctl::kRetxTimeoutCount);
    master->controller.notify_garbage_packet();
    // Settle returns only when neither side's send or retransmission timer is running, so the
    // expiry provoked above has been counted by then.
    ASSERT_TRUE(Settle());
    EXPECT_EQ(sends + 1, master->controller.Count(Ctl::kSendTimeoutCount));
    EXPECT_GE(master->controller.Count(Ctl::kRetxTimeoutCount), retx);
}

TEST_F(SessionKeyroll, ApplyRulesByTargetRoleAndMode)
{
    struct Case {
        int mode;
        int index;
        const char* applied;  // "" when nothing runs
        bool result;
        const char* trace;
        bool bad_active_index = false;  // a command the target refuses
    };
    // The slave treats two kinds of unhandled target differently. One not used in the mode (0, 7,
    // or 4 in FASTPATH) is skipped and the command still succeeds; one without a handler (1, -1)
    // fails the whole command.
    const Case cases[] = {
        {Ctl::MODE_TRANSEC, 2, "Rx", true, "applied commandset for transport TRANSEC_MASTER_TX_NETKEY (2)"},
        {Ctl::MODE_TRANSEC, 3, "Tx", true, "applied commandset for transport TRANSEC_MASTER_RX_NETKEY (3)"},
        {Ctl::MODE_TRANSEC, 4, "Acc", true, "applied commandset for transport TRANSEC_MASTER_ACC_NETKEY (4)"},
        {Ctl::MODE_FASTPATH, 3, "IV", true, "(3)"},
        {Ctl::MODE_FASTPATH, 4, "", true, "TRANSEC_MASTER_ACC_NETKEY (4): not used in mode: MODE_FASTPATH-PEER_SLAVE"},
        {Ctl::MODE_TRANSEC, 0, "", true, "LINKENC_TX_UNICAST (0): not used in mode: MODE_TRANSEC-PEER_SLAVE"},
        {Ctl::MODE_TRANSEC, 7, "", true, "UNKNOWN (7): not used in mode"},
        {Ctl::MODE_TRANSEC, 1, "", false, "LINKENC_TX_MULTICAST (1) in mode MODE_TRANSEC-PEER_SLAVE: no handler"},
        // A negative number names no target.
        {Ctl::MODE_TRANSEC, -1, "", false, "UNKNOWN (-1) in mode MODE_TRANSEC-PEER_SLAVE: no handler"},
        {Ctl::MODE_TRANSEC, 2, "Rx", false,
         "Failed to apply RX commandset for transport TRANSEC_MASTER_TX_NETKEY: Keyroll Command "
         "message has invalid active key index 99",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.index));
        // Each row gets new sides, so keys, identifiers and counters do not carry over. The clock
        // and the timers belong to the fixture and run on.
        TearDown();
        SetUp();
        master->PresetTransecKeys();
        ASSERT_TRUE(master->Load(c.mode));
        ASSERT_TRUE(slave->Load(c.mode));
        // Certificates and identifiers exchanged, but no command let through.
        intercept = [](Side&, MssgBuf* buf) {
            return FrameType(std::vector<uint8_t>(buf->Data(), buf->Data() + buf->m_length)) != 1012;
        };
        // SealedFrame uses the identifiers the slave holds at that moment, and the slave needs the
        // master's certificate to check the command, so both must be in place before one is built.
        RunUntil(2000, [this] { return slave->controller.GetRxState() == AsymLink::kLinkOpening &&
                                       slave->controller.HasPeerCert(); });
        ASSERT_EQ(AsymLink::kLinkOpening, slave->controller.GetRxState());
        intercept = nullptr;

        AsymLink::V3KeyrollPayload payload;
        AsymLink::V3TransportCmmd& item = payload.Add();
        item.m_transport = c.index;
        item.m_algorithm = 507;
        // Every row sends the same exported tx ring; only the target number, the mode and the
        // active index differ.
        ASSERT_TRUE(master->transec.GetTxKeyRoll()->Export(item.m_command));
        if (c.bad_active_index)
            item.m_command.m_active_index = 99;
        slave->trace.Take();
        slave->transec.applied.clear();
        // Goes straight into the slave, past the wire and the master's controller. PushUp returns
        // true even in the rows that fail, since a taken frame is consumed whatever its handler
        // reports.
        EXPECT_TRUE(slave->controller.PushUp(SealedFrame("master", *slave, payload)));
        EXPECT_EQ(std::string(c.applied),
                  slave->transec.applied.empty() ? "" : slave->transec.applied[0]);
        EXPECT_NE(std::string::npos, slave->trace.text.find(c.trace)) << slave->trace.text;
        // The rx link comes up exactly when the command succeeded; after a failure it must not.
        EXPECT_EQ(c.result, slave->controller.GetRxState() == AsymLink::kLinkUp);
        EXPECT_EQ(c.result, slave->trace.text.find("ERROR processsing message") == std::string::npos);
    }
}

TEST_F(SessionKeyroll, UnconfirmedUpdatesAreBounded)
{
    UpInMode(Ctl::MODE_TRANSEC);
    ASSERT_EQ(6, master->controller.Params().GetInteger("enc_max_key_resend"));
    const uint32_t session = master->controller.GetTxSessionId();
    for (int attempt = 1; attempt <= 6; ++attempt) {
        // Nothing is carried inside this loop, so no confirmation can reach the master and the
        // attempts count up from 1 to 6.
        EXPECT_TRUE(master->controller.SendKeyrollUpdate());
        EXPECT_EQ(attempt, master->controller.GetKeyrollAttempts());
    }
    EXPECT_EQ(session, master->controller.GetTxSessionId());
    master->trace.Take();
    // The seventh attempt exceeds the limit of 6: it is refused, and the master moves to the next
    // tx session identifier.
    EXPECT_FALSE(master->controller.SendKeyrollUpdate());
    EXPECT_EQ(session + 1, master->controller.GetTxSessionId());
    EXPECT_NE(std::string::npos,
              master->trace.text.find("SendKeyrollUpdate: maximum attempts exceeded, require contact from peer"));
    // It waits for the peer: the peer's next solicitation confirms the certificate again and
    // the new tx session completes.
    master->wire.Drain();
    ASSERT_TRUE(slave->controller.SendSolicitation());
    Carry();
    EXPECT_EQ(0, master->controller.GetKeyrollAttempts());
    ASSERT_TRUE(RunUntil(30000, [this] {
        return master->controller.GetTxState() == AsymLink::kLinkUp && BothInChannel();
    }));
}

// The master is loaded but not in channel here, and the delay stays within 1 to 12 even though the
// scale passed is 5.
TEST_F(SessionKeyroll, RandomDelayStaysWithinItsBound)
{
    ASSERT_TRUE(master->Load(Ctl::MODE_TRANSEC));
    std::set<uint32_t> seen;
    for (int i = 0; i < 600; ++i) {
        const uint32_t delay = master->controller.RandomKeyrollDelay(5);
        ASSERT_GE(delay, 1u);
        ASSERT_LE(delay, 12u);
        seen.insert(delay);
    }
    // Every value from 1 to 12 must turn up, both ends included. With even draws, the chance of
    // missing a given one in 600 tries is (11/12)^600, about 10^-23.
    EXPECT_EQ(12u, seen.size());

    struct Case {
        const char* key;
        const char* value;
    };
    // No bound left: no delay, and nothing divides by zero.
    for (const Case& c : {Case{"max_first_keyroll_delay_seconds", "0"},
                          Case{"max_first_keyroll_delay_seconds", "-4"},
                          Case{"max_keyroll_delay_seconds", "0"}}) {
        // Load builds a new group each time, so the setting of the previous row is gone and each
        // key is tried alone.
        ASSERT_TRUE(master->Load(Ctl::MODE_TRANSEC, -1, {{c.key, c.value}}));
        EXPECT_EQ(0u, master->controller.RandomKeyrollDelay(5)) << c.key << " " << c.value;
    }
}

TEST_F(SessionKeyroll, InChannelTheDelayScales)
{
    UpInMode(Ctl::MODE_TRANSEC);
    for (int i = 0; i < 200; ++i) {
        const uint32_t delay = master->controller.RandomKeyrollDelay(2);
        ASSERT_GE(delay, 1u);
        // In channel the bound grows with the scale: 2 gives 120, or 60 seconds per unit.
        ASSERT_LE(delay, 120u);
    }
    // Scale 0 leaves no bound; a large scale is capped.
    EXPECT_EQ(0u, master->controller.RandomKeyrollDelay(0));
    for (int i = 0; i < 200; ++i)
        ASSERT_LE(master->controller.RandomKeyrollDelay(1000000), 1800u);
    // The delay timer then starts a key update.
    master->controller.key_update_occurred(false, 1);
    const long rotations = master->controller.Count(Ctl::kKeyRotateCount);
    // At 60 seconds per unit, a scale of 1 allows at most 60 seconds, so one jump of 61 passes any
    // delay drawn.
    tick.Advance(61000);
    timers.FireExpired();
    EXPECT_EQ(rotations + 1, master->controller.Count(Ctl::kKeyRotateCount));
    EXPECT_NE(std::string::npos, master->trace.text.find("KeyrollDelay timer expired"));
}

}  // namespace
}  // namespace session_test
}  // namespace Corvane
