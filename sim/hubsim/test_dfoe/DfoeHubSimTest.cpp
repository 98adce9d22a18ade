// The features and options exchange between two processes: the remote's DFOE layer in this
// test, on a device shim over the simulated board's SCPC transmit and receive drivers, and
// hubsim as its hub (started with a hub options file) at the other end of the board's hub
// socket. One test: the remote's slave controller is process-wide.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "config/Options.h"
#include "hw/fpga/RxFPGADriver.h"
#include "hw/fpga/TxFPGADriver.h"
#include "hw/fpga/test/FpgaTestShim.h"
#include "link/DfoeLayer.h"
#include "link/FeaturesControllerClient.h"
#include "link/test/DfoeFixtures.h"
#include "net/core/DeviceShim.h"
#include "runtime/test/LoopDrivenManager.h"
#include "runtime/test/RealTimeLoop.h"
#include "runtime/test/TempDir.h"
#include "sim/fpga/HubMessage.h"
#include "sim/fpga/SimulatedFpgaBoard.h"
#include "sim/hubsim/HubSim.h"
#include "sim/hubsim/test/HubSimProcess.h"

namespace Corvane {
namespace {

// The hub's options: its exchange quick enough for a test in real time, the groups pushed
// to the remote, and the process-wide parameters.
const char kHubOptions[] = "[GLOBAL]\nremote_distributor_flush_timeout = 50\n"
                           "[DFOE]\ndfoe_options_only = 0\ndfoe_solicit_interval = 100\n"
                           "dfoe_features_map_interval = 100\ndfoe_options_interval = 100\n"
                           "[RMT_LL]\nwindow = 64\n"
                           "[RMT_UPSTREAM_VR_1]\nrate = 9\n";

const char kRemoteOptions[] = "[DFOE]\ndfoe_options_only = 0\ndfoe_solicit_interval = 100\n"
                              "dfoe_features_rsp_interval = 100\n"
                              "[LL]\nretry = 7\n";

class DfoeHubSimTest : public PoolBooksTest {
protected:
    void SetUp() override
    {
        PoolBooksTest::SetUp();
        if (!HubSimProcess::Available())
            GTEST_SKIP() << "no hubsim for this host";
        ASSERT_FALSE(dir.Path().empty());
        setenv("SORVIK_SYSROOT", dir.Path().c_str(), 1);
        ASSERT_TRUE(InstallSimulatedFpgaBoard());
        SetSimulatedFpgaBoardLoop(&loop);
        WriteHubOptions(kHubOptions);
    }
    void TearDown() override
    {
        ResetSimulatedFpgaBoard();
        unsetenv("SORVIK_SYSROOT");
        PoolBooksTest::TearDown();
    }
    void WriteHubOptions(const std::string& text) { std::ofstream(hub_options) << text; }
    // Runs the loop (at most about 20 s) until done holds.
    bool Until(std::function<bool()> done)
    {
        loop.RunUntil([&] {
            hubsim.Collect();
            return done();
        });
        return done();
    }
    // The first line hubsim printed since `from` that starts with prefix, or "".
    std::string LineFrom(size_t from, const std::string& prefix)
    {
        for (size_t i = from; i < hubsim.lines.size(); ++i)
            if (hubsim.lines[i].compare(0, prefix.size(), prefix) == 0)
                return hubsim.lines[i];
        return "";
    }
    std::string AskHub(const std::string& command, const std::string& answer)
    {
        size_t from = hubsim.lines.size();
        hubsim.Command(command);
        Until([&] { return !LineFrom(from, answer).empty(); });
        return LineFrom(from, answer);
    }

