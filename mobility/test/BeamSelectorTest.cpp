// The beam selector over the real map parser, the process-wide GPS service and a fake
// clock: the machine and its map requests, scoring, penalties, the beam state file, the
// switch paths to the restart, receive-only, and the console.
#include "mobility/BeamSelector.h"

#include "hw/carrier/CarrierGroup.h"
#include "mgmt/packages/FlashHold.h"
#include "mobility/core/BeamMap.h"
#include "mobility/test/MobilityFixture.h"
#include "oob/RemoteStateNotifier.h"
#include "runtime/ModemReset.h"
#include "runtime/test/LogCapture.h"
#include "rx/rxctrl/LockNotifier.h"

namespace Corvane {
namespace {

using Mobility::AntennaClient;
using Mobility::AntennaClientType;

std::vector<int>& Resets()
{
    static std::vector<int> resets;
    return resets;
}

void RecordReset(int kind)
{
    Resets().push_back(kind);
}

// An antenna client that always takes a switch and records it.
struct PointingJournal {
    std::vector<int> switches;
    float gain = 0.0f;
    std::vector<int> elevations;
    std::vector<std::pair<uint32_t, bool>> positions;  // first word, use_configured
};

PointingJournal& Pointing()
{
    static PointingJournal journal;
    return journal;
}

class PointingClient : public AntennaClient {
public:
    explicit PointingClient(Timer::Manager* manager) : AntennaClient(manager) {}
    bool SwitchSatellite(Options*, int satellite, bool) override
    {
        Pointing().switches.push_back(satellite);
        return true;
    }
    bool GetGain(int elevation, float& gain, float& mid_gain) override
    {
        Pointing().elevations.push_back(elevation);
        gain = Pointing().gain;
        mid_gain = 0.5f;
        return true;
    }
    void SetGeoLocation(const Mobility::GeoLocationRecord& record, bool use_configured) override
    {
        Pointing().positions.emplace_back(record.words[0], use_configured);
    }
    uint8_t UpdateCN() override { return 0x5A; }
    bool Init(Timer::Manager*) override { return true; }
    bool Reload(Options*) override { return true; }
    void Done() { SignalPointingDone(); }
};

AntennaClient* MakePointing(Timer::Manager* manager)
{
    return new PointingClient(manager);
}
const AntennaClientType kPointing = {MakePointing, "Test", "Pointing"};
const AntennaClientType* const kPointingTypes[] = {&kPointing, nullptr};

struct RxOnlySubscriber : CallbackBuffer1<bool> {
    void Invoke(bool) override {}
};

// A whole-Earth map of four cells (south-west, south-east, north-west, north-east) that
// all hold `entries`, e.g. "1:200,50; 2:10,20;", with extra header keys.
std::string MapText(const std::string& entries, const std::string& keys = "")
{
    return "net1: 2026-12-28-1 : lat_start=0, lat_end=180, lat_scale=10, lng_start=0,"
           " lng_end=360, lng_scale=10" +
           keys +
           " {0-255=1000-5000} \"test\"\n"
           "east 1:;\nwest 2:;\nnorth 3:;\nsouth 4:;\n"
           "(0) { 0,9 : 0,18 ; (0-3) " +
           entries + " }\n";
}

class BeamSelectorTest : public MobilityTest {
protected:
    void SetUp() override
    {
        MobilityTest::SetUp();
        setenv("CORVANE_ROOT", "/etc/corvane/sorvik", 1);
        MakeDirs("/etc/corvane/sorvik/");
        previous_reset = SetModemResetHandler(RecordReset);
        Resets().clear();
        Pointing() = PointingJournal();
        RemoteStateNotifier::Instance().ResetForTest();
        ModemLockNotifier().ResetForTest();
        rx_subscriber = CallbackRef<CallbackBuffer1<bool>>::Adopt(new RxOnlySubscriber());
        RxOnlyMode::Instance().Subscribe(rx_subscriber.Get());
        selector().SetMapRequester([this](int lat, int lng, int height, int width) {
            requests.push_back({lat, lng, height, width});
        });
        ASSERT_TRUE(Mobility::GetManager().Init(&stack));
        ASSERT_TRUE(selector().Init(&stack));
    }
    void TearDown() override
    {
        while (FlashHold::ReleaseHold() || FlashHold::End()) {
        }
        SetModemResetHandler(previous_reset);
        RemoteStateNotifier::Instance().ResetForTest();
        ModemLockNotifier().ResetForTest();
        unsetenv("CORVANE_ROOT");
        MobilityTest::TearDown();
    }

    static BeamSelector& selector() { return GetBeamSelector(); }

