// The carrier configuration words of each board family, field by field: the carrier's
// synthesiser words, power words and frequency are fixed by the test's own records, each
// field is set to a value other than its default and to its maximum, and the word is
// checked to hold it at its own bits with every other bit as the unchanged carrier built it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "config/BoardIdentity.h"
#include "hw/burst/BurstConfigs.h"
#include "hw/burst/test/BurstBoard.h"
#include "hw/carrier/CarrierRecords.h"

namespace Corvane {
namespace {

// Width 32 has its own branch because shifting a 32-bit value by 32 is undefined in C++. Mask(24,
// 6) gives 0x3F << 24 = 0x3F000000.
uint32_t Mask(int first, int width)
{
    return (width == 32 ? 0xFFFFFFFFu : ((1u << width) - 1)) << first;
}

// Synthesiser words as the test gives them.
class FixedFrequency : public FrequencyInfo {
public:
    FixedFrequency(uint16_t integer, uint32_t fraction)
        : FrequencyInfo(nullptr), m_integer(integer), m_fraction(fraction)
    {}
    // The frequency argument is ignored, so a row that changes the carrier's frequency moves only
    // the bits chosen by frequency, such as band select, and leaves the synthesiser words alone.
    void ComputeSynthWords(int32_t, uint16_t* integer, uint32_t* fraction) override
    {
        *integer = m_integer;
        *fraction = m_fraction;
    }

private:
    uint16_t m_integer;
    uint32_t m_fraction;
};

// Power words as the test gives them, in both word sets.
class FixedPower : public PowerInfo {
public:
    FixedPower(int32_t first, int32_t second) : PowerInfo(nullptr), m_first(first), m_second(second)
    {}
    void ComputeWordsA(int32_t* first, int32_t* second) override
    {
        *first = m_first;
        *second = m_second;
    }
    // Both word sets give the same pair, so a row need not know which set a board family asks for;
    // what differs between families is where the two words are placed.
    void ComputeWordsB(int32_t* first, int32_t* second) override { ComputeWordsA(first, second); }

private:
    int32_t m_first;
    int32_t m_second;
};

// What the carrier's records and configuration hold.
struct Carrier {
    uint16_t integer = 0;
    uint32_t fraction = 0;
    int32_t first = 0;
    int32_t second = 0;
    // The default lies below the 1.5 GHz test cutoff and Pellam's 1.35 GHz, so the unchanged
    // carrier has band bit 31 clear. It also lies above Ostro's 1.155 GHz edge and the 1 GHz OOK
    // cutoff used there, so moving it changes the base words that Check expects.
    uint32_t frequency = 1200000000;
    uint32_t symbol_rate = 0;
    uint8_t iq_set = 0;
    int32_t power_setting = 0;  // the group's programmed mid-power word (Zenta)
};

// One row: change edits a default Carrier, word is the index into cw, first and width give the
// field's bits, and field is the value expected there after shifting down to bit 0. A value too
// wide for its field is listed with the part that remains.
struct Case {
    const char* what;
    std::function<void(Carrier&)> change;
    int word, first, width;
    uint32_t field;
};

// Given both as the calibration's crossover and as the transmit control's answer, so the two
// sources agree in the tests that leave them alone.
constexpr uint32_t kBandCutoff = 1500000000;

// Builds carrier words from records the test controls. MakeWithCarrier must run first, because
// Built replaces the records of carrier 0x101 in the group and copies the configuration at index
// 0, both of which exist only after the tables are fed and built.
class CarrierWordFieldsTest : public BurstBoard {
protected:
    // Makes the controller of the model with carrier 0x101 in the group and its
    // configuration at index 0.
    void MakeWithCarrier(int model, const std::string& options_text = "")
    {
        cal.band_crossover = static_cast<int>(kBandCutoff);
        ASSERT_NE(nullptr, Make(model, options_text));
        devices[DEV_TX_TXCTRL]->On(E_Event_GetTxBandSelectCutoff, [](void* d) {
            EventBlock::Write(d, Slots::kWord0, kBandCutoff);
        });
        // The version given to the tables, 4, is the one BuildConfigurations is asked for. The
        // single frame on carrier 0x101 puts that carrier at index 0, which the asserts below
        // confirm before Built relies on it.
        SiTables tables(4);
        tables.AddType(TdmaType());
        tables.AddFrame(0x101, 10000000, 4, {0});
        ASSERT_TRUE(tables.FeedTo(parser));
        ASSERT_TRUE(ctrl->BuildConfigurations(4));
        ASSERT_EQ(0x101, ctrl->CarrierConfigs()[0].carrier_id);
        ASSERT_NE(nullptr, group->FindCarrier(0x101));
    }

