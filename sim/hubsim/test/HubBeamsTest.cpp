// The TDMA hub's beams without a socket: which beam's messages reach the remote, which beam
// hears the remote, the carrier the board's receiver is given, beams off and on, and the
// board's tuner and receive scenario files.
#include "sim/hubsim/HubBeams.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/ByteOrder.h"

namespace Corvane {
namespace {

using namespace FpgaHub;

constexpr uint32_t kBeam1Hz = 1200000000;
constexpr uint32_t kBeam2Hz = 1300000000;

struct Printed : HubSimHandler {
    void OnFrameFromRemote(const RemoteFrame& frame) override { frames.push_back(frame); }
    std::vector<RemoteFrame> frames;
};

class HubBeamsTest : public ::testing::Test {
protected:
    HubBeamsTest()
    {
        TdmaHubScenario one, two;
        one.frequency = kBeam1Hz;
        two.frequency = kBeam2Hz;
        two.group = 2;  // a group and inroute of its own
        two.frame_id = 3;
        beams.reset(new HubBeams(
            [this](const HubMessage& m) {
                sent.push_back(m);
                return true;
            },
            {one, two}, [this] { return tuned_hz; },
            [this](bool carrier) { carriers.push_back(carrier); }));
        beams->SetBurstListener([this](int beam, const TdmaBurst&) { heard.push_back(beam); });
    }

    // The inroute groups of the timeplans sent since the last call.
    std::vector<uint16_t> TimeplanGroups()
    {
        std::vector<uint16_t> groups;
        for (const HubMessage& m : sent)
            if (m.type == kDeliver && m.payload.size() > 16 && LoadBe16(&m.payload[8]) == 222)
                groups.push_back(LoadBe16(&m.payload[6 + 12]));
        sent.clear();
        return groups;
    }

    // The remote's acquisition response (7F F4) from the scenario's HDLC address.
    static RemoteFrame Acquisition()
    {
        RemoteFrame frame;
        frame.device = "/dev/fpga-tx";
        frame.tdma = true;
        frame.bytes.assign(10 + 2 + 6 + 4, 0);
        StoreBe16(&frame.bytes[12], 0x8000 | 0x123);
        StoreBe32(&frame.bytes[14], 0x7FF40000);
        return frame;
    }

    // Plays the frames of a second from now_ms on.
    void PlaySecond()
    {
        for (int i = 0; i < 8; ++i, now += 125)
            beams->Advance(now);
    }