    // Reload and the satellites, as the registry runs them.
    void Load(const std::string& text)
    {
        ASSERT_TRUE(selector().Reload(MakeOptions(text)));
        ASSERT_TRUE(selector().ReloadConsolidated(false));
    }
    void InstallMap(const std::string& text)
    {
        BeamMap* map = BeamMap::ParseText(text);
        ASSERT_NE(nullptr, map) << text;
        map->ComputeInnerBounds(400);
        delete MapHandler::s_CurrentMap;
        MapHandler::s_CurrentMap = map;
        BeamMap::SetLastWholeMap(map);
        selector().OnMapAvailable();
    }
    // A fix in degrees through the GPS service (its listeners run).
    void Fix(double latitude, double longitude, bool valid = true)
    {
        GetGPS().SetGPS(static_cast<int>(latitude * 1e6), static_cast<int>(longitude * 1e6), 0,
                        0, valid);
    }
    void WriteState(const std::string& text) { WriteFile("/etc/corvane/sorvik/beam_state.opt", text); }
    std::string StatePath() { return root.Path() + "/etc/corvane/sorvik/beam_state.opt"; }
    std::vector<std::string> StateGroups()
    {
        FileOptions state;
        EXPECT_TRUE(state.Load(StatePath().c_str(), true));
        Dlist<Group*> groups;
        state.GetGroups(groups);
        std::vector<std::string> names;
        for (Group* group : groups)
            names.push_back(group->GetName());
        return names;
    }
    std::string StateValue(const char* group, const char* key)
    {
        FileOptions state;
        EXPECT_TRUE(state.Load(StatePath().c_str(), true));
        const char* value = state.GetValue(group, key);
        return value ? value : "(none)";
    }

    // Three beams, each with its satellite over the prime meridian (visible from the
    // fixes used here), in the network.
    static std::string Beams(const std::string& beams_extra = "",
                             const std::string& local = "")
    {
        return "[MOBILE]\nis_mobile = 1\n"
               "[BEAMS]\nmaxbeam = 5\nbeam_1 = east\nbeam_3 = north\nbeam_5 = west\n" +
               beams_extra + "[BEAMS_LOCAL]\n" + local +
               "[Satellite:1]\nlongitude = 0\n[Satellite:3]\nlongitude = 5\n"
               "[Satellite:5]\nlongitude = 355\n";
    }

