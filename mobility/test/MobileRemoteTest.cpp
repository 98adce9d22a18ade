/*
 * Feeds GPS reports to a mobile remote and checks the transmit mute, the position events and the
 * round-trip delays that follow. The fixture makes the object through MakeMobileRemote and runs
 * Init; the tests then load options, and a Fix reaches the remote as a GPS listener. The mute
 * compares the cosine of the angle between the remote and the point under the satellite with a
 * minimum derived from the look angle. Events also depend on the fixture's clock, tick.
 */
#include "mobility/MobileRemote.h"

#include <cmath>
#include <cstring>

#include "hw/MobileHooks.h"
#include "mobility/test/MobilityFixture.h"

using namespace Corvane;

namespace {

// Sets neither look angle nor satellite longitude; without them the satellite stands over
// longitude 0 and a fix at latitude 75 mutes.
const char kMobile[] = "[MOBILE]\nis_mobile = 1\ngps_input = 2\n";

class MobileRemoteTest : public MobilityTest {
protected:
    void SetUp() override
    {
        MobilityTest::SetUp();
        made = MakeMobileRemote(nullptr);
        ASSERT_NE(nullptr, made) << "RegisterMobilityHooks installs the maker";
        remote = static_cast<Mobility::MobileRemote*>(made.get());
        ASSERT_TRUE(remote->Init());
    }
    void TearDown() override
    {
        // The remote goes before the base teardown, since its destructor still has to leave GPS
        // and free its mute bit.
        made.reset();
        MobilityTest::TearDown();
    }
    void Reload(const std::string& text)
    {
        Options* options = MakeOptions(text);
        ASSERT_TRUE(GetGPS().Reload(options));
        ASSERT_TRUE(remote->Reload(options));
    }
    // A valid fix at latitude / longitude in degrees.
    void Fix(double lat, double lon)
    {
        GetGPS().SetGPS(DegreesToMicro(lat), DegreesToMicro(lon), 0, 0, true);
    }
    bool Muted() const { return (GetTxDisableMask() & remote->GetMuteOwner()) != 0; }

