/*
 * Runs the device on simulated boards of three families, with scripted devices answering the lock
 * and counter questions and files standing in for the counter registers. Up builds a board from a
 * model and option text; the helpers then send events, step the loop by hand and collect the
 * errors it reports. The scripted answers read the fixture's fields when they are asked, so a test
 * steers the loop by changing locked or ncr_counter between ticks.
 */
#include "tx/lfc/LFCDevice.h"

#include <cstdlib>
#include <filesystem>

#include "config/Options.h"
#include "hw/DeviceFactory.h"
#include "hw/HwConsole.h"
#include "runtime/test/LogCapture.h"
#include "runtime/test/TextSink.h"
#include "tx/common/test/TxTestBoard.h"
#include "tx/lfc/LFCConfig.h"
#include "tx/lfc/LFCCtrl.h"

namespace Corvane {
namespace {

constexpr int kZentaModel = 103;
constexpr int kPellamModel = 128;
constexpr int kOstroModel = 139;

// A timer manager that schedules nothing: a started timer shows as active, but no tick comes from
// it, so the tests keep the tick count in their own hands.
class ScheduleNothing : public Timer::Manager {
public:
    ScheduleNothing() : Manager("test", 2) {}
    bool Reschedule() override { return true; }
};

class LFCTest : public TxTestBoard {
protected:
    void Up(int model, const std::string& options, const char* mode = kTdmaOptions)
    {
        devices.clear();  // the previous board's are gone
        for (const char* dir : {"/proc/fpga/pcibrd/fast-fll/", "/proc/fpga/pci/brd-ctrl/fast-fll/",
                                "/proc/fpga/pci/brd-ctrl/50m-fro/"})
            MakeDirs(dir);
        Program(model, (std::string(mode) + options).c_str(), [this] {
            RegisterLfcDevice();
            // The modem-control interface records what it is sent too.
            RegisterDeviceMaker("ExtDevice", [this](BoardCtrl* owner, int id, int type) {
                // The raw pointer is noted before ownership moves to the board, so it is valid
                // only while that board exists; hence the clear at the top of Up.
                auto device = std::make_unique<ScriptedDevice>(owner, id, type);
                devices[id] = device.get();
                return std::unique_ptr<Device>(std::move(device));
            });
        });
        devices.at(DEV_RX1_AMBRETT)->On(E_Event_GetNcrAdjust, [this](void* d) {
            EventBlock::Write(d, Slots::kWord0, ncr_counter);
        });
        // A board may have only one of the two lock devices, so each is scripted if it is present.
        // The id is kept so that a test can tell which one was asked.
        for (int id : {DEV_RX1_EXPPCI, DEV_RX1_RXCTRL})
            if (devices.count(id))
                devices.at(id)->On(E_Event_GetNCRLockStatus, [this, id](void* d) {
                lock_asked_of = id;
                EventBlock::Write(d, Slots::kByte0, uint8_t{locked});
            });
    }
    LFCDevice* Device21() const { return dynamic_cast<LFCDevice*>(board->GetDevice(DEV_TX_LFC)); }
    LFCCtrl* Lfc() const { return Device21()->GetControl(); }

