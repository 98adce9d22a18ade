/*
 * Checks the behaviour of the TDMA transmit control that does not depend on one family, mostly on
 * model 128. Settings enter through ini text at reload, through events or through console words,
 * and the answers are read back by asking the control or by searching the journal of events sent
 * to its neighbours. Muting is shared: each party mutes under its own owner word, so the tests
 * check the owner as well as the event. The disable notifier is global and outlives a board, so
 * the tests that touch it must leave it as they found it.
 */
#include "tx/txctrl/TdmaTxCtrl.h"

#include <algorithm>

#include "hw/TxDisableOwners.h"
#include "runtime/test/LogCapture.h"
#include "tx/txctrl/test/TxCtrlTestBoard.h"

namespace Corvane {
namespace {

// Adds a view of the muting traffic, because several tests depend on who muted and in which order,
// and not just on whether it happened.
class TdmaTxCtrlTest : public TxCtrlTestBoard {
protected:
    // The owner words of the mute events sent to the interface, in order.
    std::vector<std::pair<int, uint32_t>> Mutes() const
    {
        std::vector<std::pair<int, uint32_t>> out;
        for (const SentEvent& e : journal)
            if (e.receiver == DEV_COMMON_EXT &&
                (e.event == E_Event_TxMute || e.event == E_Event_TxUnMute))
                out.push_back({e.event, e.Get(Slots::kWord0)});
        return out;
    }
    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            Tx()->OnTimeout(0);
    }
};

// The values in force with no options at all. The frame of 3,375,000 ticks is 125 ms at 27,000
// ticks per millisecond.
TEST_F(TdmaTxCtrlTest, DefaultsOnly)
{
    LogCapture log;
    Build(128);
    Start();  // the journal is cleared: reload again to look at it
    Device31()->Reload();
    EXPECT_EQ(950000000u, AskTx(E_Event_GetTxFreq));
    std::vector<SentEvent> powers = Sent(DEV_COMMON_EXT, E_Event_SetCalMaxPower);
    ASSERT_FALSE(powers.empty());
    EXPECT_EQ(-35.0, powers[0].Get(DoubleArg::kValue));  // -60.0 held at the minimum
    EXPECT_EQ(-35.0, AskTxDouble(E_Event_GetPwr));
    EXPECT_EQ(125u, AskTx(E_Event_GetFrameLengthMs));
    EXPECT_EQ(3375000u, AskTx(E_Event_GetFrameLen));
    EXPECT_EQ(3375000u, AskTx(E_Event_GetSPIF));
    EXPECT_EQ(256u, AskTx(E_Event_TxGetAcqAper));
    EXPECT_EQ(26u, AskTx(E_Event_TxGetGndDelay));
    EXPECT_EQ(32u, AskTx(E_Event_TxGetPreambleLen));  // QPSK, no spreading
    EXPECT_EQ(1u, AskTx(E_Event_GetModScpc));
    EXPECT_EQ(7.0, AskTxDouble(E_Event_GetMaxPower));
    EXPECT_EQ(-35.0, AskTxDouble(E_Event_GetMinPower));
    EXPECT_EQ(0xFFFFFFFFu, AskTx(E_Event_GetLFO));  // 630,348 sym/s is above 128,000: no limit
    EXPECT_TRUE(log.Has("0:Frame length = 125\n")) << log.Text();
}

// Spreading counts only with modulation type 0: a factor of 4 with type 1 reads back as 1 and
// disabled. The correction limit applies up to and including the threshold, so 630,348 symbols/s
// is limited at 630,348 and free at 630,347. For the frame length, 4,294,968 * 1000 / 27,000 gives
// 159; the product is just above what 32 bits hold, and wrapped it would give 0.
TEST_F(TdmaTxCtrlTest, ReloadOptions)
{
    struct Case {
        const char* options;
        int event;
        uint32_t expected;
    } cases[] = {
        {"[MODEM_PARAMETERS]\ntx_modtype = 0\ntx_spreading_factor = 4\n", E_Event_GetSpreadFac, 4},
        {"[MODEM_PARAMETERS]\ntx_modtype = 0\ntx_spreading_factor = 4\n", E_Event_GetSSEnabled, 1},
        {"[MODEM_PARAMETERS]\ntx_modtype = 0\ntx_spreading_factor = 4\n", E_Event_TxGetPreambleLen,
         64},
        {"[MODEM_PARAMETERS]\ntx_modtype = 1\ntx_spreading_factor = 4\n", E_Event_GetSpreadFac, 1},
        {"[MODEM_PARAMETERS]\ntx_modtype = 1\ntx_spreading_factor = 4\n", E_Event_GetSSEnabled, 0},
        {"[MODEM_PARAMETERS]\ntx_modtype = 0\ntx_spread_enable = 1\n", E_Event_GetSSEnabled, 1},
        {"[MODEM_PARAMETERS]\ntx_modtype = 0\n", E_Event_TxGetPreambleLen, 52},
        {"[MODEM_PARAMETERS]\ntx_specinv = 1\n", E_Event_IsSpecInv, 1},
        // 630,348 sym/s against the threshold.
        {"[LOCAL_FREQ_CTRL]\nlfo_limit_symrate_thresh = 630347\n", E_Event_GetLFO, 0xFFFFFFFFu},
        {"[LOCAL_FREQ_CTRL]\nlfo_limit_symrate_thresh = 630348\nlfo_correction_limit = 77\n",
         E_Event_GetLFO, 77},
        {"[TIMEPLAN]\naperture_acq = 9\n", E_Event_TxGetAcqAper, 9},
        // Beyond 4,294,967 ticks the frame length needs 64 bits: 5,400,000 ticks are 200 ms.
        {"[TIMEPLAN]\nframe_duration = 5400000\n", E_Event_GetFrameLengthMs, 200},
        {"[TIMEPLAN]\nframe_duration = 4294968\n", E_Event_GetFrameLengthMs, 159},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        Up(128, c.options);
        EventBlock block;
        ToTx(c.event, block);
        // These two events answer in a byte and the others in a word, so the slot to read depends
        // on the event.
        uint32_t answer = c.event == E_Event_GetSSEnabled || c.event == E_Event_IsSpecInv
                              ? block.Get(Slots::kByte0)
                              : block.Get(Slots::kWord0);
        EXPECT_EQ(c.expected, answer);
        board->Release();
    }
}

// A request is held between the minimum of -35.0 and the maximum of 7.0 unless the options move
// them. In a PN test the PN limit takes over as the maximum and outranks the minimum: with a limit
// of -98.0 a request for 0.0 is applied as -98.0. Outside the test the same option changes
// nothing.
TEST_F(TdmaTxCtrlTest, PowerLimits)
{
    struct Case {
        const char* options;
        double asked;
        bool pn;
        double applied;
    } cases[] = {
        {"", 3.0, false, 3.0},
        {"", 9.0, false, 7.0},
        {"", -40.0, false, -35.0},
        {"max_power_level_in_db_pn = -98.0\n", 0.0, true, -98.0},
        {"max_power_level_in_db_pn = -98.0\n", 0.0, false, 0.0},
        {"", 9.0, true, 7.0},  // no PN limit: the PN limit is the maximum
        {"max_power_level_in_db = 2.5\nmin_power_level_in_db = -10\n", -20.0, false, -10.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.options) + std::to_string(c.asked));
        Up(128, std::string("[UCP]\n") + c.options);
        if (c.pn)
            Tx()->StartPnTest();
        // Cleared after the PN start, so that the single events counted below belong to this
        // request alone.
        journal.clear();
        EventBlock block;
        block.Set(PowerLevelEvent::kPower, c.asked);
        block.Set(PowerLevelEvent::kFlag, uint8_t{1});
        ToTx(E_Event_SetPwrLvl, block);
        EXPECT_EQ(c.applied, AskTxDouble(E_Event_GetPwr));
        std::vector<SentEvent> cal = Sent(DEV_COMMON_EXT, E_Event_SetCalMaxPower);
        ASSERT_EQ(1u, cal.size());
        EXPECT_EQ(c.applied, cal[0].Get(DoubleArg::kValue));
        EXPECT_EQ(1u, Sent(DEV_COMMON_EXT, E_Event_SetCalAlgo).size());
        EXPECT_EQ(1u, Sent(DEV_TX_POWER, E_Event_ProgramPower).size());
        board->Release();
    }
}

