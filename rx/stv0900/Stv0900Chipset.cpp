/*
 * Programs an STV0900 satellite demodulator by silicon revision: register set-up, the start of a
 * signal search and the loop gains used after lock. ForChipId picks the class, and each later
 * revision builds on the one before, so an initialisation runs the older lists first and lets the
 * newer ones overwrite them. FE_StartSearch is the fixed skeleton of a search and calls virtual
 * steps for the parts that differ. The master clock must be set before a search, since the
 * symbol-rate and carrier words are scaled by it. Registers go by name through the shared
 * Stv0900Config, so the order of the writes is the order the chip sees.
 */
#include "rx/stv0900/Stv0900Chipset.h"

#include "hw/Wait.h"
#include "runtime/Print.h"
#include "rx/stv0900/Stv0900Config.h"
#include "rx/stv0900/Stv0900Names.h"

namespace Corvane {
namespace {

// One step of a register list. The name is resolved when the list is written, so a misspelt one
// shows up as a printed message at run time and not as a build error.
struct RegisterWrite {
    const char* name;
    uint32_t value;
};

// The initialisation lists: revision 1's, then what revision 2 adds after its TSGENERAL20
// write, then what revision 3 adds after revision 2's.
const RegisterWrite kCut1Sequence[] = {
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
// Written on top of revision 1's list, so a register named in both ends with the value here:
// CARHDR goes from 0x08 to 0x20 and GAINLLR_NF4 from 0x0C to 0x21. Registers missing here, such as
// AGC2REF, keep revision 1's value.
const RegisterWrite kCut2Sequence[] = {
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
// Written last, after both earlier lists. Some rows repeat what revision 2 already set
// (GAINLLR_NF4 to NF17 are the same), while others change it: DMDCFG3 goes 0x44, 0x68, 0xE8 over
// the three lists and KREFTMG 0xC1, 0x31, 0x5A. The FSTV0900 rows name fields rather than whole
// registers and take the same path through Write.
const RegisterWrite kCut3Sequence[] = {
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

// Takes the array by reference so that its length N is deduced and a list can grow without a count
// to maintain. Rows are written in order, and an unknown name is reported and skipped without
// ending the list.
template <size_t N>
void WriteAll(Stv0900Config* config, const RegisterWrite (&list)[N])
{
    for (const RegisterWrite& w : list)
        config->Write(w.name, w.value);
}

// The carrier-loop gains after lock by symbol-rate band (up to 3, 7, 15, 25, 45 MHz, above).
constexpr uint32_t kBandTop[] = {3000000, 7000000, 15000000, 25000000, 45000000};

// Gives the row, 0 to 5, of the gain tables in the OptimizeCarrierLoop methods. A rate equal to a
// band's top belongs to that band: 3000000 gives 0, 3000001 gives 1, 27500000 passes four tops and
// gives 4, and anything above 45000000 gives 5.
int BandOf(uint32_t symbol_rate)
{
    int band = 0;
    // The bound 5 is the length of kBandTop and is tested first, so the array is not read past its
    // end. A new band needs this number changed and a further row in each gain table.
    while (band < 5 && symbol_rate > kBandTop[band])
        ++band;
    return band;
}

}  // namespace

// The caller owns the returned object. The config pointer is kept but not owned, so it has to
// outlive the chipset.
Stv0900Chipset* Stv0900Chipset::ForChipId(int chip_id, Stv0900Config* config)
{
    // Tested from the highest revision down, so each test needs only a lower limit: 0x30 stops
    // here, 0x21 falls to the next test, and whatever is left, 0 included, becomes revision 1.
    if (chip_id > 0x2F)
        return new Stv0900Cut3(chip_id, config);
    if (chip_id > 0x1F)
        return new Stv0900Cut2(chip_id, config);
    return new Stv0900Cut1(chip_id, config);
}

// Scales the rate to s / m * 65536 in 32-bit arithmetic, dividing both by 100 or 1000 first so the
// product fits. With m = 135000000 and s = 27500000 this is 27500 * 65536 / 135000 = 13349, or
// 0x3425.
void Stv0900Chipset::SetSymbolRate(uint32_t m, uint32_t s)
{
    PrintLevel(4, "Stv0900Chipset::SetSymbolRate [%d]\n", static_cast<int>(s));
    uint32_t word = 0;
    // At the limit, 60000 * 65536 = 3932160000 still fits in 32 bits. Higher rates use the coarser
    // step of 1000, which fits up to 65535 * 65536, that is, for rates below 65536000.
    if (s <= 6000000) {
        // A clock that is unset or too small would divide by zero here; the word then stays 0 and
        // is written as such.
        if (m / 100)
            word = ((s / 100) * 65536) / (m / 100);
    } else if (m / 1000) {
        word = ((s / 1000) * 65536) / (m / 1000);
    }
    m_config->SetSymbolRateInit(word);
}

// Works from the word read back from the chip, so SetSymbolRate must have run before it. For
// 0x3425 (13349) the upper bound is 13416 + 0x8000 = 0xB468 and the lower 13281 + 0x8000 = 0xB3E1.
void Stv0900Chipset::SetSymbolRateBounds()
{
    uint32_t high = m_config->Read("RSTV0900_P1_SFRINIT1") & 0xFF;
    uint32_t low = m_config->Read("RSTV0900_P1_SFRINIT0") & 0xFF;
    uint32_t w = high * 256 + low;
    // Adding 500 rounds the upper bound to the nearest unit, while subtracting 500 moves the lower
    // one down before the division cuts it: 13282.255 becomes 13281.
    m_config->SetSymbolRateLimits((w * 1005 + 500) / 1000 + 0x8000,
                                  (w * 995 - 500) / 1000 + 0x8000);
}

// Acts for ids up to 0x11 only; 0x12 returns at once, and later revisions override it with an
// empty body.
void Stv0900Chipset::StopALL_S2_Modcod()
{
    if (m_chip_id > 0x11)
        return;
    PrintLevel(4, "Stv0900Chipset::StopALL_S2_Modcod\n");
    // The sixteen entries from MODCODLST0: the list registers and the fields between them.
    int first = StvIndexOf("RSTV0900_P1_MODCODLST0");
    // Steps by table index and not by name, so it depends on these sixteen entries staying next to
    // each other in the name table.
    for (int i = 0; i < 16; ++i)
        m_config->WriteIndex(first + i, 0xFF);
}

// Sets the enables and loop coefficients for 1 (DVB-S1 only), 2 (DVB-S2 only) or anything else
// (both). The DVB-S1 enable is off only for 2, and the DVB-S2 enable only for 1.
void Stv0900Chipset::SetSearchStandard(int standard)
{
    PrintLevel(4, "Stv0900Chipset::SetSearchStandard %d\n", standard);
    bool s1 = standard != 2;
    bool s2 = standard != 1;
    m_config->Write("FSTV0900_P1_DVBS1_ENABLE", s1);
    m_config->Write("FSTV0900_P1_DVBS2_ENABLE", s2);
    // ACLC and BCLC are cleared when only DVB-S2 is searched. Otherwise they get 0x1A and 0x09
    // again, the values of the initialisation list, so a DVB-S2 search leaves no zeros behind for
    // the next one.
    m_config->Write("RSTV0900_P1_ACLC", standard == 2 ? 0x00 : 0x1A);
    m_config->Write("RSTV0900_P1_BCLC", standard == 2 ? 0x00 : 0x09);
    if (standard == 1)
        m_config->Write("RSTV0900_P1_CAR2CFG", 0x22);
    else
        SetCarrier2Config();
}

// Runs the whole start sequence: stop, rate, standard, carrier loop, then the start command. It
// returns without waiting for lock. Settings from an earlier search or from OptimizeCarrierLoop
// are still in the chip, which is why values from the initialisation lists are written again here.
void Stv0900Chipset::FE_StartSearch(const StvSearchParams& search)
{
    PrintLevel(3, "%s::FE_StartSearch\n", Name());
    // Stop and reset.
    m_config->Write("RSTV0900_P1_DMDISTATE", 0x5C);
    // Written again for each search from the revision's own value: 0x88 for revision 1, 0x79 for 2
    // and 3.
    m_config->Write("RSTV0900_P1_CORRELABS", CorrelatorAbs());
    m_config->Write("FSTV0900_P1_RST_HWARE", 1);
    m_config->Write("FSTV0900_FRESVIT1", 0);
    // Symbol rate: a known rate gets its bounds, a blind search none.
    bool blind = search.start_type == StvSearchParams::kBlind;
    m_config->Write("RSTV0900_P1_TMGCFG2", blind ? 0x00 : 0x01);
    SetSearchSymbolRate(search.symbol_rate);
    // Has to follow SetSearchSymbolRate, because the bounds are computed from the SFRINIT
    // registers which that call fills.
    if (!blind)
        SetSymbolRateBounds();
    m_config->Write("FSTV0900_P1_SPECINV_CONTROL", search.inversion);
    m_config->Write("FSTV0900_P1_MANUAL_ROLLOFF", 1);
    SetSearchStandard(search.standard);
    m_config->Write("FSTV0900_P1_I2C_DEMOD_MODE", 0x1F);
    // Virtual: revision 1 writes only the carrier registers, while 2 and 3 also put the equalizer
    // registers back to their search values.
    SetUpCarrierLoop(search);
    // Start.
    if (search.start_type == StvSearchParams::kCold ||
        search.start_type == StvSearchParams::kWarm) {
        // With a known rate, the step and the scan fields are switched to 0 and the timing
        // thresholds raised. WriteBlindSearch sets each of these the other way, so the two paths
        // can follow each other in either order.
        m_config->Write("RSTV0900_P1_SFRSTEP", 0x00);
        m_config->Write("RSTV0900_P1_TMGTHRISE", 0xE0);
        m_config->Write("RSTV0900_P1_TMGTHFALL", 0xC0);
        m_config->Write("FSTV0900_P1_SCAN_ENABLE", 0);
        m_config->Write("FSTV0900_P1_CFR_AUTOSCAN", 0);
        m_config->Write("FSTV0900_P1_S1S2_SEQUENTIAL", 0);
        SetColdCarrierFrequency(search.symbol_rate);
        m_config->Write("RSTV0900_P1_DMDISTATE", 0x1F);
        // The start command comes after the set-up writes, and 0x1F goes into the same register
        // just before it. A cold start then uses 0x15 and a warm one 0x18.
        m_config->Write("RSTV0900_P1_DMDISTATE",
                        search.start_type == StvSearchParams::kCold ? 0x15 : 0x18);
    } else {
        StartBlindSearch();
    }
    // Hardware reset pulse.
    if (PulsesHardwareReset()) {
        // Drives the field to 0, holds it for 3 ms, then pulses it to 1 and back, so it ends at 0.
        // The wait blocks the caller. Ids 0x10 and 0x11 skip this block.
        m_config->Write("FSTV0900_P1_RST_HWARE", 0);
        WaitMilliseconds(3);
        m_config->Write("FSTV0900_P1_RST_HWARE", 1);
        m_config->Write("FSTV0900_P1_RST_HWARE", 0);
    }
}

// Chooses the carrier settings by rate; exactly 5000000 takes the lower branch. Shared by revision
// 1 and by id 0x20 of revision 2.
void Stv0900Chipset::WriteCarrierWindow(uint32_t symbol_rate)
{
    if (symbol_rate > 5000000) {
        m_config->Write("RSTV0900_P1_CARCFG", 0xC4);
        m_config->Write("RSTV0900_P1_RTCS2", 0x44);
    } else {
        m_config->Write("RSTV0900_P1_CARCFG", 0x44);
        // These four bytes form the limits 0x0FFF and 0xF000, which are +4095 and -4096 as signed
        // 16-bit numbers. The branch above leaves the limit registers as they were.
        m_config->Write("RSTV0900_P1_CFRUP1", 0x0F);
        m_config->Write("RSTV0900_P1_CFRUP0", 0xFF);
        m_config->Write("RSTV0900_P1_CFRLOW1", 0xF0);
        m_config->Write("RSTV0900_P1_CFRLOW0", 0x00);
        m_config->Write("RSTV0900_P1_RTCS2", 0x68);
    }
}

// Undoes the 0x41 that OptimizeCarrierLoop of revisions 2 and 3 leaves in EQUALCFG and PLHDEBUG,
// so a new search begins from 0x01 again. Standards 0 and 1 also get the two Viterbi writes; 2
// does not.
void Stv0900Chipset::SetUpEqualizer(int standard)
{
    m_config->Write("RSTV0900_P1_EQUALCFG", 0x01);
    m_config->Write("RSTV0900_P1_PLHDEBUG", 0x01);
    if (standard <= 1) {
        m_config->Write("RSTV0900_P1_VITSCALE", 0x02);
        m_config->Write("RSTV0900_P1_VAVSRVIT", 0x00);
    }
}

// Revision 1's version. A start offset of zero in CFRINIT centres the search on the tuned
// frequency.
void Stv0900Chipset::SetUpCarrierLoop(const StvSearchParams& search)
{
    // Only id 0x10 needs these two; it replaces the CARHDR value 0x08 from the initialisation
    // list.
    if (m_chip_id == 0x10) {
        m_config->Write("RSTV0900_P1_CORRELEXP", 0xAA);
        m_config->Write("RSTV0900_P1_CARHDR", 0x55);
    }
    WriteCarrierWindow(search.symbol_rate);
    m_config->Write("RSTV0900_P1_CFRINIT1", 0x00);
    m_config->Write("RSTV0900_P1_CFRINIT0", 0x00);
}

// The rate is unused here and in revision 2; the parameter is there for revision 3, which chooses
// by it.
void Stv0900Chipset::SetColdCarrierFrequency(uint32_t)
{
    m_config->Write("RSTV0900_P1_CARFREQ", 0xED);
}

// Passes the same CARFREQ, 0xED, as this revision's cold start.
void Stv0900Chipset::StartBlindSearch()
{
    WriteBlindSearch(0xED, 0, 0x73);
}

// The common blind start; revisions differ only in the three arguments. The thresholds 0x20 and
// 0x00 are those of the initialisation list, restored after a cold or warm start raised them.
void Stv0900Chipset::WriteBlindSearch(uint32_t carfreq, uint32_t sequential, uint32_t step)
{
    m_config->Write("RSTV0900_P1_TMGTHRISE", 0x20);
    m_config->Write("RSTV0900_P1_TMGTHFALL", 0x00);
    m_config->Write("FSTV0900_P1_SCAN_ENABLE", 1);
    m_config->Write("FSTV0900_P1_CFR_AUTOSCAN", 1);
    m_config->Write("RSTV0900_P1_CARFREQ", carfreq);
    m_config->Write("FSTV0900_P1_S1S2_SEQUENTIAL", sequential);
    m_config->Write("RSTV0900_P1_SFRSTEP", step);
    // Starts the search, so the scan set-up has to be in place by now. The field write after it
    // replaces the 0x1F that FE_StartSearch put there.
    m_config->Write("RSTV0900_P1_DMDISTATE", 0x5F);
    m_config->Write("FSTV0900_P1_I2C_DEMOD_MODE", 0);
}

// Picks the gains by symbol-rate band: 27500000 is band 4 and gives 0x2A and 0x09. Rates above 45
// MHz use the last row, which is all zeros.
void Stv0900Chipset::OptimizeCarrierLoop(const StvSearchParams& search)
{
    static const uint32_t kGains[6][2] = {{0x3C, 0x0B}, {0x2B, 0x2A}, {0x0B, 0x0A},
                                          {0x3A, 0x19}, {0x2A, 0x09}, {0x00, 0x00}};
    const uint32_t* gains = kGains[BandOf(search.symbol_rate)];
    m_config->Write("RSTV0900_P1_ACLC2S2Q", gains[0]);
    m_config->Write("RSTV0900_P1_ACLC2S28", gains[1]);
    m_config->Write("RSTV0900_P1_ACLC2S216A", 0x0C);
    m_config->Write("RSTV0900_P1_ERRCTRL1", 0x67);
}

void Stv0900Chipset::InitRegisters()
{
    WriteAll(m_config, kCut1Sequence);
}

void Stv0900Chipset::ReleaseI2cRepeater()
{
    m_config->Write("RSTV0900_P1_I2CRPT", 0x00);
}

// Inverts the clock output on id 0x12 alone; revisions 2 and 3 override this with nothing.
void Stv0900Chipset::SetClockOutput()
{
    if (m_chip_id == 0x12)
        m_config->Write("FSTV0900_CLKOUT3_XOR", 1);
}

void Stv0900Chipset::SetTsState()
{
    m_config->Write("RSTV0900_P1_TSSTATEM", 0x4A);
    m_config->Write("RSTV0900_P1_TSFIFO_SYNC_MODE", 0);
}

// Not virtual, so the revision is told apart by id: below 0x30 the mode is 0x10 at any rate. From
// 0x30 it is 0xC0 for 44 to 45 MHz, both ends included, and 0x00 elsewhere.
void Stv0900Chipset::SetTsClockMode(uint32_t symbol_rate)
{
    uint32_t mode = 0x10;
    if (m_chip_id > 0x2F)
        mode = symbol_rate >= 44000000 && symbol_rate <= 45000000 ? 0xC0 : 0x00;
    m_config->Write("RSTV0900_P1_TSCFGM", mode);
}

void Stv0900Chipset::SetTsDelay(bool acm)
{
    m_config->Write("RSTV0900_P1_TSDLYSET2", acm ? 0x60 : 0x00);
}

// Both modes are ignored, here and in the overrides: each revision writes one fixed value. This
// one replaces the 0x14 from the initialisation list.
void Stv0900Chipset::SetTS_Parallel_Serial(int, int)
{
    m_config->Write("RSTV0900_TSGENERAL", 0x10);
}

void Stv0900Chipset::SetCarrier2Config()
{
    m_config->Write("RSTV0900_P1_CAR2CFG", 0x26);
}

// Writes the same TSCFGM register as SetTsClockMode, so it must come after that call; in the other
// order its 0xC0 would be replaced by 0x10.
void Stv0900Chipset::SetLowRateTsSpeed(uint32_t symbol_rate)
{
    if (m_chip_id == 0x12 && symbol_rate < 3110000) {
        m_config->Write("RSTV0900_P1_TSCFGM", 0xC0);
        m_config->Write("RSTV0900_P1_TSSPEED", 0x1B);
    }
}

// Revision 2.

void Stv0900Cut2::InitRegisters()
{
    Stv0900Chipset::InitRegisters();
    // Id 0x20 gets 0x0C and later ids 0x40. Revision 3 comes through here as well and so gets
    // 0x40.
    m_config->Write("RSTV0900_TSGENERAL20", m_chip_id <= 0x20 ? 0x0C : 0x40);
    WriteAll(m_config, kCut2Sequence);
}

// Replaces the NOSCFG 0x1C and CORRELABS 0x88 left by revision 1's list, so it belongs after
// InitRegisters. The 0x79 must stay equal to CorrelatorAbs, which each search start writes to the
// same register.
void Stv0900Cut2::TuneCorrelator()
{
    m_config->Write("RSTV0900_P1_NOSCFG", 0x2C);
    m_config->Write("RSTV0900_P1_CORRELABS", 0x79);
    m_config->Write("RSTV0900_P1_CARHDR", 0x20);
}

void Stv0900Cut2::SetTS_Parallel_Serial(int, int)
{
    PrintLevel(4, "Stv0900Cut2::SetTS_Parallel_Serial Cut 2.0\n");
    m_config->Write("RSTV0900_TSGENERAL20", 0x00);
}

void Stv0900Cut2::SetUpCarrierLoop(const StvSearchParams& search)
{
    // Ids 0x21 to 0x2F leave the carrier window registers as they are.
    if (m_chip_id <= 0x20)
        WriteCarrierWindow(search.symbol_rate);
    m_config->Write("RSTV0900_P1_CFRINIT1", 0x00);
    m_config->Write("RSTV0900_P1_CFRINIT0", 0x00);
    SetUpEqualizer(search.standard);
}

// Needed although the initialisation list holds the same 0x38, because a blind search leaves 0x6A
// in this register.
void Stv0900Cut2::SetColdCarrierFrequency(uint32_t)
{
    m_config->Write("RSTV0900_P1_CARFREQ", 0x38);
}

void Stv0900Cut2::StartBlindSearch()
{
    WriteBlindSearch(0x6A, 1, 0x93);
}

// Same band lookup as revision 1 with other gains: 27500000 gives 0x3D and 0x3C. EQUALCFG and
// PLHDEBUG move from their search value 0x01 to 0x41.
void Stv0900Cut2::OptimizeCarrierLoop(const StvSearchParams& search)
{
    static const uint32_t kGains[6][2] = {{0x3E, 0x0C}, {0x2E, 0x0C}, {0x0E, 0x0C},
                                          {0x0E, 0x0C}, {0x3D, 0x3C}, {0x00, 0x00}};
    const uint32_t* gains = kGains[BandOf(search.symbol_rate)];
    m_config->Write("RSTV0900_P1_ACLC2S2Q", gains[0]);
    m_config->Write("RSTV0900_P1_ACLC2S28", gains[1]);
    m_config->Write("RSTV0900_P1_ACLC2S216A", 0x0C);
    m_config->Write("RSTV0900_P1_ERRCTRL1", 0x67);
    m_config->Write("RSTV0900_P1_EQUALCFG", 0x41);
    m_config->Write("RSTV0900_P1_PLHDEBUG", 0x41);
    m_config->Write("RSTV0900_P1_CARHDR", 0x20);
}

// Revision 3.

void Stv0900Cut3::InitRegisters()
{
    Stv0900Cut2::InitRegisters();
    WriteAll(m_config, kCut3Sequence);
}

void Stv0900Cut3::SetTsGeneral()
{
    m_config->Write("RSTV0900_TSGENERAL20", 0x40);
}

// Overwrites values from revision 2's list, for example SMAPCOEF4 from 0xFC to 0x68 and
// GAINLLR_SF1 from 0x23 to 0x28. It therefore has to run after InitRegisters, which would put the
// old ones back.
void Stv0900Cut3::LoadCut3Coefficients()
{
    static const RegisterWrite kCoefficients[] = {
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
    WriteAll(m_config, kCoefficients);
}

void Stv0900Cut3::SetTsState()
{
    m_config->Write("RSTV0900_P1_TSSTATEM", 0x4B);
    m_config->Write("RSTV0900_P1_TSFIFO_SYNC_MODE", 0x10);
}

// The flag is ignored: all three delay bytes are cleared, where the base class writes only the top
// one.
void Stv0900Cut3::SetTsDelay(bool)
{
    m_config->Write("RSTV0900_P1_TSDLYSET2", 0x00);
    m_config->Write("RSTV0900_P1_TSDLYSET1", 0x00);
    m_config->Write("RSTV0900_P1_TSDLYSET0", 0x00);
}

void Stv0900Cut3::SetTS_Parallel_Serial(int, int)
{
    m_config->Write("RSTV0900_TSGENERAL20", 0x40);
}

void Stv0900Cut3::SetTsSpeed()
{
    m_config->Write("RSTV0900_P1_TSSPEED", 0x14);
}

// Unlike the earlier revisions, derives the carrier limits from the requested range, and only for
// a cold start. Warm and blind starts leave the limit registers untouched.
void Stv0900Cut3::SetUpCarrierLoop(const StvSearchParams& search)
{
    m_config->Write("RSTV0900_P1_RTCS2", search.symbol_rate > 5000000 ? 0x44 : 0x68);
    m_config->Write("RSTV0900_P1_CFRINIT1", 0x00);
    m_config->Write("RSTV0900_P1_CFRINIT0", 0x00);
    if (search.start_type == StvSearchParams::kCold) {
        // The carrier search window: half the range plus 100 kHz, in clock units.
        double half = static_cast<double>(search.range) / 2 + 100000;
        uint64_t word = 0;
        // With a 10 MHz range and a 135 MHz clock, half is 5100000 and the word 5100000 * 65536 /
        // 135000000 = 2475, or 0x09AB. The product needs 64 bits. An unset clock gives 0, which
        // makes both limits zero.
        if (m_master_clock)
            word = (static_cast<uint64_t>(half) * 65536) / m_master_clock;
        m_config->SetCarrierLimits(static_cast<uint32_t>(word & 0xFFFF));
        m_config->Write("RSTV0900_P1_CFRINIT1", 0x00);
        m_config->Write("RSTV0900_P1_CFRINIT0", 0x00);
    }
    SetUpEqualizer(search.standard);
}

// Three bands: up to 1999999 uses 0x89 with header value 0x40, up to 9999999 uses 0x4C, and from
// 10000000 on 0x4B, the last two with 0x20. CARHDR is written each time because
// OptimizeCarrierLoop may have changed it.
void Stv0900Cut3::SetColdCarrierFrequency(uint32_t symbol_rate)
{
    uint32_t carfreq = 0x4B;
    uint32_t carhdr = 0x20;
    if (symbol_rate <= 1999999) {
        carfreq = 0x89;
        carhdr = 0x40;
    } else if (symbol_rate <= 9999999) {
        carfreq = 0x4C;
    }
    m_config->Write("RSTV0900_P1_CARFREQ", carfreq);
    m_config->Write("RSTV0900_P1_CARHDR", carhdr);
}

// Has four gains per band where earlier revisions have two and a fixed 0x0C: 27500000 gives 0x3A,
// 0x39, 0x2A and 0x2A.
void Stv0900Cut3::OptimizeCarrierLoop(const StvSearchParams& search)
{
    static const uint32_t kGains[6][4] = {{0x3B, 0x09, 0x09, 0x1B}, {0x2B, 0x09, 0x09, 0x1B},
                                          {0x0B, 0x09, 0x09, 0x1B}, {0x0B, 0x09, 0x3A, 0x3A},
                                          {0x3A, 0x39, 0x2A, 0x2A}, {0x00, 0x00, 0x00, 0x00}};
    const uint32_t* gains = kGains[BandOf(search.symbol_rate)];
    m_config->Write("RSTV0900_P1_ACLC2S2Q", gains[0]);
    m_config->Write("RSTV0900_P1_ACLC2S28", gains[1]);
    m_config->Write("RSTV0900_P1_ACLC2S216A", gains[2]);
    m_config->Write("RSTV0900_P1_ACLC2S232A", gains[3]);
    m_config->Write("RSTV0900_P1_ERRCTRL1", 0x67);
    m_config->Write("RSTV0900_P1_GAUSSR0", 0xAC);
    m_config->Write("RSTV0900_P1_CCIR0", 0x2C);
    m_config->Write("RSTV0900_P1_EQUALCFG", 0x41);
    m_config->Write("RSTV0900_P1_PLHDEBUG", 0x41);
    m_config->Write("RSTV0900_P1_CARHDR", m_chip_id == 0x30 ? 0x10 : 0x20);
}

}  // namespace Corvane
