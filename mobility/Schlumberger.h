// Mobility::Schlumberger::SchlumbergerAntennaClient: the client of a Schlumberger
// Spacetrack 4000 antenna controller ("Schlumberger" / "Spacetrack 4000"), a telnet menu
// terminal, on the protocol engine with pattern-framed replies and the telnet filter.
//
// A run: connect to [ANTENNA] addr:port (192.168.6.18:23); jump to the login prompt
// ("\M9"), log in with [ANTENNA] service_login (a secret: traced as "sent:********"), then
// walk four menu items (hunt frequency 1111, tracking enabled 231, polarisation angle 2341,
// satellite longitude 41): open each, read its value after its prompt, type the target
// when it differs (numbers by more than 0.01; yes/no "enabled" or not) and read it back;
// a value that does not parse or still differs starts over from the login. Then the status
// screen ("\M66"): each redraw of the status line (between the cursor moves to row 3 and
// row 4, column 16) restarts the timer, and "Track" at its start lets transmission go on;
// a pending GPS request takes one trip to the position screen ("\M17"). With
// exit_when_done the status screen ends the run: pointing done, connection closed.
//
// The whole login and walk must end, and the status line be redrawn, within
// connect_timeout seconds; otherwise the client closes and connects again after another
// connect_timeout seconds.
//
// Main thread only.
#pragma once

#include <string>

#include "config/ParamSet.h"
#include "mobility/AntennaProtocol.h"

namespace Corvane {
namespace Mobility {
namespace Schlumberger {

class SchlumbergerAntennaClient : public ProtocolClient {
public:
    enum Event { kConnected, kData, kDisconnected, kTimeout, kPtToSat, kEventCount };
    enum State { kInit, kConnect, kLogout, kLogin, kGet, kSet, kConfirm, kFind, kIsLocked, kGps,
                 kDisconnect, kExit, kStateCount };
    static constexpr int kRowCount = 4;

    explicit SchlumbergerAntennaClient(Timer::Manager* manager);
    ~SchlumbergerAntennaClient() override;

    static AntennaClient* Create(Timer::Manager* manager);

    bool PointToSat(bool exit_when_done) override;
    bool SwitchSatellite(Options* options, int satellite, bool exit_when_done) override;
    bool Init(Timer::Manager* manager) override;
    bool Reload(Options* options) override;

    double Target(int row) const { return m_targets[row]; }
    int Row() const { return m_row; }
    bool Locked() const { return m_locked; }
    AntennaGPSDevice& Device() { return m_device; }

protected:
    const int* RunAction(int code, int event) override;

private:
    void ParseValue();
    const int* Decide();
    const int* NextRow();
    void StatusLine();
    void ParsePositionScreen();
    void OpenRow(const char* text);
    long ConnectTimeout() const;

    ParamValue m_connection_values[4];
    ParamSet m_connection;
    ParamValue m_satellite_values[4];
    ParamSet m_satellite;
    double m_targets[kRowCount] = {};
    int m_row = 0;
    bool m_changed = false;
    bool m_locked = false;
    bool m_parsed = false;  // the value flags of the running event
    bool m_equal = false;
    std::string m_screen;  // the position screen, kept across the status screen's re-arm
    AntennaGPSDevice m_device;
};

}  // namespace Schlumberger
}  // namespace Mobility
}  // namespace Corvane
