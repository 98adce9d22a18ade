// The Skarvel client against a scripted controller on 127.0.0.1 and a fake clock: what it
// sends and when, the lines it takes, pointing runs, closes and stalls, positions from the
// antenna and the transmit permission, and what a deleted client leaves behind.
#include "mobility/Skarvel.h"

#include "mobility/test/MobilityFixture.h"
#include "mobility/test/ScriptedPeer.h"
#include "rx/rxctrl/LockNotifier.h"

namespace Corvane {
namespace {

using Mobility::AntennaClient;
using Mobility::Skarvel::Skarvel;

const char kDefaultBlock[] =
    "S 0 0 0\nH 0 0\nP H V\nB 0 0\nX none\nT 0 0\nA 15\nW 0\nL 0 1\n"
    "K 90.000000\nF \n";

struct Counter : CallbackBuffer {
    void Invoke() override { ++count; }
    int count = 0;
};

struct EventLog : CallbackBuffer1<AntennaClient::Event> {
    void Invoke(AntennaClient::Event event) override { flags.push_back(event.antenna_blocked); }
    std::vector<int> flags;
};

class SkarvelTest : public MobilityTest {
protected:
    void SetUp() override
    {
        MobilityTest::SetUp();
        DemodLockNotifier().ResetForTest();
        ModemLockNotifier().ResetForTest();
    }
    void TearDown() override
    {
        client.reset();
        DemodLockNotifier().ResetForTest();
        ModemLockNotifier().ResetForTest();
        MobilityTest::TearDown();
    }
    // A client made, initialised and reloaded as the manager does, with [ANTENNA] pointing
    // at the peer and the extra option text.
    Skarvel& Make(const std::string& extra = "", const std::string& antenna = "",
                  bool to_peer = true)
    {
        Options* options =
            MakeOptions("[ANTENNA]\n" + (to_peer ? peer.Options() : "") + antenna + extra);
        GetGPS().Reload(options);
        client.reset(new Skarvel(&stack));
        client->SetEventLoop(&loop);
        client->Init(&stack);
        client->Reload(options);
        done = new Counter;
        client->SetPointingDoneCallback(done);
        done->Release();
        events = new EventLog;
        client->SetEventCallback(events);
        events->Release();
        return *client;
    }
    bool Pump(const std::function<bool()>& until) { return RunUntil(loop, peer, until); }
    // Connects and takes the configuration the client sends.
    std::string ConnectAndTakeConfiguration()
    {
        client->PointToSat(false);
        EXPECT_TRUE(Pump([&] { return peer.received.find("F \n") != std::string::npos; }))
            << peer.received;
        EXPECT_EQ(Skarvel::kIdle, client->GetState());
        return peer.Take();
    }
    // Sends the bytes and runs until the client has worked them (a line it answers, or
    // the given state).
    void Say(const std::string& bytes, const std::function<bool()>& until)
    {
        peer.Send(bytes);
        EXPECT_TRUE(Pump(until)) << bytes;
    }
    // Sends the bytes and lets the client work them, for what must not happen.
    void Tell(const std::string& bytes)
    {
        peer.Send(bytes);
        Settle();
    }
    // A few passes of the loop, for what must not happen.
    void Settle()
    {
        int passes = 0;
        Pump([&] { return ++passes > 10; });
    }

