/*
 * Passes message buffers between the layers above and below, counting and releasing those not
 * taken, and spreads the ticks of one periodic timer over hooks at slower rates. The one-second
 * hook samples the reference clock DAC during NCR lock and keeps the minimum, the maximum and the
 * start of that lock. A DAC value is written to the extras file only once the lock has lasted
 * longer than fll_dac_effective_sec. The hook times, the pending DAC value and the owner of the
 * "fll" command are static, so all layers in the process share them. Nothing is sampled until
 * Reload has started the timer.
 */
#include "oob/layer/OOBBase.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/ExtrasOptions.h"
#include "console/Command.h"
#include "console/Session.h"
#include "hw/BCalibration.h"
#include "hw/ExtIntf.h"
#include "hw/MdmCtrl.h"
#include "messages/MssgBuf.h"
#include "runtime/EventReport.h"
#include "runtime/Tick.h"
#include "runtime/Writable.h"

namespace Corvane {
namespace OOB {

namespace {

const ParamDefinition kParamDefinitions[kParamCount] = {
    {"passthru", ParamValue::Integer(1)},
    {"tx_use_keep_alives", ParamValue::Integer(0)},
    {"tx_use_watermarks", ParamValue::Integer(0)},
    {"tx_low_watermark", ParamValue::Integer(1)},
    {"tx_high_watermark", ParamValue::Integer(3)},
    {"mem_low_percent", ParamValue::Integer(50)},
    {"mem_high_percent", ParamValue::Integer(80)},
    {"ucp_out_of_network_count", ParamValue::Integer(20)},
    {"show_timeplan", ParamValue::Integer(0)},
    {"show_timeplan_vrid", ParamValue::Integer(-1)},
    {"show_sequence", ParamValue::Integer(0)},
    {"show_demand", ParamValue::Integer(0)},
    {"debug_SOF", ParamValue::Integer(0)},
    {"debug_timeplan", ParamValue::Integer(0)},
    {"debug_heartbeat", ParamValue::Integer(0)},
    {"cross_pol_test_timeout", ParamValue::Integer(300)},
    {"fll_dac_effective_sec", ParamValue::Integer(86400)},
    {"show_frames", ParamValue::Integer(0)},
    {"show_sub_frame_info", ParamValue::Integer(0)},
    {"inroute_map_ttl_sec", ParamValue::Integer(30)},
    {"si_ttl_sec", ParamValue::Integer(90)},
    {"lm_ttl_sec", ParamValue::Integer(90)},
    {"power_corr_step_interval", ParamValue::Integer(29297)},
    {"power_corr_step_amt", ParamValue::Real(0.5)},
    {"freq_corr_step_interval", ParamValue::Integer(29297)},
    {"freq_corr_step_size_df", ParamValue::Real(-1.0)},
    {"freq_corr_lfo_limit", ParamValue::Real(-1.0)},
    {"freq_corr_ucp_limit", ParamValue::Real(-1.0)},
    {"freq_corr_step_amt", ParamValue::Integer(0)},
    {"freq_corr_step_amt_in_freq", ParamValue::Real(-1.0)},
    {"freq_corr_lfo_upper_thresh", ParamValue::Real(-1.0)},
    {"keepalive_timeout", ParamValue::Integer(100)},
    {"demod_unlock_tolerance", ParamValue::Unsigned(15000)},
};

const ParamDefinition kStatDefinitions[kStatCount] = {
    {"rx_packets", ParamValue::Integer(0)},
    {"rx_dropped", ParamValue::Integer(0)},
    {"rx_lock_status", ParamValue::Integer(0)},
    {"rx_crc_traffic", ParamValue::Integer(0)},
    {"rx_crc_acq", ParamValue::Integer(0)},
    {"tx_attempts", ParamValue::Integer(0)},
    {"tx_packets", ParamValue::Integer(0)},
    {"tx_bytes", ParamValue::Unsigned(0)},
    {"tx_dropped", ParamValue::Integer(0)},
    {"tx_low_watermark", ParamValue::Integer(1)},
    {"tx_high_watermark", ParamValue::Integer(3)},
    {"num_acq_bursts_dropped", ParamValue::Integer(0)},
    {"btp_enable", ParamValue::Integer(1)},
    {"btp_allocated", ParamValue::Integer(0)},
    {"lm_allocated", ParamValue::Integer(0)},
    {"network_status", ParamValue::Integer(0)},
    {"oob_allocated", ParamValue::Integer(0)},
    {"si_allocated", ParamValue::Integer(0)},
    {"si_received", ParamValue::Integer(0)},
    {"lm_stale_count", ParamValue::Integer(-1)},
    {"si_stale_count", ParamValue::Integer(-1)},
    {"keepalive_sent", ParamValue::Unsigned(0)},
    {"btp_dropped_no_si", ParamValue::Unsigned(0)},
    {"invalid_power_carrier", ParamValue::Unsigned(0)},
    {"pulldown", ParamValue::Unsigned(0)},
    {"pulldown_fail", ParamValue::Unsigned(0)},
};

const ParamDefinition kMsgStatDefinitions[kMsgStatCount] = {
    {"TimePlan", ParamValue::Unsigned(0)},        {"LinkMaintenance", ParamValue::Unsigned(0)},
    {"TCT", ParamValue::Unsigned(0)},             {"FCT", ParamValue::Unsigned(0)},
    {"SCT", ParamValue::Unsigned(0)},             {"StopTx", ParamValue::Unsigned(0)},
    {"ENC", ParamValue::Unsigned(0)},             {"TxODU", ParamValue::Unsigned(0)},
    {"RxODU", ParamValue::Unsigned(0)},           {"TxPower", ParamValue::Unsigned(0)},
    {"Reset", ParamValue::Unsigned(0)},           {"FlashDAC", ParamValue::Unsigned(0)},
    {"Panic", ParamValue::Unsigned(0)},           {"OOBInfo", ParamValue::Unsigned(0)},
    {"OOBGeoInfo", ParamValue::Unsigned(0)},      {"ArpUpdate", ParamValue::Unsigned(0)},
    {"MeshrpUpdate", ParamValue::Unsigned(0)},    {"CrossPolTest", ParamValue::Unsigned(0)},
    {"HubOffset", ParamValue::Unsigned(0)},       {"NetKey", ParamValue::Unsigned(0)},
    {"PowerMgmt", ParamValue::Unsigned(0)},       {"PowerOffsetSync", ParamValue::Unsigned(0)},
    {"Unknown", ParamValue::Unsigned(0)},
};

const char kFllUsage[] = "fll status|flash|reset|cal|<value>\n";
constexpr uint32_t kFllMask = 0xEFFFFFFEu;

// Drops the command word, so FllCommand finds the subcommand in argv[0].
int FllHandler(void* context, Console::Session* session, int argc, char** argv)
{
    static_cast<Base*>(context)->FllCommand(session, argc - 1, argv + 1);
    return 0;
}

// The command of "fll" while a layer holds it (one per process).
Base* s_fll_owner = nullptr;

}  // namespace

// The values stand in the class. This definition gives the array storage, which C++ before C++17
// requires because OnTimeout indexes it at run time.
constexpr uint32_t Base::kHookPeriods[6];
const char Base::kStatsUsage[] = "Usage:\t stats|params|msgstats";
uint32_t Base::s_hook_last_run[6] = {0, 0, 0, 0, 0, 0};
// A DAC value typed with "fll <value>" waits here for "fll flash"; 0 means that none is waiting.
uint16_t Base::s_pending_fll_dac = 0;

Base::Base(const char* name)
    : Protocol(string(name)),
      Timer::Periodic("oob"),
      params(kParamCount, m_param_values, kParamDefinitions),
      stats(kStatCount, m_stat_values, kStatDefinitions),
      msgstats(kMsgStatCount, m_msgstat_values, kMsgStatDefinitions)
{
    params.Reset();
    stats.Reset();
    msgstats.Reset();
    // Only a layer built while the command has no owner registers it. When the owner is destroyed
    // the command goes too, and layers that already exist do not take it over; the next one
    // constructed does.
    if (!s_fll_owner) {
        s_fll_owner = this;
        m_fll_command = Console::AddCommand(kFllMask, FllHandler, this, "fll",
                                            "FLL/DAC sampling", false);
    }
}

Base::~Base()
{
    // The command would call a dead layer: it goes with the layer that registered it.
    if (m_fll_command) {
        Console::RootCommand()->RemoveChild(m_fll_command);
        delete m_fll_command;
        s_fll_owner = nullptr;
    }
}

void Base::ResetSchedule()
{
    // With its time at 0, a hook is due at the first timer tick whose clock value has reached the
    // hook's period.
    for (uint32_t& tick : s_hook_last_run)
        tick = 0;
    s_pending_fll_dac = 0;
}

// The result is true even for a drop, because the buffer is used up either way: the upper layer
// took it or it was released here. The caller must not touch it afterwards. An upper layer that
// returns false must therefore have left the buffer unreleased.
bool Base::PushUp(MssgBuf* buf)
{
    bool taken = PassThrough() && m_upper && m_upper->PushUp(buf);
    if (!taken) {
        MssgBuf::Release(buf, DropOwner());
        Count(kStatRxDropped);
    }
    Count(kStatRxPackets);
    return true;
}

bool Base::PushDown(MssgBuf* buf)
{
    bool taken = PassThrough() && m_lower && m_lower->PushDown(buf);
    if (!taken) {
        MssgBuf::Release(buf, DropOwner());
        Count(kStatTxDropped);
    }
    Count(kStatTxPackets);
    return true;
}

// A null result means pass-through is off, there is no upper layer, or that layer had nothing to
// give; only a buffer actually obtained is counted.
MssgBuf* Base::PullDown(PullRequest* request)
{
    if (!PassThrough() || !m_upper)
        return nullptr;
    MssgBuf* buf = m_upper->PullDown(request);
    if (buf)
        Count(kStatTxPackets);
    return buf;
}

bool Base::Reload(Options* options)
{
    // The order sets the priority: table defaults, then the 10-second window where
    // UseShortFllWindow asks for it, then the "OOB" group, so a configured fll_dac_effective_sec
    // overrides both. Null options skip the last step.
    params.Reset();
    if (UseShortFllWindow())
        params.SetValue("fll_dac_effective_sec", ParamValue::Integer(10));
    if (options)
        params.LoadGroup(options, "OOB");
    return Start(kTimerPeriodMs);
}

void Base::OnTimeout(uint32_t now)
{
    OnTick10ms();
    void (Base::*const hooks[6])() = {&Base::OnTick50ms,  &Base::OnTick100ms, &Base::OnTick250ms,
                                      &Base::OnTick500ms, &Base::OnTick1s,    &Base::OnTick20min};
    for (unsigned i = 0; i < 6; ++i) {
        // Unsigned subtraction stays right when the tick wraps: last 0xFFFFFFF0 and now 0x22 give
        // 50. The new time is now, not last plus period, so a late tick runs a hook once and does
        // not make up for missed runs.
        if (now - s_hook_last_run[i] >= kHookPeriods[i]) {
            s_hook_last_run[i] = now;
            (this->*hooks[i])();
        }
    }
}

ExtIntf* Base::GetExt()
{
    // The modem is looked up at each call and may be absent; the readers below then return false
    // or 0.
    MdmCtrl* modem = MdmCtrl::Instance();
    return modem ? modem->GetExtIntf() : nullptr;
}

bool Base::ReadNcrLock()
{
    ExtIntf* ext = GetExt();
    return ext && ext->GetNcrLockStatus();
}

uint32_t Base::ReadRefClockDac()
{
    ExtIntf* ext = GetExt();
    return ext ? ext->GetRefClockDac() : 0;
}

uint32_t Base::ReadCalibrationDac()
{
    ExtIntf* ext = GetExt();
    BCalibration* calibration = ext ? ext->GetCalibration() : nullptr;
    return calibration ? calibration->GetRefClockDac() : 0;
}

void Base::OnTick1s()
{
    SampleFllDac();
}

// The first locked sample opens a window with minimum and maximum equal, and later ones widen it:
// 500, 498, 503 give 498 to 503. A sample without lock ends the window, so the next lock starts
// over with its own first value and time.
void Base::SampleFllDac()
{
    bool locked = ReadNcrLock();
    if (locked) {
        uint16_t value = static_cast<uint16_t>(ReadRefClockDac());
        if (m_fll_locked) {
            if (value < m_fll_min)
                m_fll_min = value;
            if (value > m_fll_max)
                m_fll_max = value;
        } else {
            m_fll_min = m_fll_max = value;
            m_fll_lock_start = GetTick();
        }
    }
    m_fll_locked = locked;
}

// Clearing m_fll_locked makes the next locked sample open a new window, so flashing is refused
// until the full time has passed again.
void Base::ClearFllWindow()
{
    m_fll_min = m_fll_max = 0;
    m_fll_lock_start = 0;
    m_fll_locked = false;
}

bool Base::IsFllStable()
{
    if (!m_fll_locked)
        return false;
    // The product is formed in 64 bits because a long setting would overflow 32: 5000000 s is
    // 5000000000 ms. The comparison is strict, so with a setting of 10 the lock counts as stable
    // at 10001 ms, not at 10000.
    uint64_t window_ms = static_cast<uint64_t>(Param("fll_dac_effective_sec")) * 1000u;
    return static_cast<uint64_t>(GetTick() - m_fll_lock_start) > window_ms;
}

// A value of 0 asks for the DAC's present reading. Both refusals, for a lock that is not stable
// and for an extras file without a path, return before anything is changed and are reported as
// events.
void Base::FlashFllDac(uint16_t value)
{
    if (!IsFllStable()) {
        ReportEvent(0, 0, "FLL/DAC Flash Not Allowed");
        return;
    }
    if (value == 0)
        value = static_cast<uint16_t>(ReadRefClockDac());
    FileOptions& extras = ExtrasOptions();
    if (extras.GetPath()[0] == '\0') {
        ReportEvent(0, 0, "No Extra for FLL/DAC Flash");
        return;
    }
    // This call comes before the save, so it is made even when the save then fails.
    if (ExtIntf* ext = GetExt())
        ext->OnRefClockDacFlash();
    char text[8];
    snprintf(text, sizeof text, "%u", static_cast<unsigned>(value));
    extras.SetValue("MODEM_PARAMETERS", "ref_clock_dac", text);
    ReportEvent(0, 0, "FLL/DAC Flash %s", extras.Save() ? "Succeed" : "Failed");
}

void Base::PrintFllStatus(Writable* out)
{
    out->Printf("FLL/DAC %s locked\n", m_fll_locked ? "IS" : "IS NOT");
    if (!m_fll_locked)
        return;
    // For example, 3725000 ms leaves 125000 after the full hour and prints as 1h:2m:5s.
    uint32_t ms = GetTick() - m_fll_lock_start;
    unsigned hours = ms / 3600000u;
    unsigned rest = ms % 3600000u;
    out->Printf("[MIN] %u [MAX] %u Over [%uh:%um:%us]\n", static_cast<unsigned>(m_fll_min),
                static_cast<unsigned>(m_fll_max), hours, rest / 60000u, (rest % 60000u) / 1000u);
}

void Base::FllCommand(Console::Session* session, int argc, char** argv)
{
    if (!session->RequireCSP())
        return;
    if (argc != 1) {
        session->Printf("%s", kFllUsage);
        return;
    }
    const char* word = argv[0];
    if (strcmp(word, "status") == 0) {
        session->Printf("FLL DAC value %d\n", static_cast<int>(ReadRefClockDac()));
        PrintFllStatus(session);
    } else if (strcmp(word, "flash") == 0) {
        // Writes the extras file: admin only.
        if (!Console::CheckAccess(Console::kMaskAdmin, session->GetUserLevel())) {
            session->Printf("%s", kFllUsage);
            return;
        }
        // The pending value is taken out before the flash is tried, so it serves one command only
        // and is gone even if FlashFllDac refuses. Without one, 0 is passed on and the present
        // reading is used.
        uint16_t pending = s_pending_fll_dac;
        s_pending_fll_dac = 0;
        if (pending == 0) {
            if (IsFllStable())
                session->Printf("Flashing with calibrated FLL DAC value %d\n",
                                static_cast<int>(ReadRefClockDac()));
        } else if (IsFllStable()) {
            session->Printf("Overwritng calibrated FLL DAC value with %d\n",
                            static_cast<int>(pending));
        }
        FlashFllDac(pending);
    } else if (strcmp(word, "reset") == 0) {
        ClearFllWindow();
    } else if (strcmp(word, "cal") == 0) {
        session->Printf("FLL DAC from cal file: %d\n", static_cast<int>(ReadCalibrationDac()));
    } else if (word[0] >= '0' && word[0] <= '9') {
        // A value that does not fit the 16-bit DAC word would be cut and then flashed.
        errno = 0;
        unsigned long value = strtoul(word, nullptr, 10);
        if (errno != 0 || value > 0xFFFFu) {
            session->Printf("%s", kFllUsage);
            return;
        }
        s_pending_fll_dac = static_cast<uint16_t>(value);
        session->Printf("This FLL DAC value %d will be applied on fll flash command.\n",
                        static_cast<int>(value));
    } else {
        session->Printf("%s", kFllUsage);
    }
}

// Here argv[0] is already the table name. False means that no table matched and nothing was
// printed, which leaves the answer to the caller.
bool Base::StatsCommand(Writable* out, int argc, char** argv)
{
    if (argc < 1)
        return false;
    ParamSet* table = nullptr;
    if (strcmp(argv[0], "stats") == 0)
        table = &stats;
    else if (strcmp(argv[0], "params") == 0)
        table = &params;
    else if (strcmp(argv[0], "msgstats") == 0)
        table = &msgstats;
    if (!table)
        return false;
    table->Command(out, argc - 1, argv + 1);
    return true;
}

void Base::IndicateRxLocked()
{
    // Receive lock alone lights only the receive LED; the transmit and network LEDs are switched
    // off, whatever they showed before.
    SetRxLed(kStateOn);
    SetTxLed(kStateOff);
    SetNetworkLed(kStateOff);
    SetNetworkState(kStateWarning);
}

void Base::IndicateRxUnlocked()
{
    SetRxLed(kStateWarning);
    SetTxLed(kStateOff);
    SetNetworkLed(kStateOff);
    // Loss of lock goes through SetNetworkFault, whereas IndicateRxLocked uses SetNetworkState
    // with the same warning level.
    SetNetworkFault(kStateWarning);
}

}  // namespace OOB
}  // namespace Corvane
