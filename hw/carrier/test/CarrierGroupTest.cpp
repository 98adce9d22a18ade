/*
 * Drives the carrier group through its life on a scripted board: reading options, building
 * carriers from a superframe's tables, then moving their power, frequency and timing by hub
 * corrections, and finally its console commands and the modem control interface. Most tests follow
 * one path: Start programs the board and runs Init, AddCarriers turns a Superframe into carriers,
 * a correction is applied, and the result is read from the carrier records, the events the devices
 * were sent, the log or the reports. The group is a single shared instance, so a test that starts
 * it repeatedly destroys it and releases the board between rounds. Expected powers come from one
 * sum: reference power plus the carrier's required C/N0 minus the reference carrier's.
 */
#include "hw/carrier/CarrierGroup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "hw/HwConsole.h"
#include "hw/TxMuteOwners.h"
#include "hw/carrier/test/CarrierBoard.h"
#include "oob/FctRcs.h"
#include "oob/SctRcs.h"
#include "oob/TctRcs.h"
#include "runtime/test/LogCapture.h"
#include "runtime/test/TextSink.h"

namespace Corvane {
namespace {

// One carrier of a superframe: its frame id, centre frequency (100 Hz units) and the TCT
// threshold of its traffic timeslot (C/N = (threshold - 120) / 5 dB).
struct Carrier {
    uint16_t id;
    uint32_t centre;
    // Threshold 120 means 0 dB, 130 means 2 dB and 140 means 4 dB; the tests use these three
    // values.
    uint8_t threshold;
};

// The three tables AddCarriers reads, consistent with each other: the SCT lists the ids, the FCT
// holds a frame for each, and the frames' slot entries point into the TCT. Tests break one link on
// purpose afterwards.
struct Superframe {
    SctRcs sct;
    FctRcs fct;
    TctRcs tct;