    std::unique_ptr<MobileRemote> made;
    Mobility::MobileRemote* remote = nullptr;
};

TEST_F(MobileRemoteTest, MutesBelowTheMinimumLookAngle)
{
    Reload(std::string(kMobile) + "[SATELLITE]\nmin_look_angle = 10\n");
    // A look angle of 10 degrees puts the edge at acos(0.15127 * cos 10) - 10 = 71.43 degrees from
    // the point under the satellite, and cos 71.43 = 0.3184; hence 71 passes and 72 mutes.
    EXPECT_NEAR(0.3184, remote->GetMinimumProjection(), 5e-5);
    EXPECT_EQ(0x80000000u, remote->GetMuteOwner());
    char names[32][kTxDisableNameSize];

    const struct {
        double lat, lon;
        bool muted;
    } steps[] = {{60, 0, false}, {75, 0, true},  {0, 71, false},
                 {0, 72, true},  {-75, 0, true}, {-60, 10, false}};
    for (const auto& s : steps) {
        Fix(s.lat, s.lon);
        EXPECT_EQ(s.muted, Muted()) << s.lat << " " << s.lon;
        if (s.muted) {
            ASSERT_EQ(1, ListTxDisableOwners(names));
            EXPECT_EQ("MobileRemote", std::string(names[0], strnlen(names[0], 32)));
        }
    }
    EXPECT_NEAR(0.5 * std::cos(10 * M_PI / 180), remote->GetCurrentProjection(), 1e-6);

    // A report without a fix leaves the mute as it was.
    Fix(75, 0);
    GetGPS().SetGPS(0, 0, 0, 0, false);
    EXPECT_TRUE(Muted());
    Fix(60, 0);
    EXPECT_FALSE(Muted());
}

TEST_F(MobileRemoteTest, TheComparisonIsStrictAndTheSatelliteLongitudeIsSigned)
{
    // The minimum projection of 0 degrees against a remote exactly that far away.
    Reload(std::string(kMobile) + "[SATELLITE]\nmin_look_angle = 0\n"
                                  "[MODEM_INSTALLATION]\nspacecraft_long = 270\n");
    // Longitudes above 180 fold by 360: 270 becomes -90, while 180 below stays as it is.
    EXPECT_FLOAT_EQ(-90.0f, remote->GetSpacecraftLongitude());
    // Earth radius over orbit radius, 6378.1 / 42164.2.
    EXPECT_NEAR(0.15126813742463988, remote->GetMinimumProjection(), 1e-12);
    Fix(0, -90);
    EXPECT_FALSE(Muted());
    Fix(0, 90);
    EXPECT_TRUE(Muted()) << "the far side of the Earth";

    Reload(std::string(kMobile) + "[MODEM_INSTALLATION]\nspacecraft_long = 180\n");
    EXPECT_FLOAT_EQ(180.0f, remote->GetSpacecraftLongitude());
    Reload(std::string(kMobile) + "[MODEM_INSTALLATION]\nspacecraft_long = -45.5\n");
    EXPECT_FLOAT_EQ(-45.5f, remote->GetSpacecraftLongitude());

    // Exactly at the minimum projection: muted.
    Reload(std::string(kMobile) + "[SATELLITE]\nmin_look_angle = 90\n");
    EXPECT_NEAR(1.0, remote->GetMinimumProjection(), 1e-9);
    Fix(0, 0);
    EXPECT_TRUE(Muted());
}

TEST_F(MobileRemoteTest, PositionEventsAtTheReportingInterval)
{
    Reload(kMobile);
    tick.Set(0);
    Fix(75, 0);  // 0 s: not yet 30 s after "last report" 0
    EXPECT_TRUE(Events().empty());
    tick.Set(30000);
    Fix(75, 0);
    // Only 15 s after the event at 30000, and 59999 is still 1 ms short of the interval: neither
    // fix sends one.
    tick.Set(45000);
    Fix(10.25, -20.5);
    tick.Set(59999);
    Fix(75, 0);
    tick.Set(60000);
    // 200.5 folds to -159.5, printed as 159.5 W. The two reports without a fix share this tick and
    // both send an event, so the interval does not hold them back.
    Fix(-10.25, 200.5);
    GetGPS().SetGPS(0, 0, 0, 0, false);
    GetGPS().SetGPS(0, 0, 0, 0, false);
    std::vector<std::string> expected = {
        "4/11:LAT-LONG : [LAT = 75.0000000N LONG = 0.0000000E](muted)",
        "4/11:LAT-LONG : [LAT = 10.2500000S LONG = 159.5000000W](muted)",
        "4/11:LAT-LONG:[ Not Available ]",
        "4/11:LAT-LONG:[ Not Available ]",
    };
    EXPECT_EQ(expected, Events());

    // A secure location sends neither.
    Events().clear();
    Reload(std::string(kMobile) + "[MODEM_INSTALLATION]\nsecure_location = 1\n");
    // 140 s after the last position event, so the interval cannot be what keeps the list empty.
    tick.Set(200000);
    Fix(75, 0);
    EXPECT_TRUE(Muted()) << "the mute still follows";
    GetGPS().SetGPS(0, 0, 0, 0, false);
    EXPECT_TRUE(Events().empty());
}

TEST_F(MobileRemoteTest, RoundTrips)
{
    Reload(kMobile);
    CartesianPoint satellite;
    satellite.x = 42164.2f;
    CartesianPoint ground;
    ground.x = 6378.1f;
    // Four legs of 35786.1 km at 299792.458 km/s give 0.4775 s.
    EXPECT_NEAR(4 * (42164.2 - 6378.1) / 299792.458,
                remote->ComputeRoundTripDelay(satellite, ground), 1e-6);
    EXPECT_NEAR(0.4775, remote->ComputeRoundTripDelay(satellite, ground), 1e-4);

    EXPECT_EQ(-1.0, remote->GetPositions(satellite, ground)) << "no valid fix";
    Fix(0, 0);
    EXPECT_NEAR(4 * (42164.2 - 6378.1) / 299792.458, remote->GetPositions(satellite, ground), 1e-6);
    EXPECT_FLOAT_EQ(6378.1f, remote->GetRemotePoint().x);
    Fix(0, 90);
    // A quarter turn away, the remote's leg is the hypotenuse, 42643.9 km; the other leg stays
    // 35786.1 km and both count twice, 0.5232 s.
    double slant = std::sqrt(42164.2 * 42164.2 + 6378.1 * 6378.1);
    EXPECT_NEAR((42164.2 - 6378.1 + slant) * 2 / 299792.458,
                remote->GetPositions(satellite, ground), 1e-6);
}

TEST_F(MobileRemoteTest, BoardsAndRoles)
{
    Model(128);
    LogCapture log;
    // Called directly, as the fixture's Reload asserts success.
    EXPECT_FALSE(remote->Reload(MakeOptions(kMobile)));
    EXPECT_TRUE(log.Has("0:Mobile support not availabe on this board\n"));
    EXPECT_TRUE(remote->Reload(MakeOptions("[MOBILE]\nis_mobile = 0\n"))) << "fixed: fine";

    // A hub does nothing on reports.
    Model(103);
    Reload(kMobile);
    RemoteModem("Hub_RxTx_Solo");
    Fix(75, 0);
    EXPECT_FALSE(Muted());
    RemoteModem("Remote");
    Fix(75, 0);
    EXPECT_TRUE(Muted());

    // Gone: its listener leaves GPS and its owner bit is freed.
    made.reset();
    EXPECT_EQ(0u, GetTxDisableMask());
    GetGPS().SetGPS(0, 0, 0, 0, false);  // would call a dead listener
}

}  // namespace
