#include "mobility/core/NmeaSentence.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace Corvane {
namespace {

constexpr int kMaxFields = 7;  // fields 0 to 6 are all any of the sentences needs
constexpr size_t kCoordinateChars = 9;

enum FixTest { kStatusNotV, kQualityNotZero, kStatusA };

struct SentenceRule {
    const char* name;
    FixTest test;
    int condition_field;
    int latitude_field;  // its hemisphere follows; then the longitude and its hemisphere
};

const SentenceRule kRules[] = {
    {"GPRMC", kStatusNotV, 2, 3}, {"GPGGA", kQualityNotZero, 6, 2}, {"GPGLL", kStatusA, 6, 1}};

bool HoldsFix(FixTest test, char c)
{
    switch (test) {
    case kStatusNotV:
        return c != 'V' && c != 'v';
    case kQualityNotZero:
        return c != '0';
    case kStatusA:
        return c == 'A';
    }
    return false;
}

// Applies a hemisphere: false when the character is neither of the two.
bool ApplyHemisphere(char c, char positive, char negative, float* value)
{
    if (c == positive || c == positive + ('a' - 'A'))
        return true;
    if (c == negative || c == negative + ('a' - 'A')) {
        *value = -*value;
        return true;
    }
    return false;
}

}  // namespace

bool ParseNmeaCoordinate(const char* field, float* degrees)
{
    char text[kCoordinateChars + 1];
    size_t n = 0;
    int digits = 0;
    int points = 0;
    for (; n < kCoordinateChars && field[n] && field[n] != ','; ++n) {
        char c = field[n];
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.')
            ++points;
        else
            return false;
        text[n] = c;
    }
    text[n] = '\0';
    if (digits == 0 || points != 1)
        return false;
    float x = strtof(text, nullptr);
    unsigned d = static_cast<unsigned>(x / 100);
    *degrees = static_cast<float>(d) + (x - 100.0f * static_cast<float>(d)) / 60.0f;
    return true;
}

namespace {

// Minutes below 60 and the degrees within limit.
bool InRange(const char* field, float degrees, float limit)
{
    float x = strtof(field, nullptr);
    float minutes = x - 100.0f * static_cast<float>(static_cast<unsigned>(x / 100));
    return minutes < 60.0f && std::fabs(degrees) <= limit;
}

}  // namespace

bool ParseNmeaSentence(const char* text, float* latitude, float* longitude)
{
    return ReadNmeaSentence(text, latitude, longitude) == NmeaVerdict::kFix;
}

const char* NmeaVerdictName(NmeaVerdict verdict)
{
    switch (verdict) {
    case NmeaVerdict::kFix:
        return "fix";
    case NmeaVerdict::kIgnored:
        return "ignored";
    case NmeaVerdict::kMalformed:
        return "malformed";
    case NmeaVerdict::kOutOfRange:
        return "out-of-range";
    }
    return "?";
}

NmeaVerdict ReadNmeaSentence(const char* text, float* latitude, float* longitude)
{
    if (!text || text[0] != '$')
        return NmeaVerdict::kIgnored;
    const SentenceRule* rule = nullptr;
    for (const SentenceRule& r : kRules)
        if (strncmp(text + 1, r.name, 5) == 0)
            rule = &r;
    if (!rule)
        return NmeaVerdict::kIgnored;

    const char* fields[kMaxFields];
    int count = 0;
    fields[count++] = text;
    for (const char* p = text; *p && count < kMaxFields; ++p)
        if (*p == ',')
            fields[count++] = p + 1;
    int needed = rule->condition_field > rule->latitude_field + 3 ? rule->condition_field
                                                                  : rule->latitude_field + 3;
    // A sentence cut before its fix field holds no fix to read; one cut after it is broken.
    if (count <= rule->condition_field)
        return NmeaVerdict::kIgnored;
    if (!HoldsFix(rule->test, fields[rule->condition_field][0]))
        return NmeaVerdict::kIgnored;
    if (count <= needed)
        return NmeaVerdict::kMalformed;

    float lat = 0.0f;
    float lon = 0.0f;
    const int at = rule->latitude_field;
    if (!ParseNmeaCoordinate(fields[at], &lat) ||
        !ApplyHemisphere(fields[at + 1][0], 'N', 'S', &lat) ||
        !ParseNmeaCoordinate(fields[at + 2], &lon) ||
        !ApplyHemisphere(fields[at + 3][0], 'E', 'W', &lon))
        return NmeaVerdict::kMalformed;
    if (!InRange(fields[at], lat, 90.0f) || !InRange(fields[at + 2], lon, 180.0f))
        return NmeaVerdict::kOutOfRange;
    *latitude = lat;
    *longitude = lon;
    return NmeaVerdict::kFix;
}

}  // namespace Corvane
