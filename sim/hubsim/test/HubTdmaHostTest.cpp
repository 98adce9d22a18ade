// The TDMA hub of the hub simulator without a socket: what it sends is recorded, what the
// remote transmits is handed to it as the hub's end of the socket would.
#include "sim/hubsim/HubTdmaHost.h"

#include <gtest/gtest.h>

#include "messages/FctRcsMsg.h"
#include "messages/OOB_InfoMsg.h"
#include "messages/SctRcsMsg.h"
#include "messages/TctRcsMsg.h"
#include "runtime/ByteOrder.h"

namespace Corvane {
namespace {

using namespace FpgaHub;

std::vector<uint8_t> Hex(const std::string& text)
{
    std::string digits;
    for (char c : text)
        if (c != ' ')
            digits += c;
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(ParseHexText(digits, bytes)) << text;
    return bytes;
}

struct Forwarded : HubSimHandler {
    void OnFrameFromRemote(const RemoteFrame& frame) override { frames.push_back(frame); }
    std::vector<RemoteFrame> frames;
};

class HubTdmaHostTest : public ::testing::Test {
protected:
    HubTdmaHostTest()
    {
        scenario.did = 0x01020304;
        MakeHost();
    }
    // A new host of the scenario, its messages and bursts recorded.
    void MakeHost()
    {
        host.reset(new HubTdmaHost(
            [this](const HubMessage& m) {
                sent.push_back(m);
                return true;
            },
            scenario));
        host->SetBurstListener([this](const TdmaBurst& b) { bursts.push_back(b); });
    }

    // The bodies of the broadcasts sent since the last call (header checked and cut off).
    std::vector<std::vector<uint8_t>> Broadcasts()
    {
        std::vector<std::vector<uint8_t>> bodies;
        for (const HubMessage& m : sent) {
            if (m.type != kDeliver)
                continue;
            EXPECT_EQ("/dev/fpga-rx1", m.target);
            EXPECT_GE(m.payload.size(), 10u);
            EXPECT_EQ(Hex("7fff7ffc0000"), std::vector<uint8_t>(m.payload.begin(),
                                                                m.payload.begin() + 6));
            bodies.emplace_back(m.payload.begin() + 6, m.payload.end());
        }
        return bodies;
    }
    static uint16_t TypeOf(const std::vector<uint8_t>& body) { return LoadBe16(&body[2]); }

    // The hub started at 0 and the remote in the network by its acquisition response.
    void JoinAtZero()
    {
        host->Start(0);
        host->Advance(0);
        host->OnFrameFromRemote(Burst(0x8123, 0x7FF40000));
        ASSERT_EQ(HubTdmaHost::Phase::kInNetwork, host->GetPhase());
    }

    // A packet as the remote's TDMA write carries it: transmit header, demand word, control
    // header, message.
    static RemoteFrame Burst(uint16_t address, uint32_t control, bool queue = false)
    {
        RemoteFrame frame;
        frame.device = queue ? "/dev/tx-hpq" : "/dev/fpga-tx";
        frame.tdma = !queue;
        frame.queue = queue;
        frame.bytes.assign(10, 0);
        frame.bytes.resize(10 + 2 + 6 + 4);
        StoreBe16(&frame.bytes[10], 0x0042);
        StoreBe16(&frame.bytes[12], address);
        StoreBe32(&frame.bytes[14], control);
        return frame;
    }

