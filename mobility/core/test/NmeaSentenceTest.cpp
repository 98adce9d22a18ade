#include "mobility/core/NmeaSentence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Corvane;

namespace {

struct SentenceCase {
    const char* text;
    bool accepted;
    double latitude;
    double longitude;
};

TEST(NmeaSentenceTest, ReadsTheThreeSentencesWithAFix)
{
    const double kNone = 0.0;
    const SentenceCase cases[] = {
        {"$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A", true, 48.1173,
         11.516666},
        {"$GPRMC,123519,V,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A", false, kNone,
         kNone},
        {"$GPRMC,123519,v,4807.038,N,01131.000,E,022.4*6A", false, kNone, kNone},
        {"$GNRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A", false, kNone,
         kNone},
        {"$GPRMC,123519,A,4807.038,s,01131.000,w,022.4*6A", true, -48.1173, -11.516666},
        {"$GPRMC,123519,A,4807.038,X,01131.000,E,022.4*6A", false, kNone, kNone},
        {"$GPRMC,123519,A,4807.038,N,01131.000,Q,022.4*6A", false, kNone, kNone},
        // The longitude's hemisphere field is missing.
        {"$GPRMC,123519,A,4807.038,N,01131.000", false, kNone, kNone},
        {"$GPRMC,123519,A,4807.038,N,01131.000,E", true, 48.1173, 11.516666},
        {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47", true, 48.1173,
         11.516666},
        {"$GPGGA,123519,4807.038,N,01131.000,E,0,08,0.9,545.4,M,46.9,M,,*47", false, kNone, kNone},
        {"$GPGLL,4916.45,N,12311.12,W,225444,A,*1D", true, 49.274167, -123.185333},
        {"$GPGLL,4916.45,N,12311.12,W,225444,V,*1D", false, kNone, kNone},
        {"$GPGLL,4916.45,N,12311.12,W,225444", false, kNone, kNone},
        {"$GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00*74", false, kNone,
         kNone},
        {"GPRMC,123519,A,4807.038,N,01131.000,E", false, kNone, kNone},
        // Nine characters of the field are read.
        {"$GPRMC,123519,A,4807.0382472,N,01131.000,E", true, 48 + 7.0382 / 60, 11.516666},
        // Empty fields: no fix.
        {"$GPRMC,,A,,,,,,,,,*6A", false, kNone, kNone},
    };
    for (const SentenceCase& c : cases) {
        float lat = 1000.0f;
        float lon = 1000.0f;
        EXPECT_EQ(c.accepted, ParseNmeaSentence(c.text, &lat, &lon)) << c.text;
        if (c.accepted) {
            EXPECT_NEAR(c.latitude, lat, 2e-5) << c.text;
            EXPECT_NEAR(c.longitude, lon, 2e-5) << c.text;
        } else {
            EXPECT_EQ(1000.0f, lat) << c.text << ": nothing stored";
        }
    }
}

TEST(NmeaSentenceTest, ACoordinateIsDigitsWithOnePoint)
{
    const struct {
        const char* field;
        bool number;
        double degrees;
    } cases[] = {
        {"4807.038", true, 48.1173},
        {"4807.038,N", true, 48.1173},
        {"01131.000", true, 11.516666},
        {"0000.000", true, 0.0},
        {"9000.0", true, 90.0},
        {"4807", false, 0},
        {"nan", false, 0},
        {"NAN.0", false, 0},
        {"inf", false, 0},
        {"0x1A.0", false, 0},
        {"-4807.038", false, 0},
        {"+4807.038", false, 0},
        {"48.07.03", false, 0},
        {"", false, 0},
        {".", false, 0},
        {"4807.038e5", false, 0},
        {" 4807.038", false, 0},
        {"4807.038*6A", false, 0},
        {"123456789.5", false, 0},  // nine characters without the point
        {"12345678.5", true, 123456.0 + 78.5 / 60},
    };
    for (const auto& c : cases) {
        float degrees = -1.0f;
        EXPECT_EQ(c.number, ParseNmeaCoordinate(c.field, &degrees)) << c.field;
        if (c.number) {
            EXPECT_NEAR(c.degrees, degrees, 2e-5 * std::fmax(1.0, c.degrees)) << c.field;
        }
    }
}

// What the receiver logs apart from what it drops quietly: a position sentence with a fix but
// unreadable or impossible coordinates is refused; other sentences and no-fix ones are not.
TEST(NmeaSentenceTest, RefusesBrokenAndImpossiblePositions)
{
    const struct {
        const char* text;
        NmeaVerdict verdict;
    } cases[] = {
        {"$GPRMC,123519,A,4807.038,N,01131.000,E", NmeaVerdict::kFix},
        {"$GPRMC,123519,A,9000.000,S,18000.000,W", NmeaVerdict::kFix},
        {"$GPGSV,3,1,11,03,03,111,00", NmeaVerdict::kIgnored},
        {"$GPRMC,123519,V,,,,,,", NmeaVerdict::kIgnored},
        {"$GPRMC,123519", NmeaVerdict::kIgnored},
        {"$GPGGA,123519,4807.038,N,01131.000,E,0", NmeaVerdict::kIgnored},
        {"$GPRMC,123519,A,4807.038,N,01131.000", NmeaVerdict::kMalformed},
        {"$GPRMC,123519,A,48x7.038,N,01131.000,E", NmeaVerdict::kMalformed},
        {"$GPRMC,123519,A,4807.038,Q,01131.000,E", NmeaVerdict::kMalformed},
        {"$GPGLL,,,,,225444,A", NmeaVerdict::kMalformed},
        {"$GPRMC,123519,A,9100.000,N,01131.000,E", NmeaVerdict::kOutOfRange},
        {"$GPRMC,123519,A,9000.001,N,01131.000,E", NmeaVerdict::kOutOfRange},
        {"$GPRMC,123519,A,4807.038,N,18100.000,E", NmeaVerdict::kOutOfRange},
        {"$GPRMC,123519,A,4875.000,N,01131.000,E", NmeaVerdict::kOutOfRange},
        {"$GPGGA,123519,4807.038,N,01160.000,W,1", NmeaVerdict::kOutOfRange},
    };
    for (const auto& c : cases) {
        float lat = 1000.0f;
        float lon = 1000.0f;
        EXPECT_EQ(NmeaVerdictName(c.verdict), NmeaVerdictName(ReadNmeaSentence(c.text, &lat, &lon)))
            << c.text;
        EXPECT_EQ(c.verdict == NmeaVerdict::kFix, ParseNmeaSentence(c.text, &lat, &lon)) << c.text;
        if (c.verdict != NmeaVerdict::kFix) {
            EXPECT_EQ(1000.0f, lat) << c.text << ": nothing stored";
        }
    }
}

}  // namespace
