// Power management: a scripted table of ticks, packets and operator words through the
// counting, announced and asleep states (events, mute, drops), the conditions that keep the
// feature off, the sleep time-out's rounding, the console, and the power-save callback.
#include "net/core/PowerMgmt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/Options.h"
#include "hw/TxMuteOwners.h"
#include "net/core/test/LayerFixtures.h"
#include "runtime/EventReport.h"
#include "runtime/test/TextSink.h"

namespace Corvane {
namespace {

// Global because the event sink is a plain function with no object to write to. SetUp clears it,
// and tests clear it again to look at one stretch of calls.
std::vector<std::string> g_events;

// Stores an event as "level/code text", so one string comparison checks all three, as in "4/11
// REMOTE COMES BACK TO WAKEUP MODE".
void CaptureEvent(int level, int code, const char* fmt, va_list args)
{
    char text[256];
    FormatEventText(text, sizeof text, fmt, args);
    g_events.push_back(std::to_string(level) + "/" + std::to_string(code) + " " + text);
}

// Turns on both switches the feature needs. The 7 s time-out becomes 10 s, which is two ticks of 5
// s: the third tick announces the sleep and the fourth mutes.
const char kOn[] = "[POWER_MANAGEMENT]\nenable = 1\nsleep_timeout = 7\n[ODU]\nodu_tx_10_mhz = 1\n";

// Puts the layer under test above a Recorder, with a real mute registry beside it. The layer is
// declared last so that it is destroyed first, while the timers, registry and recorder it points
// to still exist.
class PowerMgmtTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TxMuteOwners::ResetForTest();
        // The sink found here is kept so that TearDown can put it back for other tests.
        previous = SetReportEventSink(CaptureEvent);
        g_events.clear();
        layer.SetManager(&timers);
        layer.SetLower(&below);
        layer.SetMuteOwners(&owners);
    }
    void TearDown() override
    {
        SetReportEventSink(previous);
        TxMuteOwners::ResetForTest();
    }
    // Feeds option text through the parser into Reload. A failed ASSERT leaves only this helper,
    // not the test that called it.
    void Load(const char* text)
    {
        Options options;
        ASSERT_TRUE(ParseOptionsText(&options, text, true));
        EXPECT_TRUE(layer.Reload(&options));
    }
    // A 100-byte packet down, with or without the wake-up flag; whether it left.
    bool Send(bool wake)
    {
        // PushDown returns true for a dropped packet as well, so its result cannot tell whether
        // the packet left. Growth of below.seen can.
        size_t before = below.seen.size();
        MssgBuf* buf = BufferWith(Bytes(100, 1));
        // The flags are set before the push because the layer takes the buffer over.
        buf->m_flags = wake ? MssgBuf::kFlagWakeUp : 0;
        EXPECT_TRUE(layer.PushDown(buf));
        return below.seen.size() > before;
    }

    ReportEventSink previous = nullptr;
    ManualTimers timers;
    TxMuteOwners owners{nullptr};
    Recorder below{"below"};
    PowerMgmt layer;
};

enum Action { kTick, kPlain, kWake, kNetworkDown, kNetworkUp, kSleepWord, kWakeWord, kDisable };

// One row of the script: an action and the state expected right after it. Rows build on the state
// left by the rows before, so moving or inserting one changes what the later ones should expect.
struct Step {
    Action action;
    long timeout_value;  // after the step
    bool announced;
    bool awake;
    bool muted;
    // Null means the step must report nothing, not that the event goes unchecked.
    const char* event;   // reported by the step, or null
    bool passed = true;  // for packets: whether it left
};

