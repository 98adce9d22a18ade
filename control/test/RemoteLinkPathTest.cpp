// The link part of the remote stack on the simulated FPGA: packets travel the real chain
// between the satellite column and the FPGA shims (transmit pulled out at the transmit shim,
// unicast and multicast receive from the first receive shim), the mesh rewiring of the
// reload, and the binding of the distributors to the demand scheduler and the pull engine.
#include <sys/stat.h>

#include <cstring>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "control/ScpcRemoteSorvikStackMgr.h"
#include "control/TdmaRemoteSorvikStackMgr.h"
#include "config/BoardIdentity.h"
#include "console/Command.h"
#include "console/Session.h"
#include "control/test/RemotePackets.h"
#include "control/test/StackFixture.h"
#include "link/core/LinkFrame.h"
#include "oob/AcqTrace.h"
#include "runtime/ByteOrder.h"

namespace Corvane {
namespace {

using Console::MemorySession;
using testing_support::HoldsMarker;
using testing_support::Ipv4Packet;
using testing_support::Prefixed;
using testing_support::RemoteStackTest;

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

// A 6-byte link header: address word, then a UD control word.
std::vector<uint8_t> UdFrame(uint16_t address_word, const std::vector<uint8_t>& body)
{
    // Sized once: growing a short vector by insert trips GCC 12's -O3 array-bounds check.
    std::vector<uint8_t> frame(LinkFrame::kHeaderSize + body.size(), 0);
    StoreBe16(&frame[0], address_word);
    frame[2] = LinkFrame::kUD;
    std::copy(body.begin(), body.end(), frame.begin() + LinkFrame::kHeaderSize);
    return frame;
}

class RemoteLinkPathTest : public RemoteStackTest {
protected:
    void SetUp() override
    {
        RemoteStackTest::SetUp();
        OOB::ResetAcqTraces();
    }
    void TearDown() override
    {
        m_manager.reset();
        OOB::ResetAcqTraces();
        RemoteStackTest::TearDown();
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
    bool PullsMarker(int pulls) { return testing_support::PullsMarker(*m_manager, pulls); }
    static MssgBuf* PacketBuffer() { return testing_support::MarkedPacketBuffer(); }

    bool ProbeHoldsMarker() const
    {
        for (MssgBuf* buf : m_probe.packets)
            if (HoldsMarker(buf->Data(), buf->m_length))
                return true;
        return false;
    }

    std::string Run(const std::string& line)
    {
        std::vector<char> buffer(line.begin(), line.end());
        buffer.push_back('\0');
        Console::RootCommand()->Execute(m_session.GetUserLevel(), &m_session, buffer.data());
        return m_session.Take();
    }

    std::unique_ptr<TdmaRemoteSorvikStackMgr> m_manager;
    Probe m_probe;
    MemorySession m_session;
};

TEST_F(RemoteLinkPathTest, APacketDownAtTheVlanLayerIsPulledOutAtTheTransmitShim)
{
    TdmaRemoteSorvikStackMgr& manager = StartTdma();
    Column::Satellite& sat = manager.GetSatelliteColumn();
    const long wakeups = manager.GetTxShim().Count(DeviceShim::kNumPulldownNeeded);
    MssgBuf* buf = PacketBuffer();
    buf->m_flags |= MssgBuf::kFlagUnreliable;
    ASSERT_TRUE(sat.m_vlan.PushDown(buf));
    EXPECT_FALSE(sat.m_distributor.IsEmpty()) << "queued in the distributor of key 0";
    // The distributor's "data waits" travels down the pulled chain to the transmit shim.
    EXPECT_EQ(manager.GetTxShim().Count(DeviceShim::kNumPulldownNeeded), wakeups + 1);

    // The link is still opening: its first frame is the SABME, then the data goes as UD.
    EXPECT_TRUE(PullsMarker(4)) << "the packet never reached the transmit shim";
    EXPECT_GT(manager.GetPullEngine().GetStat(QoS::PullEngine::kNumPulldown), 0);
}

TEST_F(RemoteLinkPathTest, AUnicastFrameAtTheReceiveShimClimbsToTheClassifier)
{
    TdmaRemoteSorvikStackMgr& manager = StartTdma();
    // Any sender address other than the broadcast and control addresses is link traffic.
    Receive(UdFrame(0x8123, Prefixed(Ipv4Packet(0x0A140002, 0x0A140001))));
    EXPECT_TRUE(ProbeHoldsMarker());
    EXPECT_EQ(manager.GetOobLayer()->StatValue(OOB::kStatRxDropped), 0);
    EXPECT_EQ(manager.GetDfoe().Count(DfoeLayer::kPushUp), 1);
}

TEST_F(RemoteLinkPathTest, WithEncryptionOnAndNoKeyNothingPassesTheEncryptionLayer)
{
    m_options.SetValue("ENC", "enc_layer_enabled", "1");
    TdmaRemoteSorvikStackMgr& manager = StartTdma();
    Column::Satellite& sat = manager.GetSatelliteColumn();
    ASSERT_TRUE(manager.GetEncLayer().IsEnabled());
    MssgBuf* buf = PacketBuffer();
    EXPECT_FALSE(sat.m_vlan.PushDown(buf)) << "refused, not sent in clear";
    MssgBuf::Release(buf, "test");
    EXPECT_TRUE(sat.m_distributor.IsEmpty());
    Receive(UdFrame(0x8123, Prefixed(Ipv4Packet(0x0A140002, 0x0A140001))));
    EXPECT_FALSE(ProbeHoldsMarker());
}

// The links the packet tests cannot see: layers that pass traffic unchanged and would not
// be missed if bypassed.
TEST_F(RemoteLinkPathTest, InitWiresTheLinkPartAsTheTablesSay)
{
    TdmaRemoteSorvikStackMgr& manager = StartTdma();
    Column::Satellite& sat = manager.GetSatelliteColumn();
    OOB::Remote* oob = manager.GetOobLayer();
    const struct {
        const char* link;
        ::Protocol* actual;
        ::Protocol* expected;
    } links[] = {
        {"vlan down", sat.m_vlan.GetLower(), &manager.GetEncLayer()},
        {"enc up", manager.GetEncLayer().GetUpper(), &sat.m_vlan},
        {"enc down", manager.GetEncLayer().GetLower(), &sat.dist_down},
        {"dist down up", sat.dist_down.GetUpper(), &manager.GetEncLayer()},
        {"lower stats down", sat.lower_stats.GetLower(), &sat.m_ll},
        {"link up", sat.m_ll.GetUpper(), &sat.lower_stats},
        {"link down", sat.m_ll.GetLower(), &manager.GetDfoe()},
        {"dfoe up", manager.GetDfoe().GetUpper(), &sat.m_ll},
        {"dfoe down", manager.GetDfoe().GetLower(), &manager.GetSessionController()},
        {"session up", manager.GetSessionController().GetUpper(), &manager.GetDfoe()},
        {"session down", manager.GetSessionController().GetLower(), &manager.GetOobc()},
        {"oobc up", manager.GetOobc().GetUpper(), &manager.GetSessionController()},
        {"oobc down", manager.GetOobc().GetLower(), &sat.shim},
        {"shim up", sat.shim.GetUpper(), &manager.GetOobc()},
        {"shim down", sat.shim.GetLower(), &manager.GetPullEngine()},
        {"pull engine up", manager.GetPullEngine().GetUpper(), &sat.shim},
        {"pull engine down", manager.GetPullEngine().GetLower(), oob},
        {"oob up", oob->GetUpper(), &manager.GetPullEngine()},
        {"oob down", oob->GetLower(), &manager.GetTxShim()},
        {"tx shim up", manager.GetTxShim().GetUpper(), oob},
        {"rx1 shim up", manager.GetRx1Shim().GetUpper(), oob},
        {"btp shim up", manager.GetBtpRxShim().GetUpper(), oob},
        {"rx2 shim up", manager.GetRx2Shim().GetUpper(), &manager.GetMeshLayer()},
        {"mesh oob up", manager.GetMeshLayer().GetUpper(), oob},
    };
    for (const auto& link : links)
        EXPECT_EQ(link.actual, link.expected) << link.link;
    // The hub's options reach the pull engine through this manager.
    EXPECT_NE(static_cast<OptionsRequester&>(manager).GetSource(), nullptr);
    // The first HDLC address is the low 16 bits of the serial number.
    const uint16_t address = uint16_t(GetSerialNumber() & 0xFFFF);
    EXPECT_EQ(sat.m_ll.GetStateMgr().GetHDLCAddress(), address);
    EXPECT_EQ(manager.GetSatmacMux().GetOwnId(), address);
    EXPECT_FALSE(manager.GetStatsTimer().IsActive());
    // The session controller's timers run in the column.
    V3EncryptionSessionController& session = manager.GetSessionController();
    session.StartRetxTimer("test");
    EXPECT_TRUE(session.IsRetxTimerRunning());
    session.CancelRetxTimer("test");
}

TEST_F(RemoteLinkPathTest, ConsoleCommandsOfTheLinkPart)
{
    StartTdma();
    m_session.SetUserLevel(Console::kLevelAdmin);
    m_session.StartDebugMode();
    m_session.Take();
    const char* commands[] = {"oobc", "satmac", "pm", "pull_engine", "mcqos"};
    for (const char* command : commands) {
        const std::string out = Run(command);
        EXPECT_FALSE(out.empty()) << command;
        EXPECT_EQ(out.find("nknown"), std::string::npos) << command << ": " << out;
    }
    m_session.StopDebugMode();
    m_session.Take();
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

// The pull engine tells the manager of each empty pull: a VR whose pull came back empty
// while its distributor holds data (here the chain above the engine gives nothing) stays
// active in the engine; with its distributor empty it goes idle.
TEST_F(RemoteLinkPathTest, AnEmptyPullFromAVrThatHoldsDataKeepsItActive)
{
    TdmaRemoteSorvikStackMgr& manager = StartTdma();
    Column::Satellite& sat = manager.GetSatelliteColumn();
    QoS::PullEngine& engine = manager.GetPullEngine();
    QoS::PullLayer* layer = IdleDefaultLayer();
    ASSERT_NE(layer, nullptr);
    ASSERT_TRUE(sat.m_distributor.PushDown(PacketBuffer()));
    ASSERT_FALSE(layer->IsIdle());

    ::Protocol nothing(string("nothing above"));
    ::Protocol* above = engine.GetUpper();
    engine.SetUpper(&nothing);
    const long empty = layer->GetStat(QoS::PullLayer::kNumPulldownEmpty);
    PullRequest request = PullRequest::ForVr(0);
    EXPECT_EQ(nullptr, engine.PullDown(&request));
    EXPECT_GT(layer->GetStat(QoS::PullLayer::kNumPulldownEmpty), empty);
    EXPECT_FALSE(sat.m_distributor.IsEmpty());
    EXPECT_FALSE(layer->IsIdle()) << "its distributor still holds the packet";
    engine.SetUpper(above);

    EXPECT_TRUE(PullsMarker(4)) << "the packet never reached the transmit shim";
    EXPECT_TRUE(IdleDefaultLayer()->IsIdle()) << "its distributor is empty now";
}

TEST_F(RemoteLinkPathTest, TheHubsOptionsReloadThePullEngineAndRebind)
{
    TdmaRemoteSorvikStackMgr& manager = StartTdma();
    Options pushed;
    pushed.SetValue("UPSTREAM_VR_1", "virtual_remote_id", "1");
    static_cast<OptionsRequester&>(manager).OnOptions(pushed);
    EXPECT_NE(manager.GetPullEngine().GetLayer(1), nullptr);
    EXPECT_NE(manager.GetSatelliteColumn().FindDistributor(1), nullptr);
    // The pull engine and the distributors of keys 0 and 1.
    EXPECT_EQ(manager.GetDemandScheduler().GetSourceCount(), 3);

    TakePrinted();
    pushed.SetValue("UPSTREAM_VR_2", "virtual_remote_id_typo", "2");
    manager.ReloadPullEngine(&pushed);
    EXPECT_NE(TakePrinted().find("Fail to reload Pull Engine\n"), std::string::npos);
    EXPECT_EQ(manager.GetDemandScheduler().GetSourceCount(), 3);
    manager.ReloadPullEngine(nullptr);
}

TEST_F(RemoteLinkPathTest, AFailingLayerReloadStopsTheLayersAfterIt)
{
    // The encryption layer cannot make an engine of that name.
    m_options.SetValue("ENC", "enc_layer_enabled", "1");
    m_options.SetValue("ENC", "enc_algorithm", "no-such-cipher");
    // A code whose burst sizes differ from the mesh layer's defaults.
    m_options.SetValue("MODEM_PARAMETERS", "tx_fecrate", "31");
    TdmaRemoteSorvikStackMgr manager(&m_keeper);
    ASSERT_TRUE(manager.Init(&m_options)) << TakePrinted();
    TakePrinted();
    EXPECT_FALSE(manager.ChangeStack(&m_options, &m_options));
    EXPECT_NE(TakePrinted().find("Unable to reload layers\n"), std::string::npos);
    // Done before the layers: the demand binding and the reloaded flag.
    EXPECT_TRUE(manager.IsReloaded());
    ASSERT_NE(manager.GetBurstPayload(), OOB::Mesh::kDefaultPacketLength);
    EXPECT_EQ(manager.GetDemandScheduler().GetSourceCount(), 2);
    // Not reached: the mesh layer's sizes and the multicast VLAN layer's mode.
    EXPECT_EQ(manager.GetMeshLayer().PacketLength(), OOB::Mesh::kDefaultPacketLength);
    EXPECT_EQ(manager.GetMulticastVlan().GetMode(), VLAN::Layer::kPrefixed);
}

// A reload that fails in the column's virtual remotes leaves the distributors of the running
// configuration bound: the demand scheduler asks them for the next frame and a packet of a
// virtual remote still goes out at the transmit shim.
TEST_F(RemoteLinkPathTest, AFailedVirtualRemoteReloadKeepsTheRunningDistributorsBound)
{
    m_options.SetValue("UPSTREAM_VR_0", "virtual_remote_id", "0");
    m_options.SetValue("UPSTREAM_VR_1", "virtual_remote_id", "1");
    m_options.SetValue("SERVICE_LEVEL_1", "virtual_remote_id", "1");
    m_options.SetValue("SERVICE_LEVEL_1", "service_level_id", "0");
    TdmaRemoteSorvikStackMgr& manager = StartTdma();
    // The hub's options give the pull engine its layer of VR 1.
    static_cast<OptionsRequester&>(manager).OnOptions(m_options);
    Column::Satellite& sat = manager.GetSatelliteColumn();
    QoS::Distributor::Core* one = sat.FindDistributor(1);
    ASSERT_NE(one, nullptr);
    ASSERT_EQ(manager.GetDemandScheduler().GetSourceCount(), 3);

    Options broken;
    broken.Assign(m_options);
    broken.SetValue("UPSTREAM_VR_2", "is_mesh", "0");  // a virtual remote without its id
    TakePrinted();
    EXPECT_FALSE(manager.ChangeStack(&broken, &broken));
    EXPECT_EQ(sat.FindDistributor(1), one);
    EXPECT_EQ(manager.GetDemandScheduler().GetSourceCount(), 3);

    MssgBuf* buf = PacketBuffer();
    buf->m_flags |= MssgBuf::kFlagUnreliable;
    buf->m_vrid = 1;
    buf->m_dist_key = 1;
    ASSERT_TRUE(sat.dist_down.PushDown(buf));
    ASSERT_FALSE(one->IsEmpty());
    uint8_t flag_a = 0, flag_b = 0;
    int32_t realtime = 0;
    manager.GetDemandScheduler().GetDemand(1, &flag_a, &realtime, &flag_b);
    EXPECT_TRUE(PullsMarker(8)) << "VR 1's packet never reached the transmit shim";
}

TEST_F(RemoteLinkPathTest, TheOutOfBandLayerAsksTheDemandSchedulerAndTellsTheFilter)
{
    TdmaRemoteSorvikStackMgr& manager = StartTdma();
    OOB::Base& oob = *manager.GetOobLayer();
    ASSERT_TRUE(manager.GetSatelliteColumn().m_distributor.PushDown(PacketBuffer()));
    oob.OnTick50ms();
    EXPECT_NE(manager.GetOobLayer()->DemandWord(), 0) << "the queued segment is demanded";
    EXPECT_FALSE(manager.GetMulticastFilter().IsInNetwork());
    oob.OnTick100ms();
    EXPECT_TRUE(manager.GetMulticastFilter().IsInNetwork());
    m_manager.reset();

    ScpcRemoteSorvikStackMgr scpc(&m_keeper);
    ASSERT_TRUE(scpc.Init(&m_options)) << TakePrinted();
    scpc.GetOobLayer()->SetRemoteState(OOB::kStateInNetwork);
    static_cast<OOB::Base*>(scpc.GetOobLayer())->OnTick100ms();
    EXPECT_TRUE(scpc.GetMulticastFilter().IsInNetwork());
}

// A reload of the stack (an options-level reset) keeps the burst size the hub's timeplans
// gave: the timeplans announce it only when it changes, so the options' values would stay
// and the inroute would carry bursts of the wrong size. Before any timeplan the options'
// values hold.
TEST_F(RemoteLinkPathTest, AReloadKeepsTheBurstSizeOfTheTimeplans)
{
    TdmaRemoteSorvikStackMgr& tdma = StartTdma();
    const uint32_t from_options = tdma.GetBurstPayload();
    ASSERT_TRUE(tdma.ChangeStack(&m_options, &m_options)) << TakePrinted();
    EXPECT_EQ(tdma.GetBurstPayload(), from_options);
    ASSERT_NE(from_options, 98u);
    ASSERT_TRUE(tdma.ReloadTransecTimeplan(100));
    ASSERT_TRUE(tdma.ChangeStack(&m_options, &m_options)) << TakePrinted();
    EXPECT_EQ(tdma.GetBurstPayload(), 98u);
    EXPECT_EQ(tdma.GetPullEngine().GetSlotSize(), 96);
    EXPECT_EQ(tdma.GetSatelliteColumn().m_distributor.GetPayloadSize(), 90u);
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
