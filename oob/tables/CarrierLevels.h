// The control plane's carrier-level numbers:
// - RequiredCn0Tenths: the C/N0 (tenths of dB-Hz) a carrier needs, from the required C/N of
//   its MODCOD (block class, modulation, code rate, spreading) plus 10 log10 of its symbol
//   rate times the spreading factor. Combinations without a row take the invalid C/N 5000.
// - The SNR estimator: SnrFromMoments turns the two signal moment sums of a burst into an
//   SNR in dB, either through a polynomial table indexed by the moment ratio
//   (SnrEstimatorTable, for unspread bursts) or through the quarter-dB ratio tables
//   (SnrFromRatio). Results lie between -3 and 25 dB plus the table's offset.
// - CosineTable: cos of every whole degree 0..360, computed in double from acos(0).
//
// Pure functions over constant data; the expanded tables are built once, during static
// initialisation, and only read afterwards, so every call is safe from any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace Corvane {

// Block classes: 0 = 100-byte, 1 = 170-byte, 2 = 438-byte blocks. Modulations: 0 BPSK,
// 1 QPSK, 2 8PSK. Code rate indices: 2 = 1/2, 3 = 2/3, 4 = 3/4, 5 = 4/5, 6 = 5/6, 7 = 6/7.
enum : int32_t { kInvalidRequiredCn = 5000 };

// One row of the MODCOD required C/N table.
struct ModcodCnRow {
    const char* name;         // "100_QPSK_3/4", "100_BPSK_1/2_SF1"
    int32_t block_bytes;      // 100, 170, 438
    int32_t bits_per_symbol;  // 1 BPSK, 2 QPSK, 3 8PSK
    double code_rate;
    int32_t rate_index;     // 2 = 1/2 ... 7 = 6/7
    int32_t spread_factor;  // 0 for the unspread rows
    int32_t required_cn;    // tenths of dB
};

// The 40 rows: the ten spread rows first, then block 100, 170, 438.
const ModcodCnRow* ModcodCnTable(uint32_t* count);

// The required C/N of the combination in tenths of dB, 5000 when there is no row.
int32_t RequiredCnTenths(int32_t block_class, int32_t modulation, int32_t rate_index,
                         uint32_t spread_factor);

// The required C/N plus trunc(100 log10(symbol rate x spreading factor)) (a factor 0 counts
// as 1), saturating.
int32_t RequiredCn0Tenths(int32_t block_class, int32_t modulation, int32_t rate_index,
                          uint32_t spread_factor, uint32_t symbol_rate);

// The polynomial SNR table of one modulation class: SNR in dB by ceil(ratio x 10000).
class SnrEstimatorTable {
public:
    // Expands the rows of class c (0, 1, or 2; any other value builds class 1).
    void Build(int c);
    // -100 for an empty table; the first entry below the minimum index, the last at or
    // above the maximum index.
    double Lookup(double x) const;

    uint32_t GetMinIndex() const { return m_min_index; }
    uint32_t GetMaxIndex() const { return m_max_index; }
    const std::vector<double>& GetEntries() const { return m_entries; }

    // The table of class c (0, 2, anything else 1), built at static initialisation.
    static const SnrEstimatorTable& ForClass(int c);

private:
    std::vector<double> m_entries;
    std::vector<double> m_coefficients;  // highest power first
    uint32_t m_min_index = 0;
    uint32_t m_max_index = 0;
};

// The SNR in dB of moment sums a and b for modulation class c.
double SnrFromMoments(uint32_t a, uint32_t b, int c, bool flag, uint32_t spread_factor);
// The SNR in dB of a moment ratio m (20 bits) through the ratio tables, with the table's
// offset added.
double SnrFromRatio(uint32_t m, int c, bool flag, uint32_t spread_factor);
// The 101 entries of the ratio table chosen for (c, flag, spreading factor) and its
// offset in dB.
const uint32_t* SnrRatioTable(int c, bool flag, uint32_t spread_factor, double* offset_db);

constexpr int kSnrRatioEntries = 101;

class CosineTable {
public:
    CosineTable();
    double quarter_turn;  // acos(0)
    double entries[361];  // entries[i] = cos(i x quarter_turn / 90)
};

}  // namespace Corvane
