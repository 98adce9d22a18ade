/*
 * Checks the SCPC transmit controls of the Zenta, Pellam and Ostro boards against a simulated
 * board. A test sets the fixture's answers, brings a control up with UpScpc and option text, then
 * drives it through direct calls, events, ticks, timeouts or console words. Results are read from
 * the control's getters, the register files and the journal of sent events. Loops that bring up a
 * control per case release the board between cases, and journals are cleared where an exact count
 * matters. The power-up second count belongs to the process, so tests that depend on it may have
 * to reset it first.
 */
#include <cmath>
#include <map>

#include "hw/HwConsole.h"
#include "runtime/test/LogCapture.h"
#include "tx/txctrl/OstroScpcTxCtrl.h"
#include "tx/txctrl/PellamScpcTxCtrl.h"
#include "tx/txctrl/ZentaScpcTxCtrl.h"
#include "tx/txctrl/test/ScpcTestBoard.h"

namespace Corvane {
namespace {

constexpr const char* kMod = "/proc/fpga/scpc/tx/mod-control/";

class ScpcFamiliesTest : public ScpcTestBoard {
protected:
    // The chip rate set by event 390, then a modulator programming.
    void Reprogram(uint32_t chip_rate)
    {
        TellTx(E_Event_SetTxSymbolRate, chip_rate);
        // Cleared after the rate event, so that the file journal holds just the writes of
        // ReConfigureModem.
        files.ClearJournal();
        Scpc()->ReConfigureModem();
    }
};

TEST_F(ScpcFamiliesTest, ZentaOctaveAndCodeRegisters)
{
    UpScpc(kZentaModel);
    struct Case {
        // The rates sit on the edges of the octave table. 7500000 is the inclusive top of octave
        // 11, and one more moves to 12. 15000001 is above the table and 3662 is on its excluded
        // lower end, so both fall back to the last row, octave 1; 3663 reaches the same row by a
        // real match. 7325 is the first rate of octave 2.
        uint32_t chip_rate, octave;
    } cases[] = {{7500000, 11}, {7500001, 12}, {15000001, 1}, {3662, 1}, {3663, 1}, {7325, 2}};
    for (const Case& c : cases) {
        Reprogram(c.chip_rate);
        EXPECT_EQ(std::to_string(c.octave), Read(std::string(kMod) + "octave")) << c.chip_rate;
    }

    struct Code {
        const char* options;
        const char* modulation;
        // The select value does not follow the FEC code in order: with modulation 1, codes 19, 20
        // and 21 give 3, 2 and 0, and code 3 gives 4. Code 15 gives 1 under both modulation 0 and
        // modulation 2.
        const char* code_select;
    } codes[] = {{"tx_modtype = 0\ntx_fecrate = 15\n", "0", "1"},
                 {"tx_modtype = 2\ntx_fecrate = 15\n", "2", "1"},
                 {"tx_modtype = 1\ntx_fecrate = 19\n", "1", "3"},
                 {"tx_modtype = 1\ntx_fecrate = 20\n", "1", "2"},
                 {"tx_modtype = 1\ntx_fecrate = 21\n", "1", "0"},
                 {"tx_modtype = 1\ntx_fecrate = 3\n", "1", "4"}};
    for (const Code& c : codes) {
        SCOPED_TRACE(c.options);
        // Released at the top of the loop, because the octave cases above have left a control up.
        board->Release();
        UpScpc(kZentaModel, std::string("[MODEM_PARAMETERS]\n") + c.options);
        EXPECT_EQ(c.modulation, Read(std::string(kMod) + "modulation"));
        EXPECT_EQ(c.code_select, Read(std::string(kMod) + "code-sel"));
    }
}

TEST_F(ScpcFamiliesTest, TwoDimensionalCodesProgramTheBlockRegister)
{
    struct Case {
        const char* fec;
        const char* block_register;
        uint32_t block_size;
    } cases[] = {{"23", "3", 100}, {"33", "2", 170}, {"46", "1", 438}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fec);
        UpScpc(kPellamModel, std::string("[MODEM_PARAMETERS]\ntx_modtype = 1\ntx_fecrate = ") +
                                 c.fec + "\ntx_spread_enable = 1\n");
        EXPECT_EQ(c.block_register, Read(std::string(kMod) + "block-size"));
        std::string list = Console({"inroute_list"});
        EXPECT_EQ(std::string::npos, list.find("sym/s"));  // no carrier received yet
        board->Release();
    }
}

// The hardware count is 16 bits wide and the control adds up differences modulo 65536. Going from
// 65530 to 4 adds 10 and gives 65540, an unchanged reading adds nothing, and going from 4 to 100
// adds 96 and gives 65636.
TEST_F(ScpcFamiliesTest, ZentaPacketCounterWraps)
{
    UpScpc(kZentaModel);
    const std::string counter = "/proc/fpga/scpc/tx/tx-pkt-cnt";
    struct Step {
        const char* reading;
        uint32_t total;
    } steps[] = {{"65530", 65530}, {"4", 65540}, {"4", 65540}, {"100", 65636}};
    for (const Step& s : steps) {
        files.Store(counter, s.reading);
        Scpc()->OnTick();
        EXPECT_EQ(s.total, Scpc()->GetTxPackets()) << s.reading;
    }
    // The console shows the running total, not the last reading of 100.
    EXPECT_EQ("Tx Packets          =   65636\n", Console({"tx/stats"}));
    // The same ticks also write the watchdog count.
    EXPECT_EQ("80", Read("/proc/fpga/scpc/tx/watchdog-control/cnt"));
}

TEST_F(ScpcFamiliesTest, ZentaPowerHeadroomAndLimits)
{
    UpScpc(kZentaModel, "[UCP]\nmax_power_level_in_db = 5.0\n");
    struct Case {
        double request, stored;
        uint32_t headroom;
        // The maximum is 5 and the minimum -35. A request of -10 would need 15 dB, so the headroom
        // stops at 10 and the current maximum becomes 0. A request of -50 is first raised to -35,
        // which gives -25. At -5 the headroom is exactly 10 and the maximum stays at 5, while -6
        // needs 11 and lowers it to 4.
        double current_max;
    } cases[] = {{0.0, 0.0, 5, 5.0},        {-10.0, -10.0, 10, 0.0}, {8.0, 5.0, 0, 5.0},
                 {-50.0, -35.0, 10, -25.0}, {-5.0, -5.0, 10, 5.0},   {-6.0, -6.0, 10, 4.0},
                 {-5.9, -5.9, 10, 5.0}};  // a headroom of 10.9 dB counts as 10
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        // Both journals are emptied for each request, because the checks below compare complete
        // lists and a count of one.
        journal.clear();
        files.ClearJournal();
        Scpc()->SetTxPower(c.request);
        EXPECT_EQ(c.stored, Scpc()->GetTxPower());
        EXPECT_EQ(c.current_max, Scpc()->GetCurrentMaxPower());
        EXPECT_EQ((std::vector<uint32_t>{c.headroom}), Words(DEV_COMMON_EXT, E_Event_SetInitAtten));
        std::vector<SentEvent> program = Sent(DEV_TX_POWER, E_Event_ProgramPower);
        ASSERT_EQ(1u, program.size());
        EXPECT_EQ(c.stored, program[0].Get(ProgramPowerEvent::kPower));
        // No second has passed since the bring-up, so the power is still programmed for the
        // parking frequency.
        EXPECT_EQ(2000000000u, program[0].Get(ProgramPowerEvent::kFrequency));
        // Uplink attenuation reset around it; no level control: calibration select 1.
        EXPECT_EQ((std::vector<std::string>{"/proc/fpga/pcibrd/ucp-atten-ctrl/reset=1",
                                            "/proc/fpga/pcibrd/ucp-atten-ctrl/adj-steps=0",
                                            "/proc/fpga/pcibrd/common-control/alc-cal-sel=1",
                                            "/proc/fpga/pcibrd/ucp-atten-ctrl/reset=0"}),
                  WritesUnder("/proc/fpga/pcibrd/"));
    }
}

