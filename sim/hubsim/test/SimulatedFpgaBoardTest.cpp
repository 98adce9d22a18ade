// The simulated board's FPGA as the program gets it: chosen only under a system root, its
// devices at the paths the drivers open, the hub socket under the root from the first open.
#include "sim/fpga/SimulatedFpgaBoard.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "hw/fpga/FpgaIoctl.h"
#include "hw/fpga/RxFPGADriver.h"
#include "hw/fpga/test/FpgaTestShim.h"
#include "runtime/test/RealTimeLoop.h"
#include "runtime/test/TempDir.h"
#include "sim/fpga/HubLink.h"
#include "sim/hubsim/HubSim.h"

namespace Corvane {
namespace {

struct NoFrames : HubSimHandler {
    void OnFrameFromRemote(const RemoteFrame&) override {}
};

class SimulatedFpgaBoardTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir.Path().empty()); }
    void TearDown() override
    {
        ResetSimulatedFpgaBoard();
        unsetenv("SORVIK_SYSROOT");
    }
    TempDir dir;
    RealTimeLoop loop{10, 200};
};

TEST_F(SimulatedFpgaBoardTest, WithoutASystemRootTheLinuxDevicesStay)
{
    unsetenv("SORVIK_SYSROOT");
    EXPECT_FALSE(InstallSimulatedFpgaBoard());
    errno = 0;
    EXPECT_EQ(OpenCharDevice("/dev/fpga-rx1", O_RDWR), nullptr);  // this host has no FPGA
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(SimulatedFpgaBoardLink(), nullptr);
}

TEST_F(SimulatedFpgaBoardTest, UnderASystemRootTheDriversGetTheSimulatedDevices)
{
    setenv("SORVIK_SYSROOT", dir.Path().c_str(), 1);
    ASSERT_TRUE(InstallSimulatedFpgaBoard());
    SetSimulatedFpgaBoardLoop(&loop);
    std::string socket = dir.Path() + FpgaHub::kHubSocketPath;
    EXPECT_NE(::access(socket.c_str(), F_OK), 0) << "nothing before the first open";

    // The receive driver with the board's options finds its ring.
    RxFPGADriver driver(&loop);
    FpgaTestShim shim;
    Binding binding(driver, shim);
    auto group = MakeGroup("RX1", {{"device_name", "rx1"}});
    ASSERT_TRUE(driver.Configure(group.get()));
    EXPECT_TRUE(driver.IsMapped());
    ASSERT_NE(SimulatedFpgaBoardLink(), nullptr);
    EXPECT_EQ(::access(socket.c_str(), F_OK), 0);

    // Every node of the board opens, the ring devices with their rings.
    struct Node {
        const char* path;
        uint16_t ring;  // descriptors; 0: not a ring
    } nodes[] = {{"/dev/fpga-rx2", 64},    {"/dev/scpc-btp-rx", 16}, {"/dev/fpga-sof", 16},
                 {"/dev/fpga-tx", 0},      {"/dev/scpc-tx", 0},      {"/dev/tdma-tx_sof", 0},
                 {"/dev/tdma-btp_req", 0}, {"/dev/mcd-int", 0},      {"/dev/mcast-fp-rx", 0}};
    for (const Node& node : nodes) {
        SCOPED_TRACE(node.path);
        auto device = OpenCharDevice(node.path, O_RDWR);
        ASSERT_NE(device, nullptr);
        Fpga::BDRingInfo info{};
        EXPECT_EQ(device->Ioctl(Fpga::IOCTL_RX_RING_INFO, &info) == 0, node.ring != 0);
        if (node.ring) {
            EXPECT_EQ(info.descriptor_count, node.ring);
            EXPECT_EQ(info.buffer_size, 2048);
        }
    }
    auto interrupt = OpenCharDevice("/dev/mcd-int", O_RDONLY);
    EXPECT_EQ(interrupt->Ioctl(Fpga::IOCTL_MCD_GET_MASK, nullptr), 0x13);

    // The hub reaches the driver through the socket under the root.
    NoFrames frames;
    HubSim hub(&frames);
    ASSERT_TRUE(hub.Connect(socket, 0));
    uint8_t packet[] = {1, 2, 3};
    ASSERT_TRUE(hub.SendFrameToRemote("/dev/fpga-rx1", packet, sizeof packet));
    loop.RunUntil([&] { return shim.received.size() == 1; });
    ASSERT_EQ(shim.received.size(), 1u);
    EXPECT_EQ(shim.received[0], (std::vector<uint8_t>{0, 0, 0, 3, 1, 2, 3}));
}

}  // namespace
}  // namespace Corvane
