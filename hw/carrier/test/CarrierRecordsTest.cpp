#include "hw/carrier/CarrierRecords.h"

#include <gtest/gtest.h>

#include "hw/carrier/test/CarrierBoard.h"
#include "runtime/test/LogCapture.h"

namespace Corvane {
namespace {

class CarrierRecordsTest : public CarrierBoard {};

TEST_F(CarrierRecordsTest, SynthesiserWordsOfEachFamily)
{
    struct Case {
        int model;
        double reference;
        uint32_t frequency;
        uint16_t integer;
        uint32_t fraction;
    } cases[] = {
        // Zenta and Pellam: f / ref and the remainder in 2^-28.
        {103, 50e6, 1234567890, 24, static_cast<uint32_t>(34567890 / 50e6 * 268435456.0)},
        {128, 50e6, 1234567890, 24, static_cast<uint32_t>(34567890 / 50e6 * 268435456.0)},
        // Ostro doubles up to 1,155,000,000 Hz included.
        {139, 100e6, 1155000000, 23, static_cast<uint32_t>((23.1 - 23) * 33554432.0)},
        {139, 100e6, 1155000001, 11, static_cast<uint32_t>((11.55000001 - 11) * 33554432.0)},
        // No reference yet: the words stay 0.
        {103, 0.0, 1234567890, 0, 0},
        {139, 0.0, 1155000000, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << " " << c.frequency);
        Program(c.model, kTdmaOptions);
        ScriptTx();
        tx.reference_hz = c.reference;
        std::unique_ptr<FrequencyInfo> info = MakeFrequencyInfo(GetPlatformFamily(), ext);
        ASSERT_NE(nullptr, info);
        info->SetFrequency(c.frequency);
        uint16_t integer = 9;
        uint32_t fraction = 9;
        info->GetCurrentWords(&integer, &fraction);
        EXPECT_EQ(c.integer, integer);
        EXPECT_EQ(c.fraction, fraction);
        board->Release();
    }
}

TEST_F(CarrierRecordsTest, PowerWordsOfEachFamily)
{
    // Ostro: the attenuation word is held at 47; the half step is the second word.
    Program(139, kTdmaOptions);
    cal.ostro_attenuation = 60;
    std::unique_ptr<PowerInfo> ostro = MakePowerInfo(6, ext);
    ostro->SetMaxPower(7);
    ostro->SetMinPower(-35);
    ostro->SetPower(-10);
    int32_t first = 0, second = 0;
    ostro->GetWordsA(&first, &second);
    EXPECT_EQ(47, first);
    EXPECT_EQ(1, second);
    cal.ostro_attenuation = 47;
    ostro->SetSecondPower(-10);
    ostro->GetWordsB(&first, &second);
    EXPECT_EQ(47, first);
    cal.ostro_attenuation = 46;
    ostro->SetPower(-10);
    ostro->GetWordsA(&first, nullptr);
    EXPECT_EQ(46, first);
    board->Release();

    // Zenta: the attenuation below the mid power, 0 when the power is above it.
    Program(103, kTdmaOptions);
    auto zenta = std::make_unique<ZentaPowerInfo>(ext);
    zenta->SetMaxPower(7);
    zenta->SetMinPower(-35);
    zenta->traffic_modulation = 3;
    zenta->SetMidPower(-10.0f, 1000000000u);
    cal.zenta_attenuations.clear();
    zenta->SetPower(-14.5f);
    zenta->SetPower(-11.0f);  // a whole step below
    zenta->SetPower(-5.0f);
    EXPECT_EQ((std::vector<int>{400, 100, 0}), cal.zenta_attenuations);
    zenta->GetWordsA(&first, nullptr);
    EXPECT_EQ(3, first);  // attenuation 0 + modulation 3
    board->Release();

    // Pellam: both words from the calibration with the modulation of the word set.
    Program(128, kTdmaOptions);
    std::unique_ptr<PowerInfo> pellam = MakePowerInfo(4, ext);
    pellam->SetMaxPower(7);
    pellam->SetMinPower(-35);
    pellam->traffic_modulation = 2;
    pellam->acquisition_modulation = 1;
    pellam->SetNominalPower(-12.5f);
    pellam->GetWordsA(&first, &second);
    EXPECT_EQ(-125, first);
    EXPECT_EQ(2, second);
    pellam->GetWordsB(&first, &second);
    EXPECT_EQ(1, second);
    EXPECT_EQ(nullptr, MakePowerInfo(2, ext));
}

TEST_F(CarrierRecordsTest, PowerLimitsAndCorrections)
{
    PowerInfo power(nullptr);
    power.SetMaxPower(7);
    power.SetMinPower(-35);
    power.SetNominalPower(-20);
    power.SetRequestedPower(-20);
    power.UpdatePowerCorrection(-15);
    EXPECT_FLOAT_EQ(-21.5f, power.GetPower());
    EXPECT_FLOAT_EQ(-21.5f, power.GetRequestedPower());
    EXPECT_TRUE(power.IsValid());
    // Below the minimum: invalid, the power held at the minimum.
    power.SetNominalPower(-34);
    power.UpdatePowerCorrection(-15);
    EXPECT_FLOAT_EQ(-35.0f, power.GetPower());
    EXPECT_FLOAT_EQ(-35.5f, power.GetRequestedPower());
    EXPECT_FALSE(power.IsValid());
    // Above the maximum likewise.
    power.UpdatePowerCorrection(500);
    EXPECT_FLOAT_EQ(7.0f, power.GetPower());
    EXPECT_FALSE(power.IsValid());
    // Exactly on a limit is valid.
    power.SetRequestedPower(7);
    EXPECT_TRUE(power.IsValid());
    power.SetRequestedPower(-35);
    EXPECT_TRUE(power.IsValid());
}

TEST_F(CarrierRecordsTest, ZentaMidPower)
{
    Program(103, kTdmaOptions);
    ScriptTx();
    tx.min_power = -30.0;
    struct Case {
        float mid, range;
        int hi, lo;
        float expected;
    } cases[] = {
        {-10.0f, 20.0f, 1500, -2000, 0.0f},  // a = 0 lies inside: whole dB of 0
        {-4.55f, 20.0f, 1500, -2000, 5.0f},  // a = 545 -> 5 dB (toward zero)
        {10.0f, 20.0f, 1500, -2000, 15.0f},  // above the bracket: its top
        // Below the bracket: t = -3000, a = -2500, (a - 2000) < t so k = a - t = 500;
        // lo - r x 100 = -4000 <= a - k = -3000: a = lo.
        {-35.0f, 20.0f, 1500, -2000, -20.0f},
        // A range of 1 dB: -2100 > -3000, so a = a + 100 - k = -2900.
        {-35.0f, 1.0f, 1500, -2000, -29.0f},
    };
    for (const Case& c : cases) {
        cal.bracket_max = c.hi;
        cal.bracket_min = c.lo;
        EXPECT_FLOAT_EQ(c.expected, ZentaAdjustMidPower(ext, c.mid, 1400000000u, c.range, false))
            << c.mid << " " << c.range;
    }
    // A minimum power far below: k = 2000, -4000 <= -4500 is false: -2500 + 2000 - 2000.
    tx.min_power = -50.0;
    EXPECT_FLOAT_EQ(-25.0f, ZentaAdjustMidPower(ext, -35.0f, 1400000000u, 20.0f, false));
    // Programming sends the calibration's word to the power device and returns it.
    cal.interpolated_powers.clear();
    EXPECT_EQ(1000 - 1250, ZentaProgramMidPower(ext, -12.5f, 1400000000u, false));
    EXPECT_EQ(std::vector<int>{-1250}, cal.interpolated_powers);
    EXPECT_EQ(std::vector<uint32_t>{static_cast<uint32_t>(-250)},
              Told(DEV_TX_POWER, E_Event_SetAlcdac));
}

// Below the bracket the step k is 2000 hundredths once a - 2000 reaches the minimum power,
// else a - t; each row lands one hundredth from a whole dB, so a step one off shows.
TEST_F(CarrierRecordsTest, ZentaMidPowerStepOnBothSidesOfTheMinimum)
{
    Program(103, kTdmaOptions);
    ScriptTx();
    cal.bracket_max = 1500;
    cal.bracket_min = -2000;
    struct Case {
        const char* what;
        double min_power;
        float range;
        float expected;
    } cases[] = {
        // a = -2500, t = -4500: a - 2000 = t, k = 2000; -2500 + 2001 - 2000 = -2499.
        {"a - 2000 at the minimum", -45.0, 20.01f, -24.0f},
        // -2500 + 2000 - 2000 = -2500.
        {"a - 2000 at the minimum, range 20", -45.0, 20.0f, -25.0f},
        // t = -4499: a - 2000 below it, k = a - t = 1999; -2500 + 2000 - 1999 = -2499.
        {"a - 2000 just below the minimum", -44.99, 20.0f, -24.0f},
        // t = -4501: k = 2000; -2500 + 2001 - 2000 = -2499.
        {"a - 2000 just above the minimum", -45.01, 20.01f, -24.0f},
    };
    for (const Case& c : cases) {
        tx.min_power = c.min_power;
        EXPECT_FLOAT_EQ(c.expected, ZentaAdjustMidPower(ext, -35.0f, 1400000000u, c.range, false))
            << c.what;
    }
}

TEST_F(CarrierRecordsTest, CopiesKeepTheirOwnRecords)
{
    Program(128, kTdmaOptions);
    ScriptTx();
    CarrierInfo a(ext, 4), b(ext, 4);
    a.id = 7;
    a.timing = 99;
    a.block_size_code = 2;
    a.timeslot_count = 12;
    a.power->SetMaxPower(7);
    a.power->SetMinPower(-35);
    a.power->SetNominalPower(-3);
    a.power->required_cn0 = 66.5f;
    a.frequency->SetNominalFrequency(1400000000);
    a.frequency->SetLimits(350, 70000);
    b.CopyFrom(a);
    EXPECT_EQ(7u, b.id);
    EXPECT_EQ(0, b.timing);
    EXPECT_EQ(2, b.block_size_code);
    EXPECT_EQ(12u, b.timeslot_count);
    EXPECT_FLOAT_EQ(-3.0f, b.power->GetPower());
    EXPECT_FLOAT_EQ(66.5f, b.power->required_cn0);
    EXPECT_EQ(1400000000u, b.frequency->GetNominalFrequency());
    EXPECT_EQ(70000, b.frequency->GetMaxOffset());
    EXPECT_NE(a.power.get(), b.power.get());
    CarrierInfo none(ext, 2);
    EXPECT_FALSE(none.HasRecords());
    none.CopyFrom(a);  // nothing to copy into
    none.ApplyPowerCorrection(10);
    EXPECT_EQ(7u, none.id);
}

}  // namespace
}  // namespace Corvane
