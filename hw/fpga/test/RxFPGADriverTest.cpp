/*
 * Runs the receive driver against a simulated FPGA device and looks at what arrives in a test
 * shim. A test delivers records to the device, calls OnReadable itself in place of the event loop,
 * and checks the shim's buffers, the driver's counters and the device's own books. Records come
 * through a mapped descriptor ring or through read(), and in both modes go up behind a 4-byte
 * big-endian length. Tests that need a fresh device close the driver first, then reset the
 * simulation, add the device again and configure. The last test swaps the counter files for a
 * table in memory and checks the printed statistics.
 */
#include "hw/fpga/RxFPGADriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <poll.h>
#include <string>
#include <vector>

#include "hw/ValueFile.h"
#include "hw/fpga/test/FpgaTestShim.h"
#include "runtime/EventLoop.h"
#include "runtime/test/LogCapture.h"
#include "runtime/test/TextSink.h"

namespace Corvane {
namespace {

const char kRx1[] = "/dev/fpga-rx1";

// A zero timeout makes this a look at the present state, with no waiting. The POLLIN check is
// needed because poll also returns 1 for an error or a hang-up.
bool Readable(int fd)
{
    struct pollfd p = {fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// Starts with one simulated device, rx1, whose ring has four descriptors. The members' order
// matters: the loop exists before the driver that takes its address, and the binding comes last
// because it refers to both driver and shim, so it is also destroyed first.
class RxDriverTest : public SimFpgaTest {
protected:
    RxDriverTest() { fpga.AddReceive(kRx1, 2048, 4); }

    // May be called again on an open driver. The extra keys join a group that already names rx1.
    bool Configure(std::initializer_list<std::pair<const char*, const char*>> extra = {})
    {
        auto group = MakeGroup("RX1", {{"device_name", "rx1"}});
        for (const auto& key : extra)
            group->SetValue(key.first, key.second);
        return driver.Configure(group.get());
    }
    long Stat(unsigned which) const { return driver.StatValue(which); }

    EventLoop loop;
    RxFPGADriver driver{&loop};
    FpgaTestShim shim;
    Binding binding{driver, shim};
};

TEST_F(RxDriverTest, RingRecordReachesTheShimWithItsLengthWord)
{
    ASSERT_TRUE(Configure());
    EXPECT_TRUE(driver.IsMapped());
    EXPECT_EQ(loop.HandlerCount(), 1);
    EXPECT_FALSE(Readable(driver.m_fd));

    std::vector<uint8_t> packet(100);
    for (size_t i = 0; i < packet.size(); ++i)
        packet[i] = uint8_t(i * 7);
    ASSERT_TRUE(fpga.Deliver(kRx1, packet));
    EXPECT_TRUE(Readable(driver.m_fd));
    driver.OnReadable();

    ASSERT_EQ(shim.received.size(), 1u);
    // The packet's length, 100 or 0x64, as a big-endian word. RxBytes counts this word too, hence
    // 104.
    std::vector<uint8_t> expected = {0x00, 0x00, 0x00, 0x64};
    expected.insert(expected.end(), packet.begin(), packet.end());
    EXPECT_EQ(shim.received[0], expected);
    EXPECT_EQ(driver.RxBytes(), 104u);
    EXPECT_EQ(Stat(RxFPGADriver::kRxPackets), 1);
    EXPECT_EQ(shim.last_request_size, 1540u + 4);  // room for the length word and mtu bytes
    // No buffer that the shim handed out is still outstanding.
    EXPECT_EQ(shim.Live(), 0u);
}

TEST_F(RxDriverTest, LongDescriptorIsCutToTheMtuAndTheIndexWraps)
{
    ASSERT_TRUE(Configure({{"mtu", "64"}}));
    for (int i = 0; i < 6; ++i) {
        // The first record is 200 bytes against an mtu of 64; the others are 11 to 15 bytes filled
        // with their own index. Each is read right after its delivery, so the four descriptors
        // never fill up and no overrun is counted.
        ASSERT_TRUE(fpga.Deliver(kRx1, std::vector<uint8_t>(i == 0 ? 200 : 10 + i, uint8_t(i))));
        driver.OnReadable();
    }
    ASSERT_EQ(shim.received.size(), 6u);
    EXPECT_EQ(LoadBe32(shim.received[0].data()), 64u);
    EXPECT_EQ(shim.received[0].size(), 68u);
    for (int i = 1; i < 6; ++i) {
        EXPECT_EQ(LoadBe32(shim.received[i].data()), uint32_t(10 + i));
        EXPECT_EQ(shim.received[i][4], uint8_t(i));
    }
    // The index wraps at the ring's size: 6 modulo 4 is 2.
    EXPECT_EQ(driver.Ring().ReadIndex(), 2u);  // 6 records through 4 descriptors
    EXPECT_EQ(fpga.Find(kRx1)->overruns, 0u);
}

// Each notification takes at most read_limit records; 0 takes none and says so. A pass
// that stops at a descriptor not yet ready leaves Debug_Read_Cnt as it was.
TEST_F(RxDriverTest, ReadLimitBoundsEachNotification)
{
    struct Case {
        const char* limit;
        int waiting;
        size_t taken;
        long debug_count;
    } cases[] = {{"2", 3, 2, 2}, {"10", 3, 3, 99}, {"0", 3, 0, 0}, {"-1", 1, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        driver.CloseDevice();
        fpga.Reset();
        fpga.AddReceive(kRx1, 2048, 4);
        shim.received.clear();
        ASSERT_TRUE(Configure({{"read_limit", c.limit}}));
        driver.GetStats()->Reset();
        // 99 is a marker that no pass here would store, so an untouched counter can be told from a
        // written one. It has to be set after the reset.
        SetCount(*driver.GetStats(), RxFPGADriver::kDebugReadCnt, 99);
        for (int i = 0; i < c.waiting; ++i)
            fpga.Deliver(kRx1, {1, 2, 3});
        driver.OnReadable();
        EXPECT_EQ(shim.received.size(), c.taken);
        EXPECT_EQ(Stat(RxFPGADriver::kDebugReadCnt), c.debug_count);
    }
}

// Without a buffer from the shim the notification ends; the record waits for the next one.
TEST_F(RxDriverTest, NoBufferLeavesTheRecordWaiting)
{
    ASSERT_TRUE(Configure());
    fpga.Deliver(kRx1, {9, 9});
    // Zero makes the shim refuse the next buffer; the -1 below lifts the limit again.
    shim.allocations_left = 0;
    driver.OnReadable();
    EXPECT_TRUE(shim.received.empty());
    // The descriptor was not consumed, so the device still reports data.
    EXPECT_TRUE(Readable(driver.m_fd));
    shim.allocations_left = -1;
    driver.OnReadable();
    EXPECT_EQ(shim.received.size(), 1u);
}

// Read with read(): the device's records as they come; would-block is not a drop.
TEST_F(RxDriverTest, ReadModeAndTheSofDevice)
{
    struct Case {
        const char* name;
        const char* use_mmap;
    } cases[] = {{"rx1", "0"}, {"SOF", "1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        driver.CloseDevice();
        fpga.Reset();
        std::string path = std::string("/dev/fpga-") + c.name;
        fpga.AddReceive(path, 2048, 4);
        shim.received.clear();
        auto group = MakeGroup("RX1", {{"device_name", c.name}, {"use_mmap", c.use_mmap}});
        ASSERT_TRUE(driver.Configure(group.get()));
        EXPECT_FALSE(driver.IsMapped());
        // The driver did not even ask for a mapping.
        EXPECT_EQ(fpga.Find(path)->map_requests, 0u);
        fpga.Deliver(path, {5, 6, 7});
        driver.OnReadable();
        ASSERT_EQ(shim.received.size(), 1u);
        EXPECT_EQ(shim.received[0], (std::vector<uint8_t>{0, 0, 0, 3, 5, 6, 7}));
        EXPECT_EQ(Stat(RxFPGADriver::kRxDropped), 0);
        // Here the count is stored although the pass ended below the limit, unlike in ring mode,
        // where an early stop leaves it unchanged.
        EXPECT_EQ(Stat(RxFPGADriver::kDebugReadCnt), 1);
    }
}

// A failed ring-information read or mapping closes the device again; every close releases
// the mappings that exist and a reopen maps afresh.
TEST_F(RxDriverTest, RingFailuresCloseAndClosesReleaseMappings)
{
    LogCapture log;
    // The open itself succeeds and the ring query after it fails, so the driver has to undo the
    // open and leave no handler in the loop.
    fpga.Find(kRx1)->fail_ring_info = true;
    EXPECT_FALSE(Configure());
    EXPECT_TRUE(log.Has("0:Error acquiring ring info rx1 \n")) << log.Text();
    EXPECT_FALSE(driver.IsOpen());
    EXPECT_FALSE(fpga.Find(kRx1)->open);
    EXPECT_EQ(loop.HandlerCount(), 0);

    fpga.Find(kRx1)->fail_ring_info = false;
    fpga.Find(kRx1)->fail_map = true;
    EXPECT_FALSE(Configure());
    EXPECT_FALSE(driver.IsOpen());
    EXPECT_EQ(fpga.Find(kRx1)->unmaps, 0u);  // nothing was mapped

    fpga.Find(kRx1)->fail_map = false;
    ASSERT_TRUE(Configure());
    EXPECT_TRUE(driver.IsMapped());
    ASSERT_TRUE(Configure({{"mtu", "1000"}}));  // mtu alone keeps the device open
    EXPECT_EQ(fpga.Find(kRx1)->unmaps, 0u);

    fpga.AddReceive("/dev/fpga-rx2", 2048, 4);
    auto moved = MakeGroup("RX1", {{"device_name", "rx2"}});
    ASSERT_TRUE(driver.Configure(moved.get()));
    // Moving to another device releases both of rx1's mappings. The handler count stays at one, so
    // the old descriptor's handler went when the new one was added.
    EXPECT_EQ(fpga.Find(kRx1)->unmaps, 2u);
    EXPECT_FALSE(fpga.Find(kRx1)->open);
    EXPECT_TRUE(fpga.Find("/dev/fpga-rx2")->open);
    EXPECT_TRUE(driver.IsMapped());
    EXPECT_EQ(loop.HandlerCount(), 1);
}

// Without read_limit a notification takes ten records; a close forgets the mapping.
TEST_F(RxDriverTest, DefaultReadLimitIsTenAndCloseUnmaps)
{
    driver.CloseDevice();
    fpga.Reset();
    // Twelve records have to wait at once, more than the fixture's ring of four can hold.
    fpga.AddReceive(kRx1, 2048, 16);
    ASSERT_TRUE(Configure());
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(fpga.Deliver(kRx1, {uint8_t(i)}));
    driver.OnReadable();
    EXPECT_EQ(shim.received.size(), 10u);
    EXPECT_EQ(Stat(RxFPGADriver::kDebugReadCnt), 10);
    driver.OnReadable();
    // The two records left over by the limit come with the next notification.
    EXPECT_EQ(shim.received.size(), 12u);
    EXPECT_TRUE(driver.IsMapped());
    driver.CloseDevice();
    EXPECT_FALSE(driver.IsMapped());
}

// The receive buffers are asked for with the stack's alignment and the room in front of the
// packet that the alignment leaves after the stack's header and the length word.
TEST_F(RxDriverTest, BuffersCarryTheAlignmentAndTheRoomBeforeThePacket)
{
    ASSERT_TRUE(Configure());
    driver.SetRxAlignment(64, 14);
    ASSERT_TRUE(fpga.Deliver(kRx1, {1, 2, 3}));
    driver.OnReadable();
    ASSERT_EQ(shim.received.size(), 1u);
    EXPECT_EQ(shim.last_alignment, 64u);
    // 46 bytes: with the 4 of the length word and the 14 of the stack's header they add up to the
    // alignment of 64.
    EXPECT_EQ(shim.last_extra, 64u - 14 - 4);
}

// A descriptor whose buffer lies outside the mapping is one dropped packet, counted once,
// and the records behind it still come through.
TEST_F(RxDriverTest, RefusedDescriptorCountsOneDrop)
{
    ASSERT_TRUE(Configure());
    SimFpgaDevice* device = fpga.Find(kRx1);
    ASSERT_TRUE(fpga.Deliver(kRx1, {1, 2, 3}));
    uint32_t word;
    memcpy(&word, device->descriptors + 4 * Fpga::kDescBuffer, 4);
    // Moves the first descriptor's buffer past the end of the buffer area. The change is made
    // after the delivery, which fills in the descriptor, and before the driver reads it; the next
    // record uses the second descriptor and stays intact.
    word += uint32_t(device->buffers_length) + 64;
    memcpy(device->descriptors + 4 * Fpga::kDescBuffer, &word, 4);
    ASSERT_TRUE(fpga.Deliver(kRx1, {4, 5}));
    // This pass ends at the bad descriptor with one drop and its buffer given back. The next pass
    // starts behind it and delivers the second record, so the bad one does not block the ring.
    driver.OnReadable();
    EXPECT_TRUE(shim.received.empty());
    EXPECT_EQ(Stat(RxFPGADriver::kRxDropped), 1);
    EXPECT_EQ(shim.Live(), 0u);
    driver.OnReadable();
    ASSERT_EQ(shim.received.size(), 1u);
    EXPECT_EQ(shim.received[0], (std::vector<uint8_t>{0, 0, 0, 2, 4, 5}));
    EXPECT_EQ(Stat(RxFPGADriver::kRxDropped), 1);
}

TEST_F(RxDriverTest, MissingDeviceFailsWithTheFatalLine)
{
    LogCapture log;
    auto group = MakeGroup("RX1", {{"device_name", "rx9"}});
    EXPECT_FALSE(driver.Configure(group.get()));
    // The 2 is ENOENT, since no rx9 was added to the simulation.
    EXPECT_TRUE(log.HasPart("0:Fatal Error - Could not open device \"/dev/fpga-rx9\": 2 "))
        << log.Text();
    EXPECT_EQ(driver.m_fd, -1);
}

// The statistics table reads each counter file of the two receivers once and prints it in
// its column; a counter that cannot be read shows 0.
TEST_F(RxDriverTest, StatisticsTableShowsEachCounterInItsColumn)
{
    // Serves counter files from a map and notes each path asked for, including those it does not
    // have, so that the test can check the reads as well as the output. Text is cut to the
    // caller's buffer and gets no closing null.
    struct Counters : ValueFiles {
        int Read(const char* path, void* buffer, size_t size) override
        {
            read.push_back(path);
            auto found = values.find(path);
            if (found == values.end())
                return -1;
            size_t n = std::min(size, found->second.size());
            memcpy(buffer, found->second.data(), n);
            return static_cast<int>(n);
        }
        int Write(const char*, const void*, size_t, bool) override { return kValueFileNotOpened; }
        std::map<std::string, std::string> values;
        std::vector<std::string> read;
    } counters;
    // In the order of the printed columns: the received counts are 101 to 106 and the overruns 201
    // to 206, so a value in the wrong column is noticed.
    const char* const kKinds[] = {"rx1/", "btp-rx1/", "rx1/mcast-", "rx2/", "btp-rx2/",
                                  "rx2/mcast-"};
    for (int i = 0; i < 6; ++i) {
        const std::string dir = std::string("/proc/fpga/pci/") + kKinds[i];
        counters.values[dir + "received-cnt"] = std::to_string(101 + i);
        counters.values[dir + "overrun-cnt"] = std::to_string(201 + i);
    }
    // Given for rx2 alone; rx1's file is absent and its column must show 0.
    counters.values["/proc/fpga/pci/rx2/fifo-read-err-cnt"] = "7";
    ValueFiles* previous = SetValueFiles(&counters);
    TextSink out;
    driver.PrintStats(out, false);
    // The previous files go back before the checks, since counters is a local that must not stay
    // installed.
    SetValueFiles(previous);

    EXPECT_NE(std::string::npos,
              out.text.find("BD Count\t\t         101         102         103\t         104"
                            "         105         106\n"))
        << out.text;
    EXPECT_NE(std::string::npos,
              out.text.find("BD Overrun Count\t         201         202         203\t"
                            "         204         205         206\n"))
        << out.text;
    EXPECT_NE(std::string::npos, out.text.find("FIFO Read Err\t\t           0\t\t"
                                               "                           7\n"))
        << out.text;
    // The 13 files with values and the five without make 18 reads. Both lists are sorted because
    // the order of reading does not matter, and they stay vectors so that a file read twice makes
    // them differ.
    std::vector<std::string> expected;
    for (const auto& v : counters.values)
        expected.push_back(v.first);
    for (const char* other : {"rx1/dma-pkt-err-cnt", "rx2/dma-pkt-err-cnt", "rx1/dma-write-err-cnt",
                              "rx2/fifo-write-err-cnt", "rx1/fifo-read-err-cnt"})
        expected.push_back(std::string("/proc/fpga/pci/") + other);
    std::sort(expected.begin(), expected.end());
    std::sort(counters.read.begin(), counters.read.end());
    EXPECT_EQ(expected, counters.read) << "each file once, no other";
}

}  // namespace
}  // namespace Corvane
