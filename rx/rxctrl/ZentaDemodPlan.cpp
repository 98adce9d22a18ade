/*
 * Turns a symbol rate and carrier frequency into the register figures for the demodulator, with no
 * state and no hardware access. The sample clock is chosen first, since the sweep, decimation and
 * filter figures are all scaled by it. The loop gains and the ground delay depend on the symbol
 * rate alone.
 */
#include "rx/rxctrl/ZentaDemodPlan.h"

#include <cmath>

namespace Corvane {
namespace {

constexpr double kLowClockMhz = 30.0;
constexpr double kHighClockMhz = 112.5;
constexpr double kPilotDivisor = 2.5;
constexpr int kMaxDecimation = 4;
constexpr double kFilterEdge = 0.8651515151515152;
constexpr double kSweepSpan = 0.3;
constexpr double kSweepStep = 0.04;
constexpr uint32_t kBandEdgeMaxRate = 7500000;
constexpr double kBandEdgesMhz[] = {1012.5, 1125.0, 1237.5};
constexpr double kBandEdgeSpan = 0.6;
constexpr uint32_t kSlowRate = 2000000;
constexpr double kSlowLoop = 50;
constexpr double kFastLoop = 100;
constexpr double kGainQpsk = 1.4081464023590088e-05;
constexpr double kGain16Apsk = 1.857554828643799e-05;
constexpr double kGain32Apsk = 4.104596960067749e-05;
constexpr double kDelaySymbols = 3160;
constexpr double kFixedDelayNs = 311.1111111111111;

// a / b, 0 when b is 0.
double Quotient(double a, double b)
{
    return b == 0 ? 0 : a / b;
}

// The carrier is taken as 0.6 of the symbol rate to each side, and both ends are cut to whole MHz
// before the comparison. At 1012 MHz and 5 Msps it spans 1009 to 1015 and so straddles 1012.5.
bool StraddlesBandEdge(uint32_t rx_freq, uint32_t sym_rate)
{
    int64_t hi = static_cast<int64_t>(rx_freq + kBandEdgeSpan * sym_rate) / 1000000;
    int64_t lo = static_cast<int64_t>(rx_freq - kBandEdgeSpan * sym_rate) / 1000000;
    for (double edge : kBandEdgesMhz)
        if (hi > edge && lo < edge)
            return true;
    return false;
}

// -ceiling(log2(Rs / (fs / 2.5))), at most 4; negative above the pilot rate.
int Decimation(double rs, double pilot_rate)
{
    // Picks the largest halving that still leaves the pilot rate at or above Rs: 1 Msps on the 30
    // MHz clock gives log2(1/12) = -3.58, so n = 3 and 12/8 = 1.5. A rate of 0 gives infinity,
    // which the limit turns into 4.
    double n = -std::ceil(std::log2(Quotient(rs, pilot_rate)));
    if (std::isnan(n))
        return 0;
    return n > kMaxDecimation ? kMaxDecimation : static_cast<int>(n);
}

uint32_t CicShift(int n)
{
    if (n < 1)
        return 1;
    double factor = std::ldexp(1.0, n);
    double stage = 3 * std::ldexp(1.0, n - 1);
    // For n = 3 the factor is 8 and the stage 12, so log2(64 * 144) = 13.17 rounds to 13 and the
    // shift is 14.
    return RegisterWord(std::log2(factor * factor * stage * stage) + 0.5) + 1;
}

uint32_t LoopGain(double x, double c)
{
    // The 0.5 rounds to nearest, as RegisterWord truncates: 100 over 10 Msps with the QPSK
    // constant gives 2.84, written as 3.
    return RegisterWord(x * 4 / c + 0.5);
}

}  // namespace

uint32_t RegisterWord(double value)
{
    // Infinity also becomes 0 here; only finite values reach the saturation below.
    if (!std::isfinite(value) || value < 0)
        return 0;
    if (value >= 4294967295.0)
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(value);
}

uint32_t ZentaGroundDelay(uint32_t sym_rate)
{
    // The symbol part is cut to whole nanoseconds before the fixed part is added: 3 Msps gives
    // 1053333 + 311.1, so 1053644. A rate of 0 leaves 311.
    double symbols_ns = std::trunc(Quotient(kDelaySymbols, sym_rate) * 1e9);
    return RegisterWord(symbols_ns + kFixedDelayNs);
}

ZentaDemodPlan PlanZentaDemod(uint32_t sym_rate, uint32_t rx_freq, uint32_t sample_rate_cutoff,
                              bool band_edge_model)
{
    ZentaDemodPlan p{};
    bool band_edge = band_edge_model && sym_rate <= kBandEdgeMaxRate &&
                     StraddlesBandEdge(rx_freq, sym_rate);
    p.low_clock = sym_rate <= sample_rate_cutoff || band_edge;
    double fs = p.low_clock ? kLowClockMhz : kHighClockMhz;
    double rs = sym_rate / 1e6;
    double sr = sym_rate;
    p.sample_clock = fs;

    // The sweep reaches 0.3 of the symbol rate to each side: 3 Msps at 112.5 MHz gives -0.008 to
    // 0.008.
    double w = kSweepSpan * rs;
    p.sweep_start = -w / fs;
    p.sweep_stop = w / fs;
    p.sweep_step = w == 0 ? 0 : kSweepStep * rs / fs;

    p.pilot_rate = fs / kPilotDivisor;
    p.sample_ratio = Quotient(fs, rs);
    p.decimation = Decimation(rs, p.pilot_rate);
    p.cic_shift = CicShift(p.decimation);
    // Compares Rs with the decimated pilot rate: 1 Msps on the 30 MHz clock has 1.5 * 0.865 = 1.30
    // available, so the mode is 1.
    p.filter_mode = rs <= p.pilot_rate / std::ldexp(1.0, p.decimation) * kFilterEdge ? 1 : 0;

    double k = sym_rate < kSlowRate ? kSlowLoop : kFastLoop;
    p.pll_enable[0] = LoopGain(Quotient(k, sr), kGainQpsk);
    p.pll_enable[1] = p.pll_enable[0];
    p.pll_enable[2] = LoopGain(Quotient(k, sr), kGain16Apsk);
    p.pll_enable[3] = LoopGain(Quotient(200, sr), kGain32Apsk);
    p.pll_disable[0] = LoopGain(Quotient(400, sr), kGainQpsk);
    p.pll_disable[1] = p.pll_disable[0];
    p.pll_disable[2] = LoopGain(Quotient(50, sr), kGain16Apsk);
    p.pll_disable[3] = LoopGain(Quotient(550, sr), kGain32Apsk);

    p.ground_delay_ns = ZentaGroundDelay(sym_rate);
    return p;
}

}  // namespace Corvane