// Without the flag the power is stored and can be read back, but nothing goes to the power block.
// GetPwrLvl answers in tenths cut toward zero: 1.0 reads 10.0, and -12.37 reads -123.0 and not
// -124.0.
TEST_F(TdmaTxCtrlTest, PowerIsProgrammedOnlyWhenForcedOrInAPnTest)
{
    Up(128);
    EventBlock block;
    block.Set(PowerLevelEvent::kPower, 1.0);
    ToTx(E_Event_SetPwrLvl, block);
    EXPECT_TRUE(Sent(DEV_TX_POWER, E_Event_ProgramPower).empty());
    EXPECT_EQ(1.0, AskTxDouble(E_Event_GetPwr));
    EXPECT_EQ(10.0, AskTxDouble(E_Event_GetPwrLvl));
    block.Set(PowerLevelEvent::kPower, -12.37);
    ToTx(E_Event_SetPwrLvl, block);
    EXPECT_EQ(-123.0, AskTxDouble(E_Event_GetPwrLvl));
}

// The current delay is nominal plus adjustment, wrapped into 0 to 3,374,999 by the frame of
// 3,375,000 ticks. 3,000,000 + 500,000 passes the end and gives 125,000; 3,000,000 - 3,100,000 is
// -100,000 and gives 3,275,000.
TEST_F(TdmaTxCtrlTest, FrameStartDelay)
{
    struct Case {
        int family_model;
        int32_t nominal;
        int32_t delta;
        int32_t current;
    } cases[] = {
        {103, 3000000, 500000, 125000},  {103, 3000000, -3100000, 3275000},
        {128, 3000000, 500000, 125000},  {128, 3000000, -3100000, 3275000},
        {128, 3000000, 375000, 0},  // exactly one frame wraps to 0
        {128, 3000000, 374999, 3374999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.family_model) + " " + std::to_string(c.delta));
        Up(c.family_model);
        TellTx(E_Event_SetFSD, static_cast<uint32_t>(c.nominal));
        EXPECT_EQ(static_cast<uint32_t>(c.nominal), AskTx(E_Event_GetFSD));
        // Negative adjustments are sent as unsigned words, so the control has to read them back as
        // signed for the second and fourth cases to hold.
        TellTx(E_Event_AdjFSD, static_cast<uint32_t>(c.delta));
        EXPECT_EQ(static_cast<uint32_t>(c.current), AskTx(E_Event_GetFSD));
        board->Release();
    }
}

