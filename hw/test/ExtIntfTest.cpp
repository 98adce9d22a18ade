/*
 * Tests the modem-control interface, the real device in slot 1, from both sides. Its methods are
 * called directly and the events they send are caught by scripted devices, or events are sent to
 * slot 1 with SendToExt and the answer is read back from the block. Handlers must be installed
 * after Program, which clears the scripted devices, while the makers for calibration and antenna
 * control must be registered before the reload that depends on them. These makers and the reset
 * hook are shared by the process, so TearDown removes them.
 */
#include "hw/ExtIntf.h"

#include <cmath>
#include <functional>

#include "hw/BCalibration.h"
#include "hw/EventMgr.h"
#include "hw/ExtIntfLinks.h"
#include "hw/test/ExtIntfBoard.h"
#include "runtime/String.h"
#include "runtime/test/LogCapture.h"
#include "runtime/test/TextSink.h"

using namespace Corvane;

namespace {

// A calibration whose answers are fixed and whose calls are recorded.
class FakeCalibration : public BCalibration {
public:
    explicit FakeCalibration(bool load_result) : m_load_result(load_result)
    {
        // The base class serves this member itself; CalibrationEventsReachTheBoardsCalibration
        // reads it back through the reference clock event.
        m_ref_clock_dac = 0xBEEF;
    }
    // Decides whether the interface's reload succeeds; the overload that takes options always
    // does.
    bool Load() override { return m_load_result; }
    bool Load(const TreeOptions*) override { return true; }
    std::string Print() override { return "[CALIBRATION_DATA]\n"; }
    void SetMaxPower(double dbm) override { max_powers.push_back(dbm); }
    int GetFreqBandCrossover() override { return 1500000000; }
    // The ALC word 0x1234 shows up in the log as decimal 4660 and again in the event to the power
    // block. The arguments are kept for the tests to compare.
    void ComputeAlcAtten(unsigned, double dbm, int* alc, int* atten, bool hold, bool high) override
    {
        *alc = 0x1234;
        *atten = 7;
        last_power = dbm;
        last_hold = hold;
        last_high = high;
    }
    void ComputeCarrierSuppression(unsigned, short* q, short* i) override
    {
        *q = -3;
        *i = 5;
    }
    void ComputePhaseGainImbalance(unsigned, int* phase, int* gain) override
    {
        *phase = 11;
        *gain = 0x4000;
    }

