/*
 * Runs the Ethernet link status check against a table of PHY registers and compares the decoded
 * state and the result text of each PHY index. In the fixture one link reads one table: a test
 * sets registers or failures in the table, calls CheckStatus and asks the link for the outcome.
 * The table also counts reads per address, which shows which PHYs were touched and how far. Other
 * tests attach a recording bus to a table, try the Linux back end on interface names, or run the
 * status thread, where closing the channel signals that a check has ended.
 */
#include "runtime/EthernetLink.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "runtime/Mem.h"
#include "runtime/MiiAccess.h"
#include "runtime/MiiRegisterTable.h"
#include "runtime/test/LogCapture.h"

using namespace Corvane;

namespace {

// The caller owns the buffer from GetResultText and must release it with MemFree, so the text is
// copied out first. A null result turns into "(null)", because a std::string cannot be built from
// a null pointer.
std::string Text(Ethernet::Link& link, int phy)
{
    char* text = link.GetResultText(phy);
    std::string copy = text ? text : "(null)";
    MemFree(text);
    return copy;
}

// A PHY's basic registers.
struct PhyRegs {
    // Registers 0, 1, 4 and 5 in that order: control, status, own advertisement and the link
    // partner's abilities.
    uint16_t bmcr, bmsr, anar, anlpar;
};

class EthernetLinkTest : public ::testing::Test {
protected:
    // Fills registers 0 to 31 with address * 0x100 + reg, so register 31 of PHY 1 holds 0x11f, and
    // then puts r over four of them. The fill has to come first or it would wipe out r.
    void SetPhy(int address, const PhyRegs& r)
    {
        // Every register gets a value of its own, so a snapshot shows whose it is.
        for (int reg = 0; reg < 32; ++reg)
            m_table.SetRegister("eth0", address, reg, static_cast<uint16_t>(address * 0x100 + reg));
        m_table.SetRegister("eth0", address, 0, r.bmcr);
        m_table.SetRegister("eth0", address, 1, r.bmsr);
        m_table.SetRegister("eth0", address, 4, r.anar);
        m_table.SetRegister("eth0", address, 5, r.anlpar);
    }

    MiiRegisterTable m_table;
    // Keeps a pointer to m_table, so it must be declared after it: members are destroyed in
    // reverse order and the table outlives the link.
    Ethernet::Link m_link{&m_table};
    LogCapture m_log;  // last: it captures from after the members are made to before they go
};

TEST_F(EthernetLinkTest, FailuresBeforeAnyRegisterIsReadMarkEveryPhy)
{
    // With two PHYs, a failure that comes before any PHY is looked at must still leave a message
    // for both indexes, each with its own phy_id.
    m_link.SetPhyCount(2);
    m_link.CheckStatus();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Text(m_link, i),
                  "Link::CheckStatus (phy_id = " + std::to_string(i) + ") - No intf name\n");
        EXPECT_EQ(m_link.IsValid(i), 0);
    }

    // The link now has a name, but the table does not know that interface yet, so asking for the
    // PHY address fails.
    m_link.SetInterfaceName("eth0");
    m_link.CheckStatus();
    EXPECT_EQ(Text(m_link, 1), "Link::CheckStatus(eth0, phy_id = 1) - SIOCGMIIPHY failed: "
                               "Operation not supported\n");

    m_table.AddInterface("eth0", 0);
    // Opening the channel comes before the address query, so this failure wins although eth0 now
    // exists.
    m_table.FailChannel(EMFILE);
    m_link.CheckStatus();
    EXPECT_EQ(Text(m_link, 0), "Link::CheckStatus(eth0, phy_id = 0) - Fail to get a socket\n");
    EXPECT_EQ(m_link.IsValid(0), 0);
    EXPECT_EQ(m_link.IsValid(1), 0);
}

struct DecodeCase {
    const char* what;
    PhyRegs regs;
    // Expected answers of the getters for index 0, in the order the loop below compares them.
    int valid, speed, full, capable, complete, link;
    const char* text;
};