// The adjustment is kept apart from the nominal value. After 2,000 + 500 = 2,500, a new nominal of
// 1,000 gives 1,500, because the 500 stays. An adjustment that arrives before there is a nominal
// value is dropped and not saved for later.
TEST_F(TdmaTxCtrlTest, ANewNominalKeepsTheAdjustment)
{
    Up(128);
    TellTx(E_Event_AdjFSD, 100);  // no nominal yet: nothing
    EXPECT_EQ(0u, AskTx(E_Event_GetFSD));
    TellTx(E_Event_SetFSD, 2000);
    TellTx(E_Event_AdjFSD, 500);
    EXPECT_EQ(2500u, AskTx(E_Event_GetFSD));
    TellTx(E_Event_SetFrameStartDelay, 1000);
    EXPECT_EQ(1000, Tx()->GetNominalFsd());
    EXPECT_EQ(1500u, AskTx(E_Event_GetFSD));
}

// Going offline is delayed: the mute comes on tick 50 and is sent once, however many ticks follow.
TEST_F(TdmaTxCtrlTest, OfflineCountdownAndOnline)
{
    Up(128);
    uint32_t offline = Tx()->GetOfflineOwner();
    ASSERT_NE(0u, offline);
    EventBlock none;
    ToTx(E_Event_SetOffline, none);
    Ticks(49);
    EXPECT_TRUE(Mutes().empty());
    Ticks(1);
    EXPECT_EQ((std::vector<std::pair<int, uint32_t>>{{E_Event_TxMute, offline}}), Mutes());
    EventBlock state;
    ToTx(E_Event_GetTxCliFlag, state);
    EXPECT_EQ(1, state.Get(Slots::kByte0));
    // A countdown that started over or kept firing would show here as a second mute.
    Ticks(100);
    EXPECT_EQ(1u, Mutes().size());

    // The console's "offline" counts down the same 50 ticks; "online" ends a countdown early.
    journal.clear();
    EXPECT_EQ("Going Offline\n", Run({"offline"}));
    Ticks(49);
    EXPECT_TRUE(Mutes().empty());
    Ticks(1);
    EXPECT_EQ((std::vector<std::pair<int, uint32_t>>{{E_Event_TxMute, offline}}), Mutes());
    journal.clear();
    EXPECT_EQ("Going Offline\n", Run({"offline"}));
    // Coming online after 20 of the 50 ticks must also cancel the countdown. The 100 ticks that
    // follow would otherwise bring a mute after the unmute.
    Ticks(20);
    EXPECT_EQ("Going Online\n", Run({"online"}));
    Ticks(100);
    EXPECT_EQ((std::vector<std::pair<int, uint32_t>>{{E_Event_TxUnMute, offline}}), Mutes());
    ToTx(E_Event_GetTxCliFlag, state);
    EXPECT_EQ(0, state.Get(Slots::kByte0));
}

