/*
 * Drives the receive controls of three board families, Pellam, Ostro and Zenta, against scripted
 * devices and checks states, counters, console text and what the devices were sent. The common
 * fixture builds a board whose devices record their events and answer from fixture fields, so a
 * test changes a field such as pl_lock or bb_count and then steps the control by calling its
 * methods directly. Pellam and Ostro controls come from Make and share one register fake; the
 * Zenta tests build theirs by hand around a fake declared ahead of the control, so the control is
 * destroyed first. Elapsed milliseconds come from FakeTick in the tests that depend on them. The
 * lock notifiers and the command tables outlive a test and are reset or emptied around their use.
 */
#include "rx/rxctrl/Dvbs2RxCtrl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

#include "hw/DeviceIds.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"
#include "hw/HwConsole.h"
#include "hw/test/HwTestBoard.h"
#include "runtime/EventReport.h"
#include "runtime/test/FakeTick.h"
#include "runtime/test/LogCapture.h"
#include "runtime/test/TextSink.h"
#include "rx/rxctrl/LockNotifier.h"
#include "rx/rxctrl/RxConfig.h"
#include "rx/stv0900/Stv0900Events.h"

namespace Corvane {
namespace {

using namespace Slots;

// The receive registers of the test: the receiver on, an NCR lock the test sets, the
// power-detector codes recorded.
class FakeConfig : public PellamRxConfig {
public:
    bool IsRxOn() override { return rx_on; }
    bool GetNcrLock() override { return ncr; }
    void SetPowerDetect(uint32_t code) override { codes.push_back(code); }
    // The overrides read these fields at the moment of the call, so a test can switch the receiver
    // or the NCR lock between two steps of the control.
    bool rx_on = true;
    bool ncr = false;
    // Codes in the order they were written. Some tests compare the whole list, which tells one
    // write from two, and others read only the latest through back().
    std::vector<uint32_t> codes;
};

// Exposes the control's members the scripts set up directly.
template <class Base>
class Probe : public Base {
public:
    using Base::Base;
    // Sets the watchdog and false-lock settings in place, without a Reload that would read them
    // from options. The TS FIFO check is switched on by each call; passing flm as false with a
    // bandwidth and range of 0 leaves the false-lock monitor out of a test.
    void Arm(bool kick_on_stall, uint32_t threshold, bool flm, uint32_t bandwidth, uint32_t range)
    {
        // The this-> is required: the base class depends on the template parameter, so a bare m_
        // name would not be looked up in it and would not compile.
        this->m_kick_on_bb_stall = kick_on_stall;
        this->m_check_ts_fifo = true;
        this->m_ts_lockup_threshold = threshold;
        this->m_false_lock_monitor = flm;
        this->m_bandwidth = bandwidth;
        this->m_acq_range = range;
    }
    // Places the state machine without walking it there. Whatever the transitions into that state
    // would have done, such as reporting a lock, has not happened.
    void SetState(int state) { this->m_acq_state = state; }
    // In hundredths of a dB, as the Zenta acquisition test uses it: 1000 comes out as the
    // signal-strength code of 10 dB.
    void SetAvgSnr(int snr) { this->m_avg_snr = snr; }
};

// The raw device pointers kept here are borrowed. Whoever makes a scripted device passes its
// unique_ptr on and notes the address, so a pointer holds only until the board's slot is given
// another device.
class Dvbs2RxCtrlTest : public HwTestBoard {
protected:
    void SetUp() override
    {
        HwTestBoard::SetUp();
        // The makers and the model have to be in place before ProgramDevices, because the devices
        // looked up further down come into being there.
        ScriptEveryDevice();
        // The modem-control interface scripted as well, to see what it is sent.
        RegisterDeviceMaker("ExtDevice", [this](BoardCtrl* owner, int id, int type) {
            auto device = std::make_unique<ScriptedDevice>(owner, id, type);
            // The address is taken before the move; afterwards the unique_ptr is empty and can no
            // longer supply it.
            devices[id] = device.get();
            return std::unique_ptr<Device>(std::move(device));
        });
        Model(128);
        board = BoardCtrl::Acquire(nullptr);
        ASSERT_TRUE(board->ProgramDevices(MakeOptions("[OPTIONS_FILE]\nproduct_mode = dvbs2\n")));
        stv = devices[DEV_RX1_STV0900];
        decoder = devices[DEV_RX1_AMBRETT];
        modem = devices[DEV_COMMON_EXT];
        ASSERT_TRUE(stv && decoder && modem);
        // The answers are worked out when an event arrives, from fields reached through this.
        // Changing a field between two steps therefore changes the next reading without scripting
        // the device again. The flags are cast to uint8_t because the answer is a single byte.
        stv->On(E_Event_GetPLFrameLock,
                [this](void* d) { EventBlock::Write(d, kByte0, uint8_t(pl_lock)); });
        stv->On(E_Event_FESTV0900GetBBFrameCRCLock,
                [this](void* d) { EventBlock::Write(d, kByte0, uint8_t(crc_lock)); });
        stv->On(E_Event_FESTV0900GetTSLineStatus,
                [this](void* d) { EventBlock::Write(d, kByte0, uint8_t(ts_line)); });
        stv->On(E_Event_FESTV0900GetCarrierFrequencyOffset,
                [this](void* d) { EventBlock::Write(d, kInt0, carrier_offset); });
        stv->On(E_Event_FESTV0900CarrierGetSNR,
                [this](void* d) { EventBlock::Write(d, StvSnrEvent::kCn, cn); });
        // These handlers leave the block as it was sent. The tests look at the recorded events,
        // not at an answer.
        for (int e : {E_Event_FESTV0900Init, E_Event_ProgramDemod, E_Event_FESTV0900ResetTSLine,
                      E_Event_FESTV0900StartSearch, E_Event_NotifyModemLock, E_Event_SetStvReset,
                      E_Event_FESTV0900TrackingOptimization, E_Event_EnableI2CRep,
                      E_Event_DisableI2CRep, E_Event_FESTV0900StopDemod, E_Event_GetSTChipID,
                      E_Event_SetStv0900SymbolRate, E_Event_FESTV0900Status})
            stv->On(e, [](void*) {});
        for (int e :
             {E_Event_LoadAmbrett, E_Event_SetAmbrettDID, E_Event_SetNcrDac, E_Event_AmbreSwReset,
              E_Event_AmbreIsOn, E_Event_IsDvbs2, E_Event_SetupBtpRxQueue})
            decoder->On(e, [](void*) {});
        for (int e : {E_Event_ModemIsUnlocked, E_Event_ModemIsLocked, E_Event_AntennaSerialSetDTR,
                      E_Event_GetPointing, E_Event_TimerTick, E_Event_NewState})
            modem->On(e, [](void*) {});
        decoder->On(E_Event_GetAmbrettBBPktsRx,
                    [this](void* d) { EventBlock::Write(d, kWord0, bb_count); });
        // The notifiers outlive a test and call back on changes only. A value of true left by an
        // earlier test would make the first true of this one look like no change, and an expected
        // callback would not come.
        DemodLockNotifier().ResetForTest();
        ModemLockNotifier().ResetForTest();
    }
    void TearDown() override
    {
        DemodLockNotifier().ResetForTest();
        ModemLockNotifier().ResetForTest();
        HwTestBoard::TearDown();
    }

    template <class Ctrl>
    std::unique_ptr<Probe<Ctrl>> Make()
    {
        // SetConfig hands over the address of the fixture's own config, so controls made one after
        // another in a test see the same registers. The fixture outlives them, as each control is
        // a local of the test body.
        auto ctrl = std::make_unique<Probe<Ctrl>>(board, DEV_RX1_RXCTRL);
        ctrl->Init();
        ctrl->SetConfig(&config);
        return ctrl;
    }
    void ClearEvents()
    {
        // The recorded lists belong to the devices, not to a control. When a test makes a second
        // control, or wants to count from a certain step, the earlier events have to go first.
        stv->events.clear();
        decoder->events.clear();
        modem->events.clear();
    }
    // Program-demod events with the byte 0 the STV0900 was sent.
    int FullReinits() const
    {
        int n = 0;
        // The comparisons bind tighter than &&, and the resulting bool adds 0 or 1. A ProgramDemod
        // with another first byte is passed over, which is how a kick is told from a full
        // re-initialisation.
        for (const ReceivedEvent& e : stv->events)
            n += e.event == E_Event_ProgramDemod && e.block[0] == 0;
        return n;
    }
    // Recording devices of the Zenta board that this board lacks.
    void AddDevices(std::initializer_list<int> ids)
    {
        for (int id : ids) {
            auto device = std::make_unique<ScriptedDevice>(board, id, 1);
            // Also renews the entry in devices, which would otherwise keep the address of the
            // recorder whose slot is being filled again. The new recorder starts with no events.
            devices[id] = device.get();
            board->SetDevice(id, std::move(device));
        }
    }

