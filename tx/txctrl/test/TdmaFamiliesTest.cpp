/*
 * Checks what sets the Zenta, Pellam and Ostro TDMA transmit controls apart, with models 103, 128
 * and 139 standing for them in that order. A test builds a model from ini text, drives it with
 * events, timer ticks or console words, then compares the events recorded in the journal, the
 * simulated register files and the logged waits with worked numbers. The journal keeps growing
 * until it is cleared, so tests that count events clear it just before the action. Board answers
 * such as mod_error or bandpass_high have to be set before the step that asks for them. Loops that
 * bring up several boards release each one before the next.
 */
#include <algorithm>

#include "runtime/test/LogCapture.h"
#include "tx/txctrl/OstroTdmaTxCtrl.h"
#include "tx/txctrl/PellamTdmaTxCtrl.h"
#include "tx/txctrl/ZentaTdmaTxCtrl.h"
#include "tx/txctrl/test/TxCtrlTestBoard.h"

namespace Corvane {
namespace {

// A bit rate that gives 1,000,000 symbols/s with QPSK and code 15.
constexpr const char* kMegaSymbol = "[MODEM_PARAMETERS]\ntx_bitrate = 1586426\n";

// Adds short helpers to the board fixture. The event helpers also check that the control accepts
// what it is sent, so an unhandled event fails at the send and not at a later comparison.
class TdmaFamiliesTest : public TxCtrlTestBoard {
protected:
    // Time passes only through these calls: countdowns in the control advance by one for each
    // OnTimeout, so a test can stop one tick before a limit and look.
    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            Tx()->OnTimeout(0);
    }
    void Event(int event)
    {
        EventBlock none;
        EXPECT_TRUE(ToTx(event, none)) << event;
    }
    // The flag of 1 forces the power out to the power block. Without it a request outside a PN
    // test would only be stored, and tests that look for ProgramPower would find nothing.
    void Power(double dbm)
    {
        EventBlock block;
        block.Set(PowerLevelEvent::kPower, dbm);
        block.Set(PowerLevelEvent::kFlag, uint8_t{1});
        EXPECT_TRUE(ToTx(E_Event_SetPwrLvl, block));
    }
    // Returns the first word of each matching event in sending order, so a comparison with a whole
    // vector checks the values, their order and that there were no extra events.
    std::vector<uint32_t> Words(int receiver, int event) const
    {
        std::vector<uint32_t> out;
        for (const SentEvent& e : Sent(receiver, event))
            out.push_back(e.Get(Slots::kWord0));
        return out;
    }
};

// Each octave ends at 15,000,000 halved once per step down, and its factor is 2 to the power (15 -
// octave). For octave 11 that gives 15,000,000 / 2 = 7,500,000 and 2^4 = 16, so 7,500,000 is still
// octave 11 and 7,500,001 is octave 12. Fractional bounds are rounded: 117,187.5 becomes 117,188,
// the last rate of octave 5. Rates above 15,000,000 fall back to octave 1, as very low ones do.
TEST(ZentaOctaveTest, UpperBoundsInclusiveLowerBoundsExclusive)
{
    struct Case {
        uint32_t chip_rate, octave, factor;
    } cases[] = {{1000000, 9, 64},  {15000000, 12, 8},    {7500000, 11, 16}, {7500001, 12, 8},
                 {3000, 1, 16384},  {15000001, 1, 16384}, {7324, 1, 16384},  {7325, 2, 8192},
                 {117188, 5, 1024}, {117189, 6, 512}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.octave, ZentaOctaveOf(c.chip_rate).octave) << c.chip_rate;
        EXPECT_EQ(c.factor, ZentaOctaveOf(c.chip_rate).factor) << c.chip_rate;
    }
}

