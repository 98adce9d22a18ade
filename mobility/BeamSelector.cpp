/*
 * Chooses the satellite beam and carries out a change of beam by repointing the antenna and
 * resetting the modem. GPS fixes, maps, network loss and console requests become events of a
 * table-driven machine, whose check ages the penalties, updates visibility, looks up the map cell
 * and scores the beams. A better beam goes to SwitchToBeam, which first writes the state file,
 * because Reload takes the current beam and the penalties from it. The switch then follows at
 * once, after a countdown or after an image download. Callbacks and timers share the members
 * without a lock, so they must run on one thread.
 */
#include "mobility/BeamSelector.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "config/BoardIdentity.h"
#include "config/FileOptions.h"
#include "hw/RxOnlyMode.h"
#include "mgmt/packages/FlashHold.h"
#include "mobility/AntennaClientManager.h"
#include "mobility/GPS.h"
#include "mobility/MapClient.h"
#include "mobility/MapHandler.h"
#include "mobility/MobilityManager.h"
#include "mobility/core/BeamMap.h"
#include "mobility/core/GpsGeometry.h"
#include "oob/RemoteStateNotifier.h"
#include "runtime/EventReport.h"
#include "runtime/ModemReset.h"
#include "runtime/Print.h"
#include "runtime/SystemRoot.h"
#include "runtime/Tick.h"
#include "rx/rxctrl/LockNotifier.h"