    BoardCtrl* board = nullptr;
    ScriptedDevice* stv = nullptr;
    ScriptedDevice* decoder = nullptr;
    ScriptedDevice* modem = nullptr;
    FakeConfig config;
    // The defaults describe an unlocked receiver with a good TS line, so the TS watchdog has
    // nothing to count until a test clears ts_line.
    bool pl_lock = false, crc_lock = false, ts_line = true;
    // carrier_offset is in hertz and cn in tenths of a dB, so a cn of 100 is read as 10 dB.
    int32_t carrier_offset = 0, cn = 0;
    uint32_t bb_count = 0;
};

// Never locking: DEMOD_WAIT_LOCK times out on its 42nd step; every sixth DEMOD_INIT does a
// full re-initialisation on Pellam and a demodulator kick on Ostro.
TEST_F(Dvbs2RxCtrlTest, NeverLockingCyclesThroughInit)
{
    // The tick stands still at 1000 here, so the transitions come from counted steps and not from
    // elapsed time.
    FakeTick tick(1000);
    auto pellam = Make<PellamDvbs2RxCtrl>();
    std::vector<int> waits_per_cycle;
    int waits = 0, inits = 0;
    // The first cycle takes 44 steps: one init, one search and 42 waits. Later ones take 43. In
    // 264 steps there are 44 + 5 x 43 = 259 steps for six timeouts, and the remaining five belong
    // to a seventh cycle. The seventh init therefore runs too, but inits / 6 stays at 1.
    for (int step = 0; step < 6 * 44; ++step) {
        // Read before the step, because this is the state whose work the step is about to do.
        // Counting by the state afterwards would miss the wait step that times out.
        int state = pellam->GetAcqState();
        pellam->CheckAcqStatus();
        if (state == DEMOD_WAIT_LOCK)
            ++waits;
        if (state == DEMOD_WAIT_LOCK && pellam->GetAcqState() == DEMOD_INIT) {
            waits_per_cycle.push_back(waits);
            waits = 0;
        }
        if (state == DEMOD_INIT) {
            ++inits;
            EXPECT_EQ(FullReinits(), inits / 6) << "init " << inits;
        }
    }
    ASSERT_GE(waits_per_cycle.size(), 5u);
    EXPECT_EQ(waits_per_cycle[0], 42);
    for (size_t i = 1; i < waits_per_cycle.size(); ++i)
        EXPECT_EQ(waits_per_cycle[i], 41) << i;  // the counter starts again at 1
    // Each timeout counts as one kick, while the full re-initialisation of the sixth init does not
    // show in DemodInitCount on this family.
    EXPECT_EQ(pellam->KickCount(), waits_per_cycle.size());
    EXPECT_EQ(pellam->DemodInitCount(), 0u);

    // Pellam's full re-initialisation is still in the shared list and would make FullReinits
    // return 1 for Ostro.
    ClearEvents();
    auto ostro = Make<OstroDvbs2RxCtrl>();
    for (int step = 0; step < 6 * 44; ++step)
        ostro->CheckAcqStatus();
    EXPECT_EQ(FullReinits(), 0);
    EXPECT_EQ(ostro->KickCount(), 1u);  // the sixth DEMOD_INIT's kick
    EXPECT_EQ(decoder->Count(E_Event_SetNcrDac), 1);
    // The counters have swapped roles: on Ostro the six timeouts land in DemodInitCount, and
    // KickCount holds only the one demodulator kick.
    EXPECT_EQ(ostro->DemodInitCount(), pellam->KickCount());
}

// A lock seen on the step the search counter passes 40 still ends in DEMOD_INIT.
TEST_F(Dvbs2RxCtrlTest, LockOnTheTimeoutStepStillReinitialises)
{
    FakeTick tick(1000);
    auto ctrl = Make<PellamDvbs2RxCtrl>();
    ctrl->CheckAcqStatus();  // INIT -> SEARCH
    ctrl->CheckAcqStatus();  // SEARCH -> WAIT_LOCK
    // 41 unlocked wait steps leave the state alone. The 42nd is the one that times out, and the
    // lock is raised just for it.
    for (int i = 0; i < 41; ++i)
        ctrl->CheckAcqStatus();
    ASSERT_EQ(ctrl->GetAcqState(), DEMOD_WAIT_LOCK);
    pl_lock = true;
    ctrl->CheckAcqStatus();
    EXPECT_EQ(ctrl->GetAcqState(), DEMOD_INIT);
    // The lock reading is still taken on the timeout step and the flag keeps it, but the timeout
    // decides the next state.
    EXPECT_TRUE(ctrl->IsDemodLockedFlag());
}

// Walks a control to NCR_LOCK.
template <class Ctrl>
void LockUp(Ctrl& ctrl, bool& pl_lock, bool& crc_lock, FakeConfig& config)
{
    // The fixture's fields come in by reference, since a free function has no access to them. They
    // stay raised after the return, so a test that wants a loss has to clear them itself.
    pl_lock = true;
    crc_lock = true;
    config.ncr = true;
    // From DEMOD_INIT a Pellam control is in NCR_WAIT_LOCK after four steps, so six leave room for
    // the last transition. The bound turns a control that does not lock into a failed assertion
    // instead of an endless loop. That assertion leaves only this function; the test goes on after
    // the call.
    for (int i = 0; i < 6 && ctrl.GetAcqState() != NCR_LOCK; ++i)
        ctrl.CheckAcqStatus();
    ASSERT_EQ(ctrl.GetAcqState(), NCR_LOCK);
    ASSERT_TRUE(ctrl.IsModemLocked());
}

TEST_F(Dvbs2RxCtrlTest, NcrLossReportsOnceAndKeepsTheModemLock)
{
    FakeTick tick(1000);
    auto ctrl = Make<PellamDvbs2RxCtrl>();
    std::vector<bool> demod_calls, modem_calls;
    // Writes into a vector of the test, because the test gives up its hold on the callback object
    // itself right after subscribing.
    struct Recorder : CallbackBuffer1<bool> {
        explicit Recorder(std::vector<bool>* calls) : calls(calls) {}
        void Invoke(bool value) override { calls->push_back(value); }
        std::vector<bool>* calls;
    };
    auto* demod_recorder = new Recorder(&demod_calls);
    auto* modem_recorder = new Recorder(&modem_calls);
    DemodLockNotifier().Subscribe(demod_recorder);
    ModemLockNotifier().Subscribe(modem_recorder);
    // A new buffer starts with the test's reference, and Subscribe adds the notifier's. Giving up
    // the first leaves the notifier's reference to keep the recorder alive.
    demod_recorder->Release();
    modem_recorder->Release();

    LockUp(*ctrl, pl_lock, crc_lock, config);
    EXPECT_EQ(modem->Count(E_Event_ModemIsLocked), 1);
    ClearEvents();
    config.ncr = false;
    // The first step sees the NCR loss and leaves NCR_LOCK; the second finds it still lost. The
    // unlock event and the unlock counter both have to stay at one after it.
    ctrl->CheckAcqStatus();
    ctrl->CheckAcqStatus();
    EXPECT_EQ(ctrl->GetAcqState(), NCR_WAIT_LOCK);
    EXPECT_EQ(modem->Count(E_Event_ModemIsUnlocked), 1);
    EXPECT_EQ(ctrl->NcrUnlockCount(), 1u);
    // Two outputs differ at this point. The modem control has been told of the unlock, but the
    // notifier keeps its value until the demodulator loses lock too, which the steps below bring
    // about.
    EXPECT_TRUE(ModemLockNotifier().GetValue());
    // Notifiers fire on changes only: one true each so far.
    EXPECT_EQ(demod_calls, std::vector<bool>{true});
    EXPECT_EQ(modem_calls, std::vector<bool>{true});
    pl_lock = false;
    ctrl->CheckAcqStatus();
    EXPECT_EQ(ctrl->GetAcqState(), DEMOD_WAIT_LOCK);
    EXPECT_EQ(demod_calls, (std::vector<bool>{true, false}));
    EXPECT_EQ(modem_calls, (std::vector<bool>{true, false}));
}

TEST_F(Dvbs2RxCtrlTest, DemodUnlockInNcrLock)
{
    FakeTick tick(1000);
    struct Row {
        bool ostro;
        // Applied one per step once the control has reached NCR_LOCK, so the length of the list is
        // also the number of steps.
        std::vector<bool> readings;  // the lock readings in NCR_LOCK
        int state;
    } rows[] = {
        {false, {false}, DEMOD_WAIT_LOCK},
        {true, {false}, NCR_LOCK},
        {true, {false, false}, DEMOD_WAIT_LOCK},
        {true, {false, true, false}, NCR_LOCK},  // a locked reading clears the debounce
    };
    for (const Row& row : rows) {
        std::unique_ptr<Dvbs2RxCtrl> ctrl;
        if (row.ostro)
            ctrl = Make<OstroDvbs2RxCtrl>();
        else
            ctrl = Make<PellamDvbs2RxCtrl>();
        // Raises all the locks again, which undoes the last reading of the row before.
        LockUp(*ctrl, pl_lock, crc_lock, config);
        for (bool lock : row.readings) {
            // Ostro needs two unlocked readings in a row. {false, true, false} has two in all, but
            // the count stands at 1 after the last, so the state holds. Pellam leaves NCR_LOCK on
            // the first.
            pl_lock = lock;
            ctrl->CheckAcqStatus();
        }
        EXPECT_EQ(ctrl->GetAcqState(), row.state) << row.ostro << " " << row.readings.size();
    }
}

// A packet count frozen 60,000 ms in NCR_WAIT_LOCK restarts the demodulator, also when the
// tick wraps meanwhile; 59,999 ms does not. The kick is on unless the options turn it off.
TEST_F(Dvbs2RxCtrlTest, FrozenPacketCountKicks)
{
    // options: null for a control armed directly, else the options it is reloaded with.
    auto check = [&](uint32_t start, uint32_t frozen, const char* options, bool kicked) {
        SCOPED_TRACE(testing::Message()
                     << start << " " << frozen << " " << (options ? options : "-"));
        FakeTick tick(start);
        auto ctrl = Make<PellamDvbs2RxCtrl>();
        if (options)
            ctrl->Reload(MakeOptions(options));
        else
            ctrl->Arm(true, 3, false, 0, 0);
        pl_lock = true;
        crc_lock = true;
        config.ncr = false;
        // These steps all run at the start tick and the packet count stays 0 throughout, so the
        // single Advance below gives the exact length of the stall.
        for (int i = 0; i < 4; ++i)
            ctrl->CheckAcqStatus();
        // This ends the lambda, not the test: the cases after a failed one still run. It is also
        // why the lambda returns nothing, as a fatal assertion needs a void function.
        ASSERT_EQ(ctrl->GetAcqState(), NCR_WAIT_LOCK);
        // Capturing starts after the walk, so the message can come only from the step under test.
        LogCapture log;
        tick.Advance(frozen);
        ctrl->CheckAcqStatus();
        EXPECT_EQ(ctrl->GetAcqState(), kicked ? DEMOD_INIT : NCR_WAIT_LOCK);
        EXPECT_EQ(log.HasPart("Demod Kicked - BBFrame packet count froze"), kicked);
        EXPECT_EQ(ctrl->BbStallKicks(), kicked ? 1u : 0u);
    };
    // The second start wraps the tick after 30,001 ms. The third wraps on the last millisecond:
    // 0xFFFFFFFF - 59,999 + 60,000 is 2^32, which is tick 0, while 59,999 ms ends on 0xFFFFFFFF. A
    // stall time taken as an unsigned difference comes out right in each, whereas a comparison of
    // absolute ticks would not.
    for (uint32_t start : {1000u, 0xFFFFFFFFu - 30000u, 0xFFFFFFFFu - 59999u})
        for (uint32_t frozen : {59999u, 60000u})
            check(start, frozen, nullptr, frozen >= 60000);
    // The cases above set the kick directly and say nothing about its default. Here a reload
    // without the key has to leave it on, and a value of 0 has to turn it off.
    check(1000, 60000, "[DVBS2]\n", true);
    check(1000, 60000, "[DVBS2]\nenable_demod_kick_no_bb_packet = 0\n", false);
}

TEST_F(Dvbs2RxCtrlTest, FalseLockMonitorKicksOutsideTheRange)
{
    auto ctrl = Make<PellamDvbs2RxCtrl>();
    // A bandwidth of 1,000,000 and a range of 10,000 put the limit at 500,000 + 5,000 = 505,000 Hz
    // on either side. The limit itself still counts as in range, so 505,000 and -505,000 pass and
    // -505,001 does not.
    ctrl->Arm(false, 3, true, 1000000, 10000);
    pl_lock = true;
    for (int32_t offset : {505000, -505000}) {
        carrier_offset = offset;
        ctrl->MonitorFalseLock();
        EXPECT_EQ(ctrl->FlmHoldoff(), 15u) << offset;
        // A reading in range starts a hold-off of 15 calls. Running it down to 0 lets the next
        // offset be looked at on the very next call; without this the bad offset below would be
        // skipped.
        for (int i = 0; i < 15; ++i)
            ctrl->MonitorFalseLock();
    }
    EXPECT_EQ(ctrl->KickCount(), 0u);
    carrier_offset = -505001;
    // Starts away from DEMOD_INIT, so that finding that state after the kick shows a real change.
    ctrl->SetState(NCR_LOCK);
    ctrl->MonitorFalseLock();
    EXPECT_EQ(ctrl->KickCount(), 1u);
    EXPECT_EQ(ctrl->GetAcqState(), DEMOD_INIT);
    // After a kick the hold-off is 60 calls instead of 15. The offset stays out of range all the
    // while, so the 61st call looks again and kicks a second time.
    for (int i = 0; i < 60; ++i)
        ctrl->MonitorFalseLock();
    EXPECT_EQ(ctrl->KickCount(), 1u);  // quiet for 60 s
    ctrl->MonitorFalseLock();
    EXPECT_EQ(ctrl->KickCount(), 2u);
}

// The TS watchdog resets on the third bad reading when the last two saw no new packets,
// on both families (Ostro reads the threshold too), and never outside the NCR states.
TEST_F(Dvbs2RxCtrlTest, TsWatchdogResetsOnTheThirdBadReading)
{
    struct Row {
        bool ostro;
        int state;
        std::vector<uint32_t> counts;  // the packet count at each reading (all bad)
        int resets;
    } rows[] = {
        {false, NCR_LOCK, {5, 5, 5}, 1},
        {true, NCR_LOCK, {5, 5, 5}, 1},
        {false, NCR_WAIT_LOCK, {0, 0, 0}, 1},
        {false, NCR_LOCK, {5, 6, 6}, 0},  // new packets on the second
        {false, NCR_LOCK, {0, 0, 5}, 0},  // new packets on the third
        {false, NCR_LOCK, {0, 0}, 0},
        {false, DEMOD_WAIT_LOCK, {0, 0, 0, 0}, 0},
    };
    ts_line = false;
    for (const Row& row : rows) {
        // Arm and SetState exist only on the Probe types, so the control is kept under its own
        // type for the set-up and driven through the base pointer afterwards. In each row one of
        // the two stays null.
        std::unique_ptr<Probe<PellamDvbs2RxCtrl>> pellam;
        std::unique_ptr<Probe<OstroDvbs2RxCtrl>> ostro;
        Dvbs2RxCtrl* ctrl;
        if (row.ostro) {
            ostro = Make<OstroDvbs2RxCtrl>();
            // The options name no threshold, so the value the reload leaves has to make the third
            // bad reading reset, just as the 3 given to Pellam does.
            ostro->Reload(MakeOptions("[MODEM_PARAMETERS]\nrx_symrate = 1000000\n"));
            ostro->SetState(row.state);
            ctrl = ostro.get();
        } else {
            pellam = Make<PellamDvbs2RxCtrl>();
            pellam->Arm(false, 3, false, 0, 0);
            pellam->SetState(row.state);
            ctrl = pellam.get();
        }
        for (uint32_t count : row.counts) {
            // Set before the reading, because the watchdog judges by the change since the reading
            // before. {5, 6, 6} shows new packets at the second reading and {0, 0, 5} at the
            // third; either is enough to hold the reset back.
            bb_count = count;
            ctrl->CheckTSFifoResetCount();
        }
        EXPECT_EQ(ctrl->TsResetCount(), static_cast<uint32_t>(row.resets))
            << row.ostro << " " << row.state << " " << row.counts.size();
    }
}

TEST_F(Dvbs2RxCtrlTest, SignalStrengthCodes)
{
    // The locked rows fit 2048 + 102.4 x SNR, cut to a whole number and held between 2048 and
    // 4095. 10 dB gives 3072, 0.01 dB gives 2049.02 and so 2049, and 20 dB would be 4096 and is
    // held at 4095. Without lock the code is 0, below the whole locked range.
    struct Row {
        bool locked;
        float snr;
        uint32_t code;
    } rows[] = {{false, 10, 0},   {true, -1, 2048}, {true, 0, 2048},    {true, 10, 3072},
                {true, 20, 4095}, {true, 25, 4095}, {true, 0.01f, 2049}};
    for (const Row& row : rows)
        EXPECT_EQ(Dvbs2RxCtrl::PwmCode(row.locked, row.snr), row.code) << row.snr;
    // Written after each step unless pointing is active.
    auto ctrl = Make<OstroDvbs2RxCtrl>();
    LockUp(*ctrl, pl_lock, crc_lock, config);
    // In tenths, so 10 dB. The codes written on the way to the lock are dropped next, which leaves
    // the list with those of the steps below.
    cn = 100;
    config.codes.clear();
    ctrl->CheckAcqStatus();
    EXPECT_EQ(config.codes, std::vector<uint32_t>{3072});
    // Pointing reports active from here on, and the step after it must add nothing to the list.
    modem->On(E_Event_GetPointing, [](void* d) { EventBlock::Write(d, kWord0, 1u); });
    ctrl->CheckAcqStatus();
    EXPECT_EQ(config.codes, std::vector<uint32_t>{3072});
}

TEST_F(Dvbs2RxCtrlTest, UnsubscribeReleasesTheCallback)
{
    struct Counter : CallbackBuffer1<bool> {
        void Invoke(bool) override { ++calls; }
        int calls = 0;
    };
    // Unlike the recorders in the NCR test, this one is not released right after subscribing. The
    // test's own reference keeps it readable after Unsubscribe has dropped the notifier's, and the
    // Release at the end gives it up.
    auto* counter = new Counter;
    DemodLockNotifier().Subscribe(counter);
    EXPECT_EQ(counter->RefCount(), 2);
    DemodLockNotifier().Set(true);
    DemodLockNotifier().Set(true);
    EXPECT_EQ(counter->calls, 1);
    DemodLockNotifier().Unsubscribe(counter);
    EXPECT_EQ(counter->RefCount(), 1);
    // A real change of the value, yet the counter must stay at 1 because it is no longer
    // subscribed.
    DemodLockNotifier().Set(false);
    EXPECT_EQ(counter->calls, 1);
    counter->Release();
}

// Margin 20 at an SNR of 800: bit i exactly when its operating SNR is below 780, never 10,
// 16 or above 21. CCM writes all bits each call, unlocked ACM 0 each call, locked ACM only
// on a change.
TEST_F(Dvbs2RxCtrlTest, MonitorAcmAdmitsWhatTheMarginAllows)
{
    std::vector<uint32_t> maps;
    stv->On(E_Event_FEstv0900SetModCodMap,
            [&](void* d) { maps.push_back(EventBlock::Read(d, kWord0)); });
    // Operating SNR of index i: 770 + i % 3 * 5 -> 770, 775, 780, ...
    modem->On(E_Event_GetOprSnr, [](void* d) {
        // The index arrives in word 0 and the answer goes to word 2. Each third index answers 780,
        // exactly the limit of 800 - 20, and has to stay out because the comparison is strict.
        uint32_t i = EventBlock::Read(d, kWord0);
        EventBlock::Write(d, kWord2, 770u + i % 3 * 5);
    });
    auto ctrl = Make<PellamDvbs2RxCtrl>();
    ctrl->Reload(MakeOptions("[DVBS2]\nmode = acm\n"));
    // Only the writes of the MonitorACM calls below are to be compared.
    maps.clear();
    pl_lock = false;
    ctrl->MonitorACM(800);
    ctrl->MonitorACM(800);
    EXPECT_EQ(maps, (std::vector<uint32_t>{0, 0}));
    pl_lock = true;
    maps.clear();
    // The first locked call replaces the 0 that the unlocked calls left. The second works out the
    // same map and writes nothing, so a single entry is expected.
    ctrl->MonitorACM(800);
    ctrl->MonitorACM(800);
    // Indices 10 and 16 both answer 775 and would pass on SNR alone, so leaving them out really
    // tests the exclusion. The mask comes to 0x2CB2DB.
    uint32_t expected = 0;
    for (uint32_t i = 0; i < 22; ++i)
        if (i != 10 && i != 16 && 770 + i % 3 * 5 < 780)
            expected |= 1u << i;
    EXPECT_EQ(maps, std::vector<uint32_t>{expected});
    // Everything below: still never 10, 16 or 22 and above.
    modem->On(E_Event_GetOprSnr, [](void* d) { EventBlock::Write(d, kWord2, 0u); });
    ctrl->MonitorACM(800);
    // 0x3FFFFF is bits 0 to 21; without bits 10 and 16 it becomes 0x3EFBFF. The map differs from
    // the one before, so this locked call does write.
    EXPECT_EQ(maps.back(), 0x3FFFFFu & ~(1u << 10) & ~(1u << 16));

    auto ccm = Make<PellamDvbs2RxCtrl>();
    ccm->Reload(MakeOptions("[DVBS2]\nmode = ccm\n"));
    maps.clear();
    // The second call repeats the full map although nothing changed, where a locked ACM control
    // would stay silent.
    ccm->MonitorACM(800);
    ccm->MonitorACM(800);
    EXPECT_EQ(maps, (std::vector<uint32_t>{0xFFFFFFFFu, 0xFFFFFFFFu}));
}

TEST_F(Dvbs2RxCtrlTest, GroundDelay)
{
    uint32_t chip_id = 0x20;
    stv->On(E_Event_GetSTChipID, [&](void* d) { EventBlock::Write(d, kWord0, chip_id); });
    struct Row {
        // The delay is 311 ns plus a fixed number of symbol periods. At 1 Msym/s 1590 periods make
        // 1,590,000 + 311, and from chip 48 on it is 4638 periods. Chip 47 still gets the shorter
        // figure.
        const char* options;
        uint32_t chip;
        uint32_t ns;
    } rows[] = {
        {"[MODEM_PARAMETERS]\nrx_symrate = 1000000\n", 0x20, 1590311},
        {"[MODEM_PARAMETERS]\nrx_symrate = 1000000\n", 48, 4638311},
        {"[MODEM_PARAMETERS]\nrx_symrate = 1000000\n", 47, 1590311},
        {"[MODEM_PARAMETERS]\nrx_symrate = 0\n", 48, 311},  // no division by a rate of 0
        {"", 0x20, 311},
    };
    for (const Row& row : rows) {
        auto ctrl = Make<OstroDvbs2RxCtrl>();
        ctrl->Reload(MakeOptions(row.options));
        // Changed only after the reload, so the delay has to follow the chip ID read for the event
        // and not one kept from the reload.
        chip_id = row.chip;
        EventBlock block;
        EXPECT_TRUE(ctrl->HandleEvent(E_Event_RxGetGndDelay, block.Data()));
        EXPECT_EQ(block.Get(kWord0), row.ns) << row.options << row.chip;
    }
}

// The tuner is reached behind the demodulator's repeater; its answer offset moves the
// carrier offset. A failed STV6111 programming is logged.
TEST_F(Dvbs2RxCtrlTest, TunerSequenceAndOffset)
{
    ScriptedDevice* stb = devices[DEV_RX1_STB6100];
    ASSERT_TRUE(stb);
    stb->On(E_Event_ProgramTuner,
            [](void* d) { EventBlock::Write(d, TuningRequest::kSuccess, uint8_t{1}); });
    stb->On(E_Event_GetPgmOffset, [](void* d) { EventBlock::Write(d, kDouble0, -1234.7); });
    auto ctrl = Make<PellamDvbs2RxCtrl>();
    ctrl->Reload(MakeOptions("[MODEM_PARAMETERS]\nrx_freq = 1000000000\nrx_symrate = 30000000\n"));
    // Leaves out what the reload sent, so the lists below show the order of a single ProgramTuner
    // call.
    stv->events.clear();
    stb->events.clear();
    EXPECT_TRUE(ctrl->ProgramTuner(999000000));
    // Two pairs, because the repeater is opened and closed around each access to the tuner: once
    // to program it and once to read back its offset.
    EXPECT_EQ(stv->EventIds(), (std::vector<int>{E_Event_EnableI2CRep, E_Event_DisableI2CRep,
                                                 E_Event_EnableI2CRep, E_Event_DisableI2CRep}));
    ASSERT_EQ(stb->EventIds(), (std::vector<int>{E_Event_ProgramTuner, E_Event_GetPgmOffset}));
    const uint8_t* request = stb->events[0].block;
    // The request carries two frequencies: the configured one from the options and the one passed
    // to the call. Different values are used so that a swap would show.
    EXPECT_EQ(EventBlock::Read(request, TuningRequest::kRxFrequency), 1000000000u);
    EXPECT_EQ(EventBlock::Read(request, TuningRequest::kTuneFrequency), 999000000u);
    EXPECT_EQ(EventBlock::Read(request, TuningRequest::kSymbolRate), 30000000u);
    EXPECT_EQ(EventBlock::Read(request, TuningRequest::kBasebandGain), 12u);
    EXPECT_STREQ(EventBlock::Read(request, TuningRequest::kModeText), "dvbs2");
    // The tuner's offset is subtracted: 1000 - (-1234) = 2234. Rounding -1234.7 to the nearest
    // hertz would give 2235 instead.
    carrier_offset = 1000;
    EXPECT_EQ(ctrl->GetCarrierOffset(), 2234);  // the offset truncated to -1234

    auto ostro = Make<OstroDvbs2RxCtrl>();
    LogCapture log;
    // The test scripts no success answer for this family's tuner, so the call has to return false
    // and log the line.
    EXPECT_FALSE(ostro->ProgramTuner(999000000));
    EXPECT_TRUE(log.HasPart("Tuner is not programmed \n"));
}

TEST_F(Dvbs2RxCtrlTest, ReloadDfoeSendsTheBitmapAsHex)
{
    std::vector<uint32_t> sent;
    decoder->On(E_Event_SetAllowedModcodBitmap,
                [&](void* d) { sent.push_back(EventBlock::Read(d, kWord0)); });
    auto ctrl = Make<PellamDvbs2RxCtrl>();
    // The value has no 0x prefix and still has to be read as hexadecimal. The empty text lacks the
    // key and sends 0, so a bitmap set by an earlier reload does not linger.
    for (const char* text : {"[REMOTE_DEFINITION]\nallowed_modcod_bitmap = 3fff0\n", ""}) {
        EventBlock block;
        block.Set(ReloadDfoeEvent::kOptions, MakeOptions(text));
        EXPECT_TRUE(ctrl->HandleEvent(E_Event_ReloadDfoe, block.Data()));
        EXPECT_EQ(block.Get(ReloadDfoeEvent::kResult), 1u);
    }
    EXPECT_EQ(sent, (std::vector<uint32_t>{0x3fff0u, 0u}));
}

TEST_F(Dvbs2RxCtrlTest, DeviceBuildsTheControlOfItsFamily)
{
    struct Row {
        // Types 1, 4 and 6 get a control, 2 and 0 get none. In the second case Init and
        // HandleEvent have to answer false, as there is no control behind them.
        int type;
        bool made;
    } rows[] = {{1, true}, {4, true}, {6, true}, {2, false}, {0, false}};
    for (const Row& row : rows) {
        RxDevice device(board, DEV_RX1_RXCTRL, row.type);
        EXPECT_FALSE(device.Reload()) << row.type;  // nothing kept yet
        EXPECT_EQ(device.Create(MakeOptions("")), row.made) << row.type;
        EXPECT_EQ(device.Init(), row.made);
        EventBlock block;
        EXPECT_EQ(device.HandleEvent(E_Event_GetRxSR, block.Data()), row.made);
        EXPECT_EQ(device.GetControl() != nullptr, row.made);
    }
    RxDevice device(board, DEV_RX1_RXCTRL, 4);
    ASSERT_TRUE(device.Create(MakeOptions("[MODEM_PARAMETERS]\nrx_symrate = 2000000\n")));
    device.Init();
    // Takes no options of its own: Create has kept the ones it was given, and the rate read back
    // below shows that they were applied.
    ASSERT_TRUE(device.Reload());
    EventBlock block;
    EXPECT_TRUE(device.HandleEvent(E_Event_GetRxSR, block.Data()));
    EXPECT_EQ(block.Get(kWord0), 2000000u);
    // This event carries no data, so a null block has to be accepted.
    EXPECT_TRUE(device.HandleEvent(E_Event_CheckAcqStatus, nullptr));
}

// "freq" with a negative, huge or not-a-number value is an unknown argument: the usage
// line, nothing changed; a value in range retunes. A lower level gets the short usage.
TEST_F(Dvbs2RxCtrlTest, FreqCommandRefusesValuesOutside32Bits)
{
    auto ctrl = Make<PellamDvbs2RxCtrl>();
    ctrl->Reload(MakeOptions("[MODEM_PARAMETERS]\nrx_freq = 1200000000\n"));
    // The rows share one control and run in order. The row without an argument still shows 1200
    // MHz, which proves that the refusals before it changed nothing. 4294.967296 MHz is 2^32 Hz,
    // one more than fits in 32 bits; 4294.967295 MHz is the largest value that does, and it prints
    // rounded to four decimals.
    struct Row {
        const char* arg;
        bool admin;
        const char* text;
    } rows[] = {
        {"-1", true, "Usage: rx freq <freq(MHz)>\n"},
        {"4294.967296", true, "Usage: rx freq <freq(MHz)>\n"},
        {"1e300", true, "Usage: rx freq <freq(MHz)>\n"},
        {"nan", true, "Usage: rx freq <freq(MHz)>\n"},
        {"help", true, "Usage: rx freq <freq(MHz)>\n"},
        {"1300", false, "Usage: rx freq\n"},
        {nullptr, false, "Rx Frequency = 1200.0000 MHz\n"},
        {"4294.967295", true, "Rx Frequency = 4294.9673 MHz\n"},
        {"1500.5", true, "Rx Frequency = 1500.5000 MHz\n"},
    };
    for (const Row& row : rows) {
        TextSink out;
        char cmd[] = "freq";
        // argv holds char*, so the words need writable copies. For a null arg the string is empty,
        // &arg[0] points at its terminator, and the count of 1 keeps the command from looking at
        // it.
        std::string arg = row.arg ? row.arg : "";
        char* argv[] = {cmd, &arg[0]};
        ctrl->FreqCommand(out, row.arg ? 2 : 1, argv, row.admin);
        EXPECT_EQ(out.text, row.text) << (row.arg ? row.arg : "(none)");
    }
    TextSink out;
    char cmd[] = "freq";
    char* argv[] = {cmd};
    ctrl->FreqCommand(out, 1, argv, false);
    EXPECT_EQ(out.text, "Rx Frequency = 1500.5000 MHz\n");
}

// The console's side of hw commands as a table: what is registered stays until withdrawn.
struct HwCommandTable {
    struct Entry {
        std::string name;
        HwCommandBody body;
        void* context;
    };
    // Function-local static storage, because the hooks are static functions and have no test
    // object to write into. The entries outlive a test, so the test empties the table first.
    static std::vector<Entry>& Entries()
    {
        static std::vector<Entry> entries;
        return entries;
    }
    static void Register(const char* name, const char*, uint32_t, bool, HwCommandBody body,
                         void* context)
    {
        Entries().push_back({name, body, context});
    }
    static void Withdraw(const char* name, void* context)
    {
        auto& entries = Entries();
        // Both the name and the context have to match, so withdrawing one control's command leaves
        // another control's command of the same name in place. The erase invalidates the iterator,
        // hence the return straight after it.
        for (auto it = entries.begin(); it != entries.end(); ++it)
            if (it->name == name && it->context == context) {
                entries.erase(it);
                return;
            }
    }
};

// The receive control's commands reach into it: started, it registers them; destroyed, none
// is left, and running what is left reaches nothing of it.
TEST_F(Dvbs2RxCtrlTest, TheCommandsGoWithTheControl)
{
    HwCommandTable::Entries().clear();
    // The hooks have to be in place before Start, which does the registering. The old ones are
    // kept and put back at the end for the tests that follow.
    HwCommandRegistrar old_registrar = SetHwCommandRegistrar(HwCommandTable::Register);
    HwCommandWithdrawer old_withdrawer = SetHwCommandWithdrawer(HwCommandTable::Withdraw);
    auto ctrl = Make<PellamDvbs2RxCtrl>();
    ctrl->Start();
    // Kept only to compare addresses once the control is gone; it is not dereferenced.
    const void* dead = ctrl.get();
    std::vector<std::string> names;
    for (const HwCommandTable::Entry& entry : HwCommandTable::Entries())
        if (entry.context == dead)
            names.push_back(entry.name);
    // Shows that commands really were registered under this address. Without that, the checks
    // after the reset would hold on an empty table as well.
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "rx/freq"));
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "rx/snr"));
    // Destroyed while Withdraw is still installed, because the control takes its commands back
    // through that hook.
    ctrl.reset();
    for (const HwCommandTable::Entry& entry : HwCommandTable::Entries()) {
        EXPECT_NE(dead, entry.context) << entry.name;
        TextSink out;
        char word[] = "stats";
        char* argv[] = {word, word};
        entry.body(entry.context, out, 2, argv);
    }
    SetHwCommandRegistrar(old_registrar);
    SetHwCommandWithdrawer(old_withdrawer);
}