    // The carrier words built from the carrier changed by change.
    CarrierConfig Built(const std::function<void(Carrier&)>& change)
    {
        // Every call starts from a default Carrier and sets all of its records again, so nothing
        // of an earlier row carries over into the next.
        Carrier carrier;
        change(carrier);
        if (GetPlatformFamily() == 1) {
            // Setting the reference power programs the mid-carrier power again.
            cal.fix_interpolation = true;
            // With the interpolation fixed, the word programmed is the row's own value rather than
            // a calibrated one. The group keeps it between calls, so it is programmed on each
            // build, also when the row leaves it at 0.
            cal.interpolated_word = carrier.power_setting;
            EXPECT_TRUE(group->SetReferenceCarrierPower(0.0f));
            EXPECT_EQ(carrier.power_setting, group->GetPowerSetting());
        }
        // FindCarrier hands out a const pointer, and the cast lets the test swap the group's own
        // records in place, where BuildCarrierWords finds them. The frequency and powers are set
        // after the swap because they belong to the new objects; the power values do not matter,
        // as FixedPower returns its stored words whatever the power.
        CarrierInfo* info = const_cast<CarrierInfo*>(group->FindCarrier(0x101));
        info->frequency = std::make_unique<FixedFrequency>(carrier.integer, carrier.fraction);
        info->frequency->SetFrequency(carrier.frequency);
        info->power = std::make_unique<FixedPower>(carrier.first, carrier.second);
        info->power->SetPower(0.0f);
        info->power->SetSecondPower(0.0f);
        // A copy is changed and rebuilt, so the controller's table entry stays as MakeWithCarrier
        // left it. The copy keeps carrier id 0x101, while the symbol rate and I/Q set are replaced
        // by the row's values.
        CarrierConfig config = ctrl->CarrierConfigs()[0];
        config.symbol_rate = carrier.symbol_rate;
        config.iq_set = carrier.iq_set;
        ctrl->BuildCarrierWords(config);
        return config;
    }