// Runs one layer through the whole table. Ticks add 5 to the count up to 10, a further tick
// announces, and the one after that mutes and sets the count back to 0. GoToSleep jumps straight
// to 10, so it still needs two ticks before the mute.
TEST_F(PowerMgmtTest, ScriptedSleepAndWakeCycle)
{
    Load(kOn);
    EXPECT_EQ(10, layer.GetParam(PowerMgmt::kSleepTimeout));
    // Without a network the count stays at 0 and no sleep would ever be announced.
    layer.SetNetworkUp(true);
    const char* sleep = "4/11 REMOTE GOES TO SLEEP MODE FOR POWER SAVING";
    const char* wake = "4/11 REMOTE COMES BACK TO WAKEUP MODE";
    const char* rollback = "4/11 REMOTE ROLLED BACK FROM SLEEP MODE, DUE TO TRAFFIC";
    const Step steps[] = {
        {kTick, 5, false, true, false, nullptr},
        {kPlain, 5, false, true, false, nullptr},  // ordinary traffic does not reset the count
        {kTick, 10, false, true, false, nullptr},
        {kTick, 10, true, true, false, sleep},  // third tick: announced
        {kPlain, 10, true, true, false, nullptr},
        {kWake, 0, false, true, false, rollback},  // wake-up traffic cancels the sleep
        {kTick, 5, false, true, false, nullptr},
        {kTick, 10, false, true, false, nullptr},
        {kTick, 10, true, true, false, sleep},
        {kTick, 0, false, false, true, nullptr},  // the next tick mutes
        {kPlain, 0, false, false, true, nullptr, false},
        {kTick, 0, false, false, true, nullptr},  // asleep: ticks change nothing
        {kWake, 0, false, true, false, wake, true},
        {kSleepWord, 10, false, true, false, nullptr},  // the operator's sleep: announce next tick
        {kTick, 10, true, true, false, sleep},
        {kTick, 0, false, false, true, nullptr},
        {kNetworkDown, 0, false, false, true, nullptr},  // losing the network wakes nothing
        {kTick, 0, false, false, true, nullptr},
        {kWakeWord, 0, false, true, false, wake},
        {kNetworkDown, 0, false, true, false, nullptr},
        {kTick, 0, false, true, false, nullptr},  // the count is held at 0
        {kNetworkUp, 0, false, true, false, nullptr},
        {kSleepWord, 10, false, true, false, nullptr},
        {kTick, 10, true, true, false, sleep},
        {kTick, 0, false, false, true, nullptr},
        {kDisable, 0, false, true, false, nullptr},  // unmuted and awake, no event
    };
    int n = 0;
    for (const Step& s : steps) {
        // The trace names the row, counted from 1, since a failure inside the loop would otherwise
        // show the same source line for all rows.
        SCOPED_TRACE(testing::Message() << "step " << ++n);
        // Cleared for each step so that an event is charged to the step that caused it.
        g_events.clear();
        switch (s.action) {
        case kTick:
            layer.OnTimeout(0);
            break;
        case kPlain:
        case kWake:
            EXPECT_EQ(s.passed, Send(s.action == kWake));
            break;
        case kNetworkDown:
        case kNetworkUp:
            layer.SetNetworkUp(s.action == kNetworkUp);
            break;
        case kSleepWord:
            layer.GoToSleep();
            break;
        case kWakeWord:
            layer.WakeUp();
            break;
        case kDisable:
            layer.SetEnable(false);
            break;
        }
        EXPECT_EQ(s.timeout_value, layer.Count(PowerMgmt::kTimeoutValue));
        EXPECT_EQ(s.announced, layer.IsAnnounced());
        EXPECT_EQ(s.awake, layer.IsAwake());
        EXPECT_EQ(s.muted, layer.IsMuted());
        // The mute must also show in the shared registry, under this layer's own bit. Checking
        // IsMuted alone would miss a flag that never reached the registry.
        EXPECT_EQ(s.muted, (owners.GetMask() & layer.GetMuteOwner()) != 0);
        // Comparing whole vectors also catches an extra or repeated event.
        EXPECT_EQ(s.event ? std::vector<std::string>{s.event} : std::vector<std::string>{},
                  g_events);
    }
    // Of all packets in the table only the plain one sent while asleep is lost. The wake-up packet
    // that arrives asleep wakes the layer and leaves, so the totals are one packet and 100 bytes.
    EXPECT_EQ(1, layer.Count(PowerMgmt::kDroppedPackets));
    EXPECT_EQ(100, layer.Count(PowerMgmt::kDroppedBytes));
}

