#include "hw/RxLevel.h"

#include <gtest/gtest.h>

namespace Corvane {
namespace {

TEST(RxLevelTest, InterpolatesBetweenCalibrationRows)
{
    struct Case {
        uint16_t level;
        double db;
    } cases[] = {
        {60000, 6.28},   // between the first two rows: (-500 + 4369 x 2559 / 9905) / 100
        {55631, -5.0},   // on a row
        {55630, -5.01},  // the next rows: (-1000 + 1934 x 500 / 1935) / 100
        {65535, 20.58},  // below the first row's code: (-500 + 9904 x 2559 / 9905) / 100
        {1182, -67.0},  {1000, -67.22},  // the last two rows: (-6841 + 1000 x 141 / 1182) / 100
        {0, -68.41},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(c.db, RxLevelToPower(c.level, 1200000000u)) << c.level;
        EXPECT_DOUBLE_EQ(c.db, RxLevelToPower(c.level, 2000000000u)) << c.level;
    }
    // Every calibration point reads its own level.
    const Case points[] = {
        {55631, -5.0},  {53696, -10.0}, {52608, -13.0}, {51656, -16.0}, {50623, -19.0},
        {49627, -22.0}, {48691, -25.0}, {47565, -28.0}, {46480, -31.0}, {45488, -34.0},
        {44224, -37.0}, {42875, -40.0}, {41059, -43.0}, {38744, -46.0}, {35484, -49.0},
        {28690, -52.0}, {15901, -55.0}, {9395, -58.0},  {5839, -61.0},  {3681, -64.0},
        {1182, -67.0},  {0, -68.41},
    };
    for (const Case& p : points)
        EXPECT_DOUBLE_EQ(p.db, RxLevelToPower(p.level, 1200000000u)) << p.level;
    // Half way between two points: -10 dB at 53696, -5 dB at 55631.
    EXPECT_DOUBLE_EQ(-7.5, RxLevelToPower((53696 + 55631 + 1) / 2, 1200000000u));
}

}  // namespace
}  // namespace Corvane
