// Two controllers back to back: the whole exchange of certificates, solicitations and sealed
// key-roll commands in every mode, with and without lost frames.
#include "crypto/linkenc/test/SessionFixtures.h"

#include <algorithm>

namespace Corvane {
namespace session_test {
namespace {

class SessionPair : public PairTest {};

TEST_F(SessionPair, EveryModeReachesTheChannel)
{
    struct Case {
        int mode;
        unsigned drop_every;
    };
    const Case cases[] = {{Ctl::MODE_TRANSEC_PLUS_LINKENC, 0},
                          {Ctl::MODE_TRANSEC_PLUS_LINKENC, 3},
                          {Ctl::MODE_TRANSEC, 0},
                          {Ctl::MODE_LINKENC, 0},
                          {Ctl::MODE_FASTPATH, 0},
                          {Ctl::MODE_FASTPATH_PLUS_LINKENC, 0},
                          {Ctl::MODE_LINKENC, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " drop " + std::to_string(c.drop_every));
        TearDown();
        SetUp();
        drop_every = c.drop_every;
        master->PresetTransecKeys();
        ASSERT_TRUE(master->Load(c.mode));
        ASSERT_TRUE(slave->Load(c.mode));
        // The slave asks first; the master answers.
        slave->controller.need_open_channel();
        master->controller.need_open_channel();
        ASSERT_TRUE(RunUntil(60000, [this] { return BothInChannel(); }))
            << master->Console("state") << slave->Console("state") << slave->trace.text;
        EXPECT_EQ(Ctl::kTransecUp, master->controller.GetTransecState());
        EXPECT_EQ(Ctl::kTransecUp, slave->controller.GetTransecState());
        ASSERT_FALSE(slave->listener.calls.empty());
        EXPECT_TRUE(slave->listener.calls.back());
        EXPECT_EQ(1, std::count(slave->listener.calls.begin(), slave->listener.calls.end(), true));
        const bool transec =
            c.mode == Ctl::MODE_TRANSEC || c.mode == Ctl::MODE_TRANSEC_PLUS_LINKENC;
        const bool fastpath = c.mode >= Ctl::MODE_FASTPATH;
        const bool link = c.mode == Ctl::MODE_LINKENC || c.mode == Ctl::MODE_TRANSEC_PLUS_LINKENC ||
                          c.mode == Ctl::MODE_FASTPATH_PLUS_LINKENC;
        if (transec || fastpath) {
            // The master's transmit net key is the slave's receive key and vice versa.
            EXPECT_TRUE(
                SameActiveKey(master->transec.GetTxKeyRoll(), slave->transec.GetRxKeyRoll()));
            if (fastpath) {
                EXPECT_TRUE(
                    SameActiveKey(master->transec.GetRxKeyRoll(), slave->transec.GetIvKeyRoll()));
            }
            if (transec) {
                EXPECT_TRUE(
                    SameActiveKey(master->transec.GetRxKeyRoll(), slave->transec.GetTxKeyRoll()));
                EXPECT_TRUE(
                    SameActiveKey(master->transec.GetAccKeyRoll(), slave->transec.GetAccKeyRoll()));
            }
        }
        if (link) {
            // The unicast key the slave acknowledged is held as cached (target 0, as any).
            EXPECT_TRUE(master->controller.IsCached(Ctl::LINKENC_TX_UNICAST));
            EXPECT_TRUE(SameActiveKey(master->link.GetTxKeyRoll(), slave->link.GetRxKeyRoll()));
            EXPECT_TRUE(SameActiveKey(slave->link.GetTxKeyRoll(), master->link.GetRxKeyRoll()));
        }
        const std::string state = slave->Console("state");
        EXPECT_NE(std::string::npos, state.find("   Overall State: IN_CHANNEL\n")) << state;
        EXPECT_NE(std::string::npos, master->Console("state").find("   Transec State: Up\n"));
    }
}

// Once the exchange has settled (both in channel, nothing left to send), each side's view
// of the other's session states is what the other holds: a side whose transmit session
// came up has told its peer so.
TEST_F(SessionPair, SettledSidesKnowEachOthersStates)
{
    for (int mode : {Ctl::MODE_LINKENC, Ctl::MODE_TRANSEC_PLUS_LINKENC,
                     Ctl::MODE_FASTPATH_PLUS_LINKENC, Ctl::MODE_TRANSEC, Ctl::MODE_FASTPATH}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        TearDown();
        SetUp();
        UpInMode(mode);
        EXPECT_EQ(master->controller.GetTxState(), slave->controller.GetPeerTxState())
            << slave->Console("state");
        EXPECT_EQ(master->controller.GetRxState(), slave->controller.GetPeerRxState())
            << slave->Console("state");
        EXPECT_EQ(slave->controller.GetTxState(), master->controller.GetPeerTxState())
            << master->Console("state");
        EXPECT_EQ(slave->controller.GetRxState(), master->controller.GetPeerRxState())
            << master->Console("state");
    }
}

// In a link mode the slave keeps offering its algorithm once both directions are up, so a
// master whose transmit side reopens for a key rotation stays up and never re-negotiates,
// even when a solicitation the slave sent before it saw the rotation arrives first.
TEST_F(SessionPair, AMastersKeyRotationKeepsTheLinkUp)
{
    for (int mode : {Ctl::MODE_LINKENC, Ctl::MODE_TRANSEC_PLUS_LINKENC}) {
        SCOPED_TRACE(mode);
        TearDown();
        SetUp();
        UpInMode(mode);
        const long rotations = master->controller.Count(Ctl::kKeyRotateCount);
        // The slave learns that both of the master's directions are up.
        master->controller.notify_garbage_packet();
        ASSERT_TRUE(Settle());
        master->trace.text.clear();
        slave->controller.notify_garbage_packet();
        for (int ms = 0; ms < 60000 && slave->wire.sent.empty(); ms += 5) {
            tick.Advance(5);
            timers.FireExpired();
        }
        ASSERT_FALSE(slave->wire.sent.empty());
        master->Console("rotate");
        ASSERT_TRUE(Settle()) << master->trace.text;
        EXPECT_EQ(rotations + 1, master->controller.Count(Ctl::kKeyRotateCount));
        EXPECT_EQ(std::string::npos, master->trace.text.find("Returning to down state"))
            << master->trace.text;
        EXPECT_EQ(std::string::npos, master->trace.text.find("V3EncState TX,RX DOWN"))
            << master->trace.text;
        EXPECT_TRUE(SameActiveKey(master->link.GetTxKeyRoll(), slave->link.GetRxKeyRoll()));
    }
}

}  // namespace
}  // namespace session_test
}  // namespace Corvane