// Losing the network while counting towards sleep starts the count again from 0: a remote
// whose network comes back is not announced on the next tick.
TEST_F(PowerMgmtTest, LosingTheNetworkRestartsTheCount)
{
    Load(kOn);
    layer.SetNetworkUp(true);
    layer.OnTimeout(0);
    layer.OnTimeout(0);
    // The count is now full, so one more tick with the network up would announce the sleep.
    ASSERT_EQ(10, layer.Count(PowerMgmt::kTimeoutValue));
    layer.SetNetworkUp(false);
    layer.OnTimeout(0);
    EXPECT_EQ(0, layer.Count(PowerMgmt::kTimeoutValue));
    EXPECT_FALSE(layer.IsAnnounced());
    layer.SetNetworkUp(true);
    g_events.clear();
    layer.OnTimeout(0);
    // 5 and not an announcement: the count restarted from 0 and did not resume at 10.
    EXPECT_EQ(5, layer.Count(PowerMgmt::kTimeoutValue));
    EXPECT_FALSE(layer.IsAnnounced());
    EXPECT_TRUE(g_events.empty());
}

// While asleep every dropped packet adds its length to the byte total.
TEST_F(PowerMgmtTest, DroppedBytesAddUp)
{
    Load(kOn);
    layer.SetNetworkUp(true);
    // Sets the count to its limit; the first tick below announces and the second one mutes.
    layer.GoToSleep();
    layer.OnTimeout(0);
    layer.OnTimeout(0);
    ASSERT_FALSE(layer.IsAwake());
    // Different lengths show that real sizes are added: 100 + 37 + 1 = 138.
    for (size_t length : {100u, 37u, 1u}) {
        MssgBuf* buf = BufferWith(Bytes(length, 2));
        // Without the wake-up flag, as a flagged packet would end the sleep and be passed on.
        buf->m_flags = 0;
        EXPECT_TRUE(layer.PushDown(buf));
    }
    EXPECT_TRUE(below.seen.empty());
    EXPECT_EQ(3, layer.Count(PowerMgmt::kDroppedPackets));
    EXPECT_EQ(138, layer.Count(PowerMgmt::kDroppedBytes));
}

// A disable in the announced tick goes back to counting: enabled again, the next tick
// counts instead of muting, and the sleep comes only after a full sleep_timeout.
TEST_F(PowerMgmtTest, DisableInTheAnnouncedTickGoesBackToCounting)
{
    Load(kOn);
    layer.SetNetworkUp(true);
    layer.GoToSleep();
    layer.OnTimeout(0);
    ASSERT_TRUE(layer.IsAnnounced());
    layer.SetEnable(false);
    EXPECT_FALSE(layer.IsAnnounced());
    layer.SetEnable(true);
    // Drops the announcement made before the disable, so the empty check below covers the time
    // since the layer was enabled again.
    g_events.clear();
    // Two ticks count 5 and 10, the third announces and the fourth mutes, the same as from a fresh
    // start.
    for (long counted : {5L, 10L}) {
        layer.OnTimeout(0);
        EXPECT_TRUE(layer.IsAwake());
        EXPECT_FALSE(layer.IsMuted());
        EXPECT_EQ(counted, layer.Count(PowerMgmt::kTimeoutValue));
    }
    EXPECT_TRUE(g_events.empty());
    layer.OnTimeout(0);
    EXPECT_EQ(g_events,
              std::vector<std::string>{"4/11 REMOTE GOES TO SLEEP MODE FOR POWER SAVING"});
    layer.OnTimeout(0);
    EXPECT_TRUE(layer.IsMuted());
}

