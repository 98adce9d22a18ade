// The DDS phase words field by field: each half of the word set to a value other than 0 and
// to its maximum, the register files checked to take that half and nothing of the other,
// and the bits a register does not keep checked to be dropped.
#include <gtest/gtest.h>

#include "tx/common/test/TxTestBoard.h"
#include "tx/dds/DDSDevice.h"

namespace Corvane {
namespace {

class DDSWordFieldsTest : public TxTestBoard {
protected:
    void SetUp() override
    {
        TxTestBoard::SetUp();
        Program(139, kTdmaOptions, RegisterDdsBlock);
    }
    void TearDown() override
    {
        board->Release();
        TxTestBoard::TearDown();
    }
};

TEST_F(DDSWordFieldsTest, OstroTdmaSplitsTheWordIntoSixteenAndTwelveBits)
{
    OstroDDSConfig config(DEV_TX_DDS, 2);
    const std::string lsb = "/proc/fpga/tdma/tx/sym-dds-phase-lsb=";
    const std::string msb = "/proc/fpga/tdma/tx/sym-dds-phase-msb=";
    const struct {
        const char* what;
        uint32_t word;
        const char *low, *high;
    } cases[] = {
        {"low half", 0x0000BEEFu, "48879", "0"},
        {"low half at its maximum", 0x0000FFFFu, "65535", "0"},
        {"bits 16-27", 0x0A5A0000u, "0", "2650"},
        {"bits 16-27 at their maximum", 0x0FFF0000u, "0", "4095"},
        {"bits 28-31 dropped", 0xF0000000u, "0", "0"},
        {"every bit", 0xFFFFFFFFu, "65535", "4095"},
    };
    for (const auto& c : cases) {
        files.ClearJournal();
        config.SetPhaseWord(c.word);
        EXPECT_EQ((std::vector<std::string>{lsb + c.low, msb + c.high}), Writes()) << c.what;
    }
}

TEST_F(DDSWordFieldsTest, WholeWordRegistersTakeEveryBit)
{
    OstroDDSConfig ostro_scpc(DEV_TX_DDS, 1);
    PellamDDSConfig pellam_scpc(DEV_TX_DDS, 1);
    ZentaDDSConfig zenta_tdma(DEV_TX_DDS, 2);
    const struct {
        const char* what;
        DDSConfig* config;
        std::string file;
    } cases[] = {
        {"Ostro SCPC", &ostro_scpc, "/proc/fpga/scpc/tx/sym-dds-phase="},
        {"Pellam SCPC", &pellam_scpc, "/proc/fpga/scpc/tx/sym-dds-phase="},
        {"Zenta TDMA", &zenta_tdma, "/proc/fpga/pcibrd/dds-freq-word-tx="},
    };
    for (const auto& c : cases) {
        for (uint32_t word : {0x0000BEEFu, 0xFFFFFFFFu}) {
            files.ClearJournal();
            c.config->SetPhaseWord(word);
            EXPECT_EQ(std::vector<std::string>{c.file + std::to_string(word)}, Writes())
                << c.what << " " << word;
        }
    }
}

}  // namespace
}  // namespace Corvane