TEST_F(ScpcFamiliesTest, ZentaLevelControlFollowsTheModemRole)
{
    struct Case {
        bool alc;
        uint32_t dac;
        const char* cal_select;
    } cases[] = {{false, 65535, "1"}, {true, 1234, "0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alc);
        role.alc = c.alc;
        UpScpc(kZentaModel);
        Scpc()->FindAlcDac();
        EXPECT_EQ(c.dac, Words(DEV_TX_POWER, E_Event_SetAlcdac).back());
        EXPECT_EQ(63u, Words(DEV_TX_POWER, E_Event_SetAttn).back());
        EXPECT_EQ(c.cal_select, Read("/proc/fpga/pcibrd/common-control/alc-cal-sel"));
        board->Release();
    }
}

TEST_F(ScpcFamiliesTest, ZentaStartsOnlyATransmittingActivatedTerminal)
{
    struct Case {
        bool transmit;
        const char* options;
        bool programmed;
        // A null value means that the register is not checked. The standby and the not activated
        // terminal must actively write 0, while for the terminal that does not transmit just the
        // missing synthesizer programming is tested.
        const char* tx_ena;
    } cases[] = {
        {true, "", true, nullptr},
        {false, "", false, nullptr},
        {true, "[OPTIONS_FILE]\nis_standby = 1\n", false, "0"},
        {true, "[OPTIONS_FILE]\nis_activated = 0\n", false, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        role.transmit = c.transmit;
        UpScpc(kZentaModel, c.options);
        // A preset of 7 is neither 0 nor 1, so a 0 read back proves that StartTx wrote it.
        files.Store(std::string(kMod) + "tx-ena", "7");
        Scpc()->StartTx();
        EXPECT_EQ(c.programmed, !Sent(DEV_TX_SYNTH, E_Event_ProgSynth).empty());
        EXPECT_EQ(c.programmed, Scpc()->IsSettling());
        if (c.tx_ena) {
            EXPECT_EQ(c.tx_ena, Read(std::string(kMod) + "tx-ena"));
        }
        if (c.programmed) {
            EXPECT_EQ("80", Read("/proc/fpga/scpc/tx/watchdog-control/cnt"));
            EXPECT_EQ("0", Read("/proc/fpga/scpc/tx/watchdog-control/disable"));
            // Five ticks later the modulator is enabled again.
            files.Store(std::string(kMod) + "tx-ena", "0");
            // Four ticks must leave the register at the 0 stored above; the fifth writes 1 and
            // ends the settling.
            for (int tick = 0; tick < 4; ++tick)
                Scpc()->OnTick();
            EXPECT_EQ("0", Read(std::string(kMod) + "tx-ena"));
            Scpc()->OnTick();
            EXPECT_EQ("1", Read(std::string(kMod) + "tx-ena"));
            EXPECT_FALSE(Scpc()->IsSettling());
        }
        board->Release();
    }
}

TEST_F(ScpcFamiliesTest, ZentaDelayedPowerUpRunsOncePerProcess)
{
    LogCapture log;
    UpScpc(kZentaModel, "[MODEM_PARAMETERS]\nfreq_power_init_timer = 2\ntx_freq = 1100000000\n"
                        "tx_power_in_dbm = -20\n");
    EXPECT_EQ(2000000000u, Scpc()->GetFrequency());
    // Parked at -40 dBm, below the -35 dBm minimum: the parking power is kept.
    EXPECT_EQ(-40.0, Scpc()->GetTxPower());
    struct Tick {
        uint32_t now;
        uint32_t frequency;
    } ticks[] = {{1000, 2000000000}, {1500, 2000000000}, {1999, 2000000000}, {2000, 1100000000}};
    for (const Tick& t : ticks) {
        Scpc()->OnTimeout(t.now);
        EXPECT_EQ(t.frequency, Scpc()->GetFrequency()) << t.now;
    }
    EXPECT_EQ(-20.0, Scpc()->GetTxPower());
    EXPECT_TRUE(log.Has("4:Tx. Frequency [1100000000]\tTx. Power = [-20.00]\n"));
    EXPECT_EQ(1100000000u, Words(DEV_TX_SYNTH, E_Event_ProgSynth).back());
    // A later reload parks the carrier for good: the process-wide count has passed.
    journal.clear();
    Device31()->Reload();
    // Six more seconds pass, well beyond the timer of 2. The count went past 2 before this reload,
    // so it cannot reach that value again.
    for (uint32_t now = 3000; now <= 8000; now += 1000)
        Scpc()->OnTimeout(now);
    EXPECT_EQ(2000000000u, Scpc()->GetFrequency());
    EXPECT_EQ(-40.0, Scpc()->GetTxPower());
    std::vector<SentEvent> program = Sent(DEV_TX_POWER, E_Event_ProgramPower);
    ASSERT_FALSE(program.empty());
    // The power sent to the hardware must be the parking power too, not a value raised to the -35
    // dBm minimum.
    EXPECT_EQ(-40.0, program.back().Get(ProgramPowerEvent::kPower));
}

// Without the option the parked carrier waits ten seconds.
TEST_F(ScpcFamiliesTest, ZentaDelayedPowerUpWaitsTenSecondsByDefault)
{
    // Both are process-wide: the number of seconds counted and the time of the last one. Left over
    // from an earlier test, they would shift the second at which the power-up falls.
    ZentaScpcTxCtrl::ResetProcessCounters();
    ScpcTxCtrl::ResetLastSecondTick();
    UpScpc(kZentaModel, "[MODEM_PARAMETERS]\ntx_freq = 1100000000\n");
    // Nine timeouts, from 1000 to 9000, bring the count to 9, one short of the default. The
    // timeout at 10000 is the tenth.
    for (uint32_t now = 1000; now < 10000; now += 1000)
        Scpc()->OnTimeout(now);
    EXPECT_EQ(2000000000u, Scpc()->GetFrequency());
    Scpc()->OnTimeout(10000);
    EXPECT_EQ(1100000000u, Scpc()->GetFrequency());
}

// A frequency the parked carrier is given (the hub's carrier, event 196, the console) is the
// one the delayed power-up brings it to, not the configured one; the power is the pending one.
TEST_F(ScpcFamiliesTest, ZentaDelayedPowerUpKeepsTheFrequencyGivenWhileParked)
{
    enum How { kCarrier, kEvent, kConsole };
    for (How how : {kCarrier, kEvent, kConsole}) {
        SCOPED_TRACE(how);
        // Each route needs its own power-up, and the process allows one, so the counters go back
        // to 0 for each pass.
        ZentaScpcTxCtrl::ResetProcessCounters();
        ScpcTxCtrl::ResetLastSecondTick();
        // The options hold no tx_freq, so 1100000000 can come only from the route under test.
        UpScpc(kZentaModel, "[MODEM_PARAMETERS]\nfreq_power_init_timer = 2\n"
                            "tx_power_in_dbm = -20\n");
        if (how == kCarrier) {
            ScpcFrameInfo info;
            info.carrier_id = 1;
            info.frequency_hz = 1100000000.0;
            info.symbol_rate = 1000000;
            info.fec_code = 15;
            info.modulation = 1;
            EventBlock block;
            // The event carries a pointer to the record, not a copy, so info has to outlive the
            // ToTx call.
            block.Set(FrameInfoEvent::kRecord, static_cast<void*>(&info));
            block.Set(FrameInfoEvent::kFlag, uint8_t{0});
            EXPECT_TRUE(ToTx(E_Event_ScpcUpdtFrmeInfo, block));
        } else if (how == kEvent) {
            TellTx(E_Event_SetTxFreq, 1100000000u);
        } else {
            // The console takes megahertz: 1100 means 1100000000 Hz.
            Console({"tx/freq", "1100"});
        }
        // The new frequency is visible at once, before the delay has ended. After two seconds it
        // must still be there, now with the configured power of -20.
        EXPECT_EQ(1100000000u, Scpc()->GetFrequency());
        for (uint32_t now : {1000u, 2000u})
            Scpc()->OnTimeout(now);
        EXPECT_EQ(1100000000u, Scpc()->GetFrequency());
        EXPECT_EQ(-20.0, Scpc()->GetTxPower());
        EXPECT_EQ(1100000000u, Words(DEV_TX_SYNTH, E_Event_ProgSynth).back());
        board->Release();
        board = nullptr;
        journal.clear();
    }
}

// A power-init timer of 0 is no delay: the first second applies the configured values,
// and so does the first second after each later reload.
TEST_F(ScpcFamiliesTest, ZentaPowerInitTimerOfZeroDoesNotDelay)
{
    UpScpc(kZentaModel, "[MODEM_PARAMETERS]\nfreq_power_init_timer = 0\ntx_freq = 1100000000\n"
                        "tx_power_in_dbm = -20\n");
    // The second pass reloads the same control after a power-up has already taken place. A count
    // that has to reach the timer value would leave the carrier parked there, so this pass shows
    // that 0 is handled apart from it.
    for (int reload = 0; reload < 2; ++reload) {
        SCOPED_TRACE(reload);
        if (reload)
            Device31()->Reload();
        EXPECT_EQ(2000000000u, Scpc()->GetFrequency());
        // The times are 1000 and 3000, so the second pass is more than a second after the first
        // and its timeout counts as a new second.
        Scpc()->OnTimeout(1000 + 2000 * reload);
        EXPECT_EQ(1100000000u, Scpc()->GetFrequency());
        EXPECT_EQ(-20.0, Scpc()->GetTxPower());
        std::vector<uint32_t> synth = Words(DEV_TX_SYNTH, E_Event_ProgSynth);
        ASSERT_FALSE(synth.empty());
        EXPECT_EQ(1100000000u, synth.back());
    }
}

TEST_F(ScpcFamiliesTest, ZentaTestCarriers)
{
    UpScpc(kZentaModel, "[MODEM_PARAMETERS]\ntx_modtype = 2\n");
    // Emptied so that the list holds just the wait that StartCw asks for.
    Waits().clear();
    Scpc()->StartCw();
    std::vector<SentEvent> cw = Sent(DEV_TX_IQPATTERN, E_Event_SetCWPttn);
    ASSERT_EQ(1u, cw.size());
    EXPECT_EQ(1u, cw[0].Get(Slots::kWord0));
    EXPECT_EQ(1u, cw[0].Get(Slots::kWord2));
    // Both channels get the same amplitude, 2044, in the double slots 16 and 24 of the pattern
    // event.
    EXPECT_EQ(2044.0, cw[0].Get(Slot<double>{16}));
    EXPECT_EQ(2044.0, cw[0].Get(Slot<double>{24}));
    EXPECT_EQ((std::vector<unsigned>{500}), Waits());
    // The modulation reads 8 while the CW is on and must go back to the configured 2 afterwards.
    // The PN carrier below reads 0 instead and returns to the same 2.
    EXPECT_EQ(8u, Scpc()->GetModulation());
    EXPECT_EQ("1", Read(std::string(kMod) + "force-txen"));
    Scpc()->StopCw();
    EXPECT_EQ(2u, Scpc()->GetModulation());
    EXPECT_EQ("0", Read(std::string(kMod) + "force-txen"));

    Scpc()->StartPn();
    EXPECT_EQ(0u, Scpc()->GetModulation());
    EXPECT_EQ("1", Read(std::string(kMod) + "data-sel"));
    EXPECT_TRUE(Scpc()->IsSettling());
    Scpc()->StopPn();
    EXPECT_EQ(2u, Scpc()->GetModulation());
    EXPECT_EQ("0", Read(std::string(kMod) + "data-sel"));

    // The SSB phase increment by the octave row; a chip rate of no row takes the last row.
    struct Ssb {
        uint32_t chip_rate;
        const char* word;
    } ssb[] = {{1000000, "262144"}, {100, "1024"}};
    for (const Ssb& s : ssb) {
        TellTx(E_Event_SetTxSymbolRate, s.chip_rate);
        Scpc()->StartSsb(true);
        EXPECT_EQ(s.word, Read("/proc/fpga/pcibrd/init-phase-inc")) << s.chip_rate;
        EXPECT_EQ(ScpcTxCtrl::kTestSsbLow, Scpc()->GetTestMode());
        EXPECT_EQ(2u, Words(DEV_TX_IQPATTERN, E_Event_SetIPatternSel).back());
        EXPECT_EQ(3u, Words(DEV_TX_IQPATTERN, E_Event_SetQPatternSel).back());
        Scpc()->StopSsb();
        EXPECT_EQ(0u, Words(DEV_TX_IQPATTERN, E_Event_SetIPatternSel).back());
    }
}

TEST_F(ScpcFamiliesTest, ZentaBandSelection)
{
    bandpass_high = true;
    UpScpc(kZentaModel);  // parked at 2 GHz, above the default cutoff of 1.45 GHz
    // The cast is needed because SelectTxBand is declared on the Zenta class and not on the common
    // base.
    auto* zenta = dynamic_cast<ZentaScpcTxCtrl*>(Scpc());
    zenta->SelectTxBand();
    EXPECT_EQ(1u, Scpc()->GetBand());
    ASSERT_FALSE(Sent(DEV_TX_EXPBRD, E_Event_SetCmnCtrlTxBandSel).empty());
    EXPECT_EQ(1, Sent(DEV_TX_EXPBRD, E_Event_SetCmnCtrlTxBandSel).back().Get(Slots::kByte0));
    journal.clear();
    // Asking for the band already in use succeeds silently and sends no event at all.
    EXPECT_EQ("", Console({"tx/band", "1"}));
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ("tx band 1\n", Console({"tx/band"}));
    // The command makes the selection itself: the band and the switch event change before
    // SelectTxBand is called again.
    EXPECT_EQ("", Console({"tx/band", "0"}));
    EXPECT_EQ(0u, Scpc()->GetBand());
    EXPECT_EQ(0, Sent(DEV_TX_EXPBRD, E_Event_SetCmnCtrlTxBandSel).back().Get(Slots::kByte0));
    EXPECT_EQ("Usage: tx band 0|1\n", Console({"tx/band", "2"}));
    // A surplus argument is refused even though the first one is valid.
    EXPECT_EQ("Usage: tx band 0|1\n", Console({"tx/band", "1", "1"}));
    // The operator's band holds for one selection only.
    zenta->SelectTxBand();
    EXPECT_EQ(1u, Scpc()->GetBand());

    // Without the band-pass filter the high band above the low-band limit falls back.
    board->Release();
    bandpass_high = false;
    // Capturing starts before the bring-up, because the fallback message is printed during it.
    LogCapture log;
    UpScpc(kZentaModel);
    EXPECT_EQ(0u, Scpc()->GetBand());
    EXPECT_TRUE(log.Has("0:Wideband Transmit not supported on this board!!!\n"));
}

TEST_F(ScpcFamiliesTest, ZentaConsole)
{
    struct Registered {
        std::string help;
        uint32_t mask;
        bool debug_only;
    };
    // Static because the registrar is a plain function pointer: its lambda cannot capture a local
    // variable. Entries are keyed by the exact name, including the tab at the end of
    // "tx/powermode\t".
    static std::map<std::string, Registered> s_registered;
    HwCommandRegistrar previous =
        SetHwCommandRegistrar([](const char* name, const char* help, uint32_t mask, bool debug_only,
                                 HwCommandBody, void*) {
            s_registered[name] = {help, mask, debug_only};
        });
    UpScpc(kZentaModel);
    // Put back as soon as the bring-up has registered its commands, so that the hook does not stay
    // in place for other tests.
    SetHwCommandRegistrar(previous);
    const struct {
        const char* name;
        Registered as;
    } board_commands[] = {
        {"tx/band", {"Tx Band Select", 4, false}},
        {"tx/alcdac", {"Tx ALCD\tAC", 4, true}},
        {"tx/atten", {"Tx Atten\t", 4, true}},
        {"tx/powermode\t", {"Tx Power Mode", 4, false}},  // changes: the administrator's
        {"tx/ssb", {"Tx ssb Pattern", 4, false}},
    };
    for (const auto& c : board_commands) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(1u, s_registered.count(c.name));
        const Registered& r = s_registered[c.name];
        EXPECT_EQ(c.as.help, r.help);
        EXPECT_EQ(c.as.mask, r.mask);
        EXPECT_EQ(c.as.debug_only, r.debug_only);
    }

    // The value the fixture's board answers with, which the command without an argument has to
    // print.
    alc_dac = 321;
    struct Case {
        bool cli;
        std::vector<std::string> words;
        std::string output;
    } cases[] = {
        {false, {"tx/alcdac"}, "Tx alcdac 321\n"},
        {false, {"tx/alcdac", "zz"}, "Usage: tx alcdac <value>\n"},
        {false, {"tx/alcdac", "0x10"}, "Tx alcdac 16\n"},
        {false, {"tx/alcdac", "1", "2"}, "Usage: tx alcdac <value>\nTx alcdac 1\n"},
        {false, {"tx/atten", "3"}, "Please run tx cli enable prior to using this command\n"},
        {true, {"tx/atten", "q"}, "Usage: tx atten <value>\n"},
        {true, {"tx/atten", "12"}, "Tx Atten 12\n"},
        {false, {"tx/powermode\t"}, "Tx Power Mode = slow\n"},
        {false, {"tx/powermode\t", "1"}, "Tx Power Mode = fast\n"},
        {false, {"tx/powermode\t", "2"}, "Usage: tx power mode 0|1\n"},
        {false, {"tx/powermode\t", "x"}, "Invalid character in input: x\n"},
        {false, {"tx/ssb"}, "Usage: tx ssb high/low/off\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[0] + (c.words.size() > 1 ? " " + c.words[1] : ""));
        Cli(c.cli);
        EXPECT_EQ(c.output, Console(c.words));
    }
    // Of the values sent, 16 and then 1, the last must be 1; the rejected "zz" must not have sent
    // anything after them.
    EXPECT_EQ(1u, Words(DEV_TX_POWER, E_Event_SetAlcdac).back());  // the value after the usage
    EXPECT_EQ(12u, Words(DEV_TX_POWER, E_Event_SetAttn).back());
}

TEST_F(ScpcFamiliesTest, PellamPowerAndCalibrationLimits)
{
    UpScpc(kPellamModel, "[UCP]\ncal_algorithm = 0\n");
    struct Case {
        double request, stored, current_max;
    } cases[] = {{-20.0, -20.0, -10.0}, {0.0, 0.0, 7.0}, {9.0, 7.0, 7.0}, {-60.0, -35.0, -50.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        journal.clear();
        Scpc()->SetTxPower(c.request);
        EXPECT_EQ(c.stored, Scpc()->GetTxPower());
        EXPECT_EQ(c.current_max, Scpc()->GetCurrentMaxPower());
        // The calibration maximum stays at 7 for each request, even where the current maximum
        // drops. The algorithm number from the options travels as a double.
        EXPECT_EQ(7.0, Sent(DEV_COMMON_EXT, E_Event_SetCalMaxPower).back().Get(DoubleArg::kValue));
        EXPECT_EQ(0.0, Sent(DEV_COMMON_EXT, E_Event_SetCalAlgo).back().Get(DoubleArg::kValue));
        std::vector<SentEvent> program = Sent(DEV_TX_POWER, E_Event_ProgramPower);
        ASSERT_EQ(1u, program.size());
        EXPECT_EQ(c.stored, program[0].Get(ProgramPowerEvent::kPower));
        EXPECT_EQ(1u, program[0].Get(ProgramPowerEvent::kModulation));
    }
}

// The carrier-suppression answer's I offset goes to the I register and its Q offset to the Q
// register, on every board (values apart, so a swap shows).
TEST_F(ScpcFamiliesTest, CarrierSuppressionOffsetsKeepTheirChannel)
{
    // The two values share no set bit and both fit in 10 bits, so masking leaves them unchanged
    // and a mix-up of the channels cannot pass.
    dc_i = 0x155;
    dc_q = 0x0AA;
    for (int model : {kZentaModel, kPellamModel, kOstroModel}) {
        SCOPED_TRACE(model);
        journal.clear();
        UpScpc(model);
        // On the Zenta board the suppression is requested through the band selection, on the other
        // two through the modulator programming.
        if (model == kZentaModel)
            dynamic_cast<ZentaScpcTxCtrl*>(Scpc())->SelectTxBand();
        else
            Scpc()->ReConfigureModem();
        ASSERT_FALSE(Words(DEV_TX_IQOFFSET, E_Event_SetIDcOffset).empty());
        ASSERT_FALSE(Words(DEV_TX_IQOFFSET, E_Event_SetQDcOffset).empty());
        EXPECT_EQ(0x155u, Words(DEV_TX_IQOFFSET, E_Event_SetIDcOffset).back());
        EXPECT_EQ(0x0AAu, Words(DEV_TX_IQOFFSET, E_Event_SetQDcOffset).back());
        board->Release();
    }
}

TEST_F(ScpcFamiliesTest, PellamAndOstroProgramTheirSynthesizersAndCorrections)
{
    dc_i = 0x7FF;  // 11 bits: the offset blocks take the low 10
    // As a 32-bit word, -1 has its bits all set, so its low 10 bits give 0x3FF, the same as those
    // of 0x7FF.
    dc_q = -1;
    phase = 5;
    gain = 6;
    UpScpc(kPellamModel, "[ODU]\nodu_tx_clk_ref = 50\n");
    Scpc()->ReConfigureModem();
    EXPECT_EQ(0x3FFu, Words(DEV_TX_IQOFFSET, E_Event_SetIDcOffset).back());
    EXPECT_EQ(0x3FFu, Words(DEV_TX_IQOFFSET, E_Event_SetQDcOffset).back());
    // The whole list is compared: the reference must go out exactly once across the bring-up and
    // the programming. The option is in MHz, so 50 becomes 50000000.
    EXPECT_EQ((std::vector<uint32_t>{50000000}), Words(DEV_TX_SYNTH, E_Event_SetRefClock));
    EXPECT_EQ(950000000u, Words(DEV_TX_SYNTH, E_Event_ProgSynth).back());
    EXPECT_TRUE(Sent(DEV_TX_ADRF6755, E_Event_ProgramAdrf6755Synthesizer).empty());
    board->Release();

    journal.clear();
    UpScpc(kOstroModel,
           "[ODU]\nodu_tx_clk_ref = 50\n[MODEM_PARAMETERS]\ntx_reference_clock = 20000000\n");
    Scpc()->ReConfigureModem();
    EXPECT_TRUE(Sent(DEV_TX_SYNTH, E_Event_ProgSynth).empty());
    EXPECT_EQ(20000000u, Words(DEV_TX_ADRF6755, E_Event_SetAdrf6755RefClock).back());
    // One initialization is expected over the bring-up and the modulator programming together.
    EXPECT_EQ(1u, Sent(DEV_TX_ADRF6755, E_Event_InitAdrf6755).size());
    EXPECT_EQ(950000000u, Words(DEV_TX_ADRF6755, E_Event_ProgramAdrf6755Synthesizer).back());
    // A reload tells the local frequency control the outdoor unit's reference, as on the
    // other families.
    journal.clear();
    ASSERT_TRUE(board->ReloadDevices());
    EXPECT_EQ((std::vector<uint32_t>{50000000}), Words(DEV_TX_LFC, E_Event_SetLfcRefClock));
}

TEST_F(ScpcFamiliesTest, PellamAndOstroTestCarriers)
{
    struct Case {
        int model;
        const char* tx_ena_after_start;
    } cases[] = {{kPellamModel, "1"}, {kOstroModel, "7"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        UpScpc(c.model);
        files.Store(std::string(kMod) + "tx-ena", "7");
        Scpc()->StartCw();
        EXPECT_EQ(ScpcTxCtrl::kTestCw, Scpc()->GetTestMode());
        EXPECT_TRUE(Scpc()->IsCwOn());
        EXPECT_EQ(1u, Words(DEV_TX_IQPATTERN, E_Event_SetIPatternSel).back());
        EXPECT_EQ(c.tx_ena_after_start, Read(std::string(kMod) + "tx-ena"));
        Scpc()->StopCw();
        EXPECT_EQ(ScpcTxCtrl::kTestNone, Scpc()->GetTestMode());
        EXPECT_EQ(0u, Words(DEV_TX_IQPATTERN, E_Event_SetQPatternSel).back());
        // SSB: programmed with the SSB modulation; test mode left alone.
        journal.clear();
        Scpc()->StartSsb(false);
        EXPECT_EQ(ScpcTxCtrl::kTestNone, Scpc()->GetTestMode());
        EXPECT_EQ(
            6u,
            Sent(DEV_TX_POWER, E_Event_ProgramPower).back().Get(ProgramPowerEvent::kModulation));
        EXPECT_EQ(3u, Words(DEV_TX_IQPATTERN, E_Event_SetIPatternSel).back());
        EXPECT_EQ(2u, Words(DEV_TX_IQPATTERN, E_Event_SetQPatternSel).back());
        // The value 6 goes into the power request alone; the control's own modulation still reads
        // 1.
        EXPECT_EQ(1u, Scpc()->GetModulation());
        board->Release();
        journal.clear();
    }
}

TEST_F(ScpcFamiliesTest, UplinkPhaseIncrementPerFamily)
{
    struct Case {
        int model;
        const char* files[2][2];
        bool answered;
        double hz;
    } cases[] = {
        // 28-bit two's complement: 0x0FFFFFFF is -1.
        {kZentaModel,
         {{"/proc/fpga/pcibrd/ucp-phase-inc", "268435455"}, {nullptr, nullptr}},
         true,
         -108000000.0 / 268435456.0},
        {kZentaModel,
         {{"/proc/fpga/pcibrd/ucp-phase-inc", "4096"}, {nullptr, nullptr}},
         true,
         4096 * 108000000.0 / 268435456.0},
        // (msb << 16) | (lsb & 0xFFFF) as a signed 32-bit number.
        {kPellamModel,
         {{"/proc/fpga/pci/brd-ctrl/ucp-phase-inc/msb", "65535"},
          {"/proc/fpga/pci/brd-ctrl/ucp-phase-inc/lsb", "131070"}},
         true,
         -2 * 108000000.0 / 268435456.0},
        {kPellamModel,
         {{"/proc/fpga/pci/brd-ctrl/ucp-phase-inc/msb", "1"},
          {"/proc/fpga/pci/brd-ctrl/ucp-phase-inc/lsb", "0"}},
         true,
         65536 * 108000000.0 / 268435456.0},
        {kOstroModel, {{nullptr, nullptr}, {nullptr, nullptr}}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        UpScpc(c.model);
        // Unused entries have a null name and are skipped: Zenta reads one register file, Pellam
        // two, and Ostro none.
        for (const auto& file : c.files)
            if (file[0])
                files.Store(file[0], file[1]);
        EventBlock block;
        // A marker that no case expects as an answer. The Ostro control has no phase increment to
        // give, so the 99 must still be there after the event.
        block.Set(TwoWordAnswer::kDouble, 99.0);
        ToTx(E_Event_ScpcSetPhaseInc, block);
        double hz = block.Get(TwoWordAnswer::kDouble);
        EXPECT_NEAR(c.answered ? c.hz : 99.0, hz, 1e-9);
        board->Release();
    }
}

}  // namespace
}  // namespace Corvane