// The first text lacks the ODU switch, the second turns the feature off, and the last gives
// neither key. In each case the layer must act as a plain pass-through.
TEST_F(PowerMgmtTest, WithoutBothSwitchesEverythingPassesAndNothingSleeps)
{
    for (const char* text : {"[POWER_MANAGEMENT]\nenable = 1\n",
                             "[POWER_MANAGEMENT]\nenable = 0\n[ODU]\nodu_tx_10_mhz = 1\n", ""}) {
        SCOPED_TRACE(text);
        // A new layer for each text, because Reload keeps the old value of an absent key and one
        // case would leak into the next.
        PowerMgmt fresh;
        fresh.SetManager(&timers);
        fresh.SetMuteOwners(&owners);
        fresh.SetLower(&below);
        Options options;
        ASSERT_TRUE(ParseOptionsText(&options, text, true));
        fresh.Reload(&options);
        fresh.SetNetworkUp(true);
        fresh.GoToSleep();
        // 100 ticks of 5 s make 500 s, well past the 300 s that a sleep_timeout of 0 gives.
        for (int i = 0; i < 100; ++i)
            fresh.OnTimeout(0);
        EXPECT_TRUE(fresh.IsAwake());
        EXPECT_FALSE(fresh.IsAnnounced());
        MssgBuf* buf = BufferWith(Bytes(10, 0));
        EXPECT_TRUE(fresh.PushDown(buf));
    }
    EXPECT_TRUE(g_events.empty());
    EXPECT_EQ(0u, owners.GetMask());
    // One packet from each of the three layers, all collected by the same recorder.
    EXPECT_EQ(3u, below.seen.size());
}

