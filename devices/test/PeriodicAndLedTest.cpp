/*
 * Runs the timer-driven devices on a fake clock, counting the events they send to scripted
 * receivers, and checks which register files the LED object writes. A device gets its timer
 * manager through an event from SendManager; RunSeconds then moves the clock and fires what is
 * due, so nothing depends on real time. A test therefore programs the board, hands over the
 * manager and only then expects periodic events. The LED test needs no clock: it works on an
 * object reached through free functions, which it creates and destroys itself.
 */
#include "devices/CommonDevices.h"
#include "devices/CpldLedObject.h"
#include "devices/test/DevicesTestBoard.h"
#include "runtime/Timer.h"
#include "runtime/test/FakeTick.h"

namespace Corvane {
namespace {

// A top manager driven by the test: it fires what is due when the test says so.
class TestManager : public Timer::Manager {
public:
    TestManager() : Manager("test", 2) {}
    // No thread sleeps on this manager, since the tests call FireExpired themselves, so there is
    // nothing to wake.
    bool Reschedule() override { return true; }
};

class PeriodicAndLedTest : public DevicesTestBoard {
protected:
    void SendManager(int device)
    {
        EventBlock block;
        // The cast stores a pointer to the base class rather than to TestManager, because the
        // block carries a bare pointer.
        block.Set(ManagerEvent::kManager, static_cast<Timer::Manager*>(&manager));
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(Send(E_Event_SetMgr, device, block));
    }
    // Moves the clock by whole seconds, firing the due timers after each.
    void RunSeconds(int seconds)
    {
        // Steps of one second give a one-second period its own firing each time, which one large
        // jump would not show.
        for (int s = 0; s < seconds; ++s) {
            tick.Advance(1000);
            manager.FireExpired();
        }
    }

