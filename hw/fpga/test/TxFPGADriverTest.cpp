#include "hw/fpga/TxFPGADriver.h"

#include <gtest/gtest.h>

#include <poll.h>

#include "hw/fpga/test/FpgaTestShim.h"
#include "runtime/EventLoop.h"
#include "runtime/test/LogCapture.h"

namespace Corvane {
namespace {

using namespace Fpga;

const char kScpc[] = "/dev/scpc-tx";
const char kTdma[] = "/dev/fpga-tx";

bool Writable(int fd)
{
    struct pollfd p = {fd, POLLOUT, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT);
}

class ScpcTest : public SimFpgaTest {
protected:
    ScpcTest() { fpga.AddTransmit(kScpc, false, 3); }
    EventLoop loop;
    TxFPGADriver driver{TxFPGADriver::kModeScpc, &loop};
    FpgaTestShim shim;
    Binding binding{driver, shim};
};

TEST_F(ScpcTest, WriteLimitScalesWithTheCycleTime)
{
    EXPECT_EQ(driver.ParamWord(TxFPGADriver::kWriteLimit), 10);
    driver.ScaleWriteLimit();
    EXPECT_EQ(driver.ParamWord(TxFPGADriver::kWriteLimit), 20);
    auto group = MakeGroup("TX", {{"cycle_time", "7"}});
    ASSERT_TRUE(driver.Configure(group.get()));
    driver.ScaleWriteLimit();
    EXPECT_EQ(driver.ParamWord(TxFPGADriver::kWriteLimit), 35);
    EXPECT_STREQ(driver.DevicePath(), "/dev/scpc-tx");
}

// The device takes three packets, then refuses: the refused buffer goes first next time.
TEST_F(ScpcTest, RefusedBufferGoesFirstNextTime)
{
    auto group = MakeGroup("TX", {{"device_name", "ignored"}});
    ASSERT_TRUE(driver.Configure(group.get()));
    for (uint8_t i = 1; i <= 5; ++i)
        shim.Queue(0, {i});
    driver.EnableWrite(1);
    EXPECT_EQ(driver.m_flags & FileDescriptorHandler::WRITE, FileDescriptorHandler::WRITE);
    driver.OnWritable();
    auto written = fpga.TakeWritten(kScpc);
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[2].back(), 3);
    EXPECT_EQ(driver.QueueDepth(), 3 + 1);  // the device's queue and the pending buffer
    EXPECT_FALSE(Writable(driver.m_fd));

    fpga.Drain(kScpc);
    EXPECT_TRUE(Writable(driver.m_fd));
    driver.OnWritable();
    written = fpga.TakeWritten(kScpc);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].back(), 4);
    EXPECT_EQ(written[1].back(), 5);
    EXPECT_EQ(driver.StatValue(TxFPGADriver::kTxPackets), 5);
    EXPECT_EQ(driver.StatValue(TxFPGADriver::kTxBytes), 5 * 11);
    EXPECT_EQ(driver.StatValue(TxFPGADriver::kTxDropped), 0);
    // Nothing left: write interest is dropped.
    EXPECT_EQ(driver.m_flags & FileDescriptorHandler::WRITE, 0);
    EXPECT_EQ(shim.Live(), 0u);
}