    bool Send21(int event, EventBlock& block)
    {
        return board->SendEvent(event, DEV_COMMON_EXT, DEV_TX_LFC, block.Data());
    }
    void TimeSync()
    {
        EventBlock block;
        block.Set(Slots::kByte0, uint8_t{1});
        EXPECT_TRUE(Send21(E_Event_SetTimeSyncLFO, block));
    }
    void RefFrequency(uint32_t hz)
    {
        EventBlock block;
        block.Set(Slots::kWord0, hz);
        EXPECT_TRUE(Send21(E_Event_SetLfcRefClock, block));
    }
    void Ticks(int n)
    {
        // The clock moves before the call, so the first tick of a test is at 1000 ms. OnTimer is
        // called directly, which runs the loop even when its timer is not active.
        for (int i = 0; i < n; ++i)
            Lfc()->OnTimer(now += 1000);
    }
    // The simulated board's counter files.
    void CopyCounters()
    {
        // The variable has to name the source tree. When it is missing, ASSERT_NE returns from
        // this helper, not from the calling test, which goes on without the files.
        const char* source = getenv("SORVIK_SOURCE_DIR");
        ASSERT_NE(nullptr, source);
        for (const char* dir : {"/proc/fpga/pcibrd/fast-fll", "/proc/fpga/pci/brd-ctrl/fast-fll",
                                "/proc/fpga/pci/brd-ctrl/50m-fro"}) {
            MakeDirs(std::string(dir) + "/");
            // Existing files are overwritten, so a test that wants its own counts stores them
            // after this call.
            std::filesystem::copy(std::string(source) + "/sim/board" + dir, m_root + dir,
                                  std::filesystem::copy_options::recursive |
                                      std::filesystem::copy_options::overwrite_existing);
        }
    }
    std::string Console(std::vector<std::string> words)
    {
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(&w[0]);
        TextSink out;
        LFCDevice::Command(out, static_cast<int>(argv.size()), argv.data());
        return out.text;
    }
    // The clock errors reported, to device 1 (TDMA) or 28 (SCPC), as (tick index, ppb).
    std::vector<std::pair<int, int32_t>> Reports(int receiver, int event, int ticks)
    {
        std::vector<std::pair<int, int32_t>> out;
        for (int tick = 1; tick <= ticks; ++tick) {
            // The record is emptied before each tick, so what is found afterwards belongs to that
            // tick. The index starts at 1 with each call, not with the board.
            devices.at(receiver)->events.clear();
            Ticks(1);
            for (const auto& e : devices.at(receiver)->events)
                if (e.event == event)
                    out.push_back({tick, EventBlock::Read(e.block, Slots::kInt0)});
        }
        return out;
    }

