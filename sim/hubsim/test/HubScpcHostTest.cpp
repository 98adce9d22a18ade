// The SCPC hub of the hub simulator without a socket: what it sends is recorded, what the
// remote transmits is handed to it as the hub's end of the socket would. Also the hub's
// reading of ACM status messages.
#include "sim/hubsim/HubScpcHost.h"

#include <gtest/gtest.h>

#include "messages/FctRcsMsg.h"
#include "messages/LinkMaintenanceMsg_14_0.h"
#include "messages/SctRcsMsg.h"
#include "messages/TctRcsMsg.h"
#include "runtime/ByteOrder.h"
#include "sim/hubsim/AcmReport.h"

namespace Corvane {
namespace {

using namespace FpgaHub;

// Keeps a copy of each frame handed on to it, so a test can count what passes through a hub placed
// in front of it.
struct Forwarded : HubSimHandler {
    void OnFrameFromRemote(const RemoteFrame& frame) override { frames.push_back(frame); }
    std::vector<RemoteFrame> frames;
};

// Each test gets a fresh host whose two outlets end in vectors: every message it sends is appended
// to sent and answered with true, and every write it decodes is appended to bursts. No clock runs
// here; time is only the millisecond value a test passes to Start and Advance.
class HubScpcHostTest : public ::testing::Test {
protected:
    HubScpcHostTest()
    {
        // Filled in before the host is built from it. The tests repeat these numbers as literals,
        // so a change here must be made there too: hdlc 0x155, for instance, is the address inside
        // the 0x8155 of the keep-alive writes.
        scenario.did = 0x01020304;
        scenario.group = 7;
        scenario.si_version = 9;
        scenario.carrier = 4;
        scenario.hdlc = 0x155;
        scenario.init_power = -120;
        scenario.max_power = 30;
        scenario.rf_power = true;
        scenario.fo = -250;
        scenario.po = 12;
        scenario.block_size = 1;
        scenario.fec = 3;
        scenario.modulation = 2;
        scenario.spread = 4;
        host.reset(new HubScpcHost(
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
        // The checks are EXPECT and not ASSERT because a fatal assertion can only stand in a
        // function that returns void. The least size, 10, is the 6 header bytes cut off below plus
        // the first 4 of the body, which TypeOf needs.
        for (const HubMessage& m : sent) {
            EXPECT_EQ(kDeliver, m.type);
            EXPECT_EQ("/dev/fpga-rx1", m.target);
            EXPECT_GE(m.payload.size(), 10u);
            EXPECT_EQ(0x7FFFu, LoadBe16(m.payload.data()));
            EXPECT_EQ(0x7FFC0000u, LoadBe32(m.payload.data() + 2));
            bodies.emplace_back(m.payload.begin() + 6, m.payload.end());
        }
        // Emptying the record is what makes each call cover only the time since the one before.
        // Tests also call this just to discard what was sent so far.
        sent.clear();
        return bodies;
    }
    // The type is the second big-endian 16-bit word of the body, so a body must have at least 4
    // bytes.
    static uint16_t TypeOf(const std::vector<uint8_t>& body) { return LoadBe16(&body[2]); }

    // The one link-maintenance fragment of a second's broadcasts.
    std::unique_ptr<LinkMaintenanceMsg_14_0> Lm(const std::vector<std::vector<uint8_t>>& bodies)
    {
        // The first match is returned and a second one would go unnoticed here; the tests that
        // count the bodies of a second catch that. With no match the test fails and the result is
        // null.
        for (const auto& body : bodies)
            if (TypeOf(body) == LinkMaintenanceMsg_14_0::kType) {
                auto m = std::make_unique<LinkMaintenanceMsg_14_0>();
                EXPECT_TRUE(m->Decode(body.data(), uint32_t(body.size())));
                return m;
            }
        ADD_FAILURE() << "no link maintenance";
        return nullptr;
    }
    // Reads the in-network flag the hub broadcast for the scenario's did. It uses up the recorded
    // broadcasts, so a second must have been played since the last call, or there is no link
    // maintenance to read and the test fails.
    bool NetworkStatus()
    {
        auto lm = Lm(Broadcasts());
        uint32_t group = 0;
        uint16_t hdlc = 0;
        int32_t power = 0, max = 0;
        bool in_network = false, rf = false;
        // The null check comes first, so a missing message fails the expectation without being
        // dereferenced, and in_network stays false.
        EXPECT_TRUE(lm && lm->FindLinkAuthorization(scenario.did, &group, &hdlc, &power, &max,
                                                    &in_network, &rf));
        return in_network;
    }

    // An SCPC write as the transmit driver makes it: the shim's record header, the demand
    // word, the control header and a 4-byte word.
    static RemoteFrame Write(uint16_t address, uint32_t control, const char* device = "/dev/scpc-tx")
    {
        RemoteFrame frame;
        frame.device = device;
        // 22 bytes in all: the record header fills 0 to 9 and stays zero, the demand word is at
        // 10, the address at 12, the control header at 14 and the last word at 18.
        frame.bytes.assign(10 + 2 + 6 + 4, 0);
        StoreBe16(&frame.bytes[10], 0x0042);
        // The top bit of the address word marks a control message and the bits below it hold the
        // address: 0x8155 is control from 0x155, while 0x0155 is a link frame from the same
        // address.
        StoreBe16(&frame.bytes[12], address);
        StoreBe32(&frame.bytes[14], control);
        StoreBe32(&frame.bytes[18], 1);
        return frame;
    }

    ScpcHubScenario scenario;
    std::unique_ptr<HubScpcHost> host;
    std::vector<HubMessage> sent;
    std::vector<TdmaBurst> bursts;
};

// Each second: SCT, FCT, TCT of the group and version, then one link-maintenance fragment
// with the authorisation and the correction.
TEST_F(HubScpcHostTest, EverySecondTheTablesAndOneLinkMaintenanceFragment)
{
    host->Start(5000);
    // The first second is due at the start time itself, so nothing has to elapse before the first
    // broadcasts.
    EXPECT_EQ(0, host->UntilNext(5000));
    host->Advance(5000);
    EXPECT_EQ(1000, host->UntilNext(5000));
    std::vector<std::vector<uint8_t>> bodies = Broadcasts();
    ASSERT_EQ(4u, bodies.size());
    EXPECT_EQ(SctRcsMsg::kType, TypeOf(bodies[0]));
    EXPECT_EQ(FctRcsMsg::kType, TypeOf(bodies[1]));
    EXPECT_EQ(TctRcsMsg::kType, TypeOf(bodies[2]));

    // The message object decodes into the table it was given, so the results are read from sct;
    // the FCT and TCT below work the same way.
    SctRcs sct;
    SctRcsMsg sct_msg(&sct);
    ASSERT_TRUE(sct_msg.Decode(bodies[0].data(), uint32_t(bodies[0].size())));
    EXPECT_EQ(7u, sct.GetInrouteGroupId());
    EXPECT_EQ(9u, sct.GetVersion());
    FctRcs fct;
    FctRcsMsg fct_msg(&fct);
    ASSERT_TRUE(fct_msg.Decode(bodies[1].data(), uint32_t(bodies[1].size())));
    ASSERT_EQ(1u, fct.GetFrames().size());
    EXPECT_EQ(4, fct.GetFrames().begin()->second.frame_id);
    // The fixture sets neither this frequency nor the symbol rate checked below, so both show what
    // is broadcast when a scenario leaves them alone.
    EXPECT_EQ(1400000u, fct.GetFrames().begin()->second.centre_frequency);
    TctRcs tct;
    TctRcsMsg tct_msg(&tct);
    ASSERT_TRUE(tct_msg.Decode(bodies[2].data(), uint32_t(bodies[2].size())));
    ASSERT_EQ(1u, tct.GetEntries().size());
    EXPECT_EQ(uint32_t{TctRcs::kScpc}, tct.GetEntries().begin()->second.upstream_mode_type);
    EXPECT_EQ(1000000u, tct.GetEntries().begin()->second.symbol_rate);
    // The scenario's waveform, none of the table's invalid defaults.
    EXPECT_EQ(1u, tct.GetEntries().begin()->second.block_size);
    EXPECT_EQ(3u, tct.GetEntries().begin()->second.fec);
    EXPECT_EQ(2u, tct.GetEntries().begin()->second.modulation);
    EXPECT_EQ(4u, tct.GetEntries().begin()->second.spread);

    auto lm = Lm(bodies);
    ASSERT_TRUE(lm);
    EXPECT_TRUE(lm->IsLastFragment());
    EXPECT_EQ(9u, lm->GetSctVersion());
    EXPECT_EQ(9u, lm->GetFctVersion());
    EXPECT_EQ(9u, lm->GetTctVersion());
    EXPECT_EQ(7, lm->GetInrouteGroup());
    ASSERT_EQ(1u, lm->GetLinkAuthorizations().Count());
    // The false is the in-network flag: no keep-alive has come yet. The true after it is the
    // scenario's rf_power.
    EXPECT_EQ(LinkMaintenanceMsg_14_0::LinkAuthorization(0x01020304, 4, 0x155, -120, 30, false,
                                                         true),
              lm->GetLinkAuthorizations().Get(0));
    ASSERT_EQ(1u, lm->GetUcpInfos().Count());
    EXPECT_EQ(LinkMaintenanceMsg_14_0::UCPInfo(-250, 12, 0x01020304), lm->GetUcpInfos().Get(0));

    // One millisecond before the second due at 6000, so nothing may go out.
    host->Advance(5999);
    EXPECT_TRUE(Broadcasts().empty());
    // One late call catches up on every second missed: 6000, 7000 and 8000 give 3 times 4
    // messages.
    host->Advance(8000);  // seconds 1, 2 and 3
    bodies = Broadcasts();
    ASSERT_EQ(12u, bodies.size());
    // Index 11 is the last message of the last second. Sequence numbers start at 0, so the fourth
    // second played carries 3.
    EXPECT_EQ(3u, Lm({bodies[11]})->GetSequenceNumber());
    EXPECT_EQ(4u, host->SecondsPlayed());
}

// A carrier moved goes out from the next second on, every table and the link maintenance of
// the next SI version; the version after 255 is 0.
TEST_F(HubScpcHostTest, AMovedCarrierComesWithTheNextSiVersion)
{
    host->Start(0);
    host->Advance(0);
    Broadcasts();
    host->MoveCarrier(17000000);
    // The version changes at the move itself, although the tables that carry it only go out when
    // the next second is played.
    EXPECT_EQ(10u, host->GetScenario().si_version);
    host->Advance(1000);
    std::vector<std::vector<uint8_t>> bodies = Broadcasts();
    ASSERT_EQ(4u, bodies.size());
    SctRcs sct;
    SctRcsMsg sct_msg(&sct);
    ASSERT_TRUE(sct_msg.Decode(bodies[0].data(), uint32_t(bodies[0].size())));
    EXPECT_EQ(10u, sct.GetVersion());
    FctRcs fct;
    FctRcsMsg fct_msg(&fct);
    ASSERT_TRUE(fct_msg.Decode(bodies[1].data(), uint32_t(bodies[1].size())));
    EXPECT_EQ(10u, fct.GetVersion());
    ASSERT_EQ(1u, fct.GetFrames().size());
    // The frame keeps its id; only its centre frequency and the version differ from the second
    // before.
    EXPECT_EQ(4, fct.GetFrames().begin()->second.frame_id);
    EXPECT_EQ(17000000u, fct.GetFrames().begin()->second.centre_frequency);
    TctRcs tct;
    TctRcsMsg tct_msg(&tct);
    ASSERT_TRUE(tct_msg.Decode(bodies[2].data(), uint32_t(bodies[2].size())));
    EXPECT_EQ(10u, tct.GetVersion());
    auto lm = Lm(bodies);
    ASSERT_TRUE(lm);
    EXPECT_EQ(10u, lm->GetSctVersion());
    EXPECT_EQ(10u, lm->GetFctVersion());
    EXPECT_EQ(10u, lm->GetTctVersion());

    scenario.si_version = 255;
    HubScpcHost last([](const HubMessage&) { return true; }, scenario);
    // This is the frequency the first test finds in the FCT of a scenario that sets none, so the
    // version steps on, here from 255 to 0, even when the carrier stays where it was.
    last.MoveCarrier(1400000);
    EXPECT_EQ(0u, last.GetScenario().si_version);
    EXPECT_EQ(1400000u, last.GetScenario().centre_frequency);
}

// Only a keep-alive from the scenario's address on the SCPC device sets the network status;
// every write is decoded for the listener and handed on.
TEST_F(HubScpcHostTest, TheFirstKeepAliveFromTheRemoteSetsTheNetworkStatus)
{
    Forwarded next;
    HubSim hub(&next);
    HubScpcHost on_hub(&hub, scenario);
    // Building the host on a hub makes it that hub's handler. The end of the test shows that a
    // write given to it still reaches next, the handler the hub had before.
    EXPECT_EQ(&on_hub, hub.GetHandler());

    host->Start(0);
    host->Advance(0);
    EXPECT_FALSE(NetworkStatus());
    // Each of these differs in one respect from the write that is accepted further down, so each
    // condition is tested alone.
    const RemoteFrame others[] = {
        Write(0x8156, 0x7FF80000),                   // another address
        Write(0x0155, 0x7FF80000),                   // no control bit: a link frame
        Write(0x8155, 0x7FF40000),                   // not a keep-alive
        Write(0x8155, 0x7FF80000, "/dev/fpga-tx"),  // not the SCPC device
    };
    for (const RemoteFrame& f : others)
        host->OnFrameFromRemote(f);
    EXPECT_EQ(HubScpcHost::Phase::kDetecting, host->GetPhase());
    host->Advance(1000);
    EXPECT_FALSE(NetworkStatus());
    // Three bursts from four writes: the one for /dev/fpga-tx is not decoded. The keep-alive from
    // the other address is, though it leaves the phase as it was.
    ASSERT_EQ(3u, bursts.size());
    EXPECT_EQ(TdmaBurst::kKeepAlive, bursts[0].kind);
    EXPECT_EQ(TdmaBurst::kLink, bursts[1].kind);
    EXPECT_EQ(TdmaBurst::kAcqResponse, bursts[2].kind);

    host->OnFrameFromRemote(Write(0x8155, 0x7FF80000));
    EXPECT_EQ(HubScpcHost::Phase::kInNetwork, host->GetPhase());
    // The count includes the earlier keep-alive from the other address.
    EXPECT_EQ(2u, host->Count(TdmaBurst::kKeepAlive));
    EXPECT_EQ(0x0042, bursts.back().demand);
    // The phase changes with the write, but the remote is only told in the link maintenance of the
    // next second.
    host->Advance(2000);
    EXPECT_TRUE(NetworkStatus());

    // UCP off leaves the correction out; silence stops everything.
    host->SetUcp(false);
    host->Advance(3000);
    auto lm = Lm(Broadcasts());
    ASSERT_TRUE(lm);
    EXPECT_TRUE(lm->GetUcpInfos().Count() == 0);
    EXPECT_EQ(1u, lm->GetLinkAuthorizations().Count());
    host->Silence();
    host->Advance(10000);
    // Broadcasts() emptied the record before the silence, so anything in it now would have been
    // sent during the seven seconds since.
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(-1, host->UntilNext(10000));

    on_hub.OnFrameFromRemote(Write(0x8155, 0x7FF80000));
    EXPECT_EQ(1u, next.frames.size());
}

TEST(ScpcHubScenarioTest, ParseTakesKnownNamesOnly)
{
    ScpcHubScenario s;
    std::string error;
    // The text mixes comments, blank lines, uneven spacing, and decimal, hexadecimal and negative
    // values, all of which must be accepted.
    ASSERT_TRUE(s.Parse("# remote 1\n did = 0x1234\n group=7\nsi_version = 3 # v\n"
                        "carrier = 9\nhdlc = 0x123\ninit_power = -150\nmax_power = 60\n"
                        "rf_power = 1\nfo = -7\npo = -20\nucp = 0\n"
                        "block_size = 2\nfec = 8\nmodulation = 0\nspread = 16\n"
                        "rx_device = /dev/fpga-rx2\n\n",
                        &error))
        << error;
    EXPECT_EQ(0x1234u, s.did);
    EXPECT_EQ(7, s.group);
    EXPECT_EQ(3, s.si_version);
    EXPECT_EQ(9, s.carrier);
    EXPECT_EQ(0x123, s.hdlc);
    EXPECT_EQ(-150, s.init_power);
    EXPECT_EQ(60, s.max_power);
    EXPECT_TRUE(s.rf_power);
    EXPECT_EQ(-7, s.fo);
    EXPECT_EQ(-20, s.po);
    EXPECT_FALSE(s.ucp);
    EXPECT_EQ("/dev/fpga-rx2", s.rx_device);
    EXPECT_EQ(2u, s.block_size);
    EXPECT_EQ(8u, s.fec);
    EXPECT_EQ(0u, s.modulation);
    EXPECT_EQ(16u, s.spread);
    // Several values lie just outside a range: 0x10000 needs 17 bits, 0x8000 would take the bit
    // above a 15-bit address, and 40000 is more than a signed 16-bit number holds. The error must
    // be the refused line itself.
    for (const char* bad : {"colour = 3", "did", "group = x", "group = 0x10000", "hdlc = 0x8000",
                            "ucp = 2", "po = 40000", "tx_device =", "block_size = 3", "fec = 0",
                            "fec = 9", "modulation = 3", "modulation = 9", "spread = 1",
                            "spread = 3", "spread = 32"}) {
        ScpcHubScenario t;
        EXPECT_FALSE(t.Parse(bad, &error)) << bad;
        EXPECT_EQ(bad, error);
    }
}

TEST(AcmReportTest, DecodesTheStatusMessageAndNothingElse)
{
    TdmaBurst burst;
    burst.kind = TdmaBurst::kAcm;
    burst.control = AcmReport::kControlWord;
    // The 46 bytes are the address (2), the control word (4), the SNR (4), four single bytes of
    // which the last, at 13, is not checked here, and eight 4-byte deltas from 14 on.
    burst.bytes.assign(60, 0);  // with fill after the 46 bytes
    StoreBe16(&burst.bytes[0], 0x8123);
    StoreBe32(&burst.bytes[2], AcmReport::kControlWord);
    // The SNR is signed and in hundredths, so -1250 is printed as -12.50.
    StoreBe32(&burst.bytes[6], uint32_t(-1250));
    burst.bytes[10] = 7;
    burst.bytes[11] = 2;
    burst.bytes[12] = 3;
    for (uint32_t i = 0; i < 8; ++i)
        StoreBe32(&burst.bytes[14 + 4 * i], i + 1);
    // Overwrites the last delta, at 14 + 4 * 7 = 42, to show that deltas are signed too.
    StoreBe32(&burst.bytes[42], uint32_t(-8));
    AcmReport report;
    ASSERT_TRUE(report.Decode(burst));
    EXPECT_EQ(0x123, report.address);
    EXPECT_EQ(-1250, report.snr);
    EXPECT_EQ(7, report.headroom);
    EXPECT_EQ(2, report.antenna);
    EXPECT_EQ(3, report.block);
    EXPECT_EQ(-8, report.deltas[7]);
    EXPECT_EQ("acm 123 snr -12.50 headroom 7 antenna 2 block 3 deltas 1,2,3,4,5,6,7,-8",
              report.Text());
    // A value below one tenth checks the zero padding of the fraction: 5 must print as 0.05, not
    // 0.5.
    StoreBe32(&burst.bytes[6], 5);
    ASSERT_TRUE(report.Decode(burst));
    EXPECT_EQ("acm 123 snr 0.05 headroom 7 antenna 2 block 3 deltas 1,2,3,4,5,6,7,-8",
              report.Text());

    // Each copy spoils one thing in a burst that has just decoded: a byte too few, another kind,
    // or another control word.
    TdmaBurst short_one = burst;
    short_one.bytes.resize(45);
    TdmaBurst keepalive = burst;
    keepalive.kind = TdmaBurst::kKeepAlive;
    TdmaBurst other_word = burst;
    other_word.control = 0x7FD80001;
    for (const TdmaBurst* b : {&short_one, &keepalive, &other_word})
        EXPECT_FALSE(AcmReport().Decode(*b));
}

}  // namespace
}  // namespace Corvane
