/*
 * Exercises the receiver control's base behaviour: its periodic timer, the events it answers, the
 * bit rate calculation and the power console command. Events carry their arguments and answers in
 * one EventBlock, so a test fills a slot, calls HandleEvent and reads the slot back. The coding
 * tables and the command registrar are process-wide hooks. The fixture therefore installs a
 * recording registrar before each test and restores it afterwards, along with an empty table
 * lookup.
 */
#include "rx/rxctrl/RxCtrl.h"

#include <gtest/gtest.h>

#include "hw/DeviceIds.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"
#include "hw/HwConsole.h"
#include "hw/test/HwTestBoard.h"
#include "runtime/test/FakeTick.h"
#include "runtime/test/LogCapture.h"
#include "runtime/test/TextSink.h"

namespace Corvane {
namespace {

using namespace Slots;

// A derived control: counts its ticks, lets the test set the carrier, answers 185 itself.
class CountingRxCtrl : public RxCtrl {
public:
    using RxCtrl::RxCtrl;
    void PeriodicWork() override { ++ticks; }
    // Sets the inherited carrier fields directly, so the event tests need no tuning sequence.
    void SetCarrier(uint32_t rate, uint32_t modulation, uint32_t code)
    {
        m_sym_rate = rate;
        m_modulation = modulation;
        m_fec_code = code;
    }
    int ticks = 0;
};

// Reschedule only reports success and arms nothing; expiries happen when a test calls FireExpired
// after advancing the fake tick.
class TestManager : public Timer::Manager {
public:
    TestManager() : Timer::Manager("test", 2) {}
    bool Reschedule() override { return true; }
};

// Coding tables of the test: code 5 has blocks of 1000 bits carrying 800; code 30 rate 0.5.
// Both tables know codes 46 and 47, the last code by rate and the first after it.
bool TestBlock(uint32_t code, uint32_t* n, uint32_t* k)
{
    // Code 6 is known but has a block length of 0, which exercises the division by n. An unknown
    // code returns false and leaves the outputs untouched.
    if (code != 5 && code != 6 && code != 46 && code != 47)
        return false;
    *n = code == 6 ? 0 : 1000;
    *k = 800;
    return true;
}
bool TestRate(uint32_t code, double* rate)
{
    if (code != 30 && code != 46 && code != 47)
        return false;
    *rate = 0.5;
    return true;
}

// The texts are copied, but context stays a plain pointer, so the control behind it must still
// exist when a test runs the body.
struct Registered {
    std::string name, help;
    uint32_t mask;
    bool debug;
    HwCommandBody body;
    void* context;
};
// The list outlives each test, which is why SetUp clears it.
std::vector<Registered>& Commands()
{
    static std::vector<Registered> commands;
    return commands;
}
void Record(const char* name, const char* help, uint32_t mask, bool debug, HwCommandBody body,
            void* context)
{
    Commands().push_back({name, help, mask, debug, body, context});
}

class RxCtrlTest : public HwTestBoard {
protected:
    void SetUp() override
    {
        HwTestBoard::SetUp();
        Commands().clear();
        // Installed before a test creates any control, so that its commands land in the list.
        m_previous_registrar = SetHwCommandRegistrar(Record);
    }
    void TearDown() override
    {
        SetHwCommandRegistrar(m_previous_registrar);
        // A default lookup holds no tables; without this, one test's tables would still be in
        // force in the next.
        SetInrouteFecLookup(InrouteFecLookup());
        HwTestBoard::TearDown();
    }
    HwCommandRegistrar m_previous_registrar = nullptr;
};

TEST_F(RxCtrlTest, TimerNeedsTheManagerOfEvent16)
{
    FakeTick tick(5000);
    CountingRxCtrl ctrl(nullptr, DEV_RX1_RXCTRL);
    ctrl.Init();
    {
        LogCapture log;
        // Without a manager, starting only logs and leaves the timer inactive; the same call
        // succeeds once the event has delivered one.
        ctrl.StartTimer();
        EXPECT_TRUE(log.HasPart("Timer(RX_CTRL)::Activate(...) Manager not set!"));
        EXPECT_FALSE(ctrl.IsActive());
    }
    TestManager manager;
    EventBlock block;
    // The block is handed over as untyped data, so the pointer is converted to the base type
    // before it is stored.
    block.Set(ManagerEvent::kManager, static_cast<Timer::Manager*>(&manager));
    EXPECT_TRUE(ctrl.HandleEvent(E_Event_SetMgr, block.Data()));
    EXPECT_EQ(ctrl.GetManager(), &manager);
    ctrl.StartTimer();
    ASSERT_TRUE(ctrl.IsActive());
    // The first expiry within one period, then every second.
    tick.Advance(1000);
    manager.FireExpired();
    EXPECT_EQ(ctrl.ticks, 1);
    // The clock goes from 6000 to 9000, three periods, yet one tick fires. The next comes at
    // 10000, so the rhythm is kept.
    tick.Advance(3000);
    manager.FireExpired();
    EXPECT_EQ(ctrl.ticks, 2);  // missed periods are skipped, not fired in a burst
    tick.Advance(1000);
    manager.FireExpired();
    EXPECT_EQ(ctrl.ticks, 3);
}

TEST_F(RxCtrlTest, BaseEventsAnswerInTheBlock)
{
    CountingRxCtrl ctrl(nullptr, DEV_RX1_RXCTRL);
    ctrl.Init();
    ctrl.SetCarrier(30000000, 1, 0);
    EventBlock block;
    // The old value 77 shows that the handler really writes its answer; the 9 and the second 77
    // below serve the same purpose for answers of 0.
    block.Set(kWord0, 77u);
    EXPECT_TRUE(ctrl.HandleEvent(E_Event_GetRxSR, block.Data()));
    EXPECT_EQ(block.Get(kWord0), 30000000u);
    block.Set(kByte0, uint8_t{9});
    EXPECT_TRUE(ctrl.HandleEvent(E_Event_GetRxOnlyMode, block.Data()));
    EXPECT_EQ(block.Get(kByte0), 0);
    // No code id: no bit rate, whatever the tables would say.
    SetInrouteFecLookup({TestBlock, TestRate});
    block.Set(kWord0, 77u);
    EXPECT_TRUE(ctrl.HandleEvent(E_Event_RxGetBitRate, block.Data()));
    EXPECT_EQ(block.Get(kWord0), 0u);
    // The base leaves this event unhandled, so the power reading has to come from elsewhere.
    EXPECT_FALSE(ctrl.HandleEvent(E_Event_GetRxPwr, block.Data()));
}

TEST_F(RxCtrlTest, BitRateOfACodeByBlocksOrByRate)
{
    SetInrouteFecLookup({TestBlock, TestRate});
    // Modulations 0, 1 and 9 count 1, 2 and 10 bits a symbol. The last row would be 4e9 x 0.5 x 10
    // = 2e10, which saturates at the 32-bit maximum instead of wrapping.
    const struct {
        uint32_t rate, modulation, code, bits;
    } cases[] = {
        {1000000, 1, 5, 1600000},   // 1e6 x 800 x 2 / 1000
        {1000001, 1, 5, 1600002},   // 1600001.6 rounds up
        {999999, 0, 5, 799999},     // 799999.2 rounds down
        {1000000, 1, 30, 1000000},  // 1e6 x 0.5 x 2
        {1000000, 1, 22, 0},        // unknown to the block table
        {1000000, 1, 23, 0},        // unknown to the rate table
        {1000000, 1, 6, 0},         // a block of 0 bits
        {1000000, 1, 46, 1000000},  // the last code by its rate
        {1000000, 1, 47, 1600000},  // the next by its block
        {4000000000u, 9, 30, 0xFFFFFFFFu},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RxCtrl::BitRate(c.rate, c.modulation, c.code), c.bits) << c.code;
    // With no tables installed, even a code that worked above gives 0.
    SetInrouteFecLookup(InrouteFecLookup());
    EXPECT_EQ(RxCtrl::BitRate(1000000, 1, 5), 0u);

    CountingRxCtrl ctrl(nullptr, DEV_RX1_RXCTRL);
    ctrl.Init();
    SetInrouteFecLookup({TestBlock, TestRate});
    ctrl.SetCarrier(1000000, 9, 5);
    EventBlock block;
    ctrl.HandleEvent(E_Event_RxGetBitRate, block.Data());
    // The event uses the control's own carrier: 1e6 x 800 x 10 / 1000.
    EXPECT_EQ(block.Get(kWord0), 8000000u);
}

TEST_F(RxCtrlTest, PowerCommandAsksItsOwnDevice)
{
    BoardCtrl* board = BoardCtrl::Acquire(nullptr);
    ScriptEveryDevice();
    ASSERT_TRUE(board->ProgramDevices(MakeOptions("[OPTIONS_FILE]\nproduct_mode = dvbs2\n")));
    devices[DEV_RX1_RXCTRL]->On(E_Event_GetRxPwr,
                                [](void* data) { EventBlock::Write(data, kFloat0, -42.5f); });
    // Drops whatever was registered while the board was set up, so entries 0 and 1 belong to the
    // two controls.
    Commands().clear();
    CountingRxCtrl ctrl(board, DEV_RX1_RXCTRL);
    CountingRxCtrl second(board, DEV_RX2_RXCTRL);
    ctrl.Start();
    second.Start();
    ASSERT_EQ(Commands().size(), 2u);
    EXPECT_EQ(Commands()[0].name, "rx/power");
    EXPECT_EQ(Commands()[0].help, "Rx Power");
    EXPECT_FALSE(Commands()[0].debug);
    EXPECT_EQ(Commands()[1].name, "rx2/power");
    TextSink out;
    char word[] = "power", extra[] = "ignored";
    char* argv[] = {word, extra};
    // The surplus argument is passed to show that it does not change the output.
    Commands()[0].body(Commands()[0].context, out, 2, argv);
    EXPECT_EQ(out.Take(), "Rx Power: -42.500000\n");
    // One command makes exactly one request to the device.
    EXPECT_EQ(devices[DEV_RX1_RXCTRL]->Count(E_Event_GetRxPwr), 1);
    Commands()[1].body(Commands()[1].context, out, 1, argv);
    EXPECT_EQ(out.Take(), "Rx2 Power: 0.000000\n");  // the second receiver has no device
}

}  // namespace
}  // namespace Corvane