    FakeTick tick{5000};
    TestManager manager;
};

TEST_F(PeriodicAndLedTest, PeriodicsSendOncePerSecond)
{
    struct {
        int model;
        const char* options;
        int device;
        int receiver;
        int event;
    } cases[] = {
        {103, kTdma, DEV_COMMON_FAN, DEV_RX1_DIAG, E_Event_GetTemperature},
        {103, kScpc, DEV_TX_SCPCFLL, DEV_RX1_RXCTRL, E_Event_GetRxOnlyMode},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        Program(c.model, c.options);
        ScriptedDevice* receiver = devices.at(c.receiver);
        // Both receivers answer with the same float, but only the fan's use of it is checked. 41.5
        // is exact in binary, so it can be compared for equality.
        receiver->On(c.event, [](void* d) { EventBlock::Write(d, Slots::kFloat0, 41.5f); });
        RunSeconds(3);
        EXPECT_EQ(0, receiver->Count(c.event));  // nothing before the manager comes
        SendManager(c.device);
        RunSeconds(5);
        EXPECT_EQ(5, receiver->Count(c.event));
        if (c.device == DEV_COMMON_FAN) {
            auto* fan = static_cast<FanDevice*>(board->GetDevice(c.device));
            EXPECT_EQ(41.5f, fan->Control()->GetLastTemperature());
        }
        // ActivateTimer after a reload restarts the period on the same manager.
        EXPECT_TRUE(board->GetDevice(c.device)->ActivateTimer());
        RunSeconds(2);
        // Five events from before and two more. A restart that added a second timer instead of
        // replacing the first would give 9.
        EXPECT_EQ(7, receiver->Count(c.event));
        board->Release();  // the control goes: its timer leaves the manager
        RunSeconds(2);
        // -1 means no timer is left. The manager is shared by both cases, so a leftover would fire
        // into the next one.
        EXPECT_EQ(-1, manager.NextTimeout());
    }
}

TEST_F(PeriodicAndLedTest, GroupDelayMonitorInitialisesOncePerActivation)
{
    Program(128);
    ScriptedDevice* demod = devices.at(DEV_RX1_STV0900);
    SendManager(DEV_RX1_GDC);
    RunSeconds(3);
    // Having the manager is not enough; the monitor also waits for an activation.
    EXPECT_EQ(0, demod->Count(E_Event_InitCompMonitor));
    EventBlock block;
    ASSERT_TRUE(Send(E_Event_ActivateGdComp, DEV_RX1_GDC, block));
    ASSERT_TRUE(Send(E_Event_ActivateGdComp, DEV_RX1_GDC, block));  // before the tick: one
    RunSeconds(4);
    // Two activations before the tick count as one, and the later ticks do not repeat the
    // initialisation.
    EXPECT_EQ(1, demod->Count(E_Event_InitCompMonitor));
    ASSERT_TRUE(Send(E_Event_ActivateGdComp, DEV_RX1_GDC, block));
    RunSeconds(2);
    EXPECT_EQ(2, demod->Count(E_Event_InitCompMonitor));
}

TEST_F(PeriodicAndLedTest, AntennaPointerTicksOnItsManager)
{
    Program(103);
    // Must come before GetDevice, so that the pointer device is there to be fetched.
    ASSERT_TRUE(board->EnableAntennaPointer(true));
    auto* pointer = static_cast<AntennaPointerDevice*>(board->GetDevice(DEV_COMMON_ANTENNA));
    EXPECT_FALSE(pointer->ActivateTimer());  // no manager yet
    SendManager(DEV_COMMON_ANTENNA);
    EventBlock block;
    ASSERT_TRUE(Send(E_Event_AntennaPointerTick, DEV_COMMON_ANTENNA, block));
    // Starts the timer, which works only now that the manager has been handed over.
    EXPECT_TRUE(board->ActivateAntennaPointer());
    for (int step = 0; step < 10; ++step) {
        tick.Advance(100);
        manager.FireExpired();
    }
    EXPECT_EQ(11u, pointer->Control()->GetTicks());  // 10 periods of 100 ms and the event
    // This call answers true on enabling and false on disabling, so false is no failure here. The
    // pointer variable is not used after it.
    EXPECT_FALSE(board->EnableAntennaPointer(false));
    RunSeconds(1);
    EXPECT_EQ(-1, manager.NextTimeout());
}

TEST_F(PeriodicAndLedTest, LedObjectWritesTheFrontPanelFiles)
{
    Program(103);
    RegisterBoardDevices();
    CreateLedObject();
    ASSERT_NE(nullptr, GetLedObject());
    auto* leds = static_cast<CpldLedObject*>(GetLedObject());
    // The position in this list is the LED's index, and the name is its file.
    const char* names[] = {"tx", "rx1", "status", "crypto", "network", "temperature", "fan"};
    for (int index = 0; index < 7; ++index) {
        files.ClearJournal();
        LedSetState(index, 3);
        // Comparing the whole journal shows that one write was made and no other LED's file was
        // touched.
        EXPECT_EQ(
            std::vector<std::string>{std::string("/proc/cpld/led/front/") + names[index] + "=3"},
            Writes());
        EXPECT_EQ(3, LedGetState(index));
    }
    files.ClearJournal();
    LedSetState(kLedSecondRx, 1);    // memory only
    LedSetState(kLedBoardPower, 7);  // any value is kept as it is
    LedSetState(9, 1);               // no such LED
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(1, LedGetState(kLedSecondRx));
    EXPECT_EQ(7, LedGetState(kLedBoardPower));
    // An index outside the table reads as 0, and so does a negative one below.
    EXPECT_EQ(0, LedGetState(9));
    EXPECT_EQ(0, leds->GetStoredState(9));
    EXPECT_EQ(0, leds->GetStoredState(-1));

    // Temporary: written and overriding until the next SetState; WriteState only writes.
    LedSetState(kLedNetwork, kLedOn);
    LedSetStateTemporary(kLedNetwork, kLedError);
    EXPECT_TRUE(leds->IsOverridden(kLedNetwork));
    EXPECT_EQ(kLedError, LedGetState(kLedNetwork));
    // The override hides the stored state without replacing it: LedGetState answers the error,
    // while the stored state is still on.
    EXPECT_EQ(kLedOn, leds->GetStoredState(kLedNetwork));
    LedWriteState(kLedNetwork, kLedWarning);
    EXPECT_EQ(kLedOn, leds->GetStoredState(kLedNetwork));
    EXPECT_EQ("3", Read("/proc/cpld/led/front/network"));
    LedSetState(kLedNetwork, kLedOff);
    EXPECT_FALSE(leds->IsOverridden(kLedNetwork));
    EXPECT_EQ("0", Read("/proc/cpld/led/front/network"));

    // The out-of-band layers' states: 0, 1, 2, 3 are the values 0, 2, 3, 1.
    struct Api : LED_API_LIB {
        void IndicateRxLocked() override {}
        void IndicateRxUnlocked() override {}
    } api;
    const int values[] = {0, 2, 3, 1};
    for (int state = 0; state < 4; ++state) {
        // State 3, for example, writes 1 to the file, and the getter must turn that 1 back into 3.
        api.SetNetworkLed(state);
        EXPECT_EQ(std::to_string(values[state]), Read("/proc/cpld/led/front/network")) << state;
        EXPECT_EQ(state, api.GetNetworkLedState());
    }
    // The LED object and its maker are not held by the fixture, so they are removed here to leave
    // none for the next test.
    DestroyLedObject();
    RegisterLedObjectMaker(nullptr);
}

}  // namespace
}  // namespace Corvane
