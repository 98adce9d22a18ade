// Mobility::SeaTel::SeaTel: the client of a SeaTel DAC-97 antenna control unit ("SeaTel" /
// "DAC-97"), on the protocol engine with pattern-framed replies (each ends at the unit's
// ">" prompt) and the telnet filter.
//
// A run: connect to [ANTENNA] addr:port (127.0.0.1:6001); clear (ESC "S", the telnet
// filter starts over); query seven items ("S" LNB voltage bit, "q" frequencies and network
// id, "mh999\r" "mi999\r" "mj999\r" longitude code, "mW999\r" polarisation, "mu999\r" code
// rate) and compare them with targets T0..T13 computed by PointToSat from [SATELLITE] and
// [ANTENNA] installed_skew; when any differs (a reply that does not parse, or too short for
// the character a check reads, differs) send the eleven set commands, each after the
// previous prompt; then poll the status ("S": transmission may go on while bits 0 to 2 of
// its second character are clear) every connect_timeout seconds, and the unit's position
// ("?@\r", or "@" with [ANTENNA] is_dac97) when the GPS device asks for one.
//
// PointToSat (true) ends the run with the pointing-done callback and a close: after the
// last set command, or, when nothing differed, right after the check (the beam selector
// waits for it). Every reply must come within connect_timeout seconds of the last timer
// start, else the client closes, reports no fix and reconnects after connect_timeout.
//
// Events and states are numbered as the tables in the .cpp; the step trace prints their
// names, the error lines their numbers. Main thread only.
#pragma once

#include "config/ParamSet.h"
#include "mobility/AntennaProtocol.h"

namespace Corvane {
namespace Mobility {
namespace SeaTel {

class SeaTel : public ProtocolClient {
public:
    enum Event { kConnected, kData, kDisconnected, kTimeout, kGPSTime, kPointToSat, kEventCount };
    enum State { kInit, kConnect, kClear, kGet, kSet, kIdle, kStat, kGPS, kGPSWAIT, kEXIT,
                 kDisconnect, kStateCount };
    static constexpr int kTargetCount = 14;
    static constexpr int kItemCount = 7;
    static constexpr int kSetRowCount = 11;

    explicit SeaTel(Timer::Manager* manager);
    ~SeaTel() override;

    // The factory of the type row: the client with its GPS device registered.
    static AntennaClient* Create(Timer::Manager* manager);

    bool PointToSat(bool exit_when_done) override;
    bool SwitchSatellite(Options* options, int satellite, bool exit_when_done) override;
    bool Init(Timer::Manager* manager) override;
    bool Reload(Options* options) override;

    // T0..T13 from the current settings (PointToSat stores them).
    void ComputeTargets(int targets[kTargetCount]) const;
    int Target(int index) const { return m_targets[index]; }
    // The set command of a row with its target.
    std::string SetCommand(int row) const;
    int ItemIndex() const { return m_index; }
    bool Changed() const { return m_changed; }
    AntennaGPSDevice& Device() { return m_device; }

    // A position reply in the dialect: micro-degrees and validity (all parts read or 0).
    static void ParsePosition(const char* reply, bool dac97, int* latitude, int* longitude,
                              bool* valid);
    // Degrees and minutes (dddmm) as micro-degrees, saturating.
    static int DegreesMinutesToMicro(long long value);

protected:
    const int* RunAction(int code, int event) override;

private:
    const int* CheckItem();
    bool ItemDiffers(int item) const;
    const int* ParseStatus();
    void PositionQuery();
    void ReadPosition();
    long ConnectTimeout() const;
    bool IsDac97() const;
    void OnDeviceTimer();

    ParamValue m_connection_values[5];
    ParamSet m_connection;
    ParamValue m_satellite_values[10];
    ParamSet m_satellite;
    int m_targets[kTargetCount] = {};
    int m_index = 0;
    bool m_changed = false;
    AntennaGPSDevice m_device;
};

}  // namespace SeaTel
}  // namespace Mobility
}  // namespace Corvane
