// Mobility::Orbit::Orbit: the client of an Orbit-Marine AL-7104 antenna controller
// ("Orbit-Marine" / "AL-7104"), on the protocol engine with line-framed replies.
//
// A run: connect to [ANTENNA] addr:port (127.0.0.1:6001); send the status query until the
// IMU status says ready (each reply restarts the timer for its delay field + 1 seconds,
// 1 s once ready); read the satellite settings and send the set command when they differ
// from [SATELLITE] (longitude or frequency off by more than 0.01, another polarisation
// command or LNB code); then poll the status: mode "stept" or "satpr" without an antenna
// error bit (33, 163) lets transmission go on, anything else blocks it; bits 3 and 4 mark
// the controller's GPS fix not valid. When the GPS device asks for a fix, the position
// query follows a status reply. PointToSat (exit_when_done) ends the pointing run with the
// pointing-done callback and a close.
//
// Commands (one line each, "$0A...$\n"):
//   status     "$0Aw/md/xrc/ird/%s,r/od(imus(st,ti),mode,sms/all)$\n" (256 while the NCR
//              lock is off or a pointing is to finish, else 384)
//   satellite  "$0Ar(os(satset/lon,polcmd),ms/rcv(freq,lnbv))$\n"
//   set        "$0Aw/md/xrc/ird/256,w(os(satset/lon/%.3f,polcmd/%s),ms(rcv(freq/%.3f,
//              lnbv/%s),algn/pol/%s),od/mode/acqs)$\n"
//   position   "$0Ar(od/shipc(lat,lon),md/gps(year,mon,day,hour,min,sec))$\n"
// Replies begin with "$A" and one more character, then comma-separated fields (a line's
// carriage return and line feed end the last field).
//
// Events and states are numbered as the tables below; the step trace prints their names.
// Main thread only.
#pragma once

#include <memory>

#include "config/ParamSet.h"
#include "mobility/AntennaProtocol.h"

namespace Corvane {
namespace Mobility {
namespace Orbit {

class Orbit : public ProtocolClient {
public:
    enum Event { kConnected, kData, kDisconnected, kTimeout, kGPSTime, kPointToSat, kRxStatus,
                 kEventCount };
    enum State { kInit, kConnect, kImuStat, kGet, kSet, kIdle, kStat, kGPS, kPntWait, kEXIT,
                 kDisconnect, kStateCount };

    explicit Orbit(Timer::Manager* manager);
    // Leaves the NCR-lock listeners and the GPS service; the engine closes the stream.
    ~Orbit() override;

    static AntennaClient* Create(Timer::Manager* manager);

    bool PointToSat(bool exit_when_done) override;
    bool SwitchSatellite(Options* options, int satellite, bool exit_when_done) override;
    bool Init(Timer::Manager* manager) override;
    bool Reload(Options* options) override;

    // What the client compares and writes.
    std::string ExpectedLnbCode() const;
    const char* PolarisationCommand() const;
    std::string SetCommand() const;
    bool GpsValid() const { return m_gps_valid; }
    bool RxLock() const { return m_rx_lock; }
    AntennaGPSDevice& Device() { return m_device; }
    const ParamSet& Satellite() const { return m_satellite; }

    // Status bit n of a hexadecimal field: bit (n mod 4) of digit n / 4 from the left.
    static bool StatusBit(const char* field, int n);

protected:
    const int* RunAction(int code, int event) override;

private:
    void OnRxLock(bool locked);
    void OnDeviceTimer();
    void RecomputePolarity();
    const int* ParseStatus();
    const int* CheckSettings();
    void ParsePosition();
    void SendStatusQuery();

    ParamValue m_connection_values[3];
    ParamSet m_connection;
    ParamValue m_satellite_values[9];
    ParamSet m_satellite;
    int m_polarity_index = 0;
    bool m_imu_ready = false;
    bool m_gps_valid = false;
    bool m_rx_lock = false;
    CallbackRef<CallbackBuffer1<bool>> m_lock_listener;
    AntennaGPSDevice m_device;
};

}  // namespace Orbit
}  // namespace Mobility
}  // namespace Corvane