TEST_F(EthernetLinkTest, DecodesTheBasicRegisters)
{
    // The negotiated rows depend on the abilities both sides share. 0x01e1 & 0x45e1 = 0x01e1
    // contains 100 full (0x0100); 0x0021 & 0x4021 = 0x0021 leaves 10 half (0x0020); 0x0021 &
    // 0x4101 = 0x0001 has no medium at all, so the PHY is marked invalid. The fixed rows have
    // autonegotiation off, so speed and duplex come from BMCR: 0x2100 is 100 (0x2000) plus full
    // duplex (0x0100), and 0x0000 is 10 half. Link up or down follows BMSR bit 0x0004, set in
    // 0x782d and 0x7805 but clear in 0x7809 and 0x7801.
    const DecodeCase cases[] = {
        {"no transceiver: BMCR all ones",
         {0xffff, 0x786d, 0x01e1, 0x45e1},
         0,
         0,
         0,
         0,
         0,
         0,
         "Link::CheckStatus(eth0, 3) - No MII transceiver present\n"},
        {"no transceiver: BMSR 0",
         {0x1000, 0x0000, 0x01e1, 0x45e1},
         0,
         0,
         0,
         0,
         0,
         0,
         "Link::CheckStatus(eth0, 3) - No MII transceiver present\n"},
        {"negotiated 100 full",
         {0x1000, 0x782d, 0x01e1, 0x45e1},
         1,
         100,
         1,
         1,
         1,
         1,
         "CheckResult (eth0 phy_id = 3): Link(UP), Duplex(FULL), Auto_negotiable(YES), "
         "Auto_negotiated(FINISHED), Speed(100)\n"},
        {"negotiated 10 half",
         {0x1000, 0x782d, 0x0021, 0x4021},
         1,
         10,
         0,
         1,
         1,
         1,
         "CheckResult (eth0 phy_id = 3): Link(UP), Duplex(HALF), Auto_negotiable(YES), "
         "Auto_negotiated(FINISHED), Speed(10)\n"},
        {"no common medium",
         {0x1000, 0x782d, 0x0021, 0x4101},
         0,
         0,
         0,
         0,
         0,
         0,
         "No common media type was autonegotiated for eth0 (phy_id = 3)!\nThis is extremely "
         "unusual and typically indicates a configuration error.\nPerhaps the advertised "
         "capability set was intentionally limited.\n"},
        {"autonegotiating, partner silent",
         {0x1000, 0x7809, 0x01e1, 0x0000},
         1,
         0,
         0,
         1,
         0,
         0,
         "CheckResult (eth0 phy_id = 3): Link(DOWN), Duplex(HALF), Auto_negotiable(YES), "
         "Auto_negotiated(NOT YET), Speed(0)\n"},
        {"fixed 100 full",
         {0x2100, 0x7805, 0x01e1, 0x0000},
         1,
         100,
         1,
         0,
         0,
         1,
         "CheckResult (eth0 phy_id = 3): Link(UP), Duplex(FULL), Auto_negotiable(NO), "
         "Auto_negotiated(NOT YET), Speed(100)\n"},
        {"fixed 10 half",
         {0x0000, 0x7801, 0x01e1, 0x0000},
         1,
         10,
         0,
         0,
         0,
         0,
         "CheckResult (eth0 phy_id = 3): Link(DOWN), Duplex(HALF), Auto_negotiable(NO), "
         "Auto_negotiated(NOT YET), Speed(10)\n"},
    };
    // One PHY: the address is the driver's (3), not 0.
    m_table.AddInterface("eth0", 3);
    // A decoy with a good 100 full link: a check that took index 0 for the address would decode
    // plausible values here. The read count after the loop proves that it stays untouched.
    SetPhy(0, {0x1000, 0x782d, 0x01e1, 0x45e1});
    m_link.SetInterfaceName("eth0");
    m_link.SetPhyCount(1);
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        m_link.SetPortStatus(0, 55, 1, 1, 1, 1);  // stale values a failure must clear
        SetPhy(3, c.regs);
        m_link.CheckStatus();
        EXPECT_EQ(m_link.IsValid(0), c.valid);
        EXPECT_EQ(m_link.GetSpeed(0), c.speed);
        EXPECT_EQ(m_link.IsFullDuplex(0), c.full);
        EXPECT_EQ(m_link.IsAutonegCapable(0), c.capable);
        EXPECT_EQ(m_link.IsAutonegComplete(0), c.complete);
        EXPECT_EQ(m_link.IsLinkUp(0), c.link);
        EXPECT_EQ(Text(m_link, 0), c.text);
    }
    EXPECT_EQ(m_table.ReadCount("eth0", 0), 0);
}

