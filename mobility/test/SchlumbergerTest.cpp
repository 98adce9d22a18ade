/*
 * Checks the Schlumberger antenna client, which works a menu terminal over Telnet by waiting for a
 * start text and an end text and reading what lies between. Some tests arm that pair with
 * ArmExpect and Feed it screen text; others let the Spacetrack simulation answer through a
 * ControllerPeer. The full walk is the login, the menu items compared with the settings and typed
 * where they differ, then the status screen, which is left for the position screen when a fix is
 * due. Socket traffic needs RunUntil, while timeouts need Advance on the fake tick.
 */
#include "mobility/Schlumberger.h"

#include <climits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mobility/Orbit.h"
#include "mobility/test/ControllerPeer.h"
#include "mobility/test/MobilityFixture.h"
#include "runtime/test/RealTimeLoop.h"
#include "rx/rxctrl/LockNotifier.h"

using namespace Corvane;
using namespace Corvane::Mobility;
using Client = Corvane::Mobility::Schlumberger::SchlumbergerAntennaClient;

namespace {

// Cursor moves to column 16 of rows 3 and 4. The terminal writes the status right after the first
// and then moves on to the second, so the text between them is the status.
const std::string kStatusStart = "\033[03;16H";
const std::string kStatusEnd = "\033[04;16H";
// Telnet negotiation: an offer to echo and a request for the terminal type. The peer mixes these
// bytes into its text, and the client has to take them out before it looks for prompts.
const std::string kWillEcho = "\xff\xfb\x01";
const std::string kTerminalType = std::string("\xff\xfa\x18\x01\xff\xf0", 6);

class TestClient : public Client {
public:
    using Client::Client;
    using ProtocolClient::m_state;
    // Passes raw bytes in as if they had been received, so they go through the same handling as
    // socket data. Text may come in pieces or hold several redraws.
    void Feed(const std::string& text)
    {
        FeedBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
};

struct Counter : CallbackBuffer {
    void Invoke() override { ++count; }
    int count = 0;
};

// A Spacetrack terminal: menu jumps, the login, the four items, the status and position
// screens. Runs on the peer's thread under its lock.
struct Spacetrack {
    // Chosen so that a walk with default settings types just two items: 1000.02 is too far from
    // 1000 and 231 is disabled, while 0.0 and 0.004 count as equal to 0.
    std::map<std::string, std::string> values = {
        {"1111", "1000.02"}, {"231", "disabled"}, {"2341", "0.0"}, {"41", "0.004"}};
    std::string login = "HARBOUR TRIMS";
    std::string item;
    std::string status = "Search  ";
    std::string screen =
        "12:30:05 Thu March 07 2013\r\n Vessel LNG - 45.5 W\r\n Vessel LAT - 10.25 S\r\n> ";