// ---- readings ----

TEST(OstroRxPowerTest, GainTablesAndPower)
{
    EXPECT_FLOAT_EQ(OstroDvbs2RxCtrl::RxPowerOf(22, 20000, 1500000000), -53.825f);
    // The register values with a gain run from 1 to 31. 0 and 32 lie just outside and give -100,
    // and 16 and 17 are the neighbours where the gain changes sign.
    struct Row {
        uint32_t regrf;
        double rf_gain;
    } rf[] = {{0, -100}, {1, -14.7}, {16, -1.5}, {17, 0.1}, {31, 17.4}, {32, -100}};
    for (const Row& row : rf)
        EXPECT_DOUBLE_EQ(OstroDvbs2RxCtrl::RfGain(row.regrf), row.rf_gain) << row.regrf;
    // With r as the register divided by 1000, there are four stretches: 0 alone gives 30, 1 to
    // 14999 follows 0.3733 x (15 - r) + 24.4, 15000 to 39999 falls by 1.375 per unit from 24.5,
    // and 40000 and up is -9.9. The rows sit on both sides of each edge. Between 14999 and 15000
    // the gain steps from about 24.4004 to 24.5. The 20000 used for the power gives 24.5 - 5 x
    // 1.375 = 17.625.
    struct BbRow {
        uint32_t regbb;
        double gain;
    } bb[] = {{0, 30},
              {1, 0.37333333 * (15 - 0.001) + 24.4},
              {14999, 0.37333333 * (15 - 14.999) + 24.4},
              {15000, 24.5},
              {39999, 24.5 - (39.999 - 15) * 1.375},
              {40000, -9.9},
              {0xFFFFFFFFu, -9.9}};
    // A tolerance is used instead of an exact match because the slope is written here as a rounded
    // decimal.
    for (const BbRow& row : bb)
        EXPECT_NEAR(OstroDvbs2RxCtrl::BasebandGain(row.regbb), row.gain, 1e-5) << row.regbb;
    // The front end counts 2 dB below 1,700 MHz.
    EXPECT_FLOAT_EQ(OstroDvbs2RxCtrl::RxPowerOf(22, 20000, 1699999999), -53.825f);
    EXPECT_FLOAT_EQ(OstroDvbs2RxCtrl::RxPowerOf(22, 20000, 1700000000), -51.825f);
}