TEST_F(EthernetLinkTest, SnapshotIsTheFirstLinkedPhyAndLaterPhysReadEightRegisters)
{
    // With several PHYs the index itself is the address, so the driver's address 7 is expected to
    // see no reads.
    m_table.AddInterface("eth0", 7);
    SetPhy(0, {0x1000, 0x7809, 0x01e1, 0x0000});  // link down
    SetPhy(1, {0x1000, 0x782d, 0x01e1, 0x45e1});  // the first with its link up
    SetPhy(2, {0x1000, 0x782d, 0x01e1, 0x45e1});
    m_link.SetInterfaceName("eth0");
    m_link.SetPhyCount(3);
    m_link.CheckStatus();

    // PHY 0 is read in full although its link is down, since no linked PHY has been found by then.
    // PHY 1 supplies the snapshot, and after that eight registers are enough for PHY 2.
    EXPECT_EQ(m_table.ReadCount("eth0", 0), 32);
    EXPECT_EQ(m_table.ReadCount("eth0", 1), 32);
    EXPECT_EQ(m_table.ReadCount("eth0", 2), 8);
    EXPECT_EQ(m_table.ReadCount("eth0", 7), 0);
    EXPECT_EQ(m_link.GetRegister(1), 0x782d);
    // 0x100 + 31 = 0x11f identifies PHY 1; PHY 0 would have given 0x1f and PHY 2 0x21f.
    EXPECT_EQ(m_link.GetRegister(31), 0x11f);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(m_link.IsValid(i), 1) << i;

    // A pass without a linked PHY leaves the snapshot zeroed; a failing read marks its PHY
    // alone.
    SetPhy(1, {0x1000, 0x7809, 0x01e1, 0x0000});
    SetPhy(2, {0x1000, 0x7809, 0x01e1, 0x0000});
    // The failure sits in the middle, so the checks below can show that PHY 2 is still examined
    // after PHY 1 has failed.
    m_table.FailReads("eth0", 1, EIO);
    m_link.CheckStatus();
    EXPECT_EQ(m_link.GetRegister(1), 0);
    EXPECT_EQ(m_link.IsValid(0), 1);
    EXPECT_EQ(m_link.IsValid(1), 0);
    EXPECT_EQ(Text(m_link, 1), "Link::CheckStatus(eth0, phy_id = 1) - SIOCGMIIREG Failed\n");
    EXPECT_EQ(m_link.IsValid(2), 1);
}

TEST_F(EthernetLinkTest, CountAndIndexesStayInsideTheTables)
{
    m_table.AddInterface("eth0", 0);
    // All twelve addresses have a good link, so index 8 can be invalid only because the count was
    // cut to 8.
    for (int a = 0; a < 12; ++a)
        SetPhy(a, {0x1000, 0x782d, 0x01e1, 0x45e1});
    m_link.SetInterfaceName("eth0");
    m_link.SetPhyCount(12);
    EXPECT_EQ(m_link.GetPhyCount(), 8);
    ASSERT_FALSE(m_log.lines.empty());
    EXPECT_EQ(m_log.lines.back(),
              "1:Ethernet::Link::SetPhyCount(12) -- only 8 PHYs can be checked\n");
    m_link.CheckStatus();
    // PHY 0 already gave the snapshot, so the last PHY checked gets the short read of eight
    // registers.
    EXPECT_EQ(m_table.ReadCount("eth0", 7), 8);
    EXPECT_EQ(m_table.ReadCount("eth0", 8), 0);
    EXPECT_EQ(m_link.IsValid(7), 1);
    // Index 8 is one past the end and -1 one before the start: the getters answer 0 or null for
    // them instead of indexing the tables.
    EXPECT_EQ(m_link.IsValid(8), 0);
    EXPECT_EQ(m_link.GetSpeed(-1), 0);
    EXPECT_EQ(m_link.GetResultText(8), nullptr);

    m_link.SetPhyCount(-3);
    EXPECT_EQ(m_link.GetPhyCount(), 0);

    m_log.lines.clear();
    EXPECT_EQ(m_link.GetRegister(32), 0);
    EXPECT_EQ(m_log.lines, std::vector<std::string>{"1:Out of range [0 - 31]\r\n"});
}