    struct Request {
        int lat, lng, height, width;
        bool operator==(const Request& o) const
        {
            return lat == o.lat && lng == o.lng && height == o.height && width == o.width;
        }
    };
    std::vector<Request> requests;
    ModemResetHandler previous_reset = nullptr;
    CallbackRef<CallbackBuffer1<bool>> rx_subscriber;
};

TEST_F(BeamSelectorTest, WithoutBeamsTheSelectorStaysIdleAndRequestsNothing)
{
    Load("[MOBILE]\nis_mobile = 1\n");
    Fix(10, 20);
    EXPECT_EQ(BeamSelector::kIdle, selector().GetState());
    EXPECT_TRUE(requests.empty());
}

TEST_F(BeamSelectorTest, TheFirstFixRequestsAMapThenFixesCheckAndRequestAgain)
{
    RemoteStateNotifier::Instance().Set(true);
    Load(Beams("mapsize = 20000\n"));
    EXPECT_EQ(BeamSelector::kIdle, selector().GetState());
    Fix(10.5, 20.25);
    EXPECT_EQ(BeamSelector::kAwaitMap, selector().GetState());
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ((Request{10500, 20250, 20000, 20000}), requests[0]);
    // A second fix before the map: a check (no map) and another request.
    Fix(10.6, 20.25);
    EXPECT_EQ(2u, requests.size());
    EXPECT_EQ(BeamSelector::kAwaitMap, selector().GetState());

    // The current beam (5, the highest) is in the map: it stays, and the map is kept.
    InstallMap(MapText("2:200,50; 1:200,40;"));
    EXPECT_EQ(BeamSelector::kAwaitGPS, selector().GetState());
    EXPECT_EQ(2, selector().GetCurrentMapBeam());
    EXPECT_TRUE(BeamSelector::MapValid());
    requests.clear();
    Fix(10.7, 20.25);
    EXPECT_TRUE(Resets().empty());
    EXPECT_EQ(BeamSelector::kAwaitGPS, selector().GetState());
    EXPECT_TRUE(requests.empty()) << "inside the inner bounds, no new map needed";
    Fix(10.7, 180.0);
    EXPECT_EQ(1u, requests.size()) << "on them (this map is the world: 180 E), a new map";
}

// Without a map every fix asks for one, but "Need a new maplet..." says so once each time
// the position leaves the map: again after a map held it, not at every fix.
TEST_F(BeamSelectorTest, NeedANewMapletIsSaidOncePerLossOfTheMap)
{
    RemoteStateNotifier::Instance().Set(true);
    Load(Beams());
    LogCapture log;
    auto said = [&log] {
        int n = 0;
        for (const std::string& line : log.lines)
            n += line == "print:\n Need a new maplet... \n";
        return n;
    };
    for (int i = 0; i < 6; ++i)
        Fix(10.5 + i * 0.01, 20.25);
    EXPECT_EQ(6u, requests.size()) << "every fix asks for a map";
    EXPECT_EQ(1, said()) << log.Text();

    InstallMap(MapText("2:200,50;"));
    Fix(10.6, 20.25);
    Fix(10.61, 20.25);
    EXPECT_EQ(1, said());

    // The map goes: the position is out of a map again, said once more.
    delete MapHandler::s_CurrentMap;
    MapHandler::s_CurrentMap = nullptr;
    BeamMap::SetLastWholeMap(nullptr);
    for (int i = 0; i < 4; ++i)
        Fix(10.62 + i * 0.01, 20.25);
    EXPECT_EQ(2, said()) << log.Text();
}

// A forced request after a download that brought no map (the selector awaits one, its map
// still in use) asks again at the next fix, and the map that comes is taken.
TEST_F(BeamSelectorTest, ANewMapCanBeForcedAfterADownloadThatBroughtNone)
{
    RemoteStateNotifier::Instance().Set(true);
    Load(Beams());
    Fix(10.5, 20.25);
    InstallMap(MapText("2:200,50;"));
    Fix(10.55, 20.25);  // (the first check asks once more: a new map is needed at start)
    EXPECT_EQ(BeamSelector::kAwaitGPS, selector().GetState());
    requests.clear();
    Fix(10.58, 20.25);
    EXPECT_TRUE(requests.empty());

    EXPECT_EQ("Initiating Map request\n", Run("beamselector newmap"));
    Fix(10.6, 20.25);
    EXPECT_EQ(BeamSelector::kAwaitMap, selector().GetState());
    ASSERT_EQ(1u, requests.size());
    // That download fails (no map comes): the map in use stays and fixes ask nothing more.
    Fix(10.7, 20.25);
    EXPECT_EQ(1u, requests.size());
    EXPECT_EQ(2, selector().GetCurrentMapBeam());

    EXPECT_EQ("Initiating Map request\n", Run("beamselector newmap"));
    Fix(10.8, 20.25);
    EXPECT_EQ(BeamSelector::kAwaitMap, selector().GetState());
    ASSERT_EQ(2u, requests.size()) << "the forced request asked again";
    EXPECT_EQ((Request{10800, 20250, 10000, 10000}), requests[1]);
    InstallMap(MapText("1:200,50; 2:200,40;"));
    EXPECT_EQ(BeamSelector::kAwaitGPS, selector().GetState());
    EXPECT_TRUE(Resets().empty());
}

TEST_F(BeamSelectorTest, EqualScoresGoToTheLowerBeamAndTheSwitchRestarts)
{
    RemoteStateNotifier::Instance().Set(true);
    WriteState("[SELECTED]\nbeam = 1\n");
    Load(Beams());
    ASSERT_EQ(1, selector().GetCurrentBeam());
    Fix(10, 0);
    // Beam 1 (east) is not in this map; north (3) and west (5) score alike.
    InstallMap(MapText("3:200,50; 2:200,50;"));
    Fix(10.01, 0);
    EXPECT_EQ(BeamSelector::kResetting, selector().GetState());
    EXPECT_EQ("3", StateValue("SELECTED", "beam"));
    EXPECT_EQ(std::vector<int>{1}, Resets()) << "no antenna client: restart at once";
    const std::string event = "4/0:Switching to beam \"north\" based on Map or Location\n";
    EXPECT_NE(Events().end(), std::find(Events().begin(), Events().end(), event));
}

TEST_F(BeamSelectorTest, TheCurrentBeamWinsATieOnlyThroughItsHysteresis)
{
    struct Case {
        const char* keys;  // header keys of the map
        int other_quality;
        bool switches;
    };
    const Case cases[] = {
        {"", 54, false},  // 50 + 5 against 54
        {"", 56, true},
        {", hysteresis=10", 59, false},
        {", hysteresis=10", 61, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keys) + " " + std::to_string(c.other_quality));
        GetBeamSelector().ResetForTest();
        selector().SetMapRequester([](int, int, int, int) {});
        Resets().clear();
        RemoteStateNotifier::Instance().Set(true);
        WriteState("[SELECTED]\nbeam = 5\n");
        ASSERT_TRUE(selector().Init(&stack));
        InstallMap(MapText("2:200,50; 3:200," + std::to_string(c.other_quality) + ";", c.keys));
        Load(Beams());
        Fix(10, 0);
        InstallMap(MapText("2:200,50; 3:200," + std::to_string(c.other_quality) + ";", c.keys));
        Fix(10.01, 0);
        EXPECT_EQ(c.switches, !Resets().empty());
    }
}

TEST_F(BeamSelectorTest, OutOfTheNetworkTheCurrentBeamIsExcludedAndBeamZeroNeverChosen)
{
    // Beam 5 is the best, but it is the current beam and the remote is out of the network.
    Load(Beams());
    Fix(10, 0);
    InstallMap(MapText("2:200,90; 3:200,10;"));
    Fix(10.01, 0);
    ASSERT_TRUE(Resets().empty());
    Advance(300000);  // the beam-lost timer at the net-state timeout
    EXPECT_EQ("3", StateValue("SELECTED", "beam"));
    EXPECT_EQ("-60", StateValue("BEAMSELECTORSTATE_5", "quality")) << "the lost beam's penalty";
    EXPECT_EQ(std::vector<int>{1}, Resets());
    const std::string event = "4/0:Switching to beam \"north\" based on Out of Net\n";
    EXPECT_NE(Events().end(), std::find(Events().begin(), Events().end(), event));

    // Beams 0 and 1 on beam 1: the only other beam is 0, which is never chosen.
    GetBeamSelector().ResetForTest();
    selector().SetMapRequester([](int, int, int, int) {});
    Resets().clear();
    unlink(StatePath().c_str());
    ASSERT_TRUE(selector().Init(&stack));
    Load("[MOBILE]\nis_mobile = 1\n[BEAMS]\nmaxbeam = 1\nbeam_0 = west\nbeam_1 = east\n"
         "[Satellite:0]\nlongitude = 0\n[Satellite:1]\nlongitude = 0\n");
    Fix(10, 0);
    InstallMap(MapText("2:200,90; 1:200,10;"));
    Fix(10.01, 0);
    Advance(300000);
    EXPECT_TRUE(Resets().empty());
    EXPECT_EQ(BeamSelector::kIdle, selector().GetState());
}

TEST_F(BeamSelectorTest, OutOfTheNetworkWithoutAFixTheBoardReboots)
{
    Load(Beams());
    Advance(300000);
    EXPECT_EQ(std::vector<int>{2}, Resets());
    EXPECT_EQ("4/0:Not in net and no GPS. Give up.\n", Events().back());
}

TEST_F(BeamSelectorTest, BeamStateFileTimeoutsAreClampedAndAnUnreadableFileCountsAsAbsent)
{
    struct Case {
        const char* state;  // null: no file
        int timeout;
        int beam;
    };
    const Case cases[] = {
        {nullptr, 300000, 5},
        {"[TIMEOUT]\ntimeout = 10\n[SELECTED]\nbeam = 3\n", 300000, 3},
        {"[TIMEOUT]\ntimeout = 9999999\n[SELECTED]\nbeam = 3\n", 3600000, 3},
        {"[TIMEOUT]\ntimeout = 900000\n[SELECTED]\nbeam = 4\n", 900000, 5},  // no beam_4
        {"[TIMEOUT\ngarbage\n", 300000, 5},  // does not load: as if absent
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state ? c.state : "(none)");
        unlink(StatePath().c_str());
        if (c.state)
            WriteState(c.state);
        Load(Beams());
        EXPECT_EQ(c.timeout, selector().GetNetStateTimeout());
        EXPECT_EQ(c.beam, selector().GetCurrentBeam());
    }
    // Out of the network the unreadable file does not make the beam lost at once.
    Resets().clear();
    Advance(299999);
    EXPECT_TRUE(Resets().empty());
}

