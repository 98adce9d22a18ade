/*
 * Drives the base layer through a subclass whose receiver readings are plain fields and whose
 * clock is set by hand, so each test decides when time passes and what the hardware reports.
 * Buffers go through PushUp, PushDown and PullDown between recording neighbours, periodic work
 * goes through OnTimeout, and the fll command is run through the real console tree. The DAC window
 * is advanced by the one-second hook, which reads the lock and the DAC value; flashing then
 * depends on how long that window has been open. The tick schedule, the pending DAC value, the
 * extras options and the LED object are shared beyond a single layer, so tests have to reset them.
 */
#include "oob/layer/OOBBase.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "config/ExtrasOptions.h"
#include "console/test/MemorySession.h"
#include "net/core/test/LayerFixtures.h"
#include "net/core/test/PoolBooks.h"
#include "runtime/EventReport.h"
#include "runtime/test/FakeTick.h"
#include "runtime/test/TestFiles.h"

namespace Corvane {
namespace {

// Events in the order they were reported. Tests clear the list before a step and then compare it
// whole, so an extra event fails the test as well.
std::vector<std::string> g_events;

// Keeps only the formatted text, cut at 255 characters; the two numbers that come with an event
// are dropped.
void CaptureEvent(int, int, const char* fmt, va_list args)
{
    char text[256];
    vsnprintf(text, sizeof text, fmt, args);
    g_events.push_back(text);
}

// The layer with a scripted receiver: NCR lock, DAC value and calibration value as the test
// sets them; every hook run is recorded as its period.
class TestLayer : public OOB::Base {
public:
    TestLayer() : Base("test-oob") {}

    // Counted and not recorded in runs, because it runs on every timeout and would fill each
    // expected list.
    void OnTick10ms() override { ++ticks10; }
    void OnTick50ms() override { runs.push_back(50); }
    void OnTick100ms() override { runs.push_back(100); }
    void OnTick250ms() override { runs.push_back(250); }
    void OnTick500ms() override { runs.push_back(500); }
    // Of the periodic hooks, this one also calls the base version, because that is where the lock
    // and the DAC value are sampled. Without the call the DAC window would never open.
    void OnTick1s() override
    {
        runs.push_back(1000);
        Base::OnTick1s();
    }
    void OnTick20min() override { runs.push_back(1200000); }

    bool locked = false;
    uint32_t dac = 0;
    uint32_t cal = 0;
    int ticks10 = 0;
    std::vector<uint32_t> runs;

protected:
    ExtIntf* GetExt() override { return nullptr; }
    // The three readings return whatever the fields hold at the moment of the call, so a test has
    // to set them before the tick that samples them.
    bool ReadNcrLock() override { return locked; }
    uint32_t ReadRefClockDac() override { return dac; }
    uint32_t ReadCalibrationDac() override { return cal; }
};

// Remembers every LED write as (index, value).
class RecordingLeds : public LedObject {
public:
    // All three ways of writing an LED go into one list. The order of writes can be checked, but
    // not which of the three calls made them.
    void SetState(int index, int value) override { writes.emplace_back(index, value); }
    void SetStateTemporary(int index, int value) override { writes.emplace_back(index, value); }
    void WriteState(int index, int value) override { writes.emplace_back(index, value); }
    int GetState(int) override { return 0; }
    void SetManager(Timer::Manager*) override {}
    // Static because the LED object is created by the registered maker, and the test has no
    // pointer to that instance.
    static std::vector<std::pair<int, int>> writes;
};
std::vector<std::pair<int, int>> RecordingLeds::writes;

class OOBBaseTest : public PoolBooksTest {
protected:
    void SetUp() override
    {
        PoolBooksTest::SetUp();
        // The time stamps of the periodic hooks are shared by all layers and outlive them, so
        // without this a test would inherit the schedule of the one before it.
        OOB::Base::ResetSchedule();
        g_events.clear();
        m_saved_sink = SetReportEventSink(CaptureEvent);
        ExtrasOptions().Clear();
        // Flashing needs administrator rights; the console test lowers the level itself to see the
        // refusal.
        session.SetUserLevel(Console::kLevelAdmin);
    }
    void TearDown() override
    {
        SetReportEventSink(m_saved_sink);
        ExtrasOptions().Clear();
        if (!m_extras.empty())
            unlink(m_extras.c_str());
        PoolBooksTest::TearDown();
    }
    // Runs "fll <words>" through the console tree; the session's output.
    std::string Fll(const std::string& words)
    {
        session.Take();
        std::string line = "fll " + words;
        Console::RootCommand()->Execute(session.GetUserLevel(), &session, &line[0]);
        return session.Take();
    }
    // An extras file the options are bound to, as the stack manager leaves them.
    void BindExtras()
    {
        // A writable array, because mkstemp replaces the X characters in place with the name it
        // has chosen.
        char path[] = "/tmp/t51-extras-XXXXXX";
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        close(fd);
        // Remembered before the options are loaded, so TearDown removes the file even when the
        // load fails.
        m_extras = path;
        // The unrelated key is there to show later that a flash rewrites one entry and keeps the
        // others.
        std::ofstream(m_extras) << "[MODEM_PARAMETERS]\nother = 1\n";
        ASSERT_TRUE(ExtrasOptions().Load(m_extras.c_str(), true));
    }
    // Locks the receiver at tick `at` (the window opens on the next 1 s sample).
    void LockAt(TestLayer& layer, uint32_t at, uint32_t dac)
    {
        tick.Set(at);
        layer.locked = true;
        layer.dac = dac;
        layer.OnTick1s();
    }