TEST(PullDownLimitTest, Table)
{
    struct Case {
        const char* what;
        uint32_t slots, frame;
        long initial, increment;
        long limit, wake_up, per_frame;
    } cases[] = {
        {"defaults", 40, 100, 10, 5, 7, 15, 6},
        {"more slots than frame", 150, 100, 10, 5, 16, 10, 10},
        {"frame shorter than the wake-up", 3, 5, 10, 5, 4, 10, 0},
        {"zero increment stops after one pass", 40, 100, 10, 0, 5, 10, 10},
        {"zero initial time taken as 1", 4, 10, 0, 5, 5, 6, 1},
        {"no slots", 0, 100, 10, 5, 1, 55, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TxFPGADriver driver(TxFPGADriver::kModeTdma);
        auto group = MakeGroup("TX", {});
        group->SetValue("wake_up_time_initial", std::to_string(c.initial).c_str());
        group->SetValue("wake_up_time_increment", std::to_string(c.increment).c_str());
        driver.GetParams()->Load(group.get());
        driver.SetPullDownLimit(c.slots, c.frame);
        EXPECT_EQ(driver.ParamWord(TxFPGADriver::kPulldownLimit), c.limit);
        EXPECT_EQ(driver.ParamWord(TxFPGADriver::kWakeUpTimeCurrent), c.wake_up);
        EXPECT_EQ(driver.ParamWord(TxFPGADriver::kNumWakeUpPerFrame), c.per_frame);
    }
}

// Outside the network the maximum governs, in it the nominal count; a state change alone
// keeps the limit computed from the maximum.
TEST(PullDownLimitTest, MaximumAndNominalSlots)
{
    TxFPGADriver driver(TxFPGADriver::kModeTdma);
    driver.SetMaxSlots(40, 100);
    EXPECT_EQ(driver.ParamWord(TxFPGADriver::kPulldownLimit), 7);
    driver.SetNominalSlots(4, 100);  // not in the network: ignored
    EXPECT_EQ(driver.ParamWord(TxFPGADriver::kPulldownLimit), 7);
    driver.SetRemoteState(TxFPGADriver::kInNetwork);
    EXPECT_EQ(driver.ParamWord(TxFPGADriver::kPulldownLimit), 7);
    driver.SetMaxSlots(80, 100);  // in the network: stored only
    EXPECT_EQ(driver.ParamWord(TxFPGADriver::kPulldownLimit), 7);
    driver.SetNominalSlots(4, 100);
    EXPECT_EQ(driver.ParamWord(TxFPGADriver::kPulldownLimit), 3);
    driver.SetRemoteState(1);  // the count in use (4) differs from the maximum (80)
    EXPECT_EQ(driver.ParamWord(TxFPGADriver::kPulldownLimit), 14);
}

// A TDMA transmit driver against the simulated device, fed burst tables by a test source.
class TdmaTest : public SimFpgaTest {
protected:
    TdmaTest()
    {
        fpga.AddTransmit(kTdma, true);
        auto* source = new MemberCallback1<TdmaTest, uint8_t*>(this, &TdmaTest::Fill);
        driver.SetTimeplanSource(source);
        source->Release();  // the driver's reference remains
    }

    // Configures pulldown_limit (and others), then the slot count in use.
    void Start(std::initializer_list<std::pair<const char*, const char*>> keys, uint32_t slots)
    {
        auto group = MakeGroup("TX", {{"device_name", "tx"}});
        for (const auto& key : keys)
            group->SetValue(key.first, key.second);
        ASSERT_TRUE(driver.Configure(group.get()));
        long limit = driver.ParamWord(TxFPGADriver::kPulldownLimit);
        driver.SetPullDownLimit(slots, 1000);  // computes a limit of its own...
        SetCount(*driver.GetParams(), TxFPGADriver::kPulldownLimit, limit);  // ...kept fixed
    }
    void Fill(uint8_t* table)
    {
        ++fills;
        sequences.push_back(LoadBe16(table + kBurstSeqOffset));
        StoreBe16(table + kBurstCountOffset, uint16_t(slots.size()));
        table[kBurstValidOffset] = valid;
        StoreBe16(table + kBurstVrIdOffset, assigned_vr);
        for (size_t i = 0; i < slots.size() && i < kBurstSlotMax; ++i)
            StoreBe32(table + kBurstSlotsOffset + 4 * i, slots[i]);
    }
    static uint32_t Slot(uint16_t vr, uint16_t inroute = 3)
    {
        return kSlotValid | uint32_t(inroute) << 8 | vr;
    }
    void Wake(uint16_t frame, uint16_t window, uint16_t depth = 0)
    {
        fpga.WakeUp(kTdma, frame, window, depth);
        driver.OnWritable();
    }
    // Header words of one write and its packets' bytes after the header.
    struct Write {
        uint32_t word[5];
        std::vector<uint8_t> rest;
    };
    Write Take()
    {
        auto written = fpga.TakeWritten(kTdma);
        EXPECT_EQ(written.size(), 1u);
        Write w{};
        if (written.size() != 1 || written[0].size() < kTdmaHeaderBytes)
            return w;
        memcpy(w.word, written[0].data(), kTdmaHeaderBytes);
        w.rest.assign(written[0].begin() + kTdmaHeaderBytes, written[0].end());
        return w;
    }
    long Stat(unsigned which) const { return driver.StatValue(which); }

    EventLoop loop;
    TxFPGADriver driver{TxFPGADriver::kModeTdma, &loop};
    FpgaTestShim shim;
    Binding binding{driver, shim};
    std::vector<uint32_t> slots;
    uint8_t valid = 1;
    uint16_t assigned_vr = 0x3F;
    int fills = 0;
    std::vector<uint16_t> sequences;
};

// A reconfiguration (stack reload) derives the pull-down values again from the slot count
// the timeplan gave, with the new wake-up options; the timeplan does not repeat the count.
TEST_F(TdmaTest, AReconfigurationKeepsTheLimitOfTheSlotCount)
{
    driver.SetMaxSlots(400, 100);
    const long limit = driver.ParamWord(TxFPGADriver::kPulldownLimit);
    const long per_frame = driver.ParamWord(TxFPGADriver::kNumWakeUpPerFrame);
    ASSERT_GT(limit, 1);
    auto group = MakeGroup("TX", {{"device_name", "tx"}});
    ASSERT_TRUE(driver.Configure(group.get()));
    EXPECT_EQ(driver.ParamWord(TxFPGADriver::kPulldownLimit), limit);
    EXPECT_EQ(driver.ParamWord(TxFPGADriver::kNumWakeUpPerFrame), per_frame);
    group->SetValue("wake_up_time_initial", "20");
    ASSERT_TRUE(driver.Configure(group.get()));
    EXPECT_EQ(driver.ParamWord(TxFPGADriver::kWakeUpTimeCurrent), 20);
    EXPECT_EQ(driver.ParamWord(TxFPGADriver::kNumWakeUpPerFrame), 5);
    EXPECT_EQ(driver.ParamWord(TxFPGADriver::kPulldownLimit), 400 / 5 + 1);
}

// Run positions follow the marks the shim writes back; the device gets the header and the
// packets; the pull requests carry the slot's VR and inroute.
TEST_F(TdmaTest, WindowIsWrittenWithRunPositions)
{
    Start({{"pulldown_limit", "5"}}, 10);
    slots.assign(10, Slot(2));
    bool marks[] = {false, true, true, false, true};
    for (int i = 0; i < 5; ++i)
        shim.Queue(2, {uint8_t(0xA0 + i), 0x55}, marks[i]);
    EXPECT_EQ(fpga.Find(kTdma)->gather_count, 10u);  // registered at open

    Wake(0x0104, 0);
    EXPECT_EQ(fills, 1);
    EXPECT_EQ(sequences[0], 0x0104);
    EXPECT_EQ(fpga.Find(kTdma)->gather_count, 6u);
    Write w = Take();
    EXPECT_EQ(w.word[0], 0u);
    EXPECT_EQ(w.word[1], 0u);
    EXPECT_EQ(w.word[2], 0u);
    EXPECT_EQ(w.word[3], 5u);
    EXPECT_EQ(w.word[4], 0x04000000u);  // (0x0401 - 1) << 16: the frame's two bytes swapped
    ASSERT_EQ(w.rest.size(), 5u * 12);
    uint32_t expected_runs[] = {0, 1, 2, 0, 1};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(LoadBe32(&w.rest[size_t(i) * 12]), expected_runs[i]) << i;
        EXPECT_EQ(w.rest[size_t(i) * 12 + 10], 0xA0 + i);
    }
    ASSERT_EQ(shim.pulls.size(), 5u);
    const PullRequest& r = shim.pulls[0];
    EXPECT_EQ(r.Marker(), 1);
    EXPECT_EQ(r.ReliableAllowed(), 1);
    EXPECT_EQ(r.VrId(), 2);
    EXPECT_EQ(r.InrouteId(), 3);
    EXPECT_EQ(r.MeshPermit(), 0);
    EXPECT_EQ(Stat(TxFPGADriver::kTxPackets), 5);
    EXPECT_EQ(Stat(TxFPGADriver::kTxBytes), 60);
    EXPECT_EQ(Stat(TxFPGADriver::kNumTxWakeup), 1);
    EXPECT_EQ(shim.Live(), 0u);
    EXPECT_FALSE(Writable(driver.m_fd));  // until the next wake-up
}

