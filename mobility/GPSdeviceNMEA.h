// GPSdeviceNMEA: the position source "GPSdeviceNMEA" (priority 2) of a GPS receiver that
// speaks NMEA 0183, used on a mobile remote with [MOBILE] gps_input 1.
//
// Sentences arrive on the serial port named by [MOBILE] gps_device (a tty under /dev,
// opened with gps_serial_setting, default "4800,8N1"), or, with gps_device "socket" (any
// case), as datagrams on /var/run/corvane/gps_link, bound at Init whatever the options.
// Each read or datagram is one sentence (mobility/core/NmeaSentence.h); the last fix is
// held and reported to the GPS service at the interval it asks for. A held fix counts as
// usable until it is older than the fix time-out: latlong_timeout (s, default 120; 0 never
// expires), raised to 3 x latlong_interval when smaller.
//
// A remote that does not use this source, or uses the socket, has its console line's speed
// brought to the wanted one (MobileRmt::Reload: 9600, or the socket's setting) on every
// reload.
//
// One process-wide object (GetGPSdeviceNMEA), registered as "GPSdeviceNMEA" after "GPS";
// main thread only.
#pragma once

#include <termios.h>

#include "config/InitReload.h"
#include "mobility/GPS.h"
#include "mobility/core/SerialPort.h"
#include "runtime/DatagramSocket.h"
#include "runtime/Timer.h"

namespace Corvane {

class GPSdeviceNMEA : public InitReload, public GPSDevice, public Timer::Oneshot {
public:
    static const char kSocketPath[];  // "/var/run/corvane/gps_link"
    static constexpr uint32_t kInitialFixTimeoutMs = 45000;

    GPSdeviceNMEA();
    ~GPSdeviceNMEA() override;

    using Timer::Oneshot::Activate;

    bool Init(Timer::Manager* manager) override;
    bool Reload(Options* options) override;
    void Activate(bool on, int interval_ms) override;
    void OnTimeout(uint32_t now) override;

    // One sentence from the port or the socket.
    void OnReceive(TxRx_buf* buffer);
    // A fix from elsewhere, as if parsed: the first one after a time without a fix is
    // reported at once, as not valid.
    void InjectFix(float latitude, float longitude);

    uint32_t GetFixTimeout() const { return m_fix_timeout; }
    float GetHeldLatitude() const { return m_latitude; }
    float GetHeldLongitude() const { return m_longitude; }
    int GetPollInterval() const { return m_poll_interval; }
    SerialPort& GetSerialPort() { return m_serial; }
    UnixSocket& GetSocket() { return m_socket; }

    // The state of program start (tests).
    void ResetForTest();

private:
    void Report();

    uint32_t m_last_fix_tick = 0;
    uint32_t m_fix_timeout = kInitialFixTimeoutMs;
    int m_poll_interval = 0;
    UnixSocket m_socket;
    SerialPort m_serial;
    float m_latitude = 0.0f;
    float m_longitude = 0.0f;
};

GPSdeviceNMEA& GetGPSdeviceNMEA();

// The console line's speed: "/dev/ttyS0" on model 146, "/dev/ttyS1" elsewhere, set to the
// wanted speed, then /usr/sbin/getbaud.sh asked and /usr/sbin/change_baud.sh run with the
// speed's text when it reports another one.
struct MobileRmt {
    static void Reload(speed_t speed);
    // The text of a speed code ("9600"), or null when it is not one of the seven.
    static const char* SpeedText(speed_t speed);
};

}  // namespace Corvane