TEST_F(Dvbs2RxCtrlTest, RxPowerThroughTheEvents)
{
    // The same readings as in the direct call of the test above, 22 and 20000 at 1500 MHz, so both
    // power events have to come to the same -53.825.
    stv->On(E_Event_GetRF, [](void* d) { EventBlock::Write(d, kWord0, 22u); });
    stv->On(E_Event_GetStv0900AgcIq, [](void* d) { EventBlock::Write(d, kWord0, 20000u); });
    auto ostro = Make<OstroDvbs2RxCtrl>();
    ostro->Reload(MakeOptions("[MODEM_PARAMETERS]\nrx_freq = 1500000000\n"));
    EventBlock power;
    ASSERT_TRUE(ostro->HandleEvent(E_Event_GetRxPwr, power.Data()));
    EXPECT_FLOAT_EQ(power.Get(kFloat0), -53.825f);
    EventBlock level;
    ASSERT_TRUE(ostro->HandleEvent(E_Event_GetDigiRcvrLvl, level.Data()));
    EXPECT_FLOAT_EQ(level.Get(kFloat0), -53.825f);

    // Pellam: the modem control's calibration of the RF level, 2 dB less from chip 0x20.
    uint32_t chip_id = 0x1F;
    stv->On(E_Event_GetSTChipID, [&](void* d) { EventBlock::Write(d, kWord0, chip_id); });
    stv->On(E_Event_FESTV0900GetRFLevel, [](void* d) { EventBlock::Write(d, kInt0, -1234); });
    // The handler checks its input too: the RF level has to arrive unchanged together with the
    // configured frequency. Its answer of -40.5 is passed on as it is for chip 0x1F and becomes
    // -42.5 for 0x20.
    modem->On(E_Event_ComputeRxPower, [](void* d) {
        EXPECT_EQ(EventBlock::Read(d, RxPowerEvent::kLevel), -1234);
        EXPECT_EQ(EventBlock::Read(d, RxPowerEvent::kFrequency), 1200000000u);
        EventBlock::Write(d, RxPowerEvent::kPower, -40.5f);
    });
    auto pellam = Make<PellamDvbs2RxCtrl>();
    pellam->Reload(MakeOptions("[MODEM_PARAMETERS]\nrx_freq = 1200000000\n"));
    // One control sees both IDs, so the chip has to be asked at each reading and not once at the
    // start.
    for (uint32_t id : {0x1Fu, 0x20u}) {
        chip_id = id;
        EventBlock block;
        ASSERT_TRUE(pellam->HandleEvent(E_Event_GetRxPwr, block.Data()));
        EXPECT_FLOAT_EQ(block.Get(kFloat0), id >= 0x20 ? -42.5f : -40.5f) << id;
    }
}

TEST_F(Dvbs2RxCtrlTest, SnrReadings)
{
    // Takes the place of the fixture's answer for this event. A C/N of 125 is 12.5 dB, and the raw
    // word has two different halves so that neither can be mistaken for the other.
    stv->On(E_Event_FESTV0900CarrierGetSNR, [](void* d) {
        EventBlock::Write(d, StvSnrEvent::kRaw, int32_t{0x00120034});
        EventBlock::Write(d, StvSnrEvent::kCn, int32_t{125});
    });
    stv->On(E_Event_FESTV0900GetAGCRaw, [](void* d) { EventBlock::Write(d, kInt0, 777); });
    struct Row {
        bool ostro;
        bool locked;
        float snr;
        // What word 2 holds after GetRawSnr. 0xAAAA is the filler put there beforehand, so those
        // rows state that Pellam leaves the word alone, while Ostro writes the raw value, or 0
        // without lock.
        uint32_t raw_word2;
    } rows[] = {{true, true, 12.5f, 0x00120034},
                {true, false, -100, 0},
                {false, true, 12.5f, 0xAAAA},
                {false, false, -100, 0xAAAA}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.ostro << row.locked);
        std::unique_ptr<Dvbs2RxCtrl> ctrl;
        if (row.ostro)
            ctrl = Make<OstroDvbs2RxCtrl>();
        else
            ctrl = Make<PellamDvbs2RxCtrl>();
        pl_lock = row.locked;
        for (int event : {E_Event_GetSnr, E_Event_GetRawSnr}) {
            EventBlock block;
            block.Set(kWord2, 0xAAAAu);
            ASSERT_TRUE(ctrl->HandleEvent(event, block.Data()));
            EXPECT_FLOAT_EQ(block.Get(kFloat0), row.snr);
            if (event == E_Event_GetRawSnr) {
                EXPECT_EQ(block.Get(kWord2), row.raw_word2);
            }
        }
        // Ostro answers this event by clearing both the value and the raw word, Pellam by clearing
        // the value only. The 5.0 and 0xAAAA are fillers that make an untouched slot visible.
        EventBlock second;
        second.Set(kFloat0, 5.0f);
        second.Set(kWord2, 0xAAAAu);
        ASSERT_TRUE(ctrl->HandleEvent(E_Event_GetRawSnr2, second.Data()));
        EXPECT_FLOAT_EQ(second.Get(kFloat0), 0.0f);
        EXPECT_EQ(second.Get(kWord2), row.ostro ? 0u : 0xAAAAu);
        EventBlock agc;
        ASSERT_TRUE(ctrl->HandleEvent(E_Event_GetRawAgcGain, agc.Data()));
        EXPECT_EQ(agc.Get(kInt0), 777);
        // Starts at 1, so the 0 expected without lock must have been written. Called this way,
        // both families hand back the raw value, unlike in the event.
        uint32_t raw = 1;
        EXPECT_FLOAT_EQ(ctrl->GetSnrDb(&raw), row.snr);
        EXPECT_EQ(raw, row.locked ? 0x00120034u : 0u);
    }
}

