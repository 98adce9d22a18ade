/*
 * Keeps the device's position and passes position updates on to listeners. Reload reads the
 * intervals and validation settings, AddDevice and Select decide which registered source is
 * activated, and SetGPS takes in each fix, optionally checks it, stores it and calls the
 * listeners. SetGPS answers with an interval in milliseconds that depends on the outcome. With
 * validation active, a fix has to lie within the distance the vehicle could have covered since the
 * last reference position. That check is a small state machine whose reference, tick and invalid
 * count carry over between fixes.
 */
#include "mobility/GPS.h"

#include <climits>
#include <cstdlib>
#include <strings.h>

#include "config/Options.h"
#include "console/Command.h"
#include "console/Session.h"
#include "hw/MdmCtrl.h"
#include "hw/RxOnlyMode.h"
#include "mobility/MobilityCommands.h"
#include "mobility/core/GpsGeometry.h"
#include "oob/RemoteAcquisitionState.h"
#include "runtime/Print.h"
#include "runtime/Saturate.h"
#include "runtime/Tick.h"

namespace Corvane {
namespace {

// One mile per hour is 0.44704 m/s, so 60 mph becomes about 26.8 m/s.
constexpr double kMetresPerSecondPerMph = 1609.344 / 3600.0;
constexpr unsigned kDefaultInterval = 15;
constexpr unsigned kDefaultAntennaInterval = 300;
constexpr int kAcquisitionRemoteType = 4;
const char kPollUsage[] = "Usage: gpspollinterval <interval in sec> \n";

}  // namespace

// Clamps instead of overflowing: 2147483 s gives 2147483000 ms, while 2147484 s or more gives
// INT_MAX.
int SecondsToMs(unsigned long seconds)
{
    if (seconds > static_cast<unsigned long>(INT_MAX) / 1000)
        return INT_MAX;
    return static_cast<int>(seconds * 1000);
}

int DegreesToMicro(double degrees)
{
    return SaturatingCast<int>(degrees * 1000000.0);
}

GPSDevice::GPSDevice(const char* name, int priority) : m_device_name(name), m_priority(priority) {}

GPSDevice::~GPSDevice() = default;

GPS::GPS() : InitReload("GPS", nullptr) {}

GPS::~GPS()
{
    m_listeners.Clear();
    m_devices.Clear();
}

bool GPS::Init(Timer::Manager*)
{
    return true;
}

bool GPS::Reload(Options* options)
{
    Group* mobile = options ? options->GetGroup("MOBILE") : nullptr;
    GetOptionBool(mobile, "is_mobile", &m_mobile, false);
    if (!m_mobile) {
        // An interval of 0 makes Select return at once, so no source is activated while the remote
        // is not mobile; AddDevice refuses devices as well.
        m_poll_interval = 0;
        RegisterCommands();
        return true;
    }
    // Has to be read before latlong_interval, whose default depends on it: 300 s for antenna
    // input, 15 s otherwise.
    GetOptionInt(mobile, "gps_input", &m_gps_input, kInputManual);
    unsigned seconds = 0;
    GetOptionUInt(mobile, "latlong_interval", &seconds,
                  m_gps_input == kInputAntenna ? kDefaultAntennaInterval : kDefaultInterval);
    m_poll_interval = SecondsToMs(seconds);

    int remote_type = 0;
    GetOptionInt(options ? options->GetGroup("OPTIONS_FILE") : nullptr, "mobile_remote_type",
                 &remote_type, 0);
    if (remote_type == kAcquisitionRemoteType) {
        GetOptionUInt(mobile, "latlong_acq_interval", &seconds, 1);
        m_acquisition_interval = SecondsToMs(seconds);
    } else {
        // Relies on m_poll_interval having been set above; ValidInterval then gives the same value
        // in and out of the network until SetPollInterval changes one of them.
        m_acquisition_interval = m_poll_interval;
    }
    GetOptionUInt(mobile, "latlong_fail_interval", &seconds, 10);
    m_fail_interval = SecondsToMs(seconds);
    int mph = 0;
    // The default of 1000 mph is about 447 m/s, which lets a position move roughly 6.7 km in 15 s
    // before it is rejected.
    GetOptionInt(mobile, "vehicle_speed_in_mph", &mph, 1000);
    m_vehicle_speed = mph * kMetresPerSecondPerMph;
    GetOptionInt(mobile, "gps_validation_active", &m_validation_active, 0);
    // Manual input overrides the option, so SetGPS stores manual positions without the distance
    // check.
    if (m_gps_input == kInputManual)
        m_validation_active = 0;
    if (m_validation_active)
        PrintLevel(0, "GPS Validation is active. Vehicle speed(mph) %d dist in a sec(m) %f\n", mph,
                   m_vehicle_speed);
    RegisterCommands();
    return true;
}

void GPS::RegisterCommands()
{
    MdmCtrl* control = MdmCtrl::Instance();
    if (!control || !control->IsRemoteRole())
        return;
    AddMobilityCommand(Console::kMaskAnyLevel, PollIntervalCommand, this, "gpspollinterval",
                       "seconds");
    AddMobilityCommand(Console::kMaskAnyLevel, ValidationStatusCommand, this, "gpsvalidationstatus",
                       "Status of GPS Validation");
}

// Returns whether the device ended up active, not whether it was listed: a device with priority 0
// stays in the list but gives false.
bool GPS::AddDevice(GPSDevice* device)
{
    if (!m_mobile || !device)
        return false;
    // Adding a device again moves it to the tail instead of listing it twice, and the tail
    // position matters to Select.
    m_devices.Remove(m_devices.Find(device));
    m_devices.AddTail(device);
    Select();
    return m_active_device == device;
}

void GPS::RemoveDevice(GPSDevice* device)
{
    m_devices.Remove(m_devices.Find(device));
    if (m_active_device == device) {
        // Cleared before Select so that Select does not call Activate on the device just removed.
        m_active_device = nullptr;
        Select();
    }
}

void GPS::AddListener(Callback* listener)
{
    if (!listener)
        return;
    m_listeners.Remove(m_listeners.Find(listener));
    m_listeners.AddTail(listener);
    // Reload does not run Select itself, so this is one of the points where a changed interval or
    // priority can lead to an activation.
    Select();
}

void GPS::RemoveListener(Callback* listener)
{
    m_listeners.Remove(m_listeners.Find(listener));
}

// A source that is already active is not activated again; it meets the new interval through the
// return value of SetGPS. The acquisition and fail intervals stay as they were.
void GPS::SetPollInterval(int interval_ms)
{
    m_poll_interval = interval_ms;
    Select();
}

// Any positive priority qualifies and sizes are not compared: the last such device in the list
// wins. With priorities 5, 0 and 1 in list order, the third is chosen. The old source is stopped
// before the new one starts, and an unchanged choice leaves it running undisturbed.
void GPS::Select()
{
    GPSDevice* chosen = nullptr;
    for (GPSDevice* device : m_devices)
        if (device->GetPriority() > 0)
            chosen = device;
    if (m_poll_interval == 0 || chosen == m_active_device)
        return;
    if (m_active_device)
        m_active_device->Activate(false, 0);
    if (chosen) {
        chosen->Activate(true, m_poll_interval);
        m_active_device = chosen;
    }
}

void GPS::CallListeners()
{
    auto* node = m_listeners.First();
    while (node) {
        // Fetched before the call so that a listener may remove itself from within its own
        // callback.
        auto* next = m_listeners.Next(node);
        Callback* handle = node->Value();
        if (handle && !handle->IsEmpty())
            handle->Invoke();
        node = next;
    }
}

int GPS::ValidInterval() const
{
    if (IsRemoteInNetwork() || RxOnlyMode::Instance().IsOn())
        return m_poll_interval;
    return m_acquisition_interval;
}

void GPS::Store(int latitude, int longitude, int time_stamp, int extra)
{
    m_latitude = latitude;
    m_longitude = longitude;
    m_time_stamp = time_stamp;
    m_extra = extra;
}

// Listeners are called on every path, including for invalid or rejected fixes, so they cannot take
// a call as proof of a new position. Without validation even an invalid fix is stored; with it,
// the last accepted position is kept.
int GPS::SetGPS(int latitude, int longitude, int time_stamp, int extra, bool valid)
{
    // Set before ValidateGPSInfo, which reads it.
    m_valid = valid;
    if (!m_validation_active) {
        Store(latitude, longitude, time_stamp, extra);
        CallListeners();
        return valid ? ValidInterval() : m_fail_interval;
    }
    if (!valid) {
        CallListeners();
        return m_fail_interval;
    }
    if (!ValidateGPSInfo(latitude, longitude)) {
        // The first two jumps leave the validity as the device reported it, with the older
        // position still stored. From the third jump without an accepted fix in between, the
        // position counts as invalid.
        if (m_invalid_count > 2)
            m_valid = false;
        CallListeners();
        return kRejectionIntervalMs;
    }
    // Starts the time over which the next fix's permitted distance is measured.
    m_success_tick = GetTick();
    Store(latitude, longitude, time_stamp, extra);
    PrintLevel(4, "Setting GPS to lat %d and lng %d successTime %u\n", latitude, longitude,
               m_success_tick);
    CallListeners();
    return ValidInterval();
}

bool GPS::ValidateGPSInfo(int latitude, int longitude)
{
    // Without fresh NMEA data the fix is turned down before the state machine runs, so neither the
    // state nor the invalid count changes.
    if (m_gps_input == kInputNmea && !m_new_nmea_data)
        return false;
    m_new_nmea_data = false;
    PrintLevel(4, "GPS::ValidateGPSInfo() Received GPS as lat %d Lng %d inValCntr %d\n", latitude,
               longitude, m_invalid_count);
    switch (m_validation_state) {
    case kValidationTracking: {
        if (!m_valid) {
            m_validation_state = kValidationInit;
            return false;
        }
        double distance =
            GpsDistanceMeters(latitude, longitude, m_reference_latitude, m_reference_longitude);
        // Whole seconds only: 15900 ms counts as 15 s, which at 60 mph allows about 402 m. A fix
        // 500 m away would be rejected.
        uint32_t seconds = (GetTick() - m_success_tick) / 1000;
        double allowed = seconds * m_vehicle_speed;
        PrintLevel(4,
                   "ValidState: GPS found lat:%d lng:%d GPS in use lat:%d lng:%d gpsDist: %lf "
                   "and travelDist %lf\n",
                   latitude, longitude, m_latitude, m_longitude, distance, allowed);
        if (distance > allowed) {
            // The rejected fix does not become the reference; the next one does, in the init
            // state. After a jump to a new place, the second fix there sets the reference and is
            // rejected too, and the third is accepted if it is within range of the second.
            m_validation_state = kValidationInit;
            ++m_invalid_count;
            PrintLevel(4,
                       "ValidState: Invalid GPS found lat:%d lng:%d GPS in use lat:%d lng:%d "
                       "gpsDist: %lf and travelDist %lf\n",
                       latitude, longitude, m_latitude, m_longitude, distance, allowed);
            return false;
        }
        m_reference_latitude = latitude;
        m_reference_longitude = longitude;
        m_invalid_count = 0;
        PrintLevel(4, "ValidState: GPS is updated to lat:%d lng:%d\n", latitude, longitude);
        return true;
    }
    case kValidationReset:
    case kValidationInit: {
        m_validation_state = kValidationTracking;
        m_success_tick = GetTick();
        m_reference_latitude = latitude;
        m_reference_longitude = longitude;
        PrintLevel(4, "GPS State is set to init and lat: %d and Lng:%d\n", latitude, longitude);
        // Only the very first fix is accepted without a comparison, so a position is available at
        // once after startup. Later passes through this state just set the reference and return
        // false.
        bool first = m_first_validation;
        m_first_validation = false;
        return first;
    }
    default:
        m_validation_state = kValidationInit;
        return false;
    }
}

// Any user can read the interval, but changing it needs admin access; without that the usage text
// is printed.
int GPS::PollIntervalCommand(void* context, Console::Session* session, int argc, char** argv)
{
    GPS* gps = static_cast<GPS*>(context);
    if (argc < 2) {
        session->Printf("GPS Poll Interval (millisec) is %d\n", gps->m_poll_interval);
        return 0;
    }
    if (strcasecmp(argv[1], "help") == 0 ||
        !Console::CheckAccess(Console::kMaskAdmin, session->GetUserLevel())) {
        session->Printf("%s", kPollUsage);
        return 0;
    }
    char* end = nullptr;
    long seconds = strtol(argv[1], &end, 10);
    if (end == argv[1] || seconds < 1) {
        session->Printf("GPS Poll Interval must be greater than 0\n");
        return 0;
    }
    // Checked before the narrowing and multiplication below, which would overflow above 2147483 s.
    // Unlike SecondsToMs, this refuses the value rather than clamping it.
    if (seconds > INT_MAX / 1000) {
        session->Printf("%s", kPollUsage);
        return 0;
    }
    gps->SetPollInterval(static_cast<int>(seconds) * 1000);
    session->Printf("GPS Poll Interval (millisec) is changed to %d\n", gps->m_poll_interval);
    return 0;
}

int GPS::ValidationStatusCommand(void* context, Console::Session* session, int, char**)
{
    GPS* gps = static_cast<GPS*>(context);
    if (!session->RequireCSP())
        return 0;
    // Integer division drops the last three digits: a stored 47123456 prints as 47123.
    session->Printf("Currently GPS is set as Lat: %d and Lng: %d\n", gps->m_latitude / 1000,
                    gps->m_longitude / 1000);
    session->Printf("Current GPS value validity as reported by the device: %s \n",
                    gps->m_valid ? "valid" : "invalid");
    session->Printf("GPS Validation %s \n", gps->m_validation_active ? "active" : "not active");
    if (gps->m_validation_active)
        session->Printf("GPS Validation is in state: %s \n",
                        gps->m_validation_state == kValidationInit ? "invalid" : "valid");
    return 0;
}

void GPS::ResetForTest()
{
    m_listeners.Clear();
    m_devices.Clear();
    // The active device is forgotten without an Activate(false) call.
    m_active_device = nullptr;
    m_poll_interval = 0;
    m_gps_input = kInputManual;
    m_latitude = m_longitude = m_time_stamp = m_extra = 0;
    m_reference_latitude = m_reference_longitude = 0;
    m_valid = false;
    m_fail_interval = m_acquisition_interval = 0;
    m_mobile = false;
    m_invalid_count = 0;
    m_validation_state = kValidationInit;
    m_validation_active = 0;
    m_vehicle_speed = 0.0;
    m_success_tick = 0;
    m_new_nmea_data = false;
    // Lets the next validated fix be accepted at once again, as after construction.
    m_first_validation = true;
}

GPS& GetGPS()
{
    static GPS gps;
    return gps;
}

}  // namespace Corvane