// Any number of outside owners count as one for the interface. The first of them to disable causes
// the mute and the last to let go causes the unmute, both under the control's own disable owner;
// the steps in between send nothing.
TEST_F(TdmaTxCtrlTest, TheDisableOwnersMuteUnderTheDisableOwner)
{
    Up(128);
    uint32_t disable = Tx()->GetDisableOwner();
    EXPECT_EQ(4u, disable);  // offline 1, console 2, disable 4
    uint32_t a = AllocateTxDisableOwner("a");
    uint32_t b = AllocateTxDisableOwner("b");
    SetTxDisableOwner(true, a);
    SetTxDisableOwner(true, b);
    SetTxDisableOwner(false, a);
    SetTxDisableOwner(false, b);
    EXPECT_EQ((std::vector<std::pair<int, uint32_t>>{{E_Event_TxMute, disable},
                                                     {E_Event_TxUnMute, disable}}),
              Mutes());
}

// The destructor may empty the global notifier only while it still holds its own callback. Left in
// place, a dead control's callback would be called at the next disable; cleared without a check,
// it would remove one that was installed later.
TEST_F(TdmaTxCtrlTest, AGoneControlLeavesNoNotifierBehindButKeepsALaterOne)
{
    Up(128);
    ASSERT_NE(nullptr, GetTxDisableNotifier());
    board->Release();  // the control is deleted with the board
    EXPECT_EQ(nullptr, GetTxDisableNotifier());
    uint32_t owner = AllocateTxDisableOwner("after");
    SetTxDisableOwner(true, owner);  // nothing left to call
    SetTxDisableOwner(false, owner);

    // A control whose notifier was replaced leaves the newer one in place.
    Up(128);
    auto* later = new GlobalCallback1<bool>([](bool) {});
    SetTxDisableNotifier(later);
    board->Release();
    EXPECT_EQ(later, GetTxDisableNotifier());
    // The slot is emptied before the callback is released, so the global never points at a
    // released object and later tests start without a notifier.
    SetTxDisableNotifier(nullptr);
    later->Release();
}