    bool m_load_result;
    std::vector<double> max_powers;
    double last_power = 0;
    // Starts out true, so the false seen later can only have been passed in by a call.
    bool last_hold = true;
    bool last_high = false;
};

// Borrowed: the object belongs to whoever received it from the maker, so the pointer is good only
// while that calibration lives.
FakeCalibration* g_calibration = nullptr;

class ExtIntfTest : public ExtIntfBoard {
protected:
    // Null takes each registration back, so no later test runs with this test's fakes. The base
    // class cleans up last.
    void TearDown() override
    {
        RegisterCalibrationMaker(4, nullptr);
        RegisterAntennaCtrlMaker(nullptr);
        SetServiceLevelResetHook(nullptr);
        g_calibration = nullptr;
        ExtIntfBoard::TearDown();
    }
    // Registers for board type 4, the type of model 128; boards of other types get no calibration
    // from it.
    static void UseCalibration(bool load_result)
    {
        RegisterCalibrationMaker(4, [load_result]() {
            auto calibration = std::make_unique<FakeCalibration>(load_result);
            // Has to be taken before the move below, which leaves the local pointer empty.
            g_calibration = calibration.get();
            return std::unique_ptr<BCalibration>(std::move(calibration));
        });
    }
    // Makes the device answer the event with a value in a slot.
    template <typename T>
    void Answer(int id, int event, Slot<T> slot, T value)
    {
        // Slot and value are captured by copy, because the handler runs long after Answer has
        // returned. Answering the same event again replaces the earlier value, which the loops
        // below depend on.
        devices[id]->On(event, [slot, value](void* data) { EventBlock::Write(data, slot, value); });
    }
};

TEST_F(ExtIntfTest, TransmitSynthesizerLockAsksTheBoardsSynthesizer)
{
    Program(139, kTdmaOptions);  // board type 6
    Answer(DEV_TX_ADRF6755, E_Event_GetAdrf6755Lock, Slots::kByte0, uint8_t{1});
    EXPECT_TRUE(ext->GetTxSynthLock());
    // The full list of events shows that the lock is asked once and nothing else is sent there.
    EXPECT_EQ((std::vector<int>{E_Event_GetAdrf6755Lock}), devices[DEV_TX_ADRF6755]->EventIds());
    EXPECT_EQ(0, Received(E_Event_GetSynthLock));
    // Without the release the second Program would acquire this board again instead of one for the
    // other model.
    board->Release();

    Program(128, kTdmaOptions);  // board type 4
    Answer(DEV_TX_SYNTH, E_Event_GetSynthLock, Slots::kByte0, uint8_t{1});
    EXPECT_TRUE(ext->GetTxSynthLock());
    EXPECT_EQ(0, Received(E_Event_GetAdrf6755Lock));
}

TEST_F(ExtIntfTest, ForceTxBandSelectIsForBoardType1Only)
{
    Program(128, kTdmaOptions);
    ext->SetForceTxBandSelect(1.0);
    // On other board types the call is dropped before any send, so it does not count as a failure
    // either.
    EXPECT_EQ(0, Received(E_Event_SetCmnCtrlFrcTxBndSel));
    EXPECT_EQ(0u, GetSendEventFailures());
    board->Release();

    Program(103, kTdmaOptions);
    // 0.5 has to arrive as 1; a plain conversion to an integer would have made it 0.
    ext->SetForceTxBandSelect(0.5);
    ext->SetForceTxBandSelect(0.0);
    const auto& events = devices[DEV_TX_EXPBRD]->events;
    // Fatal on purpose of indexing: with fewer events the accesses below would run past the end.
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ(1u, Read(events[0], Slots::kWord0));
    EXPECT_EQ(0u, Read(events[1], Slots::kWord0));
}

TEST_F(ExtIntfTest, SecondChainOperationsAnswerZeroWithoutSending)
{
    Program(128, kTdmaOptions);
    // These answers would be returned if a second-chain call did reach the receiver, so the zeros
    // below prove that it did not.
    Answer(DEV_RX1_RXCTRL, E_Event_GetSnr, RxReadingEvent::kValue, -2.5f);
    Answer(DEV_RX1_RXCTRL, E_Event_RxIsOn, Slots::kByte0, uint8_t{1});
    EXPECT_EQ(0, ext->GetSnr(true));
    EXPECT_FALSE(ext->RxIsOn(true));
    EXPECT_FALSE(ext->SetRxEncFlag(true, true));
    EXPECT_FALSE(ext->ExportRxKeyToFirmware(0, nullptr, 240, true));
    // Preset to 9, so the zeros must have been written by the call and are not left over.
    uint32_t counters[4] = {9, 9, 9, 9};
    ext->GetAmbrettCrcErrCount2(&counters[0], &counters[1], &counters[2], &counters[3], true);
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 0, 0}), std::vector<uint32_t>(counters, counters + 4));
    EXPECT_EQ(0, Received(E_Event_GetSnr));
    // Not sending differs from a failed send: the failure count stays at zero.
    EXPECT_EQ(0u, GetSendEventFailures());

    EXPECT_FLOAT_EQ(-2.5f, ext->GetSnr(false));
    EXPECT_TRUE(ext->RxIsOn(false));
    EXPECT_EQ((std::vector<int>{E_Event_GetSnr, E_Event_RxIsOn}),
              devices[DEV_RX1_RXCTRL]->EventIds());
    ext->SetRxEncFlag(true, false);
    EXPECT_EQ(1, devices[DEV_RX1_CRYPT]->Count(E_Event_SetEncFlag));
}

TEST_F(ExtIntfTest, RefClockDacByBoardType)
{
    struct Case {
        int model;
        int device;
        int event;
    } cases[] = {{103, DEV_RX1_EXPBRD, E_Event_GetRefClkDacData},
                 {128, DEV_RX1_RXCTRL, E_Event_GetNcrRefClkDAC},
                 {139, 0, 0}};
    for (const Case& c : cases) {
        Program(c.model, kTdmaOptions);
        if (c.device)
            Answer(c.device, c.event, Slots::kWord0, uint32_t{0x8123});
        // Type 6 has neither source and answers 0.
        EXPECT_EQ(c.device ? 0x8123u : 0u, ext->GetRefClockDac()) << c.model;
        // Taking off the one expected send must leave zero, so a board that asked both sources, or
        // the same one twice, would fail.
        EXPECT_EQ(0, Received(E_Event_GetRefClkDacData) + Received(E_Event_GetNcrRefClkDAC) -
                         (c.device ? 1 : 0))
            << c.model;
        board->Release();
    }
}