    FakeTick tick{0};
    Console::MemorySession session;
    std::string m_extras;

private:
    ReportEventSink m_saved_sink = nullptr;
};

TEST_F(OOBBaseTest, PassThroughDropsWhatNoNeighbourTakes)
{
    // A packet is handed on only when passthru is on, a neighbour exists and that neighbour
    // accepts it. Each of the other rows lacks at least one of the three.
    struct Case {
        long passthru;
        bool neighbour;
        bool accept;
        bool handed_on;
    };
    const Case cases[] = {
        {1, true, true, true},   {1, true, false, false}, {1, false, false, false},
        {0, true, true, false},  {0, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "passthru " << c.passthru << " neighbour "
                                        << c.neighbour << " accept " << c.accept);
        TestLayer layer;
        Recorder upper("upper"), lower("lower");
        upper.accept = lower.accept = c.accept;
        if (c.neighbour) {
            layer.SetUpper(&upper);
            layer.SetLower(&lower);
        }
        layer.Params().SetValue("passthru", ParamValue::Integer(c.passthru));

        // True in every case, also when the packet is dropped: the layer has taken the buffer and
        // disposes of it itself.
        EXPECT_TRUE(layer.PushUp(BufferWith({1, 2, 3})));
        EXPECT_TRUE(layer.PushDown(BufferWith({4, 5})));
        // Packets are counted on arrival, whatever becomes of them, so a dropped packet appears in
        // both the packet and the dropped counter.
        EXPECT_EQ(1, layer.StatValue(OOB::kStatRxPackets));
        EXPECT_EQ(1, layer.StatValue(OOB::kStatTxPackets));
        EXPECT_EQ(c.handed_on ? 0 : 1, layer.StatValue(OOB::kStatRxDropped));
        EXPECT_EQ(c.handed_on ? 0 : 1, layer.StatValue(OOB::kStatTxDropped));
        // A refusing neighbour saw the buffer and gave it back; a passthru of 0 never asks.
        size_t offered = c.neighbour && c.passthru ? 1 : 0;
        ASSERT_EQ(offered, upper.seen.size());
        ASSERT_EQ(offered, lower.seen.size());
        if (offered) {
            EXPECT_EQ((Bytes{1, 2, 3}), upper.seen[0].data);
            EXPECT_EQ((Bytes{4, 5}), lower.seen[0].data);
        }

        // Pulls climb only with passthru on and an upper layer; a buffer that came counts.
        upper.Offer(BufferWith({9}));
        MssgBuf* pulled = layer.PullDown(nullptr);
        // Whether the neighbour accepts pushes plays no part here: the row with a refusing
        // neighbour still pulls a buffer.
        EXPECT_EQ(c.neighbour && c.passthru, pulled != nullptr);
        // The buffer pushed down earlier is already counted, so a successful pull makes it 2. A
        // pull that brings nothing is not counted as a packet.
        EXPECT_EQ(pulled ? 2 : 1, layer.StatValue(OOB::kStatTxPackets));
        if (pulled)
            MssgBuf::Release(pulled, "test");
    }
}

// The parameters read per packet by index are the entries of those names, and ParamAt
// reads what Param reads by name, also after a change from the console.
TEST_F(OOBBaseTest, ParametersReadByIndexAreTheNamedOnes)
{
    TestLayer layer;
    // If an entry were added to the table without its index, or the order changed, the per-packet
    // reads would silently use another parameter. These two checks catch that for both indexes.
    EXPECT_STREQ("passthru", layer.Params().GetName(OOB::kParamPassthru));
    EXPECT_STREQ("tx_use_keep_alives", layer.Params().GetName(OOB::kParamTxUseKeepAlives));
    for (long value : {0L, 1L, 7L}) {
        layer.Params().SetValue("tx_use_keep_alives", ParamValue::Integer(value));
        EXPECT_EQ(layer.Param("tx_use_keep_alives"), layer.ParamAt(OOB::kParamTxUseKeepAlives));
        EXPECT_EQ(value, layer.ParamAt(OOB::kParamTxUseKeepAlives));
    }
    // Not an integer: 0 both ways.
    layer.Params().SetValue("tx_use_keep_alives", ParamValue("1"));
    EXPECT_EQ(0, layer.ParamAt(OOB::kParamTxUseKeepAlives));
    EXPECT_EQ(layer.Param("tx_use_keep_alives"), layer.ParamAt(OOB::kParamTxUseKeepAlives));
    // An index one past the last entry gives 0 and does not read beyond the table.
    EXPECT_EQ(0, layer.ParamAt(OOB::kParamCount));
}

TEST_F(OOBBaseTest, HooksRunOnceWhenTheirPeriodHasPassed)
{
    // Traced example: at 250 the 50 ms and 100 ms hooks last ran at 100, so they are due together
    // with the 250 ms one. At 1400 five hooks run once each, without making up for missed periods,
    // and their next run is counted from 1400. That is why nothing runs at 1449 and the 50 ms hook
    // runs at 1450. The 20-minute hook is still counted from 0 and runs at 1200000, one
    // millisecond after the others.
    struct Step {
        uint32_t now;
        std::vector<uint32_t> runs;
    };
    // The stamps start at 0: each hook first runs once its whole period has passed.
    const Step steps[] = {
        {10, {}},
        {49, {}},
        {50, {50}},
        {99, {}},
        {100, {50, 100}},
        {250, {50, 100, 250}},
        // A late tick runs each due hook once and re-bases it on the late tick.
        {1400, {50, 100, 250, 500, 1000}},
        {1449, {}},
        {1450, {50}},
        {1199999, {50, 100, 250, 500, 1000}},
        {1200000, {1200000}},
        {1200049, {50}},
    };
    TestLayer layer;
    int ticks = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.now);
        layer.runs.clear();
        layer.OnTimeout(step.now);
        // The 10 ms hook has no stamp to wait for: it runs on each timeout, even when nothing else
        // is due.
        EXPECT_EQ(++ticks, layer.ticks10);
        // Compares the order too: hooks that are due in the same timeout run from the shortest
        // period to the longest.
        EXPECT_EQ(step.runs, layer.runs);
    }
}

