#include "switch/layer/Switch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "switch/driver/SwitchPort.h"
#include "switch/driver/test/SwitchTestBench.h"
#include "switch/layer/test/SimulatedBoard.h"

using namespace Corvane;
using namespace Corvane::Marvell;

namespace {

constexpr uint8_t kGlobal = 27;
constexpr uint8_t kVlanCommand = 5;

class SwitchTest : public SimulatedBoard {
protected:
    void SetUp() override
    {
        SimulatedBoard::SetUp();
        Install();
    }
    void TearDown() override
    {
        sw.Close();
        SimulatedBoard::TearDown();
    }
    size_t VlanCommands() const
    {
        size_t n = 0;
        for (const SmiAccess& a : board->Chip("ixp1")->Log())
            n += a.op == SmiOp::Write && a.addr == kGlobal && a.reg == kVlanCommand;
        return n;
    }
    std::vector<uint16_t> Walk()
    {
        std::vector<uint16_t> ids;
        uint16_t vid = 0;
        while (sw.GetNextVlan(&vid, nullptr) == 0)
            ids.push_back(vid);
        return ids;
    }
    uint32_t ChipPvid(uint32_t logical)
    {
        uint32_t vid = 0;
        EXPECT_EQ(SW_OK, SwDrvPortGetDefaultVid(sw.Chip()->Device(), logical, &vid));
        return vid;
    }

    Switch sw{4, "ixp1"};
};

TEST_F(SwitchTest, InitGivesTheChipItsBaseSetUp)
{
    ASSERT_TRUE(sw.Init());
    EXPECT_EQ(0, sw.IsReady());
    EXPECT_FALSE(sw.Init());  // a second Init
    char letters[16] = {};
    ASSERT_EQ(0, sw.GetVlan(1, letters));
    EXPECT_STREQ("UUUU", letters);
    for (int port = 1; port <= 4; ++port) {
        uint16_t vid = 0;
        ASSERT_EQ(0, sw.GetPortPvid(port, &vid));
        EXPECT_EQ(1, vid);
    }
    const uint32_t chipPorts = sw.Chip()->Device()->numPorts;
    for (uint32_t q = 0; q < chipPorts; ++q)
        EXPECT_EQ(1u, ChipPvid(q)) << q;     // the CPU port and ports beyond N as well
    EXPECT_EQ(0, Chip().Global(4) & 0x100);  // frame counters
    // The CPU port forwards to the user ports only.
    uint32_t list[16] = {};
    uint32_t count = 0;
    ASSERT_EQ(SW_OK, SwDrvPortGetForwardMap(sw.Chip()->Device(), 8, list, &count));
    EXPECT_EQ(4u, count);
}

TEST_F(SwitchTest, AddVlanRefusals)
{
    ASSERT_TRUE(sw.Init());
    Chip().ClearLog();
    struct Case {
        uint16_t vid;
        const char* letters;
        int expected;
    };
    const Case cases[] = {
        {10, "TTU", -1},  // fewer than N letters
        {10, nullptr, -1},
        {0, "TTUN", -1},
        {4096, "TTUN", 6},
        {4097, "TTUN", 6},  // would be VLAN 1 once cut to 12 bits
        {static_cast<uint16_t>(-1), "TTUN", 6},
        {1, "TTUN", -1},  // the chip holds VLAN 1 already
    };
    for (const Case& c : cases) {
        const size_t before = VlanCommands();
        EXPECT_EQ(c.expected, sw.AddVlan(c.vid, c.letters)) << c.vid;
        if (c.expected == 6) {
            EXPECT_EQ(before, VlanCommands()) << c.vid;  // chip untouched
        }
    }
    char letters[16] = {};
    ASSERT_EQ(0, sw.GetVlan(1, letters));
    EXPECT_STREQ("UUUU", letters);

    ASSERT_EQ(0, sw.AddVlan(10, "TTUN"));
    EXPECT_EQ(-1, sw.AddVlan(10, "TTUN"));
    EXPECT_EQ(2, sw.GetVlanCount());
    EXPECT_EQ((std::vector<uint16_t>{1, 10}), Walk());
}

TEST_F(SwitchTest, SetVlanMembersMovesDroppedPortsToTheDefaultVlanFirst)
{
    ASSERT_TRUE(sw.Init());
    ASSERT_EQ(0, sw.AddVlan(10, "TTTT"));
    ASSERT_EQ(0, sw.SetPortPvid(1, 10));
    EXPECT_EQ(10u, ChipPvid(0));
    Chip().ClearLog();
    ASSERT_EQ(0, sw.SetVlanMembers(10, "NTTT"));
    uint16_t vid = 0;
    ASSERT_EQ(0, sw.GetPortPvid(1, &vid));
    EXPECT_EQ(1, vid);
    EXPECT_EQ(1u, ChipPvid(0));
    // The PVID write comes before the VLAN is written again.
    const auto& log = Chip().Log();
    size_t pvidAt = log.size(), vlanAt = log.size();
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].op != SmiOp::Write)
            continue;
        if (log[i].addr == 16 && log[i].reg == 7 && pvidAt == log.size())
            pvidAt = i;
        if (log[i].addr == kGlobal && log[i].reg == kVlanCommand &&
            (log[i].value & 0x7000) == 0x3000)
            vlanAt = i;
    }
    EXPECT_LT(pvidAt, vlanAt);
    ASSERT_LT(vlanAt, log.size());
    char letters[16] = {};
    ASSERT_EQ(0, sw.GetVlan(10, letters));
    EXPECT_STREQ("NTTT", letters);

    // The same letters again: the VLAN is not written again.
    Chip().ClearLog();
    EXPECT_EQ(0, sw.SetVlanMembers(10, "NTTT"));
    for (const SmiWrite& w : Chip().Writes())
        EXPECT_FALSE(w.first == std::make_pair(kGlobal, kVlanCommand) &&
                     (w.second & 0x7000) == 0x3000);
    EXPECT_EQ(7, sw.SetVlanMembers(20, "TTTT"));
    EXPECT_EQ(6, sw.SetVlanMembers(4097, "TTTT"));
}

