// Mesh peer bursts end to end on the second receive chain: the hub in this process sends
// them to the simulated board's /dev/fpga-rx2, the FPGA receive driver and the device shim
// hand them to the mesh receive layer, which drops bad CRCs (counted), samples fills and
// passes bursts for this remote up with their trailer behind the data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "config/Options.h"
#include "hw/fpga/RxFPGADriver.h"
#include "hw/fpga/test/FpgaTestShim.h"
#include "messages/MssgBuf.h"
#include "net/core/DeviceShim.h"
#include "net/core/test/PoolBooks.h"
#include "oob/layer/OOBMesh.h"
#include "runtime/ByteOrder.h"
#include "runtime/test/RealTimeLoop.h"
#include "runtime/test/TempDir.h"
#include "sim/fpga/HubMessage.h"
#include "sim/fpga/SimulatedFpgaBoard.h"
#include "sim/hubsim/HubMeshPeer.h"
#include "sim/hubsim/HubSim.h"
#include "sim/hubsim/test/HubSimProcess.h"

namespace Corvane {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kOwn = 0x0123;
constexpr uint16_t kPeer = 0x0456;
const char kRx2[] = "/dev/fpga-rx2";

class NoFrames : public HubSimHandler {
public:
    void OnFrameFromRemote(const RemoteFrame&) override {}
    void OnRefused(const FpgaHub::HubMessage&) override { ++refused; }
    int refused = 0;
};

// The layer above the mesh layer: what it was offered, with the 36 bytes behind the data.
class Upper : public ::Protocol {
public:
    Upper() : Protocol(string("t58p-upper", false)) {}
    bool PushUp(MssgBuf* buf) override
    {
        data.emplace_back(buf->Data(), buf->Data() + buf->m_length);
        trailers.push_back(OOBTrailer::Read(buf->Data() + buf->m_length));
        MssgBuf::Release(buf, "t58p-upper");
        return true;
    }
    std::vector<Bytes> data;
    std::vector<OOBTrailer> trailers;
};

class MeshPeerRx2Test : public PoolBooksTest {
protected:
    void SetUp() override
    {
        PoolBooksTest::SetUp();
        ASSERT_FALSE(dir.Path().empty());
        setenv("SORVIK_SYSROOT", dir.Path().c_str(), 1);
        ASSERT_TRUE(InstallSimulatedFpgaBoard());
        SetSimulatedFpgaBoardLoop(&loop);
    }
    void TearDown() override
    {
        hub.Close();
        ResetSimulatedFpgaBoard();
        unsetenv("SORVIK_SYSROOT");
        PoolBooksTest::TearDown();
    }
    bool Until(std::function<bool()> done)
    {
        loop.RunUntil([&] {
            hub.Receive();
            return done();
        });
        return done();
    }

    // The second receive chain: driver on /dev/fpga-rx2, shim, the mesh layer in state 3
    // at a receive symbol rate of 2^20 (frequency samples at scale 1), the upper layer.
    void Wire()
    {
        rx.SetInterface(&shim);
        auto group = MakeGroup("RX2", {{"device_name", "rx2"}});
        ASSERT_TRUE(rx.Configure(group.get()));
        mesh.SetUpper(&upper);
        mesh.SetHDLCAddress(kOwn);
        ASSERT_TRUE(options.Parse("[MODEM_PARAMETERS]\nrx2_symrate = 1048576\n", true));
        ASSERT_TRUE(mesh.Reload(&options, OOB::Mesh::kDefaultPacketLength,
                                OOB::Mesh::kDefaultStatusOffset));
        shim.SetUpper(&mesh);
    }
    long Taken() const { return rx.StatValue(RxFPGADriver::kRxPackets); }