TEST_F(BeamSelectorTest, PenaltiesRecoverAPointAMinuteAcrossRestarts)
{
    RemoteStateNotifier::Instance().Set(true);
    WriteState("[SELECTED]\nbeam = 5\n[BEAMSELECTORSTATE_3]\nquality = -50\nqualtime = 600\n"
               "[BEAMSELECTORSTATE_1]\nquality = -500\nqualtime = 0\n"
               "[BEAMSELECTORSTATE_5]\nquality = -7\nqualtime = 0\n"  // the current beam's
               "[BEAMSELECTORSTATE_2]\nquality = -9\n");               // no qualtime
    Load(Beams("beam_2 = south\n"));
    ASSERT_EQ(2u, selector().Penalties().size());
    tick.Advance(60000);
    Fix(10, 0);
    selector().CheckBeam(false);
    std::map<int, int> values;
    for (const auto& penalty : selector().Penalties())
        values[penalty.beam] = penalty.value;
    EXPECT_EQ(-49, values[3]);
    EXPECT_EQ(-59, values[1]) << "raised to minus beam_unuse_timeout, then a minute";

    // A penalty that reaches 0 is dropped and counts as a change.
    const int now = static_cast<int>(GetTick() / 1000);
    EXPECT_FALSE(selector().AgePenalties(now));
    EXPECT_TRUE(selector().AgePenalties(now + 58 * 60));
    ASSERT_EQ(1u, selector().Penalties().size());
    EXPECT_EQ(1, selector().Penalties()[0].beam);
}