    TempDir dir;
    std::string hub_options = dir.Path() + "/hub.opt";
    RealTimeLoop loop{10, 2000};
    HubSimProcess hubsim;
};

TEST_F(DfoeHubSimTest, TheRemoteReachesReloadedAckedWithTheHubsGroups)
{
    // The remote's satellite column: the DFOE layer on a device shim over the board's
    // receive ring and SCPC transmit queue.
    RxFPGADriver rx(&loop);
    TxFPGADriver tx(TxFPGADriver::kModeScpc, &loop);
    FPGAShim shim("t38-shim", MssgBuf::kDefaultHeadroom, 64);
    rx.SetInterface(&shim);
    tx.SetInterface(&shim);
    shim.Devices::Interface::SetDriver(&tx);
    shim.SetStreamClient(&tx);
    auto rx_group = MakeGroup("RX1", {{"device_name", "rx1"}});
    auto tx_group = MakeGroup("TX", {});
    ASSERT_TRUE(rx.Configure(rx_group.get()));
    ASSERT_TRUE(tx.Configure(tx_group.get()));

    LoopDrivenManager timers(&loop, "t38-remote");
    DfoeLayer remote(false);
    remote.SetLower(&shim);
    shim.SetUpper(&remote);
    remote.SetTimerGroup(&timers);
    RecordingOptionsRequester requester;
    remote.AddOptionsRequester(&requester);
    Options remote_options;
    ASSERT_TRUE(remote_options.Parse(kRemoteOptions, true));
    ASSERT_TRUE(remote.Reload(&remote_options));
    UserTop user;
    user.SetLower(&remote);
    remote.SetUpper(&user);
    EXPECT_FALSE(user.Send(1)) << "user data before the exchange";
    EXPECT_EQ(remote.Count(DfoeLayer::kPushDownRejected), 1);

    ASSERT_TRUE(hubsim.Start(
        {"--root", dir.Path(), "--wait", "10", "--dfoe", hub_options, "--did", "291"}));
    ASSERT_TRUE(Until([&] { return !hubsim.lines.empty(); }));
    ASSERT_EQ(hubsim.lines[0], "connected");
    remote.OnRemoteAcquired();

    FeaturesControllerClient* client = GetDfoeSlaveController();
    ASSERT_TRUE(Until([&] { return remote.IsDataTransfer() && requester.calls > 0; }))
        << client->CurrentStateName();
    EXPECT_STREQ(client->CurrentStateName(), "reloaded_acked");
    EXPECT_FALSE(remote.IsRxEnabled());
    EXPECT_EQ(AskHub("dfoe state", "dfoe state"), "dfoe state acked data_transfer 1");
    // The hub's group over the remote's static one, and the flush time-out the hub adds
    // from its GLOBAL parameters.
    EXPECT_STREQ(requester.last.GetValue("LL", "window"), "64");
    EXPECT_STREQ(requester.last.GetValue("LL", "retry"), "7");
    EXPECT_STREQ(requester.last.GetValue("UPSTREAM_VR_1", "rate"), "9");
    EXPECT_STREQ(requester.last.GetValue("UPSTREAM_VR_1", "flush_timeout"), "50");
    // The hub took every frame of the exchange: none was printed as the remote's data.
    EXPECT_EQ(LineFrom(0, "scpc"), "");

    // User data now goes out, reaches the hub through its layer and is printed there.
    size_t from = hubsim.lines.size();
    ASSERT_TRUE(user.Send(0x01020304));
    ASSERT_TRUE(Until([&] { return !LineFrom(from, "scpc").empty(); }));
    std::string line = LineFrom(from, "scpc /dev/scpc-tx 00000010");
    ASSERT_FALSE(line.empty()) << LineFrom(from, "scpc");
    EXPECT_EQ(line.substr(line.size() - 20), "80010000000001020304");

    // A changed hub file reaches the remote at hubsim's reload; the path opens again.
    WriteHubOptions(std::string(kHubOptions) + "[RMT_ETH0]\nmtu = 1400\n");
    const int calls = requester.calls;
    EXPECT_EQ(AskHub("dfoe reload", "dfoe reloaded"), "dfoe reloaded");
    ASSERT_TRUE(Until([&] { return requester.calls > calls && remote.IsDataTransfer(); }))
        << client->CurrentStateName();
    EXPECT_STREQ(requester.last.GetValue("ETH0", "mtu"), "1400");
    EXPECT_STREQ(requester.last.GetValue("LL", "window"), "64");

    remote.OnRemoteOutOfNetwork();
    EXPECT_FALSE(remote.IsDataTransfer());
    EXPECT_EQ(hubsim.Stop(), 0);
    shim.SetUpper(nullptr);
    remote.SetUpper(nullptr);
    user.SetLower(nullptr);
}

}  // namespace
}  // namespace Corvane
