#include "oob/tables/CarrierLevels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>

namespace Corvane {
namespace {

TEST(CarrierLevelsTest, RequiredCn0)
{
    struct Case {
        int32_t block_class, modulation, rate_index;
        uint32_t spread, symbol_rate;
        int32_t expected;
    } cases[] = {
        {0, 1, 4, 0, 1000000, 65 + 600},    // 100-byte QPSK 3/4
        {0, 0, 2, 1, 1000000, 5 + 600},     // spread BPSK 1/2 SF1 uses 5, not -7
        {0, 0, 2, 0, 1000000, -7 + 600},    // unspread BPSK 1/2
        {0, 0, 3, 16, 1000000, -99 + 720},  // SF 16 multiplies the symbol rate
        {0, 0, 2, 3, 1000000, 5000 + 647},  // factor 3: no spread row
        {1, 0, 2, 2, 1000000, 5000 + 630},  // spread rows are 100-byte only
        {1, 0, 6, 0, 1000000, 5000 + 600},  // 170-byte BPSK 5/6 has no row
        {2, 2, 7, 0, 1000000, 117 + 600},   // 438-byte 8PSK 6/7
        {2, 0, 6, 0, 1000, 10 + 300},       // 438-byte BPSK 5/6
        {1, 1, 2, 32, 1000000, 22 + 750},   // factor 32 is no spread factor for the table
        {3, 1, 2, 0, 1000000, 5000 + 600},  // no such block class
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, RequiredCn0Tenths(c.block_class, c.modulation, c.rate_index, c.spread,
                                                c.symbol_rate))
            << c.block_class << " " << c.modulation << " " << c.rate_index << " " << c.spread;
    // A symbol rate of 0 gives no undefined conversion: the term saturates.
    EXPECT_EQ(INT32_MIN + 65, RequiredCn0Tenths(0, 1, 4, 0, 0));
}

TEST(CarrierLevelsTest, ModcodTableRowsAreNamedAndUnique)
{
    uint32_t count = 0;
    const ModcodCnRow* rows = ModcodCnTable(&count);
    ASSERT_EQ(40u, count);
    EXPECT_STREQ("100_BPSK_1/2_SF1", rows[0].name);
    EXPECT_STREQ("100_BPSK_2/3_SF16", rows[9].name);
    std::set<std::string> names;
    for (uint32_t i = 0; i < count; ++i) {
        names.insert(rows[i].name);
        // Each row's numbers say what its name says: "438_8PSK_6/7" is 438 bytes, 3 bits a
        // symbol, code rate 6/7.
        int bytes = 0, n = 0, d = 0;
        char modulation[8] = {};
        ASSERT_EQ(4, std::sscanf(rows[i].name, "%d_%7[^_]_%d/%d", &bytes, modulation, &n, &d))
            << rows[i].name;
        EXPECT_EQ(bytes, rows[i].block_bytes) << rows[i].name;
        const std::string m = modulation;
        EXPECT_EQ(m == "BPSK" ? 1 : m == "QPSK" ? 2 : 3, rows[i].bits_per_symbol) << rows[i].name;
        EXPECT_DOUBLE_EQ(static_cast<double>(n) / d, rows[i].code_rate) << rows[i].name;
    }
    EXPECT_EQ(40u, names.size());
}

TEST(CarrierLevelsTest, EstimatorTables)
{
    const SnrEstimatorTable& c0 = SnrEstimatorTable::ForClass(0);
    EXPECT_DOUBLE_EQ(-3.1624, c0.Lookup(0.449));
    EXPECT_DOUBLE_EQ(-3.1624, c0.Lookup(0.0));
    EXPECT_DOUBLE_EQ(25.10871, c0.Lookup(0.998));
    EXPECT_DOUBLE_EQ(25.10871, c0.Lookup(5.0));
    EXPECT_DOUBLE_EQ(-3.1624, c0.Lookup(0.450));
    // Inside, the entries rise with the ratio and lie between the ends.
    double previous = -4.0;
    for (double x = 0.4501; x < 0.997; x += 0.0037) {
        double snr = c0.Lookup(x);
        EXPECT_GT(snr, previous) << x;
        previous = snr;
    }
    EXPECT_DOUBLE_EQ(25.1659, SnrEstimatorTable::ForClass(1).Lookup(1.0));
    EXPECT_DOUBLE_EQ(-0.09966127, SnrEstimatorTable::ForClass(7).Lookup(0.1));
    // Class 2 passes its rows through the cubic.
    const double y = 3.006;
    const double cubic = ((0.000255917676159 * y + 0.000497537828042) * y + 0.993067542545069) * y -
                         0.038240320358255;
    EXPECT_DOUBLE_EQ(cubic, SnrEstimatorTable::ForClass(2).Lookup(0.5));
    SnrEstimatorTable empty;
    EXPECT_EQ(-100.0, empty.Lookup(0.5));
}

TEST(CarrierLevelsTest, RatioTablesOpenWithTheirValuesAndEndsAndOffsets)
{
    struct Case {
        int c;
        bool flag;
        uint32_t sf;
        uint32_t first[4];
        double offset;
        uint32_t last;  // 0: any value in 9509..20482
    } cases[] = {
        {0, false, 2, {158, 163, 169, 176}, -3, 25600},
        {0, false, 4, {158, 163, 169, 176}, -6, 25600},
        {0, false, 8, {158, 163, 169, 176}, -9, 25600},
        {0, false, 16, {158, 163, 169, 176}, -12, 25600},
        {0, false, 1, {184, 190, 196, 204}, 0, 0},
        {0, true, 2, {26, 26, 26, 26}, -6, 25600},
        {0, true, 4, {157, 163, 169, 175}, -6, 25600},
        {0, true, 8, {162, 169, 176, 183}, -9, 0},
        {0, true, 16, {162, 169, 176, 183}, -12, 0},
        {0, true, 1, {162, 169, 176, 183}, 0, 0},
        {2, false, 4, {26, 26, 26, 26}, 6, 0},
        {2, true, 4, {511, 541, 573, 607}, 6, 0},
        {1, false, 2, {479, 491, 504, 517}, 3, 0},
        {5, true, 2, {479, 491, 504, 517}, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.c << " " << c.flag << " " << c.sf);
        double offset = 99;
        const uint32_t* table = SnrRatioTable(c.c, c.flag, c.sf, &offset);
        EXPECT_EQ(c.offset, offset);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(c.first[i], table[i]);
        for (int i = 4; i < kSnrRatioEntries; ++i)
            ASSERT_GT(table[i], table[i - 1]) << i;
        const uint32_t last = table[kSnrRatioEntries - 1];
        if (c.last)
            EXPECT_EQ(c.last, last);
        else
            EXPECT_TRUE(last >= 9509 && last <= 20482) << last;
        EXPECT_EQ(-3.0 + c.offset, SnrFromRatio(0, c.c, c.flag, c.sf));
        EXPECT_EQ(25.0 + c.offset, SnrFromRatio(0xFFFFF, c.c, c.flag, c.sf));
        EXPECT_EQ(25.0 + c.offset, SnrFromRatio(last, c.c, c.flag, c.sf));
        // Exactly on entry i: -3 + i/4 dB.
        EXPECT_EQ(-3.0 + 10 / 4.0 + c.offset, SnrFromRatio(table[10], c.c, c.flag, c.sf));
    }
}

TEST(CarrierLevelsTest, SnrFromRatioInterpolatesIn256thsOfAStep)
{
    const uint32_t* table = SnrRatioTable(1, false, 0, nullptr);
    const uint32_t lo = table[3], hi = table[4];  // 517 and the next
    const uint32_t m = lo + (hi - lo) / 2;
    const int64_t f = ((hi - lo) / 2 + int64_t(m - lo) * 256) / (hi - lo);
    const double expected = static_cast<double>((3 * 256 + f) / 4 - 768) / 256.0 + 3.0;
    EXPECT_EQ(expected, SnrFromRatio(m, 1, false, 0));
}

TEST(CarrierLevelsTest, SnrFromMoments)
{
    // Unspread and unflagged: the polynomial table of x = a*a/b/512.
    EXPECT_DOUBLE_EQ(SnrEstimatorTable::ForClass(0).Lookup(1000.0 * 1000.0 / 3000.0 / 512.0),
                     SnrFromMoments(1000, 3000, 0, false, 1));
    EXPECT_DOUBLE_EQ(-3.1624, SnrFromMoments(0, 3000, 0, false, 1));
    EXPECT_DOUBLE_EQ(-3.1624, SnrFromMoments(1000, 0, 0, false, 1));
    EXPECT_DOUBLE_EQ(3.006 * 0.993067542545069 + 3.006 * 3.006 * 0.000497537828042 +
                         3.006 * 3.006 * 3.006 * 0.000255917676159 - 0.038240320358255,
                     SnrFromMoments(0, 0, 2, false, 1));

    // Otherwise the ratio tables: d below 17 (negative included) gives m = 0xFFFFF.
    EXPECT_EQ(25.0 - 3.0, SnrFromMoments(100, 19, 0, false, 2));  // d = 19456 - 20000 < 0
    EXPECT_EQ(25.0 + 3.0, SnrFromMoments(100, 19, 1, true, 2));   // d = 9728 - 10000
    EXPECT_EQ(25.0 + 6.0, SnrFromMoments(100, 29, 2, false, 2));  // d = 9889 - 10000
    EXPECT_EQ(25.0 + 6.0, SnrFromMoments(100, 19, 2, true, 2));   // d = 9728 - 10000
    // d = 0 (c 1: 2 x 512 - 32 x 32) is below 17 too, never a division.
    EXPECT_EQ(25.0 + 3.0, SnrFromMoments(32, 2, 1, true, 2));
    // d exactly 17 divides: c 1, a 1, b 18/512 cannot be formed, so use c 0: b*1024 - 2*a*a.
    // a = 3: 2*9 = 18, b = 0: d = -18 -> 0xFFFFF.
    EXPECT_EQ(25.0 - 3.0, SnrFromMoments(3, 0, 0, false, 2));
    // a small ratio: q = 100 << 8 = 25600, d = 1e6*1024 - 200 => m = 0: -3 dB.
    EXPECT_EQ(-3.0 - 3.0, SnrFromMoments(10, 1000000, 0, false, 2));
    // a >= 4096 scales the ratio by 16 after the division.
    const uint32_t a = 4096, b = 40000;
    const uint32_t q = (a * a) << 4;
    const int64_t d = int64_t(b) * 512 - int64_t(a) * a;
    const uint32_t m = static_cast<uint32_t>(std::min<uint64_t>((q / d) << 4, 0xFFFFF));
    EXPECT_EQ(SnrFromRatio(m, 1, true, 4), SnrFromMoments(a, b, 1, true, 4));
}

TEST(CarrierLevelsTest, CosineTable)
{
    CosineTable table;
    EXPECT_EQ(std::acos(0.0), table.quarter_turn);
    EXPECT_EQ(1.0, table.entries[0]);
    EXPECT_NE(0.0, table.entries[90]);
    EXPECT_NEAR(6.123e-17, table.entries[90], 1e-19);
    EXPECT_DOUBLE_EQ(-1.0, table.entries[180]);
    EXPECT_DOUBLE_EQ(0.5, table.entries[60]);
    EXPECT_DOUBLE_EQ(1.0, table.entries[360]);
}

}  // namespace
}  // namespace Corvane
