#include "mobility/GPSDeviceManual.h"

#include "config/InitReload.h"
#include "mobility/test/MobilityFixture.h"

using namespace Corvane;

namespace {

const char kMobileManual[] = "[MOBILE]\nis_mobile = 1\ngps_input = 0\n";

class GPSDeviceManualTest : public MobilityTest {
protected:
    std::string ExtrasFile() { return ReadAll(ExtrasOptionsPath()); }
};

TEST_F(GPSDeviceManualTest, TheConsoleSetsAndShowsTheLocation)
{
    InitAndReload(kMobileManual);
    EXPECT_EQ("latlong = unavailable\n\r", Run("latlong"));
    const struct {
        const char* line;
        const char* output;
    } refused[] = {
        {"latlong 95 N 10 E", "Latitude should be within 0.0 to 90.0 range\n\r"},
        {"latlong -1 N 10 E", "Latitude should be within 0.0 to 90.0 range\n\r"},
        {"latlong abc N 10 E", "Latitude should be within 0.0 to 90.0 range\n\r"},
        {"latlong nan N 10 E", "Latitude should be within 0.0 to 90.0 range\n\r"},
        {"latlong 10x N 10 E", "Latitude should be within 0.0 to 90.0 range\n\r"},
        {"latlong 10 N 180.5 E", "Longitude should be within 0.0 to 180.0 range\n\r"},
        {"latlong 10 N inf E", "Longitude should be within 0.0 to 180.0 range\n\r"},
        {"latlong 10 n 10 E", "Latitude should be N or S\n\r"},
        {"latlong 10 NS 10 E", "Latitude should be N or S\n\r"},
        {"latlong 10 N 10 e", "Longitude should be E or W\n\r"},
        {"latlong 10 N 10", "Usage (moble remotes only): latlong lat N/S lon E/W\n\r"},
        {"latlong 10 N 10 E 5", "Usage (moble remotes only): latlong lat N/S lon E/W\n\r"},
        {"latlong HELP",
         "Usage: latlong [help]\n       latlong <latitude> <N|S> <longitude> <E|W>\n\r"},
    };
    for (const auto& c : refused)
        EXPECT_EQ(c.output, Run(c.line)) << c.line;
    EXPECT_EQ("", ExtrasFile()) << "nothing stored";

    EXPECT_EQ("", Run("latlong 10.5 S 20.25 W"));
    EXPECT_EQ(-10500000, GetGPS().GetLatitude());
    EXPECT_EQ(-20250000, GetGPS().GetLongitude());
    EXPECT_TRUE(GetGPS().IsValid());
    EXPECT_EQ("-10.500000", std::string(ExtrasOptions().GetValue("REMOTE_LOCATION", "lat")));
    EXPECT_EQ("-20.250000", std::string(ExtrasOptions().GetValue("REMOTE_LOCATION", "lon")));
    std::string file = ExtrasFile();
    EXPECT_NE(std::string::npos, file.find("[REMOTE_LOCATION]")) << file;
    EXPECT_NE(std::string::npos, file.find("lat = -10.500000")) << file;
    EXPECT_NE(std::string::npos, file.find("lon = -20.250000")) << file;
    EXPECT_EQ("latlong = 10.500000 S 20.250000 W\n\r", Run("latlong"));

    // A user may look but not set.
    session.SetUserLevel(Console::kLevelUser);
    EXPECT_EQ("latlong = 10.500000 S 20.250000 W\n\r", Run("latlong"));
    EXPECT_EQ("Usage (moble remotes only): latlong lat N/S lon E/W\n\r", Run("latlong 1 N 1 E"));
    EXPECT_EQ(-10500000, GetGPS().GetLatitude());

    // The next start (a reload with the stored extras) reports the location again.
    GetGPSDeviceManual().ResetForTest();
    GetGPS().ResetForTest();
    ASSERT_TRUE(LoadExtrasOptions());
    ASSERT_TRUE(InitReload::ReloadAll(MakeOptions(kMobileManual), false));
    EXPECT_TRUE(GetGPSDeviceManual().IsLocationLoaded());
    EXPECT_EQ(-10500000, GetGPS().GetLatitude());
    EXPECT_TRUE(GetGPS().IsValid());
}

TEST_F(GPSDeviceManualTest, ShownHemispheres)
{
    InitAndReload(kMobileManual);
    const struct {
        int lat, lng;
        const char* shown;
    } cases[] = {
        {0, 0, "latlong = 0.000000 S 0.000000 W\n\r"},
        {45000000, 190000000, "latlong = 45.000000 N 170.000000 W\n\r"},
        {-45000000, 180000000, "latlong = 45.000000 S 180.000000 W\n\r"},
        {1000000, 179000000, "latlong = 1.000000 N 179.000000 E\n\r"},
    };
    for (const auto& c : cases) {
        GetGPS().SetGPS(c.lat, c.lng, 0, 0, true);
        EXPECT_EQ(c.shown, Run("latlong")) << c.lat << " " << c.lng;
    }
}

TEST_F(GPSDeviceManualTest, BoardAndInstallationLimits)
{
    InitAndReload(std::string(kMobileManual) + "[MODEM_INSTALLATION]\nsecure_location = 1\n");
    GetGPS().SetGPS(1, 1, 0, 0, true);
    EXPECT_EQ("Usage: latlong [help]\n       latlong <latitude> <N|S> <longitude> <E|W>\n\r",
              Run("latlong"));
    Model(128);
    EXPECT_EQ("Command Not Supported for This Board!\r\n", Run("latlong"));
    EXPECT_EQ("Command Not Supported for This Board!\r\n", Run("latlong 1 N 1 E"));
}

TEST_F(GPSDeviceManualTest, AFixedRemoteReportsItsInstalledLocation)
{
    InitAndReload("[MODEM_INSTALLATION]\nremote_lat = -33.5\nremote_long = 151.25\n");
    EXPECT_EQ(-33500000, GetGPS().GetLatitude());
    EXPECT_EQ(151250000, GetGPS().GetLongitude());
    EXPECT_TRUE(GetGPS().IsValid());
    EXPECT_EQ(0, GetGPS().GetDeviceCount());
    EXPECT_EQ("Usage (moble remotes only): latlong lat N/S lon E/W\n\r", Run("latlong 1 N 1 E"));

    LogCapture log;
    EXPECT_FALSE(SetManualGpsLocation(1.0f, 2.0f));
    EXPECT_TRUE(log.Has("0:Not a mobile remote\n"));
    EXPECT_EQ(-33500000, GetGPS().GetLatitude());

    // Installed values that do not fit an int saturate instead of being undefined.
    ASSERT_TRUE(InitReload::ReloadAll(
        MakeOptions("[MODEM_INSTALLATION]\nremote_lat = 1e300\nremote_long = -1e300\n"), false));
    EXPECT_EQ(INT32_MAX, GetGPS().GetLatitude());
    EXPECT_EQ(INT32_MIN, GetGPS().GetLongitude());
}

TEST_F(GPSDeviceManualTest, AMobileRemoteWithoutAStoredLocation)
{
    InitAndReload(std::string(kMobileManual) + "[MODEM_INSTALLATION]\nremote_long = 20.5\n");
    EXPECT_EQ(&GetGPSDeviceManual(), GetGPS().GetActiveDevice());
    EXPECT_EQ(GPSDevice::kNoFix, GetGPSDeviceManual().GetFixState());
    EXPECT_EQ(0, GetGPS().GetLatitude());
    EXPECT_EQ(20500000, GetGPS().GetLongitude());
    EXPECT_FALSE(GetGPS().IsValid());

    // The activation's report, then the poll timer under the stack manager.
    GpsListener* heard = new GpsListener;
    Callback handle = Callback::Adopt(heard);
    GetGPS().AddListener(&handle);
    tick.Advance(15000);
    stack.FireExpired();
    ASSERT_EQ(1u, heard->seen.size());
    EXPECT_FALSE(heard->seen[0].valid);
    tick.Advance(9999);
    stack.FireExpired();
    EXPECT_EQ(1u, heard->seen.size());
    tick.Advance(1);
    stack.FireExpired();
    EXPECT_EQ(2u, heard->seen.size()) << "not valid: again after the fail interval";

    // The NMS's location applies at once and is stored.
    EXPECT_TRUE(SetManualGpsLocation(12.5f, -7.25f));
    EXPECT_EQ(12500000, GetGPS().GetLatitude());
    EXPECT_EQ(-7250000, GetGPS().GetLongitude());
    EXPECT_TRUE(GetGPS().IsValid());
    EXPECT_EQ("12.500000", std::string(ExtrasOptions().GetValue("REMOTE_LOCATION", "lat")));
    GetGPS().RemoveListener(&handle);
}

TEST_F(GPSDeviceManualTest, WithNmeaInputTheLocationFeedsTheReceiver)
{
    InitAndReload("[MOBILE]\nis_mobile = 1\ngps_input = 1\n");
    EXPECT_EQ(&GetGPSdeviceNMEA(), GetGPS().GetActiveDevice());
    EXPECT_EQ("", Run("latlong 10 N 20 E"));
    EXPECT_FLOAT_EQ(10.0f, GetGPSdeviceNMEA().GetHeldLatitude());
    EXPECT_FLOAT_EQ(20.0f, GetGPSdeviceNMEA().GetHeldLongitude());
    EXPECT_EQ(10000000, GetGPS().GetLatitude());
    EXPECT_FALSE(GetGPS().IsValid()) << "a first fix is reported as not valid";
    EXPECT_EQ(nullptr, ExtrasOptions().GetGroup("REMOTE_LOCATION")) << "not stored";
}

}  // namespace
