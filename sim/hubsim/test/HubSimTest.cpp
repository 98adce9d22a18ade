// The hubsim program against the FPGA drivers: the drivers run in an event loop over the
// simulated FPGA and its hub link, hubsim is started as its own process and driven through
// its standard input and output, as the integration tests drive it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>

#include "hw/fpga/RxFPGADriver.h"
#include "hw/fpga/SignalDrivers.h"
#include "hw/fpga/TxFPGADriver.h"
#include "hw/fpga/test/FpgaTestShim.h"
#include "runtime/ByteOrder.h"
#include "runtime/test/RealTimeLoop.h"
#include "runtime/test/TempDir.h"
#include "sim/fpga/HubLink.h"
#include "sim/hubsim/HubSim.h"
#include "sim/hubsim/test/HubSimProcess.h"

namespace Corvane {
namespace {

using namespace Fpga;

bool Readable(int fd)
{
    struct pollfd p = {fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

class HubSimTest : public SimFpgaTest {
protected:
    void SetUp() override
    {
        if (!HubSimProcess::Available())
            GTEST_SKIP() << "no hubsim for this host";
        ASSERT_FALSE(dir.Path().empty());
        std::string path = dir.Path() + FpgaHub::kHubSocketPath;
        ASSERT_TRUE(link.Listen(path));
        pages = dir.Path() + FpgaHub::kBurstPagesPath;
        capture = dir.Path() + "/down.cap";
        ASSERT_TRUE(hubsim.Start({"--socket", path, "--pages", pages, "--capture", capture}));
        ASSERT_TRUE(Until([&] { return link.Connected() && !hubsim.lines.empty(); }));
        EXPECT_EQ(hubsim.lines[0], "connected");
        hubsim.lines.clear();
    }
    bool Until(std::function<bool()> done)
    {
        loop.RunUntil([&] {
            hubsim.Collect();
            return done();
        });
        return done();
    }

    TempDir dir;
    std::string pages, capture;
    RealTimeLoop loop{10, 500};
    SimFpgaHubLink link{fpga, &loop};
    HubSimProcess hubsim;
};

// The whole of a file; empty when it cannot be read.
std::string FileText(const std::string& path)
{
    std::string text;
    if (FILE* file = fopen(path.c_str(), "r")) {
        char chunk[4096];
        for (size_t n; (n = fread(chunk, 1, sizeof chunk, file)) > 0;)
            text.append(chunk, n);
        fclose(file);
    }
    return text;
}

// 100 bytes sent by hubsim reach the shim as one record: the length word 00 00 00 64 and the
// bytes; afterwards the device stops being readable, since the host took the packet. The
// capture holds the packet as it went, device and bytes.
TEST_F(HubSimTest, PacketFromTheHubReachesTheShim)
{
    fpga.AddReceive("/dev/fpga-rx1", 2048, 8);
    RxFPGADriver driver(&loop);
    FpgaTestShim shim;
    Binding binding(driver, shim);
    auto group = MakeGroup("RX1", {{"device_name", "rx1"}});
    ASSERT_TRUE(driver.Configure(group.get()));
    ASSERT_TRUE(driver.IsMapped());

    std::vector<uint8_t> packet(100);
    for (size_t i = 0; i < packet.size(); ++i)
        packet[i] = uint8_t(0xC0 ^ i);
    hubsim.Command("deliver /dev/fpga-rx1 " + HexText(packet.data(), packet.size()));
    ASSERT_TRUE(Until([&] { return shim.received.size() == 1; }));
    std::vector<uint8_t> expected = {0x00, 0x00, 0x00, 0x64};
    expected.insert(expected.end(), packet.begin(), packet.end());
    EXPECT_EQ(shim.received[0], expected);
    EXPECT_EQ(driver.RxBytes(), 104u);
    EXPECT_TRUE(Until([&] { return !Readable(driver.m_fd); }));
    EXPECT_EQ(FileText(capture), "/dev/fpga-rx1 " + HexText(packet.data(), packet.size()) + "\n");

    hubsim.Command("deliver /dev/fpga-rx2 00");
    ASSERT_TRUE(Until([&] { return !hubsim.lines.empty(); }));
    EXPECT_EQ(hubsim.lines[0], "refused deliver no-such-device /dev/fpga-rx2");
}

// A wake-up from hubsim opens the window: hubsim receives the header and the packets, each
// with its run position.
TEST_F(HubSimTest, TdmaWindowReachesTheHub)
{
    fpga.AddTransmit("/dev/fpga-tx", true);
    TxFPGADriver driver(TxFPGADriver::kModeTdma, &loop);
    FpgaTestShim shim;
    Binding binding(driver, shim);
    struct Timeplan {
        void Fill(uint8_t* table)
        {
            StoreBe16(table + kBurstCountOffset, 5);
            table[kBurstValidOffset] = 1;
            StoreBe16(table + kBurstVrIdOffset, 0x3F);
            for (int i = 0; i < 5; ++i)
                StoreBe32(table + kBurstSlotsOffset + 4 * i, kSlotValid | 3 << 8 | 2);
        }
    } timeplan;
    auto* source = new MemberCallback1<Timeplan, uint8_t*>(&timeplan, &Timeplan::Fill);
    driver.SetTimeplanSource(source);
    source->Release();
    auto group = MakeGroup("TX", {{"device_name", "tx"}, {"pulldown_limit", "5"}});
    ASSERT_TRUE(driver.Configure(group.get()));
    driver.SetPullDownLimit(10, 1000);  // the slots in use; the limit stays the configured 5
    SetCount(*driver.GetParams(), TxFPGADriver::kPulldownLimit, 5);
    bool marks[] = {false, true, true, false, true};
    for (int i = 0; i < 5; ++i)
        shim.Queue(2, {uint8_t(0xA0 + i), 0x55}, marks[i]);
    driver.EnableWrite(1);

    hubsim.Command("wakeup /dev/fpga-tx 4 0 0");
    ASSERT_TRUE(Until([&] { return hubsim.lines.size() >= 7; }));
    // The new frame's wake-up time (ioctl 19) first: the hub wakes the driver that often.
    EXPECT_EQ(hubsim.lines[0], "wakeuptime /dev/fpga-tx 255");
    uint32_t header[kTdmaHeaderWords] = {0, 0, 0, 5, 0x03FF0000};
    EXPECT_EQ(hubsim.lines[1], "tdma /dev/fpga-tx " +
                                   HexText(reinterpret_cast<uint8_t*>(header), sizeof header) +
                                   " 5");
    const char* runs[] = {"00000000", "00000001", "00000002", "00000000", "00000001"};
    std::string captured;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        char payload[8];
        snprintf(payload, sizeof payload, "%02x55", 0xA0 + i);
        EXPECT_EQ(hubsim.lines[size_t(2 + i)], "packet /dev/fpga-tx " + std::to_string(i) + " " +
                                                   runs[i] + "eeeeeeeeeeee" + payload);
        captured += std::string("up tdma /dev/fpga-tx ") + runs[i] + "eeeeeeeeeeee" + payload;
        captured += "\n";
    }
    // The capture holds each packet the board wrote, marked upstream; not the write's header.
    EXPECT_EQ(FileText(capture), captured);
    EXPECT_EQ(driver.StatValue(TxFPGADriver::kTxPackets), 5);
    EXPECT_EQ(shim.Live(), 0u);
}

// SCPC: hubsim drains the queue after each write, so more packets than the queue holds go out.
TEST_F(HubSimTest, ScpcPacketsFlowWhileTheHubDrains)
{
    fpga.AddTransmit("/dev/scpc-tx", false, 2);
    TxFPGADriver driver(TxFPGADriver::kModeScpc, &loop);
    FpgaTestShim shim;
    Binding binding(driver, shim);
    auto group = MakeGroup("TX", {});
    ASSERT_TRUE(driver.Configure(group.get()));
    for (uint8_t i = 0; i < 7; ++i)
        shim.Queue(0, {i});
    driver.EnableWrite(1);
    ASSERT_TRUE(Until([&] { return hubsim.lines.size() == 7; }));
    std::string captured;
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(hubsim.lines[size_t(i)],
                  "scpc /dev/scpc-tx 00000007eeeeeeeeeeee0" + std::to_string(i));
        captured += "up scpc /dev/scpc-tx 00000007eeeeeeeeeeee0" + std::to_string(i) + "\n";
    }
    EXPECT_EQ(FileText(capture), captured);
    EXPECT_EQ(driver.StatValue(TxFPGADriver::kTxPackets), 7);
}

// hubsim's start-of-frame signal runs the driver's callback.
TEST_F(HubSimTest, StartOfFrameSignal)
{
    fpga.AddSignal("/dev/tdma-tx_sof");
    TxSOFDriver driver(&loop);
    int calls = 0;
    struct Counter {
        int* calls;
        void Count() { ++*calls; }
    } counter{&calls};
    auto callback =
        CallbackRef<CallbackBuffer>::Adopt(new MemberCallback<Counter>(&counter, &Counter::Count));
    driver.SetCallback(callback.Get());
    auto group = MakeGroup("TX_SOF", {});
    ASSERT_TRUE(driver.Configure(group.get()));
    hubsim.Command("signal /dev/tdma-tx_sof");
    hubsim.Command("signal /dev/tdma-tx_sof 0x13");
    ASSERT_TRUE(Until([&] { return calls == 2; }));
}

// As the firmware, hubsim prints each ready burst event page decoded and frees it; while
// held it leaves the pages busy.
TEST_F(HubSimTest, BurstEventPagesAreTakenAndHeld)
{
    ASSERT_TRUE(fpga.AddBurstPages("/dev/rcs-mac", pages));
    std::unique_ptr<CharDevice> device = fpga.Open("/dev/rcs-mac", O_RDWR);
    ASSERT_NE(nullptr, device);
    auto* area = static_cast<uint32_t*>(device->Map(65568, 0));
    ASSERT_NE(nullptr, area);
    uint32_t* page0 = area;
    page0[1] = 0x80000420;
    page0[2] = 0x35;
    page0[3] = 0x40054C01;  // end of frame at 0x1_0000_0010
    page0[4] = 0x10;
    __atomic_store_n(&page0[0], 0xA0050005u, __ATOMIC_RELEASE);
    ASSERT_TRUE(Until([&] { return hubsim.lines.size() >= 3; }));
    EXPECT_EQ(
        (std::vector<std::string>{"page 0 0xa0050005 2", "event config 0x80000420 0x00000035 0",
                                  "event end 0x40054c01 0x00000010 4294967312"}),
        hubsim.lines);
    EXPECT_EQ(0x40000000u, __atomic_load_n(&page0[0], __ATOMIC_ACQUIRE));

    hubsim.lines.clear();
    hubsim.Command("hold on");
    ASSERT_TRUE(Until([&] { return !hubsim.lines.empty(); }));
    EXPECT_EQ("hold on", hubsim.lines[0]);
    hubsim.lines.clear();
    uint32_t* page1 = area + 16392 / 4;
    page1[1] = 0x80000420;
    page1[2] = 0x36;
    __atomic_store_n(&page1[0], 0xA0060003u, __ATOMIC_RELEASE);
    // Twenty of hubsim's 5 ms looks at the pages.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    Until([&] { return !hubsim.lines.empty() || std::chrono::steady_clock::now() > deadline; });
    EXPECT_TRUE(hubsim.lines.empty()) << "held";
    EXPECT_EQ(0xA0060003u, __atomic_load_n(&page1[0], __ATOMIC_ACQUIRE));
    hubsim.Command("hold off");
    ASSERT_TRUE(Until([&] { return hubsim.lines.size() >= 2; }));
    EXPECT_EQ("hold off", hubsim.lines[0]);
    EXPECT_EQ("page 1 0xa0060003 1", hubsim.lines[1]);
    device->Unmap(area, 65568);
}

// The tool's hex form both ways; anything but digit pairs is refused.
TEST(HubSimHexTest, TextFormBothWays)
{
    const uint8_t bytes[] = {0x00, 0x9f, 0xA0, 0xff};
    EXPECT_EQ(HexText(bytes, sizeof bytes), "009fa0ff");
    struct Case {
        const char* text;
        bool ok;
        std::vector<uint8_t> bytes;
    } cases[] = {{"009fA0FF", true, {0x00, 0x9f, 0xa0, 0xff}},
                 {"", true, {}},
                 {"0", false, {}},
                 {"0g", false, {}},
                 {"+1", false, {}},
                 {" 1", false, {}},
                 {"0x01", false, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<uint8_t> out = {7};
        EXPECT_EQ(ParseHexText(c.text, out), c.ok);
        if (c.ok) {
            EXPECT_EQ(out, c.bytes);
        }
    }
}

}  // namespace
}  // namespace Corvane

namespace Corvane {
namespace {

// hubsim as the TDMA hub (--tdma): its broadcasts reach the board's receive ring, a write of
// the high-priority queue device is decoded, the acquisition response ends the
// acquisition, and "silence" stops the hub.
TEST_F(SimFpgaTest, HubSimPlaysTheTdmaScenario)
{
    if (!HubSimProcess::Available())
        GTEST_SKIP() << "no hubsim for this host";
    TempDir dir;
    RealTimeLoop loop{10, 500};
    SimFpgaHubLink link{fpga, &loop};
    HubSimProcess hubsim;
    std::string scenario = dir.Path() + "/tdma.scenario";
    FILE* file = fopen(scenario.c_str(), "w");
    ASSERT_NE(nullptr, file);
    fputs("did = 0xC0FFEE\nhdlc = 0x123\ntimeslots = 3\n", file);
    fclose(file);
    fpga.AddReceive("/dev/fpga-rx1", 2048, 64);
    fpga.AddWriteOnly("/dev/tx-hpq");
    RxFPGADriver driver(&loop);
    FpgaTestShim shim;
    Binding binding(driver, shim);
    auto group = MakeGroup("RX1", {{"device_name", "rx1"}});
    ASSERT_TRUE(driver.Configure(group.get()));
    auto queue = OpenCharDevice("/dev/tx-hpq", O_WRONLY);
    ASSERT_NE(nullptr, queue);

    std::string path = dir.Path() + FpgaHub::kHubSocketPath;
    ASSERT_TRUE(link.Listen(path));
    ASSERT_TRUE(hubsim.Start({"--socket", path, "--tdma", scenario}));
    auto until = [&](std::function<bool()> done) {
        loop.RunUntil([&] {
            hubsim.Collect();
            return done();
        });
        return done();
    };
    auto printed = [&](const std::string& line) {
        for (const std::string& l : hubsim.lines)
            if (l == line)
                return true;
        return false;
    };
    ASSERT_TRUE(until([&] { return shim.received.size() >= 5; }));
    // The length word, then the broadcast header and the SCT.
    const std::vector<uint8_t>& first = shim.received[0];
    ASSERT_GT(first.size(), 12u);
    EXPECT_EQ((std::vector<uint8_t>{0x7F, 0xFF, 0x7F, 0xFC, 0x00, 0x00}),
              std::vector<uint8_t>(first.begin() + 4, first.begin() + 10));
    EXPECT_EQ(272, LoadBe16(&first[12]));

    std::vector<uint8_t> response = {0, 0, 0, 0x12, 0, 0, 0, 0, 0, 0, 0x00, 0x07,
                                     0x81, 0x23, 0x7F, 0xF4, 0, 0, 0, 0, 0x01, 0x2E};
    ASSERT_EQ(ssize_t(response.size()), queue->Write(response.data(), response.size()));
    ASSERT_TRUE(until([&] { return printed("tdma phase in_network"); }));
    EXPECT_TRUE(printed("burst acq /dev/tx-hpq 81237ff400000000012e"));
    hubsim.Command("silence");
    hubsim.Command("tdma state");
    ASSERT_TRUE(until([&] {
        for (const std::string& l : hubsim.lines)
            if (l.rfind("tdma phase silent frames ", 0) == 0)
                return true;
        return false;
    }));
    EXPECT_EQ(0, hubsim.Stop());
}

// hubsim as the SCPC hub (--scpc): its link maintenance reaches the board's receive ring,
// the first keep-alive written to the SCPC device puts the remote in the network, an ACM
// status message is read out, and the hub's commands answer.
TEST_F(SimFpgaTest, HubSimPlaysTheScpcScenario)
{
    if (!HubSimProcess::Available())
        GTEST_SKIP() << "no hubsim for this host";
    TempDir dir;
    RealTimeLoop loop{10, 500};
    SimFpgaHubLink link{fpga, &loop};
    HubSimProcess hubsim;
    std::string scenario = dir.Path() + "/scpc.scenario";
    FILE* file = fopen(scenario.c_str(), "w");
    ASSERT_NE(nullptr, file);
    fputs("did = 0xC0FFEE\nhdlc = 0x123\ngroup = 3\n", file);
    fclose(file);
    fpga.AddReceive("/dev/fpga-rx1", 2048, 64);
    fpga.AddTransmit("/dev/scpc-tx", false, 64);
    RxFPGADriver driver(&loop);
    FpgaTestShim shim;
    Binding binding(driver, shim);
    auto group = MakeGroup("RX1", {{"device_name", "rx1"}});
    ASSERT_TRUE(driver.Configure(group.get()));
    auto tx = OpenCharDevice("/dev/scpc-tx", O_WRONLY);
    ASSERT_NE(nullptr, tx);

    std::string path = dir.Path() + FpgaHub::kHubSocketPath;
    ASSERT_TRUE(link.Listen(path));
    ASSERT_TRUE(hubsim.Start({"--socket", path, "--scpc", scenario}));
    auto until = [&](std::function<bool()> done) {
        loop.RunUntil([&] {
            hubsim.Collect();
            return done();
        });
        return done();
    };
    auto printed = [&](const std::string& line) {
        for (const std::string& l : hubsim.lines)
            if (l == line)
                return true;
        return false;
    };
    // SCT, FCT, TCT, then the link maintenance (type 276).
    ASSERT_TRUE(until([&] { return shim.received.size() >= 4; }));
    ASSERT_GT(shim.received[3].size(), 12u);
    EXPECT_EQ(276, LoadBe16(&shim.received[3][12]));

    std::vector<uint8_t> keepalive = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x07,
                                      0x81, 0x23, 0x7F, 0xF8, 0, 0, 0, 0, 0, 1};
    ASSERT_EQ(ssize_t(keepalive.size()), tx->Write(keepalive.data(), keepalive.size()));
    ASSERT_TRUE(until([&] { return printed("scpc-hub phase in_network"); }));
    EXPECT_TRUE(printed("burst keepalive /dev/scpc-tx 81237ff8000000000001"));

    std::vector<uint8_t> acm(10 + 2 + 46, 0);
    StoreBe16(&acm[12], 0x8123);
    StoreBe32(&acm[14], 0x7FD80000);
    StoreBe32(&acm[18], 1250);
    acm[22] = 4;
    acm[24] = 2;
    ASSERT_EQ(ssize_t(acm.size()), tx->Write(acm.data(), acm.size()));
    ASSERT_TRUE(until([&] {
        return printed("acm 123 snr 12.50 headroom 4 antenna 0 block 2 deltas 0,0,0,0,0,0,0,0");
    }));

    hubsim.Command("scpc-hub ucp off");
    hubsim.Command("scpc-hub silence");
    hubsim.Command("scpc-hub state");
    ASSERT_TRUE(until([&] {
        for (const std::string& l : hubsim.lines)
            if (l.rfind("scpc-hub phase silent seconds ", 0) == 0)
                return true;
        return false;
    }));
    EXPECT_EQ(0, hubsim.Stop());
}

}  // namespace
}  // namespace Corvane
