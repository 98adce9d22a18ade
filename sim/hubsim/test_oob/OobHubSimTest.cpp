// The hub's control packets end to end: hubsim delivers them to the simulated board's
// receive device, the FPGA receive driver and the device shim hand them to a remote
// out-of-band layer in this test. The SI tables of the remote's group fill its parser and
// its message counters; the hub's resets reach the stack manager.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <functional>

#include "hw/fpga/RxFPGADriver.h"
#include "hw/fpga/test/FpgaTestShim.h"
#include "messages/FctRcsMsg.h"
#include "messages/HubBroadcastMsgs.h"
#include "messages/SctRcsMsg.h"
#include "messages/TctRcsMsg.h"
#include "net/core/DeviceShim.h"
#include "net/core/test/PoolBooks.h"
#include "oob/layer/OOBRemote.h"
#include "oob/layer/RemoteStack.h"
#include "runtime/ByteOrder.h"
#include "runtime/EventReport.h"
#include "runtime/test/RealTimeLoop.h"
#include "runtime/test/TempDir.h"
#include "sim/fpga/SimulatedFpgaBoard.h"
#include "sim/hubsim/HubSim.h"
#include "sim/hubsim/test/HubSimProcess.h"

namespace Corvane {
namespace {

constexpr int32_t kGroup = 3;

// Filled by RecordEvent, a plain function without an object to write to, and emptied in SetUp so
// that one test does not see the events of another.
std::vector<std::string> g_events;

void RecordEvent(int, int, const char* fmt, va_list args)
{
    char text[256];
    // Texts longer than 255 characters are cut to fit the buffer.
    vsnprintf(text, sizeof text, fmt, args);
    g_events.push_back(text);
}

// Stands in for the stack manager. It counts the resets, reports the system time as good and the
// power as awake, and ignores the other calls.
class Stack : public OOB::RemoteStack {
public:
    void OSLevelReset(int) override { ++resets; }
    bool CheckSystemTime(int64_t) override { return true; }
    void SetTimeReceived(bool) override {}
    FileOptions* GetOptions(bool) override { return nullptr; }
    void SetHubOffsetFlag(bool) override {}
    bool IsPowerAwake() override { return true; }
    void PowerSleep() override {}
    void PowerWakeup() override {}
    void SetPowerEnabled(bool) override {}
    void SetPowerNetworkUp(bool) override {}
    int resets = 0;
};

class TestRemote : public OOB::Remote {
public:
    bool PushDown(MssgBuf* buf) override
    {
        // Returning true takes over the buffer, so it has to be released here.
        MssgBuf::Release(buf, "test");
        return true;
    }
    MssgBuf* PullDown(PullRequest*) override { return nullptr; }
    void AppendDemandWord(MssgBuf*) override {}

protected:
    ExtIntf* GetExt() override { return nullptr; }
};

std::vector<uint8_t> Encoded(CEncodableItem& message)
{
    uint8_t area[2048];
    // Goes in as the room in the area and comes back as the number of bytes written.
    uint32_t size = sizeof area;
    EXPECT_TRUE(message.Encode(area, &size));
    return std::vector<uint8_t>(area, area + size);
}

// A broadcast packet: address 0x7FFF, control word 0, the message.
std::string Broadcast(const std::vector<uint8_t>& message)
{
    // The six leading bytes are two of address and four of control word. They start as zero and
    // just the address is filled in, so a message of 10 bytes makes a packet of 16 that begins 7F
    // FF 00 00 00 00.
    std::vector<uint8_t> packet(6 + message.size(), 0);
    StoreBe16(packet.data(), OOB::kAddressBroadcast);
    for (size_t i = 0; i < message.size(); ++i)
        packet[6 + i] = message[i];
    return HexText(packet.data(), packet.size());
}

// Runs the real hubsim tool as a second process against the simulated board in this one. Until
// must keep turning the loop for packets to arrive.
class OobHubSimTest : public PoolBooksTest {
protected:
    void SetUp() override
    {
        PoolBooksTest::SetUp();
        if (!HubSimProcess::Available())
            GTEST_SKIP() << "no hubsim for this host";
        ASSERT_FALSE(dir.Path().empty());
        // The board is installed after the root directory is set, and hubsim later gets the same
        // directory as its --root.
        setenv("SORVIK_SYSROOT", dir.Path().c_str(), 1);
        ASSERT_TRUE(InstallSimulatedFpgaBoard());
        SetSimulatedFpgaBoardLoop(&loop);
        m_sink = SetReportEventSink(RecordEvent);
        g_events.clear();
    }
    void TearDown() override
    {
        SetReportEventSink(m_sink);
        ResetSimulatedFpgaBoard();
        unsetenv("SORVIK_SYSROOT");
        PoolBooksTest::TearDown();
    }
    // The condition is asked once more after the loop ends, so running out of time shows as false.
    bool Until(std::function<bool()> done)
    {
        loop.RunUntil([&] {
            hubsim.Collect();
            return done();
        });
        return done();
    }
    void Deliver(const std::vector<uint8_t>& message)
    {
        hubsim.Command("deliver /dev/fpga-rx1 " + Broadcast(message));
    }