TEST_F(OOBBaseTest, ScheduleSurvivesTheTickWrapAndIsShared)
{
    TestLayer first;
    first.OnTimeout(0xFFFFFFF0u);  // every hook but the 20-minute one is due
    first.runs.clear();
    // From 0xFFFFFFF0 to the wrap is 16 ms and from there to 0x21 another 33 ms. The elapsed time
    // comes out right because it is an unsigned difference; comparing the tick values themselves
    // would fail here.
    first.OnTimeout(0x00000021u);  // 49 ms later, across the wrap
    EXPECT_TRUE(first.runs.empty());
    first.OnTimeout(0x00000022u);  // 50 ms later
    EXPECT_EQ(std::vector<uint32_t>{50}, first.runs);

    // A second layer follows the same schedule: nothing is due for it either.
    TestLayer second;
    // This is 14 ms after the first layer ran the 50 ms hook at 0x22.
    second.OnTimeout(0x00000030u);
    EXPECT_TRUE(second.runs.empty());
}

TEST_F(OOBBaseTest, DacWindowFollowsTheLock)
{
    TestLayer layer;
    layer.Params().SetValue("fll_dac_effective_sec", ParamValue::Integer(2));
    // A sample without lock opens no window.
    layer.OnTick1s();
    EXPECT_FALSE(layer.FllLocked());

    LockAt(layer, 1000, 500);
    EXPECT_TRUE(layer.FllLocked());
    EXPECT_EQ(500, layer.FllMin());
    EXPECT_EQ(500, layer.FllMax());
    uint32_t now = 1000;
    // Samples at 2000, 3000 and 4000 ms widen the window in both directions. The last value, 505,
    // lies inside it and moves neither end.
    for (uint32_t value : {510u, 490u, 505u}) {
        tick.Set(now += 1000);
        layer.dac = value;
        layer.OnTick1s();
    }
    EXPECT_EQ(490, layer.FllMin());
    EXPECT_EQ(510, layer.FllMax());

    // Stable only once more than the effective time has passed since the lock.
    tick.Set(3000);
    EXPECT_FALSE(layer.IsFllStable());
    tick.Set(3001);
    EXPECT_TRUE(layer.IsFllStable());

    // A loss closes the window; the next lock opens a new one.
    layer.locked = false;
    // The loss is noticed by the next sample, so changing the field alone would leave the window
    // open.
    layer.OnTick1s();
    EXPECT_FALSE(layer.IsFllStable());
    LockAt(layer, 10000, 700);
    EXPECT_EQ(700, layer.FllMin());
    EXPECT_EQ(700, layer.FllMax());
    // Exactly 2000 ms after the new lock, so not yet stable. Counted from the first lock at 1000
    // it would be 11000 ms and the check would fail.
    tick.Set(12000);
    EXPECT_FALSE(layer.IsFllStable()) << "the window restarted at the new lock";

    // An effective time of 0: stable as soon as any time has passed.
    layer.Params().SetValue("fll_dac_effective_sec", ParamValue::Integer(0));
    tick.Set(10000);
    EXPECT_FALSE(layer.IsFllStable());
    tick.Set(10001);
    EXPECT_TRUE(layer.IsFllStable());
}

