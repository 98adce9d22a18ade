// BeamSelector: decides which configured beam a mobile remote uses, and carries a decided
// switch out.
//
// Beams are the [BEAMS] beam_<n> entries (n = 0..maxbeam), each with the satellite of its
// indexed "Satellite" group. A check scores every beam from the current map cell (gain and
// quality, MapHandler::s_CurrentMap), the satellite's visibility above its minimum look
// angle, the penalties of beams left earlier (they recover a point a minute, across
// restarts), pref_<n> and the hysteresis of the current beam; out of the network the
// current beam is excluded. Beam 0 is never chosen by a check.
//
// A machine (Idle, AwaitGPS, AwaitMap, Resetting) runs on the events NewConfig/NoConfig
// (reloads), GpsAvail (a valid fix), MapAvail (the map handler parsed a map or maplet),
// BeamLost (out of the network for the net-state timeout), Timeout and ForceMap. The first
// fix requests a map around the position (MapClient::GetMap); once a map is there every
// fix runs a check, and a check that switches leaves the machine in Resetting. A fix outside
// the inner bounds of the map (or without one) asks for a map again; "Need a new maplet..."
// says so once when the position leaves the map, not at every fix: again only after the
// position was inside a map, a map or maplet came, or a reload.
//
// A switch writes beam_state.opt under CORVANE_ROOT (the grown net-state timeout, the
// selected beam and its receive-only flag, the penalties), waits for a countdown
// ([BEAMS_LOCAL] time_until_beamswitch) or a software download that holds the flash, has
// the antenna client point at the new satellite and restarts the service
// (RequestModemReset (1)); the restarted program starts on the saved beam. Out of the
// network without a fix the board is rebooted (RequestModemReset (2)).
//
// Receive-only (owner RXONLY_OWNER_BEAM_SELECTOR): where the current cell gives the beam a
// gain of 0 (the map supporting receive-only), where a zero quality inhibits transmission
// ([BEAMS_LOCAL] inhibit_tx_ifzero), or without a usable map when mapless_mute is set.
//
// For others: GetMapGain (initial transmit power), GetMapCellValue and GetCurrentBeamInfo
// (the tray status), and the tray status source (TrayStatus). Console: beamselector/...
// and beam/debug.
//
// One process-wide object (GetBeamSelector), registered as "BeamSelector" after
// "MobilityManager,MapHandler,GPS,AntennaClientManager"; its timers hang under
// "MobilityGroup". Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/InitReload.h"
#include "config/Options.h"
#include "config/ParamSet.h"
#include "messages/SystemTrayReport.h"
#include "mobility/AntennaClient.h"
#include "oob/tables/CarrierLevels.h"
#include "runtime/Callback.h"
#include "runtime/MemberSet.h"
#include "runtime/Timer.h"

namespace Corvane {

class BeamMap;
class FileOptions;
struct CellBeam;
namespace Console {
class Session;
}

// The selector's trace level (console beam/debug).
extern int bmswch_global_debug_level;

class BeamSelector : public InitReload, public Timer::Oneshot {
public:
    enum State { kIdle, kAwaitGPS, kAwaitMap, kResetting, kStateCount };
    enum Event { kNewConfig, kNoConfig, kGpsAvail, kMapAvail, kBeamLost, kTimeout, kForceMap,
                 kEventCount };
    enum Visibility { kVisible = 0, kTooLow = 1, kNotEvaluated = 2 };

    static constexpr int kDefaultMapSpan = 10000;  // thousandths of a degree
    static constexpr int kDefaultHysteresis = 5;
    static constexpr int kNoBestScore = -10000;

    // A one-shot timer that calls its callback on expiry.
    class NetStateTimer : public Timer::Oneshot {
    public:
        NetStateTimer() : Timer::Oneshot("beam selector net state") {}
        void SetCallback(const Callback& callback) { m_callback = callback; }
        void OnTimeout(uint32_t) override { m_callback.Invoke(); }

    private:
        Callback m_callback;
    };

    struct BeamRecord {
        std::string name;
        int number = 0;
        int map_beam = 0;  // 0: not in the map
        int pref = 0;
        bool satellite_found = false;
        double longitude = 0.0;  // degrees, -180..180
        double hunt_frequency = 0.0;
        char polarity = 0;
        bool rx_only = false;
        float max_skew = 90.0f;
        int visibility = kNotEvaluated;
        double cos_limit = 0.0;
        float cos_central = 0.0f;
        CosineTable cosines;
        BeamRecord* primary = nullptr;    // set on an alternate beam
        BeamRecord* alternate = nullptr;  // set on a primary beam
    };

    struct BeamPenalty {
        int beam;
        int value;     // negative while it lasts
        int qualtime;  // seconds accumulated since it was made
        int last;      // seconds of the tick when qualtime was last brought up to date
    };

