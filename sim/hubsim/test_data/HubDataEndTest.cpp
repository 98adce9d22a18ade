// The hub's data end against a remote's chain of the same layers (the remote's distributor,
// link layer, DFOE layer and side channel) on a fake clock. Between them: downstream, each frame the hub
// sends is sorted as the remote's out-of-band layer sorts its receive device's packets and
// pushed up into the remote's DFOE layer; upstream, each slot the remote's chain is pulled,
// the frame gets the demand word and the burst's fixed length, the 10-byte transmit header
// goes in front, and the TDMA host's decoder makes the burst the hub takes.
#include "sim/hubsim/HubDataEnd.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <memory>

#include "config/GlobalParams.h"
#include "link/FeaturesControllerMaster.h"
#include "link/core/LinkFrame.h"
#include "link/test/DfoeFixtures.h"
#include "runtime/test/TempDir.h"

namespace Corvane {
namespace {

constexpr uint16_t kHdlc = 0x123;
constexpr uint32_t kDid = 291;
// The remote's burst: 98 usable bytes after the transmit header, the demand word first; a
// link frame's segment fills the rest after its 6-byte header. The out-of-band layer writes
// kBurstTail zero bytes more (the stack manager reloads it with the burst payload plus 2).
constexpr uint32_t kBurstBytes = 98;
constexpr uint32_t kBurstTail = 2;
constexpr uint32_t kSegmentBytes = kBurstBytes - 2 - LinkFrame::kHeaderSize;
constexpr uint32_t kSlotMs = 5;

const char kHubOptions[] = "[DFOE]\ndfoe_options_only = 0\ndfoe_solicit_interval = 100\n"
                           "dfoe_features_map_interval = 100\ndfoe_options_interval = 100\n";
const char kRemoteOptions[] = "[DFOE]\ndfoe_options_only = 0\ndfoe_solicit_interval = 100\n"
                              "dfoe_features_rsp_interval = 100\n";

// An IPv4 packet of the given total length (header checksum left 0: nothing here reads it).
Bytes IpPacket(uint16_t total, uint8_t fill)
{
    Bytes b(total, fill);
    b[0] = 0x45;
    b[1] = 0;
    StoreBe16(&b[2], total);
    b[8] = 64;
    b[9] = 1;
    StoreBe32(&b[12], 0x0A3A0001);
    StoreBe32(&b[16], 0xC0A80002);
    return b;
}

Bytes Prefixed(const Bytes& ip, uint16_t vlan = 1, uint16_t ethertype = 0x0800)
{
    Bytes b(4 + ip.size());
    StoreBe16(&b[0], vlan);
    StoreBe16(&b[2], ethertype);
    std::copy(ip.begin(), ip.end(), b.begin() + 4);
    return b;
}

// The remote's side of the stack above its router: what comes up, and packets to send.
class RemoteTop : public ::Protocol {
public:
    RemoteTop() : Protocol("remote-top") {}
    bool PushUp(MssgBuf* buf) override
    {
        packets.push_back(DataOf(buf));
        MssgBuf::Release(buf, "remote-top");
        return true;
    }
    bool Send(const Bytes& bytes)
    {
        MssgBuf* buf = MakeBuffer(bytes);
        if (m_lower->PushDown(buf))
            return true;
        MssgBuf::Release(buf, "remote-top");
        return false;
    }
    std::vector<Bytes> packets;
};

// The remote's side below its DFOE layer: frames it pushes down wait for the next slot.
class RemoteBottom : public ::Protocol {
public:
    RemoteBottom() : Protocol("remote-bottom") {}
    ~RemoteBottom() override
    {
        for (MssgBuf* buf : waiting)
            MssgBuf::Release(buf, "remote-bottom");
    }
    bool PushDown(MssgBuf* buf) override
    {
        waiting.push_back(buf);
        return true;
    }
    std::deque<MssgBuf*> waiting;
};

// The remote's chain: top, distributor, link layer, DFOE layer, side channel, bottom.
struct RemoteChain {
    explicit RemoteChain(Timer::Manager* timers) : ll(timers), side(timers) {}
    RemoteTop top;
    QoS::Distributor::PacketIdMgr ids;
    QoS::Distributor::Core distributor{&ids, QoS::Distributor::Core::kRemoteDistributor, 0, false};
    Link::Layer ll;
    DfoeLayer dfoe{false};
    oobc side;
    RemoteBottom bottom;
};

class HubDataEndTest : public PoolBooksTest {
protected:
    void SetUp() override
    {
        PoolBooksTest::SetUp();
        std::ofstream(path) << kHubOptions;
        hub.reset(new HubDataEnd(
            [this](const uint8_t* frame, size_t length) {
                downstream.emplace_back(frame, frame + length);
                return true;
            },
            &timers, path, kDid, kHdlc));
        // The hub's master stands apart from this process's remote controller, as in a
        // process of its own.
        hub->Dfoe().Layer().GetController()->SetParent(nullptr);
        hub->SetPacketSink([this](const uint8_t* packet, size_t length) {
            upstream.emplace_back(packet, packet + length);
        });

        remote.reset(new RemoteChain(&timers));
        RemoteTop& top = remote->top;
        QoS::Distributor::Core& distributor = remote->distributor;
        Link::Layer& ll = remote->ll;
        DfoeLayer& dfoe = remote->dfoe;
        oobc& side = remote->side;
        RemoteBottom& bottom = remote->bottom;
        top.SetLower(&distributor);
        distributor.SetUpper(&top);
        distributor.SetLower(&ll);
        ll.SetUpper(&distributor);
        ll.SetLower(&dfoe);
        dfoe.SetUpper(&ll);
        dfoe.SetLower(&side);
        side.SetUpper(&dfoe);
        side.SetLower(&bottom);
        bottom.SetUpper(&side);
        side.SetHdlcAddress(kHdlc);
        ASSERT_TRUE(side.Reload(nullptr, kBurstBytes - 2));
        distributor.SetTimerManager(&timers);
        dfoe.SetTimerGroup(&timers);
        ll.GetStateMgr().SetHDLCAddress(kHdlc);
        ASSERT_TRUE(remote_options.Parse(kRemoteOptions, true));
        ASSERT_TRUE(dfoe.Reload(&remote_options));
        ASSERT_TRUE(distributor.Reload(&remote_options));
        distributor.SetPayloadSize(kSegmentBytes);
        ll.Reload(nullptr);
    }
    void TearDown() override
    {
        hub.reset();
        if (remote) {
            remote->dfoe.OnRemoteOutOfNetwork();
            remote->distributor.Deactivate();
            remote->distributor.SetTimerManager(nullptr);
            for (::Protocol* layer : std::initializer_list<::Protocol*>{
                     &remote->top, &remote->distributor, &remote->ll, &remote->dfoe,
                     &remote->side, &remote->bottom}) {
                layer->SetUpper(nullptr);
                layer->SetLower(nullptr);
            }
            remote.reset();
        }
        if (ParamSet* global = GetGlobalParams().FindSet("GLOBAL"))
            global->Reset();
        PoolBooksTest::TearDown();
    }

