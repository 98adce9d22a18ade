// The GPS position service: the one place where a mobile remote keeps its position.
//
// Position sources (GPSDevice: the manual location, the NMEA receiver, the antenna
// controllers' GPS devices) register with AddDevice; the last registered source whose
// priority is above 0 becomes the active one and is told the poll interval. Each source
// reports its fixes with SetGPS, whose result is the time until it should report again;
// every report calls the listeners (the look-angle check, the beam selector, the skew
// manager), which then read GetLatitude / GetLongitude / IsValid.
//
// Positions are micro-degrees, south and west negative. With validation configured
// ([MOBILE] gps_validation_active, not with the manual input) a fix is accepted only when
// the distance from the last accepted fix is within what the vehicle can travel in the
// whole seconds since then; more than two rejections in a row mark the position not valid.
//
// Options ([MOBILE] unless said otherwise): is_mobile, gps_input, latlong_interval (s;
// default 300 with gps_input 2, else 15), [OPTIONS_FILE] mobile_remote_type (4 reads
// latlong_acq_interval, s, default 1), latlong_fail_interval (s, 10), vehicle_speed_in_mph
// (1000), gps_validation_active (0). Seconds become milliseconds saturating at 2^31 - 1.
//
// Console, registered once on a reload where the modem control is a remote:
// "gpspollinterval [seconds]" (changing the interval needs the admin level) and
// "gpsvalidationstatus".
//
// One process-wide object (GetGPS), registered as "GPS"; main thread only.
#pragma once

#include <cstdint>

#include "config/InitReload.h"
#include "runtime/Callback.h"
#include "runtime/Dlist.h"
#include "runtime/String.h"

namespace Corvane {

namespace Console {
class Session;
}

class GPSDevice {
public:
    enum { kNoFix = 0, kFix = 2 };

    GPSDevice(const char* name, int priority);
    virtual ~GPSDevice();

    GPSDevice(const GPSDevice&) = delete;
    GPSDevice& operator=(const GPSDevice&) = delete;

    // The GPS service drops a source with (false, 0) and selects one with (true, poll ms).
    virtual void Activate(bool on, int interval_ms) = 0;

    const char* GetDeviceName() const { return m_device_name.Text(); }
    int GetPriority() const { return m_priority; }
    void SetPriority(int priority) { m_priority = priority; }
    int GetFixState() const { return m_fix_state; }
    bool IsDeviceActive() const { return m_device_active; }

protected:
    string m_device_name;
    int m_fix_state = kNoFix;
    int m_priority;
    bool m_device_active = false;
};

class GPS : public InitReload {
public:
    static constexpr int kRejectionIntervalMs = 1000;
    enum ValidationState { kValidationReset = 0, kValidationTracking = 1, kValidationInit = 2 };
    enum GpsInput { kInputManual = 0, kInputNmea = 1, kInputAntenna = 2 };

    GPS();
    ~GPS() override;

    bool Init(Timer::Manager* manager) override;
    bool Reload(Options* options) override;

    int GetLatitude() const { return m_latitude; }
    int GetLongitude() const { return m_longitude; }
    // Seconds since 1970 of the position in use; 0 when its source has none.
    int GetTimeStamp() const { return m_time_stamp; }
    bool IsValid() const { return m_valid; }

    // False (nothing changes) while not mobile; else the source goes to the end of the
    // list and the selection runs. Whether the source is the active one afterwards.
    bool AddDevice(GPSDevice* device);
    // Takes a source out (it is being deleted): an active one is forgotten without a call
    // and the selection runs again.
    void RemoveDevice(GPSDevice* device);
    void AddListener(Callback* listener);
    void RemoveListener(Callback* listener);
    // A source's fix; the milliseconds until it is to report again.
    int SetGPS(int latitude, int longitude, int time_stamp, int extra, bool valid);
    // A new sentence was parsed (the NMEA source): a validation may use the next fix.
    void SetNewNmeaData() { m_new_nmea_data = true; }

    bool ValidateGPSInfo(int latitude, int longitude);

    GPSDevice* GetActiveDevice() const { return m_active_device; }
    int GetPollInterval() const { return m_poll_interval; }
    void SetPollInterval(int interval_ms);
    int GetFailInterval() const { return m_fail_interval; }
    int GetAcquisitionInterval() const { return m_acquisition_interval; }
    bool IsMobile() const { return m_mobile; }
    int GetGpsInput() const { return m_gps_input; }
    int GetValidationState() const { return m_validation_state; }
    int GetInvalidCount() const { return m_invalid_count; }
    int GetDeviceCount() const { return m_devices.Count(); }

    static int PollIntervalCommand(void* context, Console::Session* session, int argc, char** argv);
    static int ValidationStatusCommand(void* context, Console::Session* session, int argc,
                                       char** argv);

    // Everything back to its state at program start (tests).
    void ResetForTest();

private:
    void Select();
    void CallListeners();
    // The interval after an accepted (or unvalidated) valid fix.
    int ValidInterval() const;
    void Store(int latitude, int longitude, int time_stamp, int extra);
    void RegisterCommands();

    int m_poll_interval = 0;
    int m_gps_input = kInputManual;
    Dlist<Callback*> m_listeners;
    Dlist<GPSDevice*> m_devices;
    GPSDevice* m_active_device = nullptr;
    int m_latitude = 0;
    int m_longitude = 0;
    int m_time_stamp = 0;
    int m_extra = 0;
    int m_reference_latitude = 0;
    int m_reference_longitude = 0;
    bool m_valid = false;
    int m_fail_interval = 0;
    int m_acquisition_interval = 0;
    bool m_mobile = false;
    int m_invalid_count = 0;
    int m_validation_state = kValidationInit;
    int m_validation_active = 0;
    double m_vehicle_speed = 0.0;  // m/s
    uint32_t m_success_tick = 0;
    bool m_new_nmea_data = false;
    bool m_first_validation = true;  // no validation has initialised since start
};

GPS& GetGPS();

// Seconds to milliseconds, saturating at INT32_MAX.
int SecondsToMs(unsigned long seconds);
// Degrees to micro-degrees: truncated, saturating, NaN as 0.
int DegreesToMicro(double degrees);

}  // namespace Corvane