    uint64_t tuned_hz = 0;
    uint64_t now = 1000;
    std::unique_ptr<HubBeams> beams;
    std::vector<HubMessage> sent;
    std::vector<bool> carriers;
    std::vector<int> heard;
};

// Tuned to nothing the remote receives no beam and its receiver has no carrier; tuned near
// beam 2 (within the window) it gets beam 2's frames only, and beam 2 alone hears it and
// takes it into its network; re-tuned to beam 1 the carrier stays and beam 1 takes over.
TEST_F(HubBeamsTest, TheRemoteReceivesTheBeamItIsTunedTo)
{
    beams->Start(now);
    EXPECT_EQ(std::vector<bool>{false}, carriers) << "told at start";
    PlaySecond();
    EXPECT_EQ(0, beams->Received());
    EXPECT_TRUE(sent.empty()) << "nothing reaches a receiver tuned to no beam";
    beams->OnFrameFromRemote(Acquisition());
    EXPECT_TRUE(heard.empty());

    tuned_hz = kBeam2Hz + 3000000;
    PlaySecond();
    EXPECT_EQ(2, beams->Received());
    EXPECT_EQ((std::vector<bool>{false, true}), carriers);
    std::vector<uint16_t> groups = TimeplanGroups();
    ASSERT_FALSE(groups.empty());
    for (uint16_t group : groups)
        EXPECT_EQ(2, group) << "beam 1's timeplans reached the remote";
    beams->OnFrameFromRemote(Acquisition());
    EXPECT_EQ(std::vector<int>{2}, heard);
    EXPECT_EQ(HubTdmaHost::Phase::kInNetwork, beams->Host(2).GetPhase());
    EXPECT_EQ(HubTdmaHost::Phase::kAcquiring, beams->Host(1).GetPhase());

    tuned_hz = kBeam1Hz - 1000000;
    PlaySecond();
    EXPECT_EQ(1, beams->Received());
    EXPECT_EQ((std::vector<bool>{false, true}), carriers) << "a carrier all along";
    for (uint16_t group : TimeplanGroups())
        EXPECT_EQ(1, group);
    beams->OnFrameFromRemote(Acquisition());
    EXPECT_EQ((std::vector<int>{2, 1}), heard);

    // Outside the window of both: none again.
    tuned_hz = kBeam1Hz + HubBeams::kTuneWindowHz + 1;
    PlaySecond();
    EXPECT_EQ(0, beams->Received());
    EXPECT_EQ((std::vector<bool>{false, true, false}), carriers);
}

// A beam switched off sends nothing and hears nothing, and the receiver tuned to it loses
// its carrier at once; the other beam goes on; on again, it acquires the remote anew.
TEST_F(HubBeamsTest, BeamOffAndOnAgain)
{
    tuned_hz = kBeam2Hz;
    beams->Start(now);
    PlaySecond();
    beams->OnFrameFromRemote(Acquisition());
    ASSERT_EQ(HubTdmaHost::Phase::kInNetwork, beams->Host(2).GetPhase());
    sent.clear();

    EXPECT_FALSE(beams->SetOn(3, false, now));
    ASSERT_TRUE(beams->SetOn(2, false, now));
    EXPECT_EQ((std::vector<bool>{true, false}), carriers);
    EXPECT_EQ(2, beams->Tuned());
    EXPECT_EQ(0, beams->Received());
    PlaySecond();
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(HubTdmaHost::Phase::kSilent, beams->Host(2).GetPhase());
    EXPECT_NE(HubTdmaHost::Phase::kSilent, beams->Host(1).GetPhase());
    beams->OnFrameFromRemote(Acquisition());
    EXPECT_EQ(std::vector<int>{2}, heard) << "an off beam heard the remote";
    // Speak leaves an off beam off.
    beams->Speak(now);
    EXPECT_EQ(HubTdmaHost::Phase::kSilent, beams->Host(2).GetPhase());

    ASSERT_TRUE(beams->SetOn(2, true, now));
    EXPECT_EQ((std::vector<bool>{true, false, true}), carriers);
    PlaySecond();
    EXPECT_EQ(HubTdmaHost::Phase::kAcquiring, beams->Host(2).GetPhase());
    std::vector<uint16_t> groups = TimeplanGroups();
    ASSERT_FALSE(groups.empty());
    EXPECT_EQ(2, groups.front());
}

// One beam without a frequency is the hub of before: always received, no tuner asked, no
// carrier told.
TEST(HubBeamsSingle, OneBeamWithoutAFrequencyIsAlwaysReceived)
{
    size_t sent = 0, asked = 0;
    std::vector<bool> carriers;
    HubBeams beams([&](const HubMessage&) { return ++sent, true; }, {TdmaHubScenario()},
                   [&] { return ++asked, uint64_t(0); },
                   [&](bool c) { carriers.push_back(c); });
    beams.Start(0);
    beams.Advance(0);
    EXPECT_EQ(1, beams.Received());
    EXPECT_GT(sent, 0u);
    EXPECT_EQ(0u, asked);
    EXPECT_EQ(std::vector<bool>{true}, carriers);
}

// The board's files: the MAX2112's frequency from its divider files, and the receive
// scenario's carrier set in place with the rest of the file kept.
class BoardFilesTest : public ::testing::Test {
protected:
    BoardFilesTest()
    {
        char pattern[] = "/tmp/sorvik-test-hubbeams-XXXXXX";
        root = mkdtemp(pattern);
    }
    ~BoardFilesTest() override
    {
        std::string command = "rm -rf '" + root + "'";
        EXPECT_EQ(0, system(command.c_str()));
    }
    void Write(const std::string& path, const std::string& text)
    {
        std::string command = "mkdir -p \"$(dirname '" + root + path + "')\"";
        ASSERT_EQ(0, system(command.c_str()));
        std::ofstream(root + path) << text;
    }
    std::string Read(const std::string& path)
    {
        std::ifstream in(root + path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string root;
};

TEST_F(BoardFilesTest, TunerFrequencyFromTheDividerFiles)
{
    EXPECT_EQ(0u, HubBeams::BoardTunedFrequency(root)) << "no tuner files";
    // 1,250,500,000 Hz: N 62 (1,240 MHz) and 10.5 MHz of 20 as the fraction of 2^20.
    Write("/sys/bus/i2c/devices/0-0060/ndivider", "62\n");
    Write("/sys/bus/i2c/devices/0-0060/ndivider_frac_ratio", "550502\n");
    EXPECT_EQ(HubBeams::Max2112Frequency(62, 550502), HubBeams::BoardTunedFrequency(root));
    EXPECT_EQ(1240000000u + 10499992u, HubBeams::Max2112Frequency(62, 550502));
    EXPECT_EQ(1300000000u, HubBeams::Max2112Frequency(65, 0));
    Write("/sys/bus/i2c/devices/0-0060/ndivider_frac_ratio", "");
    EXPECT_EQ(0u, HubBeams::BoardTunedFrequency(root)) << "a file without a number";
}

// The board's FPGA sends its bursts unless the transmitter's bursts are disabled or a test
// carrier is forced on; registers never written leave them on.
TEST_F(BoardFilesTest, BurstsOnTheAirFollowTheTransmitterRegisters)
{
    const std::string enable = "/proc/fpga/atdma/tx/general-control/burst-enable";
    const std::string force = "/proc/fpga/pci/brd-ctrl/common-control/force-tx-en";
    EXPECT_TRUE(HubBeams::BoardBurstsOnTheAir(root)) << "no register files";
    const struct {
        const std::string* file;
        const char* value;
        bool on;
    } steps[] = {{&enable, "0\n", false},
                 {&enable, "1\n", true},
                 {&force, "1\n", false},
                 {&force, "0\n", true},
                 {&enable, "", true}};
    for (const auto& step : steps) {
        Write(*step.file, step.value);
        EXPECT_EQ(step.on, HubBeams::BoardBurstsOnTheAir(root)) << *step.file << "=" << step.value;
    }
}

TEST_F(BoardFilesTest, ReceiveScenarioCarrierSetInPlace)
{
    struct Case {
        const char* before;
        bool on;
        const char* after;
    } cases[] = {
        {nullptr, true, "[RX]\ncarrier = 1\n"},
        {"# rx\n[RX]\ncarrier = 1\nsymrate = 30000000\n[DIAG]\nain1 = 5\n", false,
         "# rx\n[RX]\ncarrier = 0\nsymrate = 30000000\n[DIAG]\nain1 = 5\n"},
        {"[RX]\nsymrate = 1\n[DIAG]\ncarrier = 7\n", true,
         "[RX]\nsymrate = 1\ncarrier = 1\n[DIAG]\ncarrier = 7\n"},
        {"[RX]\n  carrier=1\ncarrier_x = 2\n", false, "[RX]\ncarrier = 0\ncarrier_x = 2\n"},
        {"[DIAG]\nain1 = 5\n", true, "[DIAG]\nain1 = 5\n[RX]\ncarrier = 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before ? c.before : "(no file)");
        const std::string path = root + "/var/sim/rx.opt";
        unlink(path.c_str());
        Write("/var/sim/keep", "");
        if (c.before)
            Write("/var/sim/rx.opt", c.before);
        ASSERT_TRUE(HubBeams::WriteRxCarrier(path, c.on));
        EXPECT_EQ(c.after, Read("/var/sim/rx.opt"));
        EXPECT_NE(0, access((path + ".hubsim").c_str(), F_OK)) << "the temporary file stays";
    }
    EXPECT_FALSE(HubBeams::WriteRxCarrier(root + "/no/such/dir/rx.opt", true));
}

}  // namespace
}  // namespace Corvane