    TempDir dir;
    RealTimeLoop loop{10, 2000};
    NoFrames frames;
    HubSim hub{&frames};
    RxFPGADriver rx{&loop};
    FPGAShim shim{"t58p-rx2", MssgBuf::kDefaultHeadroom, 64};
    uint32_t state = 3;
    OOB::Mesh mesh{&state};
    Upper upper;
    Options options;
};

TEST_F(MeshPeerRx2Test, PeerBurstsReachTheMeshLayer)
{
    ASSERT_NO_FATAL_FAILURE(Wire());
    ASSERT_TRUE(hub.Connect(dir.Path() + FpgaHub::kHubSocketPath, 2000));

    // A bad CRC: counted, never passed up.
    ASSERT_TRUE(SendMeshPeerBurst(hub, kRx2, MeshPeerTraffic(kPeer, kOwn, {1, 2, 3}, false)));
    ASSERT_TRUE(Until([&] { return Taken() == 1; }));
    EXPECT_EQ(1u, mesh.CrcErrors());
    EXPECT_TRUE(upper.data.empty());

    // A fill in state 3: one frequency sample (raw -2, negated: +2), nothing passed.
    MeshPeerBurst fill = MeshPeerFill(kPeer);
    fill.frequency = 0xFFFE;
    ASSERT_TRUE(SendMeshPeerBurst(hub, kRx2, fill));
    ASSERT_TRUE(Until([&] { return Taken() == 2; }));
    EXPECT_EQ(1u, mesh.Samples());
    EXPECT_EQ(2, mesh.FrequencySampleSum());
    EXPECT_TRUE(upper.data.empty());

    // A burst for another remote is dropped; one for this remote goes up, trailer behind.
    ASSERT_TRUE(SendMeshPeerBurst(hub, kRx2, MeshPeerTraffic(kPeer, 0x0999, {9})));
    MeshPeerBurst ours = MeshPeerTraffic(kPeer, kOwn, {0xB1, 0xB2, 0xB3});
    ours.snr_quarter_db = 0x3C;
    ours.slot = 5;
    ours.status_bits = 0x15;
    ASSERT_TRUE(SendMeshPeerBurst(hub, kRx2, ours));
    ASSERT_TRUE(Until([&] { return upper.data.size() == 1 && Taken() == 4; }));
    const Bytes& data = upper.data[0];
    ASSERT_EQ(OOB::Mesh::kDefaultPacketLength - 2, data.size());
    Bytes head(data.begin(), data.begin() + 9);
    EXPECT_EQ((Bytes{0x01, 0x23, 0x04, 0x56, 0x00, 0x00, 0xB1, 0xB2, 0xB3}), head);
    const OOBTrailer& t = upper.trailers[0];
    EXPECT_TRUE(t.CrcGood());
    EXPECT_EQ(kPeer, t.Address());
    EXPECT_DOUBLE_EQ(15.0, t.SnrDb());
    EXPECT_EQ(5u, t.Slot());
    EXPECT_EQ((0x15u << 27) | (1u << 26) | 1u, t.word[8]);
    EXPECT_EQ(1u, mesh.CrcErrors());
    EXPECT_EQ(1u, mesh.Samples());
    EXPECT_EQ(0, frames.refused);
    shim.SetUpper(nullptr);
}

// The same through the hubsim tool's commands.
TEST_F(MeshPeerRx2Test, ToolCommandsSendPeerBursts)
{
    if (!HubSimProcess::Available())
        GTEST_SKIP() << "no hubsim for this host";
    ASSERT_NO_FATAL_FAILURE(Wire());
    HubSimProcess hubsim;
    ASSERT_TRUE(hubsim.Start({"--root", dir.Path(), "--wait", "10"}));
    auto until = [&](std::function<bool()> done) {
        loop.RunUntil([&] {
            hubsim.Collect();
            return done();
        });
        return done();
    };
    ASSERT_TRUE(until([&] { return !hubsim.lines.empty(); }));
    ASSERT_EQ("connected", hubsim.lines[0]);

    hubsim.Command("meshpeer /dev/fpga-rx2 0x456 0x123 bad 01");
    hubsim.Command("meshfill /dev/fpga-rx2 0x456 0x7ff9");
    hubsim.Command("meshpeer /dev/fpga-rx2 0x456 0x123 good b1b2b3");
    ASSERT_TRUE(until([&] { return Taken() == 3; }));
    EXPECT_EQ(1u, mesh.CrcErrors());
    EXPECT_EQ(1u, mesh.Samples());
    ASSERT_EQ(1u, upper.data.size());
    EXPECT_EQ((Bytes{0x01, 0x23, 0x04, 0x56, 0x00, 0x00, 0xB1, 0xB2, 0xB3}),
              Bytes(upper.data[0].begin(), upper.data[0].begin() + 9));
    EXPECT_EQ(kPeer, upper.trailers[0].Address());
    EXPECT_EQ(0, hubsim.Stop());
    shim.SetUpper(nullptr);
}

}  // namespace
}  // namespace Corvane
