#include "runtime/Hash.h"

#include <gtest/gtest.h>

using namespace Corvane;

TEST(Hash, StringsAndBytesHashAlike)
{
    EXPECT_EQ(HashBytes("ab", 2), 0x672u);  // 0x62 ^ (0x61 << 4)
    EXPECT_EQ(HashString("ab"), 0x672u);
    EXPECT_EQ(HashString(""), 0u);
    EXPECT_EQ(HashString(nullptr), 0u);
    EXPECT_EQ(HashBytes(nullptr, 4), 0u);

    // Nine bytes shift the first one out of the top: the bits above bit 31 fold back in
    // through hash >> 28, and bytes above 0x7F count as unsigned.
    const char text[] = "\xff\x01\x02\x03\x04\x05\x06\x07\x08";
    EXPECT_EQ(HashString(text), 0x12345687u);
    EXPECT_EQ(HashBytes(text, 9), 0x12345687u);
    EXPECT_EQ(HashBytes(text, 0), 0u);
}