TEST_F(BeamSelectorTest, ReceiveOnlyFollowsTheGainOfTheCurrentBeam)
{
    RemoteStateNotifier::Instance().Set(true);
    Load(Beams());
    Fix(10, 0);
    InstallMap(MapText("2:0,50;", ", rcv_only_support=1"));
    Fix(10.01, 0);
    EXPECT_EQ(RXONLY_OWNER_BEAM_SELECTOR, RxOnlyMode::Instance().GetOwners());
    EXPECT_TRUE(Resets().empty()) << "a receive-only beam stays selectable";

    InstallMap(MapText("2:1,50;", ", rcv_only_support=1"));
    Fix(-10, 0);  // another cell
    EXPECT_EQ(0u, RxOnlyMode::Instance().GetOwners());
}

TEST_F(BeamSelectorTest, AZeroQualityInhibitsTheCurrentBeam)
{
    RemoteStateNotifier::Instance().Set(true);
    Load(Beams("", "inhibit_tx_ifzero = 1\n"));
    Fix(10, 0);
    InstallMap(MapText("2:200,0; 3:200,1;"));
    Fix(10.01, 0);
    EXPECT_EQ(RXONLY_OWNER_BEAM_SELECTOR, RxOnlyMode::Instance().GetOwners());
    // Beam 5 (quality 0) and beam 1 (no entry) are unused; beam 3 scores 1 and is chosen.
    EXPECT_EQ("3", StateValue("SELECTED", "beam"));
}

TEST_F(BeamSelectorTest, MapCellValuesAndGainsForTheStatusAndTheTransmitPower)
{
    Mobility::GetAntennaClientManager().SetClientTypes(kPointingTypes);
    ASSERT_TRUE(Mobility::GetAntennaClientManager().Reload(
        MakeOptions("[MOBILE]\nis_mobile = 1\n[ANTENNA]\nmanufacturer = Test\nmodel = Pointing\n")));
    Pointing().gain = 2.5f;
    RemoteStateNotifier::Instance().Set(true);
    Load(Beams());
    int map_gain = -1, mid_gain = -1;
    float gain = -1.0f, mid = -1.0f;
    EXPECT_EQ(0, selector().GetMapCellValue(1)) << "no fix";
    EXPECT_FALSE(selector().GetMapGain(map_gain, mid_gain, gain, mid));
    Fix(10, 0);
    EXPECT_EQ(256, selector().GetMapCellValue(1)) << "no map: no zone beams";
    InstallMap(MapText("2:255,50; 3:10,77;"));
    EXPECT_EQ(256, selector().GetMapCellValue(2)) << "the zone start is latched";

    ASSERT_TRUE(selector().GetMapGain(map_gain, mid_gain, gain, mid));
    EXPECT_EQ(1000 + (4000 * 255) / 256, map_gain);
    EXPECT_EQ(3000, mid_gain);
    EXPECT_EQ(2.5f, gain);
    EXPECT_EQ(0.5f, mid);
    ASSERT_EQ(1u, Pointing().elevations.size());
    EXPECT_EQ(selector().SatelliteElevation(10.0f, 0.0f), Pointing().elevations[0]);
    // 10 N, 5 degrees of longitude from the satellite: 11.2 degrees from the sub-satellite
    // point, an elevation of 76.9 degrees.
    EXPECT_EQ(76, selector().SatelliteElevation(10.0f, 0.0f));
    EXPECT_EQ(355.0 - 360.0, selector().GetCurrentBeamInfo());
    // The map's gain in whole tenths of a dB; the offset adds both gains to the commissioned
    // power.
    EXPECT_EQ("Map Gain for this location : 4.900000 \n"
              "Elevation gain for this location : 2.500000 \n",
              Run("beamselector txpower gain"));
    EXPECT_EQ("Tx power offset : 10.400000 \n", Run("beamselector txpower offset 3"));

    InstallMap(MapText("3:10,77;"));  // no entry for the current beam
    EXPECT_FALSE(selector().GetMapGain(map_gain, mid_gain, gain, mid));
    EXPECT_EQ("Error reading map \n", Run("beamselector txpower gain"));
}