// The plain events: what each answers or sets.
TEST_F(Dvbs2RxCtrlTest, PlainEvents)
{
    auto ctrl = Make<OstroDvbs2RxCtrl>();
    ctrl->Reload(MakeOptions("[MODEM_PARAMETERS]\nrx_freq = 1300000000\nrx_only = 1\n"
                             "[ODU]\nodu_disable_tx_pwm = 1\n"));
    EventBlock block;
    ASSERT_TRUE(ctrl->HandleEvent(E_Event_GetRxFreq, block.Data()));
    EXPECT_EQ(block.Get(kWord0), 1300000000u);
    ASSERT_TRUE(ctrl->HandleEvent(E_Event_GetRxOnlyMode, block.Data()));
    EXPECT_EQ(block.Get(kByte0), 1);
    ASSERT_TRUE(ctrl->HandleEvent(E_Event_GetPWMMode, block.Data()));
    EXPECT_EQ(block.Get(kByte0), 0);  // console mode
    // Setting and reading use opposite senses: a byte of 0 sent here is read back as 1, the other
    // mode than the 0 that odu_disable_tx_pwm gave.
    block.Set(kByte0, uint8_t{0});
    ASSERT_TRUE(ctrl->HandleEvent(E_Event_SetPWMDMode, block.Data()));
    ASSERT_TRUE(ctrl->HandleEvent(E_Event_GetPWMMode, block.Data()));
    EXPECT_EQ(block.Get(kByte0), 1);
    block.Set(kFloat0, 0.35f);
    ASSERT_TRUE(ctrl->HandleEvent(E_Event_SetRxRollOff, block.Data()));
    // Wipes the slot between set and get. Otherwise the 0.35 just sent would still be in the
    // block, and the check would pass even if nothing were answered. The spectral inversion below
    // is handled the same way.
    block.Set(kFloat0, 0.0f);
    ASSERT_TRUE(ctrl->HandleEvent(E_Event_GetRxRollOff, block.Data()));
    EXPECT_FLOAT_EQ(block.Get(kFloat0), 0.35f);
    block.Set(kByte0, uint8_t{1});
    ASSERT_TRUE(ctrl->HandleEvent(E_Event_SetRxSpecInv, block.Data()));
    block.Set(kByte0, uint8_t{0});
    ASSERT_TRUE(ctrl->HandleEvent(E_Event_GetRxSpecInv, block.Data()));
    EXPECT_EQ(block.Get(kByte0), 1);
    block.Set(kWord0, 2000000u);
    ASSERT_TRUE(ctrl->HandleEvent(E_Event_SetRxSR, block.Data()));
    ASSERT_TRUE(ctrl->HandleEvent(E_Event_GetRxSR, block.Data()));
    EXPECT_EQ(block.Get(kWord0), 2000000u);
    block.Set(kWord0, 1000u);
    ASSERT_TRUE(ctrl->HandleEvent(E_Event_SetConsolePwmVoltage, block.Data()));
    EXPECT_EQ(config.codes.back(), 1000u);
    config.rx_on = false;
    ASSERT_TRUE(ctrl->HandleEvent(E_Event_RxIsOn, block.Data()));
    EXPECT_EQ(block.Get(kByte0), 0);
    config.ncr = true;
    ASSERT_TRUE(ctrl->HandleEvent(E_Event_GetNCRLockStatus, block.Data()));
    EXPECT_EQ(block.Get(kByte0), 1);
    // 13 stops the demodulator, 12 releases it and restarts acquisition from DEMOD_INIT.
    stv->events.clear();
    ASSERT_TRUE(ctrl->HandleEvent(E_Event_RxOff, nullptr));
    EXPECT_EQ(stv->Count(E_Event_FESTV0900StopDemod), 1);
    // Moves the state away from DEMOD_INIT, so the restart by RxOn shows as a change.
    ctrl->SetState(NCR_LOCK);
    ASSERT_TRUE(ctrl->HandleEvent(E_Event_RxOn, nullptr));
    EXPECT_EQ(ctrl->GetAcqState(), DEMOD_INIT);
    block.Set(kWord0, 1400000000u);
    ASSERT_TRUE(ctrl->HandleEvent(E_Event_SetRxFreq, block.Data()));
    ASSERT_TRUE(ctrl->HandleEvent(E_Event_GetRxFreq, block.Data()));
    EXPECT_EQ(block.Get(kWord0), 1400000000u);
    // For these events only the handled result is checked, not the value they leave in the block.
    for (int event : {E_Event_GetPLLostCount, E_Event_GetTDMLstCount, E_Event_GetModCodMap,
                      E_Event_GetDemodTimeout, E_Event_GetNcrRefClkDAC, E_Event_UpdateAveSNR,
                      E_Event_GetCarrierOffset, E_Event_GetDmdLckStatus})
        EXPECT_TRUE(ctrl->HandleEvent(event, block.Data())) << event;
    // Programming the tuner is a method of the control and not an event it takes, and the false
    // tells the sender so.
    EXPECT_FALSE(ctrl->HandleEvent(E_Event_ProgramTuner, block.Data()));
}

// ---- the console ----

// A console session as the bridge shows it to the bodies.
struct FakeSession : HwSession {
    // operator[] creates a value as 0 on first use, so a session starts with nothing enabled.
    // References into a std::map stay valid when more names are added, which lets a command body
    // hold on to one.
    int& GetValue(const char* name) override { return values[name]; }
    uint32_t GetUserLevel() const override { return level; }
    bool IsDebugMode() const override { return debug; }
    std::map<std::string, int> values;
    // Level 4 acts as the administrator in these tests and 2 as a lower level.
    uint32_t level = 4;
    bool debug = false;
};

// The commands the control registered, run as the console would.
struct Commands {
    struct Entry {
        uint32_t mask;
        bool debug_only;
        HwCommandBody body;
        void* context;
    };
    // Keyed by name, so a later registration replaces an earlier one. Once a second control has
    // started, a name both use runs on the second.
    static std::map<std::string, Entry>& All()
    {
        static std::map<std::string, Entry> all;
        return all;
    }
    static void Register(const char* name, const char*, uint32_t mask, bool debug_only,
                         HwCommandBody body, void* context)
    {
        All()[name] = {mask, debug_only, body, context};
    }
    // Runs "word args..." in the session; the output.
    static std::string Run(FakeSession& session, const std::string& name,
                           std::vector<std::string> words)
    {
        // An absent name yields a marker text, so the comparison in the test fails readably
        // instead of the lookup running into end().
        auto it = All().find(name);
        if (it == All().end())
            return "(no command)";
        // words was taken by value, so argv points at writable strings that live until the return.
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(&w[0]);
        TextSink out;
        // The mask and the debug flag are stored but not applied here. A body therefore runs
        // whatever the session's level is, and its own level check is what the tests see. The
        // session is current for this call only, and the one before it is put back.
        HwSession* previous = SetCurrentHwSession(&session);
        it->second.body(it->second.context, out, static_cast<int>(argv.size()), argv.data());
        SetCurrentHwSession(previous);
        return out.text;
    }
};

class Dvbs2RxConsoleTest : public Dvbs2RxCtrlTest {
protected:
    void SetUp() override
    {
        Dvbs2RxCtrlTest::SetUp();
        // The table is static and nothing in this fixture withdraws from it. Entries of an earlier
        // test point to controls that are already destroyed, so they go before a new control
        // registers.
        Commands::All().clear();
        m_previous = SetHwCommandRegistrar(Commands::Register);
    }
    void TearDown() override
    {
        SetHwCommandRegistrar(m_previous);
        Dvbs2RxCtrlTest::TearDown();
    }
    HwCommandRegistrar m_previous = nullptr;
};

TEST_F(Dvbs2RxConsoleTest, RegistersTheBoardsCommands)
{
    struct Row {
        bool ostro;
        const char* name;
        uint32_t mask;
        bool debug_only;
    } rows[] = {
        {false, "rx/freq", 0xeffffffe, false},
        {false, "rx/pointing", 4, false},
        {false, "rx/demod", 0xeffffffe, false},
        {false, "rx/snr", 0xeffffffe, false},
        {false, "rx/flm", 4, true},
        {true, "rx/filters", 4, true},
        {false, "rx/symrate", 4, false},
        {false, "rx/groundelay", 0xeffffffe, true},
    };
    auto pellam = Make<PellamDvbs2RxCtrl>();
    pellam->Start();
    // Checked before the Ostro control starts, because its registrations land in the same table.
    // After that, the entry under a name both families use is Ostro's.
    EXPECT_EQ(Commands::All().count("rx/filters"), 0u);
    auto ostro = Make<OstroDvbs2RxCtrl>();
    ostro->Start();
    for (const Row& row : rows) {
        ASSERT_EQ(Commands::All().count(row.name), 1u) << row.name;
        EXPECT_EQ(Commands::All()[row.name].mask, row.mask) << row.name;
        EXPECT_EQ(Commands::All()[row.name].debug_only, row.debug_only) << row.name;
    }
}

TEST_F(Dvbs2RxConsoleTest, PointingNeedsTheLatch)
{
    // Stands for the pointing state of the modem control: the set event changes it and the get
    // event answers it, so the state the command shows is the one it really sent.
    bool pointing = false;
    std::vector<int> sent;
    modem->On(E_Event_GetPointing,
              [&](void* d) { EventBlock::Write(d, kByte0, uint8_t(pointing)); });
    modem->On(E_Event_SetPointing, [&](void* d) {
        sent.push_back(EventBlock::Read(d, kByte0));
        pointing = EventBlock::Read(d, kByte0) != 0;
    });
    auto ctrl = Make<PellamDvbs2RxCtrl>();
    ctrl->Start();
    const std::string pwm_caution =
        "Please make sure the Tx cable is removed from the BUC \r\n and that the antenna "
        "azimuth is at least 20 degrees from the proposed angle\n";
    const std::string console_caution =
        "Please make sure the antenna azimuth is at least 20 degrees from the proposed angle\n";
    const std::string disabled =
        "rx pointing command disabled.\nuse \"rx pointing enable first\" & then \"rx pointing "
        "on\" to enable command\n\n";
    FakeSession session;
    struct Step {
        std::vector<std::string> words;
        std::string text;
        // The whole history of bytes sent up to and including the step, so a refused command shows
        // as an unchanged list.
        std::vector<int> sent;
    } steps[] = {
        {{"pointing", "on"}, disabled + pwm_caution, {}},
        {{"pointing"}, "pointing = off\n", {}},
        {{"pointing", "bogus"},
         disabled + pwm_caution + "usage: pointing [enable|disable|on|off]\n",
         {}},
        {{"pointing", "enable"}, pwm_caution, {}},
        {{"pointing", "ON"}, "pointing = on\n", {1}},
        {{"pointing", "off"}, "pointing = off\n", {1, 0}},
        {{"pointing", "bogus"}, "usage: pointing [enable|disable|on|off]\n", {1, 0}},
        {{"pointing", "mode"}, "Pointing mode is PWM\n", {1, 0}},
        {{"pointing", "Mode", "Console"}, "", {1, 0}},
        {{"pointing", "mode"}, "Pointing mode is Console\n", {1, 0}},
        {{"pointing", "mode", "x"},
         "usage: pointing [enable|disable|on|off|mode <pwm,console>]\n",
         {1, 0}},
        {{"pointing", "disable"}, "", {1, 0}},
        {{"pointing", "on"}, disabled + console_caution, {1, 0}},
    };
    // The steps share one session and one control and depend on their order. "enable" sets the
    // latch that lets "ON" through, with case ignored, and "disable" clears it, so the last "on"
    // is refused again.
    for (const Step& step : steps) {
        EXPECT_EQ(Commands::Run(session, "rx/pointing", step.words), step.text)
            << step.words.back();
        EXPECT_EQ(sent, step.sent) << step.words.back();
    }
    // The latch belongs to the session: a new one starts without it.
    FakeSession fresh;
    // The caution is still the console one: the pointing mode set before did not go away with the
    // old session, as the latch did.
    EXPECT_EQ(Commands::Run(fresh, "rx/pointing", {"pointing", "on"}), disabled + console_caution);
    EXPECT_EQ(sent, (std::vector<int>{1, 0}));
}