// A bus behind the table: every access it is given, as (phy, reg).
class RecordingBus : public MiiBus {
public:
    // The fixed answer 0x1234 shows that a value seen by the test came through the bus.
    bool Read(int phy, int reg, uint16_t* value) override
    {
        calls.emplace_back(phy, reg);
        *value = 0x1234;
        return true;
    }
    bool Write(int phy, int reg, uint16_t) override
    {
        calls.emplace_back(phy, reg);
        return true;
    }
    std::vector<std::pair<int, int>> calls;
};

TEST(MiiRegisterTable, BusAccessesOutsideTheAddressSpaceAreRefused)
{
    MiiRegisterTable table;
    RecordingBus bus;
    table.AddInterface("eth1", 0);
    table.AttachBus("eth1", &bus);
    const int channel = table.OpenChannel();
    uint16_t value = 0;
    // 31 is the highest PHY address and the highest register, so this access must still reach the
    // bus.
    EXPECT_TRUE(table.ReadRegister(channel, "eth1", 31, 31, &value));
    EXPECT_EQ(value, 0x1234);
    // Cleared before each refused call, so that EINVAL can come from that call alone.
    errno = 0;
    EXPECT_FALSE(table.ReadRegister(channel, "eth1", 32, 0, &value));
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_FALSE(table.WriteRegister(channel, "eth1", 0, 32, 1));
    EXPECT_EQ(errno, EINVAL);
    // Neither refused access got as far as the bus, the write with register 32 included.
    EXPECT_EQ(bus.calls, (std::vector<std::pair<int, int>>{{31, 31}}));
    table.CloseChannel(channel);
}

// A request needs both a channel and an interface name.
TEST(LinuxMiiAccess, RefusesNoInterfaceOrNoChannel)
{
    LinuxMiiAccess access;
    const int channel = access.OpenChannel();
    ASSERT_GE(channel, 0);
    int phy = -1;
    errno = 0;
    EXPECT_FALSE(access.GetPhyAddress(-1, "lo", &phy));
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_FALSE(access.GetPhyAddress(channel, nullptr, &phy));
    EXPECT_EQ(errno, EBADF);
    // A refused request leaves the output argument as it was.
    EXPECT_EQ(phy, -1);
    access.CloseChannel(channel);
}

TEST_F(EthernetLinkTest, WriteMiiRegisterSetsRegister26OfTheDriversPhy)
{
    m_link.SetInterfaceName("eth0");
    // The interface is not in the table yet, so the address query fails and the call ends with a
    // log line.
    m_link.WriteMiiRegister();
    EXPECT_EQ(m_log.lines, std::vector<std::string>{"0: SIOCGMIIPHY  failed on eth0 "});

    m_table.AddInterface("eth0", 4);
    m_log.lines.clear();
    m_link.WriteMiiRegister();
    EXPECT_TRUE(m_log.lines.empty());
    // The write goes to address 4, which the driver reported, and no PHY count had to be set for
    // it.
    EXPECT_EQ(m_table.GetRegister("eth0", 4, 26), 0x0800);
}

// Tells the test when a check has finished (the channel is closed at its end).
class SignallingTable : public MiiRegisterTable {
public:
    // Runs on the status thread. The count changes under the lock that WaitForCheck holds while
    // testing it, so a wake-up cannot be lost between the test and the wait.
    void CloseChannel(int channel) override
    {
        MiiRegisterTable::CloseChannel(channel);
        std::lock_guard<std::mutex> hold(lock);
        ++checks;
        done.notify_all();
    }
    // count is the total since the table was made, not the number of further checks. A check that
    // finished before the call satisfies it at once; after 5 seconds without enough checks the
    // result is false.
    bool WaitForCheck(int count = 1)
    {
        std::unique_lock<std::mutex> hold(lock);
        return done.wait_for(hold, std::chrono::seconds(5), [&] { return checks >= count; });
    }
    std::mutex lock;
    std::condition_variable done;
    int checks = 0;
};