    ScriptedPeer peer;
    RealTimeLoop loop{5, 400};
    std::unique_ptr<Skarvel> client;
    Counter* done = nullptr;
    EventLog* events = nullptr;
};

TEST_F(SkarvelTest, NothingIsSentBeforeThePointingAndTheFirstPointingWithExitEndsAtOnce)
{
    Make();
    Settle();
    Advance(60000);
    Settle();
    EXPECT_EQ(0, peer.accepted);
    EXPECT_FALSE(client->HasConnection());
    EXPECT_EQ(Skarvel::kInit, client->GetState());

    EXPECT_TRUE(client->PointToSat(true));
    EXPECT_EQ(1, done->count);
    EXPECT_EQ(Skarvel::kResetting, client->GetState());
    // Resetting is final.
    client->PointToSat(false);
    client->PointToSat(true);
    Advance(60000);
    Settle();
    EXPECT_EQ(1, done->count);
    EXPECT_EQ(0, peer.accepted);
    EXPECT_EQ(Skarvel::kResetting, client->GetState());
}

TEST_F(SkarvelTest, OnConnectTheConfigurationBlockThenTheSkewLimit)
{
    Make();
    EXPECT_EQ(kDefaultBlock, ConnectAndTakeConfiguration());
    EXPECT_EQ(0, client->GetStatus()) << "no status line yet";

    // The first time-out after connecting sends one L line; nothing else is periodic.
    Advance(30000);
    ASSERT_TRUE(Pump([&] { return !peer.received.empty(); }));
    EXPECT_EQ("L 0 1\n", peer.Take());
    Advance(60000);
    Settle();
    EXPECT_EQ("", peer.Take()) << "no keep-alive period was given";

    // A demodulator-lock change sends its L line with the demodulator flag.
    DemodLockNotifier().Set(true);
    client->SetRxOnly(true);
    ASSERT_TRUE(Pump([&] { return !peer.received.empty(); }));
    EXPECT_EQ("L 1 1\n", peer.Take()) << "receive-only waits for the next L line";
    DemodLockNotifier().Set(false);
    ASSERT_TRUE(Pump([&] { return !peer.received.empty(); }));
    EXPECT_EQ("L 0 0\n", peer.Take());
}

TEST_F(SkarvelTest, TheSatelliteTextsGoOutAsWritten)
{
    const struct {
        std::string satellite;
        std::string antenna;
        std::string block;  // the configuration block
        std::string skew;   // the K and F lines
    } cases[] = {
        {"max_skew = 120\n", "", "", "K 90.000000\nF \n"},
        {"max_skew = -5\n", "", "", "K 90.000000\nF \n"},
        {"max_skew = 45.5\n", "", "", "K 45.500000\nF \n"},
        {"max_skew = 12abc\n", "", "", "K 12.000000\nF \n"},
        {"polarity = V\ntx_polarity = X\n", "", "P V H\n", ""},
        {"polarity = V\ntx_polarity = R\n", "", "P V R\n", ""},
        {"polarity = L\n", "", "P L R\n", ""},
        {"polarity = N\n", "", "P N X\n", ""},
        {"polarity = Q\n", "", "P Q X\n", ""},
        {"polarity = R\ntx_polarity =\n", "", "P R L\n", ""},
        {"longitude = -97.5\nmax_lat = 70\npol_skew = 2.25\nhunt_frequency = 1150.9\n"
         "hunt_bandwidth = 30\nrx_lcl_osc = 10750\ntx_lcl_osc = 13050\nextras = a,b\n"
         "tx_frequency = 14100.5\ntx_bandwidth = 2\n",
         "keepalive_interval = 7\n",
         "S -97.5 70 2.25\nH 1150.9 30\nP H V\nB 10750 13050\nX a,b\nT 14100.5 2\nA 7\nW 0\n"
         "L 0 1\n",
         "K 90.000000\nF \n"},
    };
    for (const auto& c : cases) {
        Make("[SATELLITE]\n" + c.satellite, c.antenna);
        if (!c.skew.empty()) {
            EXPECT_EQ(c.skew, client->SkewBlock()) << c.satellite;
        }
        if (!c.block.empty()) {
            EXPECT_NE(std::string::npos, client->ConfigurationBlock().find(c.block))
                << c.satellite << client->ConfigurationBlock();
        }
    }
}

TEST_F(SkarvelTest, AKeepAlivePeriodSendsALineAtOnceAndThenOnThePeriod)
{
    Make();
    ConnectAndTakeConfiguration();
    Say("a 5\n", [&] { return !peer.received.empty(); });
    EXPECT_EQ("L 0 1\n", peer.Take());
    EXPECT_EQ(5000, client->GetKeepAlivePeriod());
    for (int i = 0; i < 3; ++i) {
        Advance(4999);
        Settle();
        EXPECT_EQ("", peer.Take()) << i;
        Advance(1);
        ASSERT_TRUE(Pump([&] { return !peer.received.empty(); })) << i;
        EXPECT_EQ("L 0 1\n", peer.Take()) << i;
    }
    // Lines that do not parse count as not received; other kinds are ignored.
    Tell("a\na x\ns 1\nw 1 2\nzzz\n\n");
    EXPECT_EQ("", peer.Take());
    EXPECT_EQ(5000, client->GetKeepAlivePeriod());
    EXPECT_EQ(0, client->GetStatus());
    EXPECT_EQ(Skarvel::kIdle, client->GetState());
}

TEST_F(SkarvelTest, ThePeriodSaturatesAtTheLargestInt)
{
    Make();
    ConnectAndTakeConfiguration();
    const struct {
        const char* line;
        int period;
    } cases[] = {
        {"a 2147484\n", 2147483647},
        {"a 99999999999999999999\n", 2147483647},
        {"a 2147483\n", 2147483000},
        {"a -3\n", -3000},
    };
    for (const auto& c : cases) {
        Say(c.line, [&] { return !peer.received.empty(); });
        EXPECT_EQ("L 0 1\n", peer.Take()) << c.line;
        EXPECT_EQ(c.period, client->GetKeepAlivePeriod()) << c.line;
    }
    // A period that is not above 0 starts no keep-alive timer.
    Advance(3000);
    Settle();
    EXPECT_EQ("", peer.Take());
}

TEST_F(SkarvelTest, PositionsFromTheAntennaAndTheTransmitPermission)
{
    Make("[MOBILE]\nis_mobile = 1\ngps_input = 2\nlatlong_interval = 20\n");
    const uint32_t owner = client->GetTxOwner();
    ASSERT_NE(0u, owner);
    EXPECT_EQ(owner, GetTxDisableMask() & owner) << "disabled from the reload on";
    EXPECT_EQ(&client->GpsDevice(), GetGPS().GetActiveDevice());
    EXPECT_EQ(20000, client->GpsDevice().GetInterval());
    std::string block = ConnectAndTakeConfiguration();
    EXPECT_NE(std::string::npos, block.find("W 20\n")) << block;

    Say("w 1 12.5 -45.25 0\n", [&] { return GetGPS().IsValid(); });
    EXPECT_EQ(12500500, GetGPS().GetLatitude());
    EXPECT_EQ(-45249500, GetGPS().GetLongitude());
    EXPECT_EQ("", peer.Take()) << "the interval stays: no W line";

    // Angles beyond the micro-degree range saturate; not-a-number counts as 0.
    Say("w 1 nan -1e30 0\n", [&] { return GetGPS().GetLatitude() == 0; });
    EXPECT_EQ(-2147483647 - 1, GetGPS().GetLongitude());
    Say("w 1 inf 12.5 0\n", [&] { return GetGPS().GetLatitude() != 0; });
    EXPECT_EQ(2147483647, GetGPS().GetLatitude());

    // An invalid fix keeps the interval; the fix is handed on as not valid.
    Say("w 0 1.0 2.0 0\n", [&] { return !GetGPS().IsValid(); });
    EXPECT_EQ(20000, client->GpsDevice().GetInterval());

    // The status lines: only a 1 permits; each change reaches the event callback.
    EXPECT_EQ(owner, GetTxDisableMask() & owner);
    Say("s 0 0\n", [&] { return client->GetStatus() == 1; });
    EXPECT_EQ(owner, GetTxDisableMask() & owner);
    EXPECT_TRUE(events->flags.empty());
    Say("s 7 1\n", [&] { return (GetTxDisableMask() & owner) == 0; });
    Say("s 7 4294967297\n", [&] { return (GetTxDisableMask() & owner) != 0; });
    EXPECT_EQ(std::vector<int>({0, 1}), events->flags);
}

TEST_F(SkarvelTest, AFixAskingAnotherIntervalIsAnsweredWithAWLine)
{
    Make("[MOBILE]\nis_mobile = 1\ngps_input = 2\nlatlong_interval = 20\n"
         "latlong_fail_interval = 3\n");
    ConnectAndTakeConfiguration();
    // Not valid with validity 2: the service answers with the fail interval.
    Say("w 2 10 10 0\n", [&] { return !peer.received.empty(); });
    EXPECT_EQ("W 3\n", peer.Take());
    EXPECT_EQ(3000, client->GpsDevice().GetInterval());
    // Nothing from the antenna for twice the interval: an invalid fix, and again.
    GpsListener listener;
    Callback handle(&listener);
    GetGPS().AddListener(&handle);
    Advance(5999);
    EXPECT_TRUE(listener.seen.empty());
    Advance(1);
    ASSERT_EQ(1u, listener.seen.size());
    EXPECT_EQ((GpsListener::Seen{500, 500, false}), listener.seen[0]);
    Advance(6000);
    EXPECT_EQ(2u, listener.seen.size());
    GetGPS().RemoveListener(&handle);
}

TEST_F(SkarvelTest, WithAnotherGpsInputTheAntennaPositionsAreIgnored)
{
    Make("[MOBILE]\nis_mobile = 1\ngps_input = 1\n");
    const uint32_t owner = client->GetTxOwner();
    EXPECT_EQ(0u, GetTxDisableMask() & owner);
    EXPECT_EQ(0, GetGPS().GetDeviceCount());
    ConnectAndTakeConfiguration();
    Say("w 1 12.5 -45.25 0\ns 0 0\n", [&] { return client->GetStatus() == 1; });
    EXPECT_FALSE(GetGPS().IsValid());
    EXPECT_EQ(0u, GetTxDisableMask() & owner) << "the flag starts disabled: no change";
    EXPECT_TRUE(events->flags.empty());
}

TEST_F(SkarvelTest, APointingRunWithExitEndsAtTheNextLineOrTheTimeOut)
{
    for (bool by_line : {true, false}) {
        SCOPED_TRACE(by_line ? "by a line" : "by the time-out");
        Make("", "connect_timeout = 9\n");
        ConnectAndTakeConfiguration();
        client->PointToSat(true);
        EXPECT_EQ(Skarvel::kExit, client->GetState());
        ASSERT_TRUE(Pump([&] { return peer.received.find("F \n") != std::string::npos; }));
        EXPECT_EQ(kDefaultBlock, peer.Take()) << "the whole configuration again";
        EXPECT_EQ(0, done->count);
        if (by_line) {
            Say("s 0 1\ns 0 1\n", [&] { return peer.closed; });
            EXPECT_TRUE(client->IsAntennaTxDisabled()) << "lines end the run, unread";
        } else {
            Advance(8999);
            EXPECT_EQ(0, done->count);
            Advance(1);
            ASSERT_TRUE(Pump([&] { return peer.closed; }));
        }
        EXPECT_EQ(1, done->count);
        EXPECT_EQ(Skarvel::kResetting, client->GetState());
        EXPECT_FALSE(client->HasConnection());
        peer.Drop();
    }
}

TEST_F(SkarvelTest, ClosesAndRefusedConnectionsAreRetried)
{
    Make("", "connect_timeout = 4\n");
    ConnectAndTakeConfiguration();
    // The antenna closes in Idle: the client connects again at once.
    peer.Drop();
    ASSERT_TRUE(Pump([&] { return peer.accepted == 2; }));
    ASSERT_TRUE(Pump([&] { return peer.received.find("F \n") != std::string::npos; }));
    EXPECT_EQ(kDefaultBlock, peer.Take());
    EXPECT_EQ(Skarvel::kIdle, client->GetState());

    // Nothing listens: the attempt fails, the client waits in Init and the running timer
    // tries again.
    peer.Drop();
    client.reset();
    const int refusing = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(refusing, reinterpret_cast<sockaddr*>(&address), sizeof address));
    socklen_t length = sizeof address;
    getsockname(refusing, reinterpret_cast<sockaddr*>(&address), &length);
    Make("", "connect_timeout = 4\nport = " + std::to_string(ntohs(address.sin_port)) + "\n",
         false);
    client->PointToSat(false);
    EXPECT_TRUE(Pump([&] { return client->GetState() == Skarvel::kInit; }));
    EXPECT_FALSE(client->HasConnection());
    Advance(4000);
    EXPECT_EQ(Skarvel::kConnect, client->GetState()) << "a second attempt";
    EXPECT_TRUE(Pump([&] { return client->GetState() == Skarvel::kInit; }));
    close(refusing);
}

TEST_F(SkarvelTest, AnOverlongLineBlocksLinesUntilTheNextConnect)
{
    Make();
    ConnectAndTakeConfiguration();
    Tell(std::string(999, 'x'));
    Say("\na 5\n", [&] { return !peer.received.empty(); });
    EXPECT_EQ("L 0 1\n", peer.Take()) << "999 bytes and the line feed fit";
    Tell(std::string(1000, 'y'));
    Tell("\ns 0 1\na 7\n");
    EXPECT_EQ(0, client->GetStatus());
    EXPECT_EQ(5000, client->GetKeepAlivePeriod());
    // A reconnect empties the buffer.
    peer.Drop();
    ASSERT_TRUE(Pump([&] { return peer.received.find("F \n") != std::string::npos; }));
    peer.Take();
    Say("a 7\n", [&] { return !peer.received.empty(); });
    EXPECT_EQ(7000, client->GetKeepAlivePeriod());
}

TEST_F(SkarvelTest, LinesOutsideIdleAreProtocolErrorsAndPointingFromConnectEnds)
{
    Make();
    client->SetStateForTest(Skarvel::kConnect);
    const std::string line = "s 0 1\n";
    client->Receive(reinterpret_cast<const uint8_t*>(line.data()), line.size());
    EXPECT_TRUE(quiet.HasPart("print:Skarvel client protocol error,s=1,e=1")) << quiet.Text();
    EXPECT_EQ(Skarvel::kConnect, client->GetState());
    EXPECT_EQ(0, client->GetStatus());
    client->PointToSat(true);
    EXPECT_EQ(1, done->count);
    EXPECT_EQ(Skarvel::kResetting, client->GetState());
}

TEST_F(SkarvelTest, TheGainTableAnswersByElevation)
{
    Make("", "Gain_10 = 30\nGain_20 = 34\nGain_30 = -1000\n");
    float gain = -1, mid = -1;
    ASSERT_TRUE(client->GetGain(15, gain, mid));
    EXPECT_EQ(32.0f, gain);
    EXPECT_EQ(32.0f, mid);
    ASSERT_TRUE(client->GetGain(40, gain, mid));
    EXPECT_EQ(34.0f, gain);
    Make();
    EXPECT_FALSE(client->GetGain(15, gain, mid));
}

TEST_F(SkarvelTest, TheSkewLimitGoesOutAsAKLine)
{
    Make();
    ConnectAndTakeConfiguration();
    // A satellite position before any fix: the level-flight skew is 90 degrees.
    // The satellite at longitude 0 and no fix yet: 0/0, no limit, nothing sent.
    Mobility::GeoLocationRecord record = {{0x3f800000u, 0, 0}};  // x 1.0, y 0.0
    client->SetGeoLocation(record, false);
    Settle();
    EXPECT_EQ(1, client->Skew().GetSatUpdates());
    EXPECT_EQ("", peer.Take());
    Options* options = MakeOptions("[ANTENNA]\n" + peer.Options() + "[SATELLITE]\nlongitude = 20\n");
    client->Reload(options);
    client->SetGeoLocation(record, true);
    ASSERT_TRUE(Pump([&] { return !peer.received.empty(); }));
    EXPECT_EQ("K 90.000000\n", peer.Take());
    EXPECT_EQ(0, client->UpdateCN()) << "an empty PSD table";
    client->OnOutOfNetwork();
    EXPECT_STREQ("IdleSkewState", client->Skew().GetState()->GetName());
}

TEST_F(SkarvelTest, ADeletedClientLeavesNothingBehind)
{
    Make("[MOBILE]\nis_mobile = 1\ngps_input = 2\n");
    ConnectAndTakeConfiguration();
    ASSERT_EQ(1, GetGPS().GetDeviceCount());
    ASSERT_NE(0u, GetTxDisableMask());
    EXPECT_NE("", Run("skew state"));
    client.reset();
    EXPECT_EQ(0, GetGPS().GetDeviceCount());
    EXPECT_EQ(nullptr, GetGPS().GetActiveDevice());
    EXPECT_EQ(0u, GetTxDisableMask());
    char names[32][kTxDisableNameSize];
    EXPECT_EQ(0, ListTxDisableOwners(names));
    EXPECT_EQ(nullptr, Console::RootCommand()->FindChild("skew"));
    // Nothing it registered calls it any more.
    DemodLockNotifier().Set(true);
    GetGPS().SetGPS(1, 2, 0, 0, true);
    ASSERT_TRUE(Pump([&] { return peer.closed; }));
}

}  // namespace
}  // namespace Corvane
