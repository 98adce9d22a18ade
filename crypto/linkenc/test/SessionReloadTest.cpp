// Reload, reset, the link events and the send scheduling of the session controller.
#include "crypto/linkenc/test/SessionFixtures.h"

namespace Corvane {
namespace session_test {
namespace {

class SessionReload : public PairTest {};

TEST_F(SessionReload, OnlyTheFiveSessionKeysResetTheSession)
{
    UpInMode(Ctl::MODE_TRANSEC);
    Ctl& c = master->controller;
    const uint32_t tx = c.GetTxSessionId();
    const uint32_t rx = c.GetRxSessionId();
    ASSERT_TRUE(master->Set("enc_retry_ms", "2500"));
    EXPECT_EQ(tx, c.GetTxSessionId());
    EXPECT_EQ(rx, c.GetRxSessionId());
    EXPECT_EQ(2500, c.Params().GetInteger("enc_retry_ms"));
    EXPECT_EQ(Ctl::IN_CHANNEL, c.GetOverallState());
    EXPECT_TRUE(c.IsCached(4));

    // A new peer DID: a fresh random tx identifier (a reset draws it, not the +1 of a new
    // tx session) and empty caches.
    ASSERT_TRUE(master->Set("peer_did", "1003"));
    EXPECT_NE(tx, c.GetTxSessionId());
    EXPECT_NE(tx + 1, c.GetTxSessionId());
    EXPECT_FALSE(c.IsCached(4));
    EXPECT_FALSE(c.HasPeerCert());
}

TEST_F(SessionReload, LeavingTheTransecClassTakesTransecDown)
{
    struct Case {
        int from;
        int to;
        bool goes_down;
    };
    const Case cases[] = {
        {Ctl::MODE_LINKENC, Ctl::MODE_TRANSEC, true},
        {Ctl::MODE_TRANSEC, Ctl::MODE_TRANSEC_PLUS_LINKENC, false},
        {Ctl::MODE_TRANSEC, Ctl::MODE_FASTPATH, true},
        {Ctl::MODE_FASTPATH, Ctl::MODE_FASTPATH_PLUS_LINKENC, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + "->" + std::to_string(c.to));
        TearDown();
        SetUp();
        ASSERT_TRUE(slave->Load(c.from));
        slave->Console("transec_up");
        ASSERT_EQ(Ctl::kTransecUp, slave->controller.GetTransecState());
        slave->listener.calls.clear();
        ASSERT_TRUE(slave->Set("enc_mode", std::to_string(c.to)));
        EXPECT_EQ(c.goes_down ? Ctl::kTransecDown : Ctl::kTransecUp,
                  slave->controller.GetTransecState());
        if (c.goes_down) {
            // The reset that the mode change causes tells false as well.
            ASSERT_FALSE(slave->listener.calls.empty());
            EXPECT_EQ(std::vector<bool>(slave->listener.calls.size(), false), slave->listener.calls);
        } else {
            // The session is reset (a key changed) but TRANSEC stays up: the listener
            // hears nothing.
            EXPECT_TRUE(slave->listener.calls.empty());
        }
    }
}

TEST_F(SessionReload, DisabledIsTransparentAndFirstEnableResets)
{
    ASSERT_TRUE(master->controller.Reload(nullptr));
    MssgBuf* buf = BytesFrame({1, 2, 3});
    EXPECT_TRUE(master->controller.PushDown(buf));
    EXPECT_EQ(std::vector<uint8_t>({1, 2, 3}), master->wire.TakeBytes());
    master->controller.need_open_channel();
    master->controller.OnAcqLost();
    master->controller.notify_garbage_packet();
    EXPECT_EQ(0, master->controller.Count(Ctl::kNeedChannelCbCount));
    EXPECT_FALSE(master->controller.IsSendTimerRunning());
    // my_did from the group, the device's own when the group has none.
    ASSERT_TRUE(master->Load(Ctl::MODE_TRANSEC));
    EXPECT_EQ(long(kMasterDid), master->controller.Params().GetInteger("my_did"));
    EXPECT_TRUE(master->controller.IsTransecMonitorTimerRunning());
    EXPECT_NE(0u, master->controller.GetTxSessionId());
    // A TRANSEC slave starts with tx identifier 0.
    ASSERT_TRUE(slave->Load(Ctl::MODE_TRANSEC));
    EXPECT_EQ(0u, slave->controller.GetTxSessionId());
    EXPECT_FALSE(slave->controller.IsTransecMonitorTimerRunning());
}

TEST_F(SessionReload, AcquisitionLoss)
{
    UpInMode(Ctl::MODE_TRANSEC);
    const uint32_t tx = master->controller.GetTxSessionId();
    master->controller.OnAcqLost();
    EXPECT_EQ(Ctl::kTransecDown, master->controller.GetTransecState());
    EXPECT_EQ(AsymLink::kLinkOpening, master->controller.GetTxState());
    EXPECT_EQ(tx + 1, master->controller.GetTxSessionId());
    EXPECT_EQ(1, master->controller.Count(Ctl::kAcqLostCbCount));
    EXPECT_FALSE(master->controller.IsCached(2));
    slave->controller.OnAcqLost();
    EXPECT_EQ(AsymLink::kLinkDown, slave->controller.GetRxState());
    EXPECT_EQ(Ctl::CHANNEL_CLOSED, slave->controller.GetOverallState());
    // Both come back.
    ASSERT_TRUE(RunUntil(30000, [this] { return BothInChannel(); }));
    EXPECT_EQ(Ctl::kTransecUp, slave->controller.GetTransecState());
}

// Leaving the network takes an up TRANSEC state down once: the listener hears false once,
// the loss is counted every time, the change only the first time.
TEST_F(SessionReload, NetworkLossTakesTransecDownOnce)
{
    UpInMode(Ctl::MODE_TRANSEC);
    ASSERT_EQ(Ctl::kTransecUp, slave->controller.GetTransecState());
    const long changes = slave->controller.Count(Ctl::kTransecStateChange);
    slave->listener.calls.clear();
    slave->controller.OnNetworkLost();
    slave->controller.OnNetworkLost();
    EXPECT_EQ(Ctl::kTransecDown, slave->controller.GetTransecState());
    EXPECT_EQ(std::vector<bool>{false}, slave->listener.calls);
    EXPECT_EQ(2, slave->controller.Count(Ctl::kAcqLostCbCount));
    EXPECT_EQ(changes + 1, slave->controller.Count(Ctl::kTransecStateChange));
    EXPECT_EQ(1u, slave->controller.GetKeepCache()) << "an up state keeps the key cache";
}

TEST_F(SessionReload, AcquisitionLossInLinkModeOnlyClearsTheCaches)
{
    UpInMode(Ctl::MODE_LINKENC);
    const int transec = master->controller.GetTransecState();
    master->controller.OnAcqLost();
    EXPECT_EQ(transec, master->controller.GetTransecState());
    EXPECT_EQ(Ctl::IN_CHANNEL, master->controller.GetOverallState());
    EXPECT_FALSE(master->controller.IsCached(0));
    EXPECT_EQ(0, master->controller.Count(Ctl::kAcqLostCbCount));
}

TEST_F(SessionReload, WantedEventsCoalesceIntoOneRound)
{
    ASSERT_TRUE(slave->Load(Ctl::MODE_LINKENC));
    // Three events within the 35 ms response time: one send-timer expiry, one solicitation.
    slave->controller.need_open_channel();
    tick.Advance(10);
    timers.FireExpired();
    slave->controller.notify_garbage_packet();
    tick.Advance(10);
    timers.FireExpired();
    slave->controller.notify_decrypt_keynotfound(nullptr);
    EXPECT_EQ("need_open_channel", std::string(slave->controller.GetSendReason().Text()));
    tick.Advance(14);
    timers.FireExpired();
    EXPECT_TRUE(slave->wire.sent.empty());
    tick.Advance(1);
    timers.FireExpired();
    EXPECT_EQ(1u, slave->wire.sent.size());
    EXPECT_EQ(1, slave->controller.Count(Ctl::kSendTimeoutCount));
    EXPECT_EQ(0, slave->controller.Count(Ctl::kRetxTimeoutCount));
    EXPECT_EQ(1, slave->controller.Count(Ctl::kTxSolc));
    EXPECT_TRUE(slave->controller.IsRetxTimerRunning());
    slave->wire.Drain();

    // Retransmission rounds go on every enc_retry_ms while the rx side waits.
    tick.Advance(4000);
    timers.FireExpired();
    EXPECT_EQ(2, slave->controller.Count(Ctl::kTxSolc));
    slave->wire.Drain();
}

// Within one round each message kind goes out once: the peer's solicitation arriving again
// before the retransmission timer wants an update the round has already sent.
TEST_F(SessionReload, WithinARoundAnUpdateGoesOutOnce)
{
    master->PresetTransecKeys();
    ASSERT_TRUE(master->Load(Ctl::MODE_TRANSEC));
    ASSERT_TRUE(slave->Load(Ctl::MODE_TRANSEC));
    std::vector<uint8_t> solicitation;  // the slave's latest
    intercept = [this, &solicitation](Side& from, MssgBuf* buf) {
        std::vector<uint8_t> bytes(buf->Data(), buf->Data() + buf->m_length);
        if (&from == slave.get() && FrameType(bytes) == 1010)
            solicitation = bytes;
        return true;
    };
    slave->controller.need_open_channel();
    ASSERT_TRUE(
        RunUntil(30000, [this] { return master->controller.Count(Ctl::kTxUpdateCmmd) > 0; }));
    ASSERT_FALSE(solicitation.empty());
    const long updates = master->controller.Count(Ctl::kTxUpdateCmmd);
    master->trace.Take();
    ASSERT_TRUE(master->controller.PushUp(BytesFrame(solicitation)));
    master->controller.OnSendTimerExpire(GetTick(), nullptr);
    EXPECT_NE(std::string::npos, master->trace.text.find("Send Update to peer rx opening"))
        << master->trace.text;
    EXPECT_EQ(updates, master->controller.Count(Ctl::kTxUpdateCmmd));
    // The next round sends it again, and the link comes up.
    ASSERT_TRUE(RunUntil(60000, [this] { return BothInChannel(); }));
}

TEST_F(SessionReload, NothingWantedStopsTheRetransmissions)
{
    UpInMode(Ctl::MODE_TRANSEC);
    // Let the last rounds run out.
    RunUntil(20000, [this] { return !master->controller.IsRetxTimerRunning() &&
                                    !slave->controller.IsRetxTimerRunning(); });
    ASSERT_FALSE(master->controller.IsRetxTimerRunning());
    master->trace.Take();
    master->controller.OnRetxTimerExpire(GetTick(), nullptr);
    EXPECT_NE(std::string::npos, master->trace.text.find("ImmediateSend() - nothing to do!!"));
    EXPECT_FALSE(master->controller.IsRetxTimerRunning());
    EXPECT_TRUE(master->wire.sent.empty());
}

TEST_F(SessionReload, TransecMonitorJitterNeverDividesByZero)
{
    for (const char* freq : {"-8", "-1", "0", "86400"}) {
        SCOPED_TRACE(freq);
        ASSERT_TRUE(master->Load(Ctl::MODE_TRANSEC, -1, {{"transec_monitor_freq_in_sec", freq}}));
        master->trace.Take();
        master->controller.OnTransecMonitorTimerExpire(GetTick());
        EXPECT_NE(std::string::npos, master->trace.text.find("OnTransecMornitorTimerExpire(): now_secs"));
        EXPECT_TRUE(master->controller.IsTransecMonitorTimerRunning());
    }
}

// The transec monitor looks again only once more than its period has passed (7 s: a jitter
// divisor of 1, so no jitter).
TEST_F(SessionReload, TransecMonitorLooksOnlyAfterMoreThanItsPeriod)
{
    ASSERT_TRUE(master->Load(Ctl::MODE_TRANSEC, -1, {{"transec_monitor_freq_in_sec", "7"}}));
    const char* looked = "m_last_transec_monitor = ";
    master->trace.Take();
    master->controller.OnTransecMonitorTimerExpire(GetTick());
    ASSERT_NE(std::string::npos, master->trace.text.find(looked)) << master->trace.text;
    struct Step {
        uint32_t after_ms;
        bool looks;
    } steps[] = {{7000, false}, {1000, true}, {6000, false}, {2000, true}};
    for (const Step& step : steps) {
        tick.Advance(step.after_ms);
        master->trace.Take();
        master->controller.OnTransecMonitorTimerExpire(GetTick());
        EXPECT_EQ(step.looks, master->trace.text.find(looked) != std::string::npos)
            << step.after_ms;
    }
}

}  // namespace
}  // namespace session_test
}  // namespace Corvane