// Owner words are a shared resource, so each of the three has to be unregistered when the control
// goes.
TEST_F(TdmaTxCtrlTest, TheDestructorGivesTheOwnersBack)
{
    Up(128);
    // Read before the control is removed, because nothing can be asked of it afterwards.
    uint32_t owners[] = {Tx()->GetOfflineOwner(), Tx()->GetConsoleOwner(), Tx()->GetDisableOwner()};
    // Only the control is dropped here. The board stays alive, so the unregister events can still
    // be recorded.
    board->SetDevice(DEV_TX_TXCTRL, nullptr);
    std::vector<SentEvent> freed = Sent(DEV_COMMON_EXT, E_Event_TxUnRegister);
    ASSERT_EQ(3u, freed.size());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(owners[i], freed[i].Get(Slots::kWord0));
}

// The PN start saves the modulation and switches to 0, and the stop puts the saved 1 back. The
// saved value is used up by the first stop, so a second stop must not change the modulation again.
TEST_F(TdmaTxCtrlTest, PnTest)
{
    Up(128);
    TellTx(E_Event_SetTxSymbolRate, 500000);
    EventBlock none;
    ToTx(E_Event_SetBER, none);
    EventBlock flag;
    ToTx(E_Event_IsSetPN, flag);
    EXPECT_EQ(1, flag.Get(Slots::kByte0));
    EXPECT_EQ(0u, AskTx(E_Event_GetModScpc));
    EXPECT_EQ(500000u, AskTx(E_Event_GetTxSR));  // event 165 keeps the symbol rate
    EXPECT_EQ("0", Read("/proc/fpga/atdma/tx/genctrl/pn-modulation"));
    EXPECT_EQ("1", Read("/proc/fpga/atdma/tx/general-control/burst-enable"));
    ToTx(E_Event_UnsetBER, none);
    EXPECT_EQ(1u, AskTx(E_Event_GetModScpc));
    ToTx(E_Event_IsSetPN, flag);
    EXPECT_EQ(0, flag.Get(Slots::kByte0));
    // A second stop has nothing saved: the modulation stays.
    TellTx(E_Event_SetTxSymbolRate, 500000);
    ToTx(E_Event_UnsetBER, none);
    EXPECT_EQ(1u, AskTx(E_Event_GetModScpc));
}

// Modulation 2 is used because it differs both from the default 1 and from 0, so restoring a value
// that was never saved would show.
TEST_F(TdmaTxCtrlTest, AStopBeforeAnyStartKeepsTheModulation)
{
    Up(139, "[MODEM_PARAMETERS]\ntx_modtype = 2\n");
    EventBlock none;
    ToTx(E_Event_UnsetBER, none);
    ToTx(E_Event_UnsetCW, none);
    EXPECT_EQ(2u, AskTx(E_Event_GetModScpc));
}

// The IQ imbalance is computed again once the median frequency has moved more than 20 MHz
// either way from where it was last computed.
TEST_F(TdmaTxCtrlTest, IqCalibrationFollowsMovesOfMoreThan20MHz)
{
    // The walk starts from 950 MHz. Exactly 20 MHz is not enough and one hertz more is:
    // 1,020,000,000 is skipped and 1,020,000,001 computes and becomes the new starting point.
    // Going down, 1,000,000,001 is then exactly 20 MHz away and is skipped, while 1,000,000,000 is
    // due.
    Up(128);
    const struct {
        uint32_t frequency;
        bool due;
    } steps[] = {
        {1000000000, true}, {1020000000, false}, {1020000001, true},
        {1000000001, false}, {1000000000, true}, {980000000, false},
    };
    for (const auto& step : steps) {
        journal.clear();
        TellTx(E_Event_SetMedianFreq, step.frequency);
        std::vector<int> sent = EventsTo(DEV_COMMON_EXT);
        EXPECT_EQ(step.due ? 1 : 0, std::count(sent.begin(), sent.end(), E_Event_CmpPhaseGainImb))
            << step.frequency;
    }
}