TEST_F(Dvbs2RxConsoleTest, DemodDisplay)
{
    // Measured 999,000 against a configured 1,000,000 makes the -1000 of the offset line.
    stv->On(E_Event_FESTV0900GetSymRate, [](void* d) { EventBlock::Write(d, kInt0, 999000); });
    // A byte of 0 is shown as long frames, so the default content of a cleared block reads as
    // "long" too; the pilot byte below has to be 1 to show as enabled.
    stv->On(E_Event_FESTV0900GetFrameLength,
            [](void* d) { EventBlock::Write(d, kByte0, uint8_t{0}); });
    stv->On(E_Event_FESTV0900GetPilotStatus,
            [](void* d) { EventBlock::Write(d, kByte0, uint8_t{1}); });
    stv->On(E_Event_FESTV0900GetModCod, [](void* d) { EventBlock::Write(d, kWord0, 27u); });
    stv->On(E_Event_GetDemodLockTime, [](void* d) { EventBlock::Write(d, kWord0, 35u); });
    stv->On(E_Event_FESTV0900GetCarrierLock,
            [](void* d) { EventBlock::Write(d, kByte0, uint8_t{1}); });
    stv->On(E_Event_FESTV0900GetAGCRaw, [](void* d) { EventBlock::Write(d, kWord0, 4321u); });
    // Read through the reference at each run. With 5 first and 7 later, the cumulative line goes
    // from 5 to 5 + 7 = 12 while the delta line follows the device.
    uint32_t crc_delta = 5;
    stv->On(E_Event_FESTV0900GetBBFrameCRCErrors,
            [&](void* d) { EventBlock::Write(d, kWord0, crc_delta); });
    stv->On(E_Event_FESTV0900ResetBBFrameCRCErrors, [](void*) {});
    stv->On(E_Event_FESTV0900GetSymTimingLck,
            [](void* d) { EventBlock::Write(d, kByte0, uint8_t{1}); });
    auto ctrl = Make<PellamDvbs2RxCtrl>();
    ctrl->Reload(MakeOptions("[MODEM_PARAMETERS]\nrx_freq = 1200000000\nrx_symrate = 1000000\n"));
    ctrl->Start();
    pl_lock = true;
    crc_lock = true;
    config.ncr = true;
    carrier_offset = -250;
    FakeSession session;
    // Debug mode adds the last two lines of the page, the TS FIFO reset count and the count of
    // stalls without packets.
    session.debug = true;
    std::string first = Commands::Run(session, "rx/demod", {"demod"});
    // Compared as a whole, with tabs, stray blanks and the one "\r\n", so a change to the page's
    // layout has to be made here too. The roll-off of 0.2 is what the control uses when the
    // options give none.
    EXPECT_EQ(first,
              "Rx Frequency = \t\t1200.0000 MHz\n"
              "Configured SymRate:\t1000000 sym/s \n"
              "SymRate Offset:\t\t-1000 sym/s \n"
              "NCR State:\t\tlocked\n"
              "Frame Length:\t\tlong\n"
              "Pilot:              \tenabled\n"
              "ModCod:\t\t\t27, 32APSK 8/9\r\n"
              "Demod Lock:\t\tlocked\n"
              "Demod Lock Time:\t35 ms\n"
              "Carrier Lock:\t\tlocked\n"
              "COF: \t\t\t-250\n"
              "Demod Unlock Count:\t0\n"
              "Raw AGC: \t\t4321\n"
              "BBFRAME\n  CRC Lock:\t\tlocked \n  Delta CRC Errors:\t5\n  Cumulative CRC Errs:\t5\n"
              "Symbol Timing Lock: \tlocked\n"
              "Active ModCods \t\t0x0\n"
              "Demod Kick Count:\t0\n"
              "Demod Init Count:\t0\n"
              "Roll Off Factor:\t0.200000\n"
              "CheckTSFifoResetCount:\t0\n"
              "No_bb_frames_60sec:\t0\n");
    // The CRC errors add up and are cleared each time; outside debug mode no watchdog lines.
    crc_delta = 7;
    session.debug = false;
    std::string second = Commands::Run(session, "rx/demod", {"demod"});
    EXPECT_NE(second.find("Delta CRC Errors:\t7\n  Cumulative CRC Errs:\t12\n"), std::string::npos);
    EXPECT_EQ(second.find("CheckTSFifoResetCount"), std::string::npos);
    EXPECT_EQ(stv->Count(E_Event_FESTV0900ResetBBFrameCRCErrors), 2);
    // 0, 1 and 28 are the ends of the named codes. 29 and 31 lie just past them and 200 far
    // outside, and all three have to give the same text.
    for (uint32_t modcod : {0u, 1u, 28u, 29u, 31u, 200u})
        EXPECT_STREQ(Dvbs2RxCtrl::ModCodName(modcod), modcod == 0    ? "Dummy PLframe"
                                                      : modcod == 1  ? "QPSK 1/4"
                                                      : modcod == 28 ? "32APSK 9/10"
                                                                     : "reserved");

    // "kick" restarts the demodulator for an administrator only.
    decoder->events.clear();
    session.level = 2;
    EXPECT_EQ(Commands::Run(session, "rx/demod", {"demod", "kick"}), "Usage: rx demod\n");
    // SetNcrDac at the decoder marks a kick, so a count of 0 shows that the refused command did
    // nothing beyond printing its usage.
    EXPECT_EQ(decoder->Count(E_Event_SetNcrDac), 0);
    session.level = 4;
    EXPECT_EQ(Commands::Run(session, "rx/demod", {"demod", "kick"}), "");
    EXPECT_EQ(decoder->Count(E_Event_SetNcrDac), 1);
    // An unknown word prints nothing for an administrator, so the empty text alone would not tell
    // it from a kick; the decoder count above does that for "kick".
    EXPECT_EQ(Commands::Run(session, "rx/demod", {"demod", "other"}), "");
}

TEST_F(Dvbs2RxConsoleTest, SnrFlmFiltersAndFreqLevels)
{
    // The command shows the raw word in halves: 0x0012 prints as 18 and 0x0034 as 52.
    stv->On(E_Event_FESTV0900CarrierGetSNR, [](void* d) {
        EventBlock::Write(d, StvSnrEvent::kRaw, int32_t{0x00120034});
        EventBlock::Write(d, StvSnrEvent::kCn, int32_t{125});
    });
    stv->On(E_Event_GetStv0900Counters, [](void* d) {
        EventBlock::Write(d, StvCountersEvent::kSnrOutliers, int32_t{3});
        EventBlock::Write(d, StvCountersEvent::kFalseUnlocks, int32_t{4});
    });
    auto pellam = Make<PellamDvbs2RxCtrl>();
    pellam->Start();
    FakeSession session;
    pl_lock = true;
    EXPECT_EQ(Commands::Run(session, "rx/snr", {"snr"}),
              "Rx SNR: 12.500000\nRx raw reg: 18\nRx raw reg lookup: 52\n");
    EXPECT_EQ(Commands::Run(session, "rx/snr", {"snr", "help"}), "Usage: rx snr\n");
    pl_lock = false;
    EXPECT_EQ(Commands::Run(session, "rx/snr", {"snr"}),
              "Rx SNR: -100.000000\nRx raw reg: 0\nRx raw reg lookup: 0\n");
    struct Step {
        std::vector<std::string> words;
        // Switching the monitor prints nothing, so each change is confirmed by a plain "flm" after
        // it.
        std::string text;
    } flm[] = {
        {{"flm"}, "Rx False Lock Monitor: off\n"},
        {{"flm", "on"}, ""},
        {{"flm"}, "Rx False Lock Monitor: on\n"},
        {{"flm", "x"}, "Usage: rx flm on/off\n"},
        {{"flm", "off"}, ""},
        {{"flm"}, "Rx False Lock Monitor: off\n"},
    };
    for (const Step& step : flm)
        EXPECT_EQ(Commands::Run(session, "rx/flm", step.words), step.text) << step.words.back();

    // Pellam's entries go, so the commands run below can be found only if the Ostro control
    // registered them.
    Commands::All().clear();
    auto ostro = Make<OstroDvbs2RxCtrl>();
    ostro->Start();
    pl_lock = true;
    EXPECT_EQ(Commands::Run(session, "rx/snr", {"snr"}),
              "Rx SNR: 12.500000\nRx raw reg: 18\nRx raw reg lookup: 52\n");
    EXPECT_EQ(Commands::Run(session, "rx/filters", {"filters"}),
              "Rx SNR Outlier Count: 3\nRx Bad Unlock Count:  4\n");
    // "freq" shows to every level and changes only for an administrator.
    session.level = 2;
    EXPECT_EQ(Commands::Run(session, "rx/freq", {"freq", "1300"}), "Usage: rx freq\n");
    session.level = 4;
    EXPECT_EQ(Commands::Run(session, "rx/freq", {"freq", "1300"}),
              "Rx Frequency = 1300.0000 MHz\n");
}

// ---- the Zenta frame ----

// Zenta's receive registers: the frame lock the test sets, the calls recorded.
class ZentaFakeConfig : public ZentaRxConfig {
public:
    bool IsRxOn() override { return true; }
    bool IsPlFrameInSync() override { return in_sync; }
    void SetTrackingMode() override { calls.push_back("tracking"); }
    void SetAcquistionMode() override { calls.push_back("acquisition"); }
    void SetSoftwareReset(uint32_t value) override
    {
        calls.push_back("reset" + std::to_string(value));
    }
    void SetPowerDetect(uint32_t code) override { codes.push_back(code); }
    bool in_sync = false;
    // One list for all three setters, so a test can check the order among them and not only how
    // often each was called.
    std::vector<std::string> calls;
    std::vector<uint32_t> codes;
};

// The Zenta registers as the initialisation programs them.
class ZentaRecordingConfig : public ZentaRxConfig {
public:
    bool IsRxOn() override { return true; }
    void SetSampleRate(double ratio, int shift) override
    {
        sample_ratio = ratio;
        sample_shift = shift;
    }
    void SetDecimation(uint32_t mode, uint32_t cic, int log2_factor, double, double,
                       double rate) override
    {
        filter_mode = mode;
        cic_shift = cic;
        factor = log2_factor;
        sample_rate = rate;
    }
    // Keeps three of the four arguments, in the order the tests compare them: force, enable, rate.
    void SetXgc(uint32_t force, uint32_t, uint32_t enable, uint32_t rate) override
    {
        xgc = {force, enable, rate};
    }
    void SetCoarseFreqOffset(uint32_t value) override { coarse.push_back(value); }
    void SetModCodMask(uint32_t mask) override { modcod_mask = mask; }
    void SetSoftwareReset(uint32_t) override {}
    void SetFrequencySweep(double, double, double, double offset, double) override
    {
        sweep_offset = offset;
    }
    // The starting values of -1, and the 9 for the filter mode, are ones no test expects. A
    // register that was not programmed thus fails its comparison instead of passing by chance.
    double sample_ratio = -1, sample_rate = -1, sweep_offset = -1;
    int sample_shift = -1, factor = -1;
    uint32_t filter_mode = 9, cic_shift = 0, modcod_mask = 0;
    // coarse keeps each write, since a reload programs the demodulator more than once; the tests
    // look at the last.
    std::vector<uint32_t> xgc, coarse;
};

// The Zenta demodulator's readings: carrier and symbol offsets from its 28-bit signed
// registers, and the rx/demod page.
class ZentaReadingConfig : public ZentaRxConfig {
public:
    bool IsRxOn() override { return rx_on; }
    uint32_t GetCoarseFreqStatus() override { return status; }
    uint32_t GetCoarseFreqOffset() override { return offset; }
    uint32_t GetSampleRateError() override { return rate_error; }
    uint32_t GetSampleRate() override { return rate; }
    bool IsPlFrameInSync() override { return true; }
    uint32_t GetPlSyncStatus() override { return pl_status; }
    uint32_t GetModCod() override { return modcod; }
    void SetSoftwareReset(uint32_t value) override { resets.push_back(value); }
    bool rx_on = true;
    // Raw register contents. The 28-bit values are held unsigned, and extending the sign from bit
    // 27 is left to the control.
    uint32_t status = 0, offset = 0, rate_error = 0, rate = 0, pl_status = 19, modcod = 4;
    std::vector<uint32_t> resets;
};