    uint32_t ncr_counter = 1000;
    bool locked = true;
    int lock_asked_of = 0;
    uint32_t now = 0;
};

// Checks the setting from both sides: event 47 must answer it, and the timer must follow it unless
// the poll period is 0 or less.
TEST_F(LFCTest, EnableAlgoDecidesTheTimerAndEvent47)
{
    struct Case {
        int model;
        const char* options;
        bool enabled;
        bool timer = enabled;  // a poll period of 0 or less starts no timer
    } cases[] = {
        {kZentaModel, "", false},  // not DVB-S2 and not family 4
        {kZentaModel, "[OPTIONS_FILE]\nproduct_mode = dvbs2\n", true},
        {kPellamModel, "", true},
        {kPellamModel, "[LOCAL_FREQ_CTRL]\nenable_algo = 0\n", false},
        {kOstroModel, "[LOCAL_FREQ_CTRL]\nenable_algo = 1\n", true},
        {kPellamModel, "[LOCAL_FREQ_CTRL]\npoll_timeout = 0\n", true, false},
        {kPellamModel, "[LOCAL_FREQ_CTRL]\npoll_timeout = -5\n", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.model) + " " + c.options);
        Up(c.model, c.options);
        ScheduleNothing manager;
        EventBlock mgr;
        mgr.Set(ManagerEvent::kManager, static_cast<Timer::Manager*>(&manager));
        EXPECT_TRUE(Send21(E_Event_SetMgr, mgr));
        EventBlock enabled;
        EXPECT_TRUE(Send21(E_Event_isLFOEnabled, enabled));
        EXPECT_EQ(c.enabled, enabled.Get(Slots::kByte0) != 0);
        EXPECT_TRUE(Device21()->ActivateTimer());
        EXPECT_EQ(c.timer, Lfc()->IsActive());
        // A disabled loop asks nothing on a tick.
        Ticks(1);
        // The two enabled cases without a timer still ask for the lock, since Ticks does not go
        // through the timer.
        EXPECT_EQ(c.enabled, lock_asked_of != 0);
        // The manager lives for this pass of the loop alone, so the timer is taken down before it
        // goes.
        Lfc()->Deactivate();
        board->Release();
        board = nullptr;
        lock_asked_of = 0;
    }
}

TEST_F(LFCTest, FamilyMakesItsControlAndAsksItsLockSource)
{
    struct Case {
        int model;
        int lock_source;
        const char* path;
    } cases[] = {{kZentaModel, DEV_RX1_EXPPCI, "/proc/fpga/pcibrd/"},
                 {kPellamModel, DEV_RX1_RXCTRL, "/proc/fpga/pci/brd-ctrl/"},
                 {kOstroModel, DEV_RX1_RXCTRL, "/proc/fpga/pci/brd-ctrl/"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        Up(c.model, "[LOCAL_FREQ_CTRL]\nenable_algo = 1\n");
        ASSERT_NE(nullptr, Device21()->GetLfcConfig());
        EXPECT_STREQ(c.path, Device21()->GetLfcConfig()->GetPath());
        Ticks(1);
        EXPECT_EQ(c.lock_source, lock_asked_of);
        board->Release();
        board = nullptr;
    }
    // Another family has no local frequency control: nothing to reload or start.
    Options options;
    // Board type 3 is none of the three, so Create makes no control, and the calls after it answer
    // false without using the null owner or the null data.
    LFCDevice other(nullptr, DEV_TX_LFC, 3);
    EXPECT_FALSE(other.Create(&options));
    EXPECT_FALSE(other.Reload());
    EXPECT_FALSE(other.Start());
    EXPECT_FALSE(other.HandleEvent(E_Event_isLFOEnabled, nullptr));
}

// The type sets both values, and an explicit option replaces its own value alone. Type 5 has no
// row and falls back to 3 and 5, as does a missing type.
TEST_F(LFCTest, MobileRemoteTypeSetsToleranceAndWindow)
{
    struct Case {
        const char* options;
        long tolerance, window;
    } cases[] = {
        {"", 3, 5},
        {"[OPTIONS_FILE]\nmobile_remote_type = 1\n", 4, 1},
        {"[OPTIONS_FILE]\nmobile_remote_type = 2\n", 6, 1},
        {"[OPTIONS_FILE]\nmobile_remote_type = 3\n", 12, 1},
        {"[OPTIONS_FILE]\nmobile_remote_type = 4\n", 35, 1},
        {"[OPTIONS_FILE]\nmobile_remote_type = 5\n", 3, 5},
        {"[OPTIONS_FILE]\nmobile_remote_type = 4\n[LOCAL_FREQ_CTRL]\nncr_tick_tolerance = 9\n", 9,
         1},
        {"[OPTIONS_FILE]\nmobile_remote_type = 4\n[LOCAL_FREQ_CTRL]\n"
         "ncr_convergence_window_timeout = 7\n",
         35, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        Up(kPellamModel, c.options);
        EXPECT_EQ(c.tolerance, Lfc()->Param("ncr_tick_tolerance"));
        EXPECT_EQ(c.window, Lfc()->Param("ncr_convergence_window_timeout"));
        board->Release();
        board = nullptr;
    }
    // Type 4 gives a one-tick window: a lock converges on the second tick.
    Up(kPellamModel, "[OPTIONS_FILE]\nmobile_remote_type = 4\n");
    TimeSync();
    Ticks(1);
    EXPECT_EQ(LFCCtrl::kNcrLocked, Lfc()->GetState());
    // Exactly the tolerance of type 4: the limit itself still converges. The statistic is start
    // minus end, 1000 - 1035 = -35.
    ncr_counter += 35;
    Ticks(1);
    EXPECT_EQ(LFCCtrl::kNcrConverged, Lfc()->GetState());
    EXPECT_EQ(-35, Lfc()->Stat("ncr_clk_delta_count"));
}

TEST_F(LFCTest, WindowConvergesWithinTheTolerance)
{
    struct Case {
        int32_t moved;
        bool converged;
    } cases[] = {{3, true}, {-3, true}, {4, false}, {-4, false}, {0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moved);
        Up(kPellamModel, "");
        TimeSync();
        Ticks(1);  // the window starts
        // Unsigned addition wraps, so the second case, -3, takes the counter from 1003 back to
        // 1000, and the loop's start minus end gives 3.
        ncr_counter += static_cast<uint32_t>(c.moved);
        Ticks(4);
        EXPECT_FALSE(Lfc()->IsConverged());
        Ticks(1);  // the fifth tick ends it
        EXPECT_EQ(c.converged, Lfc()->IsConverged());
        EXPECT_EQ(c.converged ? LFCCtrl::kNcrConverged : LFCCtrl::kNcrLocked, Lfc()->GetState());
        EXPECT_EQ(-c.moved, Lfc()->Stat("ncr_clk_delta_count"));
        board->Release();
        board = nullptr;
    }
}

// The lock is asked on each tick, but the loop must not step before event 66, so the counter is
// not read and the state stays unlocked even with a lock.
TEST_F(LFCTest, WithoutTimeSyncOnlyTheLockStatisticsMove)
{
    Up(kPellamModel, "");
    int asked_before = 0;
    devices.at(DEV_RX1_AMBRETT)->On(E_Event_GetNcrAdjust, [&](void*) { ++asked_before; });
    Ticks(10);
    EXPECT_EQ(0, asked_before);
    EXPECT_EQ(LFCCtrl::kNcrUnlocked, Lfc()->GetState());
    EXPECT_EQ(1, Lfc()->Stat("ncr_lock_state"));
    EXPECT_EQ(1000, Lfc()->Stat("ncr_lock_time"));
    locked = false;
    Ticks(1);
    EXPECT_EQ(0, Lfc()->Stat("ncr_lock_state"));
    // The eleventh tick, 11 x 1000 ms. The time of the earlier lock must survive beside it.
    EXPECT_EQ(11000, Lfc()->Stat("ncr_unlock_time"));
    EXPECT_EQ(1000, Lfc()->Stat("ncr_lock_time"));
}

// The countdown of 0 wraps to 4294967295 on its first step, so 50 ticks come nowhere near its end.
// The counter stands still here, so a window that did end would converge and fail the test.
TEST_F(LFCTest, ZeroTickWindowNeverEnds)
{
    Up(kPellamModel, "[LOCAL_FREQ_CTRL]\nncr_convergence_window_timeout = 0\n");
    TimeSync();
    Ticks(50);
    EXPECT_FALSE(Lfc()->IsConverged());
    EXPECT_EQ(LFCCtrl::kNcrLocked, Lfc()->GetState());
}

TEST_F(LFCTest, ConvergedBoardReportsEverySixTicks)
{
    struct Case {
        int model;
        const char* mode;
        int receiver, event;
    } cases[] = {{kZentaModel, kTdmaOptions, DEV_COMMON_EXT, E_Event_DualClkDriftPPB},
                 {kPellamModel, kTdmaOptions, DEV_COMMON_EXT, E_Event_DualClkDriftPPB},
                 {kZentaModel, kScpcOptions, DEV_TX_LFO, E_Event_ScpcDualClkPPB}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.model) + c.mode);
        Up(c.model, "[LOCAL_FREQ_CTRL]\nenable_algo = 1\n", c.mode);
        CopyCounters();
        RefFrequency(10000000);
        TimeSync();
        Ticks(6);  // the first window ends: converged, the first measurement starts
        EXPECT_EQ(LFCCtrl::kNcrConverged, Lfc()->GetState());
        EXPECT_EQ("1", files.Load(std::string(Device21()->GetLfcConfig()->GetPath()) +
                                  "fast-fll/fast-fll-measure-en"));
        // The first measurement started on the tick just before this call, so it ends 6 ticks in.
        // The next starts on that same tick, which gives 12 and 18 with no gap.
        EXPECT_EQ((std::vector<std::pair<int, int32_t>>{{6, 1000}, {12, 1000}, {18, 1000}}),
                  Reports(c.receiver, c.event, 18));
        std::string stats = Console({"lfc", "stats"});
        EXPECT_NE(std::string::npos, stats.find("last_ppb = 1000\n")) << stats;
        EXPECT_NE(std::string::npos, stats.find("NCR State: ncr-converged\n"));
        board->Release();
        board = nullptr;
    }
}

// The Zenta counts that give 1000 ppb with 10 MHz give 5000 with 50 MHz. Another frequency, or
// none, gives 0, and that 0 is still sent, so the expected list holds one entry and is not empty.
TEST_F(LFCTest, ClockErrorByReferenceFrequency)
{
    struct Case {
        int model;
        uint32_t reference;  // 0: no event 408
        int32_t ppb;
    } cases[] = {
        {kZentaModel, 50000000, 5000},
        {kZentaModel, 20000000, 0},
        {kZentaModel, 0, 0},
        // Ostro before event 408 counts from the 50 MHz oscillator files and reports 0.
        {kOstroModel, 0, 0},
        {kOstroModel, 10000000, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.model) + "/" + std::to_string(c.reference));
        Up(c.model, "[LOCAL_FREQ_CTRL]\nenable_algo = 1\n");
        // The copy comes first because it would overwrite the value stored below. 152 is the high
        // half of the count: 152 << 16 = 9961472, to which the low half is added.
        CopyCounters();
        // Ostro's own encoding of the reference count.
        files.Store("/proc/fpga/pci/brd-ctrl/fast-fll/fast-fll-ref-msw", "152");
        if (c.reference)
            RefFrequency(c.reference);
        TimeSync();
        Ticks(6);
        EXPECT_EQ((std::vector<std::pair<int, int32_t>>{{6, c.ppb}}),
                  Reports(DEV_COMMON_EXT, E_Event_DualClkDriftPPB, 6));
        EXPECT_EQ(c.ppb, Lfc()->Stat("last_ppb"));
        board->Release();
        board = nullptr;
    }
}