namespace Corvane {

// Shared with the beam/debug console command, which reads and sets it.
int bmswch_global_debug_level = 0;

// Follows the last check of the position against the inner bounds of the map, and is set when a
// map arrives. While it is false and mapless_mute is set, ScoreBeams considers no beam.
bool BeamSelector::s_map_valid = false;
bool BeamSelector::s_inhibit_tx_ifzero = false;
bool BeamSelector::s_mapless_mute = false;
// The three latched pairs hold values of the map header. The first use reads them and sets the
// flag; maps that arrive later do not change them.
bool BeamSelector::s_latched_hysteresis = false;
int BeamSelector::s_hysteresis = BeamSelector::kDefaultHysteresis;
bool BeamSelector::s_latched_rcv_only = false;
bool BeamSelector::s_rcv_only_support = true;
bool BeamSelector::s_latched_zone = false;
int BeamSelector::s_zone_beam_start = 0;

namespace {

const char kDefaultRoot[] = "/etc/corvane/sorvik";
const char kConsoleReason[] = "Console command";
constexpr int kMaplessChecksBeforeMute = 5;
constexpr int kCountdownTickMs = 1000;
constexpr int kRemoteModel129 = 129;

// A trace of the selector: printed when the trace level is above `above` (level >= 0 is
// above -1).
__attribute__((format(printf, 2, 3))) void Trace(int above, const char* fmt, ...)
{
    // The comparison is strict: Trace(3, ...) needs a level of 4 or more, and Trace(6, ...) needs
    // 7.
    if (bmswch_global_debug_level <= above)
        return;
    char text[512];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    // The finished text goes through "%s" because it can contain a percent sign, which would
    // otherwise be read as a conversion.
    Print("%s", text);
}

constexpr int kAlways = -1;  // "level >= 0"

// Milliseconds from seconds of the options, saturating.
int SecondsOption(const Group* group, const char* key, unsigned long def)
{
    unsigned long seconds = def;
    GetOptionULong(group, key, &seconds, def);
    return SecondsToMs(seconds);
}

// Both ends are excluded, so a position exactly on an edge counts as outside, and a range whose
// two ends are equal contains nothing.
bool StrictlyInside(int value, int low, int high)
{
    return value > low && value < high;
}

// Linear interpolation in a table of cos of whole degrees (0..360); the entry after 360 is
// taken as the one after 0.
float InterpolateCos(const CosineTable& table, float x)
{
    // Converting a NaN or an infinity to int is undefined, so such an input is treated as 0
    // degrees.
    if (!std::isfinite(x))
        x = 0.0f;
    if (x > 360.0f || x < -360.0f)
        x = std::fmod(x, 360.0f);  // the same whole degrees and fraction as i % 360
    int i = static_cast<int>(x);
    if (i > 360 || i < -360)
        i %= 360;
    // A negative angle moves one turn up to a valid index: -30 becomes entry 330. Entry 0 to 360
    // are then the possible indexes.
    if (i < 0)
        i += 360;
    const double low = table.entries[i];
    const double high = table.entries[(i + 1) % 360];
    // For a negative x the fraction is negative as well, so the result steps back from the low
    // entry. With x = -30.5, entry 330 less half the step to entry 331 gives nearly the cosine of
    // 329.5 degrees, which is the same angle.
    return static_cast<float>(low + (high - low) * (x - std::trunc(x)));
}

}  // namespace

// ---- State machine ----------------------------------------------------------------------

const BeamSelector::Action BeamSelector::kTable[kEventCount][kStateCount][4] = {
    // NewConfig
    {{kActToIdle, kActSubscribeGps},
     {kActToIdle, kActSubscribeGps},
     {kActToIdle, kActSubscribeGps},
     {kActEnd}},
    // NoConfig
    {{kActEnd},
     {kActToIdle, kActUnsubscribeGps},
     {kActToIdle, kActUnsubscribeGps},
     {kActEnd}},
    // GpsAvail
    {{kActToAwaitMap, kActRequestMap}, {kActCheckAndRequest}, {kActCheckAndRequest}, {kActEnd}},
    // MapAvail
    {{kActToAwaitGPS, kActGotNewMap},
     {kActGotNewMaplet, kActGotNewMap, kActCheckAndRequest},
     {kActToAwaitGPS, kActGotNewMap},
     {kActEnd}},
    // BeamLost
    {{kActToIdle, kActLoseBeam, kActCheckOutOfNetwork},
     {kActToIdle, kActLoseBeam, kActCheckOutOfNetwork},
     {kActToIdle, kActLoseBeam, kActCheckOutOfNetwork},
     {kActEnd}},
    // Timeout
    {{kActEnd}, {kActToIdle, kActInvalid}, {kActToIdle, kActInvalid}, {kActEnd}},
    // ForceMap (also while a map is awaited: a download that failed leaves the selector
    // there with its map, and the console's request would otherwise do nothing)
    {{kActEnd}, {kActToIdle}, {kActToIdle}, {kActEnd}},
};

// The names follow the order of the state enumeration, so a new state needs its name at the same
// place here and a column in the table.
const char* BeamSelector::StateName(int state)
{
    static const char* const kNames[] = {"Idle", "AwaitGPS", "AwaitMap", "Resetting"};
    return state >= 0 && state < kStateCount ? kNames[state] : "?";
}

const char* BeamSelector::EventName(int event)
{
    static const char* const kNames[] = {"NewConfig", "NoConfig", "GpsAvail", "MapAvail",
                                         "BeamLost",  "Timeout",  "ForceMap"};
    return event >= 0 && event < kEventCount ? kNames[event] : "?";
}

// Runs the row for (event, current state), up to four actions. Neither index is checked. Rows
// shorter than four rely on kActEnd being the zero value, because the language fills the remaining
// places with zeros.
void BeamSelector::HandleEvent(Event event)
{
    Trace(3, "beamselector: s=%s,e=%s\n", StateName(m_state), EventName(event));
    // The row is picked once, so an action that changes the state does not change which actions
    // follow. GpsAvail in Idle, for instance, moves to AwaitMap first and then requests the map,
    // so an answer that came during the request would already find the right state.
    const Action* actions = kTable[event][m_state];
    for (int i = 0; i < 4 && actions[i] != kActEnd; ++i) {
        switch (actions[i]) {
        case kActEnd:
            return;
        case kActToIdle:
            m_state = kIdle;
            break;
        case kActToAwaitGPS:
            m_state = kAwaitGPS;
            break;
        case kActToAwaitMap:
            m_state = kAwaitMap;
            break;
        case kActSubscribeGps:
            GetGPS().AddListener(&m_gps_listener);
            break;
        case kActUnsubscribeGps:
            GetGPS().RemoveListener(&m_gps_listener);
            break;
        case kActLoseBeam:
            // This has to come before the check: ScoreBeams uses the value for the current beam,
            // and SaveBeamState stores it as the penalty of the beam being left.
            m_current_value = m_unuse_value;
            break;
        case kActCheckOutOfNetwork:
            // True means that a switch or a modem reset is under way. The Resetting column of the
            // table is empty for each event, so from then on further events do nothing.
            if (CheckBeam(true))
                m_state = kResetting;
            break;
        case kActCheckAndRequest:
            CheckAndRequest();
            break;
        case kActRequestMap:
            RequestMap();
            break;
        case kActGotNewMap:
            GotNewMap();
            break;
        case kActGotNewMaplet:
            GotNewMaplet();
            break;
        case kActInvalid:
            PrintLevel(0, "Beam Selector: invalid state/event combo");
            return;
        }
    }
}

// Judges the position that LookUpCell last stored in the map, not the GPS directly, so the check
// has to run before this. No map counts as outside.
bool BeamSelector::PositionInsideInner(const BeamMap* map) const
{
    return map && StrictlyInside(map->latitude, map->inner_lat_low, map->inner_lat_high) &&
           StrictlyInside(map->longitude, map->inner_lng_low, map->inner_lng_high);
}

// The beam check comes first, and when it starts a switch no map is requested, as the machine is
// leaving this beam.
void BeamSelector::CheckAndRequest()
{
    if (CheckBeam(false)) {
        m_state = kResetting;
        return;
    }
    BeamMap* map = MapHandler::s_CurrentMap;
    const bool inside = PositionInsideInner(map);
    // A map is requested when there is none, when the position has left its inner bounds, or once
    // after m_need_new_map was set; the flag is cleared so that it forces a single request.
    if (!map || !inside || m_need_new_map) {
        m_need_new_map = false;
        RequestMap();
    }
    s_map_valid = inside;
    // The flag limits the trace to one line per stay outside the inner bounds, although this code
    // runs again with each fix.
    if (inside)
        m_maplet_wanted_shown = false;
    else if (!m_maplet_wanted_shown) {
        m_maplet_wanted_shown = true;
        Trace(kAlways, "\n Need a new maplet... \n");
    }
}

// The position is the last one GPS reported, in thousandths of a degree. A requester, when set,
// takes the place of the map client.
void BeamSelector::RequestMap()
{
    if (m_map_requester)
        m_map_requester(m_last_latitude, m_last_longitude, m_map_height, m_map_width);
    else
        GetMapClient().GetMap(m_last_latitude, m_last_longitude, m_map_height, m_map_width);
}

void BeamSelector::GotNewMap()
{
    Trace(kAlways, "\n GOT NEW MAP \n");
    s_map_valid = true;
    m_maplet_wanted_shown = false;
    BeamMap* map = MapHandler::s_CurrentMap;
    // The map numbers its beams in its own way, so records are matched by name and keep the map's
    // number in map_beam. Zero means that the map does not have the beam; without a map this holds
    // for the whole list.
    for (auto& record : m_beams)
        record->map_beam = map ? map->FindBeamDef(record->name) : 0;
    const BeamRecord* current = FindRecord(m_current_beam);
    // Kept apart for the gain functions, which compare it with the entries of the cell. It has to
    // be refreshed whenever the map numbers are.
    m_current_map_beam = current ? current->map_beam : 0;
}

void BeamSelector::GotNewMaplet()
{
    if (!s_map_valid) {
        s_map_valid = true;
        Trace(kAlways, "\n GOT NEW MAPLET \n");
    }
    m_maplet_wanted_shown = false;
}

// ---- Construction, Init, Reload ---------------------------------------------------------

BeamSelector::BeamSelector()
    : InitReload("BeamSelector", "MobilityManager,MapHandler,GPS,AntennaClientManager"),
      Timer::Oneshot("BeamSelector")
{
    // The destructor withdraws from these three: made first, they are destroyed after it.
    GetGPS();
    RemoteStateNotifier::Instance();
    FlashHold::HoldRequested();
    // These handles are members because the same ones are needed again later, to withdraw the
    // listeners and the queued waits in the destructor.
    m_beam_lost_timer.SetCallback(MakeCallback(this, &BeamSelector::OnBeamLost));
    m_download_timer.SetCallback(MakeCallback(this, &BeamSelector::OnDownloadTimeout));
    m_countdown_timer.SetCallback(MakeCallback(this, &BeamSelector::OnCountdownTick));
    m_gps_listener = MakeCallback(this, &BeamSelector::OnGpsUpdate);
    m_net_state_listener = MakeCallback(this, &BeamSelector::OnNetState);
    m_pointing_done = MakeCallback(this, &BeamSelector::OnPointingDone);
    m_elevation = MakeCallback(this, &BeamSelector::GetElevation);
    m_download_finished = MakeCallback(this, &BeamSelector::OnImageDownloadFinished);
    m_flash_finished = MakeCallback(this, &BeamSelector::OnImageFlashFinished);
}

BeamSelector::~BeamSelector()
{
    GetGPS().RemoveListener(&m_gps_listener);
    RemoteStateNotifier::Instance().Unsubscribe(m_net_state_listener.Get());
    // A wait for a download or an installation still queued must not run on a dead selector.
    FlashHold::Withdraw(m_download_finished);
    FlashHold::Withdraw(m_flash_finished);
    ClearLists();
}

bool BeamSelector::Init(Timer::Manager*)
{
    // The timers join the mobility group; the manager passed to Init is not used.
    Timer::Manager* group = Mobility::GetMobilityGroup();
    Timer::Oneshot::SetManager(group);
    m_beam_lost_timer.SetManager(group);
    m_download_timer.SetManager(group);
    m_countdown_timer.SetManager(group);
    m_daily_timer.SetManager(group);  // never armed
    MapHandler::SetMapUpdatedCallback(MakeCallback(this, &BeamSelector::OnMapAvailable));
    Mobility::AntennaClientManager& manager = Mobility::GetAntennaClientManager();
    manager.SetPointingDoneCallback(m_pointing_done.Get());
    // The elevation callback goes to the client that exists at this moment; with none, this step
    // is skipped.
    if (Mobility::AntennaClient* client = manager.GetCurrentClient()) {
        CallbackRef<Mobility::AntennaClient::ElevationCallback> handle = m_elevation;
        client->SetElevationCallback(handle);
    }
    RegisterBeamCommands(this);
    return true;
}

// The records own nothing of each other: their primary and alternate pointers refer to neighbours
// in this list. Clearing the list as a whole keeps them from pointing at deleted records, and
// pointers from FindRecord end here as well.
void BeamSelector::ClearLists()
{
    m_beams.clear();
    m_penalties.clear();
}

void BeamSelector::ReadSettings(Options* options, int* alternate_start)
{
    Group* beams = options->GetGroup("BEAMS");
    GetOptionInt(beams, "mapsize", &m_mapsize, kDefaultMapSpan);
    // One option sets both sides, which also replaces a span set from the console.
    m_map_height = m_map_width = m_mapsize;

    Group* local = options->GetGroup("BEAMS_LOCAL");
    GetOptionBool(local, "inhibit_tx_ifzero", &s_inhibit_tx_ifzero, false);
    // With a BEAMS_LOCAL group the option decides and counts as false when absent. Without the
    // group the hardware model decides.
    if (local)
        GetOptionBool(local, "mapless_mute", &s_mapless_mute, false);
    else
        s_mapless_mute = GetModelNumber() == kRemoteModel129;
    // The options hold seconds and the members milliseconds, as the timers need them: 300 becomes
    // 300000.
    m_net_state_timeout_base = SecondsOption(local, "net_state_timeout", 300);
    m_net_state_timeout_max = SecondsOption(local, "net_state_timeout_max", 3600);
    m_net_state_timeout_increment = SecondsOption(local, "net_state_timeout_increment", 300);
    m_download_timeout = SecondsOption(local, "download_timeout", 900);
    int unuse = 60;
    GetOptionInt(local, "beam_unuse_timeout", &unuse, 60);
    // The option is positive and the stored value negative: 60 becomes -60. The smallest int has
    // no positive counterpart, so it is mapped to the largest instead of being negated.
    m_unuse_value = unuse == INT32_MIN ? INT32_MAX : -unuse;
    unsigned long countdown = 0;
    GetOptionULong(local, "time_until_beamswitch", &countdown, 0);
    m_time_until_beamswitch = countdown > INT32_MAX ? INT32_MAX : static_cast<int>(countdown);
    GetOptionBool(local, "rxonly_enabled", &m_rxonly_enabled, true);
    GetOptionBool(options->GetGroup("MOBILE"), "is_mobile", &m_is_mobile, false);

    int maxbeam = 0;
    GetOptionInt(beams, "maxbeam", &maxbeam, 0);
    int alt_ds_enabled = 1;
    GetOptionInt(beams, "alt_ds_enabled", &alt_ds_enabled, 1);
    m_alternates = false;
    if (alt_ds_enabled) {
        // The first alt_beam_n found is enough to turn alternates on, and its value is the start
        // beam. With alt_beam_3 = 1 as the lowest entry, beam 3 is the alternate and beam 1, its
        // primary, is the start.
        for (int n = 0; n <= maxbeam; ++n) {
            int value = 0;
            if (GetOptionInt(beams, string::Format("alt_beam_%d", n).Text(), &value, 0)) {
                *alternate_start = value;
                m_alternates = true;
                break;
            }
        }
    }
    Trace(3, "Reload from sorvik.opt file : m_DownloadTimeout -> %d \n", m_download_timeout);
}

// Sets the current beam and the network timeout, from the state file if it loads and from the
// configuration otherwise. It needs the limits and m_alternates, so ReadSettings has to run first.
void BeamSelector::ReadBeamState(Group* beams, int maxbeam, int alternate_start, bool* loaded,
                                 FileOptions* state, int* remembered_rx_only)
{
    const std::string path = BeamStatePath();
    // A file that exists but does not load counts as absent, as at start-up: keeping the
    // start values (timeout 0) would fire the beam-lost timer at once and restart for ever.
    *loaded = access(path.c_str(), F_OK) == 0 && state->Load(path.c_str(), true);
    if (!*loaded) {
        m_net_state_timeout = m_net_state_timeout_base;
        m_current_beam = 0;
        // The loop does not stop at a match, so the highest configured number wins: with beam_1
        // and beam_4 the result is 4, unless alternates give the start beam.
        for (int n = 0; n <= maxbeam; ++n)
            if (beams->GetValue(string::Format("beam_%d", n).Text()))
                m_current_beam = n;
        if (m_alternates)
            m_current_beam = alternate_start;
        return;
    }
    int timeout = m_net_state_timeout_base;
    GetOptionInt(state->GetGroup("TIMEOUT"), "timeout", &timeout, m_net_state_timeout_base);
    // The lower limit is applied last, so it wins if the limits contradict each other. With limits
    // of 300000 and 3600000, a stored 5000000 becomes 3600000 and a stored 0 becomes 300000.
    if (timeout > m_net_state_timeout_max)
        timeout = m_net_state_timeout_max;
    if (timeout < m_net_state_timeout_base)
        timeout = m_net_state_timeout_base;
    m_net_state_timeout = timeout;
    Trace(3, "Reload from beamstate file : m_NetStateTimeout -> %d \n", m_net_state_timeout);
    Group* selected = state->GetGroup("SELECTED");
    GetOptionInt(selected, "beam", &m_current_beam, maxbeam);
    GetOptionInt(selected, "rx_only", remembered_rx_only, 0);
    // The remembered beam may have been removed from the configuration since the file was written.
    // It is then replaced, so that the current beam is not one without a name.
    if (!beams->GetValue(string::Format("beam_%d", m_current_beam).Text()))
        m_current_beam = m_alternates ? alternate_start : maxbeam;
}

void BeamSelector::BuildRecords(Group* beams, int maxbeam, bool state_loaded, FileOptions* state,
                                int remembered_rx_only)
{
    // Whole seconds, the unit in which the penalties are aged.
    const int now = static_cast<int>(GetTick() / 1000);
    for (int n = 0; n <= maxbeam; ++n) {
        const char* name = beams->GetValue(string::Format("beam_%d", n).Text());
        if (!name)
            continue;
        std::unique_ptr<BeamRecord> record(new BeamRecord());
        record->name = name;
        record->number = n;
        GetOptionInt(beams, string::Format("pref_%d", n).Text(), &record->pref, 0);
        // The remembered receive-only state belongs to the current beam and is entered again here,
        // before a map has been looked at.
        if (m_rxonly_enabled && n == m_current_beam && remembered_rx_only) {
            PrintLevel(0, "\n Enter rx only mode based on beamstate\n");
            RxOnlyMode::Instance().Enter(RXONLY_OWNER_BEAM_SELECTOR);
            Mobility::GetAntennaClientManager().SetRxOnly(RxOnlyMode::Instance().IsOn());
            record->rx_only = true;
        }
        // Inserting at the front leaves the list in descending order: beams 1, 2, 3 are stored as
        // 3, 2, 1. Loops that need ascending numbers therefore walk it backwards.
        m_beams.insert(m_beams.begin(), std::move(record));

        // The current beam gets no penalty record, because its standing is kept in
        // m_current_value.
        if (!state_loaded || n == m_current_beam)
            continue;
        // A state group without both values restores nothing (the selector writes both).
        Group* saved = state->GetGroup(string::Format("BEAMSELECTORSTATE_%d", n).Text());
        int quality = 0, qualtime = 0;
        if (saved && GetOptionInt(saved, "quality", &quality, 0) &&
            GetOptionInt(saved, "qualtime", &qualtime, 0)) {
            // A saved value is not allowed below the present unuse value: with -60 configured, a
            // saved -200 is restored as -60, and a saved -15 stays.
            const int value = quality > m_unuse_value ? quality : m_unuse_value;
            m_penalties.insert(m_penalties.begin(), BeamPenalty{n, value, qualtime, now});
        }
    }
}

// Needs the finished records, as both ends of a link must exist. With alt_beam_5 = 2, record 5
// points to 2 as its primary and record 2 to 5 as its alternate. If two beams name the same
// primary, both keep their pointer to it, while the primary keeps the later one.
void BeamSelector::LinkAlternates(Group* beams, int maxbeam)
{
    if (!m_alternates)
        return;
    for (int n = 0; n <= maxbeam; ++n) {
        int m = 0;
        if (!GetOptionInt(beams, string::Format("alt_beam_%d", n).Text(), &m, 0))
            continue;
        BeamRecord* alternate = FindRecordMutable(n);
        BeamRecord* primary = FindRecordMutable(m);
        if (alternate && primary) {
            alternate->primary = primary;
            primary->alternate = alternate;
        }
    }
}

void BeamSelector::SubscribeNetState()
{
    // A true answer is handled like the notice that the network is up: no loss is timed, and the
    // timeout falls back to its base. Otherwise the wait for a lost beam starts now.
    if (RemoteStateNotifier::Instance().Subscribe(m_net_state_listener.Get())) {
        m_beam_lost_timer.Deactivate();
        m_net_state_timeout = m_net_state_timeout_base;
        Trace(3, "Reload, is_up is true, m_NetStateTimeout -> %d\n", m_net_state_timeout);
        m_current_value = 0;
    } else {
        m_beam_lost_timer.Start(static_cast<uint32_t>(m_net_state_timeout));
    }
}

bool BeamSelector::Reload(Options* options)
{
    // Done before the configuration is examined, so a reload without a BEAMS group leaves no beams
    // behind.
    ClearLists();
    m_maplet_wanted_shown = false;
    // The copy is kept because LoadSatellite and SwitchAntenna read it after this call. The
    // address check avoids assigning the options to themselves.
    if (options && options != &m_options)
        m_options.Assign(*options);
    Group* beams = options ? options->GetGroup("BEAMS") : nullptr;
    if (!beams) {
        HandleEvent(kNoConfig);
        return true;
    }
    int alternate_start = 0;
    ReadSettings(options, &alternate_start);
    int maxbeam = 0;
    GetOptionInt(beams, "maxbeam", &maxbeam, 0);

    FileOptions state;
    bool loaded = false;
    int remembered_rx_only = 0;
    // The order matters: BuildRecords needs the current beam that this call sets, and
    // LinkAlternates needs the records.
    ReadBeamState(beams, maxbeam, alternate_start, &loaded, &state, &remembered_rx_only);
    BuildRecords(beams, maxbeam, loaded, &state, remembered_rx_only);
    LinkAlternates(beams, maxbeam);

    if (Mobility::AntennaClient* client = Mobility::GetAntennaClientManager().GetCurrentClient())
        client->PointToSat(false);
    HandleEvent(kNewConfig);
    SubscribeNetState();
    return true;
}

// Without a Satellite group for the beam the record keeps its present values and is marked as not
// found.
void BeamSelector::LoadSatellite(BeamRecord* record)
{
    Group* group = m_options.FindIndexedGroup("Satellite", record->number);
    record->satellite_found = group != nullptr;
    if (!group)
        return;
    double longitude = 0.0;
    // Brings a longitude counted from 0 to 360 into the range of -180 to 180: 350 becomes -10,
    // while 180 stays.
    if (GetOptionDouble(group, "longitude", &longitude, 0.0))
        record->longitude = longitude > 180.0 ? longitude - 360.0 : longitude;
    GetOptionDouble(group, "hunt_frequency", &record->hunt_frequency, record->hunt_frequency);
    double look_angle = 10.0;
    GetOptionDouble(group, "min_look_angle", &look_angle, 10.0);
    if (const char* polarity = GetOptionString(group, "polarity", nullptr))
        record->polarity = polarity[0];
    float skew = 90.0f;
    // A missing value or one outside 0 to 90 becomes 90.
    if (!GetOptionFloat(group, "max_skew", &skew, 90.0f) || skew < 0.0f || skew > 90.0f)
        skew = 90.0f;
    record->max_skew = skew;
    // The look angle in radians; quarter_turn stands for 90 degrees.
    const double e = record->cosines.quarter_turn * look_angle / 90.0;
    // The cosine of the largest angle at the earth's centre, between the position and the point
    // below the satellite, at which the satellite still stands at the look angle. With a ratio of
    // 0.151, as for a geostationary orbit, 10 degrees gives about 71.4 degrees and a limit near
    // 0.318.
    record->cos_limit = std::cos(std::acos(std::cos(e) * kEarthToOrbitRatio) - e);
}

// Reads the copy in m_options, not the argument, so Reload must have stored the options and built
// the records before.
bool BeamSelector::ReloadSatellites(Options*)
{
    for (auto it = m_beams.rbegin(); it != m_beams.rend(); ++it)
        LoadSatellite(it->get());
    return true;
}

void BeamSelector::OnTimeout(uint32_t)
{
    HandleEvent(kTimeout);
}

// ---- The check --------------------------------------------------------------------------

bool BeamSelector::UpdateVisibility(double latitude, double longitude)
{
    bool changed = false;
    for (auto& record : m_beams) {
        const float lat = static_cast<float>(latitude);
        const float lng = static_cast<float>(longitude);
        const float satellite = static_cast<float>(record->longitude);
        // For a satellite over the equator, the cosine of the central angle is the cosine of the
        // latitude times that of the longitude difference. A larger cosine means a nearer
        // satellite, hence the comparison with the limit below.
        record->cos_central =
            InterpolateCos(record->cosines, lat) * InterpolateCos(record->cosines, lng - satellite);
        const int visibility = record->cos_central > record->cos_limit ? kVisible : kTooLow;
        Trace(3, "%.2f:%s ", record->longitude, visibility == kVisible ? "visble" : "toolow");
        // The loop goes on after a change, because the remaining records need their new visibility
        // too.
        if (visibility != record->visibility)
            changed = true;
        record->visibility = visibility;
    }
    return changed;
}

// The elevation in whole degrees, cut towards zero, or 0 if the current beam has no record. On the
// equator, 30 degrees of longitude from the satellite and with a ratio of 0.151, it gives 55.
int BeamSelector::SatelliteElevation(float latitude, float longitude) const
{
    const BeamRecord* record = FindRecord(m_current_beam);
    if (!record)
        return 0;
    const double quarter = record->cosines.quarter_turn;
    const float difference = std::fabs(static_cast<float>(record->longitude) - longitude);
    const double c = std::cos(quarter * difference / 90.0) *
                     std::cos(quarter * std::fabs(latitude) / 90.0);
    // The divisor is the sine of the central angle. Right below the satellite it is 0, the
    // quotient is infinite and the arc tangent still gives a quarter turn.
    const double elevation =
        std::atan((c - kEarthToOrbitRatio) / std::sqrt(1.0 - c * c)) * 90.0 / quarter;
    return static_cast<int>(elevation);
}

// A penalty recovers one point for each full minute of its age. Returns true when one has run out,
// since that beam can then score with its quality again.
bool BeamSelector::AgePenalties(int now)
{
    // The penalties to bring up to date: the newest ones, up to the first whose last time
    // lies after now.
    size_t count = 0;
    while (count < m_penalties.size() && m_penalties[count].last <= now)
        ++count;
    bool changed = false;
    // Walks from the back, so an erase does not move the entries still to be visited.
    for (size_t i = count; i-- > 0;) {
        BeamPenalty& penalty = m_penalties[i];
        // The recovery already granted is taken back before the age grows, and granted anew below
        // for the whole age. Thus short intervals lose nothing to rounding: -60 at age 0 is -59
        // after 90 seconds and -58 after 150.
        if (penalty.value < 0)
            penalty.value -= penalty.qualtime / 60;
        penalty.qualtime += now - penalty.last;
        if (penalty.qualtime < 0) {
            Trace(kAlways, "\n Negative qualtime observed. now : %d m_systime : %d\n", now,
                  penalty.last);
            penalty.qualtime = 0;
        }
        penalty.last = now;
        if (penalty.value < 0) {
            penalty.value += penalty.qualtime / 60;
            Trace(3, "%d : %d, ", penalty.beam, penalty.value);
        }
        // A value that has reached 0 no longer holds the beam back, so the entry goes.
        if (penalty.value >= 0) {
            m_penalties.erase(m_penalties.begin() + static_cast<long>(i));
            changed = true;
        }
    }
    return changed;
}

// Returns 2 while the position is still inside the cell found before, otherwise the answer of
// Locate. The callers take 0 as no cell and 1 as a new cell that calls for scoring.
int BeamSelector::LookUpCell(BeamMap* map, int latitude, int longitude)
{
    // Stored before anything else, because Locate takes no arguments and PositionInsideInner reads
    // the position from the map later.
    map->latitude = latitude;
    map->longitude = longitude;
    if (StrictlyInside(latitude, map->cell_lat_low, map->cell_lat_high) &&
        StrictlyInside(longitude, map->cell_lng_low, map->cell_lng_high))
        return 2;
    return map->Locate();
}

void BeamSelector::UpdateMaplessRxOnly(int lookup)
{
    if (!m_rxonly_enabled || !m_is_mobile)
        return;
    RxOnlyMode& mode = RxOnlyMode::Instance();
    Mobility::AntennaClientManager& manager = Mobility::GetAntennaClientManager();
    if (lookup != 0) {
        // A current beam that is itself receive-only keeps the mode, even though the map now
        // covers the position.
        const BeamRecord* current = FindRecord(m_current_beam);
        if (!current || !current->rx_only) {
            m_mapless_rx_only = false;
            Trace(3, " got map\n");
            mode.Leave(RXONLY_OWNER_BEAM_SELECTOR);
        }
    } else if (s_mapless_mute) {
        // A short gap in the map does not mute. Starting from 0, six checks without a cell raise
        // the counter to 6, and the seventh passes this test, enters receive-only mode and starts
        // the count again.
        if (m_mapless_counter <= kMaplessChecksBeforeMute) {
            ++m_mapless_counter;
            return;
        }
        m_mapless_counter = 0;
        m_mapless_rx_only = true;
        Trace(3, " running mapless\n");
        mode.Enter(RXONLY_OWNER_BEAM_SELECTOR);
        manager.SetRxOnly(mode.IsOn());
    } else if (mode.IsOn()) {
        m_mapless_rx_only = false;
        Trace(3, " No Map and m_mapless_mute is not set \n");
        mode.Leave(RXONLY_OWNER_BEAM_SELECTOR);
        manager.SetRxOnly(mode.IsOn());
    }
}

// Returns true when a switch has begun or a modem reset was requested; the caller then moves to
// Resetting. With out_of_network the scoring takes place even if nothing changed, and the current
// beam is no candidate.
bool BeamSelector::CheckBeam(bool out_of_network)
{
    Trace(3, "Enter checkbeam function \n");
    GPS& gps = GetGPS();
    // GPS values are millionths of a degree and the map works in thousandths: 45123456 becomes
    // 45123.
    const int latitude = gps.GetLatitude() / 1000;
    const int longitude = gps.GetLongitude() / 1000;
    if (!gps.IsValid()) {
        // Out of the network and without a position no beam can be judged, so the modem is reset.
        // While in the network, the check just waits for a valid fix.
        if (out_of_network) {
            ReportEvent(4, 0, "Not in net and no GPS. Give up.\n");
            RequestModemReset(2);
            return true;
        }
        Trace(kAlways, "checkbeam : invalid GPS. returning \n");
        return false;
    }

    bool changed = out_of_network;
    if (AgePenalties(static_cast<int>(GetTick() / 1000)))
        changed = true;
    Trace(3, "BeamHandler beam check :");
    // Ageing, visibility and the cell lookup each store new values, so they run one after the
    // other even when an earlier one has already reported a change.
    if (UpdateVisibility(latitude / 1000.0, longitude / 1000.0))
        changed = true;

    BeamMap* map = MapHandler::s_CurrentMap;
    const int lookup = map ? LookUpCell(map, latitude, longitude) : 0;
    if (lookup == 1)
        changed = true;
    UpdateMaplessRxOnly(lookup);
    if (!changed)
        return false;

    m_best_score = kNoBestScore;
    m_best_beam = 0;
    ScoreBeams(out_of_network);

    // Zero stands for no candidate, which is the result when ScoreBeams skipped the beams or none
    // beat the starting score.
    if (m_best_beam != 0 && m_best_beam != m_current_beam) {
        if (m_alternates) {
            const BeamRecord* current = FindRecord(m_current_beam);
            const BeamRecord* next = FindRecord(m_best_beam);
            if (current && next) {
                if (ArePartners(current, next)) {
                    const bool locked = ModemLockNotifier().GetValue();
                    // Between partners, a loss of the network with the receiver still locked does
                    // not justify a switch, so the check ends without one.
                    if (out_of_network && locked) {
                        Trace(3, "beam switch to alternate beam cancelled since Rx is Locked\n");
                        return false;
                    }
                    Trace(3, "los:%d lock:%d\n", out_of_network ? 1 : 0, locked ? 1 : 0);
                }
            } else {
                Trace(3, "no current & next pointers\n");
            }
        }
        SwitchToBeam(m_best_beam, out_of_network ? "Out of Net" : "Map or Location");
        return true;
    }
    Trace(3, "on %d\n", m_current_beam);
    return false;
}

// True for a primary and its alternate in either order, and for two alternates of the same
// primary, which have no direct link to each other.
bool BeamSelector::ArePartners(const BeamRecord* a, const BeamRecord* b) const
{
    return a->primary == b || a->alternate == b || b->primary == a || b->alternate == a ||
           (a->primary && a->primary == b->primary);
}

const CellBeam* BeamSelector::FindEntry(BeamMap* map, int map_beam) const
{
    if (!map || map_beam == 0)
        return nullptr;
    // Bounded by the stated count and by the real size, so a count larger than the list cannot
    // lead past its end.
    for (int i = 0; i < map->entry_count && i < static_cast<int>(map->entries.size()); ++i)
        if (map->entries[i].beam == map_beam)
            return &map->entries[i];
    return nullptr;
}

void BeamSelector::ApplyRxOnly(bool rx_only)
{
    RxOnlyMode& mode = RxOnlyMode::Instance();
    if (rx_only)
        mode.Enter(RXONLY_OWNER_BEAM_SELECTOR);
    else
        mode.Leave(RXONLY_OWNER_BEAM_SELECTOR);
    // The mode is entered and left per owner, so the manager is given the resulting state rather
    // than the argument.
    Mobility::GetAntennaClientManager().SetRxOnly(mode.IsOn());
}

void BeamSelector::ScoreBeams(bool out_of_network)
{
    BeamMap* map = MapHandler::s_CurrentMap;
    // Walking backwards gives ascending beam numbers. Together with the strict comparison below, a
    // tie goes to the lowest number.
    for (auto it = m_beams.rbegin(); it != m_beams.rend(); ++it) {
        BeamRecord& record = **it;
        const bool is_current = record.number == m_current_beam;
        // A beam without an entry in the cell keeps a gain of -1000, which is neither above nor
        // equal to 0, so its receive-only flag stays as it was.
        int gain = -1000, quality = 0;
        if (const CellBeam* entry = FindEntry(map, record.map_beam)) {
            gain = entry->gain;
            quality = entry->quality;
        }
        if (m_rxonly_enabled) {
            if (gain > 0) {
                record.rx_only = false;
                // Receive-only mode entered for lack of a map is not ended here;
                // UpdateMaplessRxOnly does that.
                if (is_current && !m_mapless_rx_only) {
                    Trace(3, "beam EIRP more than rcv only cutoff \n");
                    ApplyRxOnly(false);
                }
            } else if (gain == 0 && LatchedRcvOnlySupport()) {
                record.rx_only = true;
                if (is_current) {
                    Trace(3, "beam EIRP equal to rx only cut off  \n");
                    ApplyRxOnly(true);
                }
            }
        }
        PrintLevel(4, "\nBeamselector my quality: %d,Mynumber : %d, CurrentBeamNo: %d\n", quality,
                   record.number, m_current_beam);

        int base = 0;
        if (is_current) {
            // The hysteresis favours the current beam, so that small differences in quality do not
            // cause a switch.
            base = m_current_value + LatchedHysteresis();
        } else {
            // The newest penalty stands first in the list, so the first match is the one that
            // counts if a beam has several.
            for (const BeamPenalty& penalty : m_penalties)
                if (penalty.beam == record.number) {
                    base = penalty.value;
                    break;
                }
            if (record.visibility != kVisible)
                base += m_unuse_value;
        }
        if (!s_map_valid && s_mapless_mute)
            continue;
        if (s_inhibit_tx_ifzero && quality == 0 && s_map_valid) {
            if (is_current && m_rxonly_enabled) {
                record.rx_only = true;
                Trace(3, "Zero Quality Beam \n");
                RxOnlyMode::Instance().Enter(RXONLY_OWNER_BEAM_SELECTOR);
                Mobility::GetAntennaClientManager().SetRxOnly(RxOnlyMode::Instance().IsOn());
            }
            Trace(3, "%d:%d(unused),", record.number, base);
            continue;
        }
        // Quality counts only from a base of 0 upwards. With a hysteresis of 10, a current beam
        // with quality 40 scores 50, while another with a penalty of -20 and quality 60 stays at
        // -20. The preference is added in both cases.
        const int score = base + (base >= 0 ? quality : 0) + record.pref;
        // After a loss the current beam is left out, so even a poor other beam can be chosen.
        if (!(out_of_network && is_current) && score > m_best_score) {
            m_best_score = score;
            m_best_beam = record.number;
        }
        Trace(3, "%d:%d,", record.number, score);
    }
}

// The first call decides: it takes the value of the map present at that time, or the default when
// there is none, and later calls return the same.
int BeamSelector::LatchedHysteresis()
{
    if (!s_latched_hysteresis) {
        s_latched_hysteresis = true;
        BeamMap* map = MapHandler::s_CurrentMap;
        s_hysteresis = map ? map->header.hysteresis : kDefaultHysteresis;
    }
    return s_hysteresis;
}

bool BeamSelector::LatchedRcvOnlySupport()
{
    if (!s_latched_rcv_only) {
        s_latched_rcv_only = true;
        BeamMap* map = MapHandler::s_CurrentMap;
        s_rcv_only_support = !map || map->header.rcv_only_support != 0;
    }
    return s_rcv_only_support;
}

int BeamSelector::LatchedZoneBeamStart()
{
    if (!s_latched_zone) {
        s_latched_zone = true;
        BeamMap* map = MapHandler::s_CurrentMap;
        s_zone_beam_start = map ? map->header.zone_beam_start : 0;
    }
    return s_zone_beam_start;
}

// ---- Gains and status -------------------------------------------------------------------

bool BeamSelector::GetMapGain(int& map_gain, int& mid_gain, float& antenna_gain,
                              float& antenna_mid_gain)
{
    GPS& gps = GetGPS();
    BeamMap* map = MapHandler::s_CurrentMap;
    // On this and the other failures the gains are left as the caller set them, so the result must
    // be checked before they are used.
    if (!gps.IsValid() || !map)
        return false;
    PrintLevel(4, "\nBeamSelector - GPS is valid\n");
    if (LookUpCell(map, gps.GetLatitude() / 1000, gps.GetLongitude() / 1000) == 0)
        return false;
    PrintLevel(4, "\nBeamSelector - no. of beams : %d\n", map->entry_count);
    const CellBeam* found = nullptr;
    for (int i = 0; i < map->entry_count && i < static_cast<int>(map->entries.size()); ++i) {
        PrintLevel(4, "\nBeamSelector -beam : %d, current beam : %d \n", map->entries[i].beam,
                   m_current_map_beam);
        if (map->entries[i].beam == m_current_map_beam) {
            found = &map->entries[i];
            break;
        }
    }
    // The number 0 means that the current beam is not in the map, so an entry that happens to
    // carry 0 must not count as found.
    if (!found || m_current_map_beam == 0)
        return false;
    mid_gain = map->MidGain();
    map_gain = map->MapGain(found->gain);
    const int elevation = SatelliteElevation(static_cast<float>(gps.GetLatitude() / 1e6),
                                             static_cast<float>(gps.GetLongitude() / 1e6));
    Mobility::GetAntennaClientManager().GetGain(elevation, antenna_gain, antenna_mid_gain);
    return true;
}

// Works on the entries of the cell located last and does no lookup itself. If the current beam is
// not among them, both arguments keep the caller's values.
void BeamSelector::GetElevation(float& gain, float& mid_gain)
{
    BeamMap* map = MapHandler::s_CurrentMap;
    if (!map)
        return;
    for (int i = 0; i < map->entry_count && i < static_cast<int>(map->entries.size()); ++i) {
        PrintLevel(2, "\nBeamSelector GetElevation -beam : %d, current beam : %d \n",
                   map->entries[i].beam, m_current_map_beam);
        if (map->entries[i].beam == m_current_map_beam && m_current_map_beam != 0) {
            GPS& gps = GetGPS();
            const int elevation =
                SatelliteElevation(static_cast<float>(gps.GetLatitude() / 1e6),
                                   static_cast<float>(gps.GetLongitude() / 1e6));
            Mobility::GetAntennaClientManager().GetGain(elevation, gain, mid_gain);
            return;
        }
    }
}

double BeamSelector::GetCurrentBeamInfo() const
{
    const BeamRecord* record = FindRecord(m_current_beam);
    return record ? record->longitude : 0.0;
}

// The quality of the nth beam of the zone at the present position, counted from 1. The answer is
// 256 when the map defines no zone, and 0 without a fix, a map, a cell or an entry.
int BeamSelector::GetMapCellValue(int n)
{
    GPS& gps = GetGPS();
    if (!gps.IsValid())
        return 0;
    BeamMap* map = MapHandler::s_CurrentMap;
    int lookup = 0;
    if (map)
        lookup = LookUpCell(map, gps.GetLatitude() / 1000, gps.GetLongitude() / 1000);
    const int zone = LatchedZoneBeamStart();
    if (zone == 0)
        return 256;
    // With a zone starting at 200, n = 1 asks for map beam 200 and n = 3 for 202.
    const int map_beam = zone + n - 1;
    if (map_beam == 0 || !map || lookup == 0)
        return 0;
    const CellBeam* entry = FindEntry(map, map_beam);
    return entry ? entry->quality : 0;
}

int BeamSelector::GetAntennaClientStatus() const
{
    return Mobility::GetAntennaClientManager().GetStatus();
}

uint32_t BeamSelector::Tray::GetBeamSwitchCountdown()
{
    return static_cast<uint32_t>(m_selector->m_countdown_counter);
}

uint32_t BeamSelector::Tray::GetSelectionCount()
{
    return static_cast<uint32_t>(m_selector->m_beams.size());
}

double BeamSelector::Tray::GetCurrentBeamValue()
{
    return m_selector->GetCurrentBeamInfo();
}

uint32_t BeamSelector::Tray::GetMapCellValue(int which)
{
    return static_cast<uint32_t>(m_selector->GetMapCellValue(which));
}

uint32_t BeamSelector::Tray::GetAntennaClientStatus()
{
    return static_cast<uint32_t>(m_selector->GetAntennaClientStatus());
}

// ---- Network state ----------------------------------------------------------------------

void BeamSelector::OnGpsUpdate()
{
    GPS& gps = GetGPS();
    m_last_latitude = gps.GetLatitude() / 1000;
    m_last_longitude = gps.GetLongitude() / 1000;
    // The position is stored in either case, but only a valid fix drives the machine.
    if (gps.IsValid())
        HandleEvent(kGpsAvail);
}

void BeamSelector::OnMapAvailable()
{
    HandleEvent(kMapAvail);
}

// A loss is not acted on at once: OnBeamLost runs when the timeout has passed, unless the network
// returns first. The return also undoes the growth of the timeout and clears the penalty of the
// current beam.
void BeamSelector::OnNetState(bool in_network)
{
    if (in_network) {
        m_beam_lost_timer.Deactivate();
        m_net_state_timeout = m_net_state_timeout_base;
        Trace(3, "Reload, is_up is true, m_NetStateTimeout -> %d\n", m_net_state_timeout);
        m_current_value = 0;
    } else {
        m_beam_lost_timer.Start(static_cast<uint32_t>(m_net_state_timeout));
    }
}

void BeamSelector::OnBeamLost()
{
    // While the lock is set the loss is dropped and the timer is not started again, so the
    // selector stays on this beam.
    if (m_lock)
        return;
    Trace(kAlways, "Beam Lost");
    HandleEvent(kBeamLost);
    // Started after the event, so it uses a timeout that a switch may just have lengthened. If the
    // event led to no switch, the next expiry tries again.
    m_beam_lost_timer.Start(static_cast<uint32_t>(m_net_state_timeout));
}

// ---- The switch -------------------------------------------------------------------------

void BeamSelector::GrowNetStateTimeout(int beam)
{
    const BeamRecord* record = FindRecord(beam);
    // With alternates configured, a switch to a partner beam or to an unknown one does not
    // lengthen the wait.
    if (m_alternates && (!record || record->primary || record->alternate))
        return;
    // The test comes before the addition, so the sum can pass the maximum; ReadBeamState cuts it
    // back when it loads the file. With the defaults, repeated switches give 300000, 600000,
    // 900000 and so on.
    if (static_cast<uint32_t>(m_net_state_timeout) < static_cast<uint32_t>(m_net_state_timeout_max))
        m_net_state_timeout += m_net_state_timeout_increment;
}

void BeamSelector::SavePenalties(Options& options)
{
    const int now = static_cast<int>(GetTick() / 1000);
    // Walks from the oldest entry to the newest, in the reverse of the list order.
    for (auto it = m_penalties.rbegin(); it != m_penalties.rend(); ++it) {
        const string group = string::Format("BEAMSELECTORSTATE_%d", it->beam);
        options.SetInt(group.Text(), "quality", it->value);
        if (now != 0) {
            it->qualtime += now - it->last;
            it->last = now;
        }
        options.SetInt(group.Text(), "qualtime", it->qualtime);
    }
}

// Writes what the next Reload needs. The current beam itself is not changed here: the target
// becomes current when the file is read.
void BeamSelector::SaveBeamState(int beam)
{
    const BeamRecord* record = FindRecord(beam);
    FileOptions state;
    state.SetInt("TIMEOUT", "timeout", m_net_state_timeout);
    state.SetInt("SELECTED", "beam", beam);
    state.SetInt("SELECTED", "rx_only", record && record->rx_only ? 1 : 0);
    const int now = static_cast<int>(GetTick() / 1000);
    // The beam being left joins the penalties. After a loss it carries the unuse value, such as
    // -60; after a move with a value of 0 the entry is dropped at the next ageing.
    m_penalties.insert(m_penalties.begin(), BeamPenalty{m_current_beam, m_current_value, 0, now});
    SavePenalties(state);
    // A failed write is traced and the switch goes on.
    if (!state.Write(BeamStatePath().c_str()))
        Trace(kAlways, "cannot save beam_state file");
}

bool BeamSelector::SwitchAntenna(int beam)
{
    return Mobility::GetAntennaClientManager().SwitchSatellite(&m_options, beam, true);
}

void BeamSelector::CarryOutSwitch(int beam)
{
    // When the manager does not take the switch, no pointing-done callback is to be expected, so
    // the reset is requested here. Otherwise OnPointingDone does it.
    if (!SwitchAntenna(beam))
        RequestModemReset(1);
}

void BeamSelector::SwitchToBeam(int beam, const char* reason)
{
    PrintLevel(0, "Enter switch to new beam function \n");
    const BeamRecord* record = FindRecord(beam);
    ReportEvent(4, 0, "Switching to beam \"%s\" based on %s\n", record ? record->name.c_str() : "",
                reason);
    GrowNetStateTimeout(beam);
    // Saved after the timeout has grown, so that the file holds the new value, and before the
    // antenna is touched, because the switch can end in a modem reset.
    SaveBeamState(beam);

    // A console switch ends a running countdown, so that it cannot fire later for an older target.
    if (std::strcmp(reason, kConsoleReason) == 0) {
        m_countdown_timer.Deactivate();
        m_countdown_counter = 0;
    }
    if (FlashHold::HoldRequested()) {
        if (FlashHold::DeferUntilReleased(m_download_finished)) {
            m_switch_pending = true;
            m_pending_target = beam;
            // Limits the wait: if the download never reports its end, OnDownloadTimeout carries
            // out the switch.
            m_download_timer.Start(static_cast<uint32_t>(m_download_timeout));
            Trace(kAlways, "Image downloading.....wait before pointing antenna..\n");
        } else {
            CarryOutSwitch(beam);
        }
        return;
    }
    if (m_time_until_beamswitch == 0) {
        CarryOutSwitch(beam);
        return;
    }
    m_pending_target = beam;
    // A counter above 0 means that a countdown is running. It goes on undisturbed and will use the
    // new target.
    if (m_countdown_counter == 0)
        m_countdown_timer.Start(kCountdownTickMs);
}

void BeamSelector::OnCountdownTick()
{
    if (!m_countdown_started) {
        if (m_time_until_beamswitch == 0)
            return;
        // The first tick loads the counter and counts it down at once. With a setting of 3, the
        // first countdown leaves 2, 1 and 0 after three ticks, and the fourth carries out the
        // switch.
        m_countdown_counter = m_time_until_beamswitch;
        m_countdown_started = true;
        Trace(kAlways, "Beam Switch Countdown Timer Started\n");
    }
    if (m_countdown_counter > 0) {
        --m_countdown_counter;
        m_countdown_timer.Start(kCountdownTickMs);
        Trace(6, "Beam Switch Countdown Timer Counter: %d\n", m_countdown_counter);
        return;
    }
    Trace(kAlways, "Beam Switching Triggered...\n");
    CarryOutSwitch(m_pending_target);
}

void BeamSelector::OnPointingDone()
{
    // Still set when OnDownloadTimeout gave up waiting and pointed the antenna. The reset then
    // follows directly, without a second wait for the same download.
    if (m_switch_pending) {
        m_switch_pending = false;
        RequestModemReset(1);
        return;
    }
    // The wait for the download is tried first and the one for the installation only if the first
    // was refused, so at most one is queued here.
    const bool queued = FlashHold::DeferUntilReleased(m_download_finished) ||
                        FlashHold::DeferUntilEnd(m_flash_finished);
    if (!queued) {
        RequestModemReset(1);
        return;
    }
    if (FlashHold::HoldRequested())
        PrintLevel(0, "Image downloading.....wait before resetting...\n");
    m_waiting_to_restart = true;
    // Limits this wait as well, so that the restart happens even if neither end is reported.
    m_download_timer.Start(static_cast<uint32_t>(m_download_timeout));
}

void BeamSelector::OnImageDownloadFinished()
{
    Trace(3, "%s %d \n", "OnFinishImageDownload", 1);
    if (m_waiting_to_restart) {
        // After the download the installation may still be running. The restart then waits for its
        // end, with the timer left on as the limit.
        if (!FlashHold::DeferUntilEnd(m_flash_finished)) {
            m_download_timer.Deactivate();
            m_waiting_to_restart = false;
            RequestModemReset(1);
        }
        return;
    }
    if (m_switch_pending) {
        m_download_timer.Deactivate();
        // Cleared before OnPointingDone can run, so that it does not take its direct way to the
        // reset and can still wait for the installation.
        m_switch_pending = false;
        if (!SwitchAntenna(m_pending_target))
            OnPointingDone();
    }
}

void BeamSelector::OnImageFlashFinished()
{
    Trace(3, "%s %d \n", "OnFinishImageFlash", 2);
    if (m_waiting_to_restart) {
        m_download_timer.Deactivate();
        m_waiting_to_restart = false;
        RequestModemReset(1);
    }
}

void BeamSelector::OnDownloadTimeout()
{
    PrintLevel(0, "Download timed out..\n");
    m_download_timer.Deactivate();
    if (m_waiting_to_restart) {
        m_waiting_to_restart = false;
        RequestModemReset(1);
        return;
    }
    // If the switch is accepted, the pending flag stays set on purpose of the later callback:
    // OnPointingDone sees it and resets without waiting again.
    if (m_switch_pending && !SwitchAntenna(m_pending_target)) {
        m_switch_pending = false;
        RequestModemReset(1);
    }
}

// ---- Small helpers ----------------------------------------------------------------------

const BeamSelector::BeamRecord* BeamSelector::FindRecord(int beam) const
{
    // A linear search; a beam number occurs once, as BuildRecords makes one record per number. The
    // pointer is valid until the lists are cleared.
    for (const auto& record : m_beams)
        if (record->number == beam)
            return record.get();
    return nullptr;
}

BeamSelector::BeamRecord* BeamSelector::FindRecordMutable(int beam)
{
    return const_cast<BeamRecord*>(FindRecord(beam));
}

// Stores the values unchecked; the console command limits them before the call.
void BeamSelector::SetMapSpan(int height, int width)
{
    m_map_height = height;
    m_map_width = width;
}

void BeamSelector::ResetForTest()
{
    // The timers and listeners go first, so that no callback finds half-reset members.
    Timer::Oneshot::Deactivate();
    m_beam_lost_timer.Deactivate();
    m_download_timer.Deactivate();
    m_countdown_timer.Deactivate();
    GetGPS().RemoveListener(&m_gps_listener);
    RemoteStateNotifier::Instance().Unsubscribe(m_net_state_listener.Get());
    ClearLists();
    m_state = kIdle;
    m_current_beam = m_current_map_beam = m_current_value = 0;
    m_best_score = kNoBestScore;
    m_best_beam = 0;
    m_net_state_timeout = 0;
    // The same values, in milliseconds, that ReadSettings uses when the options are absent.
    m_net_state_timeout_base = 300000;
    m_net_state_timeout_max = 3600000;
    m_net_state_timeout_increment = 300000;
    m_download_timeout = 900000;
    m_unuse_value = -60;
    m_time_until_beamswitch = 0;
    m_countdown_counter = 0;
    m_countdown_started = false;
    m_map_height = m_map_width = m_mapsize = kDefaultMapSpan;
    m_last_latitude = m_last_longitude = 0;
    m_options.Clear();
    m_pending_target = 0;
    m_lock = m_alternates = m_waiting_to_restart = m_switch_pending = false;
    m_need_new_map = true;
    m_maplet_wanted_shown = false;
    m_is_mobile = false;
    m_rxonly_enabled = true;
    m_mapless_rx_only = false;
    m_mapless_counter = 0;
    m_trace.Clear();
    m_map_requester = nullptr;
    s_map_valid = s_inhibit_tx_ifzero = false;
    s_mapless_mute = GetModelNumber() == kRemoteModel129;
    // Without this the values latched from an earlier map would remain in force, as nothing else
    // clears the flags.
    s_latched_hysteresis = s_latched_rcv_only = s_latched_zone = false;
    s_hysteresis = kDefaultHysteresis;
    s_rcv_only_support = true;
    s_zone_beam_start = 0;
    bmswch_global_debug_level = 0;
}

BeamSelector& GetBeamSelector()
{
    // Built at the first call and destroyed at exit. The constructor touches the services it
    // depends on first, so they outlast it.
    static BeamSelector selector;
    return selector;
}

std::string BeamStatePath()
{
    const char* root = getenv("CORVANE_ROOT");
    // An unset and an empty CORVANE_ROOT both give the default root. With /tmp/x the path handed
    // to SystemPath is /tmp/x/beam_state.opt.
    const std::string path = std::string(root && root[0] ? root : kDefaultRoot) + "/beam_state.opt";
    return SystemPath(path.c_str());
}

}  // namespace Corvane
