/*
 * Exercises the process-wide random generator, the pool of buffered bytes in front of it, the
 * continuous repetition test and the operating system sources. The current generator outlives a
 * single test, so the tests that switch to the weak one finish with ReseedFipsRng. The weak
 * generator draws from rand(), which makes its output repeatable with srand and lets the tests
 * compare exact bytes.
 */
#include "crypto/core/Rng.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "crypto/core/FipsMode.h"
#include "runtime/Print.h"
#include "runtime/test/LogCapture.h"

namespace Corvane {
namespace {

TEST(RngTest, FipsGeneratorIsMadeOnceAndDraws)
{
    RNG* generator = nullptr;
    {
        LogCapture log;
        string error;
        // Another test in the same process may have made the generator already, and then no
        // message is due.
        bool made_here = CurrentRng() == nullptr;
        ASSERT_TRUE(EnterFipsRngMode(error)) << error.Text();
        if (made_here) {
            ASSERT_FALSE(log.lines.empty());
            EXPECT_EQ(0u, log.lines[0].find("print:Using OpenSSL 3.")) << log.Text();
        }
        // Emptying the capture makes the later check see only what the second EnterFipsRngMode
        // prints, which must be nothing.
        log.lines.clear();
        generator = CurrentRng();
        ASSERT_TRUE(EnterFipsRngMode(error));
        EXPECT_EQ(generator, CurrentRng());
        EXPECT_FALSE(log.HasPart("print:")) << log.Text();
    }

    EXPECT_STREQ("FIPS_RNG", generator->TypeName());
    uint8_t a[32] = {};
    uint8_t b[32] = {};
    ASSERT_TRUE(GetRandomBytes(a, sizeof a));
    ASSERT_TRUE(GetRandomBytes(b, sizeof b));
    EXPECT_NE(0, memcmp(a, b, sizeof a));
    EXPECT_TRUE(generator->IsHealthy());
    EXPECT_TRUE(SetRngFailureCallback([] {}));
}

TEST(RngTest, WeakGeneratorIsRefusedInFipsModeAndUsesRandOtherwise)
{
    string error;
    ASSERT_TRUE(EnterFipsRngMode(error));
    RNG* fips = CurrentRng();
    // The mode is global and has to be off again before UseWeakRng can succeed below.
    SetFipsMode(true);
    EXPECT_FALSE(UseWeakRng(error));
    EXPECT_STREQ("Cannot use WEAK_RAND in FIPS modes", error.Text());
    EXPECT_EQ(fips, CurrentRng());
    SetFipsMode(false);

    ASSERT_TRUE(UseWeakRng(error));
    EXPECT_STREQ("NON_RNG", CurrentRng()->TypeName());
    EXPECT_FALSE(CurrentRng()->IsHealthy());
    // Seven bytes: one word in host order, then the low bytes of three more values.
    srand(99);
    // The order of the rand() calls is part of the expectation: one call fills bytes 0 to 3, then
    // three calls fill one byte each, four calls for seven bytes.
    uint32_t word = static_cast<uint32_t>(rand());
    uint8_t expected[7];
    memcpy(expected, &word, 4);
    for (int i = 4; i < 7; ++i)
        expected[i] = static_cast<uint8_t>(rand());
    srand(99);
    uint8_t got[7];
    ASSERT_TRUE(GetRandomBytes(got, sizeof got));
    EXPECT_EQ(0, memcmp(expected, got, sizeof got));

    ASSERT_TRUE(ReseedFipsRng(error)) << error.Text();
    EXPECT_STREQ("FIPS_RNG", CurrentRng()->TypeName());
    EXPECT_TRUE(CurrentRng()->IsHealthy());
}

// The pool hands out the generator's own stream in order, and starts again from the new
// generator after a replacement: no byte of the old one is left to hand out.
TEST(RngTest, BufferedBytesFollowTheGeneratorAndItsReplacement)
{
    string error;
    ASSERT_TRUE(UseWeakRng(error));
    srand(7);
    // The reference stream is taken straight from the generator, bypassing the pool.
    uint8_t expected[kRandomPoolBytes];
    ASSERT_TRUE(CurrentRng()->GetBytes(expected, sizeof expected));
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(UseWeakRng(error));
        // Seeding comes after the replacement and before the first buffered read, so the pool is
        // filled from the start of the sequence.
        srand(7);
        uint8_t got[16];
        // Three reads at offsets 0, 16 and 32. If the pool survived the replacement, the second
        // round would go on at byte 48 and fail at its first comparison.
        for (size_t at = 0; at + sizeof got <= 48; at += sizeof got) {
            ASSERT_TRUE(GetBufferedRandomBytes(got, sizeof got));
            EXPECT_EQ(0, memcmp(expected + at, got, sizeof got)) << round << " " << at;
        }
    }
    // A seed empties the pool as well: the next bytes are a fresh draw from the stream.
    srand(7);
    // With srand called before the seeding, a match with the start of the stream also shows that
    // seeding this generator uses up no rand() values.
    ASSERT_TRUE(SeedFipsRng(CurrentRng(), "x", 1, error));
    uint8_t got[16];
    ASSERT_TRUE(GetBufferedRandomBytes(got, sizeof got));
    EXPECT_EQ(0, memcmp(expected, got, sizeof got));
    ASSERT_TRUE(ReseedFipsRng(error)) << error.Text();
    uint8_t a[16], b[16];
    ASSERT_TRUE(GetBufferedRandomBytes(a, sizeof a));
    ASSERT_TRUE(GetBufferedRandomBytes(b, sizeof b));
    EXPECT_NE(0, memcmp(a, b, sizeof a));
    EXPECT_NE(0, memcmp(a, expected, sizeof a));
}

TEST(RngTest, ContinuousTestJudgesABlockWhenTheNextByteArrives)
{
    uint8_t first[16];
    for (int i = 0; i < 16; ++i)
        first[i] = static_cast<uint8_t>(i);
    struct Case {
        const char* what;
        // An index below 16 repeats the block given to Start, a later one repeats the output 16
        // bytes back. The value 100 lies beyond every count and selects the special block built
        // after the loop.
        int repeat_from;  // output bytes equal to the block before from this byte on
        size_t count;
        bool ok;
    } cases[] = {
        {"16 repeated bytes and no more", 0, 16, true},
        {"16 repeated bytes and one more", 0, 17, false},
        {"a difference in the last byte", 100, 17, true},
        {"a second block equal to the first output block", 16, 33, false},
        {"32 bytes, the second block repeated, not judged yet", 16, 32, true},
    };
    for (const Case& c : cases) {
        ContinuousRngTest test;
        test.Start(first);
        uint8_t out[40];
        for (size_t i = 0; i < c.count; ++i) {
            // With repeat_from 16 and count 33, bytes 0 to 15 are 0x80 to 0x8f, bytes 16 to 31
            // repeat them, and byte 32 triggers the verdict.
            if (static_cast<int>(i) >= c.repeat_from)
                out[i] = i < 16 ? first[i] : out[i - 16];
            else
                out[i] = static_cast<uint8_t>(0x80 + i);
        }
        if (c.repeat_from == 100) {  // the first block again but for its last byte
            memcpy(out, first, 16);
            // Byte 15 turns from 15 into 14. The 17th byte is then needed to have the block judged
            // at all.
            out[15] ^= 1;
            out[16] = first[0];
        }
        EXPECT_EQ(c.ok, test.Check(out, c.count)) << c.what;
    }
    // Byte by byte across calls gives the same verdict.
    ContinuousRngTest split;
    split.Start(first);
    // Sixteen equal bytes still pass one at a time, so the object must carry both the partial
    // block and its position between calls.
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(split.Check(&first[i], 1));
    EXPECT_FALSE(split.Check(&first[0], 1));
}

TEST(RngTest, OsDevicesDeliver)
{
    // Only success is checked, since the content cannot be predicted.
    uint8_t bytes[32];
    string error;
    EXPECT_TRUE(ReadUrandomDevice(bytes, sizeof bytes, error));
    EXPECT_TRUE(OS_GenerateSeedBytesCONTRNGD(bytes, sizeof bytes, error)) << error.Text();
}

}  // namespace
}  // namespace Corvane