    // Item 231 introduces its value with "Currently ", the others with "Current value is ". The
    // client waits for the wording that fits the item, and the closing "> " marks the end of the
    // value.
    std::string Show()
    {
        if (item == "231")
            return "\r\nTracking\r\nCurrently " + values[item] + "\r\n> ";
        return "\r\nItem " + item + "\r\nCurrent value is " + values[item] + "\r\nNew > ";
    }
    ControllerPeer::Answer Answer(const std::string& line)
    {
        // Cuts the CR LF that the peer leaves on the line. The \M9 test must come before the
        // general \M branch, which would answer it with a question mark and stop the login.
        const std::string text = line.substr(0, line.size() - 2);
        if (text == "\\M9")
            return {"\r\n" + kWillEcho + "Log in :"};
        if (text == login)
            return {"\r\nSpacetrack 4000 main menu\r\n> "};
        if (text.compare(0, 2, "\\M") == 0) {
            const std::string code = text.substr(2);
            // A jump to an item remembers it, because the lines that follow carry only the new
            // value and not the item's number.
            if (values.count(code)) {
                item = code;
                return {Show()};
            }
            if (code == "62")
                return {"\r\nImbalance 0.0\r\n"};
            if (code == "66")
                return {"\033[2J\033[01;01HStatus" + kStatusStart + status + kStatusEnd};
            if (code == "17")
                return {"\033[2JSystem Time - " + screen};
            return {"\r\n?\r\n> "};
        }
        // The first character is the menu choice and the rest the value: "11000.000000" stores
        // 1000, and "1Y" enables tracking. A lone "1" changes nothing and just shows the item
        // again.
        if (text.size() > 1 && !item.empty()) {
            if (item == "231")
                values[item] = text[1] == 'Y' ? "enabled" : "disabled";
            else
                values[item] = std::to_string(atof(text.c_str() + 1));
        }
        return {Show()};
    }
};

class SchlumbergerTest : public MobilityTest {
protected:
    void TearDown() override
    {
        client.reset();
        MobilityTest::TearDown();
        ModemLockNotifier().ResetForTest();
        mobility_global_debug_level = 0;
        layer2_global_debug_level = 0;
    }
    TestClient& Make(int port = 1, const std::string& antenna_keys = "",
                     const std::string& groups = "")
    {
        // No Register call follows here, unlike in the Orbit fixture, and the client's GPS device
        // is still the active source after Make when Mobile has run first.
        client.reset(new TestClient(&stack));
        client->SetEventLoop(&loop);
        EXPECT_TRUE(client->Init(&stack));
        EXPECT_TRUE(client->Reload(
            MakeOptions("[ANTENNA]\naddr = 127.0.0.1\nport = " + std::to_string(port) + "\n" +
                        antenna_keys + groups)));
        done = new Counter;
        done_hold = CallbackRef<CallbackBuffer>::Adopt(done);
        client->SetPointingDoneCallback(done);
        return *client;
    }
    void Mobile()
    {
        ASSERT_TRUE(GetGPS().Reload(MakeOptions("[MOBILE]\nis_mobile = 1\ngps_input = 2\n")));
    }
    bool Blocked() { return (GetTxDisableMask() & client->GetTxOwner()) != 0; }
    void RunUntil(std::function<bool()> until) { loop.RunUntil(std::move(until)); }
    // The peer answers from its own thread and holds the terminal by reference, so the terminal
    // must be declared before the peer and outlive it. The greeting is what a client receives on
    // connecting, before it has sent a line.
    std::unique_ptr<ControllerPeer> Peer(Spacetrack& terminal, const std::string& greeting)
    {
        return std::unique_ptr<ControllerPeer>(new ControllerPeer(
            "\r\n", [&terminal](const std::string& line) { return terminal.Answer(line); },
            greeting));
    }

