/*
 * Feeds the GPS service from a location held in degrees and converted to micro-degrees at each
 * SetGPS call. Reload fills it from the options and decides by is_mobile and gps_input whether the
 * object registers as a source; the service then selects it through Activate, which starts the
 * timer. From there Activate and OnTimeout both go through Report, which sends the held location
 * with the current fix state. Locations given at run time through SetLocation and LatLongCommand
 * meet in ApplyLocation, which relies on its caller having checked that the remote is mobile.
 */
#include "mobility/GPSDeviceManual.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/stat.h>

#include "config/BoardInfo.h"
#include "config/ExtrasOptions.h"
#include "config/Options.h"
#include "console/Command.h"
#include "console/Session.h"
#include "mobility/GPSdeviceNMEA.h"
#include "mobility/MobilityCommands.h"
#include "runtime/Print.h"
#include "runtime/SystemRoot.h"

namespace Corvane {
namespace {

const char kUsage[] =
    "Usage: latlong [help]\n       latlong <latitude> <N|S> <longitude> <E|W>\n\r";
const char kMobileUsage[] = "Usage (moble remotes only): latlong lat N/S lon E/W\n\r";
const char kLocationGroup[] = "REMOTE_LOCATION";

// Every directory of path (a host path), as mkdir -p does.
void MakeDirectories(const std::string& path)
{
    // Starts at 1 so that a leading slash is not taken for an empty name: "/a/b" makes "/a" at the
    // second slash and "/a/b" at the end. The results are ignored, since mkdir also fails for a
    // directory that exists.
    for (size_t at = 1; at <= path.size(); ++at)
        if (at == path.size() || path[at] == '/')
            mkdir(path.substr(0, at).c_str(), 0755);
}

// A console number: the whole word, finite.
bool ParseDegrees(const char* word, float* value)
{
    char* end = nullptr;
    errno = 0;
    float v = strtof(word, &end);
    // No digits leave end at word, trailing characters leave *end set, and "inf", "nan" or "1e99"
    // (too large for a float) fail the finite test. *value stays untouched on failure.
    if (end == word || *end || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

}  // namespace

GPSDeviceManual::GPSDeviceManual()
    : GPSDevice("ManualLocation", 1),
      InitReload("ManualLocation", "GPS"), Timer::Oneshot("ManualLocation")
{
    GetGPS();  // made first, so destroyed after this object
}

GPSDeviceManual::~GPSDeviceManual()
{
    GetGPS().RemoveDevice(this);
}

bool GPSDeviceManual::Init(Timer::Manager* manager)
{
    Timer::Oneshot::SetManager(manager);
    AddMobilityCommand(Console::kMaskAnyLevel, LatLongCommand, this, "latlong", "LAT LONG");
    return true;
}

bool GPSDeviceManual::Reload(Options* options)
{
    Group* installation = options ? options->GetGroup("MODEM_INSTALLATION") : nullptr;
    Group* mobile = options ? options->GetGroup("MOBILE") : nullptr;
    GetOptionDouble(installation, "remote_lat", &m_latitude, 0.0);
    GetOptionDouble(installation, "remote_long", &m_longitude, 0.0);
    GetOptionBool(mobile, "is_mobile", &m_mobile, false);
    GetOptionInt(mobile, "gps_input", &m_gps_input, 0);
    GetOptionBool(installation, "secure_location", &m_secure_location, false);

    // A fixed remote does not register as a source here, so its location does not depend on the
    // timer: it goes out once per reload as a valid fix.
    if (!m_mobile) {
        GetGPS().SetGPS(DegreesToMicro(m_latitude), DegreesToMicro(m_longitude), 0, 0, true);
        return true;
    }
    if (m_gps_input != GPS::kInputManual)
        return true;
    Group* stored = ExtrasOptions().GetGroup(kLocationGroup);
    // Both values are needed: when lat fails, the && stops before lon is read and no stored fix is
    // sent, though the source still registers below.
    m_location_loaded = GetOptionDouble(stored, "lat", &m_latitude, 0.0) &&
                        GetOptionDouble(stored, "lon", &m_longitude, 0.0);
    if (m_location_loaded) {
        GetGPS().SetGPS(DegreesToMicro(m_latitude), DegreesToMicro(m_longitude), 0, 0, true);
        m_fix_state = kFix;
    }
    // AddDevice can select this source at once, and Activate then reports with the current fix
    // state. The location and m_fix_state are therefore set before it; otherwise a stored location
    // would first be reported as not valid.
    GetGPS().AddDevice(this);
    return true;
}

void GPSDeviceManual::Activate(bool on, int interval_ms)
{
    // The interval that Report returns is dropped here, so the first period is the service's poll
    // interval; the later ones come from OnTimeout.
    m_device_active = on;
    if (on)
        Start(static_cast<uint32_t>(interval_ms));
    Report();
}

void GPSDeviceManual::OnTimeout(uint32_t)
{
    int interval = Report();
    // An interval of 0 ends the polling until the next Activate. The active flag keeps a source
    // that was dropped from starting its timer again.
    if (m_device_active && interval != 0)
        Start(static_cast<uint32_t>(interval));
}

int GPSDeviceManual::Report()
{
    return GetGPS().SetGPS(DegreesToMicro(m_latitude), DegreesToMicro(m_longitude), 0, 0,
                           m_fix_state == kFix);
}

bool GPSDeviceManual::SaveLocation(float latitude, float longitude)
{
    FileOptions& extras = ExtrasOptions();
    char text[64];
    // Six decimals match the micro-degree step of the service. The longest float takes 47
    // characters in this format, so the buffer holds it.
    snprintf(text, sizeof text, "%f", latitude);
    extras.SetValue(kLocationGroup, "lat", text);
    snprintf(text, sizeof text, "%f", longitude);
    extras.SetValue(kLocationGroup, "lon", text);
    std::string directory = SystemPath(kExtrasDirectory);
    struct stat info;
    if (stat(directory.c_str(), &info) != 0) {
        MakeDirectories(directory);
        extras.SetError("");
    }
    extras.Write(ExtrasOptionsPath().c_str());
    m_location_loaded = true;
    return true;
}

void GPSDeviceManual::ApplyLocation(float latitude, float longitude)
{
    m_latitude = latitude;
    m_longitude = longitude;
    // With the antenna input neither branch runs: the location stays in the members and is not
    // saved or reported here.
    if (m_gps_input == GPS::kInputManual) {
        SaveLocation(latitude, longitude);
        // Makes the later timer reports valid too; the SetGPS call that follows brings the new
        // location to the service without waiting for the timer.
        m_fix_state = kFix;
        GetGPS().SetGPS(DegreesToMicro(m_latitude), DegreesToMicro(m_longitude), 0, 0, true);
    } else if (m_gps_input == GPS::kInputNmea) {
        GetGPSdeviceNMEA().InjectFix(latitude, longitude);
    }
}

bool GPSDeviceManual::SetLocation(float latitude, float longitude)
{
    if (!m_mobile) {
        PrintLevel(0, "Not a mobile remote\n");
        return false;
    }
    ApplyLocation(latitude, longitude);
    return true;
}

int GPSDeviceManual::LatLongCommand(void* context, Console::Session* session, int argc, char** argv)
{
    GPSDeviceManual* self = static_cast<GPSDeviceManual*>(context);
    if (!session->RequireCSP())
        return 0;
    if (!IsNotModel128()) {
        session->Printf("Command Not Supported for This Board!\r\n");
        return 0;
    }
    // The position shown is the service's, so it may come from another source than this object.
    // The secure setting is tested first, so that not even "unavailable" is told.
    if (argc == 1) {
        GPS& gps = GetGPS();
        if (self->m_secure_location) {
            session->Printf("%s", kUsage);
        } else if (!gps.IsValid()) {
            session->Printf("latlong = unavailable\n\r");
        } else {
            float lat = static_cast<float>(gps.GetLatitude()) / 1000000.0f;
            float lon = static_cast<float>(gps.GetLongitude()) / 1000000.0f;
            // Turns a longitude counted from 0 to 360 into the signed form: 190 becomes -170 and
            // shows as 170 W.
            if (lon >= 180.0f)
                lon -= 360.0f;
            // 0 shows as "S" and "W", without a sign ("-0.000000").
            const char* ns = lat > 0.0f ? "N" : "S";
            lat = std::fabs(lat);
            const char* ew = lon > 0.0f ? "E" : "W";
            lon = std::fabs(lon);
            session->Printf("latlong = %f %s %f %s\n\r", lat, ns, lon, ew);
        }
        return 0;
    }
    if (argc == 2 && strcasecmp(argv[1], "help") == 0) {
        session->Printf("%s", kUsage);
        return 0;
    }
    // A fixed remote, a wrong number of words and too low a level all get the same answer.
    if (!self->m_mobile || argc != 5 ||
        !Console::CheckAccess(Console::kMaskAdmin, session->GetUserLevel())) {
        session->Printf("%s", kMobileUsage);
        return 0;
    }
    float lat = 0.0f;
    float lon = 0.0f;
    // The sign comes from the letter, so a negative number is refused: 33.5 with S becomes -33.5
    // further down.
    if (!ParseDegrees(argv[1], &lat) || lat < 0.0f || lat > 90.0f) {
        session->Printf("Latitude should be within 0.0 to 90.0 range\n\r");
        return 0;
    }
    if (!ParseDegrees(argv[3], &lon) || lon < 0.0f || lon > 180.0f) {
        session->Printf("Longitude should be within 0.0 to 180.0 range\n\r");
        return 0;
    }
    // The letters are compared with their case, unlike "help": "n" is refused.
    if (strcmp(argv[2], "N") != 0 && strcmp(argv[2], "S") != 0) {
        session->Printf("Latitude should be N or S\n\r");
        return 0;
    }
    if (strcmp(argv[4], "E") != 0 && strcmp(argv[4], "W") != 0) {
        session->Printf("Longitude should be E or W\n\r");
        return 0;
    }
    if (argv[2][0] == 'S')
        lat = -lat;
    if (argv[4][0] == 'W')
        lon = -lon;
    self->ApplyLocation(lat, lon);
    return 0;
}

void GPSDeviceManual::ResetForTest()
{
    Deactivate();
    Timer::Oneshot::SetManager(nullptr);
    m_latitude = m_longitude = 0.0;
    m_mobile = false;
    m_gps_input = 0;
    m_location_loaded = false;
    m_secure_location = false;
    m_fix_state = kNoFix;
    m_device_active = false;
}

GPSDeviceManual& GetGPSDeviceManual()
{
    static GPSDeviceManual device;
    return device;
}

bool SetManualGpsLocation(float latitude, float longitude)
{
    return GetGPSDeviceManual().SetLocation(latitude, longitude);
}

}  // namespace Corvane