    // The symbol rate applies to the traffic slots alone; the acquisition slot keeps 500000. At
    // the default 1 Msym/s the rate adds 10 x log10(1000000) = 60 dB, so a C/N of 2 dB becomes a
    // C/N0 of 62.
    explicit Superframe(std::vector<Carrier> carriers, uint32_t symbol_rate = 1000000)
    {
        // In units of 100 Hz, like the carriers' centres: 14000000 is 1.4 GHz.
        sct.SetCentreFrequency(14000000);
        TctRcs::Entry acq;
        acq.upstream_mode_type = TctRcs::kAcq;
        acq.symbol_rate = 500000;
        // The entry's number in the TCT is what a frame's slot refers to, narrowed here to the one
        // byte a slot entry has for it. All carriers share this acquisition entry.
        const uint8_t acq_id = static_cast<uint8_t>(tct.FindMatchingEntry(acq));
        for (const Carrier& c : carriers) {
            sct.AddId(c.id);
            TctRcs::Entry traffic;
            traffic.upstream_mode_type = TctRcs::kTdma;
            traffic.symbol_rate = symbol_rate;
            traffic.spread = 0;
            traffic.threshold_c_n = c.threshold;
            traffic.block_size = 1;
            traffic.modulation = 1;
            // Carriers with different thresholds need different traffic entries, since the
            // threshold is where a carrier's required C/N comes from.
            const uint8_t traffic_id = static_cast<uint8_t>(tct.FindMatchingEntry(traffic));
            FctRcs::Frame frame;
            frame.frame_id = c.id;
            frame.centre_frequency = c.centre;
            frame.timeslot_count = 8;
            // The acquisition slot comes before the traffic slot, and the group must take values
            // from both: the acquisition symbol rate from this one, the required C/N from the
            // next.
            frame.entries.push_back({acq_id, 0});
            frame.entries.push_back({traffic_id, 7});
            fct.AddFrame(frame);
        }
    }
};

// Reference power -20 dBm with the frequency algorithm off, which makes the LFO limit -1. The text
// ends inside [LOCAL_FREQ_CTRL], so options appended to it have to open their own section.
constexpr char kPellam[] =
    "[MODEM_PARAMETERS]\ntx_power_in_dbm = -20\n[LOCAL_FREQ_CTRL]\nenable_algo = 0\n";

class CarrierGroupTest : public CarrierBoard {
protected:
    // A missing carrier gives NAN, which equals nothing, so a comparison with it fails instead of
    // passing by chance or dereferencing null.
    float PowerOf(uint32_t id) const
    {
        const CarrierInfo* c = group->FindCarrier(id);
        return c ? c->power->GetPower() : NAN;
    }
    // A failed lookup is recorded as a test failure and the function still returns 0. Id 0 reads
    // the working carrier, not one from the superframe. The frequencies used here, up to 1.5 GHz,
    // fit a signed 32-bit value.
    uint32_t FrequencyOf(uint32_t id) const
    {
        int32_t f = 0;
        EXPECT_TRUE(group->GetCarrierFrequency(id, &f));
        return static_cast<uint32_t>(f);
    }
};

// The cap defaults to 7 dBm and the floor to -35. A max_power_level_in_db_pn of -99 counts as not
// set, so max_power_level_in_db decides; with any other value tried here (-5) the first option
// wins over the 3 of the second.
TEST_F(CarrierGroupTest, ReloadPowerLimits)
{
    struct Case {
        const char* ucp;
        float cap, floor;
    } cases[] = {
        {"", 7.0f, -35.0f},
        {"max_power_level_in_db_pn = -99\n", 7.0f, -35.0f},
        {"max_power_level_in_db_pn = -99\nmax_power_level_in_db = 3\n", 3.0f, -35.0f},
        {"max_power_level_in_db_pn = -5\nmax_power_level_in_db = 3\n", -5.0f, -35.0f},
        {"min_power_level_in_db = -30\n", 7.0f, -30.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ucp);
        // The script belongs to the fixture and outlives each group, so caps recorded in the
        // previous round would otherwise still be in the list compared below.
        cal.max_powers.clear();
        Start(128, std::string(kPellam) + "[UCP]\n" + c.ucp);
        EXPECT_TRUE(init_result);
        EXPECT_FLOAT_EQ(c.cap, group->GetMaxPower());
        EXPECT_FLOAT_EQ(c.floor, group->GetMinPower());
        // The calibration receives the cap as one double.
        EXPECT_EQ(std::vector<double>{c.cap}, cal.max_powers);
        // The reference carrier's own power record must carry the same cap as the group.
        EXPECT_FLOAT_EQ(c.cap, group->GetReferenceRecord()->power->GetMaxPower());
        // Instance would otherwise hand the next round the old group with its old limits. The
        // group goes before the board it works on.
        CarrierGroup::DestroyInstance();
        board->Release();
    }
}

// Models 103 and 128 compensate by default with alpha 0.375 up to 4 dB; 139 has both at zero, so
// no compensation. The values are exact in binary, hence the plain equality.
TEST_F(CarrierGroupTest, ReloadDefaultsOfEachFamily)
{
    struct Case {
        int model;
        double alpha, limit;
    } cases[] = {{103, 0.375, 4.0}, {128, 0.375, 4.0}, {139, 0.0, 0.0}};
    for (const Case& c : cases) {
        Start(c.model, "[LOCAL_FREQ_CTRL]\nenable_algo = 0\n");
        EXPECT_TRUE(init_result) << c.model;
        EXPECT_EQ(c.alpha, group->GetAlpha()) << c.model;
        EXPECT_EQ(c.limit, group->GetLimit()) << c.model;
        // 170-byte QPSK 6/7 at 1 Msym/s: 78 + 600 tenths.
        EXPECT_FLOAT_EQ(67.8f, group->GetReferenceRecord()->power->required_cn0);
        CarrierGroup::DestroyInstance();
        board->Release();
    }
    // A block size without a class takes 170's; 438 its own.
    Start(128, "[MODEM_PARAMETERS]\nref_carrier_fec_block_size = 200\n");
    EXPECT_FLOAT_EQ(67.8f, group->GetReferenceRecord()->power->required_cn0);
    CarrierGroup::DestroyInstance();
    board->Release();
    Start(128, "[MODEM_PARAMETERS]\nref_carrier_fec_block_size = 438\n");
    // 6.6 dB for this block size plus 60 dB for 1 Msym/s.
    EXPECT_FLOAT_EQ(66.6f, group->GetReferenceRecord()->power->required_cn0);
}

TEST_F(CarrierGroupTest, TransmitterWaitsForTheFll)
{
    // Capturing has to begin before Start, because Init itself logs the mute.
    LogCapture log;
    Start(128, "");  // no LOCAL_FREQ_CTRL: the algorithm is enabled
    ASSERT_TRUE(init_result);
    EXPECT_TRUE(log.HasPart("Tx Muted:Waiting for NCR-10M fll to lock\n"));
    EXPECT_TRUE(ext->IsTxMutedForFll());
    EXPECT_TRUE(ext->GetMuteOwners()->IsMuted());
    // The 50 is the transmit control's scripted answer, which shows that Init asked the device.
    EXPECT_EQ(50, group->GetLfoLimit());
    EXPECT_EQ(1, ext->GetLfoAlgorithm());

    EventBlock block;
    // The first drift reading is what counts as the lock; its value, 120, is also kept as the FLL
    // value.
    block.Set(Slots::kInt0, int32_t{120});
    ASSERT_TRUE(SendToExt(E_Event_DualClkDriftPPB, &block));
    EXPECT_TRUE(log.HasPart("Tx UnMuted:NCR-10M FLL Locked\n"));
    EXPECT_FALSE(ext->IsTxMutedForFll());
    EXPECT_FALSE(ext->GetMuteOwners()->IsMuted());
    EXPECT_EQ(120, group->GetFllValue());
    // Dropping the first unmute line lets the check below prove that a second reading logs
    // nothing.
    log.lines.clear();
    ASSERT_TRUE(SendToExt(E_Event_DualClkDriftPPB, &block));
    EXPECT_FALSE(log.HasPart("UnMuted")) << "logged once";
}

// The transmit control's limit of 50 is taken when the algorithm is enabled and its number is 1.
// Switched off, or with algorithm 2, the limit is -1, although the algorithm number is still kept
// as configured.
TEST_F(CarrierGroupTest, LfoLimitByConfiguration)
{
    struct Case {
        const char* options;
        int32_t limit;
        uint16_t algorithm;
    } cases[] = {
        {"", 50, 1},
        {"[LOCAL_FREQ_CTRL]\nenable_algo = 0\n", -1, 1},
        {"[LOCAL_FREQ_CTRL]\nenable_algo = 1\nlfo_correction_algo = 2\n", -1, 2},
        {"[LOCAL_FREQ_CTRL]\nlfo_correction_algo = 1\n", 50, 1},  // family 4: enabled
    };
    for (const Case& c : cases) {
        Start(128, c.options);
        EXPECT_EQ(c.limit, group->GetLfoLimit()) << c.options;
        EXPECT_EQ(c.algorithm, group->GetLfoAlgorithm()) << c.options;
        CarrierGroup::DestroyInstance();
        board->Release();
    }
    // Off family 4 the group's default is off.
    Start(139, "[LOCAL_FREQ_CTRL]\nlfo_correction_algo = 1\n");
    // The same options gave 50 on model 128, so the difference is the default of enable_algo.
    EXPECT_EQ(-1, group->GetLfoLimit());
}

// The FLL value stops at 65536 either way, while the ODU part is worked out from the raw reading:
// 2 x 70000 / 1000 = 140. Computed from the clamped value it would be 131. The sign comes from
// tx_specinv.
TEST_F(CarrierGroupTest, FllValueIsClampedButTheOduPartIsNot)
{
    Start(128, "[ODU]\nodu_tx_10_mhz = 1\n[FREQ_TRANS]\nup_translation = 2\n"
               "[MODEM_PARAMETERS]\ntx_specinv = 1\n");
    group->SetFllOffset(70000);
    EXPECT_EQ(65536, group->GetFllValue());
    EXPECT_EQ(-140, group->GetFllOduPart());  // 2 x 70000 x -1 / 1000
    group->SetFllOffset(-70000);
    EXPECT_EQ(-65536, group->GetFllValue());
    EXPECT_EQ(140, group->GetFllOduPart());

    TextSink out;
    group->PrintLfo(out);
    EXPECT_NE(std::string::npos, out.text.find("Spectral Inversion: True\r\n")) << out.text;
    // SetFllOffset above was the first reading, so it has already lifted the mute that Init sets
    // while the algorithm is enabled.
    EXPECT_NE(std::string::npos, out.text.find("Tx Mute State: Unmuted\n"));
    EXPECT_NE(std::string::npos, out.text.find("Freq Offset Correction: Continuous\r\n"));
    EXPECT_NE(std::string::npos, out.text.find("Local Freq Offset Correction Limit: 50\r\n"));
}

TEST_F(CarrierGroupTest, CarriersFromTheSuperframe)
{
    Start(128, kPellam);
    Superframe sf({{3, 14000000, 130}, {1, 15000000, 140}});
    sf.sct.AddId(3);  // listed twice: one carrier
    sf.sct.AddId(9);  // listed without an FCT frame: no carrier
    // A missing table is refused before any carrier is made; the full call below still succeeds.
    EXPECT_FALSE(group->AddCarriers(nullptr, &sf.fct, &sf.tct));
    EXPECT_FALSE(group->AddCarriers(&sf.sct, nullptr, &sf.tct));
    ASSERT_TRUE(group->AddCarriers(&sf.sct, &sf.fct, &sf.tct));
    EXPECT_EQ(2u, group->GetCarrierCount());
    const CarrierInfo* c3 = group->FindCarrier(3);
    ASSERT_NE(nullptr, c3);
    EXPECT_EQ(1400000000u, c3->frequency->GetNominalFrequency());
    // The limits scale with the nominal frequency: a quarter of a millionth of 1.4 GHz is 350 Hz
    // per step, and fifty millionths are 70000 Hz in total. At 1.5 GHz the same ratios give 375
    // and 75000.
    EXPECT_EQ(350, c3->frequency->GetMaxStep());
    EXPECT_EQ(70000, c3->frequency->GetMaxOffset());
    EXPECT_EQ(8u, c3->timeslot_count);
    EXPECT_EQ(1, c3->block_size_code);
    EXPECT_EQ(500000, c3->power->acquisition_symbol_rate);
    EXPECT_FLOAT_EQ(2.0f, c3->power->required_cn);
    EXPECT_FLOAT_EQ(62.0f, c3->power->required_cn0);
    // Reference -20 dBm at 67.8 dB-Hz: a carrier needing 62 gets 5.8 dB less.
    EXPECT_FLOAT_EQ(-25.8f, PowerOf(3));
    // Threshold 140 is 4 dB, so 64 dB-Hz: -20 + 64 - 67.8 = -23.8.
    EXPECT_FLOAT_EQ(-23.8f, PowerOf(1));
    // The median of 1.4 and 1.5 GHz went to the transmit control.
    EXPECT_EQ(1450000000u, group->GetCentreFrequency());
    EXPECT_EQ(std::vector<uint32_t>{1450000000u}, Told(DEV_TX_TXCTRL, E_Event_SetMedianFreq));
    // While no correction has named a carrier the nominal id is 0, and the group's headroom reads
    // 255 instead of a real figure. A single carrier's headroom is available all the same.
    EXPECT_EQ(0u, group->GetNominalCarrierId());
    uint8_t headroom = 0;
    EXPECT_TRUE(group->GetPowerHeadroom(&headroom));
    EXPECT_EQ(255, headroom);
    EXPECT_EQ(255, ext->GetCarrierGroupRounded());
    EXPECT_TRUE(group->GetCarrierPowerHeadroom(3, &headroom));
    EXPECT_EQ(2 * 32, headroom);  // 2 x floor(7 + 25.8)
    // An unknown id still returns true; the headroom of 0 is the sole sign that there is no such
    // carrier.
    EXPECT_TRUE(group->GetCarrierPowerHeadroom(77, &headroom));
    EXPECT_EQ(0, headroom);
}

TEST_F(CarrierGroupTest, TimeslotMissingFromTheTctEndsItsFrame)
{
    Start(128, kPellam);
    Superframe sf({{3, 14000000, 130}});
    FctRcs::Frame frame = *sf.fct.FindFrame(3);
    // Put in front of the good entries, the unknown id 200 shows that reading stops at the bad
    // slot rather than skipping it. The carrier itself is still made, with its C/N0 left at -40.
    frame.entries.insert(frame.entries.begin(), FctRcs::SlotEntry{200, 0});
    sf.fct.AddFrame(frame);
    LogCapture log;
    ASSERT_TRUE(group->AddCarriers(&sf.sct, &sf.fct, &sf.tct));
    ASSERT_EQ(1u, group->GetCarrierCount());
    EXPECT_FLOAT_EQ(-40.0f, group->FindCarrier(3)->power->required_cn0) << "nothing read";
    EXPECT_TRUE(log.HasPart("Unknown payload type\n"));
}

TEST_F(CarrierGroupTest, LfoWithinTheCarriersLimits)
{
    // Limit -1: the LFO follows the FLL within the step, holds beyond it, and is dropped
    // past the maximum offset.
    Start(128, kPellam);
    Superframe sf({{3, 15000000, 130}});
    ASSERT_TRUE(group->AddCarriers(&sf.sct, &sf.fct, &sf.tct));
    const uint32_t nominal = 1500000000u;  // step 375 Hz, offset 75000 Hz
    // With one carrier the median is that carrier's own frequency, which keeps the arithmetic
    // below simple.
    ASSERT_EQ(nominal, group->GetCentreFrequency());
    // The rows build on each other and cannot be reordered: each one starts from the value the row
    // before left behind. 200 x 11444 / 7630 is 299.97, cut to 299.
    struct Step {
        int32_t fll;
        int32_t lfo;  // of the carrier after the update
    } steps[] = {
        {200, 299},    // 200 x 11444 / 7630
        {-200, 299},   // a jump of 598 > 375: the last applied value (299)
        {-200, -299},  // applied now moved to -299: within the step
        {65536, 0},    // 98295 Hz beyond the maximum offset: no LFO at all
    };
    for (const Step& s : steps) {
        group->SetFllOffset(s.fll);
        // Applying a UCP offset of 0 recomputes the carrier frequencies, so the FLL value just set
        // shows up in them. It has to come second.
        group->SetUcpFrequencyOffset(0);
        EXPECT_EQ(nominal + s.lfo, FrequencyOf(3)) << s.fll;
    }
    // Reading the flag also clears it, so a change is seen by one reader.
    EXPECT_TRUE(group->TakeFrequencyChangedFlag());
    EXPECT_FALSE(group->TakeFrequencyChangedFlag());
    // A UCP frequency offset adds to the nominal frequency.
    group->SetFllOffset(0);
    group->SetUcpFrequencyOffset(-1234);
    // Repeating the offset shows that it replaces the earlier one: the result is 1234 Hz below
    // nominal, not 2468.
    group->SetUcpFrequencyOffset(-1234);
    EXPECT_EQ(nominal - 1234, FrequencyOf(3));
}

TEST_F(CarrierGroupTest, LfoSlewsByTheCorrectionLimit)
{
    // To be set before Start, since Init queries the limit and the group keeps the answer.
    tx.lfo_limit = 100;
    // kPellam does not fit here: it switches the algorithm off, and the limit would be -1 instead
    // of 100.
    Start(128, "[MODEM_PARAMETERS]\ntx_power_in_dbm = -20\n");
    Superframe sf({{3, 15000000, 130}});
    ASSERT_TRUE(group->AddCarriers(&sf.sct, &sf.fct, &sf.tct));
    group->SetFllOffset(200);  // a = 299, up from 0: at most 100 at once
    group->SetUcpFrequencyOffset(0);
    EXPECT_EQ(1500000100u, FrequencyOf(3));
    group->SetFllOffset(-200);  // e = -598, beyond the step: no move
    group->SetUcpFrequencyOffset(0);
    EXPECT_EQ(1500000299u, FrequencyOf(3));
}

// A carrier's power is the nominal carrier's power plus the C/N0 difference plus alpha times the
// size of that difference, counted up to the limit. The extra part is added for weaker and
// stronger carriers alike.
TEST_F(CarrierGroupTest, UcpCompensationFollowsTheCn0Difference)
{
    Start(128, kPellam);
    // Required C/N 2, 4 and 0 dB at one symbol rate: +2 and -2 dB from carrier 3.
    Superframe sf({{3, 14000000, 130}, {4, 14100000, 140}, {5, 14200000, 120}});
    ASSERT_TRUE(group->AddCarriers(&sf.sct, &sf.fct, &sf.tct));
    const float current = PowerOf(3);
    // Arguments are the power correction in tenths of dB, the frequency offset in Hz, the timing
    // value and the id of the nominal carrier.
    EXPECT_EQ(1u, group->ApplyUcpCorrection(0.0f, 0, 0, 3));
    EXPECT_EQ(3u, group->GetNominalCarrierId());
    // The first nominal power adds alpha x limit.
    const float nominal = PowerOf(3);
    // Alpha 0.375 x limit 4 = 1.5 dB, so the power goes from -25.8 to -24.3 dBm.
    EXPECT_FLOAT_EQ(current + 1.5f, nominal);
    // 2 + 0.375 x 2 = 2.75.
    EXPECT_FLOAT_EQ(nominal + 2.75f, PowerOf(4));
    // -2 + 0.375 x 2 = -1.25: the difference is negative, the compensation is not.
    EXPECT_FLOAT_EQ(nominal - 1.25f, PowerOf(5));
    // Requested powers follow the plain difference.
    EXPECT_FLOAT_EQ(nominal + 2.0f, group->FindCarrier(4)->power->GetRequestedPower());
    // Timing and frequencies are re-applied with every correction.
    EXPECT_EQ(std::vector<uint32_t>{0}, Told(DEV_TX_TXCTRL, E_Event_AdjFSD));
    uint8_t headroom = 0;
    group->GetPowerHeadroom(&headroom);
    // Now that there is a nominal carrier the headroom is a real figure in half dB steps: floor(7
    // + 24.3) = 31, doubled to 62.
    EXPECT_EQ(static_cast<uint8_t>(2 * std::floor(7 - nominal)), headroom);

    // The same carrier with power 0: nothing but timing and frequencies.
    group->ApplyUcpCorrection(0.0f, 500, 9, 3);
    EXPECT_FLOAT_EQ(nominal, PowerOf(3));
    EXPECT_EQ((std::vector<uint32_t>{0, 9}), Told(DEV_TX_TXCTRL, E_Event_AdjFSD));
    EXPECT_EQ(1400000500u, FrequencyOf(3));
    // A correction of +1 dB moves all.
    group->ApplyUcpCorrection(10.0f, 0, 0, 3);
    EXPECT_FLOAT_EQ(nominal + 1.0f, PowerOf(3));
    EXPECT_FLOAT_EQ(nominal + 3.75f, PowerOf(4));
    // Naming carrier 4: the others follow it.
    group->ApplyUcpCorrection(0.0f, 0, 0, 4);
    // Taken from the group after the change, because only the distances of the other carriers from
    // the new nominal one are under test.
    const float four = PowerOf(4);
    EXPECT_FLOAT_EQ(four - 2.0f + 0.75f, PowerOf(3));
    EXPECT_FLOAT_EQ(four - 4.0f + 4 * 0.375f, PowerOf(5));  // 4 dB below: the limit
    // An unknown carrier: back to the reference.
    group->ApplyUcpCorrection(0.0f, 0, 0, 99);
    EXPECT_EQ(0u, group->GetNominalCarrierId());
    // The accumulated corrections are dropped: the carrier is back at the -25.8 dBm it had when it
    // was created.
    EXPECT_FLOAT_EQ(-20.0f + 62.0f - 67.8f, PowerOf(3));
}

// A positive correction counts twice when a carrier first becomes nominal: 20 tenths add 2 dB to
// the starting power and 2 dB as the correction, ending at -25.8 + 1.5 + 4 = -20.3. A negative one
// counts once: -25.8 + 1.5 - 2 = -26.3.
TEST_F(CarrierGroupTest, FirstNominalPowerAddsOnlyAPositiveUcpOffset)
{
    struct Case {
        float tenths;
        float added;  // beyond the compensation's 1.5 dB, including the correction itself
    } cases[] = {{20.0f, 2.0f + 2.0f}, {-20.0f, -2.0f}, {0.0f, 0.0f}};
    for (const Case& c : cases) {
        Start(128, kPellam);
        Superframe sf({{3, 14000000, 130}});
        ASSERT_TRUE(group->AddCarriers(&sf.sct, &sf.fct, &sf.tct));
        const float current = PowerOf(3);
        group->ApplyUcpCorrection(c.tenths, 0, 0, 3);
        EXPECT_FLOAT_EQ(current + 1.5f + c.added, PowerOf(3)) << c.tenths;
        CarrierGroup::DestroyInstance();
        board->Release();
    }
}

// The map gain lookup of a mobile remote: a fixed answer, or none.
struct MapGainAnswer {
    // Lookup is called without an object, so its answer and its call count are static. They
    // outlast a test, which therefore sets both before use.
    static bool ok;
    static int calls;
    static bool Lookup(int32_t* first, int32_t* second, float* third)
    {
        ++calls;
        if (!ok)
            return false;
        *first = 2500;  // 2.5 dB of map gain
        *second = 3000;
        *third = 0.5f;  // and 0.5 dB of elevation gain
        return true;
    }
};
bool MapGainAnswer::ok = false;
int MapGainAnswer::calls = 0;

TEST_F(CarrierGroupTest, MobileCarrierPowerTakesTheMapGainAndToldOnceWhenThereIsNone)
{
    const std::string kFailed = "0:Failed to get Map and Elevation gain \n";
    auto failures = [&](const LogCapture& log) {
        size_t n = 0;
        // The comparison adds 1 for a matching line and 0 otherwise.
        for (const std::string& line : log.lines)
            n += line == kFailed;
        return n;
    };
    SetMapGainLookup(&MapGainAnswer::Lookup);
    MapGainAnswer::ok = false;
    MapGainAnswer::calls = 0;
    Start(128, std::string(kPellam) + "[MOBILE]\nis_mobile = 1\n");
    Superframe sf({{3, 14000000, 130}});
    LogCapture log;
    // No map yet: every rebuild and every correction asks, the failure is told once.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(group->AddCarriers(&sf.sct, &sf.fct, &sf.tct));
        group->ApplyUcpCorrection(10.0f, 0, 0, 7);  // no such nominal carrier
    }
    // Five rounds with two lookups each. The failure is remembered for the message alone; the
    // lookup itself is tried again each time.
    EXPECT_GE(MapGainAnswer::calls, 10);
    EXPECT_EQ(1u, failures(log)) << log.Text();
    EXPECT_FLOAT_EQ(-25.8f, PowerOf(3)) << "without a gain the power stays";
    // A map: the gain is taken away from the power; then none again: told again, once.
    MapGainAnswer::ok = true;
    ASSERT_TRUE(group->AddCarriers(&sf.sct, &sf.fct, &sf.tct));
    // 2.5 dB of map gain and 0.5 dB of elevation gain. This success also re-arms the message, so
    // the next failure is logged again.
    EXPECT_FLOAT_EQ(-25.8f - 3.0f, PowerOf(3));
    MapGainAnswer::ok = false;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(group->AddCarriers(&sf.sct, &sf.fct, &sf.tct));
    EXPECT_EQ(2u, failures(log)) << log.Text();
    // The lookup is global and would stay installed for the tests that follow.
    SetMapGainLookup(nullptr);
}

TEST_F(CarrierGroupTest, ReportsPowersBelowTheMinimumOncePerInterval)
{
    Start(128, std::string(kPellam) + "[NMS]\ntxpower_event_interval = 1000\n");
    Superframe sf({{3, 14000000, 130}});
    ASSERT_TRUE(group->AddCarriers(&sf.sct, &sf.fct, &sf.tct));
    EXPECT_TRUE(Reports().empty());
    // -40 + 62 - 67.8 = -45.8 dBm, below the floor of -35. The first low power is reported at once
    // and starts the interval.
    group->SetReferenceCarrierPower(-40.0f);  // carrier 3 asks for -45.8
    ASSERT_EQ(1u, Reports().size());
    EXPECT_EQ(0u, Reports()[0].find("0/11:Unable to transmit at <-45.8")) << Reports()[0];
    EXPECT_NE(
        std::string::npos,
        Reports()[0].find("> dBm, since it's below remote's minimum transmit power of <-35> dBm."));
    EXPECT_FALSE(group->IsCarrierPowerValid(3));
    group->SetReferenceCarrierPower(-42.0f);  // lower again: no event before the interval
    EXPECT_EQ(1u, Reports().size());
    // 999 and then 1 ms pin the report to the exact end of the interval. The report then gives the
    // power of that moment, -47.8, not the one that started the timer.
    Advance(999);
    EXPECT_EQ(1u, Reports().size());
    Advance(1);
    ASSERT_EQ(2u, Reports().size());
    EXPECT_NE(std::string::npos, Reports()[1].find("<-47.8"));
    Advance(1000);
    EXPECT_EQ(3u, Reports().size()) << "repeated while the powers stay low";
    // Back above the floor: the timer stops.
    group->SetReferenceCarrierPower(-10.0f);
    EXPECT_FALSE(group->IsCarrierTimerRunning());
    EXPECT_TRUE(group->IsCarrierPowerValid(3));
    Advance(5000);
    EXPECT_EQ(3u, Reports().size());
}

TEST_F(CarrierGroupTest, ReferencePowerMovesEveryCarrier)
{
    Start(128, kPellam);
    Superframe sf({{3, 14000000, 130}, {4, 14100000, 140}});
    ASSERT_TRUE(group->AddCarriers(&sf.sct, &sf.fct, &sf.tct));
    // Set through the board's interface to show that the call reaches the group; the other tests
    // call the group directly.
    EXPECT_TRUE(ext->SetReferenceCarrierPower(-12.0f));
    EXPECT_FLOAT_EQ(-12.0f, group->GetReferencePower());
    EXPECT_FLOAT_EQ(-12.0f + 62.0f - 67.8f, PowerOf(3));
    EXPECT_FLOAT_EQ(-12.0f + 64.0f - 67.8f, PowerOf(4));
    EXPECT_FLOAT_EQ(PowerOf(4), group->FindCarrier(4)->power->GetNominalPower());
    // Words A as soon as there is a nominal carrier, words B before.
    int32_t first = 0, second = 0;
    EXPECT_TRUE(group->GetCarrierPowerWords(3, &first, &second));
    // The test calibration returns the modulation code unchanged as the second word, so this word
    // tells which slot's modulation the group passed.
    EXPECT_EQ(9, second);  // the acquisition slot's modulation (word set B)
    group->ApplyUcpCorrection(0.0f, 0, 0, 3);
    EXPECT_TRUE(group->GetCarrierPowerWords(3, &first, &second));
    EXPECT_EQ(1, second);  // traffic modulation QPSK (word set A)
    EXPECT_FALSE(group->GetCarrierPowerWords(8, &first, &second));
}

TEST_F(CarrierGroupTest, WorkingCarrierCorrection)
{
    Start(128, kPellam);
    Superframe sf({{3, 14000000, 130}});
    ASSERT_TRUE(group->AddCarriers(&sf.sct, &sf.fct, &sf.tct));
    LogCapture log;
    // The order differs from ApplyUcpCorrection: frequency offset in Hz first, then power in
    // tenths of dB, timing and id. An unknown carrier gives 0 and a log line.
    EXPECT_EQ(0u, ext->ApplyCarrierCorrection(100, -15, 7, 8));
    EXPECT_TRUE(log.HasPart("\n carrier with id=8 is not available 1757 \n"));
    EXPECT_EQ(1u, ext->ApplyCarrierCorrection(2500, -15, 77, 3));
    int32_t f = 0, timing = 0;
    // Id 0 addresses the working carrier, a copy of carrier 3 with the corrections added: 2500 Hz
    // up, and 1.5 dB down while carrier 3 keeps its own power.
    EXPECT_TRUE(group->GetCarrierFrequency(0, &f));
    EXPECT_EQ(1400002500, f);
    EXPECT_TRUE(group->GetWorkingCarrierTiming(&timing));
    EXPECT_EQ(77, timing);
    EXPECT_FLOAT_EQ(PowerOf(3) - 1.5f, group->GetWorkingRecord()->power->GetPower());
    uint16_t integer = 0;
    uint32_t fraction = 0;
    EXPECT_TRUE(group->GetCarrierSynthWords(0, &integer, &fraction));
    // The quotient is 28.00005: 28 whole references, with the remaining 2500 Hz left to the
    // fraction word.
    EXPECT_EQ(28, integer);  // 1,400,002,500 / 50 MHz
    EXPECT_FALSE(group->GetCarrierSynthWords(9, &integer, &fraction));
    EXPECT_TRUE(log.HasPart("\n carrier with id=9 is not available 860 \n"));
}

// On model 100 Init fails and the group has no power or frequency records. AddCarriers and the
// working carrier correction answer false, whereas the reference power and the UCP correction
// report success and leave nothing changed.
TEST_F(CarrierGroupTest, FamilyWithoutRecordsChangesNothing)
{
    Start(100, "");
    EXPECT_FALSE(init_result);
    Superframe sf({{3, 14000000, 130}});
    LogCapture log;
    EXPECT_FALSE(group->AddCarriers(&sf.sct, &sf.fct, &sf.tct));
    // How a null pointer is printed depends on the C library, hence the two spellings.
    EXPECT_TRUE(log.HasPart("power (nil) freq (nil)") || log.HasPart("power 0x0 freq 0x0"));
    EXPECT_TRUE(group->SetReferenceCarrierPower(-10.0f));
    EXPECT_EQ(1u, group->ApplyUcpCorrection(10.0f, 0, 0, 3));
    // Starts at 1 so that the 0 below proves the call wrote to it.
    uint32_t word = 1;
    EXPECT_TRUE(group->GetCurrentPower(&word));
    EXPECT_EQ(0u, word);
    EXPECT_FALSE(group->ApplyCarrierCorrection(3u, 1.0f, 0, 0));
}

TEST_F(CarrierGroupTest, ZentaProgramsTheMidCarrierPower)
{
    cal.bracket_max = 1500;
    cal.bracket_min = -2000;
    cal.range = 20.0f;
    Start(103, "[MODEM_PARAMETERS]\ntx_power_in_dbm = -20\n[LOCAL_FREQ_CTRL]\nenable_algo = 0\n");
    Superframe sf({{3, 14000000, 130}, {4, 14100000, 140}});
    ASSERT_TRUE(group->AddCarriers(&sf.sct, &sf.fct, &sf.tct));
    // Mid of -25.8 and -23.8 is -24.8: a = -1480 inside the bracket: -14 dB.
    EXPECT_EQ(std::vector<int>{-1400}, cal.interpolated_powers);
    // The test calibration answers 1000 plus the power it is asked for, so -1400 gives -400. That
    // word goes to the power device and is kept as the setting.
    EXPECT_EQ(1000 - 1400, group->GetPowerSetting());
    // Told reads words as unsigned, so -400 has to be compared in its wrapped form, 4294966896.
    EXPECT_EQ(std::vector<uint32_t>{static_cast<uint32_t>(-400)},
              Told(DEV_TX_POWER, E_Event_SetAlcdac));
    EXPECT_FLOAT_EQ(-14.0f, group->GetMaxPower());
    // The floor lies the calibration's range below the new cap: -14 - 20 = -34.
    EXPECT_FLOAT_EQ(-34.0f, group->GetMinPower());
    EXPECT_FALSE(ext->GetMuteOwners()->IsMuted()) << "unmuted after programming";
    // Carriers are held within the new limits.
    EXPECT_FLOAT_EQ(-23.8f, PowerOf(4));
    // A second superframe does not program again.
    ASSERT_TRUE(group->AddCarriers(&sf.sct, &sf.fct, &sf.tct));
    // Superframes arrive again and again; the hardware power is set by the first one, and a repeat
    // must not disturb it.
    EXPECT_EQ(1u, cal.interpolated_powers.size());
    // Setting the reference power does.
    group->SetReferenceCarrierPower(-30.0f);
    EXPECT_EQ(2u, cal.interpolated_powers.size());
}

TEST_F(CarrierGroupTest, UcpCompensationReload)
{
    Start(128, kPellam);
    // The limit is left out here and stays at 4, as the check below shows.
    Options* same = MakeOptions("[REMOTE_DEFINITION]\nucp_power_compensation_alpha = 0.375\n");
    group->ReloadUcpCompensation(same);
    EXPECT_EQ(0.375, group->GetAlpha());
    EXPECT_EQ(4.0, group->GetLimit());
    Options* changed = MakeOptions("[REMOTE_DEFINITION]\nucp_power_compensation_alpha = 0.5\n"
                                   "ucp_power_compensation_limit = 2\n");
    group->ReloadUcpCompensation(changed);
    EXPECT_EQ(0.5, group->GetAlpha());
    EXPECT_EQ(2.0, group->GetLimit());
}

// ---- Console ----

struct Registered {
    std::string name;
    uint32_t mask;
    bool debug_only;
    HwCommandBody body;
};

// The registrar is a plain function without access to the fixture, so what it collects lives in a
// static list that lasts across tests and has to be cleared before use.
std::vector<Registered>& Commands()
{
    static std::vector<Registered> commands;
    return commands;
}

// Keeps what the tests check or call and drops the help text and the context pointer.
void Registrar(const char* name, const char*, uint32_t mask, bool debug_only, HwCommandBody body,
               void*)
{
    Commands().push_back({name, mask, debug_only, body});
}

// Calls the first command registered under the name, with the name as argv[0] as on a console. The
// words are taken by value because the command gets writable pointers into them. An unknown name
// gives a text no command prints, so the comparison fails visibly.
std::string RunCommand(const char* name, std::vector<std::string> words)
{
    for (const Registered& r : Commands())
        if (r.name == name) {
            std::vector<char*> argv;
            // Before the pointers are taken: inserting moves the strings and would leave earlier
            // pointers dangling.
            words.insert(words.begin(), name);
            for (std::string& w : words)
                argv.push_back(&w[0]);
            TextSink out;
            r.body(nullptr, out, static_cast<int>(argv.size()), argv.data());
            return out.text;
        }
    return "<no command " + std::string(name) + ">";
}

TEST_F(CarrierGroupTest, ConsoleCommands)
{
    // In place before Start, since Init registers the commands, and put back before the first
    // assertion that could leave the test early.
    HwCommandRegistrar previous = SetHwCommandRegistrar(Registrar);
    Commands().clear();
    // Opens [MODEM_PARAMETERS] a second time. Both parts count: the -20 dBm from kPellam and the
    // inversion from here are each checked below.
    Start(128, std::string(kPellam) + "[MODEM_PARAMETERS]\ntx_specinv = 1\n");
    group->Init(options);  // every burst-controller reload: no second registration
    SetHwCommandRegistrar(previous);
    std::vector<Registered> ours;
    // Other commands may come through the same registrar, so the count is taken over these three
    // names. A second registration would make it six.
    for (const Registered& r : Commands())
        if (r.name == "inroute" || r.name == "tx/lfo" || r.name == "tx/refpower")
            ours.push_back(r);
    ASSERT_EQ(3u, ours.size());
    EXPECT_EQ("inroute", ours[0].name);
    EXPECT_EQ(0xeffffffeu, ours[0].mask);
    EXPECT_FALSE(ours[0].debug_only);
    EXPECT_EQ("tx/lfo", ours[1].name);
    EXPECT_TRUE(ours[1].debug_only);
    EXPECT_EQ(4u, ours[1].mask);
    EXPECT_EQ(4u, ours[2].mask);
    EXPECT_FALSE(ours[2].debug_only);

    EXPECT_EQ("usage: inroute power\n", RunCommand("inroute", {}));
    EXPECT_EQ("usage: inroute power\n", RunCommand("inroute", {"power", "x"}));
    Superframe sf({{3, 14000000, 130}});
    ASSERT_TRUE(group->AddCarriers(&sf.sct, &sf.fct, &sf.tct));
    std::string table = RunCommand("inroute", {"power"});
    EXPECT_NE(
        std::string::npos,
        table.find("         3 1400000000     -25.8       -25.8     -25.8          Valid\r\n"))
        << table;
    EXPECT_NE(std::string::npos, table.find(std::string(67, '-') + "\r\n"));
    EXPECT_NE(std::string::npos, table.find("Nominal Carrier id = 0\r\n"));

    // The input may hold a sign, digits and a point, but no exponent, and a sign or point alone is
    // not a number. Refused input leaves the reference power as it was.
    EXPECT_EQ("Invalid character in input: 1e3\n", RunCommand("tx/refpower", {"1e3"}));
    EXPECT_EQ("Invalid character in input: -\n", RunCommand("tx/refpower", {"-"}));
    EXPECT_EQ("Invalid character in input: .\n", RunCommand("tx/refpower", {"."}));
    EXPECT_FLOAT_EQ(-20.0f, group->GetReferencePower());
    EXPECT_EQ("Tx Reference Power    = -12.50 dbm\n", RunCommand("tx/refpower", {"-12.5"}));
    EXPECT_FLOAT_EQ(-12.5f, group->GetReferencePower());
    EXPECT_EQ("Tx Reference Power    = -12.50 dbm\n", RunCommand("tx/refpower", {}));
    EXPECT_NE(std::string::npos, RunCommand("tx/lfo", {}).find("Spectral Inversion: True\r\n"));

    CarrierGroup::DestroyInstance();
    // The command stays registered after the group is gone, so it looks for the instance on each
    // call and says so when there is none.
    EXPECT_EQ("ProcessTxReferencePower: NULL Object\n", RunCommand("tx/refpower", {"1"}));
}

}  // namespace
}  // namespace Corvane