TEST_F(BeamSelectorTest, TheControlPlaneReadsTheSelectorThroughItsHooks)
{
    const MobilityControlHooks& hooks = GetMobilityControlHooks();
    ASSERT_TRUE(hooks.rx_only_option && hooks.get_map_gain && hooks.on_out_of_network &&
                hooks.on_geo_location && hooks.antenna_state);
    Load(Beams("", "rxonly_enabled = 0\n"));
    EXPECT_FALSE(hooks.rx_only_option());
    int map_power = 0, antenna_gain = 0;
    EXPECT_FALSE(hooks.get_map_gain(&map_power, &antenna_gain)) << "no fix";
    // The carrier group's lookup is the selector's too, with the antenna gain unrounded.
    const MapGainLookup carrier_lookup = GetMapGainLookup();
    ASSERT_NE(nullptr, carrier_lookup);
    int32_t first = -1, second = -1;
    float third = -1.0f;
    EXPECT_FALSE(carrier_lookup(&first, &second, &third)) << "no fix";
    Mobility::GetAntennaClientManager().SetClientTypes(kPointingTypes);
    ASSERT_TRUE(Mobility::GetAntennaClientManager().Reload(
        MakeOptions("[MOBILE]\nis_mobile = 1\n[ANTENNA]\nmanufacturer = Test\nmodel = Pointing\n")));
    Pointing().gain = 3.75f;
    Fix(10, 0);
    InstallMap(MapText("2:128,50;"));
    ASSERT_TRUE(hooks.get_map_gain(&map_power, &antenna_gain));
    EXPECT_EQ(1000 + (4000 * 128) / 256, map_power);
    EXPECT_EQ(3, antenna_gain);
    ASSERT_TRUE(carrier_lookup(&first, &second, &third));
    EXPECT_EQ(1000 + (4000 * 128) / 256, first);
    EXPECT_EQ(3000, second);
    EXPECT_EQ(3.75f, third);
    // The hub's positions go to the current client with the skew-debug flag.
    Pointing().positions.clear();
    const uint32_t words[3] = {0x3f800000u, 2, 3};
    hooks.on_geo_location(words, true);
    hooks.on_geo_location(words, false);
    EXPECT_EQ(Pointing().positions, (std::vector<std::pair<uint32_t, bool>>{
                                        {0x3f800000u, true}, {0x3f800000u, false}}));
    // The ACM status's antenna byte is the current client's.
    EXPECT_EQ(hooks.antenna_state(), 0x5A);
}

TEST_F(BeamSelectorTest, ZoneBeamValuesComeFromTheMapLatchedAtFirstUse)
{
    Load(Beams());
    Fix(10, 0);
    InstallMap(MapText("2:255,50; 3:10,77;", ", zone_beam_start=2"));
    EXPECT_EQ(50, selector().GetMapCellValue(1));
    EXPECT_EQ(77, selector().GetMapCellValue(2));
    EXPECT_EQ(0, selector().GetMapCellValue(3));
}

TEST_F(BeamSelectorTest, SwitchesGrowTheTimeoutUpToTheMaximumAcrossRestarts)
{
    Load(Beams());
    selector().SwitchToBeam(3, "Map or Location");
    EXPECT_EQ("600000", StateValue("TIMEOUT", "timeout"));
    Load(Beams());  // the restart
    EXPECT_EQ(3, selector().GetCurrentBeam());
    selector().SwitchToBeam(1, "Map or Location");
    EXPECT_EQ("900000", StateValue("TIMEOUT", "timeout"));

    WriteState("[TIMEOUT]\ntimeout = 3600000\n[SELECTED]\nbeam = 1\n[OTHER]\nkey = 1\n");
    Load(Beams());
    selector().SwitchToBeam(3, "Map or Location");
    EXPECT_EQ("3600000", StateValue("TIMEOUT", "timeout"));
    // Exactly the selector's groups, whatever the file held before.
    const std::vector<std::string> groups = {"BEAMSELECTORSTATE_1", "SELECTED", "TIMEOUT"};
    std::vector<std::string> seen = StateGroups();
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(groups, seen);
    EXPECT_EQ("0", StateValue("BEAMSELECTORSTATE_1", "quality")) << "left while in the network";
    EXPECT_EQ(std::vector<int>(3, 1), Resets());
}