    BeamSelector();
    ~BeamSelector() override;

    bool Init(Timer::Manager* manager) override;
    bool Reload(Options* options) override;
    // The satellites of the records from the options (Reload keeps a copy of the stack's
    // options for this and for antenna switches); the registry calls it after every
    // component's Reload.
    bool ReloadSatellites(Options* options);
    bool ReloadConsolidated(bool) override { return ReloadSatellites(&m_options); }
    void OnTimeout(uint32_t now) override;

    void HandleEvent(Event event);

    // Initial transmit power: the map gain and the middle of the power range (thousandths
    // of a dB) for the current beam at the current fix, and the antenna's gains at the
    // satellite's elevation (left as they are unless the antenna client answers).
    bool GetMapGain(int& map_gain, int& mid_gain, float& antenna_gain, float& antenna_mid_gain);
    // The satellite longitude of the selected beam; 0.0 without its record.
    double GetCurrentBeamInfo() const;
    // The quality of map beam zone_beam_start + n - 1 in the current cell (see the .cpp).
    int GetMapCellValue(int n);
    int GetAntennaClientStatus() const;

    // Carries a decided switch to beam out (reason: "Out of Net", "Map or Location",
    // "Console command").
    void SwitchToBeam(int beam, const char* reason);
    // The penalties into groups BEAMSELECTORSTATE_<n> of options.
    void SavePenalties(Options& options);

    // Event sources and callbacks.
    void OnGpsUpdate();
    void OnMapAvailable();
    void OnNetState(bool in_network);
    void OnBeamLost();
    void OnDownloadTimeout();
    void OnCountdownTick();
    void OnPointingDone();
    void OnImageDownloadFinished();
    void OnImageFlashFinished();
    void GetElevation(float& gain, float& mid_gain);

    // Steps of a check, for the console and tests.
    bool CheckBeam(bool out_of_network);
    bool UpdateVisibility(double latitude, double longitude);
    bool AgePenalties(int now);
    int SatelliteElevation(float latitude, float longitude) const;

    // The console's view.
    State GetState() const { return m_state; }
    int GetCurrentBeam() const { return m_current_beam; }
    int GetCurrentMapBeam() const { return m_current_map_beam; }
    int GetCurrentValue() const { return m_current_value; }
    int GetNetStateTimeout() const { return m_net_state_timeout; }
    int GetCountdownCounter() const { return m_countdown_counter; }
    bool IsLocked() const { return m_lock; }
    void SetLock() { m_lock = true; }
    int GetMapHeight() const { return m_map_height; }
    int GetMapWidth() const { return m_map_width; }
    void SetMapSpan(int height, int width);
    void CancelCountdownForConsole() { m_time_until_beamswitch = 0; }
    bool IsRxOnlyEnabled() const { return m_rxonly_enabled; }
    bool AlternatesConfigured() const { return m_alternates; }
    bool IsSwitchPending() const { return m_switch_pending; }
    bool IsWaitingToRestart() const { return m_waiting_to_restart; }
    const std::vector<std::unique_ptr<BeamRecord>>& Beams() const { return m_beams; }
    const std::vector<BeamPenalty>& Penalties() const { return m_penalties; }
    const BeamRecord* FindRecord(int beam) const;

    void ParamsCommand(Console::Session* session, int argc, char** argv);

    // The tray status source over this selector.
    TrayBeamStatus* TrayStatus() { return &m_tray; }

    // Where map requests go (latitude, longitude, latitude span, longitude span; thousandths
    // of a degree): MapClient::GetMap unless a test installs its own (null restores it).
    using MapRequester = std::function<void(int, int, int, int)>;
    void SetMapRequester(MapRequester requester) { m_map_requester = std::move(requester); }

    // Process-wide flags of the selector.
    static bool MapValid() { return s_map_valid; }
    static const char* StateName(int state);
    static const char* EventName(int event);

    // Back to the state of construction, process-wide flags and latched values included
    // (tests).
    void ResetForTest();

private:
    class Tray : public TrayBeamStatus {
    public:
        explicit Tray(BeamSelector* selector) : m_selector(selector) {}
        uint32_t GetBeamSwitchCountdown() override;
        uint32_t GetSelectionCount() override;
        double GetCurrentBeamValue() override;
        uint32_t GetMapCellValue(int which) override;
        uint32_t GetAntennaClientStatus() override;

    private:
        BeamSelector* m_selector;
    };