    void Check(const std::vector<Case>& cases, const uint32_t (&base_words)[4])
    {
        // The base is first compared with literal words, because the rows only compare against it:
        // a bit wrong in both the base and a changed build would otherwise pass unnoticed.
        const CarrierConfig base = Built([](Carrier&) {});
        for (int w = 0; w < 4; ++w)
            EXPECT_EQ(base_words[w], base.cw[w]) << "cw_" << w + 1 << " of the unchanged carrier";
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const CarrierConfig built = Built(c.change);
            // For a field at bit 24 of width 6 the mask is 0x3F000000, so 0x25 must be read back
            // from 0x25000000. The complement must equal the base, which shows that an oversized
            // value does not spill into neighbouring bits.
            const uint32_t mask = Mask(c.first, c.width);
            EXPECT_EQ(c.field, (built.cw[c.word] & mask) >> c.first);
            EXPECT_EQ(base.cw[c.word] & ~mask, built.cw[c.word] & ~mask);
            // The other three words must not move at all, which is also how rows for values that
            // are not sent prove that they turn up nowhere else.
            for (int w = 0; w < 4; ++w) {
                if (w != c.word) {
                    EXPECT_EQ(base.cw[w], built.cw[w]) << "cw_" << w + 1;
                }
            }
        }
    }
};

TEST_F(CarrierWordFieldsTest, Zenta)
{
    MakeWithCarrier(132);
    // The symbol rate word is rate * 2^28 / 108000000, rounded down: 1000000 gives 2485513.48 and
    // so 2485513, and 107999999 gives 268435453.51 and so 0x0FFFFFFD. At 108000000 the result
    // reaches 2^28, whose low 28 bits are 0. A power setting of -2 is 0xFFFFFFFE, of which 18 bits
    // leave 0x3FFFE.
    const std::vector<Case> cases = {
        {"high band at the cutoff", [](Carrier& c) { c.frequency = kBandCutoff; }, 0, 31, 1, 1},
        {"below the cutoff", [](Carrier& c) { c.frequency = kBandCutoff - 1; }, 0, 31, 1, 0},
        {"first power word", [](Carrier& c) { c.first = 0x25; }, 0, 24, 6, 0x25},
        {"first power word at its maximum", [](Carrier& c) { c.first = 0x3F; }, 0, 24, 6, 0x3F},
        {"first power word's low 6 bits", [](Carrier& c) { c.first = 0x40 | 0x11; }, 0, 24, 6,
         0x11},
        {"second power word is not sent", [](Carrier& c) { c.second = 0x3F; }, 0, 24, 6, 0},
        {"integer word", [](Carrier& c) { c.integer = 0x5A; }, 0, 0, 8, 0x5A},
        {"integer word at its maximum", [](Carrier& c) { c.integer = 0xFF; }, 0, 0, 8, 0xFF},
        {"integer word's low 8 bits", [](Carrier& c) { c.integer = 0x1A5; }, 0, 0, 8, 0xA5},
        {"fractional word", [](Carrier& c) { c.fraction = 0x0123456; }, 1, 0, 28, 0x0123456},
        {"fractional word at its maximum", [](Carrier& c) { c.fraction = 0x0FFFFFFF; }, 1, 0, 28,
         0x0FFFFFFF},
        {"fractional word's low 28 bits", [](Carrier& c) { c.fraction = 0xF0000001; }, 1, 0, 28, 1},
        {"symbol rate", [](Carrier& c) { c.symbol_rate = 1000000; }, 3, 0, 28, 2485513},
        {"symbol rate at the word's maximum", [](Carrier& c) { c.symbol_rate = 107999999; }, 3, 0,
         28, 0x0FFFFFFD},
        {"symbol rate past the word", [](Carrier& c) { c.symbol_rate = 108000000; }, 3, 0, 28, 0},
        {"I/Q set is not sent", [](Carrier& c) { c.iq_set = 3; }, 3, 30, 2, 0},
        {"power setting", [](Carrier& c) { c.power_setting = 0x2A5A5; }, 2, 0, 18, 0x2A5A5},
        {"power setting at its maximum", [](Carrier& c) { c.power_setting = 0x3FFFF; }, 2, 0, 18,
         0x3FFFF},
        {"power setting's low 18 bits", [](Carrier& c) { c.power_setting = 0x7FFC0001; }, 2, 0,
         18, 1},
        {"negative power setting", [](Carrier& c) { c.power_setting = -2; }, 2, 0, 18, 0x3FFFE},
    };
    Check(cases, {0, 0, 0, 0});
    // cw_3 is the group's power setting, never the carrier id.
    EXPECT_EQ(0u, Built([](Carrier&) {}).cw[2] & 0xFFFC0000u);
}

// Zenta's band select without a usable calibration crossover goes by the assembly part
// number; a crossover of at least 1 Hz is compared with the frequency instead.
TEST_F(CarrierWordFieldsTest, ZentaBandSelectByPartNumber)
{
    MakeWithCarrier(132);
    const CarrierConfig base = Built([](Carrier&) {});
    // The rows sit on each side of an edge: 1.65 GHz for 0039, 1.4 GHz for 0921 and 0731, with the
    // edge itself counting as high. The digits are found anywhere in the part number, as the bare
    // "0731" shows. For "ASSY-0921-0039", 1.5 GHz is low because the 0039 edge applies; the 0921
    // edge would have made it high.
    struct Row {
        const char* part;
        int crossover;
        uint32_t frequency;
        uint32_t high;
    } rows[] = {
        {"ASSY-0039-01", 0, 1649999999, 0},
        {"ASSY-0039-01", 0, 1650000000, 1},
        {"ASSY-0921-01", 0, 1399999999, 0},
        {"ASSY-0921-01", 0, 1400000000, 1},
        {"ASSY-0731-01", 0, 1399999999, 0},
        {"ASSY-0731-01", 0, 1400000000, 1},
        {"0731", 0, 1399999999, 0},
        // "0039" is looked for first.
        {"ASSY-0921-0039", 0, 1500000000, 0},
        {"ASSY-0731-0039", 0, 1649999999, 0},
        // Any other part number is high band at every frequency.
        {"ASSY-0920-01", 0, 950000000, 1},
        {"ASSY-1234-01", 0, 950000000, 1},
        {"", 0, 0, 1},
        // A negative crossover is no crossover.
        {"ASSY-0039-01", -1, 1649999999, 0},
        {"ASSY-1234-01", -1, 950000000, 1},
        // A crossover of 1 Hz or more decides alone.
        {"ASSY-0039-01", 1, 950000000, 1},
        {"ASSY-0039-01", 1, 0, 0},
        {"ASSY-1234-01", 1000000000, 999999999, 0},
        {"ASSY-1234-01", 1000000000, 1000000000, 1},
        {"ASSY-0921-01", 1800000000, 1700000000, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.part) + " crossover " + std::to_string(row.crossover) +
                     " at " + std::to_string(row.frequency));
        // The part number takes effect when the identity is loaded again, so the assert makes sure
        // that the row runs with its own number and not the previous one.
        Item("assembly_part_number", row.part);
        ASSERT_TRUE(LoadBoardIdentity());
        ASSERT_STREQ(row.part, GetAssemblyPartNumber());
        // The crossover is changed after the controller was made, so the rows depend on it being
        // consulted at each build.
        cal.band_crossover = row.crossover;
        const uint32_t frequency = row.frequency;
        const CarrierConfig built = Built([frequency](Carrier& c) { c.frequency = frequency; });
        EXPECT_EQ(row.high, built.cw[0] >> 31);
        // Bit 31 is the only bit that part number, crossover and frequency may move; the rest of
        // cw_1 and the other words stay as the base.
        EXPECT_EQ(base.cw[0] & 0x7FFFFFFFu, built.cw[0] & 0x7FFFFFFFu);
        for (int w = 1; w < 4; ++w)
            EXPECT_EQ(base.cw[w], built.cw[w]) << "cw_" << w + 1;
    }
}