// Values go up to the next multiple of 5 s: 7 gives 10, 11 gives 15, and 10 stays. 0 does not mean
// an immediate sleep but 300 s. The same layer is reloaded throughout, and the last case must
// leave 300 for the check after the loop.
TEST_F(PowerMgmtTest, SleepTimeoutRoundsUpToTheTick)
{
    struct Case {
        const char* value;
        long seconds;
    } cases[] = {{"0", 300}, {"1", 5}, {"7", 10}, {"10", 10}, {"11", 15}, {"300", 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Load((std::string("[POWER_MANAGEMENT]\nsleep_timeout = ") + c.value + "\n").c_str());
        EXPECT_EQ(c.seconds, layer.GetParam(PowerMgmt::kSleepTimeout));
    }
    // Absent keys keep their values; the tick runs every 5 s.
    Load("[POWER_MANAGEMENT]\nenable = 1\n");
    EXPECT_EQ(300, layer.GetParam(PowerMgmt::kSleepTimeout));
    EXPECT_EQ(1, layer.GetParam(PowerMgmt::kEnable));
    // Active even though the ODU switch is off, so IsActive alone does not tell whether the layer
    // can sleep.
    EXPECT_TRUE(layer.IsActive());
    EXPECT_FALSE(layer.HasOduTx10MHz());
}

TEST_F(PowerMgmtTest, TheMuteOwnerIsTakenOnceAndGivenBack)
{
    // Kept outside the block because it is compared after the layer that held it is gone.
    uint32_t owner = 0;
    {
        PowerMgmt other;
        other.SetManager(&timers);
        other.SetMuteOwners(&owners);
        Options options;
        ParseOptionsText(&options, kOn, true);
        other.Reload(&options);
        // The second Reload must keep the owner already taken. Taking another would leave the
        // first one allocated with nobody to give it back.
        other.Reload(&options);
        owner = other.GetMuteOwner();
        EXPECT_NE(0u, owner);
        other.SetNetworkUp(true);
        other.GoToSleep();
        other.OnTimeout(0);
        other.OnTimeout(0);
        // Equality, not a bit test: no other owner may be muting. The layer is left asleep on
        // purpose, so its destructor has a mute to lift.
        EXPECT_EQ(owner, owners.GetMask());
    }
    EXPECT_EQ(0u, owners.GetMask());           // freed with the layer, which unmutes it
    EXPECT_EQ(owner, owners.AllocateOwner());  // and may be handed out again
    PowerMgmt without_modem;                   // no registry and no modem control
    without_modem.SetManager(&timers);
    Options options;
    ParseOptionsText(&options, kOn, true);
    // A missing registry is not an error for Reload; the layer just has no owner, shown as 0.
    EXPECT_TRUE(without_modem.Reload(&options));
    EXPECT_EQ(0u, without_modem.GetMuteOwner());
}

void Record(bool flag);
// Collects the callback's arguments in order, so both the values and the number of calls can be
// checked.
std::vector<bool> g_flags;
void Record(bool flag)
{
    g_flags.push_back(flag);
}

TEST_F(PowerMgmtTest, ConsoleAndThePowerSaveCallback)
{
    g_flags.clear();
    CallbackRef<CallbackBuffer1<bool>> callback = MakeCallback(&Record);
    // Set before Load, yet g_flags later holds only the values from disable and enable: loading
    // enable = 1 does not call it.
    layer.SetPowerSaveCallback(callback.Get());
    Load(kOn);
    TextSink out;
    // Runs one command and returns the text it alone printed. An empty list gives a word count of
    // 0, which prints the usage.
    auto run = [&](std::vector<const char*> words) {
        layer.Command(&out, int(words.size()), words.data());
        return out.Take();
    };
    EXPECT_EQ("Usage: powermgmt params|stats|status|mode|enable|disable\r\n", run({}));
    // With the network down the request is refused and the count stays at 0, where an accepted one
    // would set it to 10.
    EXPECT_EQ("Remote is not acquired\n", run({"mode", "set", "sleep"}));
    EXPECT_EQ(0, layer.Count(PowerMgmt::kTimeoutValue));
    EXPECT_EQ("Remote is already in wakeup mode\n", run({"mode", "set", "wakeup"}));
    EXPECT_EQ("Usage: mode set [sleep|wakeup]\r\n", run({"mode", "get"}));
    EXPECT_EQ("Power Mgmt Feature: enabled\r\nPower Mgmt Mode   : wakeup\r\n", run({"status"}));
    layer.SetNetworkUp(true);
    // An accepted request prints nothing. It takes the two ticks below before the layer counts as
    // asleep.
    EXPECT_EQ("", run({"mode", "set", "sleep"}));
    layer.OnTimeout(0);
    layer.OnTimeout(0);
    EXPECT_EQ("Remote is already in sleep mode\n", run({"mode", "set", "sleep"}));
    g_events.clear();
    // Disabling a sleeping layer wakes and unmutes it without an event, and prints the resulting
    // parameters.
    EXPECT_EQ("enable = 0\nsleep_timeout = 10\n", run({"disable"}));
    EXPECT_TRUE(layer.IsAwake());
    EXPECT_FALSE(layer.IsMuted());
    EXPECT_TRUE(g_events.empty());
    EXPECT_EQ("enable = 1\nsleep_timeout = 10\n", run({"enable"}));
    EXPECT_EQ((std::vector<bool>{false, true}), g_flags);
    EXPECT_EQ("set: unknown command\nusage:\n show ...\n", run({"params", "set"}));
    EXPECT_EQ("sleep_timeout = 10\n", run({"params", "show", "sleep_timeout"}));
    // An unknown word is ignored without any output.
    EXPECT_EQ("", run({"bogus"}));
    layer.SetPowerSaveCallback(nullptr);
    layer.SetEnable(false);
    // The disable above would have added a third flag if the callback were still attached.
    EXPECT_EQ(2u, g_flags.size());
}

}  // namespace
}  // namespace Corvane