TEST_F(EthernetLinkTest, ThreadStartsOnceAndStopsWithTheObject)
{
    // Declared outside the link's scope, because the thread uses the table until the link's
    // destructor has joined it.
    SignallingTable table;
    table.AddInterface("eth0", 2);
    table.SetRegister("eth0", 2, 0, 0x1000);
    table.SetRegister("eth0", 2, 1, 0x782d);
    table.SetRegister("eth0", 2, 4, 0x01e1);
    table.SetRegister("eth0", 2, 5, 0x45e1);
    // Taken before the thread starts: a destructor that sat out the 10-second wait would exceed
    // the 5-second limit at the end.
    auto start = std::chrono::steady_clock::now();
    {
        Ethernet::Link link(&table);
        link.SetInterfaceName("eth0");
        link.SetPhyCount(1);
        link.StartStatusThread();
        link.StartStatusThread();
        EXPECT_TRUE(link.IsThreadRunning());
        EXPECT_EQ(m_log.lines, std::vector<std::string>{
                                   "print:Start background link status check thread succeed!\n"});
        // The getters are read only after this, when the first check has stored its results and
        // the thread is back in its wait.
        ASSERT_TRUE(table.WaitForCheck());
        EXPECT_EQ(link.GetSpeed(0), 100);
        EXPECT_EQ(link.IsLinkUp(0), 1);
    }
    // The destructor woke the thread from its 10-second wait and joined it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // The second start made no second thread, and being woken to stop did not cause another check.
    EXPECT_EQ(table.checks, 1);
}

TEST_F(EthernetLinkTest, StopEndsTheThreadOfALinkThatLivesOn)
{
    SignallingTable table;
    table.AddInterface("eth0", 2);
    Ethernet::Link link(&table);
    link.SetInterfaceName("eth0");
    link.SetPhyCount(1);
    link.StopStatusThread();  // none runs: nothing to do
    link.StartStatusThread();
    ASSERT_TRUE(table.WaitForCheck());
    auto start = std::chrono::steady_clock::now();
    link.StopStatusThread();
    EXPECT_FALSE(link.IsThreadRunning());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // Stopping again after the thread has ended must be as harmless as stopping before any start.
    link.StopStatusThread();
    // A stopped link can start its thread again.
    link.StartStatusThread();
    EXPECT_TRUE(link.IsThreadRunning());
    // Two in total means one more since the restart. It has to come within 5 seconds, so the new
    // thread checks at once instead of waiting 10 seconds first.
    ASSERT_TRUE(table.WaitForCheck(2));
    EXPECT_EQ(table.checks, 2);
}

// The Linux back end: the loopback device has no PHY and says so, and an unknown
// interface does not exist.
TEST_F(EthernetLinkTest, LinuxInterfacesWithoutMiiReportTheIoctlFailure)
{
    LinuxMiiAccess linux_access;
    int channel = linux_access.OpenChannel();
    int phy;
    bool probe = linux_access.GetPhyAddress(channel, "lo", &phy);
    // Saved right away, because closing the channel may change errno.
    int err = errno;
    linux_access.CloseChannel(channel);
    if (!probe && err == ENOSYS)
        GTEST_SKIP() << "the MII ioctls are not implemented here (qemu-user passes none through)";
    Ethernet::Link link(&linux_access);
    link.SetPhyCount(1);
    link.SetInterfaceName("lo");
    link.CheckStatus();
    EXPECT_EQ(Text(link, 0),
              "Link::CheckStatus(lo, phy_id = 0) - SIOCGMIIPHY failed: Operation not supported\n");
    // The name can be changed on an existing link; the next check uses the new one and replaces
    // the earlier result text.
    link.SetInterfaceName("nosuchif0");
    link.CheckStatus();
    EXPECT_EQ(Text(link, 0),
              "Link::CheckStatus(nosuchif0, phy_id = 0) - SIOCGMIIPHY failed: No such device\n");
    EXPECT_EQ(link.IsValid(0), 0);
}

}  // namespace