TEST_F(CarrierWordFieldsTest, Pellam)
{
    MakeWithCarrier(128);
    // Pellam compares with 1.35 GHz and not with kBandCutoff: 1350000001 is high although it is
    // below 1.5 GHz. The second power word sits at bit 24 and the first at bit 16, the reverse of
    // what the names suggest. The I/Q set shares cw_4 with the symbol rate, directly above its 28
    // bits.
    const std::vector<Case> cases = {
        {"high band above 1.35 GHz", [](Carrier& c) { c.frequency = 1350000001; }, 0, 31, 1, 1},
        {"1.35 GHz itself is low band", [](Carrier& c) { c.frequency = 1350000000; }, 0, 31, 1, 0},
        {"second power word", [](Carrier& c) { c.second = 0x25; }, 0, 24, 6, 0x25},
        {"second power word at its maximum", [](Carrier& c) { c.second = 0x3F; }, 0, 24, 6, 0x3F},
        {"second power word's low 6 bits", [](Carrier& c) { c.second = 0xC0 | 0x11; }, 0, 24, 6,
         0x11},
        {"first power word", [](Carrier& c) { c.first = 0x1A; }, 0, 16, 6, 0x1A},
        {"first power word at its maximum", [](Carrier& c) { c.first = 0x3F; }, 0, 16, 6, 0x3F},
        {"first power word's low 6 bits", [](Carrier& c) { c.first = 0x40 | 0x2B; }, 0, 16, 6,
         0x2B},
        {"integer word", [](Carrier& c) { c.integer = 0x5A; }, 0, 0, 8, 0x5A},
        {"integer word at its maximum", [](Carrier& c) { c.integer = 0xFF; }, 0, 0, 8, 0xFF},
        {"integer word's low 8 bits", [](Carrier& c) { c.integer = 0x3A5; }, 0, 0, 8, 0xA5},
        {"fractional word", [](Carrier& c) { c.fraction = 0x0123456; }, 1, 0, 28, 0x0123456},
        {"fractional word at its maximum", [](Carrier& c) { c.fraction = 0x0FFFFFFF; }, 1, 0, 28,
         0x0FFFFFFF},
        {"fractional word's low 28 bits", [](Carrier& c) { c.fraction = 0xF0000001; }, 1, 0, 28, 1},
        {"I/Q set", [](Carrier& c) { c.iq_set = 2; }, 3, 30, 2, 2},
        {"I/Q set at its maximum", [](Carrier& c) { c.iq_set = 3; }, 3, 30, 2, 3},
        {"symbol rate", [](Carrier& c) { c.symbol_rate = 1000000; }, 3, 0, 28, 2485513},
        {"symbol rate at the word's maximum", [](Carrier& c) { c.symbol_rate = 107999999; }, 3, 0,
         28, 0x0FFFFFFD},
        {"symbol rate past the word", [](Carrier& c) { c.symbol_rate = 108000000; }, 3, 0, 28, 0},
    };
    // Here cw_3 holds the carrier id, 0x101 from the tables, where Zenta has its power setting.
    Check(cases, {0, 0, 0x101, 0});
}

