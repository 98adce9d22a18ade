#include "oob/tables/CarrierLevels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "runtime/Saturate.h"

namespace Corvane {
namespace {

// ---- MODCOD required C/N ----

const ModcodCnRow kModcodRows[] = {
    {"100_BPSK_1/2_SF1", 100, 1, 1.0 / 2, 2, 1, 5},
    {"100_BPSK_1/2_SF2", 100, 1, 1.0 / 2, 2, 2, -23},
    {"100_BPSK_1/2_SF4", 100, 1, 1.0 / 2, 2, 4, -56},
    {"100_BPSK_1/2_SF8", 100, 1, 1.0 / 2, 2, 8, -81},
    {"100_BPSK_1/2_SF16", 100, 1, 1.0 / 2, 2, 16, -112},
    {"100_BPSK_2/3_SF1", 100, 1, 2.0 / 3, 3, 1, 20},
    {"100_BPSK_2/3_SF2", 100, 1, 2.0 / 3, 3, 2, -12},
    {"100_BPSK_2/3_SF4", 100, 1, 2.0 / 3, 3, 4, -42},
    {"100_BPSK_2/3_SF8", 100, 1, 2.0 / 3, 3, 8, -72},
    {"100_BPSK_2/3_SF16", 100, 1, 2.0 / 3, 3, 16, -99},
    {"100_BPSK_1/2", 100, 1, 1.0 / 2, 2, 0, -7},
    {"100_BPSK_2/3", 100, 1, 2.0 / 3, 3, 0, 18},
    {"100_QPSK_1/2", 100, 2, 1.0 / 2, 2, 0, 25},
    {"100_QPSK_2/3", 100, 2, 2.0 / 3, 3, 0, 51},
    {"100_QPSK_3/4", 100, 2, 3.0 / 4, 4, 0, 65},
    {"100_QPSK_6/7", 100, 2, 6.0 / 7, 7, 0, 70},
    {"100_8PSK_2/3", 100, 3, 2.0 / 3, 3, 0, 90},
    {"100_8PSK_3/4", 100, 3, 3.0 / 4, 4, 0, 108},
    {"100_8PSK_6/7", 100, 3, 6.0 / 7, 7, 0, 137},
    {"170_BPSK_1/2", 170, 1, 1.0 / 2, 2, 0, -11},
    {"170_BPSK_2/3", 170, 1, 2.0 / 3, 3, 0, 13},
    {"170_BPSK_3/4", 170, 1, 3.0 / 4, 4, 0, 12},
    {"170_QPSK_1/2", 170, 2, 1.0 / 2, 2, 0, 22},
    {"170_QPSK_2/3", 170, 2, 2.0 / 3, 3, 0, 43},
    {"170_QPSK_3/4", 170, 2, 3.0 / 4, 4, 0, 60},
    {"170_QPSK_6/7", 170, 2, 6.0 / 7, 7, 0, 78},
    {"170_8PSK_2/3", 170, 3, 2.0 / 3, 3, 0, 84},
    {"170_8PSK_3/4", 170, 3, 3.0 / 4, 4, 0, 98},
    {"170_8PSK_4/5", 170, 3, 4.0 / 5, 5, 0, 108},
    {"170_8PSK_6/7", 170, 3, 6.0 / 7, 7, 0, 123},
    {"438_BPSK_1/2", 438, 1, 1.0 / 2, 2, 0, -11},
    {"438_BPSK_2/3", 438, 1, 2.0 / 3, 3, 0, 13},
    {"438_BPSK_5/6", 438, 1, 5.0 / 6, 6, 0, 10},
    {"438_QPSK_1/2", 438, 2, 1.0 / 2, 2, 0, 20},
    {"438_QPSK_2/3", 438, 2, 2.0 / 3, 3, 0, 40},
    {"438_QPSK_4/5", 438, 2, 4.0 / 5, 5, 0, 57},
    {"438_QPSK_6/7", 438, 2, 6.0 / 7, 7, 0, 66},
    {"438_8PSK_2/3", 438, 3, 2.0 / 3, 3, 0, 79},
    {"438_8PSK_4/5", 438, 3, 4.0 / 5, 5, 0, 102},
    {"438_8PSK_6/7", 438, 3, 6.0 / 7, 7, 0, 117},
};

constexpr int32_t kBlockBytesOfClass[] = {100, 170, 438};
constexpr uint32_t kSpreadBits = 0x1F;  // spreading factors 1, 2, 4, 8, 16

int32_t FindRequiredCn(int32_t block_bytes, int32_t bits_per_symbol, int32_t rate_index,
                       int32_t spread_factor)
{
    for (const ModcodCnRow& row : kModcodRows)
        if (row.block_bytes == block_bytes && row.bits_per_symbol == bits_per_symbol &&
            row.rate_index == rate_index && row.spread_factor == spread_factor)
            return row.required_cn;
    return kInvalidRequiredCn;
}

// ---- SNR ratio tables ----

// A ratio table opens with its four measured values and rises geometrically to its last.
struct RatioTableSpec {
    uint32_t first[4];
    uint32_t last;
};

struct RatioTable {
    uint32_t entries[kSnrRatioEntries];
};

RatioTable Expand(const RatioTableSpec& spec)
{
    RatioTable table{};
    for (int i = 0; i < 4; ++i)
        table.entries[i] = spec.first[i];
    const double start = spec.first[3];
    const double steps = kSnrRatioEntries - 4;
    for (int i = 4; i < kSnrRatioEntries; ++i) {
        double value = start * std::pow(spec.last / start, (i - 3) / steps);
        uint32_t rounded = SaturatingRound<uint32_t>(value);
        table.entries[i] = std::max(rounded, table.entries[i - 1] + 1);
    }
    table.entries[kSnrRatioEntries - 1] = spec.last;
    return table;
}

enum RatioTableId {
    kSpreadUnflagged,    // S: c 0, flag false, spreading factor 2 to 16
    kUnspreadUnflagged,  // c 0, flag false, other factors
    kSf2Flagged,         // c 0, flag true, factor 2
    kSf4Flagged,         // c 0, flag true, factor 4
    kFlagged,            // T: c 0, flag true, factor 8, 16 and others
    kClass2Unflagged,
    kClass2Flagged,
    kClass1Unflagged,
    kClass1Flagged,
    kRatioTableCount
};

const RatioTableSpec kRatioSpecs[kRatioTableCount] = {
    {{158, 163, 169, 176}, 25600}, {{184, 190, 196, 204}, 16384}, {{26, 26, 26, 26}, 25600},
    {{157, 163, 169, 175}, 25600}, {{162, 169, 176, 183}, 18432}, {{26, 26, 26, 26}, 9509},
    {{511, 541, 573, 607}, 20482}, {{479, 491, 504, 517}, 12288}, {{479, 491, 504, 517}, 12288},
};

struct RatioTables {
    RatioTable tables[kRatioTableCount];
    RatioTables()
    {
        for (int i = 0; i < kRatioTableCount; ++i)
            tables[i] = Expand(kRatioSpecs[i]);
    }
};

const RatioTables& Ratios()
{
    static const RatioTables tables;
    return tables;
}

// ---- Polynomial row tables ----

// Rows at ratio steps of 0.001 from the first ratio, linear in dB between the ends.
struct SnrRowSpec {
    double first_ratio;
    double first_db;
    double last_db;
    uint32_t rows;
};

const SnrRowSpec kRowSpecs[3] = {
    {0.450, -3.1624, 25.10871, 548},
    {0.680, -0.09966127, 25.1659, 318},
    {0.818, 3.006, 25.1617, 180},
};

const std::vector<double> kCoefficients[3] = {
    {1.0, 0.0},
    {1.0, 0.0},
    {0.000255917676159, 0.000497537828042, 0.993067542545069, -0.038240320358255},
};

// The row and coefficient counts of a class (0, 1, 2).
int ClassOf(int c)
{
    return c == 0 || c == 2 ? c : 1;
}
uint32_t RowCount(int c)
{
    return kRowSpecs[ClassOf(c)].rows;
}
size_t CoefficientCount(int c)
{
    return kCoefficients[ClassOf(c)].size();
}

double RowRatio(const SnrRowSpec& spec, uint32_t row)
{
    return spec.first_ratio + row * 0.001;
}
double RowDb(const SnrRowSpec& spec, uint32_t row)
{
    return spec.first_db + (spec.last_db - spec.first_db) * row / (spec.rows - 1);
}

double Horner(const std::vector<double>& coefficients, double y)
{
    double value = 0.0;
    for (double coefficient : coefficients)
        value = value * y + coefficient;
    return value;
}

struct EstimatorTables {
    SnrEstimatorTable tables[3];
    EstimatorTables()
    {
        for (int c = 0; c < 3; ++c)
            tables[c].Build(c);
    }
};

const EstimatorTables& Estimators()
{
    static const EstimatorTables tables;
    return tables;
}

// The three tables are built during static initialisation (and on first use before it).
[[maybe_unused]] const EstimatorTables& s_estimators = Estimators();

}  // namespace

const ModcodCnRow* ModcodCnTable(uint32_t* count)
{
    if (count)
        *count = sizeof kModcodRows / sizeof kModcodRows[0];
    return kModcodRows;
}

int32_t RequiredCnTenths(int32_t block_class, int32_t modulation, int32_t rate_index,
                         uint32_t spread_factor)
{
    if (block_class < 0 || block_class > 2 || modulation < 0 || modulation > 2)
        return kInvalidRequiredCn;
    const int32_t block_bytes = kBlockBytesOfClass[block_class];
    if (modulation == 0 && (spread_factor & kSpreadBits) != 0) {
        if (block_class != 0)
            return kInvalidRequiredCn;
        return FindRequiredCn(block_bytes, 1, rate_index, static_cast<int32_t>(spread_factor));
    }
    return FindRequiredCn(block_bytes, modulation + 1, rate_index, 0);
}

int32_t RequiredCn0Tenths(int32_t block_class, int32_t modulation, int32_t rate_index,
                          uint32_t spread_factor, uint32_t symbol_rate)
{
    const double scale = spread_factor == 0 ? 1.0 : spread_factor;
    const double term = std::log10(static_cast<double>(symbol_rate) * scale) * 100.0;
    const int64_t sum =
        static_cast<int64_t>(RequiredCnTenths(block_class, modulation, rate_index, spread_factor)) +
        SaturatingCast<int32_t>(term);
    return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

void SnrEstimatorTable::Build(int c)
{
    const SnrRowSpec& spec = kRowSpecs[ClassOf(c)];
    m_coefficients = kCoefficients[ClassOf(c)];
    const uint32_t rows = RowCount(c);
    m_coefficients.resize(CoefficientCount(c));
    m_min_index = SaturatingCast<uint32_t>(std::ceil(spec.first_ratio * 10000.0));
    m_max_index = SaturatingCast<uint32_t>(std::floor(RowRatio(spec, rows - 1) * 10000.0));
    m_entries.clear();
    for (uint32_t i = m_min_index; i < m_max_index; ++i) {
        const uint32_t row = (i - m_min_index) / 10;
        const uint32_t step = (i - m_min_index) % 10;
        const uint32_t next = std::min(row + 1, rows - 1);
        const double low = RowDb(spec, row);
        const double y = low + step * (RowDb(spec, next) - low) / 10.0;
        m_entries.push_back(Horner(m_coefficients, y));
    }
    m_entries.push_back(Horner(m_coefficients, RowDb(spec, rows - 1)));
}

double SnrEstimatorTable::Lookup(double x) const
{
    if (m_entries.empty())
        return -100.0;
    const int64_t i = SaturatingCast<int64_t>(std::ceil(x * 10000.0));
    if (i < static_cast<int64_t>(m_min_index))
        return m_entries.front();
    if (i < static_cast<int64_t>(m_max_index))
        return m_entries[static_cast<size_t>(i - m_min_index)];
    return m_entries.back();
}

const SnrEstimatorTable& SnrEstimatorTable::ForClass(int c)
{
    return Estimators().tables[ClassOf(c)];
}

const uint32_t* SnrRatioTable(int c, bool flag, uint32_t spread_factor, double* offset_db)
{
    RatioTableId id;
    double offset = 0.0;
    if (c == 0) {
        const double by_factor = spread_factor == 2    ? -3.0
                                 : spread_factor == 4  ? -6.0
                                 : spread_factor == 8  ? -9.0
                                 : spread_factor == 16 ? -12.0
                                                       : 0.0;
        if (!flag) {
            id = by_factor != 0.0 ? kSpreadUnflagged : kUnspreadUnflagged;
            offset = by_factor;
        } else if (spread_factor == 2) {
            id = kSf2Flagged;
            offset = -6.0;
        } else if (spread_factor == 4) {
            id = kSf4Flagged;
            offset = -6.0;
        } else {
            id = kFlagged;
            offset = spread_factor == 8 || spread_factor == 16 ? by_factor : 0.0;
        }
    } else if (c == 2) {
        id = flag ? kClass2Flagged : kClass2Unflagged;
        offset = 6.0;
    } else {
        id = flag ? kClass1Flagged : kClass1Unflagged;
        offset = 3.0;
    }
    if (offset_db)
        *offset_db = offset;
    return Ratios().tables[id].entries;
}

double SnrFromRatio(uint32_t m, int c, bool flag, uint32_t spread_factor)
{
    double offset = 0.0;
    const uint32_t* table = SnrRatioTable(c, flag, spread_factor, &offset);
    const uint32_t* end = table + kSnrRatioEntries;
    const uint32_t* above = std::upper_bound(table, end, m);
    if (above == end)
        return 25.0 + offset;
    if (above == table)
        return -3.0 + offset;
    const int64_t k = above - table;
    const int64_t lo = table[k - 1];
    const int64_t hi = table[k];
    const int64_t f = ((hi - lo) / 2 + (static_cast<int64_t>(m) - lo) * 256) / (hi - lo);
    const int64_t quarter = ((k - 1) * 256 + f) / 4 - 768;
    return static_cast<double>(quarter) / 256.0 + offset;
}

double SnrFromMoments(uint32_t a, uint32_t b, int c, bool flag, uint32_t spread_factor)
{
    if (spread_factor == 1 && !flag) {
        double x = 0.0;
        if (a != 0 && b != 0)
            x = static_cast<double>(a) * static_cast<double>(a) / static_cast<double>(b) / 512.0;
        return SnrEstimatorTable::ForClass(c).Lookup(x);
    }
    const uint32_t square = a * a;  // 32-bit, as the estimator's fixed-point form
    const uint32_t q = a < 4096 ? square << 8 : square << 4;
    const int64_t a2 = static_cast<int64_t>(a) * a;
    const int64_t bb = b;
    int64_t d;
    if (c == 0)
        d = bb * 1024 - 2 * a2;
    else if (c == 2)
        d = (flag ? bb * 512 : bb * 341) - a2;
    else
        d = bb * 512 - a2;
    uint32_t m;
    if (d < 17) {
        m = 0xFFFFF;
    } else {
        uint64_t ratio = q / static_cast<uint64_t>(d);
        if (a >= 4096)
            ratio <<= 4;
        m = static_cast<uint32_t>(std::min<uint64_t>(ratio, 0xFFFFF));
    }
    return SnrFromRatio(m, c, flag, spread_factor);
}

CosineTable::CosineTable() : quarter_turn(std::acos(0.0))
{
    for (int i = 0; i <= 360; ++i)
        entries[i] = std::cos(i * quarter_turn / 90.0);
}

}  // namespace Corvane
