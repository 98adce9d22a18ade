// Mobility::Skarvel::Skarvel: the antenna client of the Skarvel protocol family, the row
// "Skarvel" / "Skarvel" of AntennaClientTypes. One TCP connection to the antenna control
// unit ([ANTENNA] addr, port), lines of ASCII ended by one line feed.
//
// Modem to antenna: on connecting (and again when a pointing with exit-when-done starts)
// the configuration block "S lon maxlat skew\nH freq bw\nP pol c\nB rxlo txlo\nX text\n
// T freq bw\nA keepalive\nW report-s\nL ncr-lock tx\n" from the [SATELLITE] texts as
// written, then "K max_skew\nF \n"; later "L demod-lock tx" on the antenna's keep-alive
// period and on each demodulator-lock change, "K limit" on each new skew limit and "W s"
// when the GPS service asks for another report interval.
// Antenna to modem: "a n" (keep-alive period, seconds), "s x p" (transmission permitted
// when p is 1), "w v lat lon t" (a GPS fix, used only with [MOBILE] gps_input 2); a line
// whose numbers do not parse counts as not received, other lines are traced and ignored.
// A line longer than 1000 bytes blocks further lines until the next connect.
//
// The machine (states Init, Connect, Idle, Exit, Disconnect, Resetting) runs on one timer
// (connect time-outs, reconnect delays, keep-alive). Nothing connects before the first
// PointToSat: with false it connects (or sends an L line when connected); with true it
// resends the configuration and ends the run with the pointing-done callback at the next
// line or time-out, or at once when not connected; Resetting then ignores everything.
//
// Transmission: the owner bit "SkarvelAntennaClient" is set from Reload when positions
// come from the antenna, and follows the s lines after that.
//
// Deleting the client closes its connection and withdraws its demodulator-lock listener,
// its GPS device and (through the skew manager) the GPS listener and "skew"; the base
// frees the owner bit. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "config/ParamSet.h"
#include "mobility/AngleTable.h"
#include "mobility/AntennaClient.h"
#include "mobility/GPS.h"
#include "mobility/SkewPSD.h"
#include "runtime/Timer.h"

namespace Corvane {

class EventLoop;
class StreamClient;

namespace Mobility {
namespace Skarvel {

class Skarvel : public AntennaClient, public Timer::Oneshot {
public:
    enum State { kInit, kConnect, kIdle, kExit, kDisconnect, kResetting, kStateCount };
    enum Event { kConnected, kData, kDisconnected, kTimeout, kPtToSat, kDemodStatus, kEventCount };
    static constexpr int kLineRoom = 1000;

    class SkarvelGPSDevice : public GPSDevice, public Timer::Oneshot {
    public:
        explicit SkarvelGPSDevice(Timer::Manager* manager);
        ~SkarvelGPSDevice() override;
        using Timer::Oneshot::Activate;
        void Activate(bool on, int interval_ms) override;
        // No fix within twice the interval: an invalid fix, then the timer again.
        void OnTimeout(uint32_t now) override;

        int GetInterval() const { return m_interval; }
        bool Reporting() const { return m_active; }
        // The timer for twice the interval.
        void Rearm();

        bool m_active = false;
        int m_interval = 0;  // ms
    };

    explicit Skarvel(Timer::Manager* manager);
    ~Skarvel() override;
    // The factory of the type row.
    static AntennaClient* Create(Timer::Manager* manager);

    bool PointToSat(bool exit_when_done) override;
    bool SwitchSatellite(Options* options, int satellite, bool exit_when_done) override;
    bool GetGain(int elevation, float& gain, float& mid_gain) override;
    void SetGeoLocation(const GeoLocationRecord& record, bool use_configured) override;
    uint8_t UpdateCN() override;
    void OnOutOfNetwork() override;
    int GetStatus() override;
    void SetRxOnly(bool rx_only) override;
    bool Init(Timer::Manager* manager) override;
    bool Reload(Options* options) override;
    void OnTimeout(uint32_t now) override;

    void HandleEvent(Event event);
    // Received bytes as the connection's data callback works them (fuzz and tests): lines
    // are assembled and handled while the connection that was current stays.
    void Receive(const uint8_t* data, size_t length);

    // The loop the connections join (null: the process-wide one).
    void SetEventLoop(EventLoop* loop) { m_loop = loop; }
    State GetState() const { return m_state; }
    static const char* StateName(int state);
    bool HasConnection() const { return m_connection != nullptr; }
    int GetKeepAlivePeriod() const { return m_keepalive_ms; }
    bool IsAntennaTxDisabled() const { return m_antenna_tx_disabled; }
    bool IsTxEnabled() const { return m_tx_enabled; }
    SkewPSD& Skew() { return m_skew; }
    SkarvelGPSDevice& GpsDevice() { return m_gps_device; }
    // The configuration block and the K/F lines as they would be sent now.
    std::string ConfigurationBlock() const;
    std::string SkewBlock() const;
    // Puts the machine in a state (fuzz).
    void SetStateForTest(State state) { m_state = state; }

private:
    void StartTimer();
    void Connect();
    void SendConfiguration();
    void HandleLine();
    void SendLock();
    void Close();
    void ProtocolError(Event event);
    void PointingDone();
    void Send(const std::string& text);
    void SendSkew(float limit);
    void OnStreamData();
    void OnStreamClosed();
    void OnStreamConnected();
    void OnDemodLock(bool locked);
    const char* Satellite(int index) const;

    bool m_status = false;
    ParamValue m_satellite_values[13];
    ParamSet m_satellite;
    ParamValue m_connection_values[4];
    ParamSet m_settings;
    AngleTable m_gain_table;
    State m_state = kInit;
    StreamClient* m_connection = nullptr;
    EventLoop* m_loop = nullptr;
    int m_keepalive_ms = 0;
    bool m_tx_enabled = true;
    SkewPSD m_skew;
    char m_line[kLineRoom + 1];
    int m_line_length = 0;
    bool m_antenna_tx_disabled = true;
    CallbackRef<CallbackBuffer1<bool>> m_demod_listener;
    SkarvelGPSDevice m_gps_device;
};

}  // namespace Skarvel
}  // namespace Mobility
}  // namespace Corvane
