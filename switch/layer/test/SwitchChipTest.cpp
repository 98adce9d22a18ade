/*
 * Drives the shared chip handle against simulated registers and checks both its result codes and
 * what reached the driver or the chip. Most tests install a board, store a chip type, load a
 * handle, act, and then read back through the driver or the simulated chip. Handle, socket,
 * semaphores and chip type are process-wide, so each Acquire is paired with a Release before the
 * fixture's teardown checks that nothing is left.
 */
#include "switch/layer/SwitchChip.h"

#include <gtest/gtest.h>

#include <cstring>

#include "switch/driver/SwitchPort.h"
#include "switch/driver/SwitchVlan.h"
#include "switch/layer/test/SimulatedBoard.h"

using namespace Corvane;
using namespace Corvane::Marvell;

namespace {

class SwitchChipTest : public SimulatedBoard {
protected:
    // A loaded handle on the board's chip; released by the test.
    SwitchChip* Loaded(uint32_t ports, int type = kSwChip083)
    {
        // The type is stored before Load because Load configures the driver for the stored type.
        // The check below is an EXPECT, as gtest's ASSERT macros cannot be used in a function that
        // returns a value.
        SwStoreChipType(type);
        SwitchChip* chip = SwitchChip::Acquire();
        EXPECT_EQ(kChipLoaded, chip->Load(ports, "ixp1"));
        return chip;
    }
};

TEST_F(SwitchChipTest, LoadsForTheProbedTypeAndUnloadsWithTheLastRelease)
{
    Install("[ixp1]\nchip = 0x04A\n");
    ASSERT_TRUE(SwitchChip::Probe("ixp1"));
    EXPECT_EQ(kSwChip04A, SwGetChipType());
    EXPECT_EQ(8u, SwitchChip::GetCpuPort());
    EXPECT_FALSE(SwMiiIsOpen());  // the probe closes the socket again

    SwitchChip* chip = SwitchChip::Acquire();
    // This second Acquire also counts, so the handle now has two references and needs two
    // Releases.
    EXPECT_EQ(chip, SwitchChip::Acquire());
    ASSERT_EQ(kChipLoaded, chip->Load(4, "ixp1"));
    EXPECT_EQ(9, SwSemLive());  // the device's nine locks are semaphores of the pool
    EXPECT_EQ(8u, chip->Config().cpuPort);
    EXPECT_EQ(1u, chip->Config().initPorts);
    EXPECT_TRUE(SwMiiIsOpen());
    // A second Load is refused with its own code and leaves the first one in force.
    EXPECT_EQ(kChipAlreadyLoaded, chip->Load(4, "ixp1"));
    SwitchChip::Release();
    EXPECT_TRUE(chip->IsLoaded());  // one reference left
    EXPECT_TRUE(SwMiiIsOpen());
    SwitchChip::Release();
    // The handle has been deleted by now, so only process-wide functions are asked from here on;
    // chip must not be used again.
    EXPECT_FALSE(SwMiiIsOpen());
    SwitchChip::Release();  // at count 0: nothing
    EXPECT_EQ(0, SwitchChip::References());
}

TEST_F(SwitchChipTest, LoadRefusals)
{
    Install();
    struct Case {
        int type;
        uint32_t ports;
        const char* interface;
        int expected;
    };
    // One bad input per row: a type outside the known ones, no ports, no interface name, and an
    // interface the default board lacks. The first three are refused as arguments, the last only
    // when the MII socket is tried.
    const Case cases[] = {
        {96, 4, "ixp1", kChipBadArgument},
        {kSwChip083, 0, "ixp1", kChipBadArgument},
        {kSwChip083, 4, nullptr, kChipBadArgument},
        {kSwChip083, 4, "ixp9", kChipNoMii},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        SwStoreChipType(c.type);
        // Each row gets a new handle, since the Release at its end drops the only reference.
        SwitchChip* chip = SwitchChip::Acquire();
        EXPECT_EQ(c.expected, chip->Load(c.ports, c.interface));
        EXPECT_FALSE(SwMiiIsOpen());
        EXPECT_FALSE(chip->IsLoaded());
        SwitchChip::Release();
    }
    // A driver that cannot load (every identifier read fails): the socket is closed again.
    Chip().FailReads(16, 3);
    SwStoreChipType(kSwChip083);
    SwitchChip* chip = SwitchChip::Acquire();
    EXPECT_EQ(kChipLoadFailed, chip->Load(4, "ixp1"));
    EXPECT_FALSE(SwMiiIsOpen());
    SwitchChip::Release();
    // Operations of a handle that is not loaded.
    chip = SwitchChip::Acquire();
    // The two calls show both answers of an unloaded handle. GetPortPvid returns the VLAN id
    // itself, so a 4 from it would read as VLAN 4; it answers -1 instead.
    EXPECT_EQ(kSwNotLoaded, chip->SetPortPvid(0, 1));
    EXPECT_EQ(kSwFailure, chip->GetPortPvid(0));
    EXPECT_EQ(kSwNotLoaded, chip->Unload());
    SwitchChip::Release();
}

TEST_F(SwitchChipTest, CpuPortByChipType)
{
    // The call is static and needs no handle: it follows the stored type at once. The unknown type
    // 96 gives 0.
    const std::pair<int, uint32_t> cases[] = {
        {kSwChip048, 5}, {kSwChip04A, 8}, {kSwChip065, 5}, {kSwChip083, 8}, {96, 0}};
    for (const auto& c : cases) {
        SwStoreChipType(c.first);
        EXPECT_EQ(c.second, SwitchChip::GetCpuPort()) << c.first;
    }
}

TEST_F(SwitchChipTest, LettersBecomeCodesAndBack)
{
    Install();
    SwitchChip* chip = Loaded(3);
    SwitchDevice* d = chip->Device();
    const uint32_t chipPorts = d->numPorts;
    ASSERT_GT(chipPorts, 4u);
    struct Case {
        uint16_t vid;
        uint8_t beyond;  // the code of every chip port past the user ports
    };
    // Ports 0 to 2 get the codes of their letters in both VLANs. The chip ports past them get 3 in
    // VLAN 7 but 2 in VLAN 1.
    for (const Case& c : {Case{7, 3}, Case{1, 2}}) {
        SCOPED_TRACE(c.vid);
        ASSERT_EQ(kSwOk, chip->WriteVlan(c.vid, "TUN"));
        SwitchVlanEntry e{};
        e.vid = c.vid;
        uint32_t found = 0;
        ASSERT_EQ(SW_OK, SwDrvVlanTableFindEntry(d, &e, &found));
        ASSERT_EQ(1u, found);
        EXPECT_EQ(3, e.memberTag[0]);
        EXPECT_EQ(2, e.memberTag[1]);
        EXPECT_EQ(1, e.memberTag[2]);
        for (uint32_t q = 3; q < chipPorts; ++q)
            EXPECT_EQ(c.beyond, e.memberTag[q]) << q;
        char letters[16] = {};
        ASSERT_EQ(kSwOk, chip->FindVlan(c.vid, letters));
        // Only three letters come back although the entry covers more ports: the handle was loaded
        // with three user ports.
        EXPECT_STREQ("TUN", letters);
    }
    char letters[16] = {};
    EXPECT_EQ(kSwNoEntry, chip->FindVlan(9, letters));
    uint16_t vid = 0;
    ASSERT_EQ(kSwOk, chip->GetFirstVlan(&vid, letters));
    EXPECT_EQ(1, vid);
    // The vid is both input and output: the walk goes on from 1 to 7, then reports its end. VLAN 1
    // comes first although it was written second.
    ASSERT_EQ(kSwOk, chip->GetNextVlan(&vid, letters));
    EXPECT_EQ(7, vid);
    EXPECT_EQ(kSwNoEntry, chip->GetNextVlan(&vid, letters));
    SwitchChip::Release();

    // More user ports than an entry has places: the entry's eleven come back, no more.
    chip = Loaded(kSwVlanPorts + 1);
    ASSERT_EQ(kSwOk, chip->WriteVlan(5, "TUNTUNTUNTUN"));
    char wide[16];
    // Filling the buffer with 'x' leaves no null in it, so the length check below also proves that
    // FindVlan writes the terminator itself, after the eleventh letter.
    memset(wide, 'x', sizeof wide);
    ASSERT_EQ(kSwOk, chip->FindVlan(5, wide));
    EXPECT_EQ(kSwVlanPorts, strlen(wide)) << wide;
    SwitchChip::Release();
}

TEST_F(SwitchChipTest, PortMapListsThePortsAndTheCpuPort)
{
    Install();
    SwitchChip* chip = Loaded(4);
    // Map 0x03 names ports 0 and 1. The CPU port, 8 on this chip type, is added by the call, so
    // the driver lists 0, 1 and 8, and the map reads back as 0x100 + 0x03 = 0x103.
    ASSERT_EQ(kSwOk, chip->SetPortMap(2, 0x03));
    uint32_t list[16] = {};
    uint32_t count = 0;
    ASSERT_EQ(SW_OK, SwDrvPortGetForwardMap(chip->Device(), 2, list, &count));
    ASSERT_EQ(3u, count);
    EXPECT_EQ(0u, list[0]);
    EXPECT_EQ(1u, list[1]);
    EXPECT_EQ(8u, list[2]);
    uint32_t mode = 0;
    ASSERT_EQ(SW_OK, SwDrvPortGetVlanMode(chip->Device(), 2, &mode));
    EXPECT_EQ(1u, mode);
    uint16_t map = 0;
    ASSERT_EQ(kSwOk, chip->GetPortMap(2, &map));
    EXPECT_EQ(0x103, map);
    SwitchChip::Release();
}

TEST_F(SwitchChipTest, AutoNegotiationIsReadFromThePortsOwnPhy)
{
    // 0x048: logical ports 0-3 are hardware ports 0-3, logical 4 is hardware port 9, and
    // no PHY answers at 4.
    Install("[ixp1]\nchip = 0x048\n");
    SwitchChip* chip = Loaded(5, kSwChip048);
    // The two PHYs differ in bit 12, set in 0x1000 and clear in 0x2100, so a read from the wrong
    // PHY shows up. Logical port 4 must be read at address 9.
    Chip().SetPhyReg(9, 0, 0x1000);
    Chip().SetPhyReg(3, 0, 0x2100);
    EXPECT_EQ(1, chip->GetPortAutoNeg(4));
    EXPECT_EQ(0, chip->GetPortAutoNeg(3));
    Chip().SetPhyReg(9, 0, 0x2100);
    EXPECT_EQ(0, chip->GetPortAutoNeg(4));
    SwitchChip::Release();
}

TEST_F(SwitchChipTest, CountersFollowTheChipType)
{
    // 0x083: the port-register counters, in the mode that matches.
    Install();
    SwitchChip* chip = Loaded(4);
    Chip().SetPortCounter(1, 0, 0, 11);
    Chip().SetPortCounter(1, 0, 1, 22);
    PortCounters c{};
    ASSERT_EQ(kSwOk, chip->GetPortFrameCounters(1, &c));
    EXPECT_EQ(11u, c.low[0]);
    EXPECT_EQ(22u, c.low[1]);
    EXPECT_EQ(kSwModeMismatch, chip->GetPortErrorCounters(1, &c));
    ASSERT_EQ(kSwOk, chip->SetCounterMode(1));
    EXPECT_EQ(kSwModeMismatch, chip->GetPortFrameCounters(1, &c));
    EXPECT_EQ(kSwOk, chip->GetPortErrorCounters(1, &c));
    // The mode is still 1 here, which does not fit frame counters, yet port 10 answers out of
    // range: the port is checked before the mode.
    EXPECT_EQ(kSwOutOfRange, chip->GetPortFrameCounters(10, &c));
    Chip().FailReads(27, 4);
    // Port 1 gave a mode mismatch above; with the reads failing, the driver failure is reported
    // instead.
    EXPECT_EQ(kSwFailure, chip->GetPortFrameCounters(1, &c));
    SwitchChip::Release();
    board.reset();
    SimulatedMii().Clear();

    // 0x065: statistics counters 0 and 14 (no high words); 0x048: 0/1 and 14/15.
    struct Case {
        const char* board;
        int type;
        uint32_t rxHigh;
    };
    for (const Case& k : {Case{"[ixp1]\nchip = 0x065\n", kSwChip065, 0},
                          Case{"[ixp1]\nchip = 0x048\n", kSwChip048, 0x1001}}) {
        SCOPED_TRACE(k.type);
        board = std::make_unique<SmiBoardMii>(SimulatedMii());
        Install(k.board);
        chip = Loaded(4, k.type);
        // Each counter holds 0x1000 plus its own index, so a value tells where it was read: 0x100E
        // is counter 14 and 0x101E is counter 30.
        for (unsigned i = 0; i < 32; ++i)
            Chip().SetStatsCounter(1, i, 0x1000 + i);
        ASSERT_EQ(kSwOk, chip->GetPortFrameCounters(1, &c));
        EXPECT_EQ(0x1000u, c.low[0]);
        // The high word is 0 on the 0x065 chip, while the 0x048 chip takes it from counter 1,
        // hence 0x1001.
        EXPECT_EQ(k.rxHigh, c.high[0]);
        EXPECT_EQ(0x100Eu, c.low[1]);
        ASSERT_EQ(kSwOk, chip->GetPortErrorCounters(1, &c));
        EXPECT_EQ(0x1002u, c.low[0]);
        EXPECT_EQ(0x101Eu, c.low[1]);
        ASSERT_EQ(kSwOk, chip->ClearCounters());
        // Read from the simulated chip itself, so the clear is seen to reach the hardware side.
        EXPECT_EQ(0u, Chip().StatsCounter(1, 0));
        SwitchChip::Release();
        board.reset();
        SimulatedMii().Clear();
    }
    board = std::make_unique<SmiBoardMii>(SimulatedMii());
}

}  // namespace