TEST_F(CarrierWordFieldsTest, Ostro)
{
    MakeWithCarrier(146, "[ODU]\nook_cutoff_frequency_Hz = 1000000000\n");
    // Ostro's integer word has 12 bits and its fractional word 25, since bit 25 of cw_2 marks the
    // low band. The row at exactly 1.155 GHz stays above the 1 GHz OOK cutoff, so it moves that
    // bit and nothing in cw_1.
    const std::vector<Case> cases = {
        {"high band at the cutoff", [](Carrier& c) { c.frequency = kBandCutoff; }, 0, 31, 1, 1},
        {"below the cutoff", [](Carrier& c) { c.frequency = kBandCutoff - 1; }, 0, 31, 1, 0},
        {"first power word", [](Carrier& c) { c.first = 0x25; }, 0, 25, 6, 0x25},
        {"first power word at its maximum", [](Carrier& c) { c.first = 0x3F; }, 0, 25, 6, 0x3F},
        {"first power word's low 6 bits", [](Carrier& c) { c.first = 0x40 | 0x11; }, 0, 25, 6,
         0x11},
        {"second power word", [](Carrier& c) { c.second = 1; }, 0, 23, 1, 1},
        {"second power word's low bit", [](Carrier& c) { c.second = 2; }, 0, 23, 1, 0},
        {"integer word", [](Carrier& c) { c.integer = 0x5A5; }, 0, 0, 12, 0x5A5},
        {"integer word at its maximum", [](Carrier& c) { c.integer = 0xFFF; }, 0, 0, 12, 0xFFF},
        {"integer word's low 12 bits", [](Carrier& c) { c.integer = 0xF123; }, 0, 0, 12, 0x123},
        {"fractional word", [](Carrier& c) { c.fraction = 0x0123456; }, 1, 0, 25, 0x0123456},
        {"fractional word at its maximum", [](Carrier& c) { c.fraction = 0x1FFFFFF; }, 1, 0, 25,
         0x1FFFFFF},
        {"fractional word's low 25 bits", [](Carrier& c) { c.fraction = 0xFE000001; }, 1, 0, 25, 1},
        {"low band at 1.155 GHz", [](Carrier& c) { c.frequency = 1155000000; }, 1, 25, 1, 1},
        {"1.155 GHz and 1 Hz is not low band", [](Carrier& c) { c.frequency = 1155000001; }, 1, 25,
         1, 0},
        {"symbol rate", [](Carrier& c) { c.symbol_rate = 1000000; }, 3, 0, 28, 2485513},
        {"symbol rate at the word's maximum", [](Carrier& c) { c.symbol_rate = 107999999; }, 3, 0,
         28, 0x0FFFFFFD},
        {"symbol rate past the word", [](Carrier& c) { c.symbol_rate = 108000000; }, 3, 0, 28, 0},
        {"I/Q set is not sent", [](Carrier& c) { c.iq_set = 3; }, 3, 30, 2, 0},
    };
    // OOK is off (bit 24 set) above the OOK cutoff.
    Check(cases, {1u << 24, 0, 0x101, 0});
    // The status follows the last carrier built, here one at the default 1.2 GHz: 1 goes with bit
    // 24 set, 0 with it clear.
    EXPECT_EQ(1, ctrl->GetOokStatus());
    // Below the OOK cutoff (and the low band's edge): OOK on, bit 24 clear.
    const CarrierConfig ook = Built([](Carrier& c) { c.frequency = 999999999; });
    EXPECT_EQ(0u, ook.cw[0]);
    // The two limits are independent: 999999999 Hz is below both, so the low band bit appears
    // together with OOK, while the build at 1 GHz keeps the low band bit and loses OOK.
    EXPECT_EQ(1u << 25, ook.cw[1]);
    EXPECT_EQ(0, ctrl->GetOokStatus());
    const CarrierConfig at = Built([](Carrier& c) { c.frequency = 1000000000; });
    EXPECT_EQ(1u << 24, at.cw[0]) << "OOK off at the OOK cutoff itself";
    EXPECT_EQ(1u << 25, at.cw[1]);
    EXPECT_EQ(1, ctrl->GetOokStatus());
}

}  // namespace
}  // namespace Corvane