TEST_F(BeamSelectorTest, AlternatesKeepTheTimeoutAndRxLockCancelsAPartnerSwitch)
{
    const std::string alternates = "alt_beam_5 = 3\n";
    Load(Beams(alternates));
    EXPECT_EQ(3, selector().GetCurrentBeam()) << "the first alt_beam value starts";
    selector().SwitchToBeam(3, "Map or Location");
    EXPECT_EQ("300000", StateValue("TIMEOUT", "timeout")) << "3 has an alternate";
    selector().SwitchToBeam(1, "Map or Location");
    EXPECT_EQ("600000", StateValue("TIMEOUT", "timeout"));

    // Out of the network with the receiver locked, a switch to the partner is cancelled.
    unlink(StatePath().c_str());
    Resets().clear();
    Load(Beams(alternates));
    ModemLockNotifier().Set(true);
    Fix(10, 0);
    InstallMap(MapText("3:200,90; 2:200,10;"));
    Fix(10.01, 0);
    Advance(300000);
    EXPECT_TRUE(Resets().empty());
    ModemLockNotifier().Set(false);
    Advance(300000);
    EXPECT_EQ(std::vector<int>{1}, Resets());
}

TEST_F(BeamSelectorTest, ACountdownDelaysTheSwitchAndAConsoleSwitchCancelsIt)
{
    RemoteStateNotifier::Instance().Set(true);
    Load(Beams("", "time_until_beamswitch = 30\n"));
    selector().SwitchToBeam(3, "Map or Location");
    for (int second = 1; second <= 30; ++second) {
        Advance(1000);
        ASSERT_TRUE(Resets().empty()) << second;
    }
    Advance(1000);
    EXPECT_EQ(std::vector<int>{1}, Resets());

    // A new run of the program (one countdown per run).
    GetBeamSelector().ResetForTest();
    Resets().clear();
    ASSERT_TRUE(selector().Init(&stack));
    Load(Beams("", "time_until_beamswitch = 30\n"));
    selector().SwitchToBeam(3, "Map or Location");
    Advance(10000);
    EXPECT_EQ("", Run("beamselector switch 1 -f"));
    EXPECT_EQ(std::vector<int>{1}, Resets());
    Advance(60000);
    EXPECT_EQ(std::vector<int>{1}, Resets()) << "the countdown is gone";
    EXPECT_EQ("1", StateValue("SELECTED", "beam"));
}

TEST_F(BeamSelectorTest, ASoftwareDownloadDefersPointingAndRestart)
{
    Mobility::GetAntennaClientManager().SetClientTypes(kPointingTypes);
    ASSERT_TRUE(Mobility::GetAntennaClientManager().Reload(
        MakeOptions("[MOBILE]\nis_mobile = 1\n[ANTENNA]\nmanufacturer = Test\nmodel = Pointing\n")));
    auto* client =
        static_cast<PointingClient*>(Mobility::GetAntennaClientManager().GetCurrentClient());
    ASSERT_NE(nullptr, client);
    RemoteStateNotifier::Instance().Set(true);
    Load(Beams());

    // The hold is released: the antenna points, and pointing done restarts.
    FlashHold::RequestHold();
    {
        LogCapture log;
        selector().SwitchToBeam(3, "Map or Location");
        EXPECT_TRUE(log.Has("print:Image downloading.....wait before pointing antenna..\n"));
    }
    EXPECT_TRUE(Pointing().switches.empty());
    FlashHold::ReleaseHold();
    EXPECT_EQ(std::vector<int>{3}, Pointing().switches);
    EXPECT_TRUE(Resets().empty());
    client->Done();
    EXPECT_EQ(std::vector<int>{1}, Resets());

    // The hold stays: the download timer points the antenna anyway.
    Resets().clear();
    Pointing().switches.clear();
    Load(Beams());
    FlashHold::RequestHold();
    selector().SwitchToBeam(1, "Map or Location");
    Advance(899999);
    EXPECT_TRUE(Pointing().switches.empty());
    Advance(1);
    EXPECT_EQ(std::vector<int>{1}, Pointing().switches);
    client->Done();
    EXPECT_EQ(std::vector<int>{1}, Resets());
    FlashHold::ReleaseHold();

    // Pointing done during an installation: the restart follows its end.
    Resets().clear();
    Load(Beams());
    selector().SwitchToBeam(3, "Map or Location");
    ASSERT_TRUE(FlashHold::Begin());
    client->Done();
    EXPECT_TRUE(Resets().empty());
    EXPECT_TRUE(selector().IsWaitingToRestart());
    FlashHold::End();
    EXPECT_EQ(std::vector<int>{1}, Resets());
}