// With the FPGA's queue deeper than twice the limit, the next limit's worth of assigned
// slots is left empty; a pull for the assigned VR that comes back empty leaves that VR's
// later slots empty without pulling, while other VRs are still pulled.
TEST_F(TdmaTest, BackPressureAndExhaustedVr)
{
    Start({{"pulldown_limit", "3"}}, 12);
    slots = {Slot(1), Slot(1), Slot(1), Slot(5), Slot(1), Slot(7), Slot(5), Slot(1), Slot(7)};
    assigned_vr = 5;
    shim.Queue(7, {1});
    shim.Queue(7, {2});
    shim.Queue(1, {3});

    Wake(1, 0, 7);  // depth 7 > 2 x 3
    Write w = Take();
    EXPECT_EQ(w.word[2], 3u);
    EXPECT_EQ(w.word[3], 0u);
    EXPECT_EQ(Stat(TxFPGADriver::kNumBackPressure), 3);
    EXPECT_EQ(Stat(TxFPGADriver::kNumFullQueue), 1);
    EXPECT_EQ(Stat(TxFPGADriver::kMaxQueueDepth), 7);
    EXPECT_TRUE(shim.pulls.empty());

    Wake(1, 1, 6);  // slots 3..5: VR 5 empty, VR 1 gives 3, VR 7 gives 1
    w = Take();
    EXPECT_EQ(w.word[2], 1u);
    EXPECT_EQ(w.word[3], 2u);
    Wake(1, 2, 0);  // slots 6..8: VR 5 again pulled (new write), VR 1 empty, VR 7 gives 2
    w = Take();
    EXPECT_EQ(w.word[2], 2u);
    EXPECT_EQ(w.word[3], 1u);
    std::vector<uint16_t> pulled;
    for (const PullRequest& r : shim.pulls)
        pulled.push_back(r.VrId());
    EXPECT_EQ(pulled, (std::vector<uint16_t>{5, 1, 7, 5, 1, 7}));
}

