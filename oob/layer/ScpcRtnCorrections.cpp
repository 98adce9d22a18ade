// OOB::ScpcRtnRemote: the power and frequency corrections of the SCPC carrier, the frequency
// limits of the carrier and the local-oscillator (LFO) drift correction with its trace file.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "hw/ExtIntf.h"
#include "oob/layer/ScpcRtnRemote.h"
#include "runtime/Print.h"
#include "runtime/Saturate.h"
#include "runtime/SystemRoot.h"

namespace Corvane {
namespace OOB {

namespace {

constexpr int kIgnoredPowerOffset = 4;  // tenths of a dB
constexpr uint32_t kModulationNone = 9;
constexpr uint16_t kLfoContinuous = 1;
const char kLfoTracePath[] = "/tmp/lfo.out";

// The LFO reference and trace, shared by every SCPC layer of the process.
struct LfoState {
    FILE* trace = nullptr;
    int32_t reference = 0;
    int32_t previous = 0;
    bool taken = false;
    bool reference_printed = false;
};
LfoState s_lfo;

void LfoTrace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void LfoTrace(const char* fmt, ...)
{
    if (!s_lfo.trace)
        return;
    va_list args;
    va_start(args, fmt);
    vfprintf(s_lfo.trace, fmt, args);
    va_end(args);
}

}  // namespace

void ScpcRtnRemote::ComputeFreqLimits()
{
    if (s_lfo.trace)
        fclose(s_lfo.trace);
    s_lfo.trace = fopen(SystemPath(kLfoTracePath).c_str(), "w");
    ExtIntf* ext = GetExt();
    if (!ext)
        return;
    uint32_t modulation = ext->GetScpcModulation();
    if (modulation == kModulationNone)
        return;
    double rate = static_cast<double>(ext->GetTxSymbolRate());
    double factor = modulation < 2 ? rate * 7.5e-05 : modulation == 2 ? rate * 1e-05 : 0.0;
    double centre = m_carrier_snapshot.centre_frequency;
    double lfo_limit = m_lfo_limit_opt > 0 ? m_lfo_limit_opt : centre * 5e-09;
    double upper = m_lfo_upper_thresh_opt > 0 ? m_lfo_upper_thresh_opt : centre * 2.5e-07;
    double step = std::min(factor, lfo_limit);
    if (m_step_size_df_opt > 0)
        step = m_step_size_df_opt;
    long step_amt = SaturatingCast<long>(step / m_step_factor);
    double step_in_freq = static_cast<double>(step_amt) * m_step_factor;
    params.SetValue("freq_corr_lfo_limit", ParamValue::Real(lfo_limit));
    params.SetValue("freq_corr_lfo_upper_thresh", ParamValue::Real(upper));
    params.SetValue("freq_corr_step_size_df", ParamValue::Real(step));
    params.SetValue("freq_corr_ucp_limit", ParamValue::Real(lfo_limit));
    params.SetValue("freq_corr_step_amt", ParamValue::Integer(step_amt));
    params.SetValue("freq_corr_step_amt_in_freq", ParamValue::Real(step_in_freq));
    PrintLevel(7,
               "\nFactor %lf freq_corr_limit %lf freq_corr_step_amt %d freq_corr_step_amt_in_freq "
               "%lf\n",
               factor, lfo_limit, static_cast<int>(step_amt), step_in_freq);
}

void ScpcRtnRemote::CorrectPower(int32_t power_offset)
{
    if (std::abs(power_offset) <= kIgnoredPowerOffset)
        return;
    ExtIntf* ext = GetExt();
    if (!ext)
        return;
    if (ext->ScpcGetPowerOcs()) {
        Print("Could not apply PO correction as previous PO correction is in progress.\n");
        return;
    }
    double step = params.GetValue("power_corr_step_amt")->GetReal();
    if (step <= 0)
        return;
    double current = ext->GetTxPowerLevel() / 10.0;
    double target = current + power_offset / 10.0;
    if (target > m_max_power)
        target = m_max_power;
    if (target < m_min_power)
        target = m_min_power;
    int steps = SaturatingCast<int>((target - current) / step);
    if (steps == 0)
        return;
    double power = current + steps * step;
    m_init_power_dbm = SaturatingCast<int32_t>(power);
    PrintLevel(7, "PO %d correction %lf num steps %d status %d Cur power %d\n",
               static_cast<int>(power_offset), power, steps, 1,
               static_cast<int>(ext->GetTxPowerLevel()));
    ext->ScpcSetPowerCorrection(power, static_cast<uint16_t>(-steps), m_power_interval_word);
}

bool ScpcRtnRemote::CorrectFrequency(double frequency_offset, CorrectionKind kind)
{
    long offset = SaturatingCast<long>(frequency_offset);
    long magnitude = offset < 0 ? -offset : offset;
    if (magnitude == 0)
        return false;
    double ucp_limit = params.GetValue("freq_corr_ucp_limit")->GetReal();
    double lfo_limit = params.GetValue("freq_corr_lfo_limit")->GetReal();
    if (kind == kCorrectionUcp && magnitude < ucp_limit) {
        PrintLevel(7, "Ignoring the UCP FO as FO %ld is within +/- %lf range\n", offset,
                   ucp_limit);
        return false;
    }
    if (kind == kCorrectionLfo && magnitude < lfo_limit) {
        PrintLevel(7, "Ignoring the LFO corr as FO %ld is within +/- %lf range\n", offset,
                   lfo_limit);
        return false;
    }
    // A carrier narrower than one synthiser step has no step amount: there is nothing to
    // correct in, and the division below would not be a number.
    double step_in_freq = params.GetValue("freq_corr_step_amt_in_freq")->GetReal();
    if (!(step_in_freq > 0))
        return false;
    ExtIntf* ext = GetExt();
    if (!ext)
        return false;
    int steps = SaturatingCast<int>(frequency_offset / step_in_freq);
    int amount = static_cast<int>(static_cast<uint16_t>(Param("freq_corr_step_amt")));
    if (kind == kCorrectionLfo)
        m_cumulative_fo -= steps * step_in_freq;
    LfoTrace(" %d %lf ", steps, m_cumulative_fo);
    if (frequency_offset < 0) {
        amount = -amount;
        steps = -steps;
    }
    ext->SetScpcFreqStepAmount(static_cast<uint16_t>(m_spec_sign * amount));
    ext->ScpcSetFreqCorrection(static_cast<uint16_t>(steps), m_freq_interval_word);
    PrintLevel(7,
               "FO %ld freq_corr_step_amt-df %d correction %d num steps %d  cumulative "
               "correction %10.3f\n",
               offset, amount, steps, steps, m_cumulative_fo);
    m_freq_pending = true;
    return true;
}

void ScpcRtnRemote::CorrectLfo()
{
    ExtIntf* ext = GetExt();
    if (!ext || m_muted || !ext->IsLfoEnabled() || ext->GetLfoAlgorithm() != kLfoContinuous ||
        m_snapshot_frame == 0)
        return;
    uint32_t tx_frequency = ext->GetTxFrequency();
    int32_t reference_lo = ext->GetScpcRefLO();
    if (tx_frequency == 0 || reference_lo == 0)
        return;
    if (!s_lfo.taken || m_reset_lfo_ref) {
        if (!s_lfo.taken && !s_lfo.reference_printed) {
            LfoTrace("Reference LFO %ld \n", static_cast<long>(reference_lo));
            LfoTrace("Step amount %d \n", static_cast<int>(Param("freq_corr_step_amt")));
            s_lfo.reference_printed = true;
        }
        s_lfo.reference = reference_lo;
        s_lfo.previous = reference_lo;
        s_lfo.taken = true;
        m_reset_lfo_ref = false;
    }
    int32_t lfo = ext->ScpcCalculateLocalOffset(SaturatingCast<int32_t>(tx_frequency));
    bool busy = ext->ScpcGetFreqOcs();
    double upper = params.GetValue("freq_corr_lfo_upper_thresh")->GetReal();
    long from_reference = static_cast<long>(lfo) - s_lfo.reference;
    long from_ref_lo = static_cast<long>(lfo) - reference_lo;
    PrintLevel(7,
               "\nDelta LFO_1 %d Prev LFO %ld cur LFO %ld Delta LFO_2 %ld from Ref lfo %d fw: "
               "%s\n",
               static_cast<int>(from_reference), static_cast<long>(s_lfo.reference),
               static_cast<long>(lfo),
               SaturatingCast<long>(static_cast<double>(from_ref_lo) + m_cumulative_fo),
               static_cast<int>(reference_lo), busy ? "busy" : "not busy");
    long delta = static_cast<long>(lfo) - s_lfo.previous;
    if (std::labs(delta) > upper) {
        PrintLevel(0,
                   "LFO Delta too large, Cur delta %d (prev LFO: %ld cur LFO: %ld) exceeds max "
                   "delta %lf \n",
                   static_cast<int>(delta), static_cast<long>(s_lfo.previous),
                   static_cast<long>(lfo), upper);
        return;
    }
    if (!busy) {
        bool issued = CorrectFrequency(static_cast<double>(from_reference), kCorrectionLfo);
        if (std::labs(from_reference) > upper)
            LfoTrace("\n 0 %lf %ld %ld 0 \n", m_cumulative_fo, static_cast<long>(lfo),
                     static_cast<long>(s_lfo.reference));
        if (issued) {
            LfoTrace("%ld %ld 0 \n", static_cast<long>(lfo), static_cast<long>(s_lfo.reference));
            m_freq_pending = true;
            s_lfo.reference = lfo;
        }
        busy = ext->ScpcGetFreqOcs();
        if (!busy && CorrectFrequency(static_cast<double>(from_ref_lo) + m_cumulative_fo,
                                      kCorrectionLfo)) {
            LfoTrace("%ld %ld 1 \n", static_cast<long>(lfo), static_cast<long>(reference_lo));
            m_freq_pending = true;
        }
    }
    s_lfo.previous = lfo;
    if (s_lfo.trace)
        fflush(s_lfo.trace);
}

void ScpcRtnRemote::ResetLfoState()
{
    if (s_lfo.trace)
        fclose(s_lfo.trace);
    s_lfo = LfoState();
}

}  // namespace OOB
}  // namespace Corvane
