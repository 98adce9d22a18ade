#include "rx/stv0900/Stv0900Chipset.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "hw/DeviceIds.h"
#include "runtime/test/LogCapture.h"
#include "rx/stv0900/test/StvTestBoard.h"

namespace Corvane {
namespace {

using Writes = std::vector<std::pair<std::string, uint32_t>>;

class Stv0900ChipsetTest : public StvTestBoard {
protected:
    std::unique_ptr<Stv0900Chipset> Chip(int id)
    {
        std::unique_ptr<Stv0900Chipset> chip(Stv0900Chipset::ForChipId(id, &config));
        chip->SetMasterClock(135000000);
        return chip;
    }
    uint32_t Last(const char* name)
    {
        std::vector<uint32_t> values = WritesOf(name);
        return values.empty() ? 0xFFFFFFFFu : values.back();
    }

    Stv0900Config config{DEV_RX1_STV0900, kPellamDir};
};

TEST_F(Stv0900ChipsetTest, RevisionByChipId)
{
    const struct {
        int id, revision;
        const char* name;
    } cases[] = {
        {0x10, 1, "Stv0900Cut1"}, {0x1F, 1, "Stv0900Cut1"}, {0x20, 2, "Stv0900Cut2"},
        {0x2F, 2, "Stv0900Cut2"}, {0x30, 3, "Stv0900Cut3"}, {0x5A, 3, "Stv0900Cut3"},
    };
    for (const auto& c : cases) {
        auto chip = Chip(c.id);
        EXPECT_EQ(chip->Revision(), c.revision) << c.id;
        EXPECT_STREQ(chip->Name(), c.name);
        EXPECT_EQ(chip->ChipId(), c.id);
    }
}

TEST_F(Stv0900ChipsetTest, InitialisationSequencesOfEachRevision)
{
    LogCapture log;
    const struct {
        int id;
        size_t writes;
        uint32_t tsgeneral20;
    } cases[] = {
        {0x12, 103, 0xFFFFFFFF},
        {0x20, 157, 0x0C},
        {0x21, 157, 0x40},
        {0x30, 218, 0x40},
    };
    for (const auto& c : cases) {
        files.ClearJournal();
        Chip(c.id)->InitRegisters();
        Writes writes = ChipWrites();
        ASSERT_EQ(writes.size(), c.writes) << c.id;
        EXPECT_EQ(writes.front(), (std::pair<std::string, uint32_t>{"RSTV0900_OUTCFG", 0x00}));
        EXPECT_EQ(writes[102], (std::pair<std::string, uint32_t>{"RSTV0900_RCCFGH", 0x20}));
        EXPECT_EQ(Last("RSTV0900_TSGENERAL20"), c.tsgeneral20) << c.id;
        if (c.writes > 103) {
            EXPECT_EQ(writes[103].first, "RSTV0900_TSGENERAL20");
        }
    }
    // Spot checks of the expanded ranges.
    EXPECT_EQ(WritesOf("RSTV0900_P1_MODCODLSTE"), std::vector<uint32_t>{0xCC});
    EXPECT_EQ(WritesOf("RSTV0900_GAINLLR_SF11"), std::vector<uint32_t>{});
    EXPECT_EQ(Last("RSTV0900_GAINLLR_NF23"), 0x1Eu);
    EXPECT_EQ(Last("RSTV0900_NBITER_SF27"), 0x37u);
    EXPECT_EQ(Last("RSTV0900_P1_KREFTMG"), 0x5Au);
    Writes last = ChipWrites();
    EXPECT_EQ(last.back(), (std::pair<std::string, uint32_t>{"FSTV0900_P1_NOFIFO_BCHERR", 0}));
    EXPECT_FALSE(log.HasPart("no register"));
}

// Each revision's initialisation writes, name and value, in the order they reach the chip.
struct Write {
    const char* name;
    uint32_t value;
};
const Write kRevision1[] = {
    {"RSTV0900_OUTCFG", 0x00},         {"RSTV0900_MODECFG", 0xFF},
    {"RSTV0900_AGCRF1CFG", 0x11},      {"RSTV0900_AGCRF2CFG", 0x13},
    {"RSTV0900_TSGENERAL", 0x14},      {"RSTV0900_TSTTNR2", 0x01},
    {"RSTV0900_TSTTNR4", 0x01},        {"RSTV0900_P1_DISTXCTL", 0x22},
    {"RSTV0900_P1_F22TX", 0xC0},       {"RSTV0900_P1_F22RX", 0xC0},
    {"RSTV0900_P1_DISRXCTL", 0x00},    {"RSTV0900_P1_TNRSTEPS", 0x87},
    {"RSTV0900_P1_TNRGAIN", 0x09},     {"RSTV0900_P1_DMDCFGMD", 0xF9},
    {"RSTV0900_P1_DEMOD", 0x08},       {"RSTV0900_P1_DMDCFG3", 0x44},
    {"RSTV0900_P1_DMDT0M", 0x20},      {"RSTV0900_P1_CARFREQ", 0xED},
    {"RSTV0900_P1_TNRCFG2", 0x82},     {"RSTV0900_P1_TNRCFG3", 0x02},
    {"RSTV0900_P1_LDT", 0xD0},         {"RSTV0900_P1_LDT2", 0xB8},
    {"RSTV0900_P1_TMGCFG", 0xD3},      {"RSTV0900_P1_TMGTHRISE", 0x20},
    {"RSTV0900_P1_TMGTHFALL", 0x00},   {"RSTV0900_P1_SFRUPRATIO", 0x51},
    {"RSTV0900_P1_SFRLOWRATIO", 0xAF}, {"RSTV0900_P1_TSCFGL", 0x20},
    {"RSTV0900_P1_FECSPY", 0x88},      {"RSTV0900_P1_FSPYDATA", 0x3A},
    {"RSTV0900_P1_FBERCPT4", 0x00},    {"RSTV0900_P1_FSPYBER", 0x10},
    {"RSTV0900_P1_ERRCTRL1", 0x35},    {"RSTV0900_P1_ERRCTRL2", 0xC1},
    {"RSTV0900_P1_CFRICFG", 0xF8},     {"RSTV0900_P1_NOSCFG", 0x1C},
    {"RSTV0900_P1_CORRELMANT", 0x70},  {"RSTV0900_P1_CORRELABS", 0x88},
    {"RSTV0900_P1_AGC2O", 0x5B},       {"RSTV0900_P1_AGC2REF", 0x38},
    {"RSTV0900_P1_CARCFG", 0xE4},      {"RSTV0900_P1_ACLC", 0x1A},
    {"RSTV0900_P1_BCLC", 0x09},        {"RSTV0900_P1_ACLCS2", 0x00},
    {"RSTV0900_P1_BCLCS2", 0xC0},      {"RSTV0900_P1_CARHDR", 0x08},
    {"RSTV0900_P1_KREFTMG", 0xC1},     {"RSTV0900_P1_SFRSTEP", 0x58},
    {"RSTV0900_P1_TMGCFG2", 0x01},     {"RSTV0900_P1_CAR2CFG", 0x26},
    {"RSTV0900_P1_BCLC2S2Q", 0x86},    {"RSTV0900_P1_BCLC2S28", 0x86},
    {"RSTV0900_P1_SMAPCOEF7", 0x77},   {"RSTV0900_P1_SMAPCOEF6", 0x85},
    {"RSTV0900_P1_SMAPCOEF5", 0x77},   {"RSTV0900_P1_DMDCFG2", 0x3B},
    {"RSTV0900_P1_MODCODLST0", 0xFF},  {"RSTV0900_P1_MODCODLST1", 0xFF},
    {"RSTV0900_P1_MODCODLST2", 0xFF},  {"RSTV0900_P1_MODCODLST3", 0xFF},
    {"RSTV0900_P1_MODCODLST4", 0xFF},  {"RSTV0900_P1_MODCODLST5", 0xFF},
    {"RSTV0900_P1_MODCODLST6", 0xFF},  {"RSTV0900_P1_MODCODLST7", 0xCC},
    {"RSTV0900_P1_MODCODLST8", 0xCC},  {"RSTV0900_P1_MODCODLST9", 0xCC},
    {"RSTV0900_P1_MODCODLSTA", 0xCC},  {"RSTV0900_P1_MODCODLSTB", 0xCC},
    {"RSTV0900_P1_MODCODLSTC", 0xCC},  {"RSTV0900_P1_MODCODLSTD", 0xCC},
    {"RSTV0900_P1_MODCODLSTE", 0xCC},  {"RSTV0900_P1_MODCODLSTF", 0xCF},
    {"RSTV0900_GENCFG", 0xC0},         {"RSTV0900_NBITER_NF4", 0x37},
    {"RSTV0900_NBITER_NF5", 0x29},     {"RSTV0900_NBITER_NF6", 0x37},
    {"RSTV0900_NBITER_NF7", 0x33},     {"RSTV0900_NBITER_NF8", 0x31},
    {"RSTV0900_NBITER_NF9", 0x2F},     {"RSTV0900_NBITER_NF10", 0x39},
    {"RSTV0900_NBITER_NF11", 0x3A},    {"RSTV0900_NBITER_NF12", 0x29},
    {"RSTV0900_NBITER_NF13", 0x37},    {"RSTV0900_NBITER_NF14", 0x33},
    {"RSTV0900_NBITER_NF15", 0x2F},    {"RSTV0900_NBITER_NF16", 0x39},
    {"RSTV0900_NBITER_NF17", 0x3A},    {"RSTV0900_NBITERNOERR", 0x04},
    {"RSTV0900_GAINLLR_NF4", 0x0C},    {"RSTV0900_GAINLLR_NF5", 0x0F},
    {"RSTV0900_GAINLLR_NF6", 0x11},    {"RSTV0900_GAINLLR_NF7", 0x14},
    {"RSTV0900_GAINLLR_NF8", 0x17},    {"RSTV0900_GAINLLR_NF9", 0x19},
    {"RSTV0900_GAINLLR_NF10", 0x20},   {"RSTV0900_GAINLLR_NF11", 0x21},
    {"RSTV0900_GAINLLR_NF12", 0x0D},   {"RSTV0900_GAINLLR_NF13", 0x0F},
    {"RSTV0900_GAINLLR_NF14", 0x13},   {"RSTV0900_GAINLLR_NF15", 0x1A},
    {"RSTV0900_GAINLLR_NF16", 0x1F},   {"RSTV0900_GAINLLR_NF17", 0x21},
    {"RSTV0900_RCCFGH", 0x20},
};
const Write kRevision2[] = {
    {"RSTV0900_P1_DMDCFG3", 0x68},   {"RSTV0900_P1_DMDCFG4", 0x10},
    {"RSTV0900_P1_CARFREQ", 0x38},   {"RSTV0900_P1_CARHDR", 0x20},
    {"RSTV0900_P1_KREFTMG", 0x31},   {"RSTV0900_P1_SMAPCOEF7", 0x06},
    {"RSTV0900_P1_SMAPCOEF6", 0x00}, {"RSTV0900_P1_SMAPCOEF5", 0x04},
    {"RSTV0900_P1_SMAPCOEF4", 0xFC}, {"RSTV0900_P1_SMAPCOEF3", 0x2F},
    {"RSTV0900_GAINLLR_NF1", 0x23},  {"RSTV0900_GAINLLR_NF2", 0x22},
    {"RSTV0900_GAINLLR_NF3", 0x22},  {"RSTV0900_GAINLLR_NF4", 0x21},
    {"RSTV0900_GAINLLR_NF5", 0x21},  {"RSTV0900_GAINLLR_NF6", 0x20},
    {"RSTV0900_GAINLLR_NF7", 0x1F},  {"RSTV0900_GAINLLR_NF8", 0x1E},
    {"RSTV0900_GAINLLR_NF9", 0x1E},  {"RSTV0900_GAINLLR_NF10", 0x1D},
    {"RSTV0900_GAINLLR_NF11", 0x1B}, {"RSTV0900_GAINLLR_NF12", 0x20},
    {"RSTV0900_GAINLLR_NF13", 0x20}, {"RSTV0900_GAINLLR_NF14", 0x20},
    {"RSTV0900_GAINLLR_NF15", 0x20}, {"RSTV0900_GAINLLR_NF16", 0x20},
    {"RSTV0900_GAINLLR_NF17", 0x21}, {"RSTV0900_GAINLLR_NF18", 0x1E},
    {"RSTV0900_GAINLLR_NF19", 0x1E}, {"RSTV0900_GAINLLR_NF20", 0x1E},
    {"RSTV0900_GAINLLR_NF21", 0x1E}, {"RSTV0900_GAINLLR_NF22", 0x1E},
    {"RSTV0900_GAINLLR_NF23", 0x1E}, {"RSTV0900_GAINLLR_SF1", 0x23},
    {"RSTV0900_GAINLLR_SF2", 0x22},  {"RSTV0900_GAINLLR_SF3", 0x22},
    {"RSTV0900_GAINLLR_SF4", 0x21},  {"RSTV0900_GAINLLR_SF5", 0x21},
    {"RSTV0900_GAINLLR_SF6", 0x20},  {"RSTV0900_GAINLLR_SF7", 0x1F},
    {"RSTV0900_GAINLLR_SF8", 0x1E},  {"RSTV0900_GAINLLR_SF9", 0x1E},
    {"RSTV0900_GAINLLR_SF10", 0x1D}, {"RSTV0900_GAINLLR_SF12", 0x20},
    {"RSTV0900_GAINLLR_SF13", 0x20}, {"RSTV0900_GAINLLR_SF14", 0x20},
    {"RSTV0900_GAINLLR_SF15", 0x20}, {"RSTV0900_GAINLLR_SF16", 0x20},
    {"RSTV0900_GAINLLR_SF18", 0x1E}, {"RSTV0900_GAINLLR_SF19", 0x1E},
    {"RSTV0900_GAINLLR_SF20", 0x1E}, {"RSTV0900_GAINLLR_SF21", 0x1E},
    {"RSTV0900_GAINLLR_SF22", 0x1E},
};
const Write kRevision3[] = {
    {"RSTV0900_P1_CFR2CFR1", 0x65},      {"RSTV0900_P1_DMDPLHSTAT", 0x00},
    {"RSTV0900_P1_BBHCTRL1", 0x00},      {"RSTV0900_P1_BBHCTRL2", 0x00},
    {"RSTV0900_P1_TSSTATEL", 0x12},      {"RSTV0900_P1_TSDIVN", 0x03},
    {"RSTV0900_P1_TSCFG4", 0x00},        {"RSTV0900_P1_DMDCFG3", 0xE8},
    {"RSTV0900_P1_DMDCFG4", 0x10},       {"RSTV0900_P1_CARFREQ", 0x38},
    {"RSTV0900_P1_CARHDR", 0x20},        {"RSTV0900_P1_KREFTMG", 0x5A},
    {"RSTV0900_GAINLLR_NF4", 0x21},      {"RSTV0900_GAINLLR_NF5", 0x21},
    {"RSTV0900_GAINLLR_NF6", 0x20},      {"RSTV0900_GAINLLR_NF7", 0x1F},
    {"RSTV0900_GAINLLR_NF8", 0x1E},      {"RSTV0900_GAINLLR_NF9", 0x1E},
    {"RSTV0900_GAINLLR_NF10", 0x1D},     {"RSTV0900_GAINLLR_NF11", 0x1B},
    {"RSTV0900_GAINLLR_NF12", 0x20},     {"RSTV0900_GAINLLR_NF13", 0x20},
    {"RSTV0900_GAINLLR_NF14", 0x20},     {"RSTV0900_GAINLLR_NF15", 0x20},
    {"RSTV0900_GAINLLR_NF16", 0x20},     {"RSTV0900_GAINLLR_NF17", 0x21},
    {"RSTV0900_P1_CCIQUANT", 0xAC},      {"RSTV0900_P1_CCITHRES", 0x32},
    {"RSTV0900_P1_CCIACC", 0xC0},        {"RSTV0900_P1_SMAPCOEF7", 0x06},
    {"RSTV0900_P1_SMAPCOEF6", 0x00},     {"RSTV0900_P1_SMAPCOEF5", 0x04},
    {"RSTV0900_P1_TCTL4", 0x00},         {"RSTV0900_P1_TSTTS1", 0x00},
    {"FSTV0900_NOSHFRD2", 0x00},         {"RSTV0900_NBITER_SF1", 0x42},
    {"RSTV0900_NBITER_SF2", 0x3A},       {"RSTV0900_NBITER_SF3", 0x35},
    {"RSTV0900_NBITER_SF4", 0x3D},       {"RSTV0900_NBITER_SF5", 0x28},
    {"RSTV0900_NBITER_SF6", 0x35},       {"RSTV0900_NBITER_SF7", 0x3A},
    {"RSTV0900_NBITER_SF8", 0x3E},       {"RSTV0900_NBITER_SF9", 0x37},
    {"RSTV0900_NBITER_SF10", 0x37},      {"RSTV0900_NBITER_SF12", 0x28},
    {"RSTV0900_NBITER_SF13", 0x35},      {"RSTV0900_NBITER_SF14", 0x3A},
    {"RSTV0900_NBITER_SF15", 0x37},      {"RSTV0900_NBITER_SF16", 0x37},
    {"RSTV0900_NBITER_SF18", 0x35},      {"RSTV0900_NBITER_SF19", 0x3A},
    {"RSTV0900_NBITER_SF20", 0x3E},      {"RSTV0900_NBITER_SF21", 0x37},
    {"RSTV0900_NBITER_SF22", 0x37},      {"RSTV0900_NBITER_SF24", 0x3A},
    {"RSTV0900_NBITER_SF25", 0x3E},      {"RSTV0900_NBITER_SF26", 0x37},
    {"RSTV0900_NBITER_SF27", 0x37},      {"FSTV0900_P1_NOBCHERRFLG_USE", 0x00},
    {"FSTV0900_P1_NOFIFO_BCHERR", 0x00},
};

TEST_F(Stv0900ChipsetTest, InitialisationWritesRowByRow)
{
    const struct {
        int id;
        int revision;
        uint32_t tsgeneral20;
    } cases[] = {{0x12, 1, 0}, {0x20, 2, 0x0C}, {0x30, 3, 0x40}};
    for (const auto& c : cases) {
        Writes expected;
        for (const Write& w : kRevision1)
            expected.emplace_back(w.name, w.value);
        if (c.revision >= 2) {
            expected.emplace_back("RSTV0900_TSGENERAL20", c.tsgeneral20);
            for (const Write& w : kRevision2)
                expected.emplace_back(w.name, w.value);
        }
        if (c.revision >= 3) {
            for (const Write& w : kRevision3)
                expected.emplace_back(w.name, w.value);
        }
        files.ClearJournal();
        Chip(c.id)->InitRegisters();
        Writes writes = ChipWrites();
        ASSERT_EQ(writes.size(), expected.size()) << c.id;
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(writes[i], expected[i]) << "chip " << c.id << " write " << i;
    }
}

// The transport-stream and correlator operations of the chip setup, revision by revision.
TEST_F(Stv0900ChipsetTest, SetupOperationsOfEachRevision)
{
    const Writes tune = {{"RSTV0900_P1_NOSCFG", 0x2C},
                         {"RSTV0900_P1_CORRELABS", 0x79},
                         {"RSTV0900_P1_CARHDR", 0x20}};
    const Writes coefficients = {
        {"RSTV0900_P1_SMAPCOEF4", 0x68}, {"RSTV0900_P1_SMAPCOEF3", 0x18},
        {"RSTV0900_P1_SMAPCOEF2", 0xD3}, {"RSTV0900_P1_SMAPCOEF1", 0x5D},
        {"RSTV0900_P1_SMAPCOEF0", 0x75}, {"RSTV0900_GAINLLR_SF1", 0x28},
        {"RSTV0900_GAINLLR_SF2", 0x28},  {"RSTV0900_GAINLLR_SF3", 0x27},
        {"RSTV0900_GAINLLR_SF18", 0x0C}, {"RSTV0900_GAINLLR_SF19", 0x0D},
        {"RSTV0900_GAINLLR_SF20", 0x0D}, {"RSTV0900_GAINLLR_SF21", 0x0D},
        {"RSTV0900_GAINLLR_SF22", 0x0D}, {"RSTV0900_GAINLLR_SF24", 0x1E},
        {"RSTV0900_GAINLLR_SF25", 0x1E}, {"RSTV0900_GAINLLR_SF26", 0x1E},
        {"RSTV0900_GAINLLR_SF27", 0x1E},
    };
    const Writes state12 = {{"RSTV0900_P1_TSSTATEM", 0x4A}, {"RSTV0900_P1_TSFIFO_SYNC_MODE", 0}};
    const Writes state3 = {{"RSTV0900_P1_TSSTATEM", 0x4B}, {"RSTV0900_P1_TSFIFO_SYNC_MODE", 0x10}};
    const Writes delay3 = {{"RSTV0900_P1_TSDLYSET2", 0x00},
                           {"RSTV0900_P1_TSDLYSET1", 0x00},
                           {"RSTV0900_P1_TSDLYSET0", 0x00}};
    const struct {
        int id;
        Writes tune, coefficients, state, delay_acm, delay_ccm;
    } cases[] = {
        {0x12, {}, {}, state12, {{"RSTV0900_P1_TSDLYSET2", 0x60}}, {{"RSTV0900_P1_TSDLYSET2", 0}}},
        {0x20,
         tune,
         {},
         state12,
         {{"RSTV0900_P1_TSDLYSET2", 0x60}},
         {{"RSTV0900_P1_TSDLYSET2", 0}}},
        {0x30, tune, coefficients, state3, delay3, delay3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto chip = Chip(c.id);
        const struct {
            const char* what;
            std::function<void()> run;
            const Writes& expected;
        } operations[] = {
            {"TuneCorrelator", [&] { chip->TuneCorrelator(); }, c.tune},
            {"LoadCut3Coefficients", [&] { chip->LoadCut3Coefficients(); }, c.coefficients},
            {"SetTsState", [&] { chip->SetTsState(); }, c.state},
            {"SetTsDelay acm", [&] { chip->SetTsDelay(true); }, c.delay_acm},
            {"SetTsDelay ccm", [&] { chip->SetTsDelay(false); }, c.delay_ccm},
        };
        for (const auto& o : operations) {
            files.ClearJournal();
            o.run();
            EXPECT_EQ(ChipWrites(), o.expected) << o.what;
        }
    }
}

TEST_F(Stv0900ChipsetTest, SymbolRateWordAndBounds)
{
    auto chip = Chip(0x30);
    const struct {
        uint32_t rate, word;
    } cases[] = {
        {6000000, 2912}, {6000001, 2912},   {5990300, 2908},
        {1000000, 485},  {30000000, 14563}, {0, 0},
    };
    for (const auto& c : cases) {
        files.ClearJournal();
        chip->SetSearchSymbolRate(c.rate);
        EXPECT_EQ(Last("RSTV0900_P1_SFRINIT1") * 256 + Last("RSTV0900_P1_SFRINIT0"), c.word)
            << c.rate;
    }
    // A clock below the divisor's unit gives the word 0 rather than a division by zero.
    chip->SetSymbolRate(99, 1000000);
    chip->SetSymbolRate(999, 7000000);
    EXPECT_EQ(Last("RSTV0900_P1_SFRINIT0"), 0u);

    Preset("RSTV0900_P1_SFRINIT1", 0x0B);
    Preset("RSTV0900_P1_SFRINIT0", 0x60);
    files.ClearJournal();
    chip->SetSymbolRateBounds();
    // 2912 +0.5 % and -0.5 %, offset by 0x8000.
    EXPECT_EQ(Last("RSTV0900_P1_SFRUP1") * 256 + Last("RSTV0900_P1_SFRUP0"),
              (2912 * 1005 + 500) / 1000 + 0x8000u);
    EXPECT_EQ(Last("RSTV0900_P1_SFRLOW1") * 256 + Last("RSTV0900_P1_SFRLOW0"),
              (2912 * 995 - 500) / 1000 + 0x8000u);
}

TEST_F(Stv0900ChipsetTest, TransportStreamClockAndLowRateSpeed)
{
    const struct {
        int id;
        uint32_t rate;
        std::vector<uint32_t> tscfgm, tsspeed;
    } cases[] = {
        {0x12, 3000000, {0x10, 0xC0}, {0x1B}}, {0x12, 3110000, {0x10}, {}},
        {0x11, 1000000, {0x10}, {}},           {0x2F, 44000000, {0x10}, {}},
        {0x30, 44000000, {0xC0}, {}},          {0x30, 45000000, {0xC0}, {}},
        {0x30, 45000001, {0x00}, {}},          {0x30, 43999999, {0x00}, {}},
    };
    for (const auto& c : cases) {
        files.ClearJournal();
        auto chip = Chip(c.id);
        chip->SetTsClockMode(c.rate);
        chip->SetLowRateTsSpeed(c.rate);
        EXPECT_EQ(WritesOf("RSTV0900_P1_TSCFGM"), c.tscfgm) << c.id << " " << c.rate;
        EXPECT_EQ(WritesOf("RSTV0900_P1_TSSPEED"), c.tsspeed) << c.id << " " << c.rate;
    }
}

TEST_F(Stv0900ChipsetTest, StopAllS2ModcodOnlyOnTheEarliestChips)
{
    const struct {
        int id;
        size_t writes;
    } cases[] = {{0x10, 16}, {0x11, 16}, {0x12, 0}, {0x20, 0}, {0x30, 0}};
    for (const auto& c : cases) {
        files.ClearJournal();
        Chip(c.id)->StopALL_S2_Modcod();
        Writes writes = ChipWrites();
        EXPECT_EQ(writes.size(), c.writes) << c.id;
        if (c.writes) {
            EXPECT_EQ(writes.front().first, "RSTV0900_P1_MODCODLST0");
            EXPECT_EQ(writes[4].first, "FSTV0900_P1_DIS_MODCOD29");
            EXPECT_EQ(writes.back().first, "RSTV0900_P1_MODCODLST5");
        }
    }
}

TEST_F(Stv0900ChipsetTest, ColdStartOnRevision3SetsTheCarrierWindow)
{
    auto chip = Chip(0x30);
    StvSearchParams search;
    search.symbol_rate = 30000000;
    search.range = 10000000;
    search.start_type = StvSearchParams::kCold;
    chip->FE_StartSearch(search);
    EXPECT_EQ(WritesOf("FSTV0900_P1_CFR_UP1"), std::vector<uint32_t>{0x09});
    EXPECT_EQ(WritesOf("FSTV0900_P1_CFR_UP0"), std::vector<uint32_t>{0xAB});
    EXPECT_EQ(WritesOf("FSTV0900_P1_CFR_LOW1"), std::vector<uint32_t>{0xF6});
    EXPECT_EQ(WritesOf("FSTV0900_P1_CFR_LOW0"), std::vector<uint32_t>{0x55});
    EXPECT_EQ(WritesOf("RSTV0900_P1_DMDISTATE"), (std::vector<uint32_t>{0x5C, 0x1F, 0x15}));
    EXPECT_EQ(WritesOf("FSTV0900_P1_RST_HWARE"), (std::vector<uint32_t>{1, 0, 1, 0}));
    EXPECT_EQ(WritesOf("RSTV0900_P1_CARFREQ"), std::vector<uint32_t>{0x4B});
    EXPECT_EQ(Waits(), std::vector<unsigned>{3});
}

TEST_F(Stv0900ChipsetTest, SearchStartsByRevisionAndStartType)
{
    LogCapture log;
    const struct {
        int id, start, standard;
        uint32_t rate;
        std::vector<uint32_t> dmdistate, carfreq, rst_hware, vitscale, cfr_up1;
        uint32_t correlabs;
    } cases[] = {
        {0x10, 2, 2, 1000000, {0x5C, 0x1F, 0x18}, {0xED}, {1}, {}, {}, 0x88},
        {0x11, 1, 2, 6000000, {0x5C, 0x1F, 0x15}, {0xED}, {1}, {}, {}, 0x88},
        {0x12, 0, 3, 1000000, {0x5C, 0x5F}, {0xED}, {1, 0, 1, 0}, {}, {}, 0x88},
        {0x20, 1, 1, 1000000, {0x5C, 0x1F, 0x15}, {0x38}, {1, 0, 1, 0}, {0x02}, {}, 0x79},
        {0x21, 0, 2, 1000000, {0x5C, 0x5F}, {0x6A}, {1, 0, 1, 0}, {}, {}, 0x79},
        {0x31, 2, 2, 1999999, {0x5C, 0x1F, 0x18}, {0x89}, {1, 0, 1, 0}, {}, {}, 0x79},
        {0x31, 1, 2, 9999999, {0x5C, 0x1F, 0x15}, {0x4C}, {1, 0, 1, 0}, {}, {0x09}, 0x79},
    };
    for (const auto& c : cases) {
        files.ClearJournal();
        auto chip = Chip(c.id);
        StvSearchParams search;
        search.symbol_rate = c.rate;
        search.range = 10000000;
        search.standard = c.standard;
        search.start_type = c.start;
        chip->FE_StartSearch(search);
        EXPECT_EQ(WritesOf("RSTV0900_P1_DMDISTATE"), c.dmdistate) << c.id;
        EXPECT_EQ(WritesOf("RSTV0900_P1_CARFREQ"), c.carfreq) << c.id;
        EXPECT_EQ(WritesOf("FSTV0900_P1_RST_HWARE"), c.rst_hware) << c.id;
        EXPECT_EQ(WritesOf("RSTV0900_P1_VITSCALE"), c.vitscale) << c.id;
        EXPECT_EQ(WritesOf("FSTV0900_P1_CFR_UP1"), c.cfr_up1) << c.id;
        EXPECT_EQ(WritesOf("RSTV0900_P1_CORRELABS"), std::vector<uint32_t>{c.correlabs});
        EXPECT_EQ(WritesOf("RSTV0900_P1_TMGCFG2"), std::vector<uint32_t>{c.start ? 1u : 0u});
        EXPECT_EQ(WritesOf("RSTV0900_P1_SFRUP1").size(), c.start ? 1u : 0u);
    }
    // Only the chip 0x10 loads its correlator exponent; revision 2 above 0x20 has no window.
    files.ClearJournal();
    Chip(0x22)->FE_StartSearch(StvSearchParams());
    EXPECT_TRUE(WritesOf("RSTV0900_P1_CARCFG").empty());
    EXPECT_TRUE(WritesOf("RSTV0900_P1_CORRELEXP").empty());
    EXPECT_EQ(WritesOf("RSTV0900_P1_ACLC"), std::vector<uint32_t>{0x00});
    EXPECT_FALSE(log.HasPart("no register"));
}

TEST_F(Stv0900ChipsetTest, CarrierLoopBandsAfterLock)
{
    const struct {
        int id;
        uint32_t rate;
        uint32_t s2q, s28, s216a;
        std::vector<uint32_t> s232a;
        uint32_t carhdr;
    } cases[] = {
        {0x12, 3000000, 0x3C, 0x0B, 0x0C, {}, 0xFFFFFFFF},
        {0x12, 3000001, 0x2B, 0x2A, 0x0C, {}, 0xFFFFFFFF},
        {0x12, 45000001, 0x00, 0x00, 0x0C, {}, 0xFFFFFFFF},
        {0x20, 15000001, 0x0E, 0x0C, 0x0C, {}, 0x20},
        {0x20, 45000000, 0x3D, 0x3C, 0x0C, {}, 0x20},
        {0x30, 7000001, 0x0B, 0x09, 0x09, {0x1B}, 0x10},
        {0x31, 25000000, 0x0B, 0x09, 0x3A, {0x3A}, 0x20},
        {0x31, 90000000, 0x00, 0x00, 0x00, {0x00}, 0x20},
    };
    for (const auto& c : cases) {
        files.ClearJournal();
        StvSearchParams search;
        search.symbol_rate = c.rate;
        Chip(c.id)->OptimizeCarrierLoop(search);
        EXPECT_EQ(Last("RSTV0900_P1_ACLC2S2Q"), c.s2q) << c.id << " " << c.rate;
        EXPECT_EQ(Last("RSTV0900_P1_ACLC2S28"), c.s28) << c.id << " " << c.rate;
        EXPECT_EQ(Last("RSTV0900_P1_ACLC2S216A"), c.s216a) << c.id << " " << c.rate;
        EXPECT_EQ(WritesOf("RSTV0900_P1_ACLC2S232A"), c.s232a);
        EXPECT_EQ(Last("RSTV0900_P1_ERRCTRL1"), 0x67u);
        EXPECT_EQ(Last("RSTV0900_P1_CARHDR"), c.carhdr) << c.id;
    }
}

// Revision 3's gains at both edges of every band (the band's top is in the band).
TEST_F(Stv0900ChipsetTest, CarrierLoopBandEdgesOnRevision3)
{
    const struct {
        uint32_t rate;
        std::vector<uint32_t> gains;  // S2Q, S28, S216A, S232A
    } cases[] = {
        {3000000, {0x3B, 0x09, 0x09, 0x1B}},  {3000001, {0x2B, 0x09, 0x09, 0x1B}},
        {7000000, {0x2B, 0x09, 0x09, 0x1B}},  {7000001, {0x0B, 0x09, 0x09, 0x1B}},
        {15000000, {0x0B, 0x09, 0x09, 0x1B}}, {15000001, {0x0B, 0x09, 0x3A, 0x3A}},
        {25000000, {0x0B, 0x09, 0x3A, 0x3A}}, {25000001, {0x3A, 0x39, 0x2A, 0x2A}},
        {45000000, {0x3A, 0x39, 0x2A, 0x2A}}, {45000001, {0x00, 0x00, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        files.ClearJournal();
        StvSearchParams search;
        search.symbol_rate = c.rate;
        Chip(0x31)->OptimizeCarrierLoop(search);
        EXPECT_EQ(
            (std::vector<uint32_t>{Last("RSTV0900_P1_ACLC2S2Q"), Last("RSTV0900_P1_ACLC2S28"),
                                   Last("RSTV0900_P1_ACLC2S216A"), Last("RSTV0900_P1_ACLC2S232A")}),
            c.gains)
            << c.rate;
    }
}

// The search standard's enables and loop words, on every revision.
TEST_F(Stv0900ChipsetTest, SearchStandardWords)
{
    const struct {
        int standard;
        uint32_t s1, s2, aclc, bclc, car2cfg;
    } cases[] = {
        {1, 1, 0, 0x1A, 0x09, 0x22},
        {2, 0, 1, 0x00, 0x00, 0x26},
        {3, 1, 1, 0x1A, 0x09, 0x26},
        {0, 1, 1, 0x1A, 0x09, 0x26},
    };
    for (int id : {0x12, 0x20, 0x31}) {
        for (const auto& c : cases) {
            files.ClearJournal();
            Chip(id)->SetSearchStandard(c.standard);
            SCOPED_TRACE(testing::Message() << id << " standard " << c.standard);
            EXPECT_EQ(WritesOf("FSTV0900_P1_DVBS1_ENABLE"), std::vector<uint32_t>{c.s1});
            EXPECT_EQ(WritesOf("FSTV0900_P1_DVBS2_ENABLE"), std::vector<uint32_t>{c.s2});
            EXPECT_EQ(WritesOf("RSTV0900_P1_ACLC"), std::vector<uint32_t>{c.aclc});
            EXPECT_EQ(WritesOf("RSTV0900_P1_BCLC"), std::vector<uint32_t>{c.bclc});
            EXPECT_EQ(WritesOf("RSTV0900_P1_CAR2CFG"), std::vector<uint32_t>{c.car2cfg});
        }
    }
}

// Cold and warm starts switch the scan off; a blind start switches it on with its revision's
// carrier frequency, sequential flag and step. Revision 3's cold carrier frequency by rate.
TEST_F(Stv0900ChipsetTest, StartTypeScanWordsAndRevision3ColdCarrier)
{
    const struct {
        int id, start;
        uint32_t scan, autoscan, sequential, sfrstep;
    } cases[] = {
        {0x12, 1, 0, 0, 0, 0x00}, {0x12, 2, 0, 0, 0, 0x00}, {0x12, 0, 1, 1, 0, 0x73},
        {0x21, 1, 0, 0, 0, 0x00}, {0x21, 0, 1, 1, 1, 0x93}, {0x31, 2, 0, 0, 0, 0x00},
        {0x31, 0, 1, 1, 1, 0x93},
    };
    for (const auto& c : cases) {
        files.ClearJournal();
        StvSearchParams search;
        search.symbol_rate = 5000000;
        search.range = 10000000;
        search.start_type = c.start;
        Chip(c.id)->FE_StartSearch(search);
        SCOPED_TRACE(testing::Message() << c.id << " start " << c.start);
        EXPECT_EQ(Last("FSTV0900_P1_SCAN_ENABLE"), c.scan);
        EXPECT_EQ(Last("FSTV0900_P1_CFR_AUTOSCAN"), c.autoscan);
        EXPECT_EQ(Last("FSTV0900_P1_S1S2_SEQUENTIAL"), c.sequential);
        EXPECT_EQ(Last("RSTV0900_P1_SFRSTEP"), c.sfrstep);
    }
    const struct {
        uint32_t rate, carfreq, carhdr;
    } cold[] = {{1999999, 0x89, 0x40},
                {2000000, 0x4C, 0x20},
                {9999999, 0x4C, 0x20},
                {10000000, 0x4B, 0x20}};
    for (const auto& c : cold) {
        files.ClearJournal();
        StvSearchParams search;
        search.symbol_rate = c.rate;
        search.range = 10000000;
        search.start_type = StvSearchParams::kCold;
        Chip(0x31)->FE_StartSearch(search);
        EXPECT_EQ(WritesOf("RSTV0900_P1_CARFREQ"), std::vector<uint32_t>{c.carfreq}) << c.rate;
        EXPECT_EQ(WritesOf("RSTV0900_P1_CARHDR"), std::vector<uint32_t>{c.carhdr}) << c.rate;
    }
}

}  // namespace
}  // namespace Corvane