TEST_F(OOBBaseTest, FlashSavesTheValueOnlyWhenStable)
{
    TestLayer layer;
    layer.Params().SetValue("fll_dac_effective_sec", ParamValue::Integer(1));

    // An argument of 0 asks for the current DAC value to be saved. There is no lock yet, so the
    // request is refused before the extras file matters.
    layer.FlashFllDac(0);
    EXPECT_EQ(std::vector<std::string>{"FLL/DAC Flash Not Allowed"}, g_events);

    LockAt(layer, 100, 1234);
    // 1001 ms after the lock, just past the effective second. The layer is stable now, so the
    // different event shows that the missing extras file is what stops the flash.
    tick.Set(1101);
    g_events.clear();
    layer.FlashFllDac(0);
    EXPECT_EQ(std::vector<std::string>{"No Extra for FLL/DAC Flash"}, g_events);

    BindExtras();
    g_events.clear();
    layer.FlashFllDac(0);
    EXPECT_EQ(std::vector<std::string>{"FLL/DAC Flash Succeed"}, g_events);
    std::string text = ReadAll(m_extras);
    EXPECT_NE(std::string::npos, text.find("ref_clock_dac = 1234")) << text;
    EXPECT_NE(std::string::npos, text.find("other = 1")) << text;

    // A value other than 0 is written in place of the measured one, which is still 1234.
    layer.FlashFllDac(65535);
    EXPECT_NE(std::string::npos, ReadAll(m_extras).find("ref_clock_dac = 65535"));
}

