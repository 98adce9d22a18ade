// The angle tables and the skew manager: interpolation, the skew limit from the GPS
// position and the satellite longitude, the skew states, the C/N adjustment and "skew".
#include "mobility/SkewPSD.h"

#include <cmath>
#include <cstring>

#include "mobility/AntennaClient.h"
#include "mobility/test/MobilityFixture.h"

namespace Corvane {
namespace {

using Mobility::GeoLocationRecord;
using Mobility::Skarvel::SkewPSD;

TEST(AngleTableTest, LookupInterpolatesBetweenTheDefinedAngles)
{
    const struct {
        const char* keys;
        int angle;
        float value, mid;
    } cases[] = {
        {"Gain_10 = 30\nGain_20 = 34\n", 15, 32, 32},
        // Below the smallest: between (0, value of the largest angle) and the smallest.
        {"Gain_10 = 30\nGain_20 = 34\n", 5, 32, 32},
        {"Gain_10 = 30\nGain_20 = 34\n", 0, 34, 32},
        {"Gain_10 = 30\nGain_20 = 34\n", 40, 34, 32},
        {"Gain_10 = 30\nGain_20 = 34\n", 10, 30, 32},
        {"Gain_10 = 30\nGain_20 = 34\n", 20, 34, 32},
        // Beyond 90 the bracket's upper end stays at 90.
        {"Gain_10 = 30\nGain_20 = 34\n", 100, 34, 32},
        // -1000 or less is no entry; the midpoint truncates toward zero.
        {"Gain_0 = -1000\nGain_30 = -7\nGain_60 = 0\nGain_90 = -2000\n", 45, -3.5f, -4},
        {"Gain_0 = 10\nGain_30 = 4\nGain_90 = 0\n", 15, 7, 5},
        {"Gain_0 = 10\nGain_30 = 4\nGain_90 = 0\n", 90, 0, 5},
        {"Gain_0 = 10\nGain_30 = 4\nGain_90 = 0\n", 60, 2, 5},
        // Below 0 with an entry at 0 the bracket collapses: the lower value stands.
        {"Gain_0 = 10\nGain_30 = 4\n", -5, 4, 7},
        {"Gain_0 = 10\n", -5, 10, 10},
        {"Gain_5 = 8\n", 5, 8, 8},
    };
    for (const auto& c : cases) {
        AngleTable table("ANTENNA", "Gain_", 90);
        Options options;
        ASSERT_TRUE(options.Parse((std::string("[ANTENNA]\n") + c.keys).c_str(), true));
        table.Load(&options);
        float value = -99, mid = -99;
        ASSERT_TRUE(table.Lookup(c.angle, value, mid)) << c.keys;
        EXPECT_FLOAT_EQ(c.value, value) << c.keys << " at " << c.angle;
        EXPECT_FLOAT_EQ(c.mid, mid) << c.keys << " at " << c.angle;
    }
}

TEST(AngleTableTest, LoadKeepsTheTableWithoutItsGroupAndEmptiesItWithoutKeys)
{
    AngleTable table("ANTENNA", "Skew_", 90);
    float value = -1, mid = -1;
    EXPECT_FALSE(table.Lookup(10, value, mid));
    EXPECT_EQ(-1, value) << "outputs untouched";
    Options options;
    ASSERT_TRUE(options.Parse("[ANTENNA]\nSkew_0 = 3\nSkew_90 = 1\nSkew_91 = 5\n", true));
    table.Load(&options);
    EXPECT_EQ(2, table.Count()) << "indices 0 to 90 only";
    ASSERT_TRUE(options.Parse("[OTHER]\nSkew_0 = 9\n", true));
    table.Load(&options);
    EXPECT_EQ(2, table.Count()) << "no group: unchanged";
    ASSERT_TRUE(options.Parse("[ANTENNA]\nGain_0 = 9\n", true));
    table.Load(&options);
    EXPECT_TRUE(table.IsEmpty());
}

int g_map_gain = 1500;
bool g_map_ok = true;
bool FakeMapGain(int& gain)
{
    gain = g_map_gain;
    return g_map_ok;
}

struct SkewLog : CallbackBuffer1<float> {
    void Invoke(float limit) override { limits.push_back(limit); }
    std::vector<float> limits;
};

GeoLocationRecord Vector(float x, float y)
{
    GeoLocationRecord record = {};
    memcpy(&record.words[0], &x, 4);
    memcpy(&record.words[1], &y, 4);
    return record;
}

class SkewPSDTest : public MobilityTest {
protected:
    void SetUp() override
    {
        MobilityTest::SetUp();
        g_map_gain = 1500;
        g_map_ok = true;
        Fresh();
    }
    // A new skew manager with a new log of its limits.
    void Fresh()
    {
        skew.reset();
        skew.reset(new SkewPSD);
        log = new SkewLog;
        skew->SetSkewCallback(log);
        log->Release();
    }
    // How many skew computations the trace set at level 3 has shown so far.
    int Computations()
    {
        trace += session.Take();
        int count = 0;
        for (size_t at = trace.find("CalculateSkewAngle"); at != std::string::npos;
             at = trace.find("CalculateSkewAngle", at + 1))
            ++count;
        return count;
    }
    void TearDown() override
    {
        skew.reset();
        SkewPSD::SetMapGainSource(nullptr);
        MobilityTest::TearDown();
    }
    void Load(const std::string& text) { ASSERT_TRUE(skew->Reload(MakeOptions(text))); }
    void Fix(double latitude, double longitude, bool valid = true)
    {
        GetGPS().SetGPS(DegreesToMicro(latitude), DegreesToMicro(longitude), 0, 0, valid);
    }
    void Satellite(float degrees) { skew->OnSatLongUpdate(Vector(0, 0), true, degrees); }