    enum Action {
        kActEnd,
        kActToIdle,
        kActToAwaitGPS,
        kActToAwaitMap,
        kActSubscribeGps,
        kActUnsubscribeGps,
        kActLoseBeam,
        kActCheckOutOfNetwork,
        kActCheckAndRequest,
        kActRequestMap,
        kActGotNewMap,
        kActGotNewMaplet,
        kActInvalid,
    };
    static const Action kTable[kEventCount][kStateCount][4];

    // Reload's steps.
    void ReadSettings(Options* options, int* alternate_start);
    void ReadBeamState(Group* beams, int maxbeam, int alternate_start, bool* loaded,
                       FileOptions* state, int* remembered_rx_only);
    void BuildRecords(Group* beams, int maxbeam, bool state_loaded, FileOptions* state,
                      int remembered_rx_only);
    void LinkAlternates(Group* beams, int maxbeam);
    void SubscribeNetState();
    void LoadSatellite(BeamRecord* record);

    // The check's steps.
    int LookUpCell(BeamMap* map, int latitude, int longitude);
    void UpdateMaplessRxOnly(int lookup);
    void ScoreBeams(bool out_of_network);
    void ApplyRxOnly(bool rx_only);
    bool ArePartners(const BeamRecord* a, const BeamRecord* b) const;
    // The first entry of the current cell for map beam, or null.
    const CellBeam* FindEntry(BeamMap* map, int map_beam) const;

    void CheckAndRequest();
    void RequestMap();
    void GotNewMap();
    void GotNewMaplet();
    bool PositionInsideInner(const BeamMap* map) const;

    // The switch's steps.
    void GrowNetStateTimeout(int beam);
    void SaveBeamState(int beam);
    void CarryOutSwitch(int beam);
    bool SwitchAntenna(int beam);

    int LatchedHysteresis();
    bool LatchedRcvOnlySupport();
    int LatchedZoneBeamStart();

    BeamRecord* FindRecordMutable(int beam);
    void ClearLists();

    State m_state = kIdle;
    std::vector<std::unique_ptr<BeamRecord>> m_beams;  // highest number first
    int m_current_beam = 0;
    int m_current_map_beam = 0;
    int m_current_value = 0;
    std::vector<BeamPenalty> m_penalties;  // newest first
    int m_best_score = kNoBestScore;
    int m_best_beam = 0;

    int m_net_state_timeout = 0;
    int m_net_state_timeout_base = 300000;
    int m_net_state_timeout_max = 3600000;
    int m_net_state_timeout_increment = 300000;
    int m_download_timeout = 900000;
    int m_unuse_value = -60;
    int m_time_until_beamswitch = 0;
    int m_countdown_counter = 0;
    bool m_countdown_started = false;
    int m_map_height = kDefaultMapSpan;
    int m_map_width = kDefaultMapSpan;
    int m_mapsize = kDefaultMapSpan;
    int m_last_latitude = 0;  // thousandths of a degree
    int m_last_longitude = 0;
    Options m_options;  // a copy of the consolidated options
    int m_pending_target = 0;

    bool m_lock = false;
    bool m_alternates = false;
    bool m_need_new_map = true;
    // "Need a new maplet..." was printed and nothing since has put the position in a map.
    bool m_maplet_wanted_shown = false;
    bool m_waiting_to_restart = false;
    bool m_switch_pending = false;
    bool m_is_mobile = false;
    bool m_rxonly_enabled = true;
    bool m_mapless_rx_only = false;
    int m_mapless_counter = 0;

    NetStateTimer m_beam_lost_timer;
    NetStateTimer m_download_timer;
    NetStateTimer m_countdown_timer;
    NetStateTimer m_daily_timer;

    Callback m_gps_listener;
    CallbackRef<CallbackBuffer1<bool>> m_net_state_listener;
    CallbackRef<CallbackBuffer> m_pointing_done;
    CallbackRef<Mobility::AntennaClient::ElevationCallback> m_elevation;
    // Queued with FlashHold while a download or an installation runs; withdrawn with it.
    Callback m_download_finished;
    Callback m_flash_finished;

    ParamSet m_stats;   // no entries
    ParamSet m_params;  // no entries
    MemberSet m_trace;
    Tray m_tray{this};
    MapRequester m_map_requester;

    static bool s_map_valid;
    static bool s_inhibit_tx_ifzero;
    static bool s_mapless_mute;
    static bool s_latched_hysteresis;
    static int s_hysteresis;
    static bool s_latched_rcv_only;
    static bool s_rcv_only_support;
    static bool s_latched_zone;
    static int s_zone_beam_start;
};

BeamSelector& GetBeamSelector();

// The beam state file: "<CORVANE_ROOT>/beam_state.opt" (default root /etc/corvane/sorvik),
// under the system root.
std::string BeamStatePath();

// Registers the beam console commands on the selector (its Init does).
void RegisterBeamCommands(BeamSelector* selector);

}  // namespace Corvane