    // The remote's out-of-band layer's sorting of one received packet: true when it goes up
    // as link traffic (not fill, not a broadcast, not the control address).
    static bool IsLinkTraffic(const Bytes& frame)
    {
        if (frame.size() < LinkFrame::kHeaderSize)
            return false;
        const uint16_t address = LoadBe16(&frame[0]) & 0x7FFF;
        const uint16_t code = LoadBe16(&frame[2]);
        const bool fill = (code & 0xFFFC) == 0x7FF8;
        const bool broadcast = address == 0x7FFF || (code & 0xFFFC) == 0x7FFC;
        return !fill && !broadcast && address != 0x7FFD;
    }

    // One slot of the remote: a frame pushed down earlier, else one pulled, as a burst.
    void RemoteSlot()
    {
        MssgBuf* buf = nullptr;
        if (!remote->bottom.waiting.empty()) {
            buf = remote->bottom.waiting.front();
            remote->bottom.waiting.pop_front();
        } else {
            PullRequest request = PullRequest::ForVr(0);
            buf = remote->side.PullDown(&request);
        }
        if (!buf)
            return;
        RemoteFrame frame;
        frame.device = "/dev/fpga-tx";
        frame.tdma = true;
        frame.bytes.assign(HubTdmaHost::kTransmitHeader + kBurstBytes + kBurstTail, 0);
        StoreBe16(&frame.bytes[HubTdmaHost::kTransmitHeader], 0x0003);  // demand word
        EXPECT_LE(buf->m_length, kBurstBytes - 2) << "a frame longer than the burst";
        std::memcpy(&frame.bytes[HubTdmaHost::kTransmitHeader + 2], buf->Data(),
                    std::min<uint32_t>(buf->m_length, kBurstBytes - 2));
        MssgBuf::Release(buf, "remote-bottom");
        TdmaBurst burst;
        ASSERT_TRUE(HubTdmaHost::DecodeBurst(frame, &burst, kBurstBytes));
        ++bursts;
        hub->OnBurst(burst);
    }