// Each row breaks one condition of a usable pair of counts. 2157483658 is 2^31 + 10000010, so the
// valid bit is what tells it from the plain 10000010 of the second row.
TEST_F(LFCTest, InvalidCountsEndTheMeasurementWithoutAReport)
{
    struct Case {
        const char* ref;
        const char* fro;
    } cases[] = {
        {"10000000", "2157483658"},    // reference without its valid bit
        {"2157483648", "10000010"},    // oscillator without its valid bit
        {"2147483648", "2157483658"},  // a valid reference count of 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ref);
        Up(kZentaModel, "[LOCAL_FREQ_CTRL]\nenable_algo = 1\ndebug = 1\n");
        CopyCounters();
        files.Store("/proc/fpga/pcibrd/fast-fll/fast-fll-ref-count", c.ref);
        files.Store("/proc/fpga/pcibrd/fast-fll/fast-fll-fro-count", c.fro);
        RefFrequency(10000000);
        TimeSync();
        Ticks(6);
        LogCapture log;
        // Twelve ticks cover the ends of two measurements, on 6 and 12, and neither may send a
        // report.
        EXPECT_TRUE(Reports(DEV_COMMON_EXT, E_Event_DualClkDriftPPB, 12).empty());
        EXPECT_TRUE(log.Has("0:Timed out - No update from firmware after 6 seconds\n"));
        board->Release();
        board = nullptr;
    }
}