TEST_F(Dvbs2RxCtrlTest, ZentaReadingsAndDemodPage)
{
    ZentaReadingConfig zenta;
    auto ctrl = std::make_unique<Probe<ZentaDvbs2RxCtrl>>(board, DEV_RX1_RXCTRL);
    ctrl->Init();
    ctrl->SetConfig(&zenta);
    ASSERT_TRUE(ctrl->Reload(MakeOptions("[MODEM_PARAMETERS]\nrx_symrate = 1000000\n")));
    ASSERT_EQ(ctrl->SampleClock(), 30.0);
    // hz is (status - offset) x 30 MHz / 2^27 with each register taken as a signed 28-bit number,
    // cut towards zero. 1000 gives 223.5 and so 223. 0x08000000 is -2^27 and gives the full -30
    // MHz. 0x0FFFFC18 is -1000, and subtracting it gives 223 again.
    struct Offset {
        uint32_t status, offset;
        int32_t hz;
    } offsets[] = {
        {0, 0, 0},
        {1000, 0, 223},              // 1000 x 30 MHz / 2^27
        {0x0FFFFFFF, 0, -0},         // -1: a fraction of a hertz, truncated
        {0x08000000, 0, -30000000},  // the most negative 28-bit value
        {0xF0000010, 0x10, 0},       // bits above 27 are not part of the value
        {0, 0x0FFFFC18, 223},        // minus a negative offset
    };
    for (const Offset& o : offsets) {
        zenta.status = o.status;
        zenta.offset = o.offset;
        EXPECT_EQ(ctrl->GetCarrierOffset(), o.hz) << o.status << " " << o.offset;
    }
    // The symbol offset: error x rate / (sample rate x 2^20); a sample rate of 0 shows 0.
    zenta.rate_error = 0x0FFFF000;  // -4096
    zenta.rate = 0;
    EXPECT_EQ(ctrl->SymbolOffset(), 0);
    zenta.rate = 2;
    EXPECT_EQ(ctrl->SymbolOffset(), -1953);  // -4096 x 10^6 / (2 x 2^20)

    // Stop holds the demodulator in reset; the release restarts the acquisition.
    zenta.resets.clear();
    ctrl->StopDemod(true);
    ctrl->SetState(NCR_LOCK);
    ctrl->ReleaseDemod();
    EXPECT_EQ(zenta.resets, (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(ctrl->GetAcqState(), DEMOD_INIT);
    // A new rate: stopped while the receiver is on, programmed, released.
    zenta.resets.clear();
    ctrl->SetSymbolRate(5000000);
    EXPECT_EQ(ctrl->SampleClock(), 112.5);
    // Only the first and last writes are pinned: the reset has to go on before the programming and
    // come off after it, whatever is written in between.
    EXPECT_EQ(zenta.resets.front(), 1u);
    EXPECT_EQ(zenta.resets.back(), 0u);
    EXPECT_EQ(ctrl->GetAcqState(), DEMOD_INIT);
    // 4,500,000 is 2,000,000 plus half of 5,000,000 sym/s. The tuning plan rows fit the same sum,
    // with 2,500,000 at 1 Msym/s and 16,500,000 at 29 Msym/s.
    EXPECT_EQ(ctrl->GetNcoOffset(), 4500000u);  // the guard band plus half the bandwidth
    ctrl->SetSymbolRate(0);                     // a rate of 0 programs without a fault
    // Without a symbol period to add, only the fixed 311 ns remain.
    EXPECT_EQ(ctrl->GetGroundDelay(), 311u);

    // The page.
    auto decoder = std::make_unique<ScriptedDevice>(board, DEV_RX1_AMBRETT, 1);
    decoder->On(E_Event_GetAmbrCrcErrCnt, [](void* d) {
        // Four different counts, 10 to 13, so the page shows which counter a line took: the CRC8
        // line prints the first and the cumulative CRC32 line the last.
        for (uint32_t i = 0; i < 4; ++i)
            EventBlock::Write(d, CrcCounters::kCounter[i], 10 + i);
    });
    // From here on the fixture's decoder pointer names the device that was just replaced; the
    // local device is the one the control reaches.
    board->SetDevice(DEV_RX1_AMBRETT, std::move(decoder));
    auto expansion = std::make_unique<ScriptedDevice>(board, DEV_RX1_EXPBRD, 1);
    uint32_t level = 1623;
    expansion->On(E_Event_GetDemodAgcDacData,
                  [&level](void* d) { EventBlock::Write(d, kWord0, level); });
    board->SetDevice(DEV_RX1_EXPBRD, std::move(expansion));
    zenta.status = 1000;
    zenta.offset = 0;
    zenta.rate = 0;
    TextSink out;
    ctrl->DemodCommand(out, 1, nullptr, false, false);
    const std::string page = out.text;
    for (const char* line :
         {"Demod State:\t\tlocked\n",
          "Physical Layer Frame: \tsynced [PL frame synchronization achieved]\n",
          "Symbol Offset:  \t0\n", "   MODCOD:      \tQPSK-1/2\n",
          "Power Level is too low (0x657) - Increase HLC Tx level or add noise\n",
          "CRC8Errors:     \t10\n", "Cumulative CRC32Errors:     \t13\n"})
        EXPECT_NE(page.find(line), std::string::npos) << line << page;
    // The accepted range is 1624 to 51624 with both ends included. The 1623 used for the page
    // above is one too low, and 51625 is one too high.
    struct Level {
        uint32_t dac;
        const char* text;
    } levels[] = {{1624, "Power Level is in range(0x658)\n"},
                  {51624, "Power Level is in range(0xc9a8)\n"},
                  {51625, "Power Level is too high(0xc9a9) - Decrease HLC Tx level\n"}};
    for (const Level& l : levels) {
        level = l.dac;
        TextSink again;
        ctrl->DemodCommand(again, 1, nullptr, false, false);
        EXPECT_NE(again.text.find(l.text), std::string::npos) << l.text;
    }
    // A status the page has no name for still has to print, with its number.
    zenta.pl_status = 6;
    TextSink unknown;
    ctrl->DemodCommand(unknown, 1, nullptr, false, false);
    EXPECT_NE(unknown.text.find("synced [unknown state [6]\n"), std::string::npos);
}

// "rx groundelay <value>" sets the Zenta delay that the command, the delay event and the
// timing use; the other boards keep the delay they compute.
TEST_F(Dvbs2RxCtrlTest, GroundDelayCommandSetsTheZentaDelay)
{
    ZentaReadingConfig zenta;
    auto ctrl = std::make_unique<Probe<ZentaDvbs2RxCtrl>>(board, DEV_RX1_RXCTRL);
    ctrl->Init();
    ctrl->SetConfig(&zenta);
    ASSERT_TRUE(ctrl->Reload(MakeOptions("[MODEM_PARAMETERS]\nrx_symrate = 1000000\n")));
    // The delay computed from the rate, before a command sets one: 3160 symbol periods of 1000 ns
    // plus 311 ns.
    ASSERT_EQ(ctrl->GetGroundDelay(), 3160311u);
    struct Case {
        const char* arg;
        const char* shown;
        uint32_t ns;
    } cases[] = {
        {"12345", "Rx Ground Delay = 12345\n", 12345},
        {"0x10", "Rx Ground Delay = 16\n", 16},
        {"junk", "Rx Ground Delay = 0\n", 0},  // unreadable counts as 0
        {"help", "Usage: rx groundelay <value>\n", 0},
    };
    // The rows run on one control. "help" follows "junk" and expects 0 because the usage line must
    // leave the value alone. The 0x10 shown as 16 proves that the prefix selects the base.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        char word[] = "groundelay";
        std::string arg = c.arg;
        char* argv[] = {word, &arg[0]};
        TextSink out;
        ctrl->GroundDelayCommand(out, 2, argv);
        EXPECT_EQ(out.text, c.shown);
        EXPECT_EQ(ctrl->GetGroundDelay(), c.ns);
        EventBlock block;
        EXPECT_TRUE(ctrl->HandleEvent(E_Event_RxGetGndDelay, block.Data()));
        EXPECT_EQ(block.Get(kWord0), c.ns);
    }
    char word[] = "groundelay";
    char* argv[] = {word};
    TextSink shown;
    ctrl->GroundDelayCommand(shown, 1, argv);
    // Showing the value prints a blank before the newline, setting it does not, and both forms are
    // pinned.
    EXPECT_EQ(shown.text, "Rx Ground Delay = 0 \n");

    stv->On(E_Event_GetSTChipID, [](void* d) { EventBlock::Write(d, kWord0, 0x20u); });
    auto ostro = Make<OstroDvbs2RxCtrl>();
    ostro->Reload(MakeOptions("[MODEM_PARAMETERS]\nrx_symrate = 1000000\n"));
    char value[] = "12345";
    char* set[] = {word, value};
    TextSink out;
    // The argument has no effect here; the answer is Ostro's own 1590 x 1000 + 311.
    ostro->GroundDelayCommand(out, 2, set);
    EXPECT_EQ(out.text, "Rx Ground Delay = 1590311\n");
}

// A reload programs the demodulator for the symbol rate: the clock (the low one also for
// a carrier across a band edge of model 129), the decimation, the AGC loops and the delay.
TEST_F(Dvbs2RxCtrlTest, ZentaInitialisationPerSymbolRate)
{
    struct Case {
        // The third and fourth rows have the same rate and carrier and differ only in the model,
        // which alone decides between the 30 MHz and the 112.5 MHz clock.
        int model;
        const char* keys;
        // ratio is the clock over the symbol rate, for example 112.5 / 5 = 22.5, or 0 without a
        // rate. n is the power of two taken out of it: 22.5 / 2^3 leaves 2.81 samples per symbol,
        // 6 / 2^1 leaves 3. In the rows cic_shift equals 4 n + 2. The delay is 3160 symbol periods
        // plus 311 ns, so 3160 x 200 + 311 = 632,311 at 5 Msym/s.
        double fs, ratio;
        int n;
        uint32_t filter_mode, cic_shift, ground_delay;
        bool low_clock;
        bool demod_agc = true;
    } cases[] = {
        {103, "rx_symrate = 1000000\nrx_freq = 1200000000\n", 30.0, 30.0, 3, 1, 14, 3160311, true},
        {103, "rx_symrate = 5000000\nrx_freq = 1200000000\n", 112.5, 22.5, 3, 0, 14, 632311, false},
        {129, "rx_symrate = 5000000\nrx_freq = 1125000000\n", 30.0, 6.0, 1, 1, 6, 632311, true},
        {103, "rx_symrate = 5000000\nrx_freq = 1125000000\n", 112.5, 22.5, 3, 0, 14, 632311, false},
        // No symbol rate: nothing divides by it.
        {103, "rx_freq = 1200000000\n", 30.0, 0.0, 4, 1, 18, 311, true},
        // The demodulator's AGC off: its XGC loop and the expansion board's AGC control off.
        {103, "rx_symrate = 1000000\nrx_freq = 1200000000\n", 30.0, 30.0, 3, 1, 14, 3160311, true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Model(c.model);
        // Fresh recorders for each row, so the counts of 2 and the event lists below start from
        // nothing.
        AddDevices({DEV_RX1_AGC, DEV_RX1_AGCFE, DEV_RX1_EXPBRD, DEV_RX1_PLL});
        ZentaRecordingConfig zenta;
        auto ctrl = std::make_unique<Probe<ZentaDvbs2RxCtrl>>(board, DEV_RX1_RXCTRL);
        ctrl->Init();
        ctrl->SetConfig(&zenta);
        // The order of the pieces decides the section a key falls in: the gain threshold still
        // belongs to the modem parameters, while demod_agc has to come after the [DVBS2] header.
        std::string text = std::string("[MODEM_PARAMETERS]\n") + c.keys +
                           "rx_frontend_gain_thresh = 700\n[DVBS2]\nmode = ccm\n" +
                           (c.demod_agc ? "" : "demod_agc = 0\n");
        ASSERT_TRUE(ctrl->Reload(MakeOptions(text.c_str())));
        EXPECT_EQ(ctrl->SampleClock(), c.fs);
        EXPECT_DOUBLE_EQ(zenta.sample_ratio, c.ratio);
        EXPECT_EQ(zenta.sample_shift, c.n);
        EXPECT_EQ(zenta.factor, c.n);
        EXPECT_EQ(zenta.filter_mode, c.filter_mode);
        EXPECT_EQ(zenta.cic_shift, c.cic_shift);
        EXPECT_EQ(zenta.sample_rate, c.fs);
        EXPECT_EQ(ctrl->GetGroundDelay(), c.ground_delay);
        EXPECT_EQ(zenta.xgc, c.demod_agc ? (std::vector<uint32_t>{1, 1, 3})
                                         : (std::vector<uint32_t>{0, 0, 0}));
        EXPECT_EQ(zenta.modcod_mask, 0x0FFFFFFFu);
        EXPECT_EQ(ctrl->GetAcqState(), DEMOD_SEARCH);

        // Twice: the reload initialises the demodulator two times.
        const ScriptedDevice* exp = devices[DEV_RX1_EXPBRD];
        ASSERT_EQ(exp->Count(E_Event_SetCmnCtrlLwClkRte), 2);
        ASSERT_EQ(exp->Count(E_Event_SetAgcCtrlEnable), 2);
        for (const ReceivedEvent& e : exp->events) {
            if (e.event == E_Event_SetCmnCtrlLwClkRte) {
                EXPECT_EQ(e.block[0], c.low_clock ? 1 : 0);
            }
            if (e.event == E_Event_SetAgcCtrlEnable) {
                EXPECT_EQ(e.block[0], c.demod_agc ? 1 : 0);
            }
        }
        EXPECT_EQ(zenta.sweep_offset, 0.0);  // the sweep starts at the carrier
        EXPECT_EQ(devices[DEV_RX1_PLL]->Count(E_Event_SetClockSymrate), 2);

        // The front-end loop: mode, off, parameters, on; the demodulator loop: off,
        // parameters, on.
        EXPECT_EQ(devices[DEV_RX1_AGCFE]->EventIds(),
                  (std::vector<int>{73, 74, 75, 74, 73, 74, 75, 74}));
        EXPECT_EQ(devices[DEV_RX1_AGC]->EventIds(), (std::vector<int>{74, 75, 74, 74, 75, 74}));
        // The indices follow the lists just checked: the third event of the front end and the
        // second of the demodulator loop are the 75 that carries the parameters.
        const ReceivedEvent& fe = devices[DEV_RX1_AGCFE]->events[2];
        const ReceivedEvent& demod = devices[DEV_RX1_AGC]->events[1];
        auto word = [](const ReceivedEvent& e, size_t at) {
            return EventBlock::Read(e.block, Slot<uint32_t>{at});
        };
        EXPECT_EQ(word(fe, 8), 4u);
        EXPECT_EQ(word(fe, 24), 700u);
        EXPECT_EQ(word(fe, 32), c.model == 129 ? 25600u : 0u);
        EXPECT_EQ(word(fe, 40), c.model == 129 ? 56320u : 0u);
        EXPECT_EQ(word(demod, 0), 32768u);
        EXPECT_EQ(word(demod, 8), 11u);
        EXPECT_EQ(word(demod, 24), 896u);
        // The loop is switched on again in the row with demod_agc = 0 as well. What that key turns
        // off is the XGC loop and the AGC control of the expansion board.
        EXPECT_EQ(devices[DEV_RX1_AGC]->events[2].block[0], 1);
        EXPECT_EQ(devices[DEV_RX1_AGC]->events[0].block[0], 0);
    }
}

// The carrier loop gains reach their FPGA registers, g(x, c) = x * 4 / c + 0.5 with the loop
// constant k of the symbol rate, and the crypt device hears the TRANSEC encryption flag.
TEST_F(Dvbs2RxCtrlTest, ZentaCarrierLoopGainsAndEncryptionFlag)
{
    const double c1 = 1.4081464023590088e-05, c2 = 1.857554828643799e-05,
                 c3 = 4.104596960067749e-05;
    // Adding 0.5 before the cast rounds to the nearest integer. At 1 Msym/s k is 50, and 5e-5 x 4
    // / 1.408e-5 = 14.2 gives 14. At 1,999,999 the result is half of that, 7.1, and gives 7. At
    // 2,000,000 k doubles and the register is back at 14, which is why both sides of that rate are
    // tested.
    auto g = [](double x, double c) { return static_cast<uint32_t>(x * 4 / c + 0.5); };
    struct Case {
        const char* keys;
        double sr;
        // A flag of 3 counts as on, just like 1. outroute_firmware_transec = 0 turns it off, 2
        // does not, and without that key the flag stays on. Without enc_flag the crypt device is
        // sent 0.
        uint8_t enc;
    } cases[] = {
        {"[MODEM_PARAMETERS]\nrx_symrate = 1000000\n", 1e6, 0},
        {"[MODEM_PARAMETERS]\nrx_symrate = 1999999\n[TRANSEC]\nenc_flag = 3\n", 1999999, 1},
        {"[MODEM_PARAMETERS]\nrx_symrate = 2000000\n[TRANSEC]\nenc_flag = 1\n"
         "outroute_firmware_transec = 0\n",
         2e6, 0},
        {"[MODEM_PARAMETERS]\nrx_symrate = 5000000\n[TRANSEC]\nenc_flag = 1\n"
         "outroute_firmware_transec = 2\n",
         5e6, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Model(103);
        // The gains are written to files in this directory, so it has to be there before the
        // reload.
        MakeDirs("/proc/fpga/dvbs2/demod/cr/");
        AddDevices({DEV_RX1_AGC, DEV_RX1_AGCFE, DEV_RX1_EXPBRD, DEV_RX1_PLL, DEV_RX1_CRYPT});
        ZentaRecordingConfig zenta;
        auto ctrl = std::make_unique<Probe<ZentaDvbs2RxCtrl>>(board, DEV_RX1_RXCTRL);
        ctrl->Init();
        ctrl->SetConfig(&zenta);
        // Drops the writes made so far, so that an entry found below must come from the reload.
        // The reload initialises twice, hence the look at the last entry.
        files.ClearJournal();
        std::string text = std::string(c.keys) + "[DVBS2]\nmode = ccm\n";
        ASSERT_TRUE(ctrl->Reload(MakeOptions(text.c_str())));
        double k = c.sr < 2000000 ? 50 : 100;
        const struct {
            const char* file;
            uint32_t value;
        } gains[] = {
            {"pllK1qpksEna", g(k / c.sr, c1)},    {"pllK18pksEna", g(k / c.sr, c1)},
            {"pllK116apksEna", g(k / c.sr, c2)},  {"pllK132apksEna", g(200 / c.sr, c3)},
            {"pllK1qpksDis", g(400 / c.sr, c1)},  {"pllK18pksDis", g(400 / c.sr, c1)},
            {"pllK116apksDis", g(50 / c.sr, c2)}, {"pllK132apksDis", g(550 / c.sr, c3)},
        };
        for (const auto& w : gains) {
            std::vector<std::string> written =
                files.WritesTo(std::string("/proc/fpga/dvbs2/demod/cr/") + w.file);
            ASSERT_FALSE(written.empty()) << w.file;
            EXPECT_EQ(std::to_string(w.value), written.back()) << w.file;
        }
        const ScriptedDevice* crypt = devices[DEV_RX1_CRYPT];
        ASSERT_EQ(crypt->Count(E_Event_SetEncFlag), 2);
        for (const ReceivedEvent& e : crypt->events) {
            if (e.event == E_Event_SetEncFlag) {
                EXPECT_EQ(e.block[0], c.enc);
            }
        }
        ctrl.reset();
    }
}

// The tuning plan: the NCO offset below the carrier, the low-pass filter, the step away
// from a harmonic of the sample clock above the cutoff rate, and the coarse offset of the
// tuner's residual.
TEST_F(Dvbs2RxCtrlTest, ZentaTuningPlan)
{
    Model(103);
    struct Case {
        // The harmonic is 9 x 112.5 = 1012.5 MHz. A carrier up to 250 kHz above it, that bound
        // included, is tuned 500 kHz lower; one hertz further it stays. With the correction
        // enabled the filter is 500 kHz wider, 25.3 instead of 24.8 MHz, even in the row where the
        // carrier does not move.
        const char* keys;
        // coarse is (NCO offset + 1000) / sample clock x 2^27, cut to a whole number. For 2.5 MHz
        // at 30 MHz that is 2,501,000 / 30,000,000 x 2^27 = 11,189,284, and for 16.5 MHz at 112.5
        // MHz it is 19,686,459. The rows without an NCO offset expect 0 in spite of the residual.
        uint32_t tune, lpf, coarse;
    } cases[] = {
        // Above 30 Msps: centred at DC, 9 x 112.5 MHz avoided (inclusive bounds).
        {"rx_symrate = 31000000\nrx_freq = 1012600000\n", 1012100000, 25300000, 0},
        {"rx_symrate = 31000000\nrx_freq = 1012750000\n", 1012250000, 25300000, 0},
        {"rx_symrate = 31000000\nrx_freq = 1012750001\n", 1012750001, 25300000, 0},
        {"rx_symrate = 31000000\nrx_freq = 1012600000\nrx_freq_harmonic_corr_enable = 0\n",
         1012600000, 24800000, 0},
        // At or below the cutoff rate no harmonic test; the NCO offset is the guard band
        // plus half the bandwidth.
        {"rx_symrate = 29000000\nrx_freq = 1012600000\n", 996100000, 38750000, 19686459},
        {"rx_symrate = 1000000\nrx_freq = 1200000000\n", 1197500000, 4000000, 11189284},
        {"rx_symrate = 1000000\nrx_freq = 1200000000\nlpf_cutoff = 6000000\n", 1197500000, 6000000,
         11189284},
        // A roll-off of 0.1 or less: no NCO offset, the filter in whole megahertz.
        {"rx_symrate = 10000000\nrx_freq = 1200000000\n[DVBS2]\nrc_roll_off = 0.05\n", 1200000000,
         8000000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        auto device = std::make_unique<ScriptedDevice>(board, DEV_RX1_SYNTH, 1);
        ScriptedDevice* tuner = device.get();
        board->SetDevice(DEV_RX1_SYNTH, std::move(device));
        // The tuner programs 1 kHz below the request.
        tuner->On(E_Event_ProgramTuner, [](void* d) {
            // Word 4 takes the frequency the tuner really reached. The residual is the request
            // minus this, so +1000, and the coarse offset has to make up for it.
            EventBlock::Write(d, kWord4, EventBlock::Read(d, kWord0) - 1000);
        });
        ZentaRecordingConfig zenta;
        auto ctrl = std::make_unique<Probe<ZentaDvbs2RxCtrl>>(board, DEV_RX1_RXCTRL);
        ctrl->Init();
        ctrl->SetConfig(&zenta);
        std::string text = std::string("[MODEM_PARAMETERS]\n") + c.keys;
        ASSERT_TRUE(ctrl->Reload(MakeOptions(text.c_str())));
        ASSERT_FALSE(tuner->events.empty());
        // The last request is the one in force after the reload, so the plan is checked on that.
        const ReceivedEvent& request = tuner->events.back();
        EXPECT_EQ(EventBlock::Read(request.block, kWord0), c.tune);
        EXPECT_EQ(EventBlock::Read(request.block, kWord2), c.lpf);
        EXPECT_EQ(ctrl->TunerResidual(), 1000);
        ASSERT_FALSE(zenta.coarse.empty());
        EXPECT_EQ(zenta.coarse.back(), c.coarse);
    }
}

TEST_F(Dvbs2RxCtrlTest, ZentaAcquisitionFrame)
{
    FakeTick tick(1000);
    auto expansion = std::make_unique<ScriptedDevice>(board, DEV_RX1_EXPPCI, 1);
    ScriptedDevice* pci = expansion.get();
    board->SetDevice(DEV_RX1_EXPPCI, std::move(expansion));
    board->SetDevice(DEV_RX1_STV0900, nullptr);  // no STV0900 on Zenta
    // The fixture's pointer is cleared along with the slot, as the device it named is no longer on
    // the board.
    stv = nullptr;
    bool ncr = false;
    pci->On(E_Event_GetNCRLockStatus, [&](void* d) { EventBlock::Write(d, kByte0, uint8_t(ncr)); });
    // The signal-strength code goes to both external power outputs of the expansion device.
    std::vector<uint32_t> pwm1, pwm2;
    pci->On(E_Event_SetExtPwrVolt1, [&](void* d) { pwm1.push_back(EventBlock::Read(d, kWord0)); });
    pci->On(E_Event_SetExtPwrVolt2, [&](void* d) { pwm2.push_back(EventBlock::Read(d, kWord0)); });
    ZentaFakeConfig zenta;
    auto ctrl = std::make_unique<Probe<ZentaDvbs2RxCtrl>>(board, DEV_RX1_RXCTRL);
    ctrl->Init();
    ctrl->SetConfig(&zenta);

    // Never locking: back in DEMOD_INIT on the 42nd wait step, a kick counted, no DTR.
    int waits = 0;
    // The control starts in DEMOD_INIT, so without the test on waits the loop would end before its
    // first step. The assertion inside stops a control that does not time out.
    while (ctrl->GetAcqState() != DEMOD_INIT || waits == 0) {
        int state = ctrl->GetAcqState();
        ctrl->CheckAcqStatus();
        waits += state == DEMOD_WAIT_LOCK;
        ASSERT_LT(waits, 100);
    }
    EXPECT_EQ(waits, 42);
    EXPECT_EQ(ctrl->KickCount(), 1u);
    EXPECT_EQ(modem->Count(E_Event_AntennaSerialSetDTR), 0);
    // One event for all 42 unlocked wait steps: the unlock is reported once and not on each step.
    EXPECT_EQ(modem->Count(E_Event_ModemIsUnlocked), 1);
    // The initialisation holds the demodulator in reset while it programs it.
    EXPECT_EQ(zenta.calls, (std::vector<std::string>{"reset1", "acquisition", "reset0"}));

    // Lock: straight to NCR_WAIT_LOCK, tracking mode; the expansion device's NCR locks it.
    ctrl->CheckAcqStatus();  // INIT -> SEARCH
    ctrl->CheckAcqStatus();  // SEARCH -> WAIT_LOCK
    zenta.in_sync = true;
    ctrl->CheckAcqStatus();
    EXPECT_EQ(ctrl->GetAcqState(), NCR_WAIT_LOCK);
    EXPECT_EQ(zenta.calls.back(), "tracking");
    ncr = true;
    ctrl->SetAvgSnr(1000);
    ctrl->CheckAcqStatus();
    EXPECT_EQ(ctrl->GetAcqState(), NCR_LOCK);
    EXPECT_EQ(modem->Count(E_Event_ModemIsLocked), 1);
    EXPECT_TRUE(ModemLockNotifier().GetValue());
    EXPECT_TRUE(DemodLockNotifier().GetValue());
    ASSERT_FALSE(pwm1.empty());
    EXPECT_EQ(pwm1.back(), 3072u);  // 10 dB from the averaged SNR
    // The whole lists are compared, so both outputs must have had the same codes in the same order
    // from the first step on.
    EXPECT_EQ(pwm2, pwm1);
    EXPECT_TRUE(zenta.codes.empty());

    // A lost frame lock in NCR_LOCK: back to acquisition mode.
    zenta.in_sync = false;
    ctrl->CheckAcqStatus();
    EXPECT_EQ(ctrl->GetAcqState(), DEMOD_WAIT_LOCK);
    EXPECT_EQ(zenta.calls.back(), "acquisition");
    EXPECT_FALSE(ModemLockNotifier().GetValue());
    EXPECT_EQ(pwm1.back(), 0u);

    // With the stall kick off, NCR_WAIT_LOCK gives up when the counter passes 240 (60 s).
    ctrl->Arm(false, 3, false, 0, 0);
    zenta.in_sync = true;
    ncr = false;
    ctrl->CheckAcqStatus();
    ASSERT_EQ(ctrl->GetAcqState(), NCR_WAIT_LOCK);
    LogCapture log;
    // Taken as a base, because the timeout at the start of the test already counted as a kick.
    uint32_t kicks = ctrl->KickCount();
    int steps = 0;
    while (ctrl->GetAcqState() == NCR_WAIT_LOCK && steps < 300) {
        ctrl->CheckAcqStatus();
        ++steps;
    }
    // Starting from 1, the counter reaches 241 on the 240th step and so passes 240. The bound of
    // 300 in the loop only keeps a control that stays in the state from running on without end.
    EXPECT_EQ(steps, 240);  // the wait step that found the lock counted 1
    EXPECT_EQ(ctrl->GetAcqState(), DEMOD_INIT);
    EXPECT_EQ(ctrl->KickCount(), kicks + 1);
    EXPECT_TRUE(log.HasPart("Demod Kicked - After 60 seconds"));
}

}  // namespace
}  // namespace Corvane
