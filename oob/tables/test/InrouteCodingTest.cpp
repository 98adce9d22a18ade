/*
 * Checks the inroute FEC code, block length and burst payload look-ups against literal expected
 * values. The coding tests call plain functions, while the payload tests need a fixture, since
 * their result also depends on the board's platform family and on the TRANSEC options. The fixture
 * writes a board description below a temporary directory, points SORVIK_SYSROOT at it and loads
 * the identity before a test body runs. Model can repeat that inside a test to switch boards.
 */
#include "oob/tables/InrouteCoding.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "config/BoardIdentity.h"
#include "config/Options.h"
#include "runtime/test/TempDir.h"

namespace Corvane {
namespace {

TEST(InrouteCodingTest, FecCodeTable)
{
    struct Case {
        uint32_t code;
        double rate;
        int32_t index, x1000, bytes;
        bool turbo;
    } cases[] = {
        {15, 0.793, 1, 793, 512, true},
        {20, 0.533, 2, 533, 128, true},
        {21, 0.431, 0, 431, 128, true},
        {23, 1.0 / 3, 1, 333, 100, false},
        {24, 0.5, 2, 500, 100, false},
        {30, 0.875, 8, 875, 100, false},
        {31, 1.0 / 3, 1, 333, 170, false},
        {34, 0.75, 4, 750, 170, false},
        {38, 0.875, 8, 875, 170, false},
        {39, 1.0 / 3, 1, 333, 438, false},
        {44, 5.0 / 6, 6, 833, 438, false},
        {45, 6.0 / 7, 7, 857, 438, false},
        {46, 0.875, 8, 875, 438, false},
        // Every code outside the rows is the default turbo code.
        {0, 0.66, 3, 660, 128, true},
        {22, 0.66, 3, 660, 128, true},
        {47, 0.66, 3, 660, 128, true},
        {50, 0.66, 3, 660, 128, true},
        {0xFFFFFFFFu, 0.66, 3, 660, 128, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        double rate = -1;
        int32_t index = -1, x1000 = -1, bytes = -1;
        // Starts as the opposite of the expected value, so an output that is never written fails
        // the comparison; the -1 values above serve the same end.
        bool turbo = !c.turbo;
        GetInrouteFecCode(c.code, &rate, &index, &x1000, &bytes, &turbo);
        EXPECT_EQ(c.rate, rate);  // the exact double: the quotient or the nearest decimal
        EXPECT_EQ(c.index, index);
        EXPECT_EQ(c.x1000, x1000);
        EXPECT_EQ(c.bytes, bytes);
        EXPECT_EQ(c.turbo, turbo);
    }
    GetInrouteFecCode(15, nullptr, nullptr, nullptr, nullptr, nullptr);  // outs are optional
}

TEST(InrouteCodingTest, FecBlockLengths)
{
    struct Case {
        uint32_t code, coded, info;
    } cases[] =
        {
            {5, 1024, 676},     {15, 4096, 3249}, {18, 4096, 2028},
            {19, 16384, 14400}, {20, 1024, 546},  {21, 1024, 441},
            {24, 1600, 800},  // 1/2 on 100 bytes
            {25, 1200, 800},  // 2/3: exactly 1200, not one more
            {26, 1067, 800},  // 3/4: 1066.67 rounds up
            {23, 2400, 800},    {36, 1632, 1360}, {44, 4205, 3504},
            {0, 1552, 1024},  // the default 0.66 on 128 bytes: 1551.5 rounds up
        };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        uint32_t coded = 0, info = 0;
        EXPECT_TRUE(GetInrouteFecBlock(c.code, &coded, &info));
        EXPECT_EQ(c.coded, coded);
        EXPECT_EQ(c.info, info);
    }
}

// Sizes match exactly, not by range: 170 is class 2 but 171 falls back to 1. The two functions
// also number differently: 170 bytes is block size class 2, yet carrier type code 1.
TEST(InrouteCodingTest, BlockSizeClassesAndCarrierScales)
{
    for (auto [bytes, expected] : {std::pair<int32_t, int32_t>{170, 2},
                                   {256, 2},
                                   {438, 3},
                                   {512, 3},
                                   {100, 1},
                                   {128, 1},
                                   {171, 1},
                                   {0, 1},
                                   {-1, 1}})
        EXPECT_EQ(expected, InrouteBlockSizeClass(bytes)) << bytes;
    for (auto [code, expected] :
         {std::pair<int32_t, int32_t>{0, 100}, {1, 170}, {2, 438}, {3, 1}, {-1, 1}})
        EXPECT_EQ(expected, CarrierTypeScale(code)) << code;
}

// The payload look-up reads the platform family of the board identity.
class InroutePayloadTest : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("SORVIK_SYSROOT", m_dir.Path().c_str(), 1);
        Model(128);
    }
    void TearDown() override { unsetenv("SORVIK_SYSROOT"); }

    void Model(int model)
    {
        // The results of mkdir are ignored because a second call in one test finds the directories
        // already there; the files are then rewritten and the identity loaded again.
        mkdir((m_dir / "proc").c_str(), 0755);
        mkdir((m_dir / "proc/board_info").c_str(), 0755);
        m_dir.Write("proc/board_info/assembly_part_number", "ASSY-0039-01");
        m_dir.Write("proc/board_info/board_revision", "3");
        m_dir.Write("proc/board_info/cpu_type", "ixp425");
        m_dir.Write("proc/board_info/model_number", std::to_string(model));
        m_dir.Write("proc/board_info/serial_number", "41234");
        ASSERT_TRUE(LoadBoardIdentity());
    }