TEST_F(OOBBaseTest, FllConsole)
{
    TestLayer layer;
    layer.Params().SetValue("fll_dac_effective_sec", ParamValue::Integer(1));
    layer.dac = 321;
    layer.cal = 400;
    BindExtras();

    const std::string usage = "fll status|flash|reset|cal|<value>";
    // Bad input gives the usage line and leaves no pending value. 65536 is one above the largest
    // accepted value, and the 20-digit number does not fit an integer type of 64 bits, so it must
    // not wrap into the accepted range.
    for (const char* words : {"", "status now", "bogus", "65536", "99999999999999999999"}) {
        SCOPED_TRACE(words);
        EXPECT_NE(std::string::npos, Fll(words).find(usage));
        EXPECT_EQ(0, OOB::Base::PendingFllDac());
    }
    EXPECT_NE(std::string::npos, Fll("cal").find("FLL DAC from cal file: 400"));
    // The status shows the live DAC reading even without a lock, and cal shows the calibration
    // reading, so the two different numbers prove which source each command uses.
    std::string status = Fll("status");
    EXPECT_NE(std::string::npos, status.find("FLL DAC value 321"));
    EXPECT_NE(std::string::npos, status.find("FLL/DAC IS NOT locked"));

    // A typed value waits for the next flash; a flash before stability refuses and clears it.
    EXPECT_NE(std::string::npos,
              Fll("65535").find("This FLL DAC value 65535 will be applied on fll flash command."));
    // The pending value is held by the class and not by the layer, so it can be read without an
    // object.
    EXPECT_EQ(65535, OOB::Base::PendingFllDac());
    g_events.clear();
    Fll("flash");
    EXPECT_EQ(std::vector<std::string>{"FLL/DAC Flash Not Allowed"}, g_events);
    // A refused flash uses up the typed value, so it cannot be written by surprise at a later
    // flash.
    EXPECT_EQ(0, OOB::Base::PendingFllDac());

    // Locked for 1 h 2 min 3 s (and the window's spread) shows in the status.
    LockAt(layer, 1000, 300);
    layer.dac = 330;
    // A second sample at the same tick widens the window to 300 to 330 without moving its start.
    layer.OnTick1s();
    // 3723000 ms are 3723 s = 3600 + 2 x 60 + 3. This is also well past the effective second, so
    // the flash commands below are allowed.
    tick.Set(1000 + 3723000);
    status = Fll("status");
    EXPECT_NE(std::string::npos, status.find("FLL/DAC IS locked"));
    EXPECT_NE(std::string::npos, status.find("[MIN] 300 [MAX] 330 Over [1h:2m:3s]")) << status;

    Fll("4000");
    g_events.clear();
    EXPECT_NE(std::string::npos, Fll("flash").find("Overwritng calibrated FLL DAC value with 4000"));
    EXPECT_EQ(std::vector<std::string>{"FLL/DAC Flash Succeed"}, g_events);
    EXPECT_NE(std::string::npos, ReadAll(m_extras).find("ref_clock_dac = 4000"));
    // The typed 4000 served for one flash. With nothing pending the next one falls back to the
    // current DAC value, 330.
    EXPECT_NE(std::string::npos, Fll("flash").find("Flashing with calibrated FLL DAC value 330"));
    EXPECT_NE(std::string::npos, ReadAll(m_extras).find("ref_clock_dac = 330"));

    // Writing the file is the administrator's: a user gets the usage line and nothing changes.
    session.SetUserLevel(Console::kLevelUser);
    // A new reading, so that a flash that went through by mistake would show up in the file as
    // 111.
    layer.dac = 111;
    EXPECT_NE(std::string::npos, Fll("flash").find(usage));
    EXPECT_NE(std::string::npos, ReadAll(m_extras).find("ref_clock_dac = 330"));

    Fll("reset");
    // The receiver field still says locked; reset closes the window anyway, and it works at user
    // level.
    EXPECT_FALSE(layer.FllLocked());
    EXPECT_EQ(0, layer.FllMin());
}

TEST_F(OOBBaseTest, FllCommandLeavesWithItsLayer)
{
    {
        TestLayer layer;
        TestLayer second;  // the command stays the first layer's
        EXPECT_NE(std::string::npos, Fll("cal").find("FLL DAC from cal file: 0"));
    }
    // The first layer owned the command and removes it when destroyed. A command left behind would
    // call into a dead object.
    EXPECT_EQ(std::string::npos, Fll("cal").find("FLL DAC from cal file")) << "no dead command";
    // With the name free again, the next layer registers the command and answers with its own
    // values.
    TestLayer again;
    again.cal = 7;
    EXPECT_NE(std::string::npos, Fll("cal").find("FLL DAC from cal file: 7"));
}