TEST_F(SwitchTest, PortChecks)
{
    ASSERT_TRUE(sw.Init());
    ASSERT_EQ(0, sw.AddVlan(10, "TNTT"));
    struct Case {
        int port;
        uint16_t vid;
        int expected;
    };
    for (const Case& c : {Case{2, 10, 6}, Case{2, 4096, 6}, Case{0, 10, 6}, Case{5, 10, 6},
                          Case{1, 30, 6}, Case{3, 10, 0}})
        EXPECT_EQ(c.expected, sw.SetPortPvid(c.port, c.vid)) << c.port << " " << c.vid;
    uint16_t vid = 0;
    EXPECT_EQ(7, sw.GetPortPvid(0, &vid));
    EXPECT_EQ(7, sw.GetPortPvid(5, &vid));
    EXPECT_EQ(0, vid);

    EXPECT_EQ(-1, sw.SetPortForwardMap(3, 0x04));  // its own bit
    EXPECT_EQ(-1, sw.SetPortForwardMap(5, 0x01));
    ASSERT_EQ(0, sw.SetPortForwardMap(3, 0x03));
    uint16_t map = 0;
    ASSERT_EQ(0, sw.GetPortForwardMap(3, &map));
    EXPECT_EQ(0x03, map);
    uint32_t list[16] = {};
    uint32_t count = 0;
    ASSERT_EQ(SW_OK, SwDrvPortGetForwardMap(sw.Chip()->Device(), 2, list, &count));
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 8}), std::vector<uint32_t>(list, list + count));

    int on = 5;
    EXPECT_EQ(7, sw.GetPortAutoNeg(5, &on));
    EXPECT_EQ(0, on);
    // Port n is the chip's logical port n - 1.
    Chip().SetPhyReg(0, 0, 0x1000);
    Chip().SetPhyReg(1, 0, 0x2100);
    for (int port : {1, 2}) {
        ASSERT_EQ(0, sw.GetPortAutoNeg(port, &on));
        EXPECT_EQ(port == 1 ? 1 : 0, on) << port;
    }
    EXPECT_EQ(-1, sw.SetPortPowerDown(0, 1));
    EXPECT_EQ(7, sw.SetPortPowerDown(5, 1));
}

