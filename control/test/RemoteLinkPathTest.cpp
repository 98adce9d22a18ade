// The link part of the remote stack on the simulated FPGA: packets travel the real chain
// between the satellite column and the FPGA shims (transmit pulled out at the transmit shim,
// unicast and multicast receive from the first receive shim), the mesh rewiring of the
// reload, and the binding of the distributors to the demand scheduler and the pull engine.
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "control/ScpcRemoteSorvikStackMgr.h"
#include "control/TdmaRemoteSorvikStackMgr.h"
#include "control/test/StackFixture.h"
#include "link/core/LinkFrame.h"
#include "oob/AcqTrace.h"
#include "runtime/ByteOrder.h"

namespace Corvane {
namespace {

using testing_support::SimulatedStackTest;

constexpr uint8_t kMarker[] = {'l', 'i', 'n', 'k', '-', 'p', 'a', 't', 'h'};
constexpr uint8_t kExperimentalProtocol = 253;

// Catches what climbs out of the classifier (the layer above it in the column).
class Probe : public ::Protocol {
public:
    Probe() : ::Protocol(string("probe")) {}
    ~Probe() override { Clear(); }
    void Clear()
    {
        for (MssgBuf* buf : packets)
            MssgBuf::Release(buf, "probe");
        packets.clear();
    }
    bool PushUp(MssgBuf* buf) override
    {
        packets.push_back(buf);
        return true;
    }
    std::vector<MssgBuf*> packets;
};

uint16_t HeaderChecksum(const uint8_t* header)
{
    uint32_t sum = 0;
    for (int i = 0; i < 20; i += 2)
        sum += LoadBe16(header + i);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(~sum);
}

// A 20-byte IPv4 header with the marker as its payload.
std::vector<uint8_t> Ipv4Packet(uint32_t source, uint32_t destination)
{
    std::vector<uint8_t> packet(20 + sizeof kMarker, 0);
    packet[0] = 0x45;
    StoreBe16(&packet[2], uint16_t(packet.size()));
    packet[8] = 64;
    packet[9] = kExperimentalProtocol;
    StoreBe32(&packet[12], source);
    StoreBe32(&packet[16], destination);
    StoreBe16(&packet[10], HeaderChecksum(packet.data()));
    memcpy(&packet[20], kMarker, sizeof kMarker);
    return packet;
}

// The link prefix of VLAN 1 (untagged) and IPv4.
std::vector<uint8_t> Prefixed(const std::vector<uint8_t>& ip)
{
    std::vector<uint8_t> packet = {0x00, 0x01, 0x08, 0x00};
    packet.insert(packet.end(), ip.begin(), ip.end());
    return packet;
}

// A 6-byte link header: address word, then a UD control word.
std::vector<uint8_t> UdFrame(uint16_t address_word, const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> frame(LinkFrame::kHeaderSize, 0);
    StoreBe16(&frame[0], address_word);
    frame[2] = LinkFrame::kUD;
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

bool HoldsMarker(const uint8_t* data, uint32_t length)
{
    for (uint32_t i = 0; i + sizeof kMarker <= length; ++i)
        if (memcmp(data + i, kMarker, sizeof kMarker) == 0)
            return true;
    return false;
}

class RemoteLinkPathTest : public SimulatedStackTest {
protected:
    void SetUp() override
    {
        SimulatedStackTest::SetUp();
        OOB::ResetAcqTraces();
        for (const char* dir : {"pkg", "pkg/board-bsp", "dev", "proc", "proc/fpga",
                                "proc/fpga/pci", "proc/fpga/pci/btp", "bin", "lib", "lib/modules",
                                "usr", "usr/sbin"})
            mkdir(BoardPath(dir).c_str(), 0755);  // some exist on the simulated board
        WriteBoardFile("pkg/board-bsp/version", "bsp 2.6.1\n");
        WriteBoardFile("dev/tx-hpq", "");
        WriteBoardFile("proc/fpga/pci/btp/sync-msg-word-offset", "");
        std::string script = WriteBoardFile("usr/sbin/load_fpgas_remote.sh", "#!/bin/sh\n");
        ASSERT_EQ(0, chmod(script.c_str(), 0755));
        m_options.SetValue("UDP_MNC", "listen_sockaddr", "INET;127.0.0.1;0");
        m_options.SetValue("ETH0", "address", "192.168.0.1");
        m_options.SetValue("ETH0", "netmask", "255.255.255.0");
        m_options.SetValue("SAT0", "address", "10.20.0.1");
        m_options.SetValue("SAT0", "netmask", "255.255.255.0");
    }
    void TearDown() override
    {
        m_manager.reset();
        OOB::ResetAcqTraces();
        SimulatedStackTest::TearDown();
    }

    // A started TDMA remote, in the network, with the DFOE gate open and a probe above the
    // classifier.
    TdmaRemoteSorvikStackMgr& StartTdma()
    {
        m_manager = std::make_unique<TdmaRemoteSorvikStackMgr>(&m_keeper);
        EXPECT_TRUE(m_manager->Init(&m_options)) << TakePrinted();
        EXPECT_TRUE(m_manager->ChangeStack(&m_options, &m_options)) << TakePrinted();
        m_manager->GetOobLayer()->SetRemoteState(OOB::kStateInNetwork);
        m_manager->GetTxShim().SetNetworkState(TDMAShim::kInNetwork);
        m_manager->GetDfoe().SetDataTransfer(true);
        m_manager->GetSatelliteColumn().m_classifier.SetUpper(&m_probe);
        return *m_manager;
    }

    // One driver buffer at the first receive shim holding the frame as one record.
    void Receive(const std::vector<uint8_t>& frame)
    {
        FPGAShim& shim = m_manager->GetRx1Shim();
        const uint32_t length = uint32_t(frame.size()) + FPGAShim::kRecordLengthBytes;
        uint8_t* data = shim.AllocateRxBuffer(length, 16, 6);
        ASSERT_NE(data, nullptr);
        StoreBe32(data, uint32_t(frame.size()));
        memcpy(data + FPGAShim::kRecordLengthBytes, frame.data(), frame.size());
        shim.ReceivePacket(data, length);
    }

    // Pulls at the transmit shim until the pull engine's layer of VR 0 has come back empty
    // (the link's own first frame may come first); the layer then stands idle.
    QoS::PullLayer* IdleDefaultLayer()
    {
        QoS::PullLayer* layer = m_manager->GetPullEngine().GetLayer(0);
        for (int pull = 0; layer && pull < 4 && !layer->IsIdle(); ++pull) {
            uint32_t length = 0;
            if (uint8_t* data = m_manager->GetTxShim().DequeueTxPacket(nullptr, &length))
                MssgBuf::Release(DeviceShim::BufferOf(data), "test");
        }
        return layer;
    }
    static MssgBuf* PacketBuffer()
    {
        MssgBuf* buf = MssgBuf::Allocate("test", 128);
        const std::vector<uint8_t> packet = Prefixed(Ipv4Packet(0x0A140001, 0x0A140002));
        memcpy(buf->Data(), packet.data(), packet.size());
        buf->m_length = uint32_t(packet.size());
        return buf;
    }

    bool ProbeHoldsMarker() const
    {
        for (MssgBuf* buf : m_probe.packets)
            if (HoldsMarker(buf->Data(), buf->m_length))
                return true;
        return false;
    }

    std::unique_ptr<TdmaRemoteSorvikStackMgr> m_manager;
    Probe m_probe;
};

TEST_F(RemoteLinkPathTest, APacketDownAtTheVlanLayerIsPulledOutAtTheTransmitShim)
{
    TdmaRemoteSorvikStackMgr& manager = StartTdma();
    Column::Satellite& sat = manager.GetSatelliteColumn();
    MssgBuf* buf = PacketBuffer();
    buf->m_flags |= MssgBuf::kFlagUnreliable;
    ASSERT_TRUE(sat.m_vlan.PushDown(buf));
    EXPECT_FALSE(sat.m_distributor.IsEmpty()) << "queued in the distributor of key 0";

    // The link is still opening: its first frame is the SABME, then the data goes as UD.
    bool found = false;
    for (int pull = 0; pull < 4 && !found; ++pull) {
        uint32_t length = 0;
        uint8_t* data = manager.GetTxShim().DequeueTxPacket(nullptr, &length);
        if (!data)
            continue;
        found = HoldsMarker(data, length);
        MssgBuf::Release(DeviceShim::BufferOf(data), "test");
    }
    EXPECT_TRUE(found) << "the packet never reached the transmit shim";
    EXPECT_GT(manager.GetPullEngine().GetStat(QoS::PullEngine::kNumPulldown), 0);
}

TEST_F(RemoteLinkPathTest, AUnicastFrameAtTheReceiveShimClimbsToTheClassifier)
{
    TdmaRemoteSorvikStackMgr& manager = StartTdma();
    // Any sender address other than the broadcast and control addresses is link traffic.
    Receive(UdFrame(0x8123, Prefixed(Ipv4Packet(0x0A140002, 0x0A140001))));
    EXPECT_TRUE(ProbeHoldsMarker());
    EXPECT_EQ(manager.GetOobLayer()->StatValue(OOB::kStatRxDropped), 0);
}

TEST_F(RemoteLinkPathTest, AMulticastControlFrameTakesTheMulticastPath)
{
    TdmaRemoteSorvikStackMgr& manager = StartTdma();
    // The multicast VLAN layer carries a 2-byte VLAN id before the IPv4 packet.
    EXPECT_EQ(manager.GetMulticastVlan().GetMode(), VLAN::Layer::kTwoByteId);
    std::vector<uint8_t> body = {0x00, 0x01};
    const std::vector<uint8_t> ip = Ipv4Packet(0x0A010101, 0xEF010101);
    body.insert(body.end(), ip.begin(), ip.end());
    Receive(UdFrame(OOB::kAddressControl, body));
    EXPECT_TRUE(ProbeHoldsMarker());
    EXPECT_EQ(manager.GetMulticastDistributor().GetChopStat(
                  QoS::Distributor::Core::kRxPassthruPacket),
              1);
    // A source of 0.0.0.0 stops at the multicast filter.
    m_probe.Clear();
    std::vector<uint8_t> unsourced = {0x00, 0x01};
    const std::vector<uint8_t> bad = Ipv4Packet(0, 0xEF010101);
    unsourced.insert(unsourced.end(), bad.begin(), bad.end());
    Receive(UdFrame(OOB::kAddressControl, unsourced));
    EXPECT_FALSE(ProbeHoldsMarker());
}

TEST_F(RemoteLinkPathTest, MeshReloadRewiresBothWaysAndBack)
{
    m_options.SetValue("OPTIONS_FILE", "is_mesh", "1");
    TdmaRemoteSorvikStackMgr& manager = StartTdma();
    Column::Satellite& sat = manager.GetSatelliteColumn();
    MUX::SATMAC::Up& satmac = manager.GetSatmacMux();
    V3EncryptionSessionController& session = manager.GetSessionController();
    DfoeLayer& dfoe = manager.GetDfoe();
    const struct {
        const char* link;
        ::Protocol* actual;
        ::Protocol* expected;
    } mesh[] = {
        {"mesh link up", sat.mesh.GetUpper(), &sat.lower_stats},
        {"lower stats down", sat.lower_stats.GetLower(), &sat.mesh},
        {"satmac up", satmac.GetUpper(), &sat.mesh},
        {"satmac key 0", satmac.FindMapping(MUX::SATMAC::Up::kOrdinaryKey), &sat.m_ll},
        {"satmac key 1", satmac.FindMapping(MUX::SATMAC::Up::kMeshKey), &sat.mesh},
        {"satmac down", satmac.GetLower(), &session},
        {"dfoe down", dfoe.GetLower(), &session},
        {"session up", session.GetUpper(), &dfoe},
        {"dfoe up", dfoe.GetUpper(), &satmac},
        {"gre down", sat.m_gre.GetLower(), &manager.GetMeshMarker()},
        {"marker down", manager.GetMeshMarker().GetLower(), &sat.m_classifier},
    };
    for (const auto& link : mesh)
        EXPECT_EQ(link.actual, link.expected) << link.link;

    // An ordinary frame (address word bit 15 set) goes through the multiplexer to the link
    // layer and on up.
    Receive(UdFrame(0x8123, Prefixed(Ipv4Packet(0x0A140002, 0x0A140001))));
    EXPECT_TRUE(ProbeHoldsMarker());

    // Without mesh only the transmit side returns to the column's own link.
    m_options.SetValue("OPTIONS_FILE", "is_mesh", "0");
    ASSERT_TRUE(manager.ChangeStack(&m_options, &m_options)) << TakePrinted();
    EXPECT_EQ(sat.m_gre.GetLower(), &sat.m_classifier);
    EXPECT_EQ(dfoe.GetUpper(), &satmac);
}

TEST_F(RemoteLinkPathTest, EveryDistributorUpToKey256IsBoundToTheDemandScheduler)
{
    TdmaRemoteSorvikStackMgr& manager = StartTdma();
    Column::Satellite& sat = manager.GetSatelliteColumn();
    // The column owns what is mapped there.
    auto* last = new QoS::Distributor::Core(nullptr, QoS::Distributor::Core::kRemoteDistributor,
                                            256, false);
    ASSERT_TRUE(sat.dist_down.AddMapping(256, last));
    manager.RebindDemandScheduler();
    // The pull engine, the default distributor and the one under key 256, whose keys are
    // queued in ascending order.
    EXPECT_EQ(manager.GetDemandScheduler().GetSourceCount(), 3);
    EXPECT_EQ(last->GetPeriod(), int32_t(manager.GetFrameLength()));
    Demand::Queue keys = manager.GetDemandScheduler().GetActive();
    std::vector<uint16_t> queued;
    for (; !keys.IsEmpty(); keys.Pop())
        queued.push_back(keys.Front());
    EXPECT_EQ(queued, (std::vector<uint16_t>{0, 256}));
}

TEST_F(RemoteLinkPathTest, DataArrivingActivatesItsVirtualRemote)
{
    TdmaRemoteSorvikStackMgr& manager = StartTdma();
    QoS::PullLayer* layer = IdleDefaultLayer();
    ASSERT_NE(layer, nullptr);
    ASSERT_TRUE(layer->IsIdle());
    ASSERT_TRUE(manager.GetSatelliteColumn().m_distributor.PushDown(PacketBuffer()));
    EXPECT_FALSE(layer->IsIdle());
}

TEST_F(RemoteLinkPathTest, ReactivationNeedsADistributorWithData)
{
    TdmaRemoteSorvikStackMgr& manager = StartTdma();
    Column::Satellite& sat = manager.GetSatelliteColumn();
    QoS::PullLayer* layer = IdleDefaultLayer();
    ASSERT_NE(layer, nullptr);
    ASSERT_TRUE(layer->IsIdle());
    manager.ReactivateVR(0);
    EXPECT_TRUE(layer->IsIdle()) << "the distributor is empty";
    manager.ReactivateVR(7);  // no distributor: nothing at all

    // Queue data without the data-arrived activation, then reactivate.
    sat.m_distributor.SetDataAvailable(nullptr);
    ASSERT_TRUE(sat.m_distributor.PushDown(PacketBuffer()));
    EXPECT_TRUE(layer->IsIdle());
    manager.ReactivateVR(0);
    EXPECT_FALSE(layer->IsIdle());
}

TEST_F(RemoteLinkPathTest, PullLimitOfTheTdmaEngineAndNoneOnScpc)
{
    TdmaRemoteSorvikStackMgr& tdma = StartTdma();
    ASSERT_TRUE(tdma.ReloadTransecTimeplan(100));
    EXPECT_EQ(tdma.GetBurstPayload(), 98u);
    EXPECT_EQ(tdma.GetPullEngine().GetSlotSize(), 96);
    m_manager.reset();
    Console::ResetCommandTree();

    ScpcRemoteSorvikStackMgr scpc(&m_keeper);
    ASSERT_TRUE(scpc.Init(&m_options)) << TakePrinted();
    ASSERT_TRUE(scpc.ChangeStack(&m_options, &m_options)) << TakePrinted();
    ASSERT_TRUE(scpc.ReloadTransecTimeplan(100));
    EXPECT_EQ(scpc.GetPullEngine().GetSlotSize(), 0);
    EXPECT_EQ(scpc.GetSatelliteColumn().m_distributor.GetPayloadSize(), 1500u);
    EXPECT_TRUE(scpc.GetPullEngine().IsControlOrScpc());
}

}  // namespace
}  // namespace Corvane
