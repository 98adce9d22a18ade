// GPSDeviceManual: the position source "ManualLocation" (priority 1): a location typed on
// the console ("latlong") or sent by the NMS (SetManualGpsLocation), kept across restarts
// in the extras options ([REMOTE_LOCATION] lat, lon: "%f" degrees, south and west
// negative). It also reports the installed location ([MODEM_INSTALLATION] remote_lat,
// remote_long) of a fixed remote on every reload.
//
// On a mobile remote it is the source in use with [MOBILE] gps_input 0; with gps_input 1
// a location given here feeds the NMEA source instead. Its poll timer hangs directly under
// the stack manager.
//
// Console "latlong" (any level to show; setting a location writes the extras file and
// needs the admin level): no word shows the position (the usage text when
// [MODEM_INSTALLATION] secure_location is set); "<lat> <N|S> <lon> <E|W>" sets it on a
// mobile remote.
//
// One process-wide object (GetGPSDeviceManual), registered as "ManualLocation" after
// "GPS"; main thread only.
#pragma once

#include "config/InitReload.h"
#include "mobility/GPS.h"
#include "runtime/Timer.h"

namespace Corvane {

class GPSDeviceManual : public GPSDevice, public InitReload, public Timer::Oneshot {
public:
    GPSDeviceManual();
    ~GPSDeviceManual() override;

    using Timer::Oneshot::Activate;

    bool Init(Timer::Manager* manager) override;
    bool Reload(Options* options) override;
    void Activate(bool on, int interval_ms) override;
    void OnTimeout(uint32_t now) override;

    // Stores the location in the extras options and writes them; always true.
    bool SaveLocation(float latitude, float longitude);
    // The NMS's location: false ("Not a mobile remote\n") on a fixed remote.
    bool SetLocation(float latitude, float longitude);

    static int LatLongCommand(void* context, Console::Session* session, int argc, char** argv);

    double GetLatitudeDegrees() const { return m_latitude; }
    double GetLongitudeDegrees() const { return m_longitude; }
    bool IsLocationLoaded() const { return m_location_loaded; }

    // The state of program start (tests).
    void ResetForTest();

private:
    // The location as a fix (valid while the fix state is 2); the interval GPS returns.
    int Report();
    // Steps shared by the NMS and the console once a location is accepted.
    void ApplyLocation(float latitude, float longitude);

    double m_latitude = 0.0;
    double m_longitude = 0.0;
    bool m_mobile = false;
    int m_gps_input = 0;
    bool m_location_loaded = false;
    bool m_secure_location = false;
};

GPSDeviceManual& GetGPSDeviceManual();

// The NMS geo-location request's entry point.
bool SetManualGpsLocation(float latitude, float longitude);

}  // namespace Corvane