// When the lock goes, the measurement has fewer than its 6 ticks left. Had it been kept, its
// report would come by tick 3 after the relock; tick 7 shows a new one, started on tick 1 and
// counted down over ticks 2 to 7.
TEST_F(LFCTest, LosingTheLockAbandonsWindowAndMeasurement)
{
    Up(kPellamModel, "");
    CopyCounters();
    RefFrequency(10000000);
    TimeSync();
    Ticks(6);
    ASSERT_TRUE(Lfc()->IsConverged());
    Ticks(3);  // halfway through the measurement
    locked = false;
    Ticks(1);
    EXPECT_EQ(LFCCtrl::kNcrUnlocked, Lfc()->GetState());
    locked = true;
    // The converged flag survives: a fresh measurement starts at once and reports 6 later.
    EXPECT_EQ((std::vector<std::pair<int, int32_t>>{{7, 1000}}),
              Reports(DEV_COMMON_EXT, E_Event_DualClkDriftPPB, 7));
}

// The values set bits outside the count, which have to be masked off. For Zenta 3221225477 is
// 0xC0000005: bit 31 marks it valid, bit 30 is dropped and 5 is left. For Pellam 65535 and 65537
// give 0x3FFF << 16 | 1; Ostro keeps all 16 high bits and gives 0xFFFF << 16 | 1.
TEST_F(LFCTest, CountersOfEachFamily)
{
    struct Case {
        int model;
        std::vector<std::pair<const char*, const char*>> files;
        bool ref_valid;
        uint32_t ref;
        bool fro_valid;
        uint32_t fro;
    } cases[] = {
        {kZentaModel,
         {{"/proc/fpga/pcibrd/fast-fll/fast-fll-ref-count", "3221225477"},  // bits 31, 30, 0-2
          {"/proc/fpga/pcibrd/fast-fll/fast-fll-fro-count", "1073741829"}},
         true, 5, false, 0},
        {kPellamModel,
         {{"/proc/fpga/pci/brd-ctrl/fast-fll/fast-fll-ref-msw", "65535"},
          {"/proc/fpga/pci/brd-ctrl/fast-fll/fast-fll-ref-lsw", "65537"},
          {"/proc/fpga/pci/brd-ctrl/fast-fll/fast-fll-fro-msw", "16383"},
          {"/proc/fpga/pci/brd-ctrl/fast-fll/fast-fll-fro-lsw", "1"}},
         true, 0x3FFF0001u, false, 0},
        {kOstroModel,
         {{"/proc/fpga/pci/brd-ctrl/fast-fll/fast-fll-ref-msw-valid", "1"},
          {"/proc/fpga/pci/brd-ctrl/fast-fll/fast-fll-ref-msw", "65535"},
          {"/proc/fpga/pci/brd-ctrl/fast-fll/fast-fll-ref-lsw", "65537"},
          {"/proc/fpga/pci/brd-ctrl/50m-fro/msw-valid", "0"},
          {"/proc/fpga/pci/brd-ctrl/50m-fro/msw-meas-cnt", "1"},
          {"/proc/fpga/pci/brd-ctrl/50m-fro/lsw", "2"}},
         true, 0xFFFF0001u, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        Up(c.model, "");
        for (const auto& f : c.files)
            files.Store(f.first, f.second);
        LFCConfig* config = Device21()->GetLfcConfig();
        // No file here yields 77, so a 0 afterwards shows that a failed read clears the count
        // instead of leaving it.
        uint32_t count = 77;
        EXPECT_EQ(c.ref_valid, config->ReadRefCount(&count));
        EXPECT_EQ(c.ref, count);
        count = 77;
        EXPECT_EQ(c.fro_valid, config->ReadFroCount(&count));
        EXPECT_EQ(c.fro, count);
        board->Release();
        board = nullptr;
    }
    // A file that cannot be read is not a count.
    Up(kOstroModel, "");
    std::filesystem::remove(m_root + "/proc/fpga/pci/brd-ctrl/fast-fll/fast-fll-ref-lsw");
    uint32_t count = 77;
    EXPECT_FALSE(Device21()->GetLfcConfig()->ReadRefCount(&count));
    EXPECT_EQ(0u, count);
}

// Follows the command's life: the message before a device has started, the live control in
// between, and the same message once the board is gone.
TEST_F(LFCTest, Console)
{
    {
        TextSink out;
        char word[] = "lfc";
        char* argv[] = {word};
        LFCDevice::Command(out, 1, argv);
        EXPECT_EQ("Invalid Local Frequency Control object\n", out.text);
    }
    // Registered for the commissioning level, in debug mode only.
    static uint32_t s_mask = 0;
    static bool s_debug_only = false;
    // Swapped in before Up, which starts the device and so registers the command; the former
    // registrar is put back right after.
    HwCommandRegistrar previous = SetHwCommandRegistrar(
        [](const char* name, const char*, uint32_t mask, bool debug_only, HwCommandBody, void*) {
            if (std::string(name) == "lfc") {
                s_mask = mask;
                s_debug_only = debug_only;
            }
        });
    Up(kPellamModel, "");
    SetHwCommandRegistrar(previous);
    EXPECT_EQ(4u, s_mask);
    EXPECT_TRUE(s_debug_only);
    EXPECT_EQ("Usage: lfc < params|stats|on|off >\r\n", Console({"lfc", "on"}));
    EXPECT_EQ("Usage: lfc < params|stats|on|off >\r\n", Console({"lfc"}));
    Console({"lfc", "params", "set", "fro_freq_err_measurement_timeout", "2"});
    EXPECT_EQ(2, Lfc()->Param("fro_freq_err_measurement_timeout"));
    std::string params = Console({"lfc", "params"});
    EXPECT_NE(std::string::npos, params.find("fll_dac_tolerance = 25\n")) << params;
    std::string stats = Console({"lfc", "stats"});
    EXPECT_NE(std::string::npos, stats.find("NCR State: ncr-unlocked\n"));
    TimeSync();
    Ticks(1);
    EXPECT_NE(std::string::npos, Console({"lfc", "stats"}).find("NCR State: ncr-locked\n"));
    // A reset zeroes every statistic and lists them; the state is no statistic.
    EXPECT_EQ("ncr_clk_delta_count = 0\nlast_ppb = 0\nncr_lock_state = 0\nncr_unlock_time = 0\n"
              "ncr_lock_time = 0\ncurrent_time = 0\nfll_dac_count = 0\nNCR State: ncr-locked\n",
              Console({"lfc", "stats", "reset"}));
    // Releasing the board destroys the device, whose destructor clears the console's pointer.
    board->Release();
    board = nullptr;
    TextSink out;
    char word[] = "lfc";
    char* argv[] = {word};
    LFCDevice::Command(out, 1, argv);
    EXPECT_EQ("Invalid Local Frequency Control object\n", out.text);
}

}  // namespace
}  // namespace Corvane