    // Every call parses into the same object and returns its address, so an earlier pointer sees
    // the new text too. The payload cases alternate between framed and empty text and so depend on
    // a parse dropping the keys of the one before.
    Options* Transec(const char* text)
    {
        EXPECT_TRUE(m_options.Parse(text, true));
        return &m_options;
    }

    TempDir m_dir;
    Options m_options;
};

// Framing takes a larger share of the burst: code 34 keeps 142 of 156 bytes framed and 168 of 172
// clear. The TRANSEC class is nonzero only for framed blocks of 170 bytes (6) and 438 bytes (2).
// With enc_flag set and no firmware key, as in the framed text, the framed row applies.
TEST_F(InroutePayloadTest, PayloadRowsWithAndWithoutFraming)
{
    const char* framed = "[TRANSEC]\nenc_flag = 1\n";
    struct Case {
        const char* options;
        uint32_t code;
        uint32_t usable, total;
        bool turbo;
        int32_t transec_class;
    } cases[] = {
        {framed, 34, 142, 156, false, 6},
        {"", 34, 168, 172, false, 0},
        {framed, 15, 398, 408, true, 0},
        {"", 15, 404, 408, true, 0},
        {framed, 21, 46, 56, true, 0},
        {framed, 20, 62, 72, true, 0},
        {framed, 0, 78, 88, true, 0},
        {"", 0, 82, 88, true, 0},
        {framed, 23, 78, 84, false, 0},
        {"", 30, 98, 100, false, 0},
        {framed, 46, 414, 424, false, 2},
        {"", 46, 436, 440, false, 0},
        // The firmware key decides only with enc_flag set.
        {"[TRANSEC]\nenc_flag = 1\ninroute_firmware_transec = 0\n", 34, 168, 172, false, 0},
        {"[TRANSEC]\nenc_flag = 0\ninroute_firmware_transec = 1\n", 34, 168, 172, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.options) + std::to_string(c.code));
        // No row expects 1 byte, so an output left untouched shows up.
        uint32_t usable = 1, total = 1;
        bool turbo = !c.turbo;
        int32_t transec_class = -1, index = -1;
        double rate = -1;
        GetInrouteBurstPayload(Transec(c.options), c.code, &usable, &total, &turbo, &transec_class,
                               &index, &rate);
        EXPECT_EQ(c.usable, usable);
        EXPECT_EQ(c.total, total);
        EXPECT_EQ(c.turbo, turbo);
        EXPECT_EQ(c.transec_class, transec_class);
        EXPECT_EQ(LookupInrouteFecCode(c.code).rate_index, index);
        EXPECT_EQ(LookupInrouteFecCode(c.code).rate, rate);
    }
}

// Checks bounds instead of exact numbers, which lets it cover codes 0 to 63 in both variants,
// including those that fall back to the default code.
TEST_F(InroutePayloadTest, EveryCodeOfTheTableHasAPayloadRow)
{
    for (bool framed : {true, false}) {
        Options* options = Transec(framed ? "[TRANSEC]\nenc_flag = 1\n" : "");
        for (uint32_t code = 0; code < 64; ++code) {
            InroutePayload p = LookupInrouteBurstPayload(options, code);
            EXPECT_GT(p.usable_bytes, 0u) << code;
            EXPECT_LT(p.usable_bytes, p.total_bytes) << code;
        }
    }
}

// Codes 24 and 46 are the ends of the affected range and 23 is the neighbour that must not change.
// Code 30 drops from 98 of 100 bytes to the default code's 82 of 88, and its turbo flag, rate and
// rate index follow the default as well.
TEST_F(InroutePayloadTest, FamilyZeroBoardsUseTheDefaultCodeFor24To46)
{
    Model(999);  // no platform family
    ASSERT_EQ(0, GetPlatformFamily());
    Options* clear = Transec("");
    InroutePayload p = LookupInrouteBurstPayload(clear, 30);
    EXPECT_EQ(82u, p.usable_bytes);
    EXPECT_EQ(88u, p.total_bytes);
    EXPECT_TRUE(p.turbo);
    EXPECT_EQ(3, p.rate_index);
    EXPECT_EQ(0.66, p.rate);
    EXPECT_EQ(82u, LookupInrouteBurstPayload(clear, 24).usable_bytes);
    EXPECT_EQ(82u, LookupInrouteBurstPayload(clear, 46).usable_bytes);
    EXPECT_EQ(98u, LookupInrouteBurstPayload(clear, 23).usable_bytes);  // 23 keeps its row
    EXPECT_EQ(82u, LookupInrouteBurstPayload(clear, 47).usable_bytes);
    // Going back to the first board restores the row of code 30, so the look-up has to follow the
    // identity loaded last and not a family remembered from an earlier call.
    Model(128);
    EXPECT_EQ(98u, LookupInrouteBurstPayload(clear, 30).usable_bytes);
    // The options pointer is null here as well, and the last two outputs are left to their default
    // arguments; the call only has to return.
    GetInrouteBurstPayload(nullptr, 30, nullptr, nullptr, nullptr, nullptr);  // outs optional
}

}  // namespace
}  // namespace Corvane