// The frequency is asked for afterwards to show that a refused command changed nothing, and did
// not merely print the message.
TEST_F(TdmaTxCtrlTest, CommandsThatNeedTheCommissioningMode)
{
    Up(128);
    for (const char* command :
         {"tx/freq", "tx/symrate", "tx/pn", "tx/cw", "tx/power", "tx/mod", "tx/ssb"}) {
        EXPECT_EQ("Please run tx cli enable prior to using this command\n", Run({command, "1200"}))
            << command;
    }
    EXPECT_EQ(950000000u, AskTx(E_Event_GetTxFreq));
    EXPECT_EQ("tx enable off\n", Run({"tx/enable"}));  // no commissioning needed
}

// The cases run in order on one control, so each sees the state left by those before it; moving
// one can change the output expected of later ones. A frequency must fit 32 bits in hertz:
// 4294.967 MHz does and 4295 does not. Symbol rates may be given in hex, so 0x100 is 256. A power
// needs at least one digit and takes no exponent, and 99 is held at 7.00. The delay command prints
// the values from before the change, and too large a number is held at 2,147,483,647.
TEST_F(TdmaTxCtrlTest, ConsoleCommands)
{
    Up(128);
    Run({"tx/cli", "enable"});
    struct Case {
        std::vector<std::string> words;
        std::string output;
    } cases[] = {
        {{"tx/freq", "1200"}, "Tx Frequency = 1200.0000 MHz\n"},
        {{"tx/freq"}, "Tx Frequency = 1200.0000 MHz\n"},
        {{"tx/freq", "help"}, "Usage: tx freq <freq(MHz)>\n"},
        {{"tx/freq", "abc"}, "Usage: tx freq <freq(MHz)>\n"},
        {{"tx/freq", "4295"}, "Usage: tx freq <freq(MHz)>\n"},  // 4,295,000,000 Hz
        {{"tx/freq", "-1"}, "Usage: tx freq <freq(MHz)>\n"},
        {{"tx/freq", "nan"}, "Usage: tx freq <freq(MHz)>\n"},
        {{"tx/freq", "4294.967"}, "Tx Frequency = 4294.9670 MHz\n"},
        {{"tx/freq", "1200"}, "Tx Frequency = 1200.0000 MHz\n"},
        {{"tx/symrate"}, "Tx Symrate = 630348 sym/s\n"},
        {{"tx/symrate", "help"}, "Usage: tx symrate <symrate>\n"},
        {{"tx/symrate", "fast"}, "Usage: tx symrate <symrate>\n"},
        {{"tx/symrate", "0x100"}, "Tx SymbolRate = 256 sym/s\n"},
        {{"tx/symrate", "250000"}, "Tx SymbolRate = 250000 sym/s\n"},
        {{"tx/power", "3.5"}, "Tx Power    =   3.50 dbm\nMax Power     =   7.00 dbm\n"},
        {{"tx/power", "+"}, "Invalid character in input: +\n"},
        {{"tx/power", "."}, "Invalid character in input: .\n"},
        {{"tx/power", "-"}, "Invalid character in input: -\n"},
        {{"tx/power", "1e3"}, "Invalid character in input: 1e3\n"},
        {{"tx/power", "99"}, "Tx Power    =   7.00 dbm\nMax Power     =   7.00 dbm\n"},
        {{"tx/power"}, "Tx Power    =   7.00 dbm\nMax Power     =   7.00 dbm\n"},
        {{"tx/cw"}, "tx/cw = Off\n\r"},
        {{"tx/cw", "sideways"}, "Usage: tx cw [help]\n       tx cw [on|off]\n\r"},
        {{"tx/pn"}, "Usage: tx pn on/off\n"},
        {{"tx/pn", "on", "now"}, "Usage: tx pn on/off\n"},
        {{"tx/ssb", "up"}, "Usage: tx ssb high/low/off\n"},
        {{"tx/mod"}, "tx mod : BPSK\r\n"},
        {{"tx/mod", "1"}, "Setting modulation is only available in tx pn on mode.\n"},
        {{"tx/enable", "maybe"}, "tx enable off\n"},
        {{"tx/enable", "on", "now"}, "Usage: tx enable on/off\ntx enable off\n"},
        {{"tx/enable", "help"}, "Usage: tx enable on/off\ntx enable off\n"},
        {{"tx/enable", "on"}, "tx enable on\n"},
        {{"tx/enable", "off"}, "tx enable off\n"},
        {{"tx/fsd"}, " Current FSD is 0   Nominal FSD is 0\n\r"},
        {{"tx/fsd", "1234"},
         " Current FSD is 0   Nominal FSD is 0\n\rNominal FSD is now set to: 1234\r\n"},
        {{"tx/fsd", "99999999999"},
         " Current FSD is 0   Nominal FSD is 1234\n\rNominal FSD is now set to: 2147483647\r\n"},
        {{"tx/ssb", "high"}, ""},
        {{"tx/ssb", "off"}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.output, Run(c.words))
            << c.words[0] << " " << (c.words.size() > 1 ? c.words[1] : "");
}

// The modulation can be set only while the PN test runs, and only to 0, 1 or 2. Ending the test
// drops the 8PSK chosen in it and returns to the 1 in force before. Enable and disable from the
// console must use the console's owner word, so they cannot lift a mute held by another owner.
TEST_F(TdmaTxCtrlTest, ConsolePnModulationAndEnableOwners)
{
    Up(128);
    Run({"tx/cli", "enable"});
    Run({"tx/pn", "on"});
    EXPECT_EQ(128000u, AskTx(E_Event_GetTxSR));  // the console sets the PN rate first
    EXPECT_EQ("This modulation is not supported. Supported Modulations are\n"
              "0 - BPSK; 1 - QPSK; 2 - 8PSK\n",
              Run({"tx/mod", "3"}));
    EXPECT_EQ("tx mod : 8PSK\n", Run({"tx/mod", "2"}));
    EXPECT_EQ(2u, AskTx(E_Event_GetModScpc));
    EXPECT_EQ("Usage: tx mod <modulation>\n", Run({"tx/mod", "1", "2"}));
    Run({"tx/pn", "off"});
    EXPECT_EQ(1u, AskTx(E_Event_GetModScpc));  // the modulation before the test

    journal.clear();
    uint32_t console = Tx()->GetConsoleOwner();
    Run({"tx/enable", "off"});
    Run({"tx/enable", "on"});
    std::vector<SentEvent> mute = Sent(DEV_COMMON_EXT, E_Event_TxMute);
    std::vector<SentEvent> unmute = Sent(DEV_COMMON_EXT, E_Event_TxUnMute);
    ASSERT_EQ(1u, mute.size());
    ASSERT_EQ(1u, unmute.size());
    EXPECT_EQ(console, mute[0].Get(Slots::kWord0));
    EXPECT_EQ(console, unmute[0].Get(Slots::kWord0));

    // Asking for the power without a value also has the interface print its power table, and the
    // event must carry a printer for that output.
    journal.clear();
    Run({"tx/power"});
    std::vector<SentEvent> table = Sent(DEV_COMMON_EXT, E_Event_DisplayPowerTable);
    ASSERT_EQ(1u, table.size());
    EXPECT_EQ(0u, table[0].Get(Slots::kWord0));
    EXPECT_NE(nullptr, EventBlock::Read(table[0].block, PrintEvent::kPrinter));
}

}  // namespace
}  // namespace Corvane
