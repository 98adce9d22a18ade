/*
 * Turns GPS fixes and satellite positions into a skew limit in degrees and a C/N adjustment byte.
 * Both kinds of input end in CalculateSkewAngle, which reads the radian positions stored by the
 * update methods and calls the skew callback when the limit changes. The state objects hold no
 * data and act on the manager passed to them, so they decide whether a fix recomputes the limit
 * and whether UpdateCN computes anything. The PSD table and the margin come from Reload, so the
 * adjustment needs a loaded table. The console command at the end reads the same fields and can
 * feed a position into the GPS service.
 */
#include "mobility/SkewPSD.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "config/Options.h"
#include "console/Command.h"
#include "console/Session.h"
#include "mobility/AntennaClient.h"
#include "mobility/BeamSelector.h"
#include "mobility/GPS.h"
#include "mobility/MobilityCommands.h"
#include "runtime/Print.h"
#include "runtime/Saturate.h"

namespace Corvane {
namespace Mobility {
namespace Skarvel {

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
const char kCommandName[] = "skew";
const char kUsage[] = "Usage:\tparams|stats|state|debug {level|off}|skew_data|latlong{developer use only}";
const char kLatLongUsage[] = "Usage: latlong [help]\n       latlong <latitude> <N|S> <longitude> <E|W>\n\r";

// The rows must stay in the order of kSkewMargin and kMaxSkew: the getters read by index while
// Reload writes by name.
const ParamDefinition kSettingDefinitions[] = {
    {"skew_margin", ParamValue::Real(0.0)},
    {"max_skew", ParamValue::Real(90.0)},
};

// Same rule as above: the row order has to match kGpsUpdates and kSatUpdates, which index this
// table.
const ParamDefinition kCounterDefinitions[] = {
    {"num_gps_update", ParamValue::Integer(0)},
    {"num_geo_sat_update", ParamValue::Integer(0)},
};

// Just the map gain is passed on; the other three results of the selector are dropped.
bool BeamSelectorMapGain(int& map_gain)
{
    int mid_gain = 0;
    float antenna_gain = 0.0f, antenna_mid_gain = 0.0f;
    return GetBeamSelector().GetMapGain(map_gain, mid_gain, antenna_gain, antenna_mid_gain);
}

// One pointer for the whole process, shared by every SkewPSD. It is never null, because
// SetMapGainSource puts the beam selector back for null, so CalculateCN calls it unchecked.
SkewPSD::MapGainSource g_map_gain = BeamSelectorMapGain;

// Reinterprets the bits rather than converting the number: 0x3F800000 gives 1.0. The memcpy avoids
// the undefined behaviour of a pointer cast.
float WordAsFloat(uint32_t word)
{
    float value;
    memcpy(&value, &word, sizeof value);
    return value;
}

bool SameText(const char* a, const char* b)
{
    return strcasecmp(a, b) == 0;
}

}  // namespace

// --- States -------------------------------------------------------------------------------

SkewState* StartSkewState::Instance()
{
    // One object serves all managers, which works because a state keeps no fields. It is static,
    // so ChangeState must not delete the state it leaves.
    static StartSkewState state;
    return &state;
}

void StartSkewState::OnSatLongUpdate(SkewPSD& skew)
{
    skew.ChangeState(ActiveSkewState::Instance());
}

SkewState* ActiveSkewState::Instance()
{
    static ActiveSkewState state;
    return &state;
}

// Leaving Active keeps the stored positions and the last limit; UpdateCN falls back to the base
// class's 0 until a satellite position arrives.
void ActiveSkewState::OnOutOfNetwork(SkewPSD& skew)
{
    skew.ChangeState(IdleSkewState::Instance());
}

void ActiveSkewState::OnGPSUpdate(SkewPSD& skew)
{
    skew.CalculateSkewAngle();
}

uint8_t ActiveSkewState::UpdateCN(SkewPSD& skew)
{
    return skew.CalculateCN();
}

SkewState* IdleSkewState::Instance()
{
    static IdleSkewState state;
    return &state;
}

void IdleSkewState::OnSatLongUpdate(SkewPSD& skew)
{
    skew.ChangeState(ActiveSkewState::Instance());
}

// --- The skew manager ---------------------------------------------------------------------

SkewPSD::SkewPSD()
    : m_settings(kSettingCount, m_setting_values, kSettingDefinitions),
      m_counters(kCounterCount, m_counter_values, kCounterDefinitions),
      m_state(StartSkewState::Instance()),
      m_psd("ANTENNA", "Skew_", 90)
{
    m_settings.Reset();
    m_counters.Reset();
    m_gps_listener = MakeCallback(this, &SkewPSD::OnGPSUpdate);
    // The listener must be bound before it is registered, and it is a member, so the destructor
    // has to remove it before the object goes.
    GetGPS().AddListener(&m_gps_listener);
    PrintLevel(0, "SkewPSD()::Init()\n");
    AddMobilityCommand(Console::kMaskAnyLevel, &SkewPSD::Command, this, kCommandName,
                       "skew management");
}

SkewPSD::~SkewPSD()
{
    GetGPS().RemoveListener(&m_gps_listener);
    // The command node is looked up rather than kept: the tree may have been rebuilt.
    Console::Command* root = Console::RootCommand();
    // Handler, context and name must all match, so a "skew" command registered by another SkewPSD
    // stays. The loop ends right after the removal because the list being walked has changed.
    for (Console::Command* child : root->Children()) {
        if (child->GetHandler() == &SkewPSD::Command && child->GetContext() == this &&
            strcmp(child->GetName(), kCommandName) == 0) {
            root->RemoveChild(child);
            delete child;
            break;
        }
    }
}

bool SkewPSD::Reload(Options* options)
{
    m_psd.Load(options);
    // The reset comes first so that the getters used as fallbacks below yield the defaults, not
    // values from an earlier load.
    m_settings.Reset();
    float value = 0.0f;
    GetOptionFloat(options ? options->GetGroup("ANTENNA") : nullptr, "max_skew", &value,
                   static_cast<float>(GetMaxSkew()));
    // This setting does not bound the computed limit; CalculateSkewAngle clamps at kLimit.
    m_settings.SetValue("max_skew", ParamValue::Real(value));
    GetOptionFloat(options ? options->GetGroup("SATELLITE") : nullptr, "skew_margin", &value,
                   static_cast<float>(GetSkewMargin()));
    m_settings.SetValue("skew_margin", ParamValue::Real(value));
    // The current state is kept over a reload, and the limit is not recomputed here: a new margin
    // counts from the next calculation.
    m_state->Enter(*this);
    return true;
}

double SkewPSD::GetSkewMargin() const
{
    return m_settings.GetValue(kSkewMargin)->GetReal();
}

double SkewPSD::GetMaxSkew() const
{
    return m_settings.GetValue(kMaxSkew)->GetReal();
}

long SkewPSD::GetGpsUpdates() const
{
    return m_counters.GetValue(kGpsUpdates)->GetInteger();
}

long SkewPSD::GetSatUpdates() const
{
    return m_counters.GetValue(kSatUpdates)->GetInteger();
}

void SkewPSD::SetMapGainSource(MapGainSource source)
{
    g_map_gain = source ? source : BeamSelectorMapGain;
}

void SkewPSD::OnGPSUpdate()
{
    // Counts each notification, including invalid and repeated fixes that are dropped below.
    m_counters.Increment(kGpsUpdates);
    GPS& gps = GetGPS();
    // The service reports millionths of a degree: 45500000 becomes 45.5.
    const float latitude = static_cast<float>(gps.GetLatitude() / 1000000.0);
    const float longitude = static_cast<float>(gps.GetLongitude() / 1000000.0);
    TracePrintf(&m_trace, 5, "SkewPSD::OnGPSUpdate lat %f long %f\n", latitude, longitude);
    if (!gps.IsValid() ||
        (longitude == m_last_gps_longitude && latitude == m_last_gps_latitude))
        return;
    // The position is stored before the state is asked, so a fix that arrives in Start or Idle is
    // still used by the next satellite update.
    m_last_gps_longitude = longitude;
    m_last_gps_latitude = latitude;
    m_gps_latitude = static_cast<float>(latitude * kRadiansPerDegree);
    m_gps_longitude = static_cast<float>(longitude * kRadiansPerDegree);
    TracePrintf(&m_trace, 6, "new values [lat long in radians] %f %f  \n", m_gps_latitude,
                m_gps_longitude);
    m_state->OnGPSUpdate(*this);
}

void SkewPSD::OnSatLongUpdate(const GeoLocationRecord& record, bool use_configured,
                              float configured_longitude)
{
    m_counters.Increment(kSatUpdates);
    // The state goes first, so that Start or Idle has become Active before the longitude is worked
    // out. The recalculations below run regardless of state.
    m_state->OnSatLongUpdate(*this);
    if (use_configured) {
        TracePrintf(&m_trace, 5, "SkewPSD::OnSatLongUpdate debug sat longitude %f\n",
                    configured_longitude);
        const float radians = static_cast<float>(configured_longitude * kRadiansPerDegree);
        if (radians != m_sat_longitude) {
            m_sat_longitude = radians;
            CalculateSkewAngle();
        }
        return;
    }
    // The first two words are the bits of floats x and y. The angle depends on their ratio and
    // signs, not on their unit: x 0 and y 1 give pi/2, or 90 degrees east.
    const float x = WordAsFloat(record.words[0]);
    const float y = WordAsFloat(record.words[1]);
    if (x == m_last_x && y == m_last_y)
        return;
    const double longitude = atan2(static_cast<double>(y), static_cast<double>(x));
    TracePrintf(&m_trace, 5, "SkewPSD::OnSatLongUpdate sat long %f lat %f longitude %f\n", x, y,
                longitude);
    // Must be set before the call, which reads the longitude from this field.
    m_sat_longitude = static_cast<float>(longitude);
    CalculateSkewAngle();
    m_last_x = x;
    m_last_y = y;
}

void SkewPSD::OnOutOfNetwork()
{
    m_state->OnOutOfNetwork(*this);
}

uint8_t SkewPSD::UpdateCN()
{
    return m_state->UpdateCN(*this);
}

// Level-flight skew is atan(sin(longitude difference) / tan(latitude)). At latitude 45 with a
// difference of 30 degrees that is atan(0.5 / 1), about 26.57 degrees; a margin of 2 makes the
// limit 28.57.
void SkewPSD::CalculateSkewAngle()
{
    const float difference = m_gps_longitude - m_sat_longitude;
    const double d = sin(static_cast<double>(difference));
    const double t = tan(static_cast<double>(m_gps_latitude));
    float s = static_cast<float>(atan(d / t));
    // The sign tells the direction of the tilt; the limit needs the size alone, so positions east
    // and west of the satellite give the same result.
    if (s < 0)
        s = -s;
    TracePrintf(&m_trace, 3, "SkewPSD::CalculateSkewAngle level_flight_skew=%f\n", s);
    float k = static_cast<float>(s / kRadiansPerDegree);
    k = static_cast<float>(k + GetSkewMargin());
    // A latitude of 0 with a nonzero difference divides to infinity, and atan turns that into 90
    // degrees. Not-a-number fails this comparison and so reaches the check below unchanged.
    if (kLimit < k)
        k = kLimit;
    // 0/0 (latitude 0, satellite overhead): no skew can be told; keep what was sent.
    if (std::isnan(k) || k == m_skew_limit)
        return;
    // Stored before the callback runs, so a callee that asks GetSkewLimit sees the new value.
    m_skew_limit = k;
    m_skew_callback.Invoke(k);
}

// With a PSD of 3 at the limit, 1 at 90 degrees and a map gain of 1500, the result is 2 * (2 +
// 1.5) = 7. A missing PSD at the limit ends with 0, while a missing minimum or map gain counts as
// 0 and the sum goes on.
uint8_t SkewPSD::CalculateCN()
{
    float psd = 0.0f, mid = 0.0f;
    if (!m_psd.Lookup(SaturatingCast<int>(m_skew_limit), psd, mid)) {
        PrintLevel(0, "SkewPSD::CalculateCN Failed to read psd\n");
        return 0;
    }
    float minimum = 0.0f;
    if (!m_psd.Lookup(static_cast<int>(kLimit), minimum, mid)) {
        PrintLevel(0, "SkewPSD::CalculateCN Failed to read min_psd\n");
        minimum = 0.0f;
    }
    TracePrintf(&m_trace, 6, "SkewPSD::CNUpdate psd %f min_psd %f \n", psd, minimum);
    const float delta = psd - minimum;
    int gain = 0;
    if (!g_map_gain(gain)) {
        TracePrintf(&m_trace, 2, "SkewPSD::CalculateCN Error reading the map\n");
        gain = 0;
    }
    const double tx_gain = gain / 1000.0;
    const double adjustment = (delta + tx_gain) + (delta + tx_gain);
    TracePrintf(&m_trace, 6, "SkewPSD::CNUpdate tx_gain %f delta_psd %f cn adjustment %f \n",
                tx_gain, delta, adjustment);
    // Negative (and NaN) adjustments become 0, larger ones keep their low 8 bits.
    return static_cast<uint8_t>(SaturatingCast<uint32_t>(adjustment) & 0xff);
}

// m_state changes last, so GetState still names the old state during Exit and Enter. A ChangeState
// made from either hook would be overwritten by the last line.
void SkewPSD::ChangeState(SkewState* to)
{
    TracePrintf(&m_trace, 7, "SkewState::SkewPSD OldState %s NewState %s\n", m_state->GetName(),
                to->GetName());
    m_state->Exit(*this);
    to->Enter(*this);
    m_state = to;
}

// --- Console ------------------------------------------------------------------------------

int SkewPSD::Command(void* context, Console::Session* session, int argc, char** argv)
{
    SkewPSD* skew = static_cast<SkewPSD*>(context);
    if (!skew || !session)
        return 0;
    if (argc < 2) {
        session->Printf("%s", kUsage);
        return 0;
    }
    const char* word = argv[1];
    const bool admin = Console::CheckAccess(Console::kMaskAdmin, session->GetUserLevel());
    const bool changes = argc > 2 && (strcmp(argv[2], "set") == 0 || strcmp(argv[2], "reset") == 0);
    if (SameText(word, "params") || SameText(word, "stats")) {
        if (changes && !admin) {
            session->Printf("%s", kUsage);
            return 0;
        }
        ParamSet& table = SameText(word, "params") ? skew->m_settings : skew->m_counters;
        // The table gets the words after the subcommand, with argc reduced to match; argc is at
        // least 2 here.
        table.Command(session, argc - 2, argv + 2);
    } else if (SameText(word, "skew_data")) {
        // The limit is printed in degrees, the positions below in radians.
        session->Printf("Current Skew Angle in degrees %f\n", skew->m_skew_limit);
        session->Printf("Current GPS coordinates long %f lat%f\n", skew->m_gps_longitude,
                        skew->m_gps_latitude);
        session->Printf("Current Satellite long %f \n", skew->m_sat_longitude);
    } else if (SameText(word, "state")) {
        session->Printf("Skew state is %s\n", skew->m_state->GetName());
    } else if (SameText(word, "latlong")) {
        // Setting a position moves the GPS service: administrators only.
        if (argc - 2 == 4 && !admin)
            session->Printf("%s", kLatLongUsage);
        else
            skew->LatLongCommand(session, argc - 2, argv + 2);
    } else if (SameText(word, "debug") && argc == 3 && strcmp(argv[2], "off") == 0) {
        skew->m_trace.RemoveMember(session);
    } else if (SameText(word, "debug") && argc == 3 && isdigit(static_cast<unsigned char>(argv[2][0]))) {
        session->Printf("Setting debug level\n");
        skew->m_trace.AddMember(static_cast<int>(strtol(argv[2], nullptr, 10)), session);
    } else {
        session->Printf("%s", kUsage);
    }
    return 0;
}

// No words print the position and four words set it; any other count, such as "latlong help",
// prints the usage.
void SkewPSD::LatLongCommand(Console::Session* session, int argc, char** argv)
{
    GPS& gps = GetGPS();
    if (argc == 0) {
        if (!gps.IsValid()) {
            session->Printf("latlong = unavailable\n\r");
            return;
        }
        const double latitude = gps.GetLatitude() / 1000000.0;
        double longitude = gps.GetLongitude() / 1000000.0;
        // Brings a 0 to 360 longitude into the signed range: 190 becomes -170 and prints as 170 W.
        if (longitude >= 180.0)
            longitude -= 360.0;
        session->Printf("latlong = %f %s %f %s\n\r", fabs(latitude), latitude > 0 ? "N" : "S",
                        fabs(longitude), longitude > 0 ? "E" : "W");
        return;
    }
    if (argc != 4) {
        session->Printf("%s", kLatLongUsage);
        return;
    }
    double latitude = strtod(argv[0], nullptr);
    double longitude = strtod(argv[2], nullptr);
    // The negated range test also rejects "nan", which strtod accepts and which would pass a plain
    // out-of-range test.
    if (!(latitude >= 0.0 && latitude <= 90.0)) {
        session->Printf("Latitude should be within 0.0 to 90.0 range\n\r");
        return;
    }
    if (!(longitude >= 0.0 && longitude <= 180.0)) {
        session->Printf("Longitude should be within 0.0 to 180.0 range\n\r");
        return;
    }
    if (strcmp(argv[1], "N") != 0 && strcmp(argv[1], "S") != 0) {
        session->Printf("Latitude should be N or S\n\r");
        return;
    }
    if (strcmp(argv[3], "E") != 0 && strcmp(argv[3], "W") != 0) {
        session->Printf("Longitude should be E or W\n\r");
        return;
    }
    // Input is a size plus a letter, the service takes signed values: 33.5 S becomes -33.5.
    // Everything is checked before this point, so a rejected command leaves the position alone.
    if (strcmp(argv[1], "S") == 0)
        latitude = -latitude;
    if (strcmp(argv[3], "W") == 0)
        longitude = -longitude;
    gps.SetGPS(DegreesToMicro(latitude), DegreesToMicro(longitude), 0, 0, true);
}

}  // namespace Skarvel
}  // namespace Mobility
}  // namespace Corvane
