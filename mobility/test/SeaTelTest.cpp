// The SeaTel client against a scripted control unit on 127.0.0.1 and a fake clock: the
// targets, the query walk and the set commands, status and position polling, pointing
// runs, telnet negotiation, stalls and closes.
#include "mobility/SeaTel.h"

#include <set>

#include "mobility/test/MobilityFixture.h"
#include "mobility/test/ScriptedPeer.h"

namespace Corvane {
namespace {

using Mobility::AntennaClient;
using Mobility::SeaTel::SeaTel;

// The fixture drops its own reference right after handing this to the client and goes on reading
// count through a raw pointer, so it relies on the client to keep the object alive.
struct Counter : CallbackBuffer {
    void Invoke() override { ++count; }
    int count = 0;
};

// Keeps antenna_blocked of the events in order of arrival, as ints, so a test can compare the
// whole history with a list such as {0, 1, 0, 1}.
struct EventLog : CallbackBuffer1<AntennaClient::Event> {
    void Invoke(AntennaClient::Event event) override { flags.push_back(event.antenna_blocked); }
    std::vector<int> flags;
};

// One exchange of the walk: what the client sends and what the unit answers.
struct Step {
    // The exact bytes, including the carriage return where the command has one; Exchange compares
    // them with everything received.
    std::string command;
    // An empty reply sends nothing and leaves the client waiting, which is how the tests stage a
    // stalled unit.
    std::string reply;
};

// The unit's answers that match the default settings (longitude 0, 1000/1000, V, 18 V).
const std::vector<Step> kMatchingQueries = {
    {"S", "S000000000000\r\n>"},  // the twelfth character's bit 0 is 0: matches 18 V
    {"q", "Q1000 1000 0000\r\n>"},
    {"mh999\r", "m0000\r\n>"},
    {"mi999\r", "m0000\r\n>"},
    {"mj999\r", "m0016\r\n>"},
    {"mW999\r", "m0002\r\n>"},
    {"mu999\r", "m0000\r\n>"},
};

// A test calls Make to build a client, starts it with PointToSat, then alternates between running
// the loop until the client has sent something and answering as the unit. Make may be called again
// within a test: the peer keeps its port, so the next client finds the same listener.
class SeaTelTest : public MobilityTest {
protected:
    void TearDown() override
    {
        // The client was created on the fixture's stack and event loop, so it goes before the base
        // class takes its part down.
        client.reset();
        MobilityTest::TearDown();
    }
    // The antenna keys come first in the text although they are the second parameter: they must
    // still fall under [ANTENNA], while extra opens sections of its own.
    SeaTel& Make(const std::string& extra = "", const std::string& antenna = "")
    {
        Options* options = MakeOptions("[ANTENNA]\n" + peer.Options() + antenna + extra);
        GetGPS().Reload(options);
        // The new client is created before reset destroys the previous one. From then on the done
        // and events pointers of the previous Make must not be used; both are replaced below.
        client.reset(static_cast<SeaTel*>(SeaTel::Create(&stack)));
        client->SetEventLoop(&loop);
        client->Init(&stack);
        client->Reload(options);
        done = new Counter;
        client->SetPointingDoneCallback(done);
        done->Release();
        // Set after Init and Reload, so the log starts empty and holds nothing raised during those
        // two calls.
        events = new EventLog;
        client->SetEventCallback(events);
        events->Release();
        return *client;
    }
    bool Pump(const std::function<bool()>& until) { return RunUntil(loop, peer, until); }
    // Runs the loop with no condition to wait for: the predicate turns true on its eleventh call.
    // It gives the client time to do something it should not, before a test checks that nothing
    // happened.
    void Settle()
    {
        int passes = 0;
        Pump([&] { return ++passes > 10; });
    }
    // Waits for exactly this command, then answers it.
    void Exchange(const Step& step)
    {
        // Waits by length, not by content, so a wrong command of the same size ends the wait at
        // once and shows up in the comparison below instead of running into the pass limit.
        EXPECT_TRUE(Pump([&] { return peer.received.size() >= step.command.size(); }))
            << "waiting for " << step.command << " in state " << client->GetState();
        // Take empties the buffer and the whole of it is compared, so bytes left over from an
        // earlier step or sent too early fail here.
        EXPECT_EQ(step.command, peer.Take()) << "in state " << client->GetState();
        // Returns without running the loop again: the client has not read this reply yet. Checks
        // on its effect need a further wait, such as WaitState or the next Exchange.
        peer.Send(step.reply);
    }
    void Walk(const std::vector<Step>& steps)
    {
        for (const Step& step : steps)
            Exchange(step);
    }
    // Connected and cleared (with telnet negotiation around the unit's banner).
    void ConnectAndClear()
    {
        // The space after \xf0 is needed: D, A and C are hex digits and would otherwise be read as
        // part of the escape. Also used without a new connection, when a pointing makes the client
        // send the clear again on the one it has.
        Exchange({"\033S", "\xff\xfb\x01SeaTel\xff\xfa\x18\x01\xff\xf0 DAC-97\r\n>"});
    }
    void WaitState(int state)
    {
        EXPECT_TRUE(Pump([&] { return client->GetState() == state; }))
            << "state " << client->GetState() << " not " << state;
    }