// At 1,000,000 symbols/s the octave is 9 and the factor 64. The IQ clock is the rate times the
// factor, 64,000,000, while the DDS multiplier and the PLL use half the factor: 32 and 32,000,000.
TEST_F(TdmaFamiliesTest, ZentaProgramsTheSymbolClockByOctave)
{
    Build(103, kMegaSymbol);
    Start();
    // Start leaves the journal empty, so a second reload is needed to have programming events to
    // look at.
    Device31()->Reload();
    std::vector<SentEvent> dds = Sent(DEV_TX_DDS, E_Event_ProgramDDS);
    ASSERT_FALSE(dds.empty());
    EXPECT_EQ(32u, dds.back().Get(ProgramDdsEvent::kMultiplier));
    EXPECT_EQ(1000000u, dds.back().Get(ProgramDdsEvent::kRate));
    std::vector<SentEvent> iq = Sent(DEV_TX_IQPHASE, E_Event_ProgramIQ);
    ASSERT_FALSE(iq.empty());
    EXPECT_EQ(1000000u, iq.back().Get(ProgramIqEvent::kRate));
    EXPECT_EQ(64000000u, iq.back().Get(ProgramIqEvent::kClock));
    EXPECT_EQ(32000000u, Words(DEV_TX_PLL, E_Event_SetClock).back());
    // Twice per programming, and a reload programs twice.
    EXPECT_EQ(std::vector<std::string>(4, "/proc/fpga/atdma/tx/mode-change=40960"),
              WritesUnder("/proc/fpga/atdma/tx/mode-change"));
    EXPECT_EQ("1", Read("/proc/fpga/atdma/tx/genctrl/symrate_change"));
    EXPECT_EQ("128", Read("/proc/fpga/atdma/tx/data-pre-fetch-transec-delay"));
    EXPECT_EQ("1", Read("/proc/fpga/pcibrd/common-control/clk-mux-sel-fll"));
}

TEST_F(TdmaFamiliesTest, ZentaSingleSidebandPhaseIncrement)
{
    Up(103, kMegaSymbol);
    // Bringing the board up may have logged waits of its own; clearing them leaves just the one
    // made by StartSsb.
    Waits().clear();
    Tx()->StartSsb(true);
    EXPECT_EQ("262144", Read("/proc/fpga/pcibrd/init-phase-inc"));
    EXPECT_EQ((std::vector<uint32_t>{2}), Words(DEV_TX_IQPATTERN, E_Event_SetIPatternSel));
    EXPECT_EQ((std::vector<uint32_t>{3}), Words(DEV_TX_IQPATTERN, E_Event_SetQPatternSel));
    EXPECT_EQ((std::vector<unsigned>{500}), Waits());
    EXPECT_TRUE(Tx()->IsSettling());
    Ticks(4);
    EXPECT_TRUE(Tx()->IsSettling());
    Ticks(1);  // the tick that finds the count at 4
    EXPECT_FALSE(Tx()->IsSettling());
}

// Follows the countdown from start to end. While it runs, the control reports the parking values
// of 2,000,000,000 Hz and -40.0 and refuses a new frequency. When it ends, the configured
// 1,100,000,000 Hz is applied and sent to the synthesizer. With freq_power_init_timer = 2 and one
// step per 11 ticks, the end comes on tick 22.
TEST_F(TdmaFamiliesTest, ZentaParksTheTransmitterUntilThePowerInitCountdownEnds)
{
    LogCapture log;
    Up(103, "[MODEM_PARAMETERS]\nfreq_power_init_timer = 2\ntx_freq = 1100000000\n");
    EXPECT_EQ(2000000000u, AskTx(E_Event_GetTxFreq));
    EXPECT_EQ(-40.0, AskTxDouble(E_Event_GetPwr));  // the parked -40.0, below the minimum
    EXPECT_TRUE(log.Has("0:Tx. Frequency [2000000000]\tTx. Power = [-40.00]\n")) << log.Text();
    TellTx(E_Event_SetTxFreq, 1200000000);          // refused
    EXPECT_EQ(2000000000u, AskTx(E_Event_GetTxFreq));
    EXPECT_TRUE(
        log.Has("4:Trying to change the frequency before freq_power_init_timer is finished!\n"));
    Ticks(11);  // one slow step
    EventBlock done;
    ToTx(E_Event_IsFreqPwrInitDone, done);
    EXPECT_EQ(0, done.Get(Slots::kByte0));
    // These bring the total to 21 ticks, one short of the second step, so the countdown must still
    // be reported as running.
    Ticks(10);  // every 11th tick, the second one too
    ToTx(E_Event_IsFreqPwrInitDone, done);
    EXPECT_EQ(0, done.Get(Slots::kByte0));
    Ticks(1);
    ToTx(E_Event_IsFreqPwrInitDone, done);
    EXPECT_EQ(1, done.Get(Slots::kByte0));
    EXPECT_EQ(1100000000u, AskTx(E_Event_GetTxFreq));
    EXPECT_EQ(-35.0, AskTxDouble(E_Event_GetPwr));
    EXPECT_TRUE(log.Has("0:Tx. Frequency [1100000000]\tTx. Power = [-35.00]\n")) << log.Text();
    EXPECT_EQ(1100000000u, Words(DEV_TX_SYNTH, E_Event_ProgSynth).back());

    // Now frequency requests are applied with the frequency calibration.
    dc_i = 5;
    // A negative offset travels in an unsigned word as its two's complement, which is why the
    // expectation below casts -3 instead of comparing signed values.
    dc_q = -3;
    phase = 7;
    gain = 9;
    TellTx(E_Event_SetTxFreq, 1200000000);
    EXPECT_EQ(1200000000u, AskTx(E_Event_GetTxFreq));
    EXPECT_EQ(5u, Words(DEV_TX_IQOFFSET, E_Event_SetIDcOffset).back());
    EXPECT_EQ(static_cast<uint32_t>(-3), Words(DEV_TX_IQOFFSET, E_Event_SetQDcOffset).back());
    EXPECT_EQ("7", Read("/proc/fpga/pcibrd/predistortion-coeff/coeff-a-ram"));
    EXPECT_EQ("9", Read("/proc/fpga/pcibrd/predistortion-coeff/coeff-b-ram"));
    EXPECT_EQ("1", Read("/proc/fpga/pcibrd/ram-push"));

    // A later reload parks again; the countdown is over, so the parking power reaches the
    // power block as it is.
    journal.clear();
    ASSERT_TRUE(board->ReloadDevices());
    EXPECT_EQ(2000000000u, AskTx(E_Event_GetTxFreq));
    EXPECT_EQ(-40.0, AskTxDouble(E_Event_GetPwr));
    std::vector<SentEvent> program = Sent(DEV_TX_POWER, E_Event_ProgramPower);
    ASSERT_FALSE(program.empty());
    EXPECT_EQ(-40.0, program.back().Get(ProgramPowerEvent::kPower));
}

