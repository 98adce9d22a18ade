#include "rx/rxctrl/ZentaDemodPlan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Corvane {
namespace {

constexpr uint32_t kCutoff = 1406250;

// The clock, decimation and filter per symbol rate, at the default cutoff.
TEST(ZentaDemodPlanTest, ClockDecimationAndFilter)
{
    struct Case {
        uint32_t sym_rate;
        uint32_t rx_freq;
        bool band_edge_model;
        double fs;
        double ratio;
        int n;
        uint32_t cic_shift, filter_mode;
    } cases[] = {
        {1000000, 1200000000, false, 30.0, 30.0, 3, 14, 1},
        {5000000, 1200000000, false, 112.5, 22.5, 3, 14, 0},
        // The cutoff itself stays on the low clock.
        {kCutoff, 1200000000, false, 30.0, 30.0 / 1.40625, 3, 14, 0},
        {kCutoff + 1, 1200000000, false, 112.5, 112.5 / 1.406251, 4, 18, 1},
        // Model 129: a carrier straddling a band edge keeps the low clock up to 7.5 Msps.
        {5000000, 1125000000, true, 30.0, 6.0, 1, 6, 1},
        {5000000, 1125000000, false, 112.5, 22.5, 3, 14, 0},
        {7500000, 1012500000, true, 30.0, 4.0, 0, 1, 1},
        {7500001, 1012500000, true, 112.5, 112.5 / 7.500001, 2, 10, 1},
        {5000000, 1200000000, true, 112.5, 22.5, 3, 14, 0},
        {5000000, 1237500000, true, 30.0, 6.0, 1, 6, 1},
        // The span's low end in whole MHz on the edge itself does not straddle it.
        {5000000, 1128000000, true, 112.5, 22.5, 3, 14, 0},
        {5000000, 1127999999, true, 30.0, 6.0, 1, 6, 1},
        // Slow rates: the factor stops at 4.
        {64000, 1200000000, false, 30.0, 30.0 / 0.064, 4, 18, 1},
        // Above the pilot rate (45 Msps on the high clock) the factor goes below 0.
        {45000000, 1200000000, false, 112.5, 2.5, 0, 1, 0},
        {45000001, 1200000000, false, 112.5, 112.5 / 45.000001, -1, 1, 1},
        {50000000, 1200000000, false, 112.5, 2.25, -1, 1, 1},
        {90000000, 1200000000, false, 112.5, 1.25, -1, 1, 0},
        {90000001, 1200000000, false, 112.5, 112.5 / 90.000001, -2, 1, 1},
        // No symbol rate: quotients 0, the factor at its top.
        {0, 1200000000, false, 30.0, 0.0, 4, 18, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sym_rate << " at " << c.rx_freq);
        ZentaDemodPlan p = PlanZentaDemod(c.sym_rate, c.rx_freq, kCutoff, c.band_edge_model);
        EXPECT_EQ(p.sample_clock, c.fs);
        EXPECT_EQ(p.low_clock, c.fs == 30.0);
        EXPECT_DOUBLE_EQ(p.sample_ratio, c.ratio);
        EXPECT_EQ(p.decimation, c.n);
        EXPECT_EQ(p.cic_shift, c.cic_shift);
        EXPECT_EQ(p.filter_mode, c.filter_mode);
        EXPECT_DOUBLE_EQ(p.pilot_rate, c.fs / 2.5);
    }
}

TEST(ZentaDemodPlanTest, SweepLoopGainsAndDelay)
{
    ZentaDemodPlan p = PlanZentaDemod(1000000, 1200000000, kCutoff, false);
    EXPECT_DOUBLE_EQ(p.sweep_start, -0.01);
    EXPECT_DOUBLE_EQ(p.sweep_stop, 0.01);
    EXPECT_DOUBLE_EQ(p.sweep_step, 0.04 / 30.0);
    // k = 50 below 2 Msps: 50e-6 * 4 / C1 + 0.5 = 14.7.
    EXPECT_EQ(p.pll_enable[0], 14u);
    EXPECT_EQ(p.pll_enable[1], 14u);
    EXPECT_EQ(p.pll_enable[2], 11u);
    EXPECT_EQ(p.pll_enable[3], 19u);
    EXPECT_EQ(p.pll_disable[0], 114u);
    EXPECT_EQ(p.pll_disable[1], 114u);
    EXPECT_EQ(p.pll_disable[2], 11u);
    EXPECT_EQ(p.pll_disable[3], 54u);
    EXPECT_EQ(p.ground_delay_ns, 3160311u);

    // k = 100 from 2 Msps on.
    p = PlanZentaDemod(2000000, 1200000000, kCutoff, false);
    EXPECT_EQ(p.pll_enable[0], 14u);
    EXPECT_EQ(p.pll_enable[2], 11u);
    p = PlanZentaDemod(1999999, 1200000000, kCutoff, false);
    EXPECT_EQ(p.pll_enable[0], 7u);

    // No symbol rate: no sweep, every gain 0, only the fixed delay.
    p = PlanZentaDemod(0, 1200000000, kCutoff, false);
    EXPECT_EQ(p.sweep_start, 0.0);
    EXPECT_EQ(p.sweep_stop, 0.0);
    EXPECT_EQ(p.sweep_step, 0.0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p.pll_enable[i], 0u) << i;
        EXPECT_EQ(p.pll_disable[i], 0u) << i;
    }
    EXPECT_EQ(p.ground_delay_ns, 311u);
    // One symbol a second: the delay saturates instead of wrapping.
    EXPECT_EQ(ZentaGroundDelay(1), 0xFFFFFFFFu);
    EXPECT_EQ(ZentaGroundDelay(45000000), 70533u);
}

TEST(ZentaDemodPlanTest, RegisterWordOfADouble)
{
    struct Case {
        double value;
        uint32_t word;
    } cases[] = {
        {0.0, 0},
        {14.99, 14},
        {-0.5, 0},
        {-7.0, 0},
        {4294967294.9, 4294967294u},
        {4294967295.0, 0xFFFFFFFFu},
        {1e300, 0xFFFFFFFFu},
        {std::numeric_limits<double>::infinity(), 0},
        {-std::numeric_limits<double>::infinity(), 0},
        {std::nan(""), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RegisterWord(c.value), c.word) << c.value;
}

}  // namespace
}  // namespace Corvane