namespace Corvane {
namespace {

TEST_F(CarrierGroupTest, ModemControlSeam)
{
    Start(128, kPellam);
    Superframe sf({{3, 15000000, 130}});
    ASSERT_TRUE(group->AddCarriers(&sf.sct, &sf.fct, &sf.tct));
    // Event 109 reaches the FLL update.
    EventBlock drift;
    drift.Set(Slots::kInt0, int32_t{-200});
    ASSERT_TRUE(SendToExt(E_Event_DualClkDriftPPB, &drift));
    EXPECT_EQ(-200, group->GetFllValue());
    ext->SetUcpFrequencyOffset(0);
    ext->SetUcpFrequencyOffset(0);
    // -200 x 11444 / 7630 is -299.97, cut toward zero to -299.
    EXPECT_EQ(-299, ext->ScpcGetLocalFreqCorrection());
    EXPECT_EQ(1, ext->GetLfoAlgorithm());
    // The hub's correction through the interface names the nominal carrier.
    EXPECT_EQ(1u, ext->ApplyUcpPowerCorrection(0.0f, 0, 0, 3));
    EXPECT_EQ(3u, group->GetNominalCarrierId());
    uint8_t headroom = 0;
    group->GetPowerHeadroom(&headroom);
    EXPECT_EQ(headroom, ext->GetCarrierGroupRounded());
    // Event 272: the receive power of a level code, in word 4.
    EventBlock rx;
    // The block carries the question and the answer: level and frequency go in, and the handler
    // writes the power into the same block.
    rx.Set(RxPowerEvent::kLevel, int32_t{60000});
    rx.Set(RxPowerEvent::kFrequency, uint32_t{1200000000});
    ASSERT_TRUE(SendToExt(E_Event_ComputeRxPower, &rx));
    EXPECT_FLOAT_EQ(6.28f, rx.Get(RxPowerEvent::kPower));
    // Without the group the interface answers 0 and does nothing.
    CarrierGroup::DestroyInstance();
    // The fixture's pointer would dangle after the destruction. TearDown destroys the instance
    // again, which must be harmless when none is left.
    group = nullptr;
    EXPECT_FALSE(ext->IsTxMutedForFll());
    EXPECT_EQ(0u, ext->ApplyUcpPowerCorrection(0.0f, 0, 0, 3));
    EXPECT_EQ(0, ext->GetCarrierGroupRounded());
    // The event still counts as handled although nobody is there to use the drift.
    EXPECT_TRUE(SendToExt(E_Event_DualClkDriftPPB, &drift));
}

TEST_F(CarrierGroupTest, MutedForFllOnlyCountsInTdma)
{
    // Done by hand because Start puts the TDMA options in front. The group itself waits for the
    // FLL in both modes; the interface hides this when the board is not in TDMA.
    Program(128, kScpcOptions);
    ScriptTx();
    group = CarrierGroup::Instance();
    group->Init(options);
    EXPECT_TRUE(group->IsTxMutedForFll());
    EXPECT_FALSE(ext->IsTxMutedForFll());
}

TEST_F(CarrierGroupTest, ModemControlRootIsCounted)
{
    Program(128, kTdmaOptions);
    LogCapture log;
    MdmCtrl* modem = MdmCtrl::Acquire();
    EXPECT_EQ(ext, modem->GetExtIntf()) << "the board's interface";
    EXPECT_STREQ("Hub_Rx_Slave", modem->GetModemType());
    // This check takes a second reference to the same object, and the Release that follows gives
    // it back.
    EXPECT_EQ(modem, MdmCtrl::Acquire());
    modem->Release();
    EXPECT_TRUE(log.HasPart("MdmCtrl object Ref. count: 2\n"));
    EXPECT_EQ(modem, MdmCtrl::Instance());
    // A board programmed while it exists stores its new interface there; its release
    // clears it.
    board->Release();
    EXPECT_EQ(nullptr, modem->GetExtIntf());
    Program(128, kTdmaOptions);
    EXPECT_EQ(ext, modem->GetExtIntf());
    // The release that matches the first Acquire; as the last one it deletes the object.
    modem->Release();
    EXPECT_TRUE(log.HasPart("Deleting MdmCtrl object\n"));
    EXPECT_EQ(nullptr, MdmCtrl::Instance());
}

}  // namespace
}  // namespace Corvane