TEST_F(TdmaFamiliesTest, ZentaPowerHeadroomIsAtMostTenDb)
{
    Up(103, "[MODEM_PARAMETERS]\nfreq_power_init_timer = 1\n");
    // One slow step of 11 ticks ends a countdown of 1, so the control has left its parked state
    // before the powers are asked for.
    Ticks(11);
    struct Case {
        double power;
        uint32_t headroom;
        double effective_max;
    } cases[] = {
        {-10.0, 10, 0.0}, {0.0, 7, 7.0}, {-3.5, 10, 7.0}, {-10.5, 10, -0.5}, {-2.9, 9, 7.0}};
    for (const Case& c : cases) {
        journal.clear();
        Power(c.power);
        EXPECT_EQ((std::vector<uint32_t>{c.headroom}), Words(DEV_COMMON_EXT, E_Event_SetInitAtten))
            << c.power;
        EXPECT_EQ(c.effective_max, AskTxDouble(E_Event_GetMaxPower)) << c.power;
        std::vector<SentEvent> program = Sent(DEV_TX_POWER, E_Event_ProgramPower);
        ASSERT_EQ(1u, program.size());
        EXPECT_EQ(c.power, program[0].Get(ProgramPowerEvent::kPower));
        EXPECT_EQ(950000000u, program[0].Get(ProgramPowerEvent::kFrequency));
        EXPECT_EQ(1u, program[0].Get(ProgramPowerEvent::kBandedModulation));
    }
}

// The high band needs a transmit frequency above the 1,450,000,000 Hz cutoff together with either
// the board's bandpass answer or the override option. At 1,400,000,000 the bandpass answer alone
// would ask for the high band; the control keeps the low one and logs that it did.
TEST_F(TdmaFamiliesTest, ZentaBandSelect)
{
    struct Case {
        const char* options;
        bool bandpass;
        uint8_t band;
        bool overridden_log;
    } cases[] = {
        {"tx_freq = 1500000000\n", true, 1, false},
        {"tx_freq = 1500000000\n", false, 0, false},
        {"tx_freq = 1500000000\noverride_tx_band_select = 1\n", false, 1, false},
        {"tx_freq = 1400000000\n", true, 0, true},  // below the cutoff: kept low
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        LogCapture log;
        // The case text has no section header of its own. It is appended to this string so that
        // its options land in the MODEM_PARAMETERS section.
        Build(103, std::string("[MODEM_PARAMETERS]\nfreq_power_init_timer = 1\n") + c.options);
        // Set between Build and Start so that the answer is already in place when the control
        // first comes up.
        bandpass_high = c.bandpass;
        Start();
        Ticks(11);
        std::vector<SentEvent> band = Sent(DEV_TX_EXPBRD, E_Event_SetCmnCtrlTxBandSel);
        ASSERT_FALSE(band.empty());
        EXPECT_EQ(c.band, band.back().Get(Slots::kByte0));
        EXPECT_EQ(c.overridden_log, log.Has("0:Band select overridden\n"));
        EXPECT_EQ(1450000000u, AskTx(E_Event_GetTxBandSelectCutoff));
        board->Release();
    }
}