TEST_F(TdmaTest, ExhaustedAssignedVrIsNotPulledAgainInTheSameWrite)
{
    Start({{"pulldown_limit", "4"}}, 4);
    slots = {Slot(5), Slot(6), Slot(5), Slot(5)};
    assigned_vr = 5;
    shim.Queue(6, {1});
    Wake(2, 0);
    Write w = Take();
    EXPECT_EQ(w.word[2], 3u);
    EXPECT_EQ(w.word[3], 1u);
    std::vector<uint16_t> pulled;
    for (const PullRequest& r : shim.pulls)
        pulled.push_back(r.VrId());
    EXPECT_EQ(pulled, (std::vector<uint16_t>{5, 6}));
    EXPECT_EQ(Stat(TxFPGADriver::kNumPulld), 2);
}

TEST_F(TdmaTest, InvalidTableFilledFrameAndRepeatedWakeUps)
{
    Start({{"pulldown_limit", "2"}}, 4);
    slots = {Slot(1), Slot(1), Slot(1), Slot(1)};
    valid = 0;
    shim.Queue(1, {1});
    Wake(3, 0);
    EXPECT_EQ(Stat(TxFPGADriver::kNumInvalidSlot), 1);
    EXPECT_TRUE(fpga.TakeWritten(kTdma).empty());
    EXPECT_TRUE(shim.pulls.empty());

    valid = 1;
    Wake(4, 0);
    Take();
    driver.OnWritable();  // same frame and window: straight to writing
    Take();
    EXPECT_EQ(fills, 2);
    Wake(4, 1);  // the rest of the 4 slots were used by the two writes
    EXPECT_EQ(Stat(TxFPGADriver::kNumFilledSubframe), 1);
    EXPECT_TRUE(fpga.TakeWritten(kTdma).empty());
    Wake(5, 0);
    EXPECT_EQ(Stat(TxFPGADriver::kNumNewFrames), 3);
    EXPECT_EQ(Stat(TxFPGADriver::kIncompleteFrame), 1);  // frame 3 used none of its slots
    Take();
}

// The slot index never passes the 2048 descriptors of the burst table; a negative limit
// serves nothing.
TEST_F(TdmaTest, SlotIndexBounds)
{
    Start({{"pulldown_limit", "8"}}, 5000);
    slots.assign(kBurstSlotMax, Slot(1));
    Wake(1, 255);  // slot index 2040: the last 8 slots of the table
    Write w = Take();
    EXPECT_EQ(w.word[2], 8u);
    LogCapture log;
    Wake(1, 256);  // slot index 2048: past the table, nothing examined
    EXPECT_FALSE(log.HasPart("slot_index = 2048")) << log.Text();
    w = Take();
    EXPECT_EQ(w.word[2] + w.word[3], 0u);
    EXPECT_EQ(shim.pulls.size(), 8u);

    SetCount(*driver.GetParams(), TxFPGADriver::kPulldownLimit, -3);
    Wake(2, 0);
    w = Take();
    EXPECT_EQ(w.word[2] + w.word[3], 0u);
    EXPECT_EQ(shim.pulls.size(), 8u);
}