TEST_F(ExtIntfTest, AReceiverWithoutHandlerLeavesTheInitialisedResult)
{
    Program(103, kTdmaOptions);  // board type 1 has a transmit crypt block
    const uint8_t key[240] = {};
    EXPECT_FALSE(ext->ExportTxAccKeyToFirmware(1, key, sizeof key));
    EXPECT_FALSE(ext->ScpcSetFreqCorrection(1, 2));
    EXPECT_EQ(0u, ext->GetTxFrequency());
    EXPECT_EQ(0u, ext->GetOdu12VPowerGood());
    // Each of the four calls above made one send that no handler took.
    EXPECT_EQ(4u, GetSendEventFailures());

    // A set operation or query whose argument shares the answer's slot answers false (or 0)
    // when no handler takes it, and the failed send is counted.
    const std::pair<const char*, std::function<bool()>> unanswered[] = {
        {"SetTxEncFlag", [&] { return ext->SetTxEncFlag(true); }},
        {"SetTxActiveKeyValid", [&] { return ext->SetTxActiveKeyValid(1); }},
        {"SetTxActiveKeyId", [&] { return ext->SetTxActiveKeyId(3); }},
        {"SetTxIvSeed", [&] { return ext->SetTxIvSeed(7); }},
        {"SetRxEncFlag", [&] { return ext->SetRxEncFlag(true); }},
        {"SetDecryptReady", [&] { return ext->SetDecryptReady(true); }},
        {"SetRxKeyIdValid", [&] { return ext->SetRxKeyIdValid(2, true); }},
        {"IsFanOk", [&] { return ext->IsFanOk(1); }},
    };
    for (const auto& op : unanswered) {
        SCOPED_TRACE(op.first);
        // Taken anew for each operation, so the check is for exactly one more failure and not for
        // a running total.
        uint32_t failures = GetSendEventFailures();
        EXPECT_FALSE(op.second());
        EXPECT_EQ(failures + 1, GetSendEventFailures());
    }
    // The empty handler makes the send succeed, and the argument stays in the byte that is also
    // read as the answer. That is why true comes back here but false without a handler.
    devices[DEV_TX_CRYPT]->On(E_Event_SetTxEncFlag, [](void*) {});
    EXPECT_TRUE(ext->SetTxEncFlag(true)) << "a handler that leaves the flag answers it";

    // With a handler the key travels by pointer, with its slot and length.
    devices[DEV_TX_CRYPT]->On(E_Event_SetExportAccKeyToFirmware, [&](void* data) {
        // Compares addresses, not contents: the receiver must get the caller's own buffer.
        bool ok = EventBlock::Read(data, KeyExport::kKey) == key &&
                  EventBlock::Read(data, KeyExport::kLength) == 240 &&
                  EventBlock::Read(data, KeyExport::kKeySlot) == 1;
        EventBlock::Write(data, KeyExport::kResult, uint8_t{ok});
    });
    EXPECT_TRUE(ext->ExportTxAccKeyToFirmware(1, key, sizeof key));
}