TEST_F(TdmaFamiliesTest, ZentaCwTestSavesAndRestoresTheModulation)
{
    Up(103);
    Waits().clear();
    Event(E_Event_SetCW);
    EXPECT_EQ(8u, AskTx(E_Event_GetModScpc));
    EXPECT_EQ("1", Read("/proc/fpga/pcibrd/tx-atten/force-tx-en"));
    EXPECT_EQ((std::vector<unsigned>{500}), Waits());
    Event(E_Event_UnsetCW);
    EXPECT_EQ(1u, AskTx(E_Event_GetModScpc));
    EXPECT_EQ("0", Read("/proc/fpga/pcibrd/tx-atten/force-tx-en"));
    EXPECT_EQ((std::vector<uint32_t>{1, 0}), Words(DEV_TX_IQPATTERN, E_Event_SetIPatternSel));
}

// The register word is rate * 2^28 / 108,000,000 with the fraction dropped: 250,000 gives 621,378.
// At 4,000,000,000 the product no longer fits 32 bits and the quotient is 9,942,053,925, of which
// the low 32 bits, 1,352,119,333, are written.
TEST_F(TdmaFamiliesTest, PellamSymbolRateWord)
{
    Up(128);
    TellTx(E_Event_SetTxSymbolRate, 250000);
    EXPECT_EQ("621378", Read("/proc/fpga/atdma/tx/genctrl/sym-mod"));
    TellTx(E_Event_SetTxSymbolRate, 4000000000u);  // 64-bit product, low 32 bits kept
    EXPECT_EQ(std::to_string(static_cast<uint32_t>((uint64_t{4000000000u} << 28) / 108000000)),
              Read("/proc/fpga/atdma/tx/genctrl/sym-mod"));
}

// The distance is measured from the frequency of the last lookup and not from the last request.
// After the lookup at 1,000 MHz, 1,015 is 15 MHz away and does nothing. 1,021 is only 6 MHz from
// the previous request but 21 from the lookup, so it triggers a new one.
TEST_F(TdmaFamiliesTest, IqCorrectionsFollowTheFrequencyBeyondTwentyMegahertz)
{
    for (int model : {128, 139}) {
        SCOPED_TRACE(model);
        Up(model);
        dc_i = 11;
        // Counts the whole journal anew at each call, so the expected numbers are running totals
        // since the board came up.
        auto lookups = [this] { return Sent(DEV_COMMON_EXT, E_Event_CptCarrierSupp).size(); };
        TellTx(E_Event_SetMedianFreq, 1000000000);  // 50 MHz from the reload's 950
        EXPECT_EQ(1u, lookups());
        TellTx(E_Event_SetMedianFreq, 1015000000);
        EXPECT_EQ(1u, lookups());
        TellTx(E_Event_SetMedianFreq, 1021000000);
        EXPECT_EQ(2u, lookups());
        // The corrections are those of the transmit frequency.
        EXPECT_EQ(950000000u, Sent(DEV_COMMON_EXT, E_Event_CptCarrierSupp)[0].Get(
                                  CarrierSuppEvent::kFrequency));
        EXPECT_EQ(11u, Words(DEV_TX_IQOFFSET, E_Event_SetIDcOffset).back());
        board->Release();
    }
}