    std::unique_ptr<SkewPSD> skew;
    SkewLog* log = nullptr;
    std::string trace;
};

TEST_F(SkewPSDTest, TheLimitIsTheLevelFlightSkewPlusTheMarginAtMost90)
{
    // At the satellite's longitude (configured) the limit is exactly the margin.
    Load("[SATELLITE]\nskew_margin = 5\n");
    Fix(45, 20);
    Satellite(20);
    EXPECT_EQ(std::vector<float>({5.0f}), log->limits);
    const struct {
        double latitude, longitude;
        float satellite;
        const char* margin;
        float limit;
    } cases[] = {
        {45, 20, 20, "5", 5},
        {45, -60, -60, "12.5", 12.5f},
        {10, 90, 0, "0", 80},
        {-10, 0, 90, "0", 80},
        {10, 90, 0, "15", 90},
        {60, 30, 0, "0", 16.10211f},  // atan(sin 30 / tan 60)
    };
    for (const auto& c : cases) {
        Fresh();
        Load(std::string("[SATELLITE]\nskew_margin = ") + c.margin + "\n");
        Fix(c.latitude, c.longitude);
        EXPECT_TRUE(log->limits.empty()) << "Start computes nothing";
        skew->OnSatLongUpdate(Vector(cosf(c.satellite * float(M_PI / 180)),
                                     sinf(c.satellite * float(M_PI / 180))),
                              false, 0);
        EXPECT_NEAR(c.limit, skew->GetSkewLimit(), 1e-3) << c.latitude << " " << c.longitude;
        ASSERT_FALSE(log->limits.empty());
        EXPECT_EQ(skew->GetSkewLimit(), log->limits.back());
    }
}

TEST_F(SkewPSDTest, BeforeAnyFixTheSkewIs90UnlessTheSatelliteIsAtLongitude0)
{
    Satellite(30);
    EXPECT_EQ(std::vector<float>({90.0f}), log->limits);
    Fresh();
    // 0/0: no limit can be told; the limit stays and nothing is sent.
    skew->OnSatLongUpdate(Vector(1, 0), false, 0);
    EXPECT_STREQ("ActiveSkewState", skew->GetState()->GetName());
    EXPECT_TRUE(log->limits.empty());
    EXPECT_EQ(0.0f, skew->GetSkewLimit());
    Fix(20, 0);
    EXPECT_TRUE(log->limits.empty()) << "0 again: unchanged";
    Fix(20, 40);
    EXPECT_EQ(1u, log->limits.size());
}

TEST_F(SkewPSDTest, SatellitePositionsRecomputeOnAChangedVector)
{
    skew->Trace().AddMember(3, &session);
    skew->OnSatLongUpdate(Vector(1, 1), false, 0);  // 45 degrees
    EXPECT_EQ(1, Computations());
    skew->OnSatLongUpdate(Vector(1, 1), false, 0);
    EXPECT_EQ(1, Computations()) << "the same vector";
    EXPECT_EQ(2, skew->GetSatUpdates());
    skew->OnSatLongUpdate(Vector(2, 2), false, 0);
    EXPECT_EQ(2, Computations()) << "another vector, the same longitude";
    EXPECT_FLOAT_EQ(0.7853982f, skew->GetSatelliteLongitude());
    // A configured longitude stands in for the vector; an unchanged one does nothing.
    skew->OnSatLongUpdate(Vector(5, 5), true, 10);
    skew->OnSatLongUpdate(Vector(6, 6), true, 10);
    EXPECT_EQ(3, Computations());
}

TEST_F(SkewPSDTest, TheStatesDecideWhatRecomputes)
{
    Fix(45, 10);
    EXPECT_EQ(1, skew->GetGpsUpdates());
    EXPECT_STREQ("StartSkewState", skew->GetState()->GetName());
    Satellite(10);  // Active; the recorded fix counts at once
    EXPECT_STREQ("ActiveSkewState", skew->GetState()->GetName());
    EXPECT_TRUE(log->limits.empty()) << "at the satellite's longitude with no margin: 0";
    Fix(45, 55);  // 45 degrees apart at 45 N: atan(sin 45 / tan 45) = 35.26
    ASSERT_FALSE(log->limits.empty());
    EXPECT_NEAR(35.26439f, log->limits.back(), 1e-3);
    const size_t seen = log->limits.size();
    Fix(45, 55);
    Fix(45, 70, false);
    EXPECT_EQ(seen, log->limits.size()) << "an unchanged or invalid fix computes nothing";
    EXPECT_EQ(4, skew->GetGpsUpdates());

    skew->OnOutOfNetwork();
    EXPECT_STREQ("IdleSkewState", skew->GetState()->GetName());
    EXPECT_EQ(0, skew->UpdateCN());
    Fix(30, 10);
    EXPECT_EQ(seen, log->limits.size()) << "Idle records but does not compute";
    skew->OnOutOfNetwork();
    EXPECT_STREQ("IdleSkewState", skew->GetState()->GetName());
    Satellite(11);
    EXPECT_STREQ("ActiveSkewState", skew->GetState()->GetName());
    const double expected = atan(sin(M_PI / 180) / tan(M_PI / 6)) * 180 / M_PI;
    EXPECT_NEAR(expected, skew->GetSkewLimit(), 1e-3) << "the fix recorded while Idle counts";
}

TEST_F(SkewPSDTest, TheCNAdjustmentIsTwiceTheGainPlusThePsdDifference)
{
    SkewPSD::SetMapGainSource(FakeMapGain);
    Load("[ANTENNA]\nSkew_0 = 10\nSkew_30 = 4\nSkew_90 = 0\n[SATELLITE]\nskew_margin = 15.7\n");
    EXPECT_EQ(0, skew->UpdateCN()) << "Start";
    Fix(45, 10);
    Satellite(10);
    EXPECT_FLOAT_EQ(15.7f, skew->GetSkewLimit());
    EXPECT_EQ(17, skew->UpdateCN());  // 2 x (7 + 1.5)
    g_map_ok = false;
    EXPECT_EQ(14, skew->UpdateCN()) << "no map: gain 0";
    g_map_ok = true;
    g_map_gain = -20000;
    EXPECT_EQ(0, skew->UpdateCN()) << "negative";
    g_map_gain = 200000;
    EXPECT_EQ((2 * (7 + 200)) & 0xff, skew->UpdateCN()) << "the low 8 bits";

    // The beam selector's own answer without a map: gain 0.
    SkewPSD::SetMapGainSource(nullptr);
    EXPECT_EQ(14, skew->UpdateCN());

    Load("[ANTENNA]\n[SATELLITE]\nskew_margin = 15.7\n");
    EXPECT_EQ(0, skew->UpdateCN());
    EXPECT_TRUE(quiet.HasPart("0:SkewPSD::CalculateCN Failed to read psd")) << quiet.Text();
}

TEST_F(SkewPSDTest, SettingsAreReadOnEveryReload)
{
    Load("[ANTENNA]\nmax_skew = 45\n[SATELLITE]\nskew_margin = 3\n");
    EXPECT_DOUBLE_EQ(45.0, skew->GetMaxSkew());
    EXPECT_DOUBLE_EQ(3.0, skew->GetSkewMargin());
    Load("[SATELLITE]\n");
    EXPECT_DOUBLE_EQ(90.0, skew->GetMaxSkew());
    EXPECT_DOUBLE_EQ(0.0, skew->GetSkewMargin());
}

TEST_F(SkewPSDTest, TheSkewCommand)
{
    const std::string usage =
        "Usage:\tparams|stats|state|debug {level|off}|skew_data|latlong{developer use only}";
    EXPECT_EQ(usage, Run("skew"));
    EXPECT_EQ(usage, Run("skew nonsense"));
    EXPECT_EQ("Skew state is StartSkewState\n", Run("skew STATE"));
    EXPECT_EQ("latlong = unavailable\n\r", Run("skew latlong"));
    EXPECT_EQ("", Run("skew latlong 12.5 S 170.25 W"));
    EXPECT_EQ(-12500000, GetGPS().GetLatitude());
    EXPECT_EQ(-170250000, GetGPS().GetLongitude());
    EXPECT_EQ("latlong = 12.500000 S 170.250000 W\n\r", Run("skew latlong"));
    const struct {
        const char* line;
        const char* answer;
    } errors[] = {
        {"skew latlong 91 N 10 E", "Latitude should be within 0.0 to 90.0 range\n\r"},
        {"skew latlong 9 N 181 E", "Longitude should be within 0.0 to 180.0 range\n\r"},
        {"skew latlong 9 n 10 E", "Latitude should be N or S\n\r"},
        {"skew latlong 9 N 10 X", "Longitude should be E or W\n\r"},
        {"skew latlong 9 N", "Usage: latlong [help]\n       latlong <latitude> <N|S> <longitude> <E|W>\n\r"},
        {"skew latlong help", "Usage: latlong [help]\n       latlong <latitude> <N|S> <longitude> <E|W>\n\r"},
    };
    for (const auto& e : errors)
        EXPECT_EQ(e.answer, Run(e.line)) << e.line;
    EXPECT_EQ(-12500000, GetGPS().GetLatitude()) << "nothing set";

    // A user may look but not move the position or change the tables.
    session.SetUserLevel(Console::kLevelUser);
    EXPECT_NE(std::string::npos, Run("skew latlong 1 N 1 E").find("Usage: latlong"));
    EXPECT_EQ(-12500000, GetGPS().GetLatitude());
    Run("skew params set skew_margin 4");
    EXPECT_DOUBLE_EQ(0.0, skew->GetSkewMargin());
    EXPECT_NE(std::string::npos, Run("skew params").find("skew_margin"));
    session.SetUserLevel(Console::kLevelAdmin);
    Run("skew params set skew_margin 4");
    EXPECT_DOUBLE_EQ(4.0, skew->GetSkewMargin());
    EXPECT_NE(std::string::npos, Run("skew stats").find("num_gps_update"));

    EXPECT_EQ("Setting debug level\n", Run("skew debug 5"));
    Fix(1, 2);
    EXPECT_NE(std::string::npos, session.Take().find("SkewPSD::OnGPSUpdate lat 1.000000 long 2.000000"));
    Run("skew debug off");
    Fix(3, 4);
    EXPECT_EQ("", session.Take());
    EXPECT_EQ(usage, Run("skew debug x"));
    EXPECT_NE(std::string::npos, Run("skew skew_data").find("Current Skew Angle in degrees 0.000000\n"));
}

}  // namespace
}  // namespace Corvane