    TempDir dir;
    RealTimeLoop loop{10, 2000};
    HubSimProcess hubsim;

private:
    // Whatever sink stood before the test, put back in TearDown.
    ReportEventSink m_sink = nullptr;
};

TEST_F(OobHubSimTest, SiTablesAndResetsFromTheHub)
{
    RxFPGADriver rx(&loop);
    FPGAShim shim("t51-shim", MssgBuf::kDefaultHeadroom, 64);
    rx.SetInterface(&shim);
    auto rx_group = MakeGroup("RX1", {{"device_name", "rx1"}});
    ASSERT_TRUE(rx.Configure(rx_group.get()));
    TestRemote remote;
    Stack stack;
    remote.SetStackMgr(&stack);
    remote.SetDid(291);
    // The parser is given the same group as the tables sent below.
    remote.GetSiParser().SetInrouteGroup(kGroup);
    shim.SetUpper(&remote);

    ASSERT_TRUE(hubsim.Start({"--root", dir.Path(), "--wait", "10"}));
    // No command goes out before the tool has reported its connection to the board.
    ASSERT_TRUE(Until([&] { return !hubsim.lines.empty(); }));
    ASSERT_EQ(hubsim.lines[0], "connected");

    // One SI set of version 5 for the group.
    SctRcs sct;
    FctRcs fct;
    TctRcs tct;
    // The three tables must agree in group and version to form one set.
    for (SiTableHeader* h : std::initializer_list<SiTableHeader*>{&sct, &fct, &tct}) {
        h->SetInrouteGroupId(kGroup);
        h->SetVersion(5);
    }
    sct.AddId(1);
    TctRcs::Entry slot;
    slot.upstream_mode_type = TctRcs::kTdma;
    slot.timeslot_duration = 100;
    tct.FindMatchingEntry(slot);
    FctRcs::Frame frame;
    frame.frame_id = 1;
    frame.entries.push_back({0, 9});
    fct.AddFrame(frame);
    SctRcsMsg sct_msg(&sct);
    FctRcsMsg fct_msg(&fct);
    TctRcsMsg tct_msg(&tct);
    // The table fits in one segment, so sending segment 0 sends all of it.
    ASSERT_EQ(1u, tct_msg.BuildSegments());
    tct_msg.SetSegment(0);
    Deliver(Encoded(sct_msg));
    Deliver(Encoded(fct_msg));
    Deliver(Encoded(tct_msg));
    // Delivery crosses a process boundary, so the test waits for the count of received packets
    // before it looks at the results.
    ASSERT_TRUE(Until([&] { return remote.StatValue(OOB::kStatRxPackets) == 3; }));
    EXPECT_EQ(1u, remote.MessageCount(OOB::kMsgSct));
    EXPECT_EQ(1u, remote.MessageCount(OOB::kMsgFct));
    EXPECT_EQ(1u, remote.MessageCount(OOB::kMsgTct));
    EXPECT_EQ(5, remote.GetSiParser().GetSiVersion());
    EXPECT_EQ(0, remote.StatValue(OOB::kStatRxDropped));

    // A panic for every remote resets this one; a reset for DID 0 resets none.
    PanicMsg panic(0);
    Deliver(Encoded(panic));
    ASSERT_TRUE(Until([&] { return stack.resets == 1; }));
    EXPECT_EQ(g_events.back(), "Resetting Modem (OTA Command) (firmware support failed)");
    ResetMsg reset(0);
    Deliver(Encoded(reset));
    // An ignored reset leaves no event to wait for. The packet count does show its arrival: three
    // tables, the panic and this one make 5, and only then does an unchanged reset count prove
    // anything.
    ASSERT_TRUE(Until([&] { return remote.StatValue(OOB::kStatRxPackets) == 5; }));
    EXPECT_EQ(1, stack.resets);
    // The message is counted even though it was not acted on.
    EXPECT_EQ(1u, remote.MessageCount(OOB::kMsgReset));

    EXPECT_EQ(hubsim.Stop(), 0);
    // The remote is declared after the shim and so destroyed before it. Unhooking it keeps the
    // shim from holding a pointer to a dead object.
    shim.SetUpper(nullptr);
}

}  // namespace
}  // namespace Corvane