TEST_F(OOBBaseTest, ReloadRestoresDefaultsThenLoadsTheGroup)
{
    ManualTimers timers;
    TestLayer layer;
    // Reload starts the layer's timer, which needs a manager to be active.
    layer.SetManager(&timers);
    layer.Params().SetValue("show_sequence", ParamValue::Integer(1));
    Options options;
    ASSERT_TRUE(options.Parse("[OOB]\npassthru = 0\npower_corr_step_amt = 1.5\n", true));
    // The table goes back to its defaults before the group is applied. That clears the
    // show_sequence set from the console, and keys missing from the group get their default
    // values.
    EXPECT_TRUE(layer.Reload(&options));
    EXPECT_TRUE(layer.IsActive());
    EXPECT_EQ(0, layer.Param("passthru"));
    EXPECT_EQ(0, layer.Param("show_sequence"));
    EXPECT_DOUBLE_EQ(1.5, layer.Params().GetValue("power_corr_step_amt")->GetReal());
    EXPECT_EQ(86400, layer.Param("fll_dac_effective_sec"));
    EXPECT_EQ(15000u, layer.Params().GetValue("demod_unlock_tolerance")->GetUnsigned());

    Options empty;
    // Options without the group are no error. The passthru = 0 from the reload before is not kept.
    EXPECT_TRUE(layer.Reload(&empty));
    EXPECT_EQ(1, layer.Param("passthru"));
}

// "params" and "stats" with no key list every entry of the table with its start value, in
// table order, as a field engineer reads them before any option or counter has changed.
TEST_F(OOBBaseTest, TheTablesStartAtTheirDefaultsInOrder)
{
    TestLayer layer;
    Console::MemorySession out;
    char params[] = "params", stats[] = "stats";
    // The list holds only the table name, with no show and no key, which prints the whole table.
    // It is reused below with the other name.
    char* listed[] = {params};
    ASSERT_TRUE(layer.StatsCommand(&out, 1, listed));
    // Compared as one exact text, so a renamed, moved or added entry, or a changed default, has to
    // be changed here too.
    EXPECT_EQ("passthru = 1\ntx_use_keep_alives = 0\ntx_use_watermarks = 0\n"
              "tx_low_watermark = 1\ntx_high_watermark = 3\nmem_low_percent = 50\n"
              "mem_high_percent = 80\nucp_out_of_network_count = 20\nshow_timeplan = 0\n"
              "show_timeplan_vrid = -1\nshow_sequence = 0\nshow_demand = 0\ndebug_SOF = 0\n"
              "debug_timeplan = 0\ndebug_heartbeat = 0\ncross_pol_test_timeout = 300\n"
              "fll_dac_effective_sec = 86400\nshow_frames = 0\nshow_sub_frame_info = 0\n"
              "inroute_map_ttl_sec = 30\nsi_ttl_sec = 90\nlm_ttl_sec = 90\n"
              "power_corr_step_interval = 29297\npower_corr_step_amt = 0.500000\n"
              "freq_corr_step_interval = 29297\nfreq_corr_step_size_df = -1.000000\n"
              "freq_corr_lfo_limit = -1.000000\nfreq_corr_ucp_limit = -1.000000\n"
              "freq_corr_step_amt = 0\nfreq_corr_step_amt_in_freq = -1.000000\n"
              "freq_corr_lfo_upper_thresh = -1.000000\nkeepalive_timeout = 100\n"
              "demod_unlock_tolerance = 15000\n",
              out.Take());
    listed[0] = stats;
    ASSERT_TRUE(layer.StatsCommand(&out, 1, listed));
    // Not every counter starts at 0: the watermarks repeat the parameter defaults 1 and 3,
    // btp_enable starts at 1, and the two stale counts start at -1.
    EXPECT_EQ("rx_packets = 0\nrx_dropped = 0\nrx_lock_status = 0\nrx_crc_traffic = 0\n"
              "rx_crc_acq = 0\ntx_attempts = 0\ntx_packets = 0\ntx_bytes = 0\ntx_dropped = 0\n"
              "tx_low_watermark = 1\ntx_high_watermark = 3\nnum_acq_bursts_dropped = 0\n"
              "btp_enable = 1\nbtp_allocated = 0\nlm_allocated = 0\nnetwork_status = 0\n"
              "oob_allocated = 0\nsi_allocated = 0\nsi_received = 0\nlm_stale_count = -1\n"
              "si_stale_count = -1\nkeepalive_sent = 0\nbtp_dropped_no_si = 0\n"
              "invalid_power_carrier = 0\npulldown = 0\npulldown_fail = 0\n",
              out.Take());
}