// In the carrier test the modulation error is taken off the programmed power: 2.0 - 1.5 = 0.5.
// With normal modulation the 2.0 goes out unchanged. The single sideband start programs the power
// with modulation code 6, but the control's own modulation still reads 1 afterwards.
TEST_F(TdmaFamiliesTest, PellamPowerInCwAndSsb)
{
    Up(128);
    mod_error = 1.5;
    Power(2.0);
    EXPECT_EQ(2.0, Sent(DEV_TX_POWER, E_Event_ProgramPower).back().Get(ProgramPowerEvent::kPower));
    Event(E_Event_SetCW);
    EXPECT_EQ(0.5, Sent(DEV_TX_POWER, E_Event_ProgramPower).back().Get(ProgramPowerEvent::kPower));
    Event(E_Event_UnsetCW);
    Tx()->StartSsb(false);
    EXPECT_EQ(6u,
              Sent(DEV_TX_POWER, E_Event_ProgramPower).back().Get(ProgramPowerEvent::kModulation));
    EXPECT_EQ(1u, AskTx(E_Event_GetModScpc));  // only for that call
    // One entry for each step so far: 1 from the carrier test starting, 0 from its end and 3 from
    // the sideband start.
    EXPECT_EQ((std::vector<uint32_t>{1, 0, 3}), Words(DEV_TX_IQPATTERN, E_Event_SetIPatternSel));
    EXPECT_EQ("1", Read("/proc/fpga/pci/brd-ctrl/common-control/force-txen"));  // forced on
}

// The synthesizer runs from the board's 10 MHz; the local frequency control is told the
// outdoor unit's transmit reference at each reload.
TEST_F(TdmaFamiliesTest, PellamReferenceClocks)
{
    Up(128, "[ODU]\nodu_tx_clk_ref = 50\n");
    journal.clear();
    ASSERT_TRUE(board->ReloadDevices());
    EXPECT_EQ((std::vector<uint32_t>{50000000}), Words(DEV_TX_LFC, E_Event_SetLfcRefClock));
    EXPECT_EQ(10000000u, Words(DEV_TX_SYNTH, E_Event_SetRefClock).back());
}