    // Runs both ends for up to ms milliseconds of the fake clock, until done holds.
    template <class F>
    bool RunUntil(F done, uint32_t ms)
    {
        for (uint32_t t = 0; t < ms && !done(); ++t) {
            tick.Advance(1);
            timers.FireExpired();
            hub->Pump();
            while (!downstream.empty()) {
                Bytes frame = downstream.front();
                downstream.pop_front();
                delivered.push_back(frame);
                if (!IsLinkTraffic(frame))
                    continue;
                MssgBuf* buf = MakeBuffer(frame);
                if (!remote->side.PushUp(buf))
                    MssgBuf::Release(buf, "remote-oob");
            }
            if (t % kSlotMs == 0)
                RemoteSlot();
        }
        return done();
    }

    // Both ends through the exchange and into a link session.
    void Connect()
    {
        ASSERT_TRUE(hub->Start()) << hub->GetError();
        remote->dfoe.OnRemoteAcquired();
        ASSERT_TRUE(RunUntil(
            [&] {
                return remote->dfoe.IsDataTransfer() && hub->Dfoe().Layer().IsDataTransfer() &&
                       remote->ll.IsLinkUp() && hub->LinkLayer().IsLinkUp();
            },
            60000))
            << "remote data " << remote->dfoe.IsDataTransfer() << " hub data "
            << hub->Dfoe().Layer().IsDataTransfer() << " remote link " << remote->ll.IsLinkUp()
            << " hub link " << hub->LinkLayer().IsLinkUp() << " states "
            << remote->dfoe.GetController()->CurrentStateName() << " "
            << hub->Dfoe().Layer().GetController()->CurrentStateName() << " sar rx "
            << remote->side.GetSar().GetStats().GetWord(0) << " hubsar rx "
            << hub->SideChannel().GetSar().GetStats().GetWord(0) << " frames down "
            << hub->Count(HubDataEnd::kFramesDown) << " bursts " << bursts << " first down "
            << (delivered.empty() ? std::string() : HexText(delivered[0].data(), std::min<size_t>(delivered[0].size(), 40)));
        delivered.clear();
    }

    TempDir dir;
    std::string path = dir.Path() + "/hub.opt";
    FakeTick tick{0};
    DfoeTimers timers;
    std::unique_ptr<HubDataEnd> hub;
    std::deque<Bytes> downstream;
    std::vector<Bytes> delivered;
    std::vector<Bytes> upstream;
    uint32_t bursts = 0;