TEST_F(OOBBaseTest, StatsCommandSelectsTheTable)
{
    TestLayer layer;
    layer.CountMessage(OOB::kMsgSct);
    layer.Count(OOB::kStatRxPackets);
    Console::MemorySession out;
    // Writable arrays because the command takes char pointers, which a string literal cannot
    // provide.
    char stats[] = "stats", msgstats[] = "msgstats", params[] = "params", other[] = "nope";
    char show[] = "show", key[] = "SCT", reset[] = "reset", pkey[] = "passthru";

    char* shown[] = {msgstats, show, key};
    EXPECT_TRUE(layer.StatsCommand(&out, 3, shown));
    EXPECT_NE(std::string::npos, out.Take().find("SCT = 1"));
    char* param[] = {params, show, pkey};
    EXPECT_TRUE(layer.StatsCommand(&out, 3, param));
    EXPECT_NE(std::string::npos, out.Take().find("passthru = 1"));
    char* cleared[] = {stats, reset};
    EXPECT_TRUE(layer.StatsCommand(&out, 2, cleared));
    EXPECT_EQ(0, layer.StatValue(OOB::kStatRxPackets));
    // The reset covers the named table alone; the message counters are separate and keep their
    // value.
    EXPECT_EQ(1u, layer.MessageCount(OOB::kMsgSct));
    char* unknown[] = {other};
    // False tells the caller that the word names none of the tables. The same result comes back
    // for an empty argument list.
    EXPECT_FALSE(layer.StatsCommand(&out, 1, unknown));
    EXPECT_FALSE(layer.StatsCommand(&out, 0, unknown));
}

TEST_F(OOBBaseTest, LockIndicationsWriteFourLeds)
{
    // The maker has to be registered before the LED object is created, since creation goes through
    // it.
    RegisterLedObjectMaker([] { return std::unique_ptr<LedObject>(new RecordingLeds()); });
    CreateLedObject();
    // Drops anything written while the object was being created, so the lists below hold only the
    // indications.
    RecordingLeds::writes.clear();
    TestLayer layer;
    LED_API_LIB& leds = layer;
    leds.IndicateRxLocked();
    using W = std::vector<std::pair<int, int>>;
    // The network LED is written twice and ends at warning. Both writes are expected, in this
    // order, so leaving out the first one would fail even though the final state is the same.
    EXPECT_EQ((W{{kLedRx, kLedOn}, {kLedTx, kLedOff}, {kLedNetwork, kLedOff},
                 {kLedNetwork, kLedWarning}}),
              RecordingLeds::writes);
    RecordingLeds::writes.clear();
    leds.IndicateRxUnlocked();
    EXPECT_EQ((W{{kLedRx, kLedWarning}, {kLedTx, kLedOff}, {kLedNetwork, kLedOff},
                 {kLedNetwork, kLedWarning}}),
              RecordingLeds::writes);

    // A fault sets the LED only for an error or a warning; states map to LED values and back.
    RecordingLeds::writes.clear();
    leds.SetNetworkFault(LED_API_LIB::kStateOn);
    leds.SetNetworkFault(LED_API_LIB::kStateOff);
    EXPECT_TRUE(RecordingLeds::writes.empty());
    leds.SetNetworkFault(LED_API_LIB::kStateError);
    EXPECT_EQ((W{{kLedNetwork, kLedError}}), RecordingLeds::writes);
    // Mapping a state to an LED value and back has to give the same state for all four, so no two
    // states may share a value.
    for (int state = 0; state < 4; ++state)
        EXPECT_EQ(state, LED_API_LIB::StateOfValue(LED_API_LIB::ValueOfState(state)));
    // A value that belongs to no state reads as state 0.
    EXPECT_EQ(0, LED_API_LIB::StateOfValue(9));
    // The LED object and its maker are shared by the whole process, so both are removed for the
    // tests that follow.
    DestroyLedObject();
    RegisterLedObjectMaker(nullptr);
}

}  // namespace
}  // namespace Corvane