// The configured reference, 10 MHz unless the option says 50, is used only if the board supports
// it; otherwise the other one is forced and an error logged. The unwanted reference is switched
// off before the chosen one is switched on, and the exact write lists hold that order. The
// resulting rate must be the same in the control, the ADRF6755, the outdoor unit and the local
// frequency control.
TEST_F(TdmaFamiliesTest, OstroReferenceClockChoice)
{
    struct Case {
        const char* options;
        bool ten, fifty;
        const char* log;
        std::vector<std::string> writes;
        uint32_t hz;
    } cases[] = {
        {"[ODU]\nodu_tx_clk_ref = 50\n",
         true,
         false,
         "0:Error 50M clock is not supported, forcing to 10M\n",
         {"/proc/cpld/tx/ref-50-on=0", "/proc/cpld/tx/ref-10-on=1"},
         10000000},
        {"",
         false,
         true,
         "0:Error 10M clock is not supported, forcing to 50M\n",
         {"/proc/cpld/tx/ref-10-on=0", "/proc/cpld/tx/ref-50-on=1"},
         50000000},
        {"[ODU]\nodu_tx_clk_ref = 50\n",
         true,
         true,
         nullptr,
         {"/proc/cpld/tx/ref-10-on=0", "/proc/cpld/tx/ref-50-on=1"},
         50000000},
        {"",
         true,
         true,
         nullptr,
         {"/proc/cpld/tx/ref-50-on=0", "/proc/cpld/tx/ref-10-on=1"},
         10000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        LogCapture log;
        // Start is left out on purpose: the capabilities are set and both journals emptied first,
        // so the reload below is the one pass whose writes and events are counted.
        Build(139, c.options);
        ten_mhz_capable = c.ten;
        fifty_mhz_capable = c.fifty;
        files.ClearJournal();
        journal.clear();
        board->ReloadDevices();
        EXPECT_EQ(c.writes, WritesUnder("/proc/cpld/tx/"));
        if (c.log) {
            EXPECT_TRUE(log.Has(c.log)) << log.Text();
        }
        EXPECT_EQ(c.hz, Tx()->GetRefClockHz());
        EXPECT_EQ((std::vector<uint32_t>{c.hz}),
                  Words(DEV_TX_ADRF6755, E_Event_SetAdrf6755RefClock));
        EXPECT_EQ((std::vector<uint32_t>{c.hz}), Words(DEV_TX_ODU, E_Event_SetTxRefClock));
        EXPECT_EQ((std::vector<uint32_t>{c.hz}), Words(DEV_TX_LFC, E_Event_SetLfcRefClock));
        EXPECT_EQ(1u, Sent(DEV_TX_ADRF6755, E_Event_InitAdrf6755).size());
        // The synthesizer is initialised with both bands off, then the high band is chosen.
        const std::string band = "/proc/fpga/pci/brd-ctrl/band-sel/";
        const std::vector<std::string> around_init = {band + "hi=0",     band + "lo=0",
                                                      band + "dbg-en=0", band + "hi=1",
                                                      band + "lo=0",     band + "dbg-en=0"};
        std::vector<std::string> bands = WritesUnder(band);
        // The search demands these six writes back to back but allows other band writes before and
        // after them.
        EXPECT_NE(bands.end(),
                  std::search(bands.begin(), bands.end(), around_init.begin(), around_init.end()));
        board->Release();
    }
}

// 1,350,000,000 Hz is the last frequency of band 0, and one hertz more is band 1. Of the
// attenuation word 0x10017 only 0x17 reaches the attenuator, and the half step goes to its own
// register.
TEST_F(TdmaFamiliesTest, OstroAttenuationByBand)
{
    Up(139);
    atten_word = 0x10017;
    half_step = true;
    struct Case {
        uint32_t frequency;
        int32_t band;
    } cases[] = {{1350000000, 0}, {1350000001, 1}};
    for (const Case& c : cases) {
        journal.clear();
        Waits().clear();
        EventBlock freq;
        freq.Set(Slots::kWord0, c.frequency);
        // The field has to be set before the power request, because the attenuation lookup takes
        // its frequency and band from it.
        ToTx(E_Event_SetFrequency, freq);  // the field only
        Power(0.0);
        std::vector<SentEvent> atten = Sent(DEV_COMMON_EXT, E_Event_ComputeAtten);
        ASSERT_EQ(1u, atten.size());
        EXPECT_EQ(c.band, atten[0].Get(ComputeAttenEvent::kBand));
        EXPECT_EQ(static_cast<double>(c.frequency),
                  atten[0].Get(ComputeAttenEvent::kFrequencyDouble));
        EXPECT_EQ((std::vector<unsigned>{250}), Waits());
        std::vector<SentEvent> steps = Sent(DEV_TX_ADRF6755, E_Event_SetAdrf6755Attenuator);
        ASSERT_EQ(1u, steps.size());
        EXPECT_EQ(0x17u, steps[0].Get(Slots::kHalf0));
        EXPECT_EQ("3", Read("/proc/fpga/pci/brd-ctrl/tx-half-db-atten-enable"));
    }
}

// The cutoff option is in MHz, so 1500 becomes 1,500,000,000 Hz. The frame_duration option has no
// effect on this model: the frame stays at 3,375,000 ticks, or 125 ms. The delay wraps at the
// timing modulus that was set and not at the frame length: 900,000 + 200,000 - 1,000,000 =
// 100,000.
TEST_F(TdmaFamiliesTest, OstroCutoffFrameAndFsdWrap)
{
    Up(139,
       "[MODEM_PARAMETERS]\ntx_band_select_cutoff = 1500\n[TIMEPLAN]\nframe_duration = 5400000\n");
    EXPECT_EQ(1500000000u, AskTx(E_Event_GetTxBandSelectCutoff));
    EXPECT_EQ(3375000u, AskTx(E_Event_GetFrameLen));
    EXPECT_EQ(125u, AskTx(E_Event_GetFrameLengthMs));
    TellTx(E_Event_SetTdmaTimingModulus, 1000000);
    TellTx(E_Event_SetFSD, 900000);
    TellTx(E_Event_AdjFSD, 200000);
    EXPECT_EQ(100000u, AskTx(E_Event_GetFSD));
    board->Release();
    // Brought up again without the option, the control must use the cutoff that the board
    // supplies.
    Up(139);
    EXPECT_EQ(default_cutoff, AskTx(E_Event_GetTxBandSelectCutoff));
}

// Modulation and bit rate have to come back together after a carrier test. There are two ways to
// end the test, the stop event and leaving the commissioning mode, and both must leave modulation
// 1.
TEST_F(TdmaFamiliesTest, OstroCwRestoresTheModulationAndTheBitRate)
{
    Up(139, kMegaSymbol);
    uint32_t bit_rate = AskTx(E_Event_TxGetBitRate);
    Event(E_Event_SetCW);
    EXPECT_EQ(9u, AskTx(E_Event_GetModScpc));
    EXPECT_EQ("1", Read("/proc/fpga/pci/brd-ctrl/band-sel/dbg-en"));
    Event(E_Event_UnsetCW);
    EXPECT_EQ(1u, AskTx(E_Event_GetModScpc));
    EXPECT_EQ(bit_rate, AskTx(E_Event_TxGetBitRate));
    EXPECT_EQ("0", Read("/proc/fpga/pci/brd-ctrl/band-sel/dbg-en"));
    // The power after the test is looked up with the modulation of the carrier.
    journal.clear();
    Power(0.0);
    EXPECT_EQ(1,
              Sent(DEV_COMMON_EXT, E_Event_ComputeAtten).back().Get(ComputeAttenEvent::kModCode));

    // "tx cli disable" after a CW test leaves the carrier's modulation too.
    Run({"tx/cli", "enable"});
    Run({"tx/cw", "on"});
    Run({"tx/cli", "disable"});
    EXPECT_EQ(1u, AskTx(E_Event_GetModScpc));
}

// A PN test sends uncoded, unmuted and with the transmitter forced on; its end undoes all three.
TEST_F(TdmaFamiliesTest, OstroPnTestRegisters)
{
    Up(139);
    // The second of these strings hides the fixture's board for the rest of this test, so board
    // calls are not possible below it.
    const std::string tx = "/proc/fpga/atdma/tx/genctrl/";
    const std::string board = "/proc/fpga/pci/brd-ctrl/common-control/";
    Event(E_Event_SetBER);
    EXPECT_EQ("1", Read(tx + "ins-uncoded-en"));
    EXPECT_EQ("0", Read(tx + "ctrl-mute"));
    EXPECT_EQ("1", Read(board + "force-tx-en"));
    Event(E_Event_UnsetBER);
    EXPECT_EQ("0", Read(tx + "ins-uncoded-en"));
    EXPECT_EQ("1", Read(tx + "ctrl-mute"));
    EXPECT_EQ("0", Read(board + "force-tx-en"));
}

// While the sideband runs, each new symbol rate is passed on to the IQ block: first the default
// 630,348 at the start, then 200,000. After the stop, 300,000 must not be passed on, so the count
// stays at 2.
TEST_F(TdmaFamiliesTest, OstroSsbFollowsTheSymbolRate)
{
    Up(139);
    Tx()->StartSsb(true);
    TellTx(E_Event_SetTxSymbolRate, 200000);
    EXPECT_EQ((std::vector<uint32_t>{630348, 200000}), Words(DEV_TX_IQPHASE, E_Event_ProgramSSBIQ));
    Event(E_Event_RestoreTxModulation);  // stops it
    TellTx(E_Event_SetTxSymbolRate, 300000);
    EXPECT_EQ(2u, Words(DEV_TX_IQPHASE, E_Event_ProgramSSBIQ).size());
}

// In the commissioning mode the band follows the frequency. Only the last three band writes are
// compared, since they are the ones that remain in force after the reload.
TEST_F(TdmaFamiliesTest, OstroBandSelectInCommissioningAndTheRefClockCommand)
{
    Up(139);
    Run({"tx/cli", "enable"});
    files.ClearJournal();
    Device31()->Reload();
    // 950 MHz is below the 1450 MHz cutoff: the low band, with the debug line.
    std::vector<std::string> bands = WritesUnder("/proc/fpga/pci/brd-ctrl/band-sel/");
    ASSERT_GE(bands.size(), 6u);
    EXPECT_EQ((std::vector<std::string>{"/proc/fpga/pci/brd-ctrl/band-sel/hi=0",
                                        "/proc/fpga/pci/brd-ctrl/band-sel/lo=1",
                                        "/proc/fpga/pci/brd-ctrl/band-sel/dbg-en=1"}),
              std::vector<std::string>(bands.end() - 3, bands.end()));
    TextSink out;
    auto* ostro = static_cast<OstroTdmaTxCtrl*>(Tx());
    // The command takes pointers to writable characters, so the words are arrays and not string
    // literals.
    char word[] = "refclk";
    char extra[] = "x";
    char* argv[] = {word, extra};
    // One word prints the clock and an extra word prints the usage. Both go into the same sink, so
    // the expected text is the two outputs joined.
    ostro->RefClkCommand(out, 1, argv);
    ostro->RefClkCommand(out, 2, argv);
    EXPECT_EQ("Tx Ref Clock    = 10 Mhz\nUsage: tx refclk \n\r", out.text);
}

}  // namespace
}  // namespace Corvane
