/*
 * Samples the receiver's SNR on a periodic timer, decides whether the signal is in fast fade, and
 * builds and sends status messages about it. Each tick feeds two histories and then evaluates the
 * fade. Entering or leaving fast fade sends at once; an ordinary period end asks for an
 * opportunistic slot, then an active one, then forces the message out, with a grace timer between
 * the steps. Building a message ends that round, whichever path led to it. Reload must come first,
 * since it gives the timers their manager and starts the sampling.
 */
#include "oob/layer/ACMRemote.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "config/Options.h"
#include "config/PVDID.h"
#include "hw/ExtIntf.h"
#include "messages/MssgBuf.h"
#include "runtime/ByteOrder.h"
#include "runtime/Saturate.h"
#include "runtime/Writable.h"
#include "rx/rolloff/RollOff.h"

namespace Corvane {

namespace {

constexpr int kTraceLevel = 3;
constexpr int kDefaultSensePeriod = 250;
constexpr int kDefaultFastPeriod = 1000;
constexpr uint32_t kHeadroom = 128;
constexpr int kRollOffDefaultCode = 2;
constexpr int kStatModCodBytes = ACMRemote::kStatWords * 4;

// The order matters: the grace times are read by position, GetWord(0) for the opportunistic one
// and GetWord(1) for the active one.
const ParamDefinition kParamDefinitions[] = {
    {"opportunistic_grace_period_timeout", ParamValue::Integer(1000)},
    {"active_grace_period_timeout", ParamValue::Integer(1000)},
};
// Bump finds these counters by name, so a row renamed here must be renamed at its Bump call too.
const ParamDefinition kStatDefinitions[] = {
    {"num_opportunistic", ParamValue::Integer(0)},
    {"num_active_sending", ParamValue::Integer(0)},
    {"num_force_sending", ParamValue::Integer(0)},
    {"num_fail_force_sending", ParamValue::Integer(0)},
};

// The values of each statistics block when it was last built (process-wide).
uint32_t s_previous_stats[ACMRemote::kStatBlocks][8];

}  // namespace

class ACMRemote::SenseTimer : public Timer::Periodic {
public:
    explicit SenseTimer(ACMRemote* owner) : Periodic("SteadyStateTimer"), m_owner(owner) {}
    void OnTimeout(uint32_t) override { m_owner->OnSenseTick(); }

private:
    ACMRemote* m_owner;
};

class ACMRemote::GraceTimer : public Timer::Oneshot {
public:
    GraceTimer(const char* name, ACMRemote* owner, void (ACMRemote::*expiry)())
        : Oneshot(name), m_owner(owner), m_expiry(expiry)
    {}
    void OnTimeout(uint32_t) override { (m_owner->*m_expiry)(); }

private:
    ACMRemote* m_owner;
    void (ACMRemote::*m_expiry)();
};

ACMRemote::ACMRemote(OpportunisticSending::Manager* manager)
    : Protocol(string("ACMRemote", false)),
      Requester("ACMRemote", manager),
      m_params(2, m_param_values, kParamDefinitions),
      m_stats(4, m_stat_values, kStatDefinitions),
      m_sense_timer(new SenseTimer(this)),
      m_opportunistic_grace(
          new GraceTimer("ACMRemoteOpportunisticGraceTimer", this, &ACMRemote::OnOpportunisticGrace)),
      m_active_grace(new GraceTimer("ACMRemoteActiveGraceTimer", this, &ACMRemote::OnActiveGrace))
{
    m_params.Reset();
    m_stats.Reset();
    if (manager)
        manager->AddRequester(this);
}

ACMRemote::~ACMRemote()
{
    delete m_sense_timer;
    delete m_opportunistic_grace;
    delete m_active_grace;
}

// With the baselines back at zero, the next report of each block carries full counter values
// instead of differences.
void ACMRemote::ResetProcessState()
{
    memset(s_previous_stats, 0, sizeof s_previous_stats);
    SnrHistory::ResetProcessState();
}

bool ACMRemote::IsOpportunisticGraceRunning() const
{
    return m_opportunistic_grace->IsActive();
}

bool ACMRemote::IsActiveGraceRunning() const
{
    return m_active_grace->IsActive();
}

void ACMRemote::Bump(const char* name)
{
    m_stats.SetValue(name, ParamValue::Integer(m_stats.GetInteger(name) + 1));
}

void ACMRemote::Reload(Timer::Manager* manager, Options* options, ExtIntf** ext)
{
    m_ext = ext;
    m_transec_up = false;
    m_fast_fade = false;
    // Off again after each Reload: until it is set, EvaluateFade keeps tracking the fade but
    // neither requests nor sends a message.
    m_reporting = false;
    m_reported_snr = 0;
    m_other_snr = 0;
    m_monitor_count = 0;
    m_stat_index = 0;
    m_send_failures = 0;
    m_fast_fade_entries = 0;

    const Group* file = options ? options->FindGroup("OPTIONS_FILE", false) : nullptr;
    const Group* dvbs2 = options ? options->FindGroup("DVBS2", false) : nullptr;
    int did = 0;
    GetOptionInt(file, "did", &did, 0);
    m_did_family = PVDID(static_cast<uint32_t>(did)).getFamily();

    m_params.Reset();
    if (dvbs2)
        m_params.Load(dvbs2);
    const char* mode = GetOptionString(dvbs2, "mode", "");
    m_mode = strcmp(mode, "ccm") == 0 ? kModeCcm : kModeAcm;

    int value = 0;
    GetOptionInt(dvbs2, "snr_sense_timer", &value, kDefaultSensePeriod);
    // A period below 1 ms would spin the timer (and divide by zero below): the defaults.
    m_sense_period = value < 1 ? kDefaultSensePeriod : value;
    GetOptionInt(dvbs2, "steady_state_timer", &value, 5000);
    m_steady_period = value;
    GetOptionInt(dvbs2, "fast_fade_timer", &value, kDefaultFastPeriod);
    m_fast_period = value < 1 ? kDefaultFastPeriod : value;
    GetOptionInt(dvbs2, "fast_fade_monitoring_timer", &value, 5000);
    m_monitoring_time = value;
    // The defaults give 5000 / 1000 + 1 = 6. EvaluateFade compares this with a count that grows
    // once per quiet sense tick.
    m_monitor_limit = m_monitoring_time / m_fast_period + 1;
    GetOptionInt(dvbs2, "fast_threshold", &m_fast_threshold, 50);
    GetOptionInt(dvbs2, "fade_detect_snr_limit", &m_fade_limit, 1500);
    GetOptionInt(dvbs2, "fade_slope_threshold", &m_slope_threshold, 30);
    GetOptionInt(dvbs2, "cnir_estimator_algo", &m_algorithm, 1);
    GetOptionInt(dvbs2, "ignore_fast_fade", &value, 0);
    m_ignore_fast_fade = value != 0;
    GetOptionInt(dvbs2, "acm_message_channel", &value, kChannelAuto);
    if (value >= kChannelAuto && value <= kChannelDcc)
        m_channel = value;

    SnrHistory::Config config;
    config.did_family = m_did_family;
    GetOptionFloat(dvbs2, "rc_roll_off", &config.roll_off, RollOffFactor(kRollOffDefaultCode));
    config.adjust_configured =
        GetOptionFloat(dvbs2, "rolloff_snr_adjust", &config.roll_off_adjust, 0.0f);
    if (m_did_family == 1) {
        GetOptionBool(dvbs2, "ma_sample_average", &config.moving_average, false);
        GetOptionInt(dvbs2, "ma_alpha", &config.alpha, 10);
    }
    config.algorithm = m_algorithm;
    m_history_a.Reload(config);
    // The second history runs the other estimator, 2 beside 1 and 1 beside anything else; its
    // newest average becomes m_other_snr, which the console's params command shows.
    config.algorithm = m_algorithm == 1 ? 2 : 1;
    m_history_b.Reload(config);

    m_report_period = m_steady_period;
    m_sense_timer->SetManager(manager);
    m_opportunistic_grace->SetManager(manager);
    m_active_grace->SetManager(manager);
    if (!m_sense_timer->IsActive()) {
        m_tick_count = 0;
        m_sense_timer->Start(static_cast<uint32_t>(m_sense_period));
    }
}

void ACMRemote::SetTransecState(bool up)
{
    m_trace.PrintfLevel(kTraceLevel, "ACMRemote::SetTransecState: Transec is %s\n",
                        up ? "On" : "Down");
    m_transec_up = up;
}

void ACMRemote::OnSenseTick()
{
    ExtIntf* ext = Ext();
    uint32_t raw_word = 0;
    if (ext && ext->GetDemodLockStatus(false)) {
        float first = ext->GetRawSnrReading(false, nullptr);
        float second = ext->GetRawSnrReading(true, &raw_word);
        // Readings are kept in hundredths, so 12.5 becomes 1250. The saturating cast is there
        // because a plain conversion of a double outside the int32 range is undefined.
        int32_t first_sample = SaturatingCast<int32_t>(static_cast<double>(first) * 100.0);
        int32_t second_sample = SaturatingCast<int32_t>(static_cast<double>(second) * 100.0);
        // In family 1 the history running algorithm 1 gets the second reading, whether that is a
        // or b: when a runs it the two are swapped, otherwise b has it already. Other families
        // feed the first reading to a whatever the algorithm.
        if (m_algorithm == 1 && m_did_family == 1) {
            m_history_a.AddSample(second_sample);
            m_history_b.AddSample(first_sample);
        } else {
            m_history_a.AddSample(first_sample);
            m_history_b.AddSample(second_sample);
        }
    } else {
        // Without lock the old samples are dropped, so averages taken after the lock returns do
        // not mix in readings from before the loss.
        m_history_a.Clear();
        m_history_b.Clear();
    }
    ++m_tick_count;
    // With 250 ms ticks a steady period of 5000 ends on tick 20 and a fast one of 1000 on tick 4.
    // If fast fade begins at tick 10, the period shrinks at once and tick 11 ends it, since 2750
    // >= 1000. The 64-bit product cannot overflow.
    bool end_of_period =
        static_cast<int64_t>(m_sense_period) * m_tick_count >= static_cast<int64_t>(m_report_period);
    if (end_of_period)
        m_history_a.ComputeAverage();
    m_history_a.ShiftAverages();
    m_history_a.UpdateSlope();
    if (end_of_period)
        m_history_b.ComputeAverage();
    m_history_b.UpdateSlope();
    EvaluateFade(end_of_period, raw_word);
    if (end_of_period)
        m_tick_count = 0;
}

// Moves between the steady and fast-fade states and decides whether this tick reports. Entry is
// immediate, but leaving takes a run of quiet ticks, so a signal hovering near a threshold does
// not flip the state on every tick.
void ACMRemote::EvaluateFade(bool end_of_period, uint32_t raw_word)
{
    m_history_a.ComputeAverage();
    m_history_b.ComputeAverage();
    int32_t average = m_history_a.NewestAverage();
    if (ExtIntf* ext = Ext())
        ext->UpdateAverageSnr(static_cast<uint32_t>(average));
    // Widened first, because the difference of two int32 values may not fit in 32 bits.
    int64_t delta = static_cast<int64_t>(m_history_a.Current()) - m_history_a.Previous();
    int32_t slope = m_history_a.Slope();
    unsigned raw = raw_word >> 16;
    unsigned interpolated = raw_word & 0xFFFFu;

    // The average must be under the limit, 1500 meaning 15.00, and then either trigger is enough.
    // The delta counts only when a period ends, the slope on every tick: with a threshold of 30, a
    // slope of -31 triggers and -30 does not.
    bool fading = average < m_fade_limit && !m_ignore_fast_fade &&
                  ((end_of_period && m_fast_threshold < delta) ||
                   static_cast<int64_t>(slope) < -static_cast<int64_t>(m_slope_threshold));
    bool changed = false;
    if (fading) {
        if (!m_fast_fade) {
            ++m_fast_fade_entries;
            m_trace.PrintfLevel(kTraceLevel,
                                "ACM: Entered Fast Fade state.  RawSNR=%u Interpolated=%u "
                                "avgSnr=%d delta=%d slope=%d\n",
                                raw, interpolated, average, static_cast<int>(delta), slope);
            changed = true;
        }
        m_fast_fade = true;
        // Each fading tick restarts the wait, so only an unbroken quiet run ends the fast fade.
        m_monitor_count = 0;
        m_report_period = m_fast_period;
    } else if (!m_fast_fade) {
        m_report_period = m_steady_period;
    } else if (m_monitor_count <= m_monitor_limit) {
        // With a limit of 6, seven quiet ticks raise the count from 0 to 7 and stay in fast fade;
        // the eighth finds 7 above 6 and leaves.
        ++m_monitor_count;
        m_report_period = m_fast_period;
    } else {
        m_fast_fade = false;
        m_report_period = m_steady_period;
        m_trace.PrintfLevel(kTraceLevel,
                            "ACM: Left Fast Fade state.  RawSNR=%u Interpolated=%u avgSnr=%d\n",
                            raw, interpolated, average);
        changed = true;
    }
    if (!end_of_period && !changed)
        return;
    if (ExtIntf* ext = Ext())
        ext->MonitorAcm(static_cast<uint32_t>(average));
    // Messages carry this snapshot, not the live average, so one built some ticks later still has
    // the value of the last reporting tick.
    m_reported_snr = average;
    m_other_snr = m_history_b.NewestAverage();
    if (!m_reporting || m_mode == kModeCcm)
        return;
    if (changed) {
        if (!SendACMStatusMssg())
            ++m_send_failures;
        return;
    }
    RequestOpportunistic();
    // The first of two waits: in steady state with the default times, a request nobody serves
    // turns active after 1000 ms and is forced out after 2000 ms.
    m_opportunistic_grace->Start(static_cast<uint32_t>(m_params.GetWord(0)));
}

void ACMRemote::OnOpportunisticGrace()
{
    RequestActive();
    m_active_grace->Start(static_cast<uint32_t>(m_params.GetWord(1)));
}

void ACMRemote::OnActiveGrace()
{
    SendACMStatusMssg();
}

MssgBuf* ACMRemote::ProduceMessage()
{
    // The counter is chosen before the build because CreateMssg stops both timers, and the running
    // timer is what tells the two kinds of request apart.
    if (m_opportunistic_grace->IsActive())
        Bump("num_opportunistic");
    else if (m_active_grace->IsActive())
        Bump("num_active_sending");
    return CreateMssg();
}

void ACMRemote::FillStatistics(uint8_t* out)
{
    ExtIntf* ext = Ext();
    uint8_t block[kStatModCodBytes] = {};
    uint32_t words[kStatWords] = {};
    if (ext && ext->ReadModCodStatsBlock(block))
        for (int i = 0; i < kStatWords; ++i)
            words[i] = LoadBe32(block + 4 * i);
    uint32_t values[8] = {};
    if (m_stat_index < 3) {
        // Blocks 0, 1 and 2 take words 1-8, 9-16 and 17-24; word 0 is not reported, and the last
        // block begins at word 25.
        for (int i = 0; i < 8; ++i)
            values[i] = words[1 + 8 * m_stat_index + i];
    } else {
        for (int i = 0; i < 4; ++i)
            values[i] = words[25 + i];
        values[4] = ext ? ext->GetAmbrettBbBytesRx() : 0;
        values[5] = ext ? ext->GetAmbrettLegsBytesRx() : 0;
        values[6] = ext ? ext->GetAmbrettLegsPktsRx() : 0;
        values[7] = static_cast<uint32_t>(m_monitor_count);
    }
    uint32_t* previous = s_previous_stats[m_stat_index];
    for (int i = 0; i < 8; ++i) {
        // Unsigned subtraction survives a counter's wrap: going from 0xFFFFFFFE to 5 gives 7.
        StoreBe32(out + 4 * i, values[i] - previous[i]);
        previous[i] = values[i];
    }
}

// Builds one status message and closes the pending round. When no buffer can be had it returns
// null and leaves the request and the grace timers as it found them.
MssgBuf* ACMRemote::CreateMssg()
{
    MssgBuf* buf = MssgBuf::Allocate("ACMRemote::CreateMssg", kHeadroom);
    if (!buf)
        return nullptr;
    // The body's 32-bit fields start 2 bytes past a 4-byte boundary of the address: the
    // data start moves forward by 2 to 5 bytes.
    uintptr_t address = reinterpret_cast<uintptr_t>(buf->Data());
    // Addresses with remainder 0, 1, 2 and 3 move by 2, 5, 4 and 3. For remainder 1 the formula
    // gives 1, which is below 2, so 4 is added.
    uint32_t move = static_cast<uint32_t>((2u + 4u - address % 4u) % 4u);
    if (move < 2)
        move += 4;
    buf->m_offset += move;
    buf->m_length = kMessageBytes;
    uint8_t* d = buf->Data();
    memset(d, 0, kMessageBytes);
    StoreBe16(d, static_cast<uint16_t>(0x8000u | m_hdlc));
    StoreBe32(d + 2, kControlWord);
    StoreBe32(d + 6, static_cast<uint32_t>(m_reported_snr));
    ExtIntf* ext = Ext();
    m_headroom = ext ? ext->GetCarrierGroupRounded() : 0;
    d[10] = m_headroom;
    d[11] = m_antenna_state ? m_antenna_state() : 0;
    d[12] = m_stat_index;
    d[13] = 0;
    FillStatistics(d + 14);
    // Successive messages walk through the blocks in turn. The trace below prints the index after
    // this step, so it shows the next block, not the one just filled.
    m_stat_index = static_cast<uint8_t>((m_stat_index + 1) % kStatBlocks);
    buf->m_flags |= kFlagAcc;
    buf->m_dist_key = 0;
    m_trace.PrintfLevel(kTraceLevel, "ACM: PH[%d] SNR[%.2f] diff[%.2f] ff[%d] sInx[%d]\n",
                        m_headroom, m_history_a.NewestAverage() / 100.0,
                        (m_history_a.Current() - m_history_a.Previous()) / 100.0, m_fast_fade,
                        m_stat_index);
    // Left running, the grace timers would lead to a second message for the same round.
    Deactivate();
    m_opportunistic_grace->Deactivate();
    m_active_grace->Deactivate();
    return buf;
}

bool ACMRemote::SendACMStatusMssg()
{
    // Withdrawn before the build, so the request is gone even if no buffer can be allocated.
    Deactivate();
    MssgBuf* buf = CreateMssg();
    if (!buf)
        return false;
    // In auto mode ACC is used while Transec is down and DCC once it is up; the other two settings
    // fix the channel.
    bool acc = m_channel == kChannelAcc || (m_channel == kChannelAuto && !m_transec_up);
    if (acc)
        buf->m_flags |= kFlagAcc;
    else
        buf->m_flags &= ~kFlagAcc;
    buf->m_flags |= kFlagForced;
    m_trace.PrintfLevel(kTraceLevel, "ACM message to be sent in %s channel\n", acc ? "ACC" : "DCC");
    // On success the buffer belongs to the lower layer; with no lower layer, or when it refuses,
    // the buffer is still held here and is released below.
    if (m_lower && m_lower->PushDown(buf)) {
        Bump("num_force_sending");
        return true;
    }
    Bump("num_fail_force_sending");
    m_trace.PrintfLevel(kTraceLevel, "ACMRemote: Failed to push message down\n");
    MssgBuf::Release(buf, "ACMRemote::SendACMStatusMssg 3");
    return false;
}

// ---- Console ----

void ACMRemote::PrintSamples(Writable* out, const SnrHistory& history)
{
    out->Printf("\tLast sample = %d\n", history.SampleIndex());
    for (int i = 0; i < SnrHistory::kSize; ++i)
        out->Printf("\t%2d\t%.2lf\n", i + 1, history.Sample(i) / 100.0);
}

void ACMRemote::PrintAverages(Writable* out, const SnrHistory& history)
{
    out->Printf("\tLast Ave = %d[%s]\n", history.AverageIndex(),
                history.IsMovingAverage() ? "Moving Average Algo" : "4-Sample Algo");
    for (int i = 0; i < SnrHistory::kSize; ++i)
        out->Printf("\t%2d\t%.2lf\n", i + 1, history.Average(i) / 100.0);
    out->Printf("\tCurrent Fade Slope = %.2lf\n", history.Slope() / 100.0);
}

void ACMRemote::Dvbs2Command(Writable* out, int argc, char** argv)
{
    const char* word = argc >= 2 ? argv[1] : "";
    if (strcmp(word, "debug") == 0) {
        const char* what = argc >= 3 ? argv[2] : "";
        if (strcmp(what, "on") == 0) {
            int level = kTraceLevel;
            if (argc >= 4) {
                char* end = nullptr;
                long parsed = strtol(argv[3], &end, 10);
                // The whole argument must be a number: 5x or an empty word keeps level 3.
                if (end != argv[3] && *end == '\0')
                    level = SaturatingCast<int>(parsed);
            }
            m_trace.AddMember(level, out);
            out->Printf("ACM Debug on with trace level %d\n", level);
        } else if (strcmp(what, "off") == 0) {
            m_trace.RemoveMember(out);
        } else {
            out->Printf("Usage debug on|off [level=3]\r\n");
        }
    } else if (strcmp(word, "snr_samples") == 0) {
        PrintSamples(out, m_history_a);
    } else if (strcmp(word, "ave_samples") == 0) {
        PrintAverages(out, m_history_a);
    } else if (strcmp(word, "params") == 0) {
        out->Printf("DVBS-2 Mode: %s\n", ModeName());
        out->Printf("current_snr = %.2f\tother_algo_snr = %.2f\n", m_reported_snr / 100.0,
                    m_other_snr / 100.0);
        out->Printf("steady_state_timer = %d\n", m_steady_period);
        out->Printf("fast_fade_timer = %d\n", m_fast_period);
        out->Printf("fast_fade_monitoring_timer = %d [%d]\n", m_monitoring_time,
                    m_monitoring_time / m_fast_period);
        out->Printf("fast_fade_threshold = %.2f\n", m_fast_threshold / 100.0);
        out->Printf("fade_slope_threshold = %.2f\n", m_slope_threshold / 100.0);
    } else if (strcmp(word, "stats") == 0) {
        out->Printf("DVBS-2 Mode: %s\n", ModeName());
        out->Printf("SNR History\n");
        out->Printf("\tRunning SNR samples set\n");
        PrintSamples(out, m_history_a);
        out->Printf("\tRunning Average SNR set\n");
        PrintAverages(out, m_history_a);
        // Counts the entries into fast fade since the last Reload, not whether it is on now.
        out->Printf("Fast Fade Condition = %d\n", m_fast_fade_entries);
        out->Printf("Status Tx Mssg Failed = %d\n", m_send_failures);
        if (m_transec_up)
            out->Printf("Transec Up\n");
    } else {
        out->Printf("Usage: stats|params|debug [on|off] | snr_samples | ave_samples\r\n");
    }
}

}  // namespace Corvane
