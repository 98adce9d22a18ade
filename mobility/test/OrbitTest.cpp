/*
 * Checks the Orbit antenna client's commands, its reading of replies and its timing. Some tests
 * put the client into a state through m_state and feed it reply text with Reply, so the effect of
 * one reply on the state, the transmission block, the GPS fix or the timer shows without a socket;
 * others let a ControllerPeer answer over a real connection. Two clocks are at work: loop handles
 * socket traffic in real time, while the client's timers expire only when Advance moves the fake
 * tick. Make replaces both the client and its done counter, so references taken before a Make must
 * not be used after it.
 */
#include "mobility/Orbit.h"

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "mobility/test/ControllerPeer.h"
#include "mobility/test/MobilityFixture.h"
#include "runtime/test/RealTimeLoop.h"
#include "rx/rxctrl/LockNotifier.h"

using namespace Corvane;
using namespace Corvane::Mobility;

namespace {

// The same status query in its two forms: the client asks with 256 until the receive lock is set
// and with 384 from then on. kDefaultSet carries the 256 as well, so tests comparing against it
// need the lock clear.
const char kStatus256[] = "$0Aw/md/xrc/ird/256,r/od(imus(st,ti),mode,sms/all)$\n";
const char kStatus384[] = "$0Aw/md/xrc/ird/384,r/od(imus(st,ti),mode,sms/all)$\n";
const char kSatQuery[] = "$0Ar(os(satset/lon,polcmd),ms/rcv(freq,lnbv))$\n";
const char kPosQuery[] = "$0Ar(od/shipc(lat,lon),md/gps(year,mon,day,hour,min,sec))$\n";
// What the client writes when [SATELLITE] sets nothing: longitude 0, vl, hunt frequency 1000, LNB
// code 1700 and skew 0. kEqualSettings is the reply that agrees with these values, so the two must
// change together.
const char kDefaultSet[] =
    "$0Aw/md/xrc/ird/256,w(os(satset/lon/0.000,polcmd/vl),ms(rcv(freq/1000.000,lnbv/1700),"
    "algn/pol/0.0),od/mode/acqs)$\n";
const char kEqualSettings[] = "$A00.000,vl,1000.000,1700\n";

// Opens m_state to the tests, so that a single reply can be tried in a chosen state without
// walking the client there.
class TestOrbit : public Orbit::Orbit {
public:
    using Orbit::Orbit;
    using ProtocolClient::m_state;
    // Hands the text to the client's line reader as if it had come from the connection. The
    // replies carry their own newline, since the client works line by line.
    void Reply(const std::string& text)
    {
        FeedLineChunk(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
};

struct Counter : CallbackBuffer {
    void Invoke() override { ++count; }
    int count = 0;
};

class OrbitTest : public MobilityTest {
protected:
    void TearDown() override
    {
        // The client goes first, while the GPS registry, the transmission owners and the timer
        // manager it is registered with still hold its entries. Resetting those before it would
        // leave its destructor to withdraw from registries already emptied.
        client.reset();
        MobilityTest::TearDown();
        // The lock state is process-wide. Left set, it would make the next test's client ask with
        // 384 where kStatus256 is expected.
        ModemLockNotifier().ResetForTest();
        mobility_global_debug_level = 0;
        layer2_global_debug_level = 0;
    }
    // A client made, initialised and reloaded as the manager does, towards the port.
    TestOrbit& Make(const std::string& groups = "", int port = 1,
                    const std::string& antenna_keys = "")
    {
        // The new client is built before reset deletes the old one, so two exist for a moment. The
        // GPS device is registered only afterwards, when the old client has gone.
        client.reset(new TestOrbit(&stack));
        client->SetEventLoop(&loop);
        client->Device().Register();
        EXPECT_TRUE(client->Init(&stack));
        // antenna_keys has to come before groups: a group text opens its own section such as
        // [SATELLITE], and keys placed after that would no longer belong to [ANTENNA].
        EXPECT_TRUE(client->Reload(MakeOptions("[ANTENNA]\naddr = 127.0.0.1\nport = " +
                                               std::to_string(port) + "\n" + antenna_keys +
                                               groups)));
        done = new Counter;
        // done_hold keeps the counter for the fixture, so done can still be read once the client
        // has finished or been deleted.
        done_hold = CallbackRef<CallbackBuffer>::Adopt(done);
        client->SetPointingDoneCallback(done);
        return *client;
    }
    void Mobile()
    {
        ASSERT_TRUE(GetGPS().Reload(MakeOptions("[MOBILE]\nis_mobile = 1\ngps_input = 2\n")));
    }
    // Looks only at this client's own bit in the mask, so a block by another owner does not count.
    // It needs a client, so it can't be called after client.reset().
    bool Blocked() { return (GetTxDisableMask() & client->GetTxOwner()) != 0; }
    // Nothing here tells whether the condition was met or the loop gave up waiting, so the tests
    // check the state again after the call.
    void RunUntil(std::function<bool()> until) { loop.RunUntil(std::move(until)); }

    RealTimeLoop loop{20, 400};
    std::unique_ptr<TestOrbit> client;
    Counter* done = nullptr;
    CallbackRef<CallbackBuffer> done_hold;
};

TEST_F(OrbitTest, TheExpectedSettingsFollowTheSatelliteGroup)
{
    // The LNB code is built from parts: "co" when receive and transmit polarity are the same, then
    // 13 below 15 volts or 17 from there up, then 22 for a nonzero lnb_22khz or 00. Unset, the
    // polarities act as V and H and the voltage gives 17. So 14.9 V with tx_polarity V and
    // lnb_22khz 5 becomes co1322. The polarisation command is hl for H and R and vl for the rest.
    const struct {
        const char* satellite;
        const char* lnb;
        const char* polcmd;
    } cases[] = {
        {"", "1700", "vl"},
        {"tx_polarity = V\n", "co1700", "vl"},
        {"lnb_vdc = 13.0\nlnb_22khz = 1\n", "1322", "vl"},
        {"lnb_vdc = 15.0\n", "1700", "vl"},
        {"lnb_vdc = 14.9\ntx_polarity = V\nlnb_22khz = 5\n", "co1322", "vl"},
        {"polarity = H\n", "co1700", "hl"},
        {"polarity = R\n", "1700", "hl"},
        {"polarity = L\n", "1700", "vl"},
        {"polarity = X\n", "1700", "vl"},
    };
    for (const auto& c : cases) {
        TestOrbit& orbit = Make(std::string("[SATELLITE]\n") + c.satellite);
        EXPECT_EQ(c.lnb, orbit.ExpectedLnbCode()) << c.satellite;
        EXPECT_STREQ(c.polcmd, orbit.PolarisationCommand()) << c.satellite;
    }
    EXPECT_EQ(kDefaultSet, Make().SetCommand());
    EXPECT_EQ("$0Aw/md/xrc/ird/256,w(os(satset/lon/-97.125,polcmd/hl),ms(rcv(freq/1234.500,"
              "lnbv/1722),algn/pol/-12.5),od/mode/acqs)$\n",
              Make("[SATELLITE]\nlongitude = -97.125\nhunt_frequency = 1234.5\npolarity = H\n"
                   "tx_polarity = V\nlnb_22khz = 1\npol_skew = -12.5\n")
                  .SetCommand());
    // The skew field is a bounded number with one decimal, whatever the setting's text.
    const struct {
        // Text after the leading number is dropped: "1),od/mode/x)$" gives 1.0, and its
        // parenthesis does not close the command's algn part early. Numbers beyond 90 either way
        // are held at the bound, and text without a usable number gives 0.0.
        const char* setting;
        const char* field;
    } skews[] = {{"7", "7.0"},    {"12.345", "12.3"},        {"-200", "-90.0"}, {"95.5", "90.0"},
                 {"junk", "0.0"}, {"1),od/mode/x)$", "1.0"}, {"nan", "0.0"}};
    for (const auto& c : skews) {
        const std::string command =
            Make(std::string("[SATELLITE]\npol_skew = ") + c.setting + "\n").SetCommand();
        // The expected tail includes the closing part of the command, so the skew must be followed
        // by exactly the usual ending.
        EXPECT_NE(std::string::npos,
                  command.find(std::string("algn/pol/") + c.field + "),od/mode/acqs)$\n"))
            << c.setting << ": " << command;
    }
}

TEST_F(OrbitTest, StatusRepliesDecideTheVerdictAndTheGpsValidity)
{
    // Each character of the last field is one digit of four bits, lowest first, so character n
    // holds bits 4n to 4n+3. "01" sets bit 4, and "000000002" has a 2 at position 8, which is 32 +
    // 1 = bit 33. Bits 3 and 4 make the GPS invalid, while bits 33 and 163 block transmission even
    // in a tracking mode. A missing bits field counts as no bits set; a missing mode is a protocol
    // error and leaves the client blocked.
    const struct {
        const char* reply;
        bool blocked;
        bool gps_valid;
        int protocol_errors;
    } cases[] = {
        {"$A0l,0,stept,0\n", false, true, 0},
        {"$A0l,0,stept,8\n", false, false, 0},         // bit 3
        {"$A0l,0,stept,01\n", false, false, 0},        // bit 4
        {"$A0l,0,stept,7\n", false, true, 0},          // bits 0 to 2 mean nothing here
        {"$A0l,0,stept,000000002\n", true, true, 0},   // bit 33
        {"$A0l,0,satpr,000000002\n", true, true, 0},
        {"$A0l,0,stept,000000001\n", false, true, 0},  // bit 32
        {"$A0l,0,stept,00000000z\n", false, true, 0},  // not a digit: clear
        {"$A0l,0,satpr,00000000000000000000000000000000000000008\n", true, true, 0},  // 163
        {"$A0l,0,satpr\n", false, true, 0},            // no bits field
        {"$A0l,0,acqs,0\n", true, true, 0},
        {"$A0l,0,stepped,0\n", true, true, 0},
        {"$A0l,0\n", true, false, 1},                  // no mode: protocol error
        {"$A0l\n", true, false, 1},
        {"$A0l,,,0,,stept,0\n", false, true, 0},        // empty fields are skipped
    };
    for (const auto& c : cases) {
        ResetTxDisableOwners();
        TestOrbit& orbit = Make();
        orbit.m_state = Orbit::Orbit::kStat;
        orbit.Reply(c.reply);
        EXPECT_EQ(c.blocked, Blocked()) << c.reply;
        EXPECT_EQ(c.gps_valid, orbit.GpsValid()) << c.reply;
        EXPECT_EQ(c.protocol_errors, orbit.ProtocolErrors()) << c.reply;
        EXPECT_EQ(Orbit::Orbit::kIdle, orbit.GetState()) << c.reply;
        // A malformed reply still shows that the controller answers, so the status is 1 here too;
        // it drops to 0 only when the connection is lost, as the stall test shows.
        EXPECT_EQ(1, orbit.GetStatus()) << c.reply;
    }
}

TEST_F(OrbitTest, StatusRepliesRestartTheTimerForTheirDelay)
{
    mobility_global_debug_level = 4;
    // While the first field is not l, the client waits the second field's seconds plus one: 4
    // gives 5000 ms and 0 gives 1000 ms. Negative or non-numeric delays count as 0, and a huge one
    // is held at 2147483647 ms instead of wrapping. With l the delay is ignored and the timer gets
    // one second.
    const struct {
        const char* reply;
        uint32_t delay_ms;
        const char* timeout_trace;  // in the state the reply left
    } cases[] = {
        {"$A0l,4,stept,0\n", 1000, "print:Orbit: s=Get,e=Timeout\n"},  // ready: on to Get
        {"$A0x,4,stept,0\n", 5000, "print:Orbit: s=ImuStat,e=Timeout\n"},
        {"$A0,0,stept,0\n", 1000, "print:Orbit: s=ImuStat,e=Timeout\n"},
        {"$A0x,-9,stept,0\n", 1000, "print:Orbit: s=ImuStat,e=Timeout\n"},
        {"$A0x,99999999999,stept,0\n", 2147483647u, "print:Orbit: s=ImuStat,e=Timeout\n"},
    };
    for (const auto& c : cases) {
        TestOrbit& orbit = Make();
        orbit.m_state = Orbit::Orbit::kImuStat;
        orbit.Reply(c.reply);
        // Clears what the reply itself traced, so that the timeout found below can only come from
        // Advance. Stopping one millisecond short first pins the delay exactly.
        quiet.lines.clear();
        Advance(c.delay_ms - 1);
        EXPECT_FALSE(quiet.HasPart("e=Timeout")) << c.reply;
        Advance(1);
        EXPECT_TRUE(quiet.Has(c.timeout_trace)) << c.reply << quiet.Text();
    }
}

TEST_F(OrbitTest, SatelliteRepliesAreComparedWithTheSettings)
{
    // Longitude and frequency may differ by about a hundredth: 0.009 passes, 0.020 does not.
    // Comparison stops at the first number that can't be read, so in "MHz,1722" neither frequency
    // nor LNB code counts, and "east" skips everything. An LNB code missing after a readable
    // frequency is a difference, though. Differing settings lead to Set even when the client is to
    // exit when done.
    const struct {
        const char* reply;
        bool exit_when_done;
        int state;
    } cases[] = {
        {kEqualSettings, false, Orbit::Orbit::kStat},
        {"$A00.005,vl,1000.000,1700\n", false, Orbit::Orbit::kStat},
        {"$A0-0.009,vl,1000.009,1700\n", false, Orbit::Orbit::kStat},
        {"$A00.020,vl,1000.000,1700\n", false, Orbit::Orbit::kSet},
        {"$A00.000,hl,1000.000,1700\n", false, Orbit::Orbit::kSet},
        {"$A00.000,vl,1000.020,1700\n", false, Orbit::Orbit::kSet},
        {"$A00.000,vl,1000.000,co1700\n", false, Orbit::Orbit::kSet},
        {"$A00.000,vl,1000.000\n", false, Orbit::Orbit::kSet},  // the LNB code missing
        {"$A00.000,vl,MHz,1722\n", false, Orbit::Orbit::kStat},  // no frequency: not compared
        {"$A00.000,vl\n", false, Orbit::Orbit::kStat},
        {"$A0east,hl,1.0,1300\n", false, Orbit::Orbit::kStat},  // no longitude: all equal
        {"$A0\n", false, Orbit::Orbit::kStat},
        {kEqualSettings, true, Orbit::Orbit::kEXIT},
        {"$A00.020,vl,1000.000,1700\n", true, Orbit::Orbit::kSet},
    };
    for (const auto& c : cases) {
        TestOrbit& orbit = Make();
        orbit.m_state = Orbit::Orbit::kGet;
        if (c.exit_when_done)
            orbit.PointToSat(true);  // in Get: finishes at once
        // The pointing request above leaves the client in EXIT and has already counted once, so
        // both the state and the counter are put back before the reply is judged.
        orbit.m_state = Orbit::Orbit::kGet;
        done->count = 0;
        orbit.Reply(c.reply);
        EXPECT_EQ(c.state, orbit.GetState()) << c.reply;
        EXPECT_EQ(c.state == Orbit::Orbit::kEXIT ? 1 : 0, done->count) << c.reply;
    }
}

TEST_F(OrbitTest, PositionRepliesReportFixesWithSaturatedCoordinates)
{
    Mobile();
    // Degrees are stored in millionths, so 10.25 becomes 10250000. Values too large for an int are
    // held at its limits and nan becomes 0. A reply lacking its date is logged as bad, yet the
    // coordinates it does have are still reported.
    const struct {
        const char* reply;
        int latitude, longitude;
        bool valid;
        bool bad;
    } cases[] = {
        {"$A010.25,-45.5,2013,3,7,12,30,5\n", 10250000, -45500000, true, false},
        {"$A01e12,-1e12,2013,3,7,12,30,5\n", INT_MAX, INT_MIN, true, false},
        {"$A0nan,0.5,2013,3,7,12,30,5\n", 0, 500000, true, false},
        {"$A01.5,2.5\n", 1500000, 2500000, true, true},
        {"$A0garbage\n", 0, 0, true, true},
    };
    for (const auto& c : cases) {
        TestOrbit& orbit = Make();
        orbit.m_state = Orbit::Orbit::kGPS;
        quiet.lines.clear();
        orbit.Reply(c.reply);
        EXPECT_EQ(c.latitude, GetGPS().GetLatitude()) << c.reply;
        EXPECT_EQ(c.longitude, GetGPS().GetLongitude()) << c.reply;
        EXPECT_EQ(c.bad, quiet.Has("print:Orbit: Bad response")) << c.reply;
        // Even a bad reply settles the request. If it stayed due, the client would come back to
        // the position query after the next status.
        EXPECT_FALSE(orbit.Device().poll_due);
        EXPECT_EQ(Orbit::Orbit::kStat, orbit.GetState());
    }
    // The validity is the last status reply's.
    TestOrbit& orbit = Make();
    // The position reply carries no validity of its own, so each fix takes the flag from the
    // status reply before it: digit 8 sets bit 3 and makes it invalid. The third round shows that
    // a later good status restores it.
    for (bool valid : {true, false, true}) {
        orbit.m_state = Orbit::Orbit::kStat;
        orbit.Reply(valid ? "$A0l,0,stept,0\n" : "$A0l,0,stept,8\n");
        orbit.m_state = Orbit::Orbit::kGPS;
        orbit.Reply("$A01,2,2013,3,7,12,30,5\n");
        EXPECT_EQ(valid, GetGPS().IsValid());
    }
}

TEST_F(OrbitTest, APointingRunWritesDifferingSettingsAndFinishes)
{
    ControllerPeer peer("\n", [](const std::string& line) {
        if (line == kSatQuery)
            return ControllerPeer::Answer{"$A00.020,vl,1000.000,1700\n"};
        // The 25 characters are needed to tell the commands apart: the status query shares the
        // first 20 with the write command and differs from r or w on.
        if (line.compare(0, 25, "$0Aw/md/xrc/ird/256,w(os(") == 0)
            return ControllerPeer::Answer{"$A0done\n"};
        return ControllerPeer::Answer{"$A0l,3,stept,0\n"};
    });
    TestOrbit& orbit = Make("", peer.port);
    EXPECT_TRUE(orbit.PointToSat(true));
    EXPECT_EQ(Orbit::Orbit::kConnect, orbit.GetState());
    RunUntil([&] { return done->count > 0; });
    EXPECT_EQ(1, done->count);
    EXPECT_EQ(Orbit::Orbit::kEXIT, orbit.GetState());
    EXPECT_FALSE(orbit.HasConnection());
    // One query per step: the status, the settings, then the write because 0.020 is out of
    // tolerance. The l in the status reply means its 3 seconds are not waited for, so the run ends
    // without any Advance.
    EXPECT_EQ((std::vector<std::string>{kStatus256, kSatQuery, kDefaultSet}), peer.Lines());
    // In EXIT only a pointing request does anything: it finishes again.
    Advance(60000);
    EXPECT_EQ(Orbit::Orbit::kEXIT, orbit.GetState());
    orbit.PointToSat(false);
    EXPECT_EQ(2, done->count);
}

TEST_F(OrbitTest, TrackingPollsTheStatusAndServesGpsRequests)
{
    Mobile();
    ControllerPeer peer("\n", [](const std::string& line) {
        if (line == kSatQuery)
            return ControllerPeer::Answer{kEqualSettings};
        if (line == kPosQuery)
            return ControllerPeer::Answer{"$A0-10.25,-45.5,2013,3,7,12,30,5\n"};
        return ControllerPeer::Answer{"$A0l,0,stept,0\n"};
    });
    TestOrbit& orbit = Make("", peer.port);
    ASSERT_TRUE(orbit.Device().poll_due) << "registered as the active source";
    orbit.PointToSat(false);
    // The peer counts a line before the client has read the answer to it. Waiting for Idle as well
    // makes sure the last reply has been handled.
    RunUntil([&] { return peer.LineCount() >= 5 && orbit.GetState() == Orbit::Orbit::kIdle; });
    EXPECT_EQ((std::vector<std::string>{kStatus256, kSatQuery, kStatus256, kPosQuery, kStatus256}),
              peer.Lines());
    EXPECT_EQ(-10250000, GetGPS().GetLatitude());
    EXPECT_EQ(-45500000, GetGPS().GetLongitude());
    EXPECT_FALSE(Blocked());
    EXPECT_EQ(1, orbit.GetStatus());

    // The receive lock moves Idle to the next query, now with 384.
    ModemLockNotifier().Set(true);
    EXPECT_TRUE(orbit.RxLock());
    RunUntil([&] { return peer.LineCount() >= 6 && orbit.GetState() == Orbit::Orbit::kIdle; });
    EXPECT_EQ(kStatus384, peer.Lines().back());
    // The status reply's one second passes: the next query.
    Advance(1000);
    RunUntil([&] { return peer.LineCount() >= 7 && orbit.GetState() == Orbit::Orbit::kIdle; });
    EXPECT_EQ(7u, peer.LineCount());
    // The GPS device's report interval passes: a position query after the next status.
    Advance(static_cast<uint32_t>(orbit.Device().report_interval_ms));
    RunUntil([&] { return peer.LineCount() >= 9 && orbit.GetState() == Orbit::Orbit::kIdle; });
    const std::vector<std::string> lines = peer.Lines();
    // After the position reply the client asks for the status once more, so there may be more than
    // nine lines by now.
    ASSERT_GE(lines.size(), 9u);
    EXPECT_EQ(kStatus384, lines[7]);
    EXPECT_EQ(kPosQuery, lines[8]);
}

TEST_F(OrbitTest, StallsAndClosesReconnectAfterTheConnectTimeout)
{
    bool stall = false;
    ControllerPeer peer("\n", [&stall](const std::string& line) {
        if (line == kSatQuery)
            return ControllerPeer::Answer{kEqualSettings};
        if (stall)
            return ControllerPeer::Answer{};
        return ControllerPeer::Answer{"$A0l,0,stept,0\n"};
    });
    TestOrbit& orbit = Make("", peer.port, "connect_timeout = 7\n");
    orbit.PointToSat(false);
    // Without Mobile no position is due, so Idle is reached after three lines: status, settings,
    // status. The unanswered query below is therefore the fourth.
    RunUntil([&] { return orbit.GetState() == Orbit::Orbit::kIdle; });
    ASSERT_EQ(Orbit::Orbit::kIdle, orbit.GetState());
    EXPECT_FALSE(Blocked());

    // The next status query goes unanswered: after connect_timeout the client closes,
    // returns to Init and connects again another connect_timeout later.
    peer.Locked([&] { stall = true; });
    // One second is the delay set by the last status reply; its expiry sends the query that the
    // peer now ignores.
    Advance(1000);
    RunUntil([&] { return peer.LineCount() >= 4; });
    EXPECT_EQ(Orbit::Orbit::kStat, orbit.GetState());
    // The last verdict stands until the timeout has fully run, so a reply that is merely slow does
    // not block transmission.
    Advance(6999);
    EXPECT_EQ(Orbit::Orbit::kStat, orbit.GetState());
    EXPECT_FALSE(Blocked());
    Advance(1);
    EXPECT_EQ(Orbit::Orbit::kInit, orbit.GetState());
    EXPECT_FALSE(orbit.HasConnection());
    EXPECT_EQ(0, orbit.GetStatus());
    EXPECT_TRUE(Blocked()) << "a controller that stopped answering blocks transmission";
    peer.Locked([&] { stall = false; });
    Advance(7000);
    EXPECT_EQ(Orbit::Orbit::kConnect, orbit.GetState());
    RunUntil([&] { return orbit.GetState() == Orbit::Orbit::kIdle; });
    EXPECT_EQ(2, peer.Connections());
    EXPECT_FALSE(Blocked()) << "the first tracking status after the reconnection";

    // The controller drops the connection: Init, and a new connection after the timeout.
    peer.Drop();
    RunUntil([&] { return orbit.GetState() == Orbit::Orbit::kInit; });
    EXPECT_FALSE(orbit.HasConnection());
    EXPECT_TRUE(Blocked()) << "a dropped controller blocks transmission";
    Advance(7000);
    RunUntil([&] { return peer.Connections() == 3 && orbit.GetState() == Orbit::Orbit::kIdle; });
    EXPECT_EQ(3, peer.Connections());
}

TEST_F(OrbitTest, AStatusQueryLostWhileTheImuAlignsIsAskedAgain)
{
    int asked = 0;
    ControllerPeer peer("\n", [&asked](const std::string& line) {
        if (line == kSatQuery)
            return ControllerPeer::Answer{kEqualSettings};
        // Queries two and three get no answer. In ImuStat a timeout repeats the query and the
        // state stays as it is, unlike in Stat, where it closes the connection. The fourth query
        // is answered with l and the run goes on.
        if (++asked == 1)
            return ControllerPeer::Answer{"$A0x,0,stept,0\n"};  // not aligned yet: 1 s
        if (asked <= 3)
            return ControllerPeer::Answer{};  // dropped
        return ControllerPeer::Answer{"$A0l,0,stept,0\n"};
    });
    TestOrbit& orbit = Make("", peer.port, "connect_timeout = 7\n");
    orbit.PointToSat(false);
    RunUntil([&] { return peer.LineCount() >= 1 && orbit.GetState() == Orbit::Orbit::kImuStat; });
    Advance(1000);  // the reply's delay: the second query, which goes unanswered
    RunUntil([&] { return peer.LineCount() >= 2; });
    Advance(7000);  // connect_timeout: asked again, unanswered again
    RunUntil([&] { return peer.LineCount() >= 3; });
    EXPECT_EQ(Orbit::Orbit::kImuStat, orbit.GetState());
    Advance(7000);  // and again: now answered, the pointing run goes on
    RunUntil([&] { return orbit.GetState() == Orbit::Orbit::kIdle; });
    EXPECT_EQ(Orbit::Orbit::kIdle, orbit.GetState());
    EXPECT_FALSE(Blocked());
}

TEST_F(OrbitTest, PointingInConnectFinishesAtOnce)
{
    ControllerPeer peer("\n", [](const std::string&) { return ControllerPeer::Answer{}; });
    TestOrbit& orbit = Make("", peer.port);
    orbit.PointToSat(false);
    ASSERT_EQ(Orbit::Orbit::kConnect, orbit.GetState());
    ASSERT_TRUE(orbit.HasConnection());
    // A second request while the connection is still being made ends the run: the callback fires,
    // the connection closes and nothing is written to the controller.
    orbit.PointToSat(false);
    EXPECT_EQ(1, done->count);
    EXPECT_EQ(Orbit::Orbit::kEXIT, orbit.GetState());
    EXPECT_FALSE(orbit.HasConnection());
}

TEST_F(OrbitTest, DataWhereNoneIsAwaitedIsAProtocolError)
{
    TestOrbit& orbit = Make();
    // Three states in which no reply is awaited give three errors, and the pointing request in
    // PntWait adds the fourth. No Make comes between, so the count adds up on one client.
    for (int state : {Orbit::Orbit::kInit, Orbit::Orbit::kConnect, Orbit::Orbit::kIdle}) {
        orbit.m_state = state;
        orbit.Reply("$A0l,0,stept,0\n");
    }
    orbit.m_state = Orbit::Orbit::kPntWait;
    orbit.PointToSat(false);
    EXPECT_EQ(4, orbit.ProtocolErrors());
    EXPECT_TRUE(quiet.Has("print:Orbit client protocol error,s=PntWait,e=PointToSat\n"));
}

TEST_F(OrbitTest, DeletedClientLeavesNoRegistration)
{
    Mobile();
    const int before = GetGPS().GetDeviceCount();
    Make();
    EXPECT_EQ(before + 1, GetGPS().GetDeviceCount());
    // A new client blocks transmission from the start, before any status has been read, and its
    // deletion below has to take that bit away again.
    EXPECT_TRUE(Blocked());
    client.reset();
    EXPECT_EQ(before, GetGPS().GetDeviceCount());
    EXPECT_EQ(0u, GetTxDisableMask());
    ModemLockNotifier().Set(true);  // reaches no deleted listener (ASan)
}

// The date and time fields of a position reply become the fix's seconds since 1970, read as
// the local time (here UTC); a date past 2038 is held at the largest stamp.
TEST_F(OrbitTest, PositionRepliesStampTheFixWithTheirDateAndTime)
{
    Mobile();
    UtcZone utc;
    // The reply counts months from 1, so 3 is March. The cases include the last second of 1999, a
    // leap day and the first second of a year, where an offset of one in month or year would show.
    const struct {
        const char* reply;
        int stamp;
    } cases[] = {
        {"$A01,2,2013,3,7,12,30,5\n", 1362659405},
        {"$A01,2,1999,12,31,23,59,59\n", 946684799},
        {"$A01,2,2024,2,29,0,0,1\n", 1709164801},
        {"$A01,2,2013,1,1,0,0,0\n", 1356998400},
        {"$A01,2,2040,1,1,0,0,0\n", INT_MAX},
    };
    for (const auto& c : cases) {
        TestOrbit& orbit = Make();
        orbit.m_state = Orbit::Orbit::kGPS;
        orbit.Reply(c.reply);
        EXPECT_EQ(c.stamp, GetGPS().GetTimeStamp()) << c.reply;
    }
}

// Activating the client's GPS device stores the interval the service gives; a report without
// a fix keeps the device active exactly while such an interval is stored.
TEST_F(OrbitTest, TheGpsDeviceKeepsTheIntervalItWasActivatedWith)
{
    TestOrbit& orbit = Make();
    AntennaGPSDevice& device = orbit.Device();
    device.Activate(true, 4321);
    EXPECT_TRUE(device.active);
    EXPECT_EQ(4321, device.report_interval_ms);
    device.Activate(false, 0);
    EXPECT_FALSE(device.active);
    EXPECT_EQ(0, device.report_interval_ms);
    device.ReportNoFix(0);
    EXPECT_FALSE(device.active) << "no interval stored";
    // The interval is stored even though the device is left inactive. ReportNoFix then switches it
    // on, so it is the stored interval and not the earlier active flag that decides.
    device.Activate(false, 777);
    EXPECT_EQ(777, device.report_interval_ms);
    device.ReportNoFix(0);
    EXPECT_TRUE(device.active);
    EXPECT_EQ(777, device.report_interval_ms);
}

}  // namespace