TEST_F(SwitchTest, WalkAndDelete)
{
    ASSERT_TRUE(sw.Init());
    ASSERT_EQ(0, sw.AddVlan(20, "TTTT"));
    ASSERT_EQ(0, sw.AddVlan(10, "UUUU"));
    EXPECT_EQ((std::vector<uint16_t>{1, 10, 20}), Walk());
    uint16_t vid = 20;
    EXPECT_EQ(7, sw.GetNextVlan(&vid, nullptr));
    ASSERT_EQ(0, sw.SetPortPvid(2, 20));
    ASSERT_EQ(0, sw.DeleteVlan(20));
    EXPECT_EQ(1u, ChipPvid(1));
    EXPECT_EQ(-1, sw.DeleteVlan(0));
    EXPECT_EQ(7, sw.DeleteVlan(20));
    ASSERT_EQ(0, sw.DeleteAllVlans());
    EXPECT_EQ((std::vector<uint16_t>{1}), Walk());
}

TEST_F(SwitchTest, ASecondLoadAfterAnUnloadSucceeds)
{
    ASSERT_TRUE(sw.Init());
    sw.Close();
    EXPECT_EQ(0, SwSemLive());
    EXPECT_FALSE(SwMiiIsOpen());
    // Close took the default VLAN off the chip.
    EXPECT_EQ(0u, Chip().VlanTable().count(1));
    Switch again(4, "ixp1");
    ASSERT_TRUE(again.Init());
    again.Close();
}

TEST_F(SwitchTest, AFailedInitReleasesTheHandle)
{
    // The VLAN table never finishes a command: the set-up fails.
    Chip().SetBusyReads(kGlobal, kVlanCommand, SmiChip::kForever);
    EXPECT_FALSE(sw.Init());
    EXPECT_EQ(0, SwitchChip::References());
    EXPECT_EQ(0, SwSemLive());
    EXPECT_FALSE(SwMiiIsOpen());
    Chip().SetBusyReads(kGlobal, kVlanCommand, 0);
    Chip().SetBusy(kGlobal, kVlanCommand, 0);
    EXPECT_TRUE(sw.Init());

    // No chip on the interface.
    Switch none(4, "ixp0");
    EXPECT_FALSE(none.Init());
    EXPECT_EQ(1, SwitchChip::References());
}

// The probe needs the MII socket, which the loaded driver holds: a second layer object
// cannot come up beside the first, and its attempt leaves the first alone.
TEST_F(SwitchTest, ASecondObjectCannotProbeWhileTheDriverIsLoaded)
{
    ASSERT_TRUE(sw.Init());
    Switch second(4, "ixp1");
    Chip().ClearLog();
    EXPECT_FALSE(second.Init());
    EXPECT_TRUE(Chip().Log().empty());
    EXPECT_EQ(1, SwitchChip::References());
    second.Close();
    EXPECT_TRUE(sw.Chip()->IsLoaded());
    EXPECT_TRUE(SwMiiIsOpen());
}

TEST_F(SwitchTest, Counters)
{
    ASSERT_TRUE(sw.Init());
    Chip().SetPortCounter(0, 0, 0, 5);
    Chip().SetPortCounter(0, 0, 1, 6);
    uint64_t rx = 0, tx = 0;
    ASSERT_EQ(0, sw.GetPortFrameCounters(1, &rx, &tx));
    EXPECT_EQ(5u, rx);
    EXPECT_EQ(6u, tx);
    uint32_t a = 0, b = 0;
    EXPECT_EQ(8, sw.GetPortErrorCounters(1, &a, &b));
    EXPECT_EQ(7, sw.GetPortFrameCounters(5, &rx, &tx));
}

}  // namespace
