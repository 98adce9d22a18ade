#include "tx/common/TxWord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Corvane {
namespace {

TEST(TxWordTest, TruncatesAndKeepsTheLowWord)
{
    struct Case {
        double value;
        uint32_t word;
    } cases[] = {
        {0.0, 0},
        {107374182.4, 107374182},
        {4294967295.9, 4294967295u},
        {4294967296.0 + 5, 5},  // beyond 32 bits: the low word
        {-1.0, 0xFFFFFFFFu},    // a negative level: two's complement
        {-2044.5, static_cast<uint32_t>(-2044)},
        {std::nan(""), 0},
        {1e300, 0xFFFFFFFFu},  // saturated at 64 bits first
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.word, WordOfDouble(c.value)) << c.value;
}

TEST(TxWordTest, ARatioOverZeroIsZero)
{
    EXPECT_EQ(0u, RatioWord(1e6, 0));
    EXPECT_EQ(2u, RatioWord(5, 2));
}

}  // namespace
}  // namespace Corvane
