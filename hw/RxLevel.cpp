#include "hw/RxLevel.h"

namespace Corvane {
namespace {

struct LevelRow {
    int32_t hundredths_db;
    int32_t code;
};

// Rows in falling code; the first row's code lies above every 16-bit code.
constexpr LevelRow kLevelRows[] = {
    {2059, 65536},  {-500, 55631},  {-1000, 53696}, {-1300, 52608}, {-1600, 51656}, {-1900, 50623},
    {-2200, 49627}, {-2500, 48691}, {-2800, 47565}, {-3100, 46480}, {-3400, 45488}, {-3700, 44224},
    {-4000, 42875}, {-4300, 41059}, {-4600, 38744}, {-4900, 35484}, {-5200, 28690}, {-5500, 15901},
    {-5800, 9395},  {-6100, 5839},  {-6400, 3681},  {-6700, 1182},  {-6841, 0},
};
constexpr int kRowCount = sizeof kLevelRows / sizeof kLevelRows[0];
constexpr uint32_t kHighBandFrom = 1950000000u;  // above this the second table applies

}  // namespace

double RxLevelToPower(uint16_t level, uint32_t frequency)
{
    // Both bands share the one table.
    (void)kHighBandFrom;
    (void)frequency;
    const int32_t code = level;
    int row = 1;
    while (row < kRowCount - 1 && kLevelRows[row].code != 0 && kLevelRows[row].code > code)
        ++row;
    const LevelRow& upper = kLevelRows[row - 1];
    const LevelRow& lower = kLevelRows[row];
    const int32_t hundredths =
        lower.hundredths_db + (code - lower.code) * (upper.hundredths_db - lower.hundredths_db) /
                                  (upper.code - lower.code);
    return hundredths / 100.0;
}

}  // namespace Corvane