TEST_F(ExtIntfTest, KeyValidityFlagsTravelInTheirWidth)
{
    Program(128, kTdmaOptions);
    // The key id in word 0 and the flag in word 1, a byte for the fast path's encryption key.
    const struct {
        const char* name;
        int event;
        std::function<bool()> set;
        bool byte;
    } cases[] = {
        {"SetRxKeyIdValid", E_Event_SetKeyIdValid, [&] { return ext->SetRxKeyIdValid(3, true); },
         false},
        {"SetMcfpDecKeyValid", E_Event_SetMcfpDecKeyValid,
         [&] { return ext->SetMcfpDecKeyValid(3, true); }, false},
        {"SetMcfpEncKeyValid", E_Event_SetMcfpEncKeyValid,
         [&] { return ext->SetMcfpEncKeyValid(3, true); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t key = 0, flag = 0;
        devices[DEV_RX1_CRYPT]->On(c.event, [&](void* data) {
            key = EventBlock::Read(data, KeyValid::kKeyId);
            // The flag is read in the width the event uses. A byte read as a word would take in
            // its neighbours, and a word read as a byte would miss the rest.
            flag = c.byte ? EventBlock::Read(data, KeyValid::kValidByte)
                          : EventBlock::Read(data, KeyValid::kValidWord);
            // Written after the arguments have been read, because the answer can share a slot with
            // one of them.
            EventBlock::Write(data, KeyValid::kResult, uint8_t{1});
        });
        EXPECT_TRUE(c.set());
        EXPECT_EQ(3u, key);
        EXPECT_EQ(1u, flag);
    }
}

// Switching pointing on makes a new pointer device in its slot, and doing so while it is on
// replaces the device instead of adding another. Before that the interface switches off the
// transmit references, and it fetches the timer manager from the transmit control to pass on.
TEST_F(ExtIntfTest, AntennaPointingRecreatesOnePointerDevice)
{
    Program(128, kTdmaOptions);
    int manager_object = 0;
    auto* manager = reinterpret_cast<Timer::Manager*>(&manager_object);
    devices[DEV_TX_TXCTRL]->On(E_Event_GetMgr, [manager](void* data) {
        EventBlock::Write(data, ManagerEvent::kManager, manager);
    });
    EventBlock on;
    on.Set(Slots::kByte0, uint8_t{1});
    for (int round = 0; round < 2; ++round)
        ASSERT_TRUE(SendToExt(E_Event_SetPointing, &on));

    EXPECT_EQ(2, made[DEV_COMMON_ANTENNA]);
    EXPECT_TRUE(board->HasDevice(DEV_COMMON_ANTENNA));
    EXPECT_TRUE(ext->IsPointingActive());
    // One wait of 500 for each of the two rounds.
    EXPECT_EQ((std::vector<unsigned>{500, 500}), Waits());
    // Transmit IFL 10 MHz off, then (DC console pointing off) the IFL DC off.
    EXPECT_EQ((std::vector<int>{E_Event_SetTxIfl10MHz, E_Event_SetTxIflDC, E_Event_SetTxIfl10MHz,
                                E_Event_SetTxIflDC}),
              devices[DEV_TX_ODU]->EventIds());
    EXPECT_EQ(0, Read(devices[DEV_TX_ODU]->events[0], Slots::kByte0));
    EXPECT_EQ(2, devices[DEV_RX1_RXCTRL]->Count(E_Event_GetPWMMode));
    // Looked up after both rounds, so this is the second device; its single SetMgr shows that the
    // first one's events are not mixed in.
    ScriptedDevice* pointer = devices[DEV_COMMON_ANTENNA];
    ASSERT_EQ(1, pointer->Count(E_Event_SetMgr));
    EXPECT_EQ(manager, Read(pointer->events[0], ManagerEvent::kManager));
    // Here Reload comes before Subscribe, unlike for the devices the board programs, which
    // subscribe first and are reloaded later.
    EXPECT_EQ((std::vector<std::string>{"Create", "Init", "Reload", "Subscribe", "Start",
                                        "ActivateTimer"}),
              pointer->steps);

    EventBlock state;
    ASSERT_TRUE(SendToExt(E_Event_GetPointing, &state));
    EXPECT_EQ(1, state.Get(Slots::kByte0));
    // The tick carries no data, so a null block is accepted; the interface passes it on to the
    // pointer as an event of its own.
    ASSERT_TRUE(SendToExt(E_Event_TimerTick, nullptr));
    EXPECT_EQ(1, pointer->Count(E_Event_AntennaPointerTick));

    ext->SetAntennaPointing(false, true);  // skipped
    EXPECT_TRUE(board->HasDevice(DEV_COMMON_ANTENNA));
    // Without the skip flag the device is removed from its slot, and the active state ends with
    // it.
    ext->SetAntennaPointing(false, false);
    EXPECT_FALSE(board->HasDevice(DEV_COMMON_ANTENNA));
    EXPECT_FALSE(ext->IsPointingActive());
}

TEST_F(ExtIntfTest, DcConsolePointingKeepsTheIflDcUnlessThePwmModeIsSet)
{
    Program(128, "[ODU]\nodu_enable_dc_console_pointing = 1\n");
    // Nothing answers the PWM query yet, so the mode reads as off and the option keeps the DC on.
    ext->SetAntennaPointing(true, false);
    EXPECT_EQ(0, devices[DEV_TX_ODU]->Count(E_Event_SetTxIflDC));
    Answer(DEV_RX1_RXCTRL, E_Event_GetPWMMode, Slots::kByte0, uint8_t{1});
    ext->SetAntennaPointing(true, false);
    // The count covers both calls: only the second one, with the PWM mode set, switched the DC off
    // in spite of the option.
    EXPECT_EQ(1, devices[DEV_TX_ODU]->Count(E_Event_SetTxIflDC));
}

TEST_F(ExtIntfTest, AntennaControlIsKeptOnlyForTheMobileHandshake)
{
    Program(128, "[MOBILE]\nis_mobile = 1\ntx_handshake_enabled = 1\n");
    EXPECT_NE(nullptr, ext->GetAntennaCtrl());
    // Not mobile: the handshake option is not even read, the control goes.
    EXPECT_TRUE(ext->Reload(MakeOptions("[MOBILE]\nis_mobile = 0\ntx_handshake_enabled = 1\n")));
    // The reload deletes the control and a later one does not make it again, which is why asking
    // for the handshake afterwards fails.
    EXPECT_EQ(nullptr, ext->GetAntennaCtrl());
    LogCapture log;
    EXPECT_FALSE(ext->Reload(MakeOptions("[MOBILE]\nis_mobile = 1\ntx_handshake_enabled = 1\n")));
    EXPECT_TRUE(log.Has("0:AntennaCtrl object failed\n")) << log.Text();
}

TEST_F(ExtIntfTest, AntennaControlFailuresEndTheReload)
{
    // Fails at one of two places: with create false already at the serial control, with create
    // true only at the reload. The log message tells the two apart.
    struct Failing : AntennaCtrl {
        explicit Failing(bool create) : m_create(create) {}
        bool CreateSerialControl() override { return m_create; }
        bool Reload(Options*) override { return false; }
        void SetHandshake(uint8_t value) override { handshakes.push_back(value); }
        void SetManager(Timer::Manager*) override {}
        bool m_create;
        std::vector<int> handshakes;
    };
    for (bool create : {false, true}) {
        Failing* made_ctrl = nullptr;
        // The maker refers to this round's made_ctrl, so it must not run after the round; the next
        // registration or TearDown replaces it.
        RegisterAntennaCtrlMaker([&](ExtIntf*) {
            auto ctrl = std::make_unique<Failing>(create);
            made_ctrl = ctrl.get();
            return std::unique_ptr<AntennaCtrl>(std::move(ctrl));
        });
        Model(128);
        board = BoardCtrl::Acquire(nullptr);
        ASSERT_TRUE(board->ProgramDevices(MakeOptions(kTdmaOptions)));  // no reload yet
        ext = board->GetExtIntf();
        EventBlock dtr;
        dtr.Set(Slots::kByte0, uint8_t{1});
        // The control exists before the first reload and takes the DTR value at once.
        ASSERT_TRUE(SendToExt(E_Event_AntennaSerialSetDTR, &dtr));
        ASSERT_NE(nullptr, made_ctrl);
        EXPECT_EQ(std::vector<int>{1}, made_ctrl->handshakes);
        LogCapture log;
        EXPECT_FALSE(
            ext->Reload(MakeOptions("[MOBILE]\nis_mobile = 1\ntx_handshake_enabled = 1\n")));
        EXPECT_TRUE(
            log.Has(create ? "0:AntennaCtrl Reload failed\n" : "0:AntennaCtrl Init failed\n"))
            << log.Text();
        board->Release();
    }
}

TEST_F(ExtIntfTest, ManagersTravelThroughEvents16And224)
{
    // Static, so that the lambda can write it without a capture.
    static Timer::Manager* reset_with = nullptr;
    SetServiceLevelResetHook([](Timer::Manager* m) { reset_with = m; });
    int object = 0;
    auto* manager = reinterpret_cast<Timer::Manager*>(&object);

    struct Case {
        int model;
        const char* options;
        // Ascending device ids. On model 128 this includes the fan in slot 11, which gets the
        // manager although that board does not activate a timer for it.
        std::vector<int> receivers;
    } cases[] = {{128, kTdmaOptions, {11, 21, 31, 36, 37, 45, 47}},
                 {103, kScpcOptions, {11, 21, 29, 31, 36, 37, 47}}};
    for (const Case& c : cases) {
        Program(c.model, c.options);
        ext->SetManager(manager);
        std::vector<int> receivers;
        for (auto& entry : devices)
            for (const ReceivedEvent& e : entry.second->events)
                if (e.event == E_Event_SetMgr) {
                    // A device that received the manager twice would be listed twice and fail the
                    // comparison.
                    receivers.push_back(entry.first);
                    EXPECT_EQ(manager, Read(e, ManagerEvent::kManager));
                }
        EXPECT_EQ(c.receivers, receivers);

        // The static keeps its value between rounds; cleared, it shows that this round's event
        // reached the hook.
        reset_with = nullptr;
        EventBlock reset;
        reset.Set(ManagerEvent::kManager, manager);
        ASSERT_TRUE(SendToExt(E_Event_ServiceReset, &reset));
        EXPECT_EQ(manager, reset_with);
        board->Release();
    }
}

// The "evtmgr" listing names the interface (device 1) as a sender of each event it sends,
// under the device that listens to it, and of no event it does not send.
TEST_F(ExtIntfTest, TheEventListingNamesTheInterfaceAsSenderOfWhatItSends)
{
    Program(128, kTdmaOptions);
    struct Case {
        int event;
        int listener;
        std::function<void()> send;  // the interface's operation that sends it, if any
    } cases[] = {
        {E_Event_GetFanValue, DEV_COMMON_FAN, [this] { ext->GetFanValue(); }},
        {E_Event_GetPWMMode, DEV_RX1_RXCTRL, [this] { ext->GetPwmMode(); }},
        {E_Event_GetMcastTotalCnt, DEV_RX1_AMBRETT, [this] { ext->GetMcastTotalCnt(); }},
        {E_Event_ProgramTuner, DEV_RX1_RXCTRL, nullptr},
        {E_Event_FndAlcDac, DEV_TX_TXCTRL, nullptr},
    };
    // A subscription needs a listener, so the registrations have to exist before Subscribe is
    // called.
    for (const Case& c : cases)
        ASSERT_TRUE(board->RegisterEvent(c.event, c.listener));
    ext->Subscribe();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        if (c.send) {
            c.send();
            EXPECT_EQ(1, devices[c.listener]->Count(c.event)) << "the interface sends it there";
        }
        std::string id = std::to_string(c.event);
        char* argv[] = {const_cast<char*>("evtmgr"), const_cast<char*>("show"), &id[0]};
        TextSink out;
        board->GetEventMgr()->RunCommand(out, 3, argv);
        // No listener here is device 1, so this text can only come from the sender column.
        const std::string from_ext = " (001)DEV_COMMON_EXT";
        // Works both ways: events the interface sends must show it, and those with a null send
        // must not.
        EXPECT_EQ(c.send != nullptr, out.text.find(from_ext) != std::string::npos) << out.text;
    }
}

TEST_F(ExtIntfTest, CalibrationEventsReachTheBoardsCalibration)
{
    UseCalibration(true);
    // Opened before Program, because the message is written during the reload that Program
    // performs.
    LogCapture log;
    Program(128, kTdmaOptions);
    EXPECT_TRUE(log.Has("0:ExtIntf Reload PellamBoardCalibration new successful>>>>>>>>>\n"));
    ASSERT_NE(nullptr, g_calibration);

    // Both events end in the same SetMaxPower call, hence two equal entries.
    for (int event : {E_Event_SetMaxPower, E_Event_SetCalMaxPower}) {
        EventBlock power;
        power.Set(DoubleArg::kValue, 12.5);
        ASSERT_TRUE(SendToExt(event, &power));
    }
    EXPECT_EQ((std::vector<double>{12.5, 12.5}), g_calibration->max_powers);

    EventBlock dac;
    // Filled with ones beforehand, so the 0xBEEF read from the lower half must have been written
    // by the handler.
    dac.Set(Slots::kWord0, 0xFFFFFFFFu);
    ASSERT_TRUE(SendToExt(E_Event_GetRefClockDAC, &dac));
    EXPECT_EQ(0xBEEF, dac.Get(Slots::kHalf0));

    EventBlock crossover;
    ASSERT_TRUE(SendToExt(E_Event_GetFreqBndCO, &crossover));
    EXPECT_EQ(1500000000u, crossover.Get(Slots::kWord0));

    EventBlock supp;
    supp.Set(CarrierSuppEvent::kFrequency, 1000000000u);
    ASSERT_TRUE(SendToExt(E_Event_CptCarrierSupp, &supp));
    // The values are signed 16-bit numbers; read as unsigned, -3 would appear as 65533.
    EXPECT_EQ(-3, supp.Get(CarrierSuppEvent::kQ));
    EXPECT_EQ(5, supp.Get(CarrierSuppEvent::kI));
}

TEST_F(ExtIntfTest, FrequencyCalibrationCombinesTheCalibrationValues)
{
    UseCalibration(true);
    Program(128, kTdmaOptions);
    Answer(DEV_TX_TXCTRL, E_Event_GetPwr, Slots::kDouble0, -7.5);
    struct Case {
        uint32_t frequency;
        // The crossover of the fake is 1500000000: one hertz below gives band 0, the crossover
        // itself already band 1.
        uint8_t band;
    } cases[] = {{1499999999u, 0}, {1500000000u, 1}};
    for (const Case& c : cases) {
        EventBlock cal;
        cal.Set(FreqCalEvent::kFrequency, c.frequency);
        LogCapture log;
        ASSERT_TRUE(SendToExt(E_Event_SetFreqCal, &cal));
        EXPECT_EQ(c.band, cal.Get(FreqCalEvent::kBandSelect));
        EXPECT_EQ(-3, cal.Get(FreqCalEvent::kQ));
        EXPECT_EQ(5, cal.Get(FreqCalEvent::kI));
        EXPECT_EQ(11, cal.Get(FreqCalEvent::kPhase));
        EXPECT_EQ(0x4000, cal.Get(FreqCalEvent::kGain));
        // The power is not part of the event: the interface asks the transmit control for it and
        // hands it to the calibration.
        EXPECT_DOUBLE_EQ(-7.5, g_calibration->last_power);
        EXPECT_FALSE(g_calibration->last_hold);
        EXPECT_TRUE(log.HasPart("band_select:" + std::to_string(c.band) + "\n alcdac:4660\n"))
            << log.Text();
    }
    // Board type 4 hands the ALC DAC word to the power block.
    ASSERT_EQ(2, devices[DEV_TX_POWER]->Count(E_Event_SetAlcdac));
    EXPECT_EQ(0x1234u, Read(devices[DEV_TX_POWER]->events[0], Slots::kWord0));
}

TEST_F(ExtIntfTest, BandSelectFollowsThePartNumberWithoutCalibration)
{
    struct Case {
        // Part 0039 changes band at 1650000000, parts 0920 and 0731 at 1400000000, with the limit
        // itself in band 1. The unlisted 1111 gets band 1 even at 950000000.
        const char* part;
        uint32_t frequency;
        uint8_t band;
    } cases[] = {
        {"ASSY-0039-01", 1649999999u, 0}, {"ASSY-0039-01", 1650000000u, 1},
        {"ASSY-0920-01", 1399999999u, 0}, {"ASSY-0731-01", 1400000000u, 1},
        {"ASSY-1111-01", 950000000u, 1},
    };
    for (const Case& c : cases) {
        // The part number matters here and Program does not take one, so its steps are written out
        // below.
        Model(139, c.part);  // board type 6: no calibration maker
        devices.clear();
        ScriptEveryDevice();
        board = BoardCtrl::Acquire(nullptr);
        ASSERT_TRUE(board->ProgramDevices(MakeOptions(kTdmaOptions)));
        ASSERT_TRUE(board->GetExtIntf()->Reload(MakeOptions(kTdmaOptions)));
        EventBlock cal;
        cal.Set(FreqCalEvent::kFrequency, c.frequency);
        ASSERT_TRUE(SendToExt(E_Event_SetFreqCal, &cal));
        EXPECT_EQ(c.band, cal.Get(FreqCalEvent::kBandSelect)) << c.part << " " << c.frequency;
        board->Release();
    }
}

TEST_F(ExtIntfTest, AFailedCalibrationLoadFailsTheReload)
{
    UseCalibration(false);
    Model(128);
    ScriptEveryDevice();
    board = BoardCtrl::Acquire(nullptr);
    ASSERT_TRUE(board->ProgramDevices(MakeOptions(kTdmaOptions)));
    LogCapture log;
    // The interface's failed reload becomes the answer of the whole walk over the devices.
    EXPECT_FALSE(board->ReloadDevices());
    EXPECT_TRUE(log.Has("0:Modem calibration loading failed\n")) << log.Text();

    // Without a calibration the queries write nothing.
    RegisterCalibrationMaker(4, nullptr);
    ASSERT_TRUE(board->GetExtIntf()->Reload(options = MakeOptions(kTdmaOptions)));
    // The reload with no maker succeeds, and no calibration is left over from before.
    EXPECT_EQ(nullptr, board->GetExtIntf()->GetCalibration());
    EventBlock crossover;
    crossover.Set(Slots::kWord0, 77u);
    // The event still counts as handled, so the send succeeds and the preset 77 is the only sign
    // that there was no answer.
    ASSERT_TRUE(board->SendEvent(E_Event_GetFreqBndCO, 31, 1, crossover.Data()));
    EXPECT_EQ(77u, crossover.Get(Slots::kWord0));
}

TEST_F(ExtIntfTest, OutdoorUnitReferenceEventsUseTheirOwnLayouts)
{
    Program(128, kTdmaOptions);
    // The receiver answers in byte 0; the interface has to move this to the state slot and set the
    // handled flag of the sender's layout.
    Answer(DEV_RX1_ODU, E_Event_GetTxIfl10MHz, Slots::kByte0, uint8_t{1});
    EventBlock ifl;
    ASSERT_TRUE(SendToExt(E_Event_IsIFL10, &ifl));
    EXPECT_EQ(1, ifl.Get(Ifl10Event::kHandled));
    EXPECT_EQ(1, ifl.Get(Ifl10Event::kState));

    // Does nothing with the block; it is there so that the forwarded event is taken.
    devices[DEV_RX1_ODU]->On(E_Event_SetTxIfl10MHz, [](void*) {});
    EventBlock on;
    on.Set(Ifl10Event::kState, uint8_t{1});
    ASSERT_TRUE(SendToExt(E_Event_10MOn, &on));
    EXPECT_EQ(1, on.Get(Ifl10Event::kHandled));
    const ReceivedEvent& sent = devices[DEV_RX1_ODU]->events.back();
    EXPECT_EQ(E_Event_SetTxIfl10MHz, sent.event);
    // The state came in through its own slot and leaves in byte 0, where the outdoor unit expects
    // it.
    EXPECT_EQ(1, Read(sent, Slots::kByte0));

    // 175 hands the very block to the transmit outdoor unit as 378.
    Answer(DEV_TX_ODU, E_Event_GetTxIflDC, Slots::kByte0, uint8_t{1});
    EventBlock dc;
    ASSERT_TRUE(SendToExt(E_Event_GetTxDC, &dc));
    EXPECT_EQ(1, dc.Get(Slots::kByte0));
}

TEST_F(ExtIntfTest, TransmitDcCurrentCheck)
{
    Program(128, kTdmaOptions);
    // No handler answers the DC query, so it reads as off, and the check passes without measuring.
    EXPECT_TRUE(ext->CheckTxDCCurrent());  // DC off: no current asked
    EXPECT_EQ(0, Received(E_Event_GetTxDCCurrent));
    Answer(DEV_TX_ODU, E_Event_GetTxIflDC, Slots::kByte0, uint8_t{1});
    // The limit is exclusive: 0.6 passes, while exactly 0.5 and 0.4 do not.
    for (float current : {0.6f, 0.5f, 0.4f}) {
        Answer(DEV_RX1_DIAG, E_Event_GetTxDCCurrent, Slots::kFloat0, current);
        EXPECT_EQ(current > 0.5f, ext->CheckTxDCCurrent()) << current;
    }
}

TEST_F(ExtIntfTest, ResultsAreConvertedAsTheCallersExpect)
{
    Program(128, kTdmaOptions);
    struct Case {
        double level;
        int16_t result;
    } cases[] = {{12.7, 12}, {-3.9, -3}, {1e9, 32767}, {-1e9, -32768}, {NAN, 0}};
    // Fractions are cut towards zero, values beyond 16 bits stop at the limits and NaN becomes 0.
    // A bare cast would be undefined for the last three cases.
    for (const Case& c : cases) {
        Answer(DEV_TX_TXCTRL, E_Event_GetPwrLvl, Slots::kDouble0, c.level);
        EXPECT_EQ(c.result, ext->GetTxPowerLevel()) << c.level;
    }
    // The receive readings are the receive control's floats, read and passed on as such.
    Answer(DEV_RX1_RXCTRL, E_Event_GetRxPwr, RxReadingEvent::kValue, -45.5f);
    Answer(DEV_RX1_RXCTRL, E_Event_GetSnr, RxReadingEvent::kValue, 12.25f);
    EXPECT_FLOAT_EQ(-45.5f, ext->GetRxPower());
    EXPECT_FLOAT_EQ(12.25f, ext->GetSnr());
    // The receive control's DFOE reload: the options by pointer, its answer in word 0.
    for (uint32_t result : {1u, 0u, 7u}) {
        Options* seen = nullptr;
        devices[DEV_RX1_RXCTRL]->On(E_Event_ReloadDfoe, [&seen, result](void* data) {
            seen = EventBlock::Read(data, ReloadDfoeEvent::kOptions);
            EventBlock::Write(data, ReloadDfoeEvent::kResult, result);
        });
        // Any non-zero word means success, so 7 counts like 1.
        EXPECT_EQ(result != 0, ext->ReloadDfoe(options)) << result;
        EXPECT_EQ(options, seen);
    }
    // The board temperature: the diagnostics' float in whole degrees, not its bits.
    struct Temperature {
        float celsius;
        // Cut towards zero as well: 31.75 gives 31 and -10.5 gives -10. Passing on the bits of
        // 25.0f would have given 1103626240.
        int32_t result;
    } temperatures[] = {{25.0f, 25}, {31.75f, 31}, {-10.5f, -10}, {NAN, 0}};
    for (const Temperature& t : temperatures) {
        Answer(DEV_RX1_DIAG, E_Event_GetTemperature, Slots::kFloat0, t.celsius);
        EXPECT_EQ(t.result, ext->GetTemperature()) << t.celsius;
    }
    EventBlock power;
    // The handlers installed above are still in place, so the events must give the same readings
    // as the direct calls.
    ASSERT_TRUE(SendToExt(E_Event_GetRxPowerLevel, &power));
    EXPECT_FLOAT_EQ(-45.5f, power.Get(RxReadingEvent::kValue));
    EventBlock snr;
    ASSERT_TRUE(SendToExt(E_Event_GetRxSnr, &snr));
    EXPECT_FLOAT_EQ(12.25f, snr.Get(RxReadingEvent::kValue));

    string name;
    EventBlock image;
    // The block carries the address only; the handler writes into this local string, which must
    // live until the send returns.
    image.Set(StringEvent::kString, &name);
    ASSERT_TRUE(SendToExt(E_Event_GetFpgaImageName, &image));
    EXPECT_STREQ("Not_Applicable", name.Text());
}

}  // namespace