// When the device refuses a larger gather count, a write carries no more packets than the
// registered count allows, and the device takes them all.
TEST_F(TdmaTest, WriteStaysWithinTheRegisteredGatherCount)
{
    Start({{"pulldown_limit", "12"}}, 12);
    fpga.Find(kTdma)->gather_refused = true;
    EXPECT_EQ(TxFPGADriver::RegisteredGatherCount(), 10);
    slots.assign(12, Slot(1));
    for (int i = 0; i < 12; ++i)
        shim.Queue(1, {uint8_t(i)});
    Wake(1, 0);
    Write w = Take();
    EXPECT_EQ(w.word[3], 9u);
    EXPECT_EQ(Stat(TxFPGADriver::kTxPackets), 9);
    EXPECT_EQ(Stat(TxFPGADriver::kTxError), 0);
    EXPECT_EQ(shim.Live(), 0u);
}

TEST_F(TdmaTest, WakeUpTimeIsSentAtTheNextNewFrame)
{
    Start({}, 4);
    slots = {Slot(1)};
    EXPECT_EQ(fpga.Find(kTdma)->wake_up_sets, 0u);
    Wake(1, 0);
    EXPECT_EQ(fpga.Find(kTdma)->wake_up_time,
              uint32_t(driver.ParamWord(TxFPGADriver::kWakeUpTimeCurrent)));
    EXPECT_EQ(fpga.Find(kTdma)->wake_up_sets, 1u);
    fpga.TakeWritten(kTdma);
    driver.SetPullDownLimit(40, 100);  // wake-up time 15, applied at the next frame only
    Wake(1, 1);
    EXPECT_EQ(fpga.Find(kTdma)->wake_up_sets, 1u);
    Wake(2, 0);
    EXPECT_EQ(fpga.Find(kTdma)->wake_up_time, 15u);
    EXPECT_EQ(fpga.Find(kTdma)->wake_up_sets, 2u);
}

timeval g_now = {1000, 0};
timeval FakeNow()
{
    return g_now;
}

// Moves the fake clock on by ms and runs one pass of the loop (a timer due now stops it).
struct Stopper : BaseTimer {
    explicit Stopper(EventLoop& loop) : BaseTimer("stopper", &loop), m_loop(loop)
    {
        m_expiry = g_now;
        loop.AddTimer(this);
    }
    void OnExpiry(const timeval&) override { m_loop.m_stop = 1; }
    EventLoop& m_loop;
};
void RunPassAfter(EventLoop& loop, long ms)
{
    g_now = TimevalAddMs(g_now, ms);
    Stopper stop(loop);
    loop.m_stop = 0;
    loop.Run();
}

// A window that cannot be written (its slots all used, or the frame's table invalid) stays
// writable on the device until the next wake-up: the driver drops its write interest rather
// than be told again at every pass, and takes it back half a wake-up time later; data queued
// meanwhile does not take it back early.
TEST_F(TdmaTest, AnUnwritableWindowSleepsUntilTheNextWakeUp)
{
    EventLoopClockFn clock = SetEventLoopClock(FakeNow);
    Start({{"pulldown_limit", "2"}}, 2);
    const long sleep = (driver.ParamWord(TxFPGADriver::kWakeUpTimeCurrent) + 1) / 2;
    ASSERT_GT(sleep, 1);
    slots = {Slot(1), Slot(1)};
    auto has_write = [this] { return (driver.m_flags & FileDescriptorHandler::WRITE) != 0; };
    driver.EnableWrite(0);
    Wake(1, 0);
    Take();
    EXPECT_TRUE(has_write());

    for (uint8_t table_valid : {1, 0}) {
        valid = table_valid;
        if (table_valid)
            Wake(1, 1);  // both slots went to the first window
        else
            Wake(2, 0);
        EXPECT_TRUE(Writable(driver.m_fd)) << int(table_valid);
        EXPECT_FALSE(has_write()) << int(table_valid);
        driver.EnableWrite(0);
        EXPECT_FALSE(has_write()) << int(table_valid);
        RunPassAfter(loop, sleep - 1);
        EXPECT_FALSE(has_write()) << int(table_valid);
        RunPassAfter(loop, 1);
        EXPECT_TRUE(has_write()) << int(table_valid);
    }
    EXPECT_EQ(Stat(TxFPGADriver::kNumFilledSubframe), 1);
    EXPECT_EQ(Stat(TxFPGADriver::kNumInvalidSlot), 1);
    SetEventLoopClock(clock);
}

}  // namespace
}  // namespace Corvane
