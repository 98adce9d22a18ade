// The figures the Zenta FPGA demodulator is programmed with for a symbol rate: the sample
// clock, the carrier sweep, the decimation and its CIC filter, the carrier loop gains and
// the delay through the demodulator. Pure arithmetic, so the receive control's
// initialisation only writes what this computes.
//
// A symbol rate of 0 (absent or set to 0) programs nothing absurd: every quotient by 0 is
// 0, a value that is not finite writes 0, and the decimation is at most 4.
#pragma once

#include <cstdint>

namespace Corvane {

struct ZentaDemodPlan {
    double sample_clock;       // fs, MHz: 30.0 or 112.5
    bool low_clock;            // fs is 30.0 (the expansion board's low clock rate)
    double sweep_start;        // carrier sweep, in units of the sample clock
    double sweep_stop;
    double sweep_step;
    double sample_ratio;       // fs / Rs
    int decimation;            // n: log2 of the decimation factor, at most 4 (below 0 above fs/2.5)
    uint32_t cic_shift;
    uint32_t filter_mode;      // 1: the narrow filter
    double pilot_rate;         // fs / 2.5
    uint32_t pll_enable[4];    // carrier loop gains, QPSK, 8PSK, 16APSK, 32APSK
    uint32_t pll_disable[4];
    uint32_t ground_delay_ns;
};

// sym_rate in sym/s; rx_freq in Hz; sample_rate_cutoff: the highest rate on the 30 MHz
// clock; band_edge_model: the board model whose tuner band edges (1012.5, 1125.0 and
// 1237.5 MHz) force the 30 MHz clock for a carrier straddling one at up to 7.5 Msps.
ZentaDemodPlan PlanZentaDemod(uint32_t sym_rate, uint32_t rx_freq, uint32_t sample_rate_cutoff,
                              bool band_edge_model);

// The delay through the demodulator, ns: 3160 symbols plus a fixed 311.1 ns.
uint32_t ZentaGroundDelay(uint32_t sym_rate);

// A double as a register word: truncated, 0 when negative or not finite, at most
// 0xFFFFFFFF.
uint32_t RegisterWord(double value);

}  // namespace Corvane
