#include "mobility/GPS.h"

#include <climits>

#include "mobility/MobilityCommands.h"
#include "mobility/test/MobilityFixture.h"

using namespace Corvane;

namespace {

// A source that records its activations.
class FakeSource : public GPSDevice {
public:
    FakeSource(const char* name, int priority) : GPSDevice(name, priority) {}
    ~FakeSource() override { GetGPS().RemoveDevice(this); }
    void Activate(bool on, int interval_ms) override
    {
        m_device_active = on;
        calls.push_back(std::string(on ? "on " : "off ") + std::to_string(interval_ms));
    }
    std::vector<std::string> calls;
};

class GPSTest : public MobilityTest {
protected:
    void Reload(const std::string& mobile, const std::string& extra = "")
    {
        ASSERT_TRUE(GetGPS().Reload(MakeOptions("[MOBILE]\n" + mobile + extra)));
    }
    GpsListener* Listen()
    {
        listener = new GpsListener;
        handle = Callback::Adopt(listener);
        GetGPS().AddListener(&handle);
        return listener;
    }
    void TearDown() override
    {
        GetGPS().RemoveListener(&handle);
        MobilityTest::TearDown();
    }
    GpsListener* listener = nullptr;
    Callback handle;
};

TEST_F(GPSTest, TheLastEligibleSourceIsSelected)
{
    FakeSource manual("manual", 1), nmea("nmea", 2), skarvel("skarvel", 0);
    GPS& gps = GetGPS();
    EXPECT_FALSE(gps.AddDevice(&manual)) << "not mobile";
    EXPECT_EQ(0, gps.GetDeviceCount());

    Reload("is_mobile = 1\ngps_input = 1\n");
    EXPECT_EQ(15000, gps.GetPollInterval());
    EXPECT_TRUE(gps.AddDevice(&manual));
    EXPECT_TRUE(gps.AddDevice(&nmea));
    EXPECT_FALSE(gps.AddDevice(&skarvel)) << "priority 0 is never chosen";
    EXPECT_EQ((std::vector<std::string>{"on 15000", "off 0"}), manual.calls);
    EXPECT_EQ((std::vector<std::string>{"on 15000"}), nmea.calls);
    EXPECT_TRUE(gps.AddDevice(&manual)) << "the most recently registered wins, whatever priority";
    EXPECT_EQ(3, gps.GetDeviceCount());
    EXPECT_EQ((std::vector<std::string>{"on 15000", "off 0"}), nmea.calls);

    // A removed active source is forgotten (no call) and the selection runs again.
    manual.calls.clear();
    gps.RemoveDevice(&manual);
    EXPECT_EQ(&nmea, gps.GetActiveDevice());
    EXPECT_TRUE(manual.calls.empty());
    EXPECT_EQ("on 15000", nmea.calls.back());
    gps.RemoveDevice(&nmea);
    EXPECT_EQ(nullptr, gps.GetActiveDevice());
    EXPECT_EQ(1, gps.GetDeviceCount());

    // The poll interval command reselects; a 0 interval activates nothing.
    gps.SetPollInterval(0);
    EXPECT_TRUE(gps.AddDevice(&manual) == false);
    EXPECT_TRUE(manual.calls.empty());
    gps.SetPollInterval(2000);
    EXPECT_EQ((std::vector<std::string>{"on 2000"}), manual.calls);
}

TEST_F(GPSTest, IntervalsFollowTheOptionsAndTheAcquisitionState)
{
    GPS& gps = GetGPS();
    const struct {
        std::string text;
        int poll, acquisition, fail;
    } cases[] = {
        {"is_mobile = 0\nlatlong_interval = 20\n", 0, 0, 0},
        {"is_mobile = 1\n", 15000, 15000, 10000},
        {"is_mobile = 1\ngps_input = 2\n", 300000, 300000, 10000},
        {"is_mobile = 1\nlatlong_interval = 0\n", 0, 0, 10000},
        {"is_mobile = 1\nlatlong_interval = 4000000\nlatlong_fail_interval = 2147484\n", INT_MAX,
         INT_MAX, INT_MAX},
        {"is_mobile = 1\nlatlong_interval = 2147483\nlatlong_fail_interval = 3\n", 2147483000,
         2147483000, 3000},
        {"is_mobile = 1\nlatlong_acq_interval = 2\n", 15000, 15000, 10000},
    };
    for (const auto& c : cases) {
        gps.ResetForTest();
        ASSERT_TRUE(gps.Reload(MakeOptions("[MOBILE]\n" + c.text)));
        EXPECT_EQ(c.poll, gps.GetPollInterval()) << c.text;
        EXPECT_EQ(c.acquisition, gps.GetAcquisitionInterval()) << c.text;
        EXPECT_EQ(c.fail, gps.GetFailInterval()) << c.text;
    }

    // Type 4: every second until the remote is in the network (or receive-only).
    gps.ResetForTest();
    ASSERT_TRUE(gps.Reload(MakeOptions("[OPTIONS_FILE]\nmobile_remote_type = 4\n[MOBILE]\n"
                                       "is_mobile = 1\nlatlong_acq_interval = 1\n")));
    const struct {
        int state;
        bool rx_only;
        bool valid;
        int interval;
    } steps[] = {{kAcquisitionNone, false, true, 1000},
                 {kAcquisitionSweeping, false, true, 1000},
                 {kAcquisitionCarrierDetected, false, true, 1000},
                 {kAcquisitionInNetwork, false, true, 15000},
                 {kAcquisitionInMeshNetwork, false, true, 15000},
                 {kAcquisitionSweeping, true, true, 15000},
                 {kAcquisitionSweeping, false, false, 10000}};
    for (const auto& s : steps) {
        RxOnlyMode::Instance().ResetForTest();
        if (s.rx_only) {
            struct Nobody : CallbackBuffer1<bool> {
                void Invoke(bool) override {}
            };
            auto subscriber = CallbackRef<CallbackBuffer1<bool>>::Adopt(new Nobody);
            RxOnlyMode::Instance().Subscribe(subscriber.Get());
            RxOnlyMode::Instance().Enter(RXONLY_OWNER_BEAM_SELECTOR);
        }
        SetRemoteAcquisitionState(s.state);
        EXPECT_EQ(s.interval, gps.SetGPS(1, 2, 0, 0, s.valid)) << s.state << s.rx_only;
        RxOnlyMode::Instance().ResetForTest();
    }
}

TEST_F(GPSTest, WithoutValidationEveryFixIsStoredAndTheListenersCalled)
{
    // gps_validation_active is ignored with the manual input.
    Reload("is_mobile = 1\ngps_input = 0\ngps_validation_active = 1\n");
    GpsListener* heard = Listen();
    Callback empty;
    GetGPS().AddListener(&empty);  // a handle without a buffer is skipped
    EXPECT_EQ(15000, GetGPS().SetGPS(10, 20, 0, 0, true));
    EXPECT_EQ(15000, GetGPS().SetGPS(90000000, 20, 0, 0, true));
    EXPECT_EQ(10000, GetGPS().SetGPS(30, 40, 0, 0, false));
    std::vector<GpsListener::Seen> expected = {
        {10, 20, true}, {90000000, 20, true}, {30, 40, false}};
    EXPECT_EQ(expected, heard->seen);
    GetGPS().RemoveListener(&empty);

    // A second registration of the same handle replaces the first.
    GetGPS().AddListener(&handle);
    GetGPS().SetGPS(1, 1, 0, 0, true);
    EXPECT_EQ(4u, heard->seen.size());
    GetGPS().RemoveListener(&handle);
    GetGPS().SetGPS(1, 1, 0, 0, true);
    EXPECT_EQ(4u, heard->seen.size());
}

TEST_F(GPSTest, ValidationJudgesEachFixAgainstTheLastAccepted)
{
    // 36 mph: 16.09344 m per whole second.
    Reload("is_mobile = 1\ngps_input = 2\ngps_validation_active = 1\n"
           "vehicle_speed_in_mph = 36\nlatlong_interval = 5\n");
    GpsListener* heard = Listen();
    const int kLat = 45000000;
    const int k10m = 90;  // micro-degrees of latitude, about 10 m
    const struct {
        uint32_t after_ms;
        int lat;
        bool valid;
        int interval;    // SetGPS's result
        int stored_lat;  // the position in use afterwards
        bool stored_valid;
        int state;
    } steps[] = {
        {0, kLat, true, 5000, kLat, true, GPS::kValidationTracking},       // first: accepted
        {500, kLat + k10m, true, 1000, kLat, true, GPS::kValidationInit},  // 0 s allowed
        {1000, kLat + 2 * k10m, true, 1000, kLat, true, GPS::kValidationTracking},  // re-init
        {1000, kLat + 3 * k10m, true, 5000, kLat + 3 * k10m, true, GPS::kValidationTracking},
        {1000, kLat + 5 * k10m, true, 1000, kLat + 3 * k10m, true, GPS::kValidationInit},
        {1000, kLat + 50 * k10m, true, 1000, kLat + 3 * k10m, true, GPS::kValidationTracking},
        {1000, kLat + 90 * k10m, true, 1000, kLat + 3 * k10m, true, GPS::kValidationInit},
        {1000, kLat, true, 1000, kLat + 3 * k10m, true, GPS::kValidationTracking},
        {100, kLat + 50 * k10m, true, 1000, kLat + 3 * k10m, false, GPS::kValidationInit},
        // A not-valid report: listeners called, nothing stored, the fail interval.
        {1000, kLat, false, 10000, kLat + 3 * k10m, false, GPS::kValidationInit},
    };
    int n = 0;
    for (const auto& s : steps) {
        tick.Advance(s.after_ms);
        EXPECT_EQ(s.interval, GetGPS().SetGPS(s.lat, 1000, 0, 0, s.valid)) << "step " << n;
        EXPECT_EQ(s.stored_lat, GetGPS().GetLatitude()) << "step " << n;
        EXPECT_EQ(s.stored_valid, GetGPS().IsValid()) << "step " << n;
        EXPECT_EQ(s.state, GetGPS().GetValidationState()) << "step " << n;
        ++n;
    }
    EXPECT_EQ(10u, heard->seen.size()) << "every report calls the listeners";
}

TEST_F(GPSTest, RepeatedRejectionsMarkThePositionNotValid)
{
    Reload("is_mobile = 1\ngps_input = 2\ngps_validation_active = 1\nvehicle_speed_in_mph = 1\n");
    EXPECT_EQ(300000, GetGPS().SetGPS(10000000, 0, 0, 0, true));
    // Jumps of a degree each second: rejected, re-initialised, rejected ...
    int rejections = 0;
    for (int i = 1; i <= 8; ++i) {
        tick.Advance(1000);
        int interval = GetGPS().SetGPS(10000000 + i * 1000000, 0, 0, 0, true);
        EXPECT_EQ(1000, interval);
        if (GetGPS().GetValidationState() == GPS::kValidationInit)
            ++rejections;
        EXPECT_EQ(GetGPS().GetInvalidCount() <= 2, GetGPS().IsValid()) << i;
    }
    EXPECT_EQ(4, rejections);
    EXPECT_EQ(4, GetGPS().GetInvalidCount());
}

TEST_F(GPSTest, NmeaInputNeedsANewSentenceForEachValidatedFix)
{
    Reload("is_mobile = 1\ngps_input = 1\ngps_validation_active = 1\n");
    EXPECT_EQ(1000, GetGPS().SetGPS(1000000, 0, 0, 0, true)) << "no new sentence";
    EXPECT_EQ(GPS::kValidationInit, GetGPS().GetValidationState()) << "nothing changed";
    GetGPS().SetNewNmeaData();
    EXPECT_EQ(15000, GetGPS().SetGPS(1000000, 0, 0, 0, true));
    EXPECT_EQ(1000000, GetGPS().GetLatitude());
}

TEST_F(GPSTest, ValidationReferenceAtZeroAcceptsEverything)
{
    Reload("is_mobile = 1\ngps_input = 2\ngps_validation_active = 1\n");
    LogCapture log;
    ASSERT_TRUE(GetGPS().Reload(MakeOptions("[MOBILE]\nis_mobile = 1\ngps_input = 2\n"
                                            "gps_validation_active = 1\n")));
    EXPECT_TRUE(log.HasPart("0:GPS Validation is active. Vehicle speed(mph) 1000 dist in a "
                            "sec(m) 447.04"))
        << log.Text();
    EXPECT_EQ(300000, GetGPS().SetGPS(0, 0, 0, 0, true));
    EXPECT_EQ(300000, GetGPS().SetGPS(50000000, 50000000, 0, 0, true));
    EXPECT_EQ(50000000, GetGPS().GetLatitude());
}

TEST_F(GPSTest, ConsoleCommands)
{
    Reload("is_mobile = 1\n");
    EXPECT_EQ(nullptr, Console::RootCommand()->FindChild("gpspollinterval")) << "no modem control";
    RemoteModem("Hub_Rx_Slave");
    Reload("is_mobile = 1\n");
    EXPECT_EQ(nullptr, Console::RootCommand()->FindChild("gpspollinterval")) << "a hub";
    RemoteModem("remote");
    for (int i = 0; i < 3; ++i)
        Reload("is_mobile = 1\n");
    int copies = 0;
    for (Console::Command* c : Console::RootCommand()->Children())
        copies += std::string(c->GetName()) == "gpspollinterval";
    EXPECT_EQ(1, copies) << "registered once, whatever the reloads";
    // So is a command below another word.
    Console::Command* nested = AddMobilityCommand(Console::kMaskAnyLevel, MobilityControlCommand,
                                                  this, "gpstest/nested", "a nested command");
    ASSERT_NE(nullptr, nested);
    EXPECT_EQ(nested, AddMobilityCommand(Console::kMaskAnyLevel, MobilityControlCommand, this,
                                         "gpstest/nested", "a nested command"));
    int below = 0;
    for (Console::Command* c : Console::RootCommand()->FindChild("gpstest")->Children())
        below += c != nullptr;
    EXPECT_EQ(1, below);
    ASSERT_NE(nullptr, Console::RootCommand()->FindChild("gpsvalidationstatus"));

    const struct {
        uint32_t level;
        const char* line;
        const char* output;
        int interval;
    } cases[] = {
        {Console::kLevelAdmin, "gpspollinterval", "GPS Poll Interval (millisec) is 15000\n", 15000},
        {Console::kLevelAdmin, "gpspollinterval help",
         "Usage: gpspollinterval <interval in sec> \n", 15000},
        {Console::kLevelAdmin, "gpspollinterval 0", "GPS Poll Interval must be greater than 0\n",
         15000},
        {Console::kLevelAdmin, "gpspollinterval abc", "GPS Poll Interval must be greater than 0\n",
         15000},
        {Console::kLevelAdmin, "gpspollinterval -5", "GPS Poll Interval must be greater than 0\n",
         15000},
        {Console::kLevelAdmin, "gpspollinterval 2147484",
         "Usage: gpspollinterval <interval in sec> \n", 15000},
        {Console::kLevelAdmin, "gpspollinterval 2147483",
         "GPS Poll Interval (millisec) is changed to 2147483000\n", 2147483000},
        {Console::kLevelAdmin, "gpspollinterval 1",
         "GPS Poll Interval (millisec) is changed to 1000\n", 1000},
        {Console::kLevelAdmin, "gpspollinterval 20",
         "GPS Poll Interval (millisec) is changed to 20000\n", 20000},
        {Console::kLevelUser, "gpspollinterval 30", "Usage: gpspollinterval <interval in sec> \n",
         20000},
        {Console::kLevelUser, "gpspollinterval", "GPS Poll Interval (millisec) is 20000\n", 20000},
    };
    for (const auto& c : cases) {
        session.SetUserLevel(c.level);
        EXPECT_EQ(c.output, Run(c.line)) << c.line;
        EXPECT_EQ(c.interval, GetGPS().GetPollInterval()) << c.line;
    }

    session.SetUserLevel(Console::kLevelUser);
    GetGPS().SetGPS(-12345678, 98765432, 0, 0, true);
    EXPECT_EQ("Currently GPS is set as Lat: -12345 and Lng: 98765\n"
              "Current GPS value validity as reported by the device: valid \n"
              "GPS Validation not active \n",
              Run("gpsvalidationstatus"));
    Reload("is_mobile = 1\ngps_input = 1\ngps_validation_active = 1\n");
    GetGPS().SetGPS(0, 0, 0, 0, false);
    EXPECT_EQ("Currently GPS is set as Lat: -12345 and Lng: 98765\n"
              "Current GPS value validity as reported by the device: invalid \n"
              "GPS Validation active \nGPS Validation is in state: invalid \n",
              Run("gpsvalidationstatus"));
}

}  // namespace
