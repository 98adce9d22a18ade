/*
 * Drives the SCPC transmit control from outside, through events and console commands, and checks
 * what comes out: the stored carrier, the events sent on to other devices, the writes to the FPGA
 * files, the log and the console text. The fixture builds and starts a board for a model, and its
 * doubles answer the control's questions from members a test can change at any time. Sent events
 * and file writes collect in two separate journals, so a test clears the one it is about to
 * inspect before the step it checks. Loops that build a board per case release it at the end of
 * the pass. Two plain functions, the frame length and the code names, are checked without a board.
 */
#include "tx/txctrl/ScpcTxCtrl.h"

#include <algorithm>

#include "runtime/test/LogCapture.h"
#include "tx/txctrl/OstroScpcTxCtrl.h"
#include "tx/txctrl/PellamScpcTxCtrl.h"
#include "tx/txctrl/ZentaScpcTxCtrl.h"
#include "tx/txctrl/test/ScpcTestBoard.h"

namespace Corvane {
namespace {

class ScpcTxCtrlTest : public ScpcTestBoard {
protected:
    // Sends a carrier description the way its sender does. The event block holds the address of
    // info and not a copy, so info has to stay alive until ToTx returns. The const_cast is needed
    // because the pointer goes in as a plain void pointer. With force set, the description is
    // taken in commissioning mode too.
    void FrameInfo(const ScpcFrameInfo& info, bool force)
    {
        EventBlock block;
        block.Set(FrameInfoEvent::kRecord, static_cast<void*>(const_cast<ScpcFrameInfo*>(&info)));
        block.Set(FrameInfoEvent::kFlag, uint8_t{force});
        EXPECT_TRUE(ToTx(E_Event_ScpcUpdtFrmeInfo, block));
    }
};

// Starts each family with no options and reloads its devices, so the expected values are the
// defaults as they stand after a reload. The chip rate equals the symbol rate because the
// spreading factor defaults to 1.
TEST_F(ScpcTxCtrlTest, ReloadWithoutOptions)
{
    struct Case {
        int model;
        double stored_power;
        uint32_t frequency;
    } cases[] = {
        {kPellamModel, -35.0, 950000000}, {kOstroModel, -35.0, 950000000},
        // Zenta parks the carrier, at -40 dBm, until its power-up delay has passed.
        {kZentaModel, -40.0, 2000000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        BuildScpc(c.model);
        ASSERT_NE(nullptr, Scpc());
        // The capture begins before Start, so that log lines written during start-up are caught as
        // well.
        LogCapture log;
        Start();
        board->ReloadDevices();
        ScpcTxCtrl* tx = Scpc();
        EXPECT_EQ(1, tx->GetUpstreamMode());
        EXPECT_EQ(630348u, tx->GetSymbolRateValue());
        EXPECT_EQ(630348u, tx->GetChipRate());
        EXPECT_EQ(39u, tx->GetFrameLengthMs());
        EXPECT_EQ(0u, tx->GetNominalFrequency());
        EXPECT_EQ(c.frequency, tx->GetFrequency());
        EXPECT_EQ(c.stored_power, tx->GetTxPower());
        std::vector<SentEvent> limit = Sent(DEV_TX_LFO, E_Event_ScpcSetLFOlimit);
        // back() on an empty vector is undefined, so the test stops here if no limit was sent. The
        // last event is the one compared; without the option the limit is -1, read as a signed
        // word.
        ASSERT_FALSE(limit.empty());
        EXPECT_EQ(-1, limit.back().Get(Slots::kInt0));
        // While the carrier is parked, the carrier to come is held apart as pending: 950 MHz, the
        // frequency the other families already have in force, and -60 dBm. GetFrequency and
        // GetTxPower keep giving the parked 2000 MHz and -40 dBm.
        if (c.model == kZentaModel) {
            EXPECT_EQ(950000000u, tx->GetPendingFrequency());
            EXPECT_EQ(-60.0, tx->GetPendingPower());
            EXPECT_TRUE(log.Has("0:Tx. Frequency [2000000000]\tTx. Power = [-40.00]\n"))
                << log.Text();
        }
        // The next pass builds a new board into the same fixture. The journal belongs to the
        // fixture and not to the board, so it is emptied to keep this model's limit events out of
        // the next model's check.
        board->Release();
        board = nullptr;
        journal.clear();
    }
}

// In SCPC mode the status page ends with the lock lines: there are no burst time plans.
TEST_F(ScpcTxCtrlTest, StatusPageStopsAfterTheLocks)
{
    UpScpc(kPellamModel);
    // A sequence number is on offer here, so the exact comparison of the text below would fail if
    // the page went on to print it.
    ext->On(E_Event_ExpectedBtpSeq, [](void* d) { EventBlock::Write(d, Slots::kWord0, 7u); });
    TextSink out;
    EventBlock block;
    block.Set(PrintEvent::kPrinter, static_cast<Writable*>(&out));
    EXPECT_TRUE(ToTx(E_Event_ProcessTxState, block));
    EXPECT_EQ(1, block.Get(Slots::kByte0));
    EXPECT_EQ("Demod Status\t\t: Unlocked\nNCR Status\t\t: Unlocked\n", out.text);
}

// The factor and the spreading flag are separate results. QPSK drops the factor to 1, while BPSK
// with spreading switched off keeps the factor of 4 and clears just the flag. BPSK carries half
// the bits per symbol of QPSK, so the same default bit rate needs twice the symbol rate: 2 x
// 630348 = 1260696.
TEST_F(ScpcTxCtrlTest, SpreadingAndFrameLengthFollowTheOptions)
{
    struct Case {
        const char* options;
        bool spreading;
        uint32_t factor;
        uint32_t symbol_rate;
        uint32_t frame_ms;
    } cases[] = {
        {"tx_modtype = 1\ntx_spread_enable = 1\ntx_spreading_factor = 4\n", false, 1, 630348, 39},
        // BPSK keeps the factor; the frame adds 64 symbols: 24640000 / 1260696.
        {"tx_modtype = 0\ntx_spread_enable = 1\ntx_spreading_factor = 4\n", true, 4, 1260696, 19},
        {"tx_modtype = 0\ntx_spread_enable = 0\ntx_spreading_factor = 4\n", false, 4, 1260696, 19},
        // A bit rate too small for its coding: symbol rate 0 and no frame length.
        {"tx_modtype = 2\ntx_bitrate = 1\n", false, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        UpScpc(kPellamModel, std::string("[MODEM_PARAMETERS]\n") + c.options);
        EXPECT_EQ(c.spreading, Scpc()->IsSpreading());
        EXPECT_EQ(c.factor, Scpc()->GetSpreadingFactor());
        EXPECT_EQ(c.symbol_rate, Scpc()->GetSymbolRateValue());
        // The chip rate is multiplied by the factor even when spreading is off: the third case
        // gives 4 x 1260696 = 5042784.
        EXPECT_EQ(c.factor * c.symbol_rate, Scpc()->GetChipRate());
        EXPECT_EQ(c.frame_ms, Scpc()->GetFrameLengthMs());
        board->Release();
        board = nullptr;
    }
}

// The nominal frequency is the satellite frequency less the translation in MHz: 14250000000 -
// 13050 x 1000000 = 1200000000. The LFO offset is then added, or subtracted when the spectrum is
// inverted, so an offset of 300 gives 1200000300 or 1199999700. The stored offset keeps its sign
// in both cases.
TEST_F(ScpcTxCtrlTest, CarrierChangeTakesTheNominalFrequencyAndTheLfoOffset)
{
    struct Case {
        bool inverted;
        int32_t offset;
        uint16_t spread;
        uint32_t frequency;
        uint32_t factor;
        bool spreading;
    } cases[] = {
        {false, 0, 0, 1200000000, 1, false},
        {false, 300, 2, 1200000300, 2, true},
        {true, 300, 0, 1199999700, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inverted);
        UpScpc(kPellamModel, std::string("[FREQ_TRANS]\nup_translation = 13050\n"
                                         "[LOCAL_FREQ_CTRL]\nlfo_correction_limit = 500\n"
                                         "[MODEM_PARAMETERS]\ntx_specinv = ") +
                                 (c.inverted ? "1\n" : "0\n"));
        // The LFO double reads this member when it is asked, so setting it after the start but
        // before the carrier event is enough.
        lfo_offset = c.offset;
        ScpcFrameInfo info;
        info.carrier_id = 1;
        info.frequency_hz = 14250000000.0;
        info.symbol_rate = 1000000;
        info.fec_code = 15;
        // A factor of 0 in the description counts as 1. A factor of 2 turns spreading on here
        // although the modulation is 1, unlike the options path, where modulation 1 forces the
        // factor to 1.
        info.spreading_factor = c.spread;
        info.modulation = 1;
        info.tpc_blocks = 16;
        LogCapture log;
        FrameInfo(info, false);
        ScpcTxCtrl* tx = Scpc();
        EXPECT_EQ(1200000000u, tx->GetNominalFrequency());
        EXPECT_EQ(c.frequency, tx->GetFrequency());
        EXPECT_EQ(c.offset, tx->GetLfoOffset());
        EXPECT_EQ(c.factor, tx->GetSpreadingFactor());
        EXPECT_EQ(c.spreading, tx->IsSpreading());
        EXPECT_EQ(1000000u * c.factor, tx->GetChipRate());
        EXPECT_EQ(16u, tx->GetFecBlocksPerFrame());
        EXPECT_EQ(500, Sent(DEV_TX_LFO, E_Event_ScpcSetLFOlimit).back().Get(Slots::kInt0));
        // The LFO block is asked with the nominal frequency, before any offset is applied. Passing
        // the corrected frequency would count the offset twice.
        EXPECT_EQ(1200000000u, Words(DEV_TX_LFO, E_Event_ScpcCalculteLocalOff).back());
        EXPECT_TRUE(log.HasPart("UpdateFrameInfo: freq " + std::to_string(c.frequency) + " lfo "));
        // The synthesizer is retuned to the frequency.
        EXPECT_EQ(c.frequency, Words(DEV_TX_SYNTH, E_Event_ProgSynth).back());
        board->Release();
        board = nullptr;
        journal.clear();
    }
}

// Commissioning mode drops an unforced carrier before the LFO block is even asked for an offset,
// and the force flag gets the same description through. With no translation configured, the
// carrier's frequency is taken as it is.
TEST_F(ScpcTxCtrlTest, CommissioningModeIgnoresCarriersWithoutForce)
{
    UpScpc(kPellamModel);
    Cli(true);
    ScpcFrameInfo info;
    info.frequency_hz = 1100000000.0;
    info.symbol_rate = 500000;
    FrameInfo(info, false);
    EXPECT_EQ(950000000u, Scpc()->GetFrequency());
    EXPECT_TRUE(Sent(DEV_TX_LFO, E_Event_ScpcCalculteLocalOff).empty());
    FrameInfo(info, true);
    EXPECT_EQ(1100000000u, Scpc()->GetFrequency());
    EXPECT_EQ(500000u, Scpc()->GetSymbolRateValue());
    // No description: nothing.
    EventBlock none;
    EXPECT_TRUE(ToTx(E_Event_ScpcUpdtFrmeInfo, none));

    // Event 306: the offset again; only an apply flag retunes.
    lfo_offset = -40;
    // Clears out the retune that the forced carrier caused, so that the check for no synthesizer
    // event below sees just event 306.
    journal.clear();
    EventBlock apply;
    ToTx(E_Event_ScpcAplyFrqTx, apply);
    // The new offset is added to the nominal 1100000000, giving 1099999960. The stored frequency
    // moves even without the apply flag, while the synthesizer stays where it was.
    EXPECT_EQ(1099999960u, Scpc()->GetFrequency());
    EXPECT_TRUE(Sent(DEV_TX_SYNTH, E_Event_ProgSynth).empty());
    apply.Set(Slots::kByte0, uint8_t{1});
    ToTx(E_Event_ScpcAplyFrqTx, apply);
    EXPECT_EQ(1099999960u, Words(DEV_TX_SYNTH, E_Event_ProgSynth).back());
    // The offset is answered as a 32-bit word, so -40 arrives as 4294967256.
    EXPECT_EQ(static_cast<uint32_t>(-40), AskTx(E_Event_ScpcRefLO));
}

// The steps run in order on one board, and each starts from the state the last one left. A mute
// with mask 3 writes nothing, and one with mask 0 stops the modulator. In commissioning mode the
// mute is ignored but the unmute still starts the modulator, even when it is already running.
TEST_F(ScpcTxCtrlTest, MuteOwnersStopAndRestartTheModulator)
{
    UpScpc(kZentaModel);
    struct Step {
        bool cli;
        int event;
        uint32_t mask;
        // Compared in order: a stop clears tx-ena before the watchdog count, and a start sets the
        // count to 80 before tx-ena.
        std::vector<std::string> writes;
    } steps[] = {
        {false, E_Event_ScpcSetmute, 3, {}},
        {false, E_Event_ScpcSetmute, 0,
         {"/proc/fpga/scpc/tx/mod-control/tx-ena=0", "/proc/fpga/scpc/tx/watchdog-control/cnt=0"}},
        {true, E_Event_ScpcSetmute, 0, {}},
        {false, E_Event_ScpcSetunmute, 0,
         {"/proc/fpga/scpc/tx/watchdog-control/cnt=80", "/proc/fpga/scpc/tx/mod-control/tx-ena=1"}},
        {true, E_Event_ScpcSetunmute, 0,
         {"/proc/fpga/scpc/tx/watchdog-control/cnt=80", "/proc/fpga/scpc/tx/mod-control/tx-ena=1"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.event) + " " + std::to_string(s.mask));
        Cli(s.cli);
        // Cleared after the mode is set, so that the comparison covers the mute event alone.
        files.ClearJournal();
        TellTx(s.event, s.mask);
        EXPECT_EQ(s.writes, WritesUnder("/proc/fpga/"));
    }
    // A retune of the running modulator: its stop changes mode too, then the programming,
    // the start and the retune's end.
    files.ClearJournal();
    // The last step left commissioning mode on, and a frequency set by this event is not held back
    // by it.
    TellTx(E_Event_SetTxFreq, 1300000000);
    EXPECT_EQ(std::vector<std::string>(5, "/proc/fpga/scpc/tx/mode-change=40960"),
              WritesUnder("/proc/fpga/scpc/tx/mode-change"));
}

// Power and frequency corrections go to separate uplink control registers, each guarded by its own
// status file. A busy unit gets no writes and a log line is left instead. The two paths differ in
// what they report: the power is stored in any case, while the frequency event answers 1 when
// applied and 0 when refused.
TEST_F(ScpcTxCtrlTest, CorrectionsGoToTheUplinkControlUnlessItIsBusy)
{
    UpScpc(kZentaModel);
    EventBlock max;
    max.Set(DoubleArg::kValue, 5.0);
    ToTx(E_Event_ScpcSetMxmPwr, max);
    // The signed step count is widened to 32 bits with its sign, so -3 reaches the register as
    // 4294967293, which is 2^32 - 3.
    auto power = [this](double dbm, int16_t steps, uint16_t timer) {
        EventBlock block;
        block.Set(PowerCorrectionEvent::kValue, dbm);
        block.Set(PowerCorrectionEvent::kFirst, static_cast<uint32_t>(steps));
        block.Set(PowerCorrectionEvent::kSecond, uint32_t{timer});
        ToTx(E_Event_ScpcSetPwrCrr, block);
    };
    files.ClearJournal();
    power(9.0, -3, 7);
    // The request for 9 dBm is held at the maximum of 5 set above; the correction steps are still
    // written as they came.
    EXPECT_EQ(5.0, Scpc()->GetTxPower());
    EXPECT_EQ((std::vector<std::string>{"/proc/fpga/pcibrd/ucp-atten-ctrl/adj-timer=7",
                                        "/proc/fpga/pcibrd/ucp-atten-ctrl/adj-steps=4294967293"}),
              WritesUnder("/proc/fpga/pcibrd/ucp-atten-ctrl/"));
    power(-20.0, 1, 1);
    EXPECT_EQ(-20.0, Scpc()->GetTxPower());

    // 256 has its low 8 bits at 0, so the unit counts as idle; reading the whole word would make
    // it look busy.
    files.Store("/proc/fpga/pcibrd/ucp-atten-ctrl/status", "256");  // only the low 8 bits count
    EXPECT_EQ(0, AskByte(E_Event_ScpcGetPwrOCS));
    files.Store("/proc/fpga/pcibrd/ucp-atten-ctrl/status", "1");
    EXPECT_EQ(1, AskByte(E_Event_ScpcGetPwrOCS));
    files.ClearJournal();
    LogCapture log;
    power(2.0, 1, 1);
    EXPECT_EQ(2.0, Scpc()->GetTxPower());  // stored even when the FPGA is busy
    EXPECT_TRUE(WritesUnder("/proc/fpga/pcibrd/ucp-atten-ctrl/").empty());
    EXPECT_TRUE(
        log.Has("0:Could not apply correction as FPGA is busy with previous PO correction\n"));

    auto frequency = [this](uint16_t steps, uint16_t timer) {
        EventBlock block;
        block.Set(FreqCorrectionEvent::kFirst, uint32_t{steps});
        block.Set(FreqCorrectionEvent::kSecond, uint32_t{timer});
        ToTx(E_Event_ScpcSetFrqCrr, block);
        return block.Get(FreqCorrectionEvent::kResult);
    };
    files.ClearJournal();
    // The power status still reads 1 here, yet the frequency correction goes through: one unit
    // being busy does not block the other.
    EXPECT_EQ(1, frequency(12, 9));
    EXPECT_EQ((std::vector<std::string>{"/proc/fpga/pcibrd/ucp-freq-ctrl/adj-timer=9",
                                        "/proc/fpga/pcibrd/ucp-freq-config/adj-steps=12"}),
              WritesUnder("/proc/fpga/pcibrd/ucp-freq-"));
    // Busy is not tied to the value 1; a status of 2 refuses the correction as well.
    files.Store("/proc/fpga/pcibrd/ucp-freq-ctrl/status", "2");
    files.ClearJournal();
    EXPECT_EQ(0, frequency(12, 9));
    EXPECT_TRUE(WritesUnder("/proc/fpga/pcibrd/ucp-freq-").empty());
    EXPECT_TRUE(
        log.Has("0:Could not apply correction as FPGA is busy with previous FO correction\n"));

    files.ClearJournal();
    EventBlock step;
    // 0xFFFE is -2 as a signed 16-bit value and is widened to 4294967294. The pending step count
    // is set to 0 before the new amount is written. The frequency status still reads 2, so this
    // event does not wait for an idle unit.
    step.Set(Slots::kHalf0, uint16_t{0xFFFE});
    ToTx(E_Event_SetFrqStpAmt, step);
    EXPECT_EQ((std::vector<std::string>{"/proc/fpga/pcibrd/ucp-freq-config/adj-steps=0",
                                        "/proc/fpga/pcibrd/ucp-freq-config/step-amt=4294967294"}),
              WritesUnder("/proc/fpga/pcibrd/ucp-freq-"));
}

// Reads the configured carrier back through query events, then changes it by event and checks
// which changes reach the hardware.
TEST_F(ScpcTxCtrlTest, EventsAnswerTheCarrier)
{
    UpScpc(kPellamModel, "[LOCAL_FREQ_CTRL]\nlfo_correction_limit = 700\n"
                         "[MODEM_PARAMETERS]\ntx_power_in_dbm = -12.5\ntx_specinv = 1\n");
    EventBlock init;
    ToTx(E_Event_IsFreqPwrInitDone, init);
    EXPECT_EQ(1, init.Get(Slots::kByte0));
    EXPECT_EQ(700u, AskTx(E_Event_GetLFO));
    EXPECT_EQ(-12.5, AskTxDouble(E_Event_GetPwr));
    // The level is the power in tenths of a dB: -12.5 x 10 = -125.
    EXPECT_EQ(-125.0, AskTxDouble(E_Event_GetPwrLvl));
    EXPECT_EQ(1, AskByte(E_Event_IsSpecInv));

    EventBlock max;
    max.Set(DoubleArg::kValue, 2.0);
    // One event sets both the current and the configured maximum, and the 1 dBm asked for next
    // stays below it and is taken unchanged.
    ToTx(E_Event_ScpcSetMxmPwr, max);
    EXPECT_EQ(2.0, Scpc()->GetCurrentMaxPower());
    EXPECT_EQ(2.0, Scpc()->GetConfiguredMaxPower());

    EventBlock level;
    level.Set(PowerLevelEvent::kPower, 1.0);
    ToTx(E_Event_SetPwrLvl, level);
    EXPECT_EQ(1.0, Scpc()->GetTxPower());

    // A symbol rate set by event updates the stored rate and the chip rate but does not retune, in
    // contrast to the frequency event below, which programs the synthesizer at once.
    TellTx(E_Event_SetTxSymbolRate, 250000);
    EXPECT_EQ(250000u, Scpc()->GetSymbolRateValue());
    EXPECT_EQ(250000u, Scpc()->GetChipRate());
    EXPECT_TRUE(Sent(DEV_TX_SYNTH, E_Event_ProgSynth).empty());  // nothing reprogrammed

    TellTx(E_Event_SetTxFreq, 1300000000);
    EXPECT_EQ(1300000000u, AskTx(E_Event_GetTxFreq));
    EXPECT_EQ(1300000000u, Words(DEV_TX_SYNTH, E_Event_ProgSynth).back());

    // Pellam has no hub-satellite delay: the answer stays as the sender preset it.
    EventBlock delay;
    delay.Set(Slots::kWord0, 77u);
    ToTx(E_Event_ScpcLoopbkSymOff, delay);
    EXPECT_EQ(77u, delay.Get(Slots::kWord0));
}

// The control holds a mute owner number, not 0, that goes with its console mute and unmute
// requests, so that they can be told from those of other owners.
TEST_F(ScpcTxCtrlTest, TheConsoleMuteOwnerIsTakenAndGivenBack)
{
    UpScpc(kPellamModel);
    // Read while the control is still on the board, because the last check needs the number after
    // the device has been taken off.
    uint32_t owner = Scpc()->GetMuteOwner();
    EXPECT_NE(0u, owner);
    Console({"tx/enable", "off"});
    EXPECT_EQ(owner, Words(DEV_COMMON_EXT, E_Event_TxMute).back());
    EXPECT_EQ("0", Read("/proc/fpga/scpc/tx/mod-control/tx-ena"));
    Console({"tx/enable", "on"});
    EXPECT_EQ(owner, Words(DEV_COMMON_EXT, E_Event_TxUnMute).back());
    EXPECT_EQ("1", Read("/proc/fpga/scpc/tx/mod-control/tx-ena"));
    EXPECT_EQ("tx enable on\n", Console({"tx/enable"}));
    EXPECT_EQ("Usage: tx enable on/off\n", Console({"tx/enable", "on", "x"}));
    journal.clear();
    board->SetDevice(DEV_TX_TXCTRL, nullptr);
    // Comparing the whole list shows that the owner is given back exactly once, with the same
    // number.
    EXPECT_EQ((std::vector<uint32_t>{owner}), Words(DEV_COMMON_EXT, E_Event_TxUnRegister));
}

// The commands run in order on one board, so a value that is set stays for later cases: the block
// count is still 12 after 1a and 0 have been refused, and 20 after the last command. The cli
// column shows which commands need commissioning mode; frequency, symbol rate, power and block
// count do not.
TEST_F(ScpcTxCtrlTest, ConsoleCommands)
{
    UpScpc(kPellamModel);
    // This limit is what turns the request for 9 dBm into 7 in the table. Power is also kept in
    // tenths of a dB, so -20.25 comes out as -20.200000.
    Scpc()->SetMaxPower(7.0);
    struct Case {
        bool cli;
        std::vector<std::string> words;
        std::string output;
    } cases[] = {
        {false, {"tx/freq"}, "Tx Frequency =  950.0000 MHz\n"},
        {false, {"tx/freq", "help"}, "Usage: tx freq <freq(MHz)>\n"},
        {false, {"tx/freq", "abc"}, "Usage: tx freq <freq(MHz)>\n"},
        {false, {"tx/freq", "5000"}, "Usage: tx freq <freq(MHz)>\n"},  // beyond 32 bits of Hz
        {false, {"tx/freq", "-1"}, "Usage: tx freq <freq(MHz)>\n"},
        {false, {"tx/freq", "0"}, "Tx Frequency =    0.0000 MHz\n"},  // the lower bound is in
        {false, {"tx/freq", "1200.5"}, "Tx Frequency = 1200.5000 MHz\n"},
        {false, {"tx/symrate"}, "Tx Symrate = 630348 sym/s\n"},
        {false, {"tx/symrate", "fast"}, "Usage: tx symrate <symrate>\n"},
        {false, {"tx/symrate", "0x100"}, "Tx SymbolRate = 256 sym/s\n"},
        {false, {"tx/pn", "on"}, "Please run tx cli enable prior to using this command\n"},
        {true, {"tx/pn"}, "Usage: tx pn on/off\n"},
        {true, {"tx/cw"}, "tx/cw = Off\n\r"},
        {true, {"tx/cw", "maybe"}, "Usage: tx cw [help]\n       tx cw [on|off]\n\r"},
        {false, {"tx/power", "abc"}, "Invalid character in input: abc\n"},
        {false, {"tx/power", "+"}, "Invalid character in input: +\n"},
        {false, {"tx/power", "-20.25"}, "tx/power = -20.200000 dbm\n"},
        {false, {"tx/power", "9"}, "tx/power = 7.000000 dbm\n"},
        {false, {"tx/stats"}, "Tx Packets          =   0\n"},
        {false, {"tx/tpcblocks"}, "Tx Tpc Blocks = 12 per frame\n"},
        {false, {"tx/tpcblocks", "1a"},
         "Invalid character in input: 1a\nUsage: tx tpcblocks <num of tpc blocks per frame>\n"},
        {false, {"tx/tpcblocks", "0"}, "Tx Tpc Blocks = 12 per frame\n"},
        {false, {"tx/tpcblocks", "20"}, "Tx Tpc Blocks = 20 per frame\n"},
        {false, {"tx/channel-config"}, "Please run tx cli enable prior to using this command\n"},
        {true, {"tx/iqoffset", "1", "2"}, "Usage: tx iqoffset <value>\n"},
        {true, {"tx/iqoffset", "0x1234"}, "Tx IQOffset 0x1234\n"},
        {false, {"tx/ssb", "sideways"}, "Usage: tx ssb high/low/off\n"},
        {false, {"tx/enable", "help"}, "Usage: tx enable on/off\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[0] + (c.words.size() > 1 ? " " + c.words[1] : ""));
        Cli(c.cli);
        EXPECT_EQ(c.output, Console(c.words));
    }
}

// One test carrier can run at a time. A start is refused with the name of the running one, even
// between the two sidebands of the same command, and that carrier has to be switched off first. An
// empty answer means that the command was carried out.
TEST_F(ScpcTxCtrlTest, TestCarriersExcludeEachOtherOnTheConsole)
{
    UpScpc(kZentaModel);
    Cli(true);
    EXPECT_EQ("", Console({"tx/pn", "on"}));
    EXPECT_EQ(ScpcTxCtrl::kTestPn, Scpc()->GetTestMode());
    EXPECT_EQ("PN is currently running\r\n", Console({"tx/cw", "on"}));
    EXPECT_EQ("PN is currently running\r\n", Console({"tx/ssb", "low"}));
    EXPECT_EQ("", Console({"tx/pn", "off"}));
    EXPECT_EQ("", Console({"tx/ssb", "high"}));
    EXPECT_EQ("SSB Hi is currently running\r\n", Console({"tx/pn", "on"}));
    EXPECT_EQ("SSB Hi is currently running\r\n", Console({"tx/ssb", "low"}));
    EXPECT_EQ("", Console({"tx/ssb", "off"}));
    EXPECT_EQ("", Console({"tx/cw", "on"}));
    EXPECT_EQ("tx/cw = On\n\r", Console({"tx/cw"}));
    EXPECT_EQ("CW is currently running\r\n", Console({"tx/pn", "on"}));
    EXPECT_EQ("CW is currently running\r\n", Console({"tx/ssb", "high"}));
}

TEST_F(ScpcTxCtrlTest, ChannelConfigBuildsACommissioningCarrier)
{
    UpScpc(kPellamModel, "[FREQ_TRANS]\nup_translation = 0\n");
    Cli(true);
    // Set to something other than the default 12, so that the check further down can tell a kept
    // count from a default one.
    Console({"tx/tpcblocks", "14"});
    std::string usage = Console({"tx/channel-config", "-id", "1", "-freq", "1100", "-mod", "1",
                                 "-fec", "15", "-symrate", "256000", "-block", "12", "x"});
    // Without -spread this line has 14 words, one fewer than the accepted calls below, and the
    // answer is the usage text. A find result of 0 means that the text begins with the string.
    EXPECT_EQ(0u, usage.find("\nUsage: tx channel-config\n\t\t\t\t\t-id <channel id (0|1)>\n"));
    // 19 is the length of the expected ending: five tabs, twelve characters and two line ends.
    EXPECT_EQ("\t\t\t\t\t| --fec-help\n\n", usage.substr(usage.size() - 19));

    std::string help = Console({"tx/channel-config", "--fec-help"});
    EXPECT_EQ(0u, help.find("\t2D16S-100bytes  (1/3) [23]\n"));
    // Codes 23 to 46 at one line each make 46 - 23 + 1 = 24 lines.
    EXPECT_EQ(24, std::count(help.begin(), help.end(), '\n'));
    EXPECT_NE(std::string::npos, help.find("\t2D16S-438bytes  (7/8) [46]\n"));

    journal.clear();
    files.ClearJournal();
    EXPECT_EQ("", Console({"tx/channel-config", "-id", "1", "-freq", "1100.25", "-mod", "0",
                           "-fec", "15", "-symrate", "256000", "-block", "12", "-spread", "2"}));
    ScpcTxCtrl* tx = Scpc();
    // With a translation of 0 the console's MHz value is the transmit frequency itself: 1100.25 x
    // 1000000.
    EXPECT_EQ(1100250000u, tx->GetFrequency());
    EXPECT_EQ(256000u, tx->GetSymbolRateValue());
    EXPECT_EQ(2u, tx->GetSpreadingFactor());
    EXPECT_EQ(512000u, tx->GetChipRate());
    // The -block 12 in the command does not change the number of blocks per frame, which stays at
    // the 14 set before.
    EXPECT_EQ(14u, tx->GetFecBlocksPerFrame());  // the current count is kept
    // The journal was emptied just before the command, so this counts the forced unmutes of that
    // one call.
    EXPECT_EQ(1u, Sent(DEV_COMMON_EXT, E_Event_ScpcFrceUnMute).size());
    EXPECT_EQ("1", Read("/proc/fpga/scpc/tx/mod-control/force-txen"));
    std::string list = Console({"inroute_list"});
    EXPECT_NE(std::string::npos,
              list.find("      1          0        256000 sym/s     15          2           0"
                        "       1100.250000\r\n"))
        << list;

    // An option in the last position has no value: it keeps its default (symbol rate 0).
    EXPECT_EQ("", Console({"tx/channel-config", "-id", "0", "-freq", "1200", "-mod", "1", "-fec",
                           "15", "-block", "12", "-spread", "1", "x", "-symrate"}));
    // The x in the command keeps the line at 15 words, the same as the full call above. The
    // missing value does not stop the command: the new frequency is taken along with a symbol rate
    // of 0.
    EXPECT_EQ(0u, Scpc()->GetSymbolRateValue());
    EXPECT_EQ(1200000000u, Scpc()->GetFrequency());
}

// The length is worked out in floating point and cut to whole milliseconds at the end. For the
// first case, (49152 / 1.586 + 32) x 1000 / 256000 = 121.18, giving 121. In the last case,
// dropping the fraction of the symbols first would give 2614000 instead of 2614597. A block count
// of -1 works out at about -9.96 ms, which has to be held at 0, since converting such a negative
// double to an unsigned type is undefined. A symbol rate of 0 must be caught before the division.
TEST(ChannelFrameLengthTest, DoubleArithmeticAndItsLimits)
{
    struct Case {
        long blocks;
        uint32_t fec, modulation;
        long spread;
        uint32_t symbol_rate, ms;
    } cases[] = {
        // 12 blocks of 512 bytes at 0.793 with QPSK: 30991 symbols + 32.
        {12, 15, 1, 1, 256000, 121},
        {12, 15, 1, 2, 256000, 121},  // + 64
        {12, 15, 0, 1, 256000, 242},
        {12, 15, 1, 1, 0, 0},         // no symbol rate
        {-1, 15, 1, 1, 256000, 0},    // the default block count: negative, held at 0
        {1, 15, 1, 1, 1, 2614597},  // (4096 / 1.586 + 32) x 1000
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.blocks) + "/" + std::to_string(c.symbol_rate));
        EXPECT_EQ(c.ms, ChannelFrameLengthMs(c.blocks, c.fec, c.modulation, c.spread, c.symbol_rate));
    }
}

// Codes without a name give an empty string and not a null pointer, which EXPECT_STREQ would tell
// apart. 51 lies just past the last named code checked, and the largest 32-bit value checks that
// the range test holds for unsigned numbers.
TEST(ScpcFecNameTest, NamesOfTheTable)
{
    EXPECT_STREQ("TPC-3249/4096 (.79)", ScpcFecName(15));
    EXPECT_STREQ("LDPC  BCH ", ScpcFecName(22));
    EXPECT_STREQ("not adaptive", ScpcFecName(50));
    EXPECT_STREQ("", ScpcFecName(1));
    EXPECT_STREQ("", ScpcFecName(51));
    EXPECT_STREQ("", ScpcFecName(0xFFFFFFFFu));
}

}  // namespace
}  // namespace Corvane