    RealTimeLoop loop{20, 400};
    std::unique_ptr<TestClient> client;
    Counter* done = nullptr;
    CallbackRef<CallbackBuffer> done_hold;
};

TEST_F(SchlumbergerTest, TargetsComeFromTheSatelliteGroup)
{
    // Targets follow the order of the menu items: frequency, tracking on, polarisation angle and
    // longitude. Only a horizontal polarity, written H or Horizontal, turns the angle to -90; R
    // stays at 0.
    const struct {
        const char* satellite;
        double targets[4];
    } cases[] = {
        {"", {1000.0, 1.0, 0.0, 0.0}},
        {"polarity = H\n", {1000.0, 1.0, -90.0, 0.0}},
        {"polarity = Horizontal\nlongitude = -97.5\nhunt_frequency = 1250.25\n",
         {1250.25, 1.0, -90.0, -97.5}},
        {"polarity = R\n", {1000.0, 1.0, 0.0, 0.0}},
    };
    for (const auto& c : cases) {
        TestClient& client = Make(1, "", std::string("[SATELLITE]\n") + c.satellite);
        client.m_state = Client::kExit;  // the pointing itself does nothing here
        // The targets are worked out from the settings even in this state, which is why they can
        // be read without any connection.
        client.PointToSat(false);
        for (int row = 0; row < Client::kRowCount; ++row)
            EXPECT_DOUBLE_EQ(c.targets[row], client.Target(row)) << c.satellite << row;
    }
}

TEST_F(SchlumbergerTest, ItemValuesDecideWhetherToTypeTheTarget)
{
    const std::string prompt = "> ";
    // Replies from the login on: each is what follows the item's prompt.
    const struct {
        std::vector<std::string> values;
        int state;
        int row;
    } cases[] = {
        {{"1000.004\r\n> "}, Client::kGet, 1},
        {{"999.995 MHz\r\n> "}, Client::kGet, 1},
        {{"1000.02\r\n> "}, Client::kSet, 0},
        {{"MHz\r\n> "}, Client::kLogout, 0},
        {{"1000\r\n> ", "enabled\r\n> "}, Client::kGet, 2},
        {{"1000\r\n> ", "enabledX\r\n> "}, Client::kGet, 2},
        {{"1000\r\n> ", "disabled\r\n> "}, Client::kSet, 1},
        {{"1000\r\n> ", "Enabled\r\n> "}, Client::kSet, 1},
        // Typed, shown again, still different: the walk starts over from the login.
        {{"1000.02\r\n> ", "1000.02\r\n> ", "1000.02\r\n> "}, Client::kLogout, 0},
        {{"1000.02\r\n> ", "1000.0\r\n> ", "1000.0\r\n> "}, Client::kGet, 1},
    };
    for (const auto& c : cases) {
        TestClient& client = Make();
        client.PointToSat(false);  // targets; connects towards nothing
        client.m_state = Client::kLogin;
        // Completes the login by hand: the main menu text and its prompt bring the client to the
        // first item, from where the listed values are read in turn.
        client.ArmExpect("Spacetrack", prompt.c_str());
        client.Feed("Spacetrack> ");
        // The introduction is picked from the row the client is on at that moment, so the values
        // of a case must be listed in the order of the walk.
        for (const std::string& value : c.values)
            client.Feed((client.Row() == 1 ? "Currently " : "Current value is ") + value);
        EXPECT_EQ(c.state, client.GetState()) << c.values.back();
        EXPECT_EQ(c.row, client.Row()) << c.values.back();
    }
}

TEST_F(SchlumbergerTest, StatusLinesDecideTheVerdict)
{
    // Only text starting with "Track" counts as tracking, with the capital and with no space
    // before it. "Tracking" passes for that reason, and an empty status does not.
    const struct {
        const char* line;
        bool blocked;
    } cases[] = {
        {"Track   ", false}, {"Tracking", false}, {"Search  ", true},
        {" Track  ", true},  {"track   ", true},  {"", true},
    };
    for (const auto& c : cases) {
        ResetTxDisableOwners();
        TestClient& client = Make();
        client.m_state = Client::kIsLocked;
        client.ArmExpect(kStatusStart.c_str(), kStatusEnd.c_str());
        client.Feed(kStatusStart + c.line + kStatusEnd);
        EXPECT_EQ(c.blocked, Blocked()) << c.line;
        EXPECT_EQ(1, client.GetStatus());
        // The patterns stay armed: the next redraw is read again.
        client.Feed("\033[2J" + kStatusStart + "Track" + kStatusEnd);
        // Nothing is armed again before this second redraw. If the patterns were used up by the
        // first, the client would miss later changes of the status.
        EXPECT_FALSE(Blocked()) << c.line;
    }
}

TEST_F(SchlumbergerTest, PositionScreensReportFixes)
{
    Mobile();
    // W and S make a coordinate negative, and the weekday is neither required nor checked against
    // the date. The longitude is read first: without a latitude it is still reported, but a
    // missing longitude leaves both at 0, and either gap makes the fix invalid. Without a readable
    // time, month name and day nothing is reported. Oversized numbers are held at the int limits
    // and nan gives 0.
    const struct {
        const char* screen;
        bool reported;
        int latitude, longitude;
        bool valid;
    } cases[] = {
        {"12:30:05 Thu March 07 2013 Vessel LNG - 45.5 W LAT - 10.25 S> ", true, -10250000,
         -45500000, true},
        {"12:30:05  March 07 2013 Vessel LNG - 45.5 E LAT - 10.25 N> ", true, 10250000, 45500000,
         true},
        {"12:30:05 Wednesday December 31 1999 Vessel LNG - 1000000000000 W LAT - nan S> ", true, 0,
         INT_MIN, true},
        {"12:30:05 Thu March 07 2013 Vessel LNG - 45.5 W> ", true, 0, -45500000, false},
        {"12:30:05 Thu March 07 2013 LAT - 10.25 S> ", true, 0, 0, false},
        {"12:30 Thu March 07 2013 Vessel LNG - 45.5 W LAT - 10.25 S> ", false, 0, 0, false},
        {"12:30:05 Thu Marz 07 2013 Vessel LNG - 45.5 W LAT - 10.25 S> ", false, 0, 0, false},
        {"12:30:05 Thu March xx 2013 Vessel LNG - 45.5 W LAT - 10.25 S> ", false, 0, 0, false},
        {"12:30:05 Thu> ", false, 0, 0, false},
    };
    for (const auto& c : cases) {
        TestClient& client = Make();
        // Puts in a known position, so that a screen which reports nothing can be told by the
        // latitude of 1 that remains.
        GetGPS().SetGPS(1, 1, 0, 0, true);
        client.m_state = Client::kGps;
        client.Device().poll_due = true;
        client.ArmExpect("System Time - ", "> ");
        client.Feed(std::string("System Time - ") + c.screen);
        EXPECT_EQ(Client::kIsLocked, client.GetState()) << c.screen;
        // A screen that could not be read leaves the request due, so the position can be asked for
        // again, although the client has gone back to the status screen.
        EXPECT_EQ(!c.reported, client.Device().poll_due) << c.screen;
        if (c.reported) {
            EXPECT_EQ(c.latitude, GetGPS().GetLatitude()) << c.screen;
            EXPECT_EQ(c.longitude, GetGPS().GetLongitude()) << c.screen;
            EXPECT_EQ(c.valid, GetGPS().IsValid()) << c.screen;
        } else {
            EXPECT_EQ(1, GetGPS().GetLatitude()) << c.screen;
        }
    }
}

TEST_F(SchlumbergerTest, ALoginAndMenuWalkOverTelnet)
{
    // At this level the sent lines are traced, which the masking checks below depend on.
    layer2_global_debug_level = 7;
    Spacetrack terminal;
    auto peer = Peer(terminal, kWillEcho + kTerminalType);
    TestClient& client = Make(peer->port);
    client.PointToSat(false);
    RunUntil([&] { return peer->LineCount() >= 12 && client.GetState() == Client::kIsLocked; });
    // The two items that differ take three lines each, the two that agree only their jump.
    // "11000.000000" is the menu choice 1 followed by 1000.000000, not eleven thousand.
    EXPECT_EQ(
        (std::vector<std::string>{"\\M9\r\n", "HARBOUR TRIMS\r\n", "\\M1111\r\n",
                                  "11000.000000\r\n", "1\r\n", "\\M231\r\n", "1Y\r\n", "1\r\n",
                                  "\\M2341\r\n", "\\M41\r\n", "\\M62\r\n", "\\M66\r\n"}),
        peer->Lines());
    EXPECT_TRUE(Blocked()) << "Search";
    EXPECT_EQ(0, client.ProtocolErrors());
    // The login text is a secret in the trace.
    EXPECT_TRUE(quiet.Has("print:sent:********\n"));
    EXPECT_FALSE(quiet.HasPart("HARBOUR")) << quiet.Text();

    // Text drawn elsewhere on the same row comes first and must not be taken for the status;
    // reading starts at the cursor move to column 16.
    peer->Push("\033[03;40Hx" + kStatusStart + "Track   " + kStatusEnd);
    RunUntil([&] { return !Blocked(); });
    EXPECT_FALSE(Blocked());

    // Pointing with exit-when-done walks again (all equal now) and finishes.
    client.PointToSat(true);
    EXPECT_TRUE(quiet.Has("0:Point to Satellite before resetting... \n"));
    // The open connection is kept and the client goes straight to the first item without sending a
    // jump, so it is the pushed status text that it reads there.
    EXPECT_EQ(Client::kGet, client.GetState());
    peer->Push(kStatusStart + "Track   " + kStatusEnd);  // not a value: back to the login
    // The first walk, started with false, did not call the callback. Otherwise this wait would end
    // at once and the count below would be 2.
    RunUntil([&] { return done->count > 0; });
    EXPECT_EQ(1, done->count);
    EXPECT_EQ(Client::kExit, client.GetState());
    EXPECT_FALSE(client.HasConnection());
    // Lines pile up over the whole life of the peer, so the second walk starts after the twelve of
    // the first. It holds no typed values, because the terminal kept those from the first walk.
    const std::vector<std::string> lines = peer->Lines();
    // (The status screen's jump goes down with the connection.)
    EXPECT_EQ((std::vector<std::string>{"\\M9\r\n", "HARBOUR TRIMS\r\n", "\\M1111\r\n",
                                        "\\M231\r\n", "\\M2341\r\n", "\\M41\r\n"}),
              std::vector<std::string>(lines.begin() + 12, lines.end()));
}

TEST_F(SchlumbergerTest, TheServiceLoginIsASetting)
{
    Spacetrack terminal;
    terminal.login = "DECK CREW";
    auto peer = Peer(terminal, "");
    TestClient& client = Make(peer->port, "service_login = DECK CREW\n");
    client.PointToSat(false);
    RunUntil([&] { return client.GetState() == Client::kIsLocked; });
    ASSERT_GE(peer->LineCount(), 2u);
    // The first line is the \M9 jump, so the login text is the second. The terminal opens its main
    // menu only for an exact match, so reaching the status screen already depends on it.
    EXPECT_EQ("DECK CREW\r\n", peer->Lines()[1]);
}

TEST_F(SchlumbergerTest, NegotiationCutByALostConnectionDoesNotSwallowTheNext)
{
    Spacetrack terminal;
    bool first = true;
    ControllerPeer peer(
        "\r\n",
        [&](const std::string& line) {
            // The first line received is met with a closed connection, while the client is still
            // inside the unfinished negotiation. If that parser state outlived the connection, the
            // next login prompt would be swallowed as part of it.
            if (first) {
                first = false;
                return ControllerPeer::Answer{"", true};
            }
            return terminal.Answer(line);
        },
        std::string("\xff\xfa\x18", 3));  // a subnegotiation that never ends
    TestClient& client = Make(peer.port, "connect_timeout = 5\n");
    client.PointToSat(false);
    RunUntil([&] { return client.GetState() == Client::kInit && peer.Connections() == 1; });
    ASSERT_EQ(Client::kInit, client.GetState());
    // The greeting is changed before the timer runs out, since the client connects again during
    // the Advance that follows.
    peer.SetGreeting("");
    Advance(5000);
    EXPECT_EQ(Client::kConnect, client.GetState());
    // This relies on the numbering of the states: those before the item walk must be lower than
    // kGet.
    RunUntil([&] { return client.GetState() >= Client::kGet; });
    EXPECT_GE(client.GetState(), Client::kGet);
    ASSERT_GE(peer.LineCount(), 3u);
    // Lines of both connections are kept together: the \M9 of the first, the \M9 of the second,
    // then the login text.
    EXPECT_EQ("HARBOUR TRIMS\r\n", peer.Lines()[2]);
}

TEST_F(SchlumbergerTest, PositionRequestsTakeOneTripToThePositionScreen)
{
    Mobile();
    Spacetrack terminal;
    terminal.values = {{"1111", "1000"}, {"231", "enabled"}, {"2341", "0"}, {"41", "0"}};
    terminal.status = "Track   ";
    auto peer = Peer(terminal, "");
    // The timeout is far longer than the default so that moving time on by the report interval
    // does not pass for a silent controller and close the connection.
    TestClient& client = Make(peer->port, "connect_timeout = 1000\n");
    ASSERT_TRUE(client.Device().poll_due) << "the active source";
    client.PointToSat(false);
    EXPECT_FALSE(client.Device().poll_due) << "connecting reports no fix first";
    RunUntil([&] { return client.GetState() == Client::kIsLocked && !Blocked(); });
    // Two login lines, four item jumps and the status jump. With nothing typed the client leaves
    // out the \M62 jump that the walk with changes makes.
    EXPECT_EQ(7u, peer->LineCount());

    Advance(static_cast<uint32_t>(client.Device().report_interval_ms));
    EXPECT_TRUE(client.Device().poll_due);
    // The passed interval only marks the position as due. The client acts on it when the next
    // status line arrives, and the terminal draws none by itself.
    peer->Push(kStatusStart + "Track   " + kStatusEnd);
    RunUntil([&] { return peer->LineCount() >= 9 && client.GetState() == Client::kIsLocked; });
    const std::vector<std::string> lines = peer->Lines();
    // Exactly nine, so one due position costs one jump to the position screen and one back to the
    // status, and is not asked for twice.
    ASSERT_EQ(9u, lines.size());
    EXPECT_EQ("\\M17\r\n", lines[7]);
    EXPECT_EQ("\\M66\r\n", lines[8]);
    EXPECT_EQ(-10250000, GetGPS().GetLatitude());
    EXPECT_EQ(-45500000, GetGPS().GetLongitude());
    EXPECT_FALSE(client.Device().poll_due);
}

// Connecting while a position is due reports "no fix" first: the old position is withdrawn
// before the connection is made; with no position due the connection leaves it alone.
TEST_F(SchlumbergerTest, ConnectingReportsNoFixWhenAPositionIsDue)
{
    Mobile();
    Spacetrack terminal;
    terminal.values = {{"1111", "1000"}, {"231", "enabled"}, {"2341", "0"}, {"41", "0"}};
    terminal.status = "Track   ";
    for (bool due : {true, false}) {
        SCOPED_TRACE(due);
        auto peer = Peer(terminal, "");
        TestClient& client = Make(peer->port, "connect_timeout = 1000\n");
        // Set by hand in both rounds, because with Mobile on, a new client's device starts out
        // due.
        client.Device().poll_due = due;
        GetGPS().SetGPS(1, 1, 0, 0, true);
        ASSERT_TRUE(GetGPS().IsValid());
        client.PointToSat(false);
        EXPECT_FALSE(client.Device().poll_due);
        EXPECT_EQ(!due, GetGPS().IsValid());
        EXPECT_EQ(due ? 0 : 1, GetGPS().GetLatitude());
        // Lets the walk finish while this round's peer is still there; the peer goes at the end of
        // the round, before the client.
        RunUntil([&] { return client.GetState() == Client::kIsLocked && !Blocked(); });
    }
}

TEST_F(SchlumbergerTest, StallsCloseAndConnectAgain)
{
    Spacetrack terminal;
    bool stall = false;
    ControllerPeer peer("\r\n", [&](const std::string& line) {
        if (stall)
            return ControllerPeer::Answer{};
        return terminal.Answer(line);
    });
    peer.Locked([&] { stall = true; });
    TestClient& client = Make(peer.port, "connect_timeout = 3\n");
    client.PointToSat(false);
    // With the terminal silent from the start, the client gets no further than waiting for the
    // answer to \M9.
    RunUntil([&] { return client.GetState() == Client::kLogout; });
    ASSERT_EQ(Client::kLogout, client.GetState());
    Advance(2999);
    EXPECT_EQ(Client::kLogout, client.GetState());
    Advance(1);
    EXPECT_EQ(Client::kInit, client.GetState());
    EXPECT_FALSE(client.HasConnection());
    peer.Locked([&] { stall = false; });
    // After closing, the client rests in Init for another full connect_timeout before it tries
    // again, so the stall has to be lifted before this step.
    Advance(3000);
    RunUntil([&] { return client.GetState() == Client::kIsLocked; });
    EXPECT_EQ(2, peer.Connections());

    // Screen text where none is awaited is a protocol error.
    client.m_state = Client::kInit;
    client.HandleEvent(Client::kData);
    EXPECT_EQ(1, client.ProtocolErrors());
    // The message gives the state and the event as numbers, so it also ties down that kInit is 0
    // and kData is 1.
    EXPECT_TRUE(quiet.Has("print:SchlumbergerAntennaClient protocol error,s=0,e=1"));
}

// A controller that stops drawing its status line, or drops the connection, leaves nothing
// that says the antenna still tracks: transmission is blocked until a status line says so.
TEST_F(SchlumbergerTest, LosingTheControllerBlocksTransmission)
{
    Spacetrack terminal;
    terminal.status = "Track   ";
    bool stall = false;
    ControllerPeer peer("\r\n", [&](const std::string& line) {
        if (stall)
            return ControllerPeer::Answer{};
        return terminal.Answer(line);
    });
    TestClient& client = Make(peer.port, "connect_timeout = 3\n");
    client.PointToSat(false);
    RunUntil([&] { return client.GetState() == Client::kIsLocked && !Blocked(); });
    ASSERT_FALSE(Blocked());

    peer.Locked([&] { stall = true; });
    // The fake time has stood still since the last status line, so the silence is measured from
    // there: 2999 ms keep the verdict, and the next one ends it.
    Advance(2999);
    EXPECT_FALSE(Blocked());
    Advance(1);
    EXPECT_EQ(Client::kInit, client.GetState());
    EXPECT_TRUE(Blocked()) << "a silent controller blocks transmission";

    peer.Locked([&] { stall = false; });
    Advance(3000);
    // Being in kIsLocked is not enough, since the state is entered before the new screen has been
    // read; the block lifts only with the status line itself.
    RunUntil([&] { return client.GetState() == Client::kIsLocked && !Blocked(); });
    EXPECT_FALSE(Blocked());
    EXPECT_EQ(2, peer.Connections());

    peer.Drop();
    RunUntil([&] { return client.GetState() == Client::kInit; });
    EXPECT_TRUE(Blocked()) << "a dropped controller blocks transmission";
}

// The manager with the real table: the rows make the clients, and a replaced client
// leaves nothing registered behind.
TEST_F(SchlumbergerTest, TheManagerMakesAndReplacesTheRealClients)
{
    Mobile();
    // The manager owns the clients here and the fixture's own client stays null, so the test reads
    // the whole mask and must not call Blocked().
    AntennaClientManager manager(&stack, AntennaClientTypes);
    const int devices = GetGPS().GetDeviceCount();
    ASSERT_TRUE(manager.Reload(MakeOptions(
        "[MOBILE]\nis_mobile = 1\n[ANTENNA]\nmanufacturer = Orbit-Marine\nmodel = AL-7104\n")));
    ASSERT_NE(nullptr, dynamic_cast<Orbit::Orbit*>(manager.GetCurrentClient()));
    EXPECT_EQ(devices + 1, GetGPS().GetDeviceCount());
    const uint32_t orbit_owner = manager.GetCurrentClient()->GetTxOwner();
    // Comparing the whole mask shows both that the new client blocks at once and that nobody else
    // does.
    EXPECT_EQ(orbit_owner, GetTxDisableMask());

    ASSERT_TRUE(manager.Reload(MakeOptions("[MOBILE]\nis_mobile = 1\n[ANTENNA]\nmanufacturer = "
                                           "Schlumberger\nmodel = Spacetrack 4000\n")));
    ASSERT_NE(nullptr, dynamic_cast<Client*>(manager.GetCurrentClient()));
    EXPECT_EQ(devices + 1, GetGPS().GetDeviceCount());
    const uint32_t owner = manager.GetCurrentClient()->GetTxOwner();
    EXPECT_EQ(owner, GetTxDisableMask()) << "the Orbit client's bit is gone";
    char names[32][kTxDisableNameSize];
    // The mask can't tell whose bit is set, and a freed bit could be given out again, so the
    // owner's name is checked as well. The table has room for one name per bit of the 32-bit mask.
    ASSERT_EQ(1, ListTxDisableOwners(names));
    EXPECT_STREQ("SchlumbergerAntennaClient", names[0]);
    ModemLockNotifier().Set(true);  // the deleted Orbit client's listener is gone (ASan)

    // Turning mobility off removes the client altogether, and with it the device and the block, so
    // a fixed station is not held back by an antenna it no longer uses.
    ASSERT_TRUE(manager.Reload(MakeOptions("[MOBILE]\nis_mobile = 0\n")));
    EXPECT_EQ(nullptr, manager.GetCurrentClient());
    EXPECT_EQ(devices, GetGPS().GetDeviceCount());
    EXPECT_EQ(0u, GetTxDisableMask());
}

// The time, month name, day and year of a position screen become the fix's seconds since
// 1970, read as the local time (here UTC).
TEST_F(SchlumbergerTest, PositionScreensStampTheFixWithTheirDateAndTime)
{
    Mobile();
    UtcZone utc;
    // These are the first four moments of the Orbit client's stamp test, here with the month as a
    // name, and they must give the same seconds. The leap day and the turn of the year would show
    // a month or year that is off by one.
    const struct {
        const char* screen;
        int stamp;
    } cases[] = {
        {"12:30:05 Thu March 07 2013 Vessel LNG - 45.5 W LAT - 10.25 S> ", 1362659405},
        {"23:59:59 Friday December 31 1999 Vessel LNG - 1 E LAT - 2 N> ", 946684799},
        {"00:00:01 Thu February 29 2024 Vessel LNG - 1 E LAT - 2 N> ", 1709164801},
        {"00:00:00 Tue January 01 2013 Vessel LNG - 1 E LAT - 2 N> ", 1356998400},
    };
    for (const auto& c : cases) {
        TestClient& client = Make();
        client.m_state = Client::kGps;
        client.Device().poll_due = true;
        client.ArmExpect("System Time - ", "> ");
        client.Feed(std::string("System Time - ") + c.screen);
        EXPECT_EQ(c.stamp, GetGPS().GetTimeStamp()) << c.screen;
    }
}

}  // namespace
