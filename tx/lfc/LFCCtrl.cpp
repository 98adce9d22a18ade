/*
 * Steps a loop that compares two board clocks, one countdown per timer tick. OnTimer asks the
 * family's lock source, hands the answer to LoopStep and then keeps the lock statistics. LoopStep
 * runs the convergence window first and the error measurement second; FinishMeasurement turns the
 * two counts into a signed error and sends it on. The stages meet in m_converged, which the window
 * sets and which permits a measurement to start. Settings are looked up by name when needed, so a
 * changed value counts from its next use.
 */
#include "tx/lfc/LFCCtrl.h"

#include <cstring>

#include "config/BoardIdentity.h"
#include "hw/BoardCtrl.h"
#include "hw/DeviceIds.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"
#include "runtime/Print.h"
#include "runtime/Tick.h"
#include "runtime/Writable.h"
#include "tx/lfc/LFCConfig.h"

namespace Corvane {
namespace {

constexpr uint32_t kTenMhz = 10000000;
constexpr uint32_t kFiftyMhz = 50000000;
constexpr int kPellamFamily = 4;

// The number of rows has to equal kParamCount, which also sizes m_param_values. The window and
// measurement timeouts count ticks, not ms: 6 ticks last 6 seconds with a poll_timeout of 1000,
// but 3 seconds with 500.
const ParamDefinition kParamDefinitions[] = {
    {"enable_algo", ParamValue::Integer(1)},
    {"poll_timeout", ParamValue::Integer(1000)},
    {"debug", ParamValue::Integer(0)},
    {"ncr_convergence_window_timeout", ParamValue::Integer(5)},
    {"fro_freq_err_measurement_timeout", ParamValue::Integer(6)},
    {"ncr_tick_tolerance", ParamValue::Integer(3)},
    {"mobile_remote_type", ParamValue::Integer(0)},
    {"fll_dac_convergence_window_timeout", ParamValue::Integer(5)},
    {"fll_dac_tolerance", ParamValue::Integer(25)},
};

const ParamDefinition kStatDefinitions[] = {
    {"ncr_clk_delta_count", ParamValue::Integer(0)}, {"last_ppb", ParamValue::Integer(0)},
    {"ncr_lock_state", ParamValue::Integer(0)},      {"ncr_unlock_time", ParamValue::Integer(0)},
    {"ncr_lock_time", ParamValue::Integer(0)},       {"current_time", ParamValue::Integer(0)},
    {"fll_dac_count", ParamValue::Integer(0)},
};

// Tolerance and window (ticks) of each mobile remote type; other types 3 and 5.
struct MobileWindow {
    long type;
    long tolerance;
    long window;
};
constexpr MobileWindow kMobileWindows[] = {{1, 4, 1}, {2, 6, 1}, {3, 12, 1}, {4, 35, 1}};

const char* StateName(int state)
{
    switch (state) {
    case LFCCtrl::kNcrLocked:
        return "NCR_LOCKED";
    case LFCCtrl::kNcrConverged:
        return "NCR_CONVERGED";
    default:
        return "NCR_UNLOCKED";
    }
}

bool Is(const char* word, const char* name)
{
    return strcmp(word, name) == 0;
}

}  // namespace

// The value arrays are declared before the sets in the class, so they exist when the sets receive
// them. The resets give a control its defaults before Reload runs.
LFCCtrl::LFCCtrl(BoardCtrl* owner, int device_id)
    : Interface(owner, device_id),
      Timer::Periodic("LOCAL_FREQ_CTRL"),
      m_params(kParamCount, m_param_values, kParamDefinitions),
      m_stats(kStatCount, m_stat_values, kStatDefinitions)
{
    m_params.Reset();
    m_stats.Reset();
}

void LFCCtrl::SetLfcConfig(LFCConfig* config)
{
    m_lfc_config = config;
    SetConfig(config);
}

bool LFCCtrl::Init()
{
    m_table.Add(E_Event_SetTimeSyncLFO, &LFCCtrl::OnSetTimeSync);
    m_table.Add(E_Event_isLFOEnabled, &LFCCtrl::OnIsEnabled);
    m_table.Add(E_Event_SetMgr, &LFCCtrl::OnSetMgr);
    m_table.Add(E_Event_SetLfcRefClock, &LFCCtrl::OnSetRefFrequency);
    return true;
}

bool LFCCtrl::HandleEvent(int event, void* data)
{
    return m_table.Dispatch(this, event, data);
}

void LFCCtrl::SetParam(const char* name, long value)
{
    m_params.SetValue(name, ParamValue::Integer(value));
}

void LFCCtrl::SetStat(const char* name, long value)
{
    m_stats.SetValue(name, ParamValue::Integer(value));
}

bool LFCCtrl::Reload(Options* options)
{
    m_options = options;
    Group* group = options ? options->GetGroup("LOCAL_FREQ_CTRL") : nullptr;
    if (group)
        m_params.Load(group);

    // enable_algo is resolved again after Load because its default depends on the board: without
    // an option it is 1 in DVB-S2 mode or on family 4, otherwise 0.
    bool dvbs2 = GetOwner() && GetOwner()->GetProductMode() == kProductModeDvbs2;
    bool enable = false;
    GetOptionBool(group, "enable_algo", &enable, dvbs2 || GetPlatformFamily() == kPellamFamily);
    SetParam("enable_algo", enable ? 1 : 0);

    // This option comes from the OPTIONS_FILE group, and the value set here replaces one that Load
    // took from LOCAL_FREQ_CTRL.
    int mobile = 0;
    GetOptionInt(options ? options->GetGroup("OPTIONS_FILE") : nullptr, "mobile_remote_type",
                 &mobile, 0);
    SetParam("mobile_remote_type", mobile);
    long tolerance = 3;
    long window = 5;
    for (const MobileWindow& row : kMobileWindows)
        if (row.type == mobile) {
            tolerance = row.tolerance;
            window = row.window;
        }
    // The type's value is passed as the default, so an explicit option wins: type 4 with
    // ncr_tick_tolerance = 9 gives tolerance 9 and window 1.
    GetOptionLong(group, "ncr_convergence_window_timeout", &window, window);
    GetOptionLong(group, "ncr_tick_tolerance", &tolerance, tolerance);
    SetParam("ncr_convergence_window_timeout", window);
    SetParam("ncr_tick_tolerance", tolerance);
    if (Debug())
        PrintLevel(0, "NCR Convergence Timeout = %d\tNCR Clock Delta Tolerance = %d\n",
                   static_cast<int>(window), static_cast<int>(tolerance));
    return true;
}

// ---- the loop

bool LFCCtrl::AskNcrLock(int receiver)
{
    EventBlock block;
    SendEvent(E_Event_GetNCRLockStatus, receiver, block.Data());
    return block.Get(Slots::kByte0) != 0;
}

uint32_t LFCCtrl::ReadNcrCounter()
{
    EventBlock block;
    SendEvent(E_Event_GetNcrAdjust, DEV_RX1_AMBRETT, block.Data());
    return block.Get(Slots::kWord0);
}

void LFCCtrl::LogState() const
{
    if (Debug())
        PrintLevel(0, "m_lfo_ncr_state = %s\n", StateName(m_state));
}

void LFCCtrl::OnTimer(uint32_t now)
{
    if (Param("enable_algo") == 0)
        return;
    bool locked = QueryNcrLock();
    if (m_time_sync)
        LoopStep(locked);
    // Read before it is overwritten, so that the times are stamped when the lock changes and not
    // on each tick. After a reset of the statistics the next locked tick counts as a new lock.
    long was = Stat("ncr_lock_state");
    if (locked) {
        SetStat("ncr_lock_state", 1);
        if (was == 0)
            SetStat("ncr_lock_time", static_cast<long>(now));
    } else {
        SetStat("ncr_lock_state", 0);
        if (was == 1)
            SetStat("ncr_unlock_time", static_cast<long>(now));
    }
}

void LFCCtrl::LoopStep(bool locked)
{
    // m_converged is left as it is, so after a relock a measurement can start on the first tick,
    // ahead of a new window's result.
    if (!locked) {
        m_state = kNcrUnlocked;
        LogState();
        m_window_running = false;
        m_measuring = false;
        return;
    }
    LogState();
    if (m_state == kNcrUnlocked) {
        m_state = kNcrLocked;
        if (Debug())
            PrintLevel(0, "Moving NCR-UNLOCK -> NCR_LOCK\n");
        LogState();
    }
    // The window steps first, so one that ends on this tick decides whether a measurement may
    // start on it. With the defaults, windows end on ticks 6, 11 and 16; a measurement started on
    // tick 6 ends on tick 12.
    StepWindow();
    StepMeasurement();
    // A measurement under way runs on even if a window fails meanwhile; the state drops back to
    // kNcrLocked below once it is over.
    if (m_measuring)
        return;
    if (m_converged) {
        if (m_lfc_config)
            m_lfc_config->StartFllMeasurement();
        m_measuring = true;
        m_measure_left = static_cast<uint32_t>(Param("fro_freq_err_measurement_timeout"));
        return;
    }
    m_state = kNcrLocked;
    if (Debug())
        PrintLevel(0, "Cannot Start FLL measurement -  Not Converged\n");
}

void LFCCtrl::StartWindow()
{
    m_window_start = ReadNcrCounter();
    m_window_running = true;
    m_window_left = static_cast<uint32_t>(Param("ncr_convergence_window_timeout"));
}

// A window of 0 ticks passes 0 before it is tested: it does not end.
void LFCCtrl::StepWindow()
{
    if (!m_window_running) {
        StartWindow();
        return;
    }
    if (--m_window_left != 0)
        return;
    m_window_running = false;
    // Unsigned subtraction read as signed keeps the change small when the counter wraps: start
    // 4294967294 and end 1 give -3. It is start minus end, so a counter that moved up by 35 shows
    // as -35.
    int32_t diff = static_cast<int32_t>(m_window_start - ReadNcrCounter());
    SetStat("ncr_clk_delta_count", diff);
    long magnitude = diff < 0 ? -static_cast<long>(diff) : diff;
    if (magnitude > Param("ncr_tick_tolerance")) {
        m_converged = false;
        if (Debug())
            PrintLevel(0, "NCR could not converge ncr_clock_delta_count_diff = %d\n",
                       static_cast<int>(diff));
    } else {
        m_converged = true;
        m_state = kNcrConverged;
        if (Debug())
            PrintLevel(0, "Moving NCR_LOCKED ->  NCR_CONVERGED ncr_clock_delta_count_diff = %d\n",
                       static_cast<int>(diff));
    }
    StartWindow();
}

void LFCCtrl::StepMeasurement()
{
    if (!m_measuring || --m_measure_left != 0)
        return;
    m_measuring = false;
    FinishMeasurement();
}

// A valid reference count of 0 would divide by 0: it counts as no count.
void LFCCtrl::FinishMeasurement()
{
    uint32_t ref = 0;
    uint32_t fro = 0;
    // The tests run left to right: the oscillator is not read unless the reference count is valid
    // and not 0. On failure last_ppb keeps its former value.
    bool valid = m_lfc_config && m_lfc_config->ReadRefCount(&ref) && ref != 0 &&
                 m_lfc_config->ReadFroCount(&fro);
    if (!valid) {
        if (Debug())
            PrintLevel(0, "Timed out - No update from firmware after %d seconds\n",
                       static_cast<int>(Param("fro_freq_err_measurement_timeout")));
        return;
    }
    int64_t diff = static_cast<int32_t>(fro - ref);
    // A scale of 0 gives an error of 0, which is still stored and reported.
    int64_t scale = m_ref_frequency == kTenMhz ? 1000000000LL
                    : m_ref_frequency == kFiftyMhz ? 5000000000LL
                                                   : 0;
    // The product needs 64 bits: ref 10000000 and fro 10000010 give 10 x 10^9, and dividing by ref
    // leaves 1000 ppb. A slower oscillator gives a negative value, and the division drops the
    // fraction.
    int32_t ppb = static_cast<int32_t>(static_cast<uint32_t>(diff * scale / ref));
    SetStat("last_ppb", ppb);
    if (Debug())
        PrintLevel(0, "clock_error_ppb=%d, ref-count=%X, fro-count=%X\n", static_cast<int>(ppb),
                   static_cast<unsigned>(ref), static_cast<unsigned>(fro));
    if (Param("enable_algo") == 0 || !GetOwner())
        return;
    EventBlock report;
    report.Set(Slots::kInt0, ppb);
    int mode = GetOwner()->GetUpstreamMode();
    if (mode == kUpstreamTdma)
        SendEvent(E_Event_DualClkDriftPPB, DEV_COMMON_EXT, report.Data());
    else if (mode == kUpstreamScpc)
        SendEvent(E_Event_ScpcDualClkPPB, DEV_TX_LFO, report.Data());
}

// ---- console

void LFCCtrl::Command(Writable& out, int argc, char** argv)
{
    const char* word = argc > 1 ? argv[1] : "help";
    int rest = argc > 2 ? argc - 2 : 0;
    const char* const* words = argc > 2 ? argv + 2 : nullptr;
    if (Is(word, "params")) {
        m_params.Command(&out, rest, words);
    } else if (Is(word, "stats")) {
        SetStat("current_time", static_cast<long>(GetTick()));
        m_stats.Command(&out, rest, words);
        out.Printf(m_state == kNcrConverged ? "NCR State: ncr-converged\n"
                   : m_state == kNcrLocked  ? "NCR State: ncr-locked\n"
                                            : "NCR State: ncr-unlocked\n");
    } else {
        out.Printf("Usage: lfc < params|stats|on|off >\r\n");
    }
}

// ---- events

void LFCCtrl::OnSetTimeSync(void* data)
{
    // Clearing the flag stops the loop steps without resetting them: state, window and measurement
    // stay where they were until it is set again.
    m_time_sync = EventBlock::Read(data, Slots::kByte0) != 0;
}

void LFCCtrl::OnIsEnabled(void* data)
{
    EventBlock::Write(data, Slots::kByte0, uint8_t{Param("enable_algo") != 0});
}

void LFCCtrl::OnSetMgr(void* data)
{
    SetManager(EventBlock::Read(data, ManagerEvent::kManager));
}

void LFCCtrl::OnSetRefFrequency(void* data)
{
    SetRefFrequency(EventBlock::Read(data, Slots::kWord0));
}

// ---- families

bool ZentaLFCCtrl::QueryNcrLock()
{
    return AskNcrLock(DEV_RX1_EXPPCI);
}

bool PellamLFCCtrl::QueryNcrLock()
{
    return AskNcrLock(DEV_RX1_RXCTRL);
}

bool OstroLFCCtrl::QueryNcrLock()
{
    return AskNcrLock(DEV_RX1_RXCTRL);
}

void OstroLFCCtrl::SetRefFrequency(uint32_t hz)
{
    // Both copies are needed: the base class scales the error by the frequency, and the
    // configuration chooses the oscillator's files by it.
    LFCCtrl::SetRefFrequency(hz);
    if (LFCConfig* config = GetLfcConfig())
        config->SetRefFrequency(hz);
}

}  // namespace Corvane
