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
}

}  // namespace
}  // namespace Corvane
