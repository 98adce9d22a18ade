// The I/Q registers' words field by field: each field of a word set to a value other than
// 0 and to its maximum, the register files checked to take that field and nothing of the
// others, and the bits a board does not keep checked to be dropped.
#include <gtest/gtest.h>

#include <functional>

#include "tx/common/test/TxTestBoard.h"
#include "tx/iq/IQDevices.h"

namespace Corvane {
namespace {

class IQWordFieldsTest : public TxTestBoard {
protected:
    void SetUp() override
    {
        TxTestBoard::SetUp();
        Program(139, kTdmaOptions, RegisterIqBlocks);
    }
    void TearDown() override
    {
        board->Release();
        TxTestBoard::TearDown();
    }
    // The files written by write, from an empty journal.
    std::vector<std::string> WritesOf(const std::function<void()>& write)
    {
        files.ClearJournal();
        write();
        return Writes();
    }
};

struct Case {
    const char* what;
    uint32_t word;
    std::vector<std::string> writes;
};

const char kPellamMsb[] = "/proc/fpga/pci/brd-ctrl/init-phase-inc/msb=";
const char kPellamLsb[] = "/proc/fpga/pci/brd-ctrl/init-phase-inc/lsb=";

std::vector<std::string> Split(const char* msb_file, const char* lsb_file, const char* msb,
                               const char* lsb)
{
    return {std::string(msb_file) + msb, std::string(lsb_file) + lsb};
}

TEST_F(IQWordFieldsTest, PellamSymbolModulatorKeepsBits16To23AndTheLowHalf)
{
    PellamIQInitPhaseIncConfig config;
    const Case cases[] = {
        {"bits 16-23", 0x00A50000u, Split(kPellamMsb, kPellamLsb, "165", "0")},
        {"bits 16-23 at their maximum", 0x00FF0000u, Split(kPellamMsb, kPellamLsb, "255", "0")},
        {"low half", 0x0000BEEFu, Split(kPellamMsb, kPellamLsb, "0", "48879")},
        {"low half at its maximum", 0x0000FFFFu, Split(kPellamMsb, kPellamLsb, "0", "65535")},
        {"bits 24-31 dropped", 0xFF000000u, Split(kPellamMsb, kPellamLsb, "0", "0")},
        {"every bit", 0xFFFFFFFFu, Split(kPellamMsb, kPellamLsb, "255", "65535")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.writes, WritesOf([&] { config.SetSymModWord(c.word); })) << c.what;
}

TEST_F(IQWordFieldsTest, OstroSymbolModulatorKeepsTheWholeHighHalf)
{
    OstroIQInitPhaseIncConfig config;
    const char msb[] = "/proc/fpga/atdma/tx/sym/mod-msb=";
    const char lsb[] = "/proc/fpga/atdma/tx/sym/mod-lsb=";
    const Case cases[] = {
        {"bits 16-23", 0x00A50000u, Split(msb, lsb, "165", "0")},
        {"bits 24-31 kept", 0x5A000000u, Split(msb, lsb, "23040", "0")},
        {"high half at its maximum", 0xFFFF0000u, Split(msb, lsb, "65535", "0")},
        {"low half", 0x0000BEEFu, Split(msb, lsb, "0", "48879")},
        {"low half at its maximum", 0x0000FFFFu, Split(msb, lsb, "0", "65535")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.writes, WritesOf([&] { config.SetSymModWord(c.word); })) << c.what;
}

TEST_F(IQWordFieldsTest, OstroSsbIncrementKeepsBits16To23AndTheLowHalf)
{
    OstroIQInitPhaseIncConfig config;
    const Case cases[] = {
        {"bits 16-23", 0x00A50000u, Split(kPellamMsb, kPellamLsb, "165", "0")},
        {"bits 16-23 at their maximum", 0x00FF0000u, Split(kPellamMsb, kPellamLsb, "255", "0")},
        {"low half", 0x0000BEEFu, Split(kPellamMsb, kPellamLsb, "0", "48879")},
        {"low half at its maximum", 0x0000FFFFu, Split(kPellamMsb, kPellamLsb, "0", "65535")},
        {"bits 24-31 dropped", 0xFF000000u, Split(kPellamMsb, kPellamLsb, "0", "0")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.writes, WritesOf([&] { config.SetSSBInitPhaseInc(c.word); })) << c.what;
}

TEST_F(IQWordFieldsTest, ZentaSymbolModulatorTakesTheWholeWord)
{
    ZentaIQInitPhaseIncConfig config;
    const Case cases[] = {
        {"low bits", 0x0000BEEFu, {"/proc/fpga/atdma/tx/sym-mod=48879"}},
        {"every bit", 0xFFFFFFFFu, {"/proc/fpga/atdma/tx/sym-mod=4294967295"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.writes, WritesOf([&] { config.SetSymModWord(c.word); })) << c.what;
}

TEST_F(IQWordFieldsTest, DcOffsetsKeepTheirBoardsBits)
{
    PellamIQOffsetConfig pellam;
    ZentaIQOffsetConfig zenta_tdma(2);
    ZentaIQOffsetConfig zenta_scpc(1);
    const std::string p = "/proc/fpga/pci/brd-ctrl/dc-offset/";
    const std::string z = "/proc/fpga/pcibrd/";
    const struct {
        const char* what;
        std::function<void()> write;
        std::vector<std::string> writes;
    } cases[] = {
        {"Pellam I", [&] { pellam.SetIDcOffset(0x155); }, {p + "i=341"}},
        {"Pellam I at its maximum", [&] { pellam.SetIDcOffset(0x3FF); }, {p + "i=1023"}},
        {"Pellam I above 10 bits", [&] { pellam.SetIDcOffset(0xFC00 | 0x155); }, {p + "i=341"}},
        {"Pellam Q at its maximum", [&] { pellam.SetQDcOffset(0xFFFFFFFF); }, {p + "q=1023"}},
        {"Zenta TDMA I",
         [&] { zenta_tdma.SetIDcOffset(0x5A5); },
         {z + "dc-offset/i-ram=1445", z + "ram-push=1"}},
        {"Zenta TDMA I at its maximum",
         [&] { zenta_tdma.SetIDcOffset(0xFFFFFFFF); },
         {z + "dc-offset/i-ram=4095", z + "ram-push=1"}},
        {"Zenta TDMA Q above 12 bits",
         [&] { zenta_tdma.SetQDcOffset(0xF000 | 0x5A5); },
         {z + "dc-offset/q-ram=1445", z + "ram-push=1"}},
        {"Zenta SCPC Q at its maximum",
         [&] { zenta_scpc.SetQDcOffset(0xFFFFFFFF); },
         {z + "dc-offset/q=4095"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.writes, WritesOf(c.write)) << c.what;
}

}  // namespace
}  // namespace Corvane
