// The inroute coding, payload and required C/N tables against tables of the test's own:
// the FEC codes (InrouteFecCodeRows.inc and InrouteFecDefaultRow.inc), the payload rows
// (InroutePayloadRows.inc) and the required C/N of the MODCODs (RequiredCnRows.inc and
// RequiredCnSpreadRows.inc). Every row is compared and every combination the tables leave
// out takes its default, so a typo in one row of oob/tables fails here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <sys/stat.h>
#include <tuple>

#include "config/BoardIdentity.h"
#include "config/Options.h"
#include "oob/tables/CarrierLevels.h"
#include "oob/tables/InrouteCoding.h"
#include "runtime/test/TempDir.h"

namespace Corvane {
namespace {

struct FecRow {
    uint32_t code;
    double rate;
    int32_t rate_index, rate_x1000, block_bytes;
    bool turbo;
};
const FecRow kFecRows[] = {
#include "oob/tables/test/InrouteFecCodeRows.inc"
};
const FecRow kFecDefault = {
    0,
#include "oob/tables/test/InrouteFecDefaultRow.inc"
};

struct PayloadRow {
    int32_t rate_x1000, block_bytes;
    uint32_t framed_usable, framed_total, clear_usable, clear_total;
};
const PayloadRow kPayloadRows[] = {
#include "oob/tables/test/InroutePayloadRows.inc"
};

struct CnRow {
    int32_t block_class, modulation, rate_index, tenths;
};
const CnRow kCnRows[] = {
#include "oob/tables/test/RequiredCnRows.inc"
};
struct CnSpreadRow {
    int32_t rate_index;
    uint32_t spread_factor;
    int32_t tenths;
};
const CnSpreadRow kCnSpreadRows[] = {
#include "oob/tables/test/RequiredCnSpreadRows.inc"
};

const FecRow& ExpectedFec(uint32_t code)
{
    for (const FecRow& row : kFecRows) {
        if (row.code == code)
            return row;
    }
    return kFecDefault;
}

TEST(InrouteTablesTest, EveryFecCode)
{
    std::vector<uint32_t> codes;
    for (uint32_t code = 0; code <= 64; ++code)
        codes.push_back(code);
    codes.push_back(0xFFFFFFFFu);
    for (uint32_t code : codes) {
        SCOPED_TRACE(code);
        const FecRow& want = ExpectedFec(code);
        InrouteFecCode got = LookupInrouteFecCode(code);
        EXPECT_EQ(want.rate, got.rate);  // the exact double
        EXPECT_EQ(want.rate_index, got.rate_index);
        EXPECT_EQ(want.rate_x1000, got.rate_x1000);
        EXPECT_EQ(want.block_bytes, got.block_bytes);
        EXPECT_EQ(want.turbo, got.turbo);
    }
}

class InroutePayloadTablesTest : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("SORVIK_SYSROOT", m_dir.Path().c_str(), 1);
        mkdir((m_dir / "proc").c_str(), 0755);
        mkdir((m_dir / "proc/board_info").c_str(), 0755);
        m_dir.Write("proc/board_info/assembly_part_number", "ASSY-0039-01");
        m_dir.Write("proc/board_info/board_revision", "3");
        m_dir.Write("proc/board_info/cpu_type", "ixp425");
        m_dir.Write("proc/board_info/model_number", "128");
        m_dir.Write("proc/board_info/serial_number", "41234");
        ASSERT_TRUE(LoadBoardIdentity());
        ASSERT_NE(0, GetPlatformFamily());
    }
    void TearDown() override { unsetenv("SORVIK_SYSROOT"); }

    TempDir m_dir;
};

// Every row of both variants is reached by the codes of its rate and block size; each code
// takes the row of its own rate and block.
TEST_F(InroutePayloadTablesTest, EveryCodeTakesItsPayloadRow)
{
    std::map<std::pair<int32_t, int32_t>, int> reached;
    for (bool framed : {true, false}) {
        Options options;
        ASSERT_TRUE(options.Parse(framed ? "[TRANSEC]\nenc_flag = 1\n" : "", true));
        for (uint32_t code = 0; code <= 64; ++code) {
            SCOPED_TRACE(std::to_string(code) + (framed ? " framed" : " clear"));
            const FecRow& fec = ExpectedFec(code);
            const PayloadRow* want = nullptr;
            for (const PayloadRow& row : kPayloadRows) {
                if (row.rate_x1000 == fec.rate_x1000 && row.block_bytes == fec.block_bytes)
                    want = &row;
            }
            ASSERT_NE(nullptr, want);
            ++reached[{want->rate_x1000, want->block_bytes}];
            InroutePayload got = LookupInrouteBurstPayload(&options, code);
            EXPECT_EQ(framed ? want->framed_usable : want->clear_usable, got.usable_bytes);
            EXPECT_EQ(framed ? want->framed_total : want->clear_total, got.total_bytes);
            EXPECT_EQ(fec.turbo, got.turbo);
            int32_t transec_class = 0;
            if (framed && fec.block_bytes == 170)
                transec_class = 6;
            else if (framed && fec.block_bytes == 438)
                transec_class = 2;
            EXPECT_EQ(transec_class, got.transec_block_class);
        }
    }
    EXPECT_EQ(sizeof(kPayloadRows) / sizeof(kPayloadRows[0]), reached.size());
}

int32_t RateTerm(uint32_t symbol_rate, uint32_t spread_factor)
{
    double s = spread_factor ? spread_factor : 1;
    return static_cast<int32_t>(std::trunc(std::log10(symbol_rate * s) * 100));
}

// Every block class, modulation and rate with and without spreading; the spread BPSK rows
// apply for factors 1 to 16, the main table for every other modulation and factor 0 or 32.
TEST(InrouteTablesTest, EveryRequiredCn)
{
    std::map<std::tuple<int32_t, int32_t, int32_t>, int32_t> main;
    for (const CnRow& row : kCnRows)
        main[{row.block_class, row.modulation, row.rate_index}] = row.tenths;
    std::map<std::pair<int32_t, uint32_t>, int32_t> spread;
    for (const CnSpreadRow& row : kCnSpreadRows)
        spread[{row.rate_index, row.spread_factor}] = row.tenths;
    const uint32_t kRate = 250000;
    for (int32_t block = 0; block <= 3; ++block) {
        for (int32_t modulation = 0; modulation <= 3; ++modulation) {
            for (int32_t rate = 0; rate <= 9; ++rate) {
                for (uint32_t factor : {0u, 1u, 2u, 4u, 8u, 16u, 32u}) {
                    SCOPED_TRACE(testing::Message() << block << " " << modulation << " " << rate
                                                    << " SF" << factor);
                    int32_t want = 5000;
                    if (modulation == 0 && (factor & 0x1F)) {
                        auto it = spread.find({rate, factor});
                        if (block == 0 && it != spread.end())
                            want = it->second;
                    } else {
                        auto it = main.find({block, modulation, rate});
                        if (it != main.end())
                            want = it->second;
                    }
                    EXPECT_EQ(want + RateTerm(kRate, factor),
                              RequiredCn0Tenths(block, modulation, rate, factor, kRate));
                }
            }
        }
    }
}

}  // namespace
}  // namespace Corvane