    TdmaHubScenario scenario;
    std::unique_ptr<HubTdmaHost> host;
    std::vector<HubMessage> sent;
    std::vector<TdmaBurst> bursts;
};

// Frame 0 at start: the SI tables and the network information, the timeplan of sequence 1
// (acquiring: block B and the UCP entry), the start of frame and the TDMA position. The
// tables come again once a second with the sequence number and NCR of their frame.
TEST_F(HubTdmaHostTest, FramesCarryTablesTimeplansAndPositions)
{
    host->Start(1000);
    EXPECT_EQ(0, host->UntilNextFrame(1000));
    host->Advance(1000);
    EXPECT_EQ(1u, host->FramesPlayed());
    EXPECT_EQ(31, host->UntilNextFrame(1000));

    std::vector<std::vector<uint8_t>> bodies = Broadcasts();
    ASSERT_EQ(5u, bodies.size());
    EXPECT_EQ(SctRcsMsg::kType, TypeOf(bodies[0]));
    EXPECT_EQ(FctRcsMsg::kType, TypeOf(bodies[1]));
    EXPECT_EQ(TctRcsMsg::kType, TypeOf(bodies[2]));
    EXPECT_EQ(OOB_InfoMsg::kType, TypeOf(bodies[3]));
    EXPECT_EQ(Hex("0000 00de"                    // header: version 0, type 222
                  "0001 0541 01 01 01 01"        // sequence 1, flags, one UCP entry, versions
                  "0001 0001 0000 0002"          // group, inroute, slots 0 to 2
                  "01020304 0123 0064 0067 0064" // block B: DID, HDLC, VR low, high, assigned
                  "00000123 000f 0000 fffffffb 00000078"  // UCP: HDLC, PO, NC, TO, FO
                  "0000 0000 0000 0000"),        // three free slots, padded
              bodies[4]);
    // The FPGA's expected BTP sequence number goes just before the timeplan of that number.
    ASSERT_EQ(8u, sent.size());
    EXPECT_EQ(MakeCounter("/proc/fpga/pci/btp/expected-seq-num", 1), sent[4]);
    EXPECT_EQ(kDeliver, sent[5].type);
    EXPECT_EQ(MakeSignal("/dev/tdma-tx_sof", 0), sent[6]);
    EXPECT_EQ(MakeWakeUp("/dev/fpga-tx", 0, 0, 0), sent[7]);

    SctRcsMsg sct(bodies[0].data(), uint32_t(bodies[0].size()));
    EXPECT_EQ(0, sct.GetTable().GetSequenceNumber());
    EXPECT_EQ(1u, sct.GetTable().GetInrouteGroupId());
    EXPECT_EQ(1, sct.GetTable().GetVersion());
    EXPECT_EQ(3375000u, sct.GetTable().GetInrouteDuration());
    EXPECT_EQ(std::vector<uint16_t>{1}, sct.GetTable().GetFrameIds());
    FctRcsMsg fct(bodies[1].data(), uint32_t(bodies[1].size()));
    const FctRcs::Frame* frame = fct.GetTable().FindFrame(1);
    ASSERT_NE(nullptr, frame);
    EXPECT_EQ(3, frame->timeslot_count);
    ASSERT_EQ(1u, frame->entries.size());
    EXPECT_EQ(2, frame->entries[0].repeat_count);
    TctRcsMsg tct(bodies[2].data(), uint32_t(bodies[2].size()));
    const TctRcs::Entry* slot = tct.GetTable().FindEntry(frame->entries[0].timeslot_id);
    ASSERT_NE(nullptr, slot);
    EXPECT_EQ(scenario.timeslot.timeslot_duration, slot->timeslot_duration);
    EXPECT_EQ(0u, slot->block_size);
    // FEC 1/3, BPSK, no spreading: none of the table's invalid defaults.
    EXPECT_EQ(1u, slot->fec);
    EXPECT_EQ(0u, slot->modulation);
    EXPECT_EQ(0u, slot->spread);
    OOB_InfoMsg info(bodies[3].data(), uint32_t(bodies[3].size()));
    EXPECT_EQ(1, info.GetNetworkId());
    EXPECT_EQ(1, info.GetReferenceInroute());

    // The positions of windows 1 to 3 a quarter frame apart.
    sent.clear();
    host->Advance(1000 + 124);
    EXPECT_EQ(1u, host->FramesPlayed());
    EXPECT_EQ((std::vector<HubMessage>{MakeWakeUp("/dev/fpga-tx", 0, 1, 0),
                                       MakeWakeUp("/dev/fpga-tx", 0, 2, 0),
                                       MakeWakeUp("/dev/fpga-tx", 0, 3, 0)}),
              sent);

    // Frames 1 to 8 by 2 s: one timeplan each, the tables again in frame 8 only.
    sent.clear();
    host->Advance(1000 + 8 * 125 + 124);
    EXPECT_EQ(9u, host->FramesPlayed());
    bodies = Broadcasts();
    ASSERT_EQ(8u + 4u, bodies.size());
    EXPECT_EQ(SctRcsMsg::kType, TypeOf(bodies[7]));
    SctRcsMsg later(bodies[7].data(), uint32_t(bodies[7].size()));
    EXPECT_EQ(8, later.GetTable().GetSequenceNumber());
    EXPECT_EQ(sct.GetTable().GetNcrTicks() + 8 * 3375000ull, later.GetTable().GetNcrTicks());
    EXPECT_EQ(9, LoadBe16(&bodies.back()[4]));  // the timeplan of sequence 9
    std::vector<uint32_t> numbered;
    for (const HubMessage& m : sent)
        if (m.type == kCounter)
            numbered.push_back(m.value);
    EXPECT_EQ((std::vector<uint32_t>{2, 3, 4, 5, 6, 7, 8, 9}), numbered);
    EXPECT_EQ(MakeWakeUp("/dev/fpga-tx", 8, 3, 0), sent.back());
}

// The positions (frame, window) and the time in ms after the start each one was sent at.
std::vector<std::string> Positions(const std::vector<HubMessage>& sent, uint64_t at)
{
    std::vector<std::string> positions;
    for (const HubMessage& m : sent)
        if (m.type == kWakeUp)
            positions.push_back(std::to_string(at) + ":" + std::to_string(m.frame) + "/" +
                                std::to_string(m.window));
    return positions;
}

// The wake-up time the remote's transmit driver set holds from the next frame on: a wake-up
// every that many ms while inside the frame (10 ms: windows 0 to 12), a time of a frame or
// more one window only; on another device it changes nothing.
TEST_F(HubTdmaHostTest, WindowsFollowTheDriversWakeUpTime)
{
    std::vector<std::string> seen;
    auto run = [&](uint64_t from, uint64_t to) {
        for (uint64_t t = from; t <= to; ++t) {
            sent.clear();
            host->Advance(t);
            for (const std::string& p : Positions(sent, t))
                seen.push_back(p);
        }
    };
    host->Start(0);
    run(0, 40);
    host->OnWakeUpTime("/dev/fpga-tx", 10);  // in frame 0: from frame 1 on
    host->OnWakeUpTime("/dev/scpc-tx", 3);
    run(41, 124);
    EXPECT_EQ((std::vector<std::string>{"0:0/0", "31:0/1", "62:0/2", "93:0/3"}), seen);
    seen.clear();
    EXPECT_EQ(1, host->UntilNextFrame(124));
    run(125, 249);
    std::vector<std::string> expected;
    for (uint32_t w = 0; w <= 12; ++w)
        expected.push_back(std::to_string(125 + 10 * w) + ":1/" + std::to_string(w));
    EXPECT_EQ(expected, seen);
    EXPECT_EQ(2u, host->FramesPlayed());

    host->OnWakeUpTime("/dev/fpga-tx", 255);
    seen.clear();
    run(250, 499);
    EXPECT_EQ((std::vector<std::string>{"250:2/0", "375:3/0"}), seen);
}

// The first acquisition response from the assigned address ends the acquisition; other
// bursts do not. The in-network timeplan gives the assigned VR every slot, without block B.
TEST_F(HubTdmaHostTest, TheFirstAcquisitionResponseEndsTheAcquisition)
{
    host->Start(0);
    host->Advance(0);
    struct Step {
        RemoteFrame frame;
        TdmaBurst::Kind kind;
        HubTdmaHost::Phase after;
    } steps[] = {
        {Burst(0x8123, 0x7FF80000), TdmaBurst::kKeepAlive, HubTdmaHost::Phase::kAcquiring},
        {Burst(0x8124, 0x7FF40000), TdmaBurst::kAcqResponse, HubTdmaHost::Phase::kAcquiring},
        {Burst(0x0123, 0x7FF40000), TdmaBurst::kLink, HubTdmaHost::Phase::kAcquiring},
        {Burst(0x8123, 0x7FD40000, true), TdmaBurst::kSync, HubTdmaHost::Phase::kAcquiring},
        {Burst(0x8123, 0x7FD80000), TdmaBurst::kAcm, HubTdmaHost::Phase::kAcquiring},
        {Burst(0x8123, 0x7FF40000), TdmaBurst::kAcqResponse, HubTdmaHost::Phase::kInNetwork},
        {Burst(0x8123, 0x7FF40000), TdmaBurst::kAcqResponse, HubTdmaHost::Phase::kInNetwork},
    };
    for (const Step& step : steps) {
        bursts.clear();
        host->OnFrameFromRemote(step.frame);
        ASSERT_EQ(1u, bursts.size());
        EXPECT_EQ(step.kind, bursts[0].kind) << TdmaBurstKindName(bursts[0].kind);
        EXPECT_EQ(step.after, host->GetPhase());
        EXPECT_EQ(0x0042, bursts[0].demand);
        EXPECT_EQ(step.frame.queue, bursts[0].queue);
        EXPECT_EQ(std::vector<uint8_t>(step.frame.bytes.begin() + 12, step.frame.bytes.end()),
                  bursts[0].bytes);
    }
    EXPECT_EQ(3u, host->Count(TdmaBurst::kAcqResponse));
    EXPECT_EQ(1u, host->Count(TdmaBurst::kSync));

    // Too short to hold a burst, or an SCPC write: handed on, not decoded.
    bursts.clear();
    RemoteFrame small = Burst(0x8123, 0x7FF40000);
    small.bytes.resize(17);
    host->OnFrameFromRemote(small);
    RemoteFrame scpc = Burst(0x8123, 0x7FF40000);
    scpc.tdma = false;
    host->OnFrameFromRemote(scpc);
    EXPECT_TRUE(bursts.empty());

    sent.clear();
    host->Advance(125);
    std::vector<std::vector<uint8_t>> bodies = Broadcasts();
    ASSERT_EQ(1u, bodies.size());
    EXPECT_EQ(Hex("0000 00de 0002 0400 01 01 01 01 0001 0001 0000 0002"
                  "00000123 000f 0000 fffffffb 00000078"
                  "0064 0064 0064 0000"),
              bodies[0]);
}

// A remote in the network keeps its place while it is on the air: bursting every few
// frames, or with nothing to send while its burst controller schedules its frames' bursts
// (the FPGA sends keep-alives in them). One that has been off the air for kLostFrames
// frames (a remote whose stack reloaded, or whose transmitter was turned off) is acquired
// again, and its acquisition response brings it back.
TEST_F(HubTdmaHostTest, ARemoteOffTheAirIsAcquiredAgain)
{
    const uint64_t frame = HubTdmaHost::kFrameMs;
    const struct {
        const char* how;
        uint32_t every;  // frames between two signs of the remote
        uint32_t frames;
    } cases[] = {
        {"bursts", 4, 2 * HubTdmaHost::kLostFrames},
        {"scheduled bursts, no packet", 1, 4 * HubTdmaHost::kLostFrames},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        MakeHost();
        ASSERT_NO_FATAL_FAILURE(JoinAtZero());
        uint64_t now = 0;
        for (uint32_t k = c.every; k <= c.frames; k += c.every) {
            now = k * frame;
            host->Advance(now);
            if (c.every == 1)
                host->OnBurstsScheduled();
            else
                host->OnFrameFromRemote(Burst(0x0123, 0x00000000));
            ASSERT_EQ(HubTdmaHost::Phase::kInNetwork, host->GetPhase()) << k;
        }
        // Off the air from here: in the network up to the limit, acquiring after it.
        host->Advance(now + HubTdmaHost::kLostFrames * frame);
        EXPECT_EQ(HubTdmaHost::Phase::kInNetwork, host->GetPhase());
        host->Advance(now + (HubTdmaHost::kLostFrames + 1) * frame);
        EXPECT_EQ(HubTdmaHost::Phase::kAcquiring, host->GetPhase());
        sent.clear();
        host->Advance(now + (HubTdmaHost::kLostFrames + 2) * frame);
        std::vector<std::vector<uint8_t>> bodies = Broadcasts();
        ASSERT_FALSE(bodies.empty());
        EXPECT_EQ(0x0541, LoadBe16(&bodies.back()[6]));  // the acquisition timeplan again
        host->OnFrameFromRemote(Burst(0x8123, 0x7FF40000));
        EXPECT_EQ(HubTdmaHost::Phase::kInNetwork, host->GetPhase());
    }
}

TEST_F(HubTdmaHostTest, SilenceStopsEverything)
{
    host->Start(0);
    host->Advance(250);
    EXPECT_EQ(3u, host->FramesPlayed());
    host->Silence();
    sent.clear();
    host->Advance(10000);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(-1, host->UntilNextFrame(10000));
    EXPECT_EQ(HubTdmaHost::Phase::kSilent, host->GetPhase());
    // Even an acquisition response does not bring it back.
    host->OnFrameFromRemote(Burst(0x8123, 0x7FF40000));
    EXPECT_EQ(HubTdmaHost::Phase::kSilent, host->GetPhase());
}

// Speaking again plays on from the next frame of the hub's clock, acquiring: the frames of
// the silence are skipped, and the next frame's SCT and timeplan carry its own sequence.
TEST_F(HubTdmaHostTest, SpeakingAgainAcquiresFromTheNextFrame)
{
    ASSERT_NO_FATAL_FAILURE(JoinAtZero());
    host->Silence();
    host->Advance(900);
    host->Speak(900);  // frame 7 started at 875: frame 8 (at 1000) is the next one
    EXPECT_EQ(HubTdmaHost::Phase::kAcquiring, host->GetPhase());
    EXPECT_EQ(100, host->UntilNextFrame(900));
    sent.clear();
    host->Advance(1000);
    std::vector<std::vector<uint8_t>> bodies = Broadcasts();
    ASSERT_EQ(5u, bodies.size());
    ASSERT_EQ(SctRcsMsg::kType, TypeOf(bodies[0]));
    SctRcsMsg sct(bodies[0].data(), uint32_t(bodies[0].size()));
    EXPECT_EQ(8, sct.GetTable().GetSequenceNumber());
    EXPECT_EQ(9, LoadBe16(&bodies.back()[4]));  // the timeplan of sequence 9
    EXPECT_EQ(0x0541, LoadBe16(&bodies.back()[6]));  // acquiring: block B again
    // Speaking while not silent skips nothing; the acquisition ends as the first one did.
    int next = host->UntilNextFrame(1000);
    host->Speak(5000);
    EXPECT_EQ(next, host->UntilNextFrame(1000));
    host->OnFrameFromRemote(Burst(0x8123, 0x7FF40000));
    EXPECT_EQ(HubTdmaHost::Phase::kInNetwork, host->GetPhase());
}

// The host on a hub takes over its handler, hands every report on, and gives it back.
TEST_F(HubTdmaHostTest, OnAHubEveryReportIsHandedOn)
{
    Forwarded before;
    HubSim hub(&before);
    {
        HubTdmaHost on_hub(&hub, scenario);
        EXPECT_EQ(&on_hub, hub.GetHandler());
        on_hub.OnFrameFromRemote(Burst(0x8123, 0x7FF40000));
        EXPECT_EQ(HubTdmaHost::Phase::kInNetwork, on_hub.GetPhase());
        EXPECT_EQ(1u, before.frames.size());
    }
    EXPECT_EQ(&before, hub.GetHandler());
}

// With an acquisition burst offset the tables carry a second frame of one ACQ-type slot
// with that offset (where the remote's burst controller takes its timing word); the
// traffic frame and its timeslot type stay as they were.
TEST(TdmaHubAcquisitionCarrierTest, TablesAddTheAcquisitionFrame)
{
    TdmaHubScenario scenario;
    std::string error;
    ASSERT_TRUE(scenario.Parse("acq_burst_offset = 3375000\nacq_frame_id = 5\n", &error)) << error;
    std::vector<HubMessage> sent;
    HubTdmaHost host(
        [&](const HubMessage& m) {
            sent.push_back(m);
            return true;
        },
        scenario);
    host.Start(1000);
    host.Advance(1000);
    ASSERT_GE(sent.size(), 3u);
    auto body = [&](size_t i) { return std::vector<uint8_t>(sent[i].payload.begin() + 6,
                                                            sent[i].payload.end()); };
    std::vector<uint8_t> s = body(0), f = body(1), t = body(2);
    SctRcsMsg sct(s.data(), uint32_t(s.size()));
    EXPECT_EQ((std::vector<uint16_t>{1, 5}), sct.GetTable().GetFrameIds());
    FctRcsMsg fct(f.data(), uint32_t(f.size()));
    TctRcsMsg tct(t.data(), uint32_t(t.size()));
    const FctRcs::Frame* traffic = fct.GetTable().FindFrame(1);
    const FctRcs::Frame* acq = fct.GetTable().FindFrame(5);
    ASSERT_NE(nullptr, traffic);
    ASSERT_NE(nullptr, acq);
    ASSERT_EQ(1u, traffic->entries.size());
    EXPECT_EQ(2, traffic->entries[0].repeat_count);
    const TctRcs::Entry* tdma = tct.GetTable().FindEntry(traffic->entries[0].timeslot_id);
    ASSERT_NE(nullptr, tdma);
    EXPECT_EQ(TctRcs::kTdma, tdma->upstream_mode_type);
    EXPECT_EQ(0u, tdma->burst_offset);
    EXPECT_EQ(1, acq->timeslot_count);
    ASSERT_EQ(1u, acq->entries.size());
    EXPECT_EQ(0, acq->entries[0].repeat_count);
    const TctRcs::Entry* slot = tct.GetTable().FindEntry(acq->entries[0].timeslot_id);
    ASSERT_NE(nullptr, slot);
    EXPECT_EQ(TctRcs::kAcq, slot->upstream_mode_type);
    EXPECT_EQ(3375000u, slot->burst_offset);

    TdmaHubScenario bad;
    EXPECT_FALSE(bad.Parse("acq_burst_offset = 0x1000000", &error));
}

TEST(TdmaHubScenarioTest, ParseTakesKnownNamesOnly)
{
    TdmaHubScenario s;
    std::string error;
    ASSERT_TRUE(s.Parse("# remote 1\n did = 0x1234\n group=7\nsi_version = 3 # v\n"
                        "timeslots = 9\nhdlc = 0x123\nvr_low = 100\nvr_high = 103\n"
                        "vr_assigned = 101\nto = -7\nblock_size = 2\n"
                        "fec = 4\nmodulation = 2\nspread = 8\n"
                        "rx_device = /dev/fpga-rx2\n\n",
                        &error))
        << error;
    EXPECT_EQ(0x1234u, s.did);
    EXPECT_EQ(7u, s.group);
    EXPECT_EQ(3, s.si_version);
    EXPECT_EQ(9, s.timeslots);
    EXPECT_EQ(0x123, s.hdlc);
    EXPECT_EQ(101, s.vr_assigned);
    EXPECT_EQ(-7, s.to);
    EXPECT_EQ(2u, s.timeslot.block_size);
    EXPECT_EQ(4u, s.timeslot.fec);
    EXPECT_EQ(2u, s.timeslot.modulation);
    EXPECT_EQ(8u, s.timeslot.spread);
    EXPECT_EQ("/dev/fpga-rx2", s.rx_device);
    for (const char* bad : {"colour = 3", "did", "group = x", "timeslots = 0",
                            "timeslots = 2049", "hdlc = 0x8000", "block_size = 4",
                            "rx_device =", "fec = 9", "modulation = 9", "spread = 1",
                            "spread = 32"}) {
        TdmaHubScenario t;
        EXPECT_FALSE(t.Parse(bad, &error)) << bad;
        EXPECT_EQ(bad, error);
    }
}

}  // namespace
}  // namespace Corvane