    Options remote_options;
    std::unique_ptr<RemoteChain> remote;
};

// A packet of the hub's network reaches the remote as one I-frame for its address whose
// payload is the prefixed packet, and leaves its link layer up the remote's distributor
// as the same bytes.
TEST_F(HubDataEndTest, AHubPacketReachesTheRemoteAsOneLinkFrameForItsAddress)
{
    Connect();
    const Bytes ping = IpPacket(84, 0xA5);
    ASSERT_TRUE(hub->SendPacket(ping.data(), ping.size()));
    ASSERT_TRUE(RunUntil([&] { return !remote->top.packets.empty(); }, 1000));
    ASSERT_EQ(1u, remote->top.packets.size());
    EXPECT_EQ(Prefixed(ping), remote->top.packets[0]);

    std::vector<Bytes> data;
    for (const Bytes& f : delivered)
        if (f.size() > LinkFrame::kHeaderSize && LinkFrame::IsIFrame(f[2]))
            data.push_back(f);
    ASSERT_EQ(1u, data.size());
    EXPECT_EQ(0x81, data[0][0]);
    EXPECT_EQ(0x23, data[0][1]);
    EXPECT_EQ(Prefixed(ping), Bytes(data[0].begin() + LinkFrame::kHeaderSize, data[0].end()));
    EXPECT_EQ(1u, hub->Count(HubDataEnd::kPacketsDown));
}

// The remote's packets, cut into slot-sized segments and carried in bursts, come out of the
// hub whole and without their prefix; in both directions, several in a row keep their order.
TEST_F(HubDataEndTest, TheRemotesBurstsComeOutOfTheHubAsItsPackets)
{
    Connect();
    const std::vector<Bytes> packets = {IpPacket(60, 1), IpPacket(300, 2), IpPacket(1400, 3),
                                        IpPacket(28, 4)};
    for (const Bytes& p : packets)
        ASSERT_TRUE(remote->top.Send(Prefixed(p)));
    const uint32_t before = bursts;
    ASSERT_TRUE(RunUntil([&] { return upstream.size() == packets.size(); }, 5000))
        << upstream.size();
    EXPECT_EQ(packets, upstream);
    EXPECT_LT(before + 16, bursts) << "the long packet rode in many bursts";

    for (const Bytes& p : packets)
        ASSERT_TRUE(hub->SendPacket(p.data(), p.size()));
    ASSERT_TRUE(RunUntil([&] { return remote->top.packets.size() == packets.size(); }, 5000));
    for (size_t i = 0; i < packets.size(); ++i)
        EXPECT_EQ(Prefixed(packets[i]), remote->top.packets[i]) << i;
}

// What reaches the hub's top and is not an IPv4 packet of VLAN 1 goes nowhere.
TEST_F(HubDataEndTest, OnlyIpv4OfVlanOneLeavesTheHub)
{
    Connect();
    const Bytes ip = IpPacket(50, 7);
    struct Case {
        Bytes bytes;
        bool passes;
    } cases[] = {
        {Prefixed(ip), true},
        {Prefixed(ip, 2), false},
        {Prefixed(ip, 1, 0x0806), false},
        {Prefixed(Bytes{0x60, 0, 0, 0}), false},
    };
    for (const Case& c : cases) {
        upstream.clear();
        const uint32_t dropped = hub->Count(HubDataEnd::kDroppedUp);
        ASSERT_TRUE(remote->top.Send(c.bytes));
        RunUntil([&] { return !upstream.empty() || hub->Count(HubDataEnd::kDroppedUp) > dropped; },
                 2000);
        ASSERT_EQ(c.passes ? 1u : 0u, upstream.size());
        if (c.passes) {
            EXPECT_EQ(ip, upstream[0]);
        }
        EXPECT_EQ(c.passes ? dropped : dropped + 1, hub->Count(HubDataEnd::kDroppedUp));
    }
}

}  // namespace
}  // namespace Corvane