    // Outlives the clients of a test, so accepted counts connections across reconnects and across
    // calls of Make.
    ScriptedPeer peer;
    RealTimeLoop loop{5, 400};
    std::unique_ptr<SeaTel> client;
    Counter* done = nullptr;
    EventLog* events = nullptr;
};

// Checks single targets by index, then three set commands built from them. Fractions of the
// frequencies are dropped (1150.9 gives 1150) and a value beyond int, such as 1e30, ends at
// 2147483647.
TEST_F(SeaTelTest, TargetsFromTheSettings)
{
    const struct {
        std::string satellite;
        std::string antenna;
        // Longitude 45.0 gives target 3 as (360 - 45) * 10 = 3150, while 4 and 5 are the high and
        // low byte of 450, 1 * 256 + 194; for -97.0, 970 is 3 * 256 + 202. Target 6 is 0 for the
        // east case and 16 for zero and west. Target 13 fits installed skew plus pol_skew + 0.5
        // truncated: with 30 installed, 2.4 gives 32 and 2.6 gives 33.
        std::vector<std::pair<int, int>> targets;  // index, value
    } cases[] = {
        {"longitude = 45.0\n", "", {{3, 3150}, {4, 1}, {5, 194}, {6, 0}}},
        {"longitude = -97.0\n", "", {{3, 970}, {4, 3}, {5, 202}, {6, 16}}},
        {"longitude = 0.0\n", "", {{3, 0}, {4, 0}, {5, 0}, {6, 16}}},
        {"longitude = -180.0\n", "", {{3, 1800}, {4, 7}, {5, 8}, {6, 16}}},
        {"lnb_vdc = 13\n", "", {{9, 34}, {10, 38}}},
        {"lnb_vdc = 18\n", "", {{9, 35}, {10, 39}}},
        {"lnb_vdc = 15\n", "", {{9, 34}, {10, 38}}},
        {"pol_skew = 2.4\n", "", {{13, 32}}},
        {"pol_skew = 2.6\n", "", {{13, 33}}},
        {"pol_skew = -3\n", "installed_skew = 10\n", {{13, 8}}},  // -2.5 truncates to -2
        {"hunt_frequency = 1150.9\nnoise_reference_frequency = 990.99\n", "", {{0, 1150}, {1, 990}}},
        {"polarity = N\n", "", {{2, 0}}},
        {"polarity = V\n", "", {{2, 2}}},
        {"polarity = H\n", "", {{2, 4}}},
        {"polarity = L\n", "", {{2, 8}}},
        {"polarity = Right\n", "", {{2, 16}}},
        {"polarity = x\n", "", {{2, 0}}},
        {"lnb_22khz = 1\nnid = 4660\ndvb_fec = 7\n", "", {{11, 33}, {12, 49}, {7, 4660}, {8, 7}}},
        {"lnb_22khz = 0\n", "", {{11, 32}, {12, 48}}},
        {"hunt_frequency = 1e30\n", "", {{0, 2147483647}}},
    };
    for (const auto& c : cases) {
        Make("[SATELLITE]\n" + c.satellite, c.antenna);
        int targets[SeaTel::kTargetCount];
        client->ComputeTargets(targets);
        for (const auto& t : c.targets)
            EXPECT_EQ(t.second, targets[t.first]) << c.satellite << " T" << t.first;
    }
    // The argument of SetCommand is the position in the set walk, counted from 0. The frequency is
    // written in decimal, but nid in hex: 4660 is 0x1234.
    Make("[SATELLITE]\nhunt_frequency = 1150.9\nnid = 4660\n");
    client->PointToSat(false);
    EXPECT_EQ("c1150\r", client->SetCommand(5));
    EXPECT_EQ("t1234\r", client->SetCommand(9));
    EXPECT_EQ("mQ030\r", client->SetCommand(7));
}

// Follows a client whose settings the unit already has: seven queries, no set command, then status
// polls that switch transmission on and off.
TEST_F(SeaTelTest, AWalkThatMatchesGoesStraightToStatusPolling)
{
    Make("", "connect_timeout = 9\n");
    const uint32_t owner = client->GetTxOwner();
    EXPECT_EQ(owner, GetTxDisableMask() & owner) << "disabled from Init on";
    Settle();
    EXPECT_EQ(0, peer.accepted) << "nothing before the first pointing";

    client->PointToSat(false);
    ConnectAndClear();
    Walk(kMatchingQueries);
    // The same command as the first query of the walk, but now a status poll: a reply this short
    // would count as differing there and is enough here.
    Exchange({"S", "S00\r\n>"});
    WaitState(SeaTel::kIdle);
    EXPECT_FALSE(client->Changed());
    EXPECT_EQ(0u, GetTxDisableMask() & owner);
    EXPECT_EQ(std::vector<int>({0}), events->flags);
    EXPECT_EQ(1, client->GetStatus());

    // Polled every connect_timeout seconds; bits 0 to 2 of the second character block.
    const struct {
        // The deciding character is the second one after the S. '1' is 0x31, with bit 0 set; '0'
        // is 0x30 and '8' is 0x38, with the low three bits clear; \x04 has bit 2 set.
        std::string reply;
        int blocked;
    } polls[] = {{"S01\r\n>", 1}, {"S00\r\n>", 0}, {"S0\x04\r\n>", 1}, {"S08\r\n>", 0},
                 {"S\r\n>", 1} /* the second character is LF (10): bit 1 */,
                 {"S00\r\n>", 0}, {"S>", 1} /* too short: blocked */};
    for (const auto& p : polls) {
        // Shows that no poll goes out before the 9 seconds of connect_timeout have been advanced.
        Settle();
        EXPECT_EQ("", peer.Take());
        Advance(9000);
        Exchange({"S", p.reply});
        // The rows alternate between blocked and clear, starting from clear, so the wait cannot be
        // met by the previous row's result.
        Pump([&] { return client->AntennaBlocked() == p.blocked; });
        EXPECT_EQ(p.blocked, client->AntennaBlocked()) << p.reply;
    }
    // PointToSat(false) asks for no end of the run, so the callback stays silent through all the
    // polling.
    EXPECT_EQ(0, done->count);
}

// One differing item is enough to send the complete list of set commands, including those whose
// values the unit already reported correctly.
TEST_F(SeaTelTest, ADifferingItemSendsTheWholeSet)
{
    Make("[SATELLITE]\nlongitude = 45.0\nhunt_frequency = 1150.9\nlnb_vdc = 13\n");
    client->PointToSat(false);
    ConnectAndClear();
    std::vector<Step> queries = kMatchingQueries;
    queries[0].reply = "S000000000001\r\n>";  // bit 0 set: matches 13 V
    queries[1].reply = "Q1150 1000 0000\r\n>";
    queries[2].reply = "m0000\r\n>";  // T4 is 1
    // The difference at the third query does not cut the walk short: the remaining queries are
    // still sent before the first set command.
    Walk(queries);
    WaitState(SeaTel::kSet);
    EXPECT_TRUE(client->Changed());
    // 13 V gives c0034 and c0038, and longitude 45.0 gives T3150. The replies vary from "L" to a
    // bare prompt and the walk moves on after each. The closing S is the status poll, not a set
    // command.
    Walk({
        {"mu000\r", "m000\r\n>"},
        {"c0034\r", "L\r\n>"},
        {"c0038\r", "L\r\n>"},
        {"c0032\r", "L\r\n>"},
        {"c0048\r", "L\r\n>"},
        {"c1150\r", "L\r\n>"},
        {"d1000\r", "L\r\n>"},
        {"mQ030\r", "m\r\n>"},
        {"mW002\r", "m\r\n>"},
        {"t0000\r", ">"},
        {"T3150\r", ">"},
        {"S", "S00\r\n>"},
    });
    WaitState(SeaTel::kIdle);
    EXPECT_EQ(0, client->AntennaBlocked());

    // A pointing while the next status reply is awaited: that reply serves as the
    // clear's, and the walk starts again from the first item.
    Advance(30000);
    // Left unanswered so that the client is still in kStat when the new pointing arrives.
    Exchange({"S", ""});
    WaitState(SeaTel::kStat);
    client->PointToSat(true);
    EXPECT_EQ(SeaTel::kClear, client->GetState());
    peer.Send("S00\r\n>");
    // The S directly after the old status reply is the first query, with no escape sequence sent
    // in between.
    Exchange({"S", "S000000000001\r\n>"});
    // The reply just sent has not been read yet, so this shows that the restart cleared the flag
    // the first walk had set.
    EXPECT_FALSE(client->Changed());
}

TEST_F(SeaTelTest, EachCheckAndAReplyTooShortCountsAsDiffering)
{
    const struct {
        int item;
        // The S reply's characters are counted after the leading S. "mx" is given to item 3, whose
        // target is 0, so text without a number must not pass as a zero.
        std::string reply;
    } cases[] = {
        {0, "S000000000001\r\n>"},  // bit 0 set at 18 V
        {0, "S00000\r\n>"},         // too short for the twelfth character
        {0, "S00000000\r\n>"},      // eleven characters: the twelfth is missing
        {1, "Q1000 1001 0000\r\n>"},
        {1, "Q1000 1000 0001\r\n>"},
        {1, "Q1000 1000\r\n>"},
        {2, "m0001\r\n>"},
        {3, "mx\r\n>"},
        {4, "m0000\r\n>"},
        {5, "m0004\r\n>"},
        {6, "m0003\r\n>"},
    };
    for (const auto& c : cases) {
        // Frees the peer for the next client: RunUntil takes a waiting connection when there is
        // none or the last was closed by the client.
        peer.Drop();
        Make();
        client->PointToSat(false);
        ConnectAndClear();
        std::vector<Step> queries = kMatchingQueries;
        // The other six replies match the defaults, so this one alone decides the outcome.
        queries[c.item].reply = c.reply;
        Walk(queries);
        WaitState(SeaTel::kSet);
        EXPECT_TRUE(client->Changed()) << c.reply;
        // Takes the first set command so that the next round starts with an empty buffer.
        Exchange({"mu000\r", ""});
    }
}

// PointToSat(true) makes the run end by itself: the client closes its connection and reports
// through the done callback instead of polling the status.
TEST_F(SeaTelTest, APointingRunWithExitEndsAfterTheLastSetOrAtOnceWhenNothingDiffers)
{
    for (bool differ : {true, false}) {
        SCOPED_TRACE(differ ? "after the set" : "nothing to set");
        peer.Drop();
        Make();
        EXPECT_TRUE(client->PointToSat(true));
        ConnectAndClear();
        std::vector<Step> queries = kMatchingQueries;
        if (differ)
            queries[6].reply = "m0001\r\n>";
        Walk(queries);
        if (differ) {
            Walk({{"mu000\r", "m\r\n>"}, {"c0035\r", "L>"}, {"c0039\r", "L>"}, {"c0032\r", "L>"},
                  {"c0048\r", "L>"}, {"c1000\r", "L>"}, {"d1000\r", "L>"}, {"mQ030\r", "m>"},
                  {"mW002\r", "m>"}, {"t0000\r", ">"}});
            // The last set command gets no answer: the client enters kEXIT once it is sent,
            // without waiting for a prompt.
            EXPECT_TRUE(Pump([&] { return peer.received == "T0000\r"; }));
            peer.Take();
        }
        WaitState(SeaTel::kEXIT);
        // The callback does not run inside the change to kEXIT but from a timer, which needs the
        // clock to move on by a millisecond.
        EXPECT_EQ(0, done->count);
        Advance(1);
        EXPECT_EQ(1, done->count);
        EXPECT_FALSE(client->HasConnection());
        EXPECT_TRUE(Pump([&] { return peer.closed; }));
        EXPECT_EQ(SeaTel::kEXIT, client->GetState());
    }
}

// The position is asked for after the status poll, and its values are in millionths of a degree.
// 3412 is 34 degrees 12 minutes, so 34200000. In the is_dac97 form the last digit is tens of
// minutes: N0341 is 34 degrees 10 minutes, 34166666.
TEST_F(SeaTelTest, PositionsFromTheUnitInBothDialects)
{
    const struct {
        std::string antenna;
        std::string query;
        std::string reply;
        int latitude, longitude;
        // Follows the letter after the longitude, A or V. With V the position is still stored, but
        // marked invalid.
        bool valid;
    } cases[] = {
        {"", "?@\r", "@3412,N,11830,W,A \r", 34200000, -118500000, true},
        {"", "?@\r", "@3412,S,11830,E,V \r", -34200000, 118500000, false},
        {"is_dac97 = 1\n", "@", "N0341E1183\r\n>", 34166666, 118500000, true},
    };
    for (const auto& c : cases) {
        peer.Drop();
        Make("[MOBILE]\nis_mobile = 1\ngps_input = 2\n", c.antenna);
        // gps_input = 2 makes the client's own device the active one; without that the position
        // checks below would read another source.
        ASSERT_EQ(&client->Device(), GetGPS().GetActiveDevice());
        ASSERT_TRUE(client->Device().poll_due);
        client->PointToSat(false);
        ConnectAndClear();
        Walk(kMatchingQueries);
        Exchange({"S", "S00\r\n>"});
        Exchange({c.query, c.reply});
        WaitState(SeaTel::kIdle);
        EXPECT_EQ(c.latitude, GetGPS().GetLatitude()) << c.reply;
        EXPECT_EQ(c.longitude, GetGPS().GetLongitude()) << c.reply;
        EXPECT_EQ(c.valid, GetGPS().IsValid()) << c.reply;
        EXPECT_FALSE(client->Device().poll_due);
    }
}

// Calls the parser directly, with the reply's leading @ already removed. Values too large are
// limited before the sign is applied: the huge southern latitude gives -2147483647, one short of
// the lowest int.
TEST(SeaTelPositionTest, ValuesConvertWithoutOverflow)
{
    const struct {
        const char* reply;
        bool dac97;
        int latitude, longitude;
        bool valid;
    } cases[] = {
        {"3412,N,11830,W,A ", false, 34200000, -118500000, true},
        {"9959,N,17959,E,A", false, 99983333, 179983333, true},
        {"99999999999999999999,N,-99999999999999999999,E,A", false, 2147483647, -2147483647 - 1,
         true},
        {"214748364700,S,0,E,A", false, -2147483647, 0, true},
        {"3412,N", false, 34200000, 0, false},
        {"", false, 0, 0, false},
        {"3412,X,11830,Y,A", false, -34200000, -118500000, true},  // only N and E are positive
        {"x", true, 0, 0, true},
        {"N9999E9999", true, 1000500000, 1000500000, true},  // 999 degrees 90 minutes
    };
    for (const auto& c : cases) {
        // The outputs start at values no row expects, so one that the parser leaves untouched
        // fails the comparison.
        int latitude = 1, longitude = 1;
        bool valid = !c.valid;
        SeaTel::ParsePosition(c.reply, c.dac97, &latitude, &longitude, &valid);
        EXPECT_EQ(c.latitude, latitude) << c.reply;
        EXPECT_EQ(c.longitude, longitude) << c.reply;
        EXPECT_EQ(c.valid, valid) << c.reply;
    }
}

TEST_F(SeaTelTest, StallsAndClosesReconnectAfterTheTimeout)
{
    Make("[MOBILE]\nis_mobile = 1\ngps_input = 2\n", "connect_timeout = 5\n");
    GpsListener listener;
    Callback handle(&listener);
    GetGPS().AddListener(&handle);
    client->PointToSat(false);
    ConnectAndClear();
    Exchange({"S", ""});  // the unit stalls
    WaitState(SeaTel::kGet);
    // The two steps pin the limit exactly: still waiting at 4999 ms, given up at 5000.
    Advance(4999);
    EXPECT_EQ(SeaTel::kGet, client->GetState());
    Advance(1);
    EXPECT_EQ(SeaTel::kInit, client->GetState());
    EXPECT_TRUE(Pump([&] { return peer.closed; }));
    // Giving up on the unit also reports its position as invalid to GPS listeners, so they do not
    // go on using the last fix.
    ASSERT_FALSE(listener.seen.empty()) << "no fix reported";
    EXPECT_FALSE(listener.seen.back().valid);
    // A second full timeout passes in kInit before the next attempt, so a stall costs 10 seconds
    // from the unanswered command to the reconnect.
    Advance(5000);
    EXPECT_EQ(SeaTel::kConnect, client->GetState());
    ConnectAndClear();
    EXPECT_EQ(2, peer.accepted);

    // A close by the unit: back to Init, a new attempt after the timeout.
    Exchange({"S", ""});
    peer.Drop();
    WaitState(SeaTel::kInit);
    Advance(5000);
    ConnectAndClear();
    EXPECT_EQ(3, peer.accepted);
    // The listener and its handle are locals, so they must be taken off the list before the test
    // returns.
    GetGPS().RemoveListener(&handle);
}

// A unit that stops answering, or drops the connection, leaves nothing that says the
// antenna still tracks: transmission is blocked until a status reply says so.
TEST_F(SeaTelTest, LosingTheUnitBlocksTransmission)
{
    Make("", "connect_timeout = 5\n");
    const uint32_t owner = client->GetTxOwner();
    client->PointToSat(false);
    ConnectAndClear();
    Walk(kMatchingQueries);
    Exchange({"S", "S00\r\n>"});
    WaitState(SeaTel::kIdle);
    EXPECT_EQ(0u, GetTxDisableMask() & owner);

    Advance(5000);
    Exchange({"S", ""});  // the status poll goes unanswered
    WaitState(SeaTel::kStat);
    // An unanswered poll does not block at once: the last good status holds until the timeout runs
    // out.
    Advance(4999);
    EXPECT_EQ(0u, GetTxDisableMask() & owner);
    Advance(1);
    EXPECT_EQ(SeaTel::kInit, client->GetState());
    EXPECT_EQ(owner, GetTxDisableMask() & owner) << "a silent unit blocks transmission";

    Advance(5000);
    ConnectAndClear();
    Walk(kMatchingQueries);
    Exchange({"S", "S00\r\n>"});
    WaitState(SeaTel::kIdle);
    // Reconnecting alone is not enough; the walk and a status reply come first.
    EXPECT_EQ(0u, GetTxDisableMask() & owner);

    peer.Drop();
    WaitState(SeaTel::kInit);
    EXPECT_EQ(owner, GetTxDisableMask() & owner) << "a dropped unit blocks transmission";
    // One event for each change: clear after the first status, blocked by the silence, clear again
    // after the reconnect, blocked by the drop.
    EXPECT_EQ(std::vector<int>({0, 1, 0, 1}), events->flags);
}

TEST_F(SeaTelTest, APointingWhileAPositionIsAwaitedWaitsForItThenStartsOver)
{
    Make("[MOBILE]\nis_mobile = 1\ngps_input = 2\n");
    client->PointToSat(false);
    ConnectAndClear();
    Walk(kMatchingQueries);
    Exchange({"S", "S00\r\n>"});
    // Waits without answering, so the client stays in kGPS with its position query outstanding.
    EXPECT_TRUE(Pump([&] { return peer.received == "?@\r"; }));
    peer.Take();
    EXPECT_EQ(SeaTel::kGPS, client->GetState());
    client->PointToSat(true);
    EXPECT_EQ(SeaTel::kGPSWAIT, client->GetState());
    // The first pointing is already remembered by kGPSWAIT; a second one is counted as an error.
    client->PointToSat(true);
    EXPECT_EQ(1, client->ProtocolErrors()) << "a second pointing while waiting";
    // The outstanding position reply starts the walk over.
    peer.Send("@3412,N,11830,W,A \r");
    // No new connection here: the client sends the clear again on the existing one.
    ConnectAndClear();
    WaitState(SeaTel::kGet);
    EXPECT_EQ(0, client->ItemIndex());
}

TEST_F(SeaTelTest, APointingStartsTheWalkOverWithAFreshTelnetFilter)
{
    Make();
    client->PointToSat(false);
    ConnectAndClear();
    // 0xff opens a telnet sequence and the next byte belongs to it, so the filter stays in state
    // 1.
    Exchange({"S", "\xff"});  // a negotiation cut short
    EXPECT_TRUE(Pump([&] { return client->Filter().State() == 1; }));
    client->PointToSat(true);
    EXPECT_EQ(SeaTel::kClear, client->GetState());
    // With the old filter state the prompt would be taken as the rest of the telnet sequence, and
    // the clear would never complete.
    Exchange({"\033S", ">"});
    WaitState(SeaTel::kGet);
    EXPECT_EQ(0, client->ItemIndex());
    Exchange({"S", ""});
}

// In kIdle no command is outstanding, so a further prompt has nothing to answer. It is counted and
// logged with the state and event numbers.
TEST_F(SeaTelTest, RepliesWhereNoneIsAwaitedAreProtocolErrors)
{
    Make();
    client->PointToSat(false);
    ConnectAndClear();
    Walk(kMatchingQueries);
    Exchange({"S", "S00\r\n>"});
    WaitState(SeaTel::kIdle);
    peer.Send("x>");  // the first byte after a completed prompt only resets the match
    EXPECT_TRUE(Pump([&] { return client->ProtocolErrors() == 1; }));
    EXPECT_TRUE(quiet.HasPart("SeaTel client protocol error,s=5,e=1")) << quiet.Text();
}

// Until the first command is sent every byte received is captured: the connect arms the
// framing capturing, with both patterns empty.
TEST_F(SeaTelTest, BytesBeforeTheFirstCommandAreCaptured)
{
    Make();
    client->PointToSat(false);
    ASSERT_EQ(SeaTel::kConnect, client->GetState());
    EXPECT_EQ(0, client->GetStatus());
    const uint8_t banner[] = {'x', 'y'};
    // Hands the bytes over directly, without the socket. The loop has not run since the pointing,
    // so the client is still in kConnect.
    client->FeedBytes(banner, sizeof banner);
    EXPECT_STREQ("xy", client->ReplyText());
    EXPECT_EQ(2u, client->ReplyLength());
    EXPECT_EQ(2, client->ProtocolErrors()) << "each byte raises Data, an error before connected";
}

// The status word turns 1 with the first item's reply checked, before any status poll.
TEST_F(SeaTelTest, TheFirstCheckedItemSetsTheStatus)
{
    Make();
    client->PointToSat(false);
    ConnectAndClear();
    // Done by hand instead of with Exchange, to look at the status between the query and its
    // reply.
    EXPECT_TRUE(Pump([&] { return peer.received.size() >= 1; }));
    EXPECT_EQ("S", peer.Take());
    EXPECT_EQ(0, client->GetStatus()) << "nothing parsed yet";
    peer.Send(kMatchingQueries[0].reply);
    // The next query going out proves that the first reply has been read and checked.
    EXPECT_TRUE(Pump([&] { return peer.received.size() >= 1; }));
    EXPECT_EQ("q", peer.received);
    EXPECT_EQ(SeaTel::kGet, client->GetState());
    EXPECT_EQ(1, client->GetStatus());
}

}  // namespace
// Each value query is compared with its own target of the query table (item 2: T4, 3: T5,
// 4: T6, 5: T2, 6: T8): with targets that all differ, an item's own target matches and the
// target of any other item counts as differing.
TEST_F(SeaTelTest, EachValueItemIsComparedWithItsOwnTarget)
{
    const std::string settings = "[SATELLITE]\nlongitude = -97.0\ndvb_fec = 7\n";
    // The first two entries are fillers: the loops start at item 2.
    const int own[] = {0, 0, 4, 5, 6, 2, 8};  // the target of each item
    Make(settings);
    int targets[SeaTel::kTargetCount];
    client->ComputeTargets(targets);
    const int values[] = {targets[4], targets[5], targets[6], targets[2], targets[8]};
    // For these settings the values are 3, 202, 16, 2 and 7. If two were equal, an item compared
    // with the wrong target could still match and go unnoticed.
    ASSERT_EQ(std::set<int>(std::begin(values), std::end(values)).size(), 5u) << "distinct";
    std::vector<Step> matching = kMatchingQueries;
    for (int item = 2; item <= 6; ++item) {
        char reply[32];
        snprintf(reply, sizeof reply, "m%04d\r\n>", targets[own[item]]);
        matching[item].reply = reply;
    }
    // Of the 25 combinations, the five that give an item its own target must end in kIdle; the
    // other 20 must lead to the set.
    for (int item = 2; item <= 6; ++item) {
        for (int value : values) {
            SCOPED_TRACE(testing::Message() << "item " << item << " value " << value);
            peer.Drop();
            Make(settings);
            client->PointToSat(false);
            ConnectAndClear();
            std::vector<Step> queries = matching;
            char reply[32];
            snprintf(reply, sizeof reply, "m%04d\r\n>", value);
            queries[item].reply = reply;
            Walk(queries);
            if (value == targets[own[item]]) {
                Exchange({"S", "S00\r\n>"});
                WaitState(SeaTel::kIdle);
                EXPECT_FALSE(client->Changed());
            } else {
                WaitState(SeaTel::kSet);
                EXPECT_TRUE(client->Changed());
                char first[16];  // the first set command, taken so the next walk starts clean
                // dvb_fec = 7 makes this mu007, with three digits where the replies have four.
                snprintf(first, sizeof first, "mu%03d\r", targets[8]);
                Exchange({first, ""});
            }
        }
    }
}

}  // namespace Corvane