// A selector that goes while its wait for the download is queued takes the wait with it.
TEST_F(BeamSelectorTest, AQueuedWaitGoesWithTheSelector)
{
    Mobility::GetAntennaClientManager().SetClientTypes(kPointingTypes);
    ASSERT_TRUE(Mobility::GetAntennaClientManager().Reload(MakeOptions(
        "[MOBILE]\nis_mobile = 1\n[ANTENNA]\nmanufacturer = Test\nmodel = Pointing\n")));
    RemoteStateNotifier::Instance().Set(true);
    FlashHold::RequestHold();
    {
        BeamSelector local;
        ASSERT_TRUE(local.Reload(MakeOptions(Beams())));
        ASSERT_TRUE(local.ReloadConsolidated(false));
        LogCapture log;
        local.SwitchToBeam(3, "Map or Location");
        ASSERT_TRUE(log.Has("print:Image downloading.....wait before pointing antenna..\n"));
    }
    // Releasing the hold runs what is queued: nothing of the dead selector.
    FlashHold::ReleaseHold();
    EXPECT_TRUE(Pointing().switches.empty());
    EXPECT_TRUE(Resets().empty());
}

TEST_F(BeamSelectorTest, ConsoleCommands)
{
    RemoteStateNotifier::Instance().Set(true);
    Load("[MOBILE]\nis_mobile = 1\n[BEAMS]\nmaxbeam = 5\nbeam_1 = east\nbeam_3 = far\n"
         "beam_5 = west\nalt_beam_1 = 3\n");
    EXPECT_EQ("Error reading map \n", Run("beamselector txpower gain")) << "no fix";
    Fix(10, 0);
    InstallMap(MapText("2:200,90;"));
    const std::string usage = "Usage: switch n [-f]\n";
    struct Case {
        const char* line;
        std::string output;
    };
    const Case cases[] = {
        {"beamselector control", "Beam commands\n"},
        {"beamselector switch", usage},
        {"beamselector switch abc", usage},
        {"beamselector switch -f", usage},
        {"beamselector switch 3", "Beam not in map. Use -f to force.\n" + usage},
        {"beamselector list",
         "3 is currently selected\n5 = west\n3 = far(Not in map)(Primary)\n"
         "1 = east(Alternate)\n"},
        {"beamselector list x", "Usage: list\n"},
        {"beamselector mapsize 10 400000", ""},
        {"beamselector mapsize", "height=1000,width=360000\n"},
        {"beamselector mapsize 5000", "Usage: mapsize [height width]\n"},
        {"beam debug 0x10", ""},
        {"beam debug", "bmswch_global_debug_level = 16\n"},
        {"beam debug x", ""},
        {"beam debug", "bmswch_global_debug_level = 16\n"},
        {"beam debug 0", ""},
        {"beamselector txpower offset", "Usage : [commisioned power]\n"},
        {"beamselector params debug on", "Enabling BeamSelector Debug output (DebugLevel:3)\n"},
        {"beamselector params debug off", "Quenching BeamSelector Debug output\n"},
        {"beamselector params x", "Usage: stats|params|debug [on|off|level]\n"},
        {"beamselector newmap", "Initiating Map request\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.output, Run(c.line)) << c.line;
    EXPECT_EQ(BeamSelector::kIdle, selector().GetState()) << "newmap";

    // The receive-only toggle, twice.
    EXPECT_EQ("", Run("beamselector rxonly"));
    EXPECT_TRUE(RxOnlyMode::Instance().IsOn());
    EXPECT_EQ("", Run("beamselector rxonly"));
    EXPECT_FALSE(RxOnlyMode::Instance().IsOn());

    // Forced switches: "-f" and any third word; "12abc" reads 12.
    EXPECT_EQ("", Run("beamselector switch 3 -f"));
    EXPECT_EQ("", Run("beamselector switch 3 x"));
    EXPECT_EQ("", Run("beamselector switch 12abc -f"));
    EXPECT_EQ("12", StateValue("SELECTED", "beam"));
    EXPECT_EQ(3u, Resets().size());

    // Switching, locking and receive-only are for administrators.
    session.SetUserLevel(Console::kLevelUser);
    Run("beamselector switch 5 -f");
    Run("beamselector rxonly");
    Run("beamselector lock");
    EXPECT_EQ(3u, Resets().size());
    EXPECT_FALSE(RxOnlyMode::Instance().IsOn());
    EXPECT_FALSE(selector().IsLocked());
    EXPECT_EQ("Usage: mapsize [height width]\n", Run("beamselector mapsize 2000 2000"));
}

TEST_F(BeamSelectorTest, LockStopsBeamLossesAfterTheNextExpiry)
{
    Load(Beams());
    EXPECT_EQ("", Run("beamselector lock"));
    Advance(300000);
    EXPECT_TRUE(Resets().empty()) << "no check while locked";
    RemoteStateNotifier::Instance().Set(true);
    RemoteStateNotifier::Instance().Set(false);
    Advance(300000);
    EXPECT_TRUE(Resets().empty());
}

}  // namespace
}  // namespace Corvane
