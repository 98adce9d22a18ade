// The remote stack manager's common part on the simulated FPGA, through a test manager that
// names its upstream type and records the pull limit: the transmit sizes of the reloads, the
// multicast fast path across reloads, the LAN control, the external devices and the
// manager's own console handlers.
#include "control/RemoteSorvikStackMgr.h"

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/ControlServices.h"
#include "control/ScpcRemoteSorvikStackMgr.h"
#include "control/TdmaRemoteSorvikStackMgr.h"
#include "control/test/StackFixture.h"
#include "control/test/UserLevelWalk.h"
#include "hw/TransecCtrl.h"
#include "messages/NmsNRDRemoteStatusMsg.h"
#include "net/core/RmtMeshArp.h"
#include "oob/AcqTrace.h"
#include "oob/layer/ScpcRtnRemote.h"
#include "pki/CaHandler.h"
#include "pki/CredentialSets.h"
#include "pki/test/OpenSslTool.h"
#include "runtime/EthernetLink.h"
#include "switch/SwitchCtrl.h"

namespace Corvane {
namespace {

using Console::MemorySession;
using testing_support::RemoteStackTest;

// Drives remote stack managers through Init, ChangeStack and ReloadTransecTimeplan, and checks
// their getters, printed text and console answers. The first fixture calls a console handler
// directly with a context of the test's choosing; the second builds on it and runs whole lines
// through the command tree at the session's level, against TDMA or SCPC managers. Printed text and
// session output are both read by taking them, so tests discard earlier output before the step
// they check. The command tree, the trace switches, the mesh ARP table and the CA handler are
// shared by the process, so tests put back or tear down what they change there.
class TestRemoteMgr : public RemoteSorvikStackMgr {
public:
    explicit TestRemoteMgr(TimeKeeper* keeper) : RemoteSorvikStackMgr(true, true, keeper) {}
    int GetUpstreamType() override { return 2; }
    // Appends instead of overwriting, so comparing the whole vector with one expected element
    // checks both the value and that the limit was set exactly once.
    void SetPullLimit(uint32_t limit) override { limits.push_back(limit); }
    std::vector<uint32_t> limits;
};

class RemoteSorvikStackMgrTest : public RemoteStackTest {
protected:
    // Runs a handler without going through the command tree, so neither access levels nor
    // registration play a part. The words are taken by value because the handler wants writable
    // characters, and argv points straight into these strings, which must not change until the
    // handler returns.
    std::string Call(Console::Handler handler, void* context, std::vector<std::string> words)
    {
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(&word[0]);
        // The closing null follows the argv convention and is not counted: {"phy", "read", "40"}
        // gives an argc of 3 and four pointers.
        argv.push_back(nullptr);
        handler(context, &m_session, int(words.size()), argv.data());
        return m_session.Take();
    }

    MemorySession m_session;
};

// Looks at the manager before Init or any reload: the state the later tests start from has no
// multicast fast path and does not count as reloaded.
TEST_F(RemoteSorvikStackMgrTest, ConstructedWithTheSatelliteInterfaceDown)
{
    TestRemoteMgr manager(&m_keeper);
    EXPECT_FALSE(manager.GetSatelliteRouterLayer().IsUp());
    EXPECT_FALSE(manager.IsReloaded());
    EXPECT_EQ(manager.GetMulticastFP(), nullptr);
}

TEST_F(RemoteSorvikStackMgrTest, ReloadSetsTheTransmitSizes)
{
    TestRemoteMgr manager(&m_keeper);
    ASSERT_TRUE(manager.Init(&m_options));
    // Drops what Init printed, so the text taken next belongs to the reload alone.
    TakePrinted();
    ASSERT_TRUE(manager.ChangeStack(&m_options, &m_options));
    const std::string printed = TakePrinted();
    // The default code: a turbo code without TRANSEC framing.
    const uint32_t payload = manager.GetBurstPayload();
    EXPECT_NE(payload, 0u);
    EXPECT_EQ(manager.GetTrailerBytes(), 0u);
    // Both lines are searched as one string, so the line of zeros must come directly before the
    // line with the new payload and total. This shows the sizes going from nothing to the default
    // code's values in the first reload.
    EXPECT_NE(printed.find("fp[0] ft[0] wt[0]\nfp[" + std::to_string(payload) + "] ft[" +
                           std::to_string(manager.GetBurstTotal()) + "] wt[0]\n"),
              std::string::npos)
        << printed;
    // The pull limit is two less than the burst payload. The timeplan rows below follow the same
    // rule, for example 98 gives 96.
    EXPECT_EQ(manager.limits, (std::vector<uint32_t>{payload - 2}));
    EXPECT_TRUE(manager.IsReloaded());
    EXPECT_EQ(manager.GetFrameLength(), RemoteSorvikStackMgr::kDefaultFrameLengthMs);

    // Timeplan burst sizes, with firmware TRANSEC from enc_flag alone.
    struct Case {
        bool transec;
        uint32_t size, payload, total, trailer;
    };
    // One manager goes through all rows in order, so a value kept from the row before would show.
    // Size 250 gives 98 and 100 with the flag on or off, while 170 gives 142 and 156 with a
    // trailer of 6 under TRANSEC but 168 and 172 without it. The last row also checks that the
    // trailer returns to 0 after the 2 of the row before.
    const Case cases[] = {
        {false, 250, 98, 100, 0}, {true, 250, 98, 100, 0},   {true, 170, 142, 156, 6},
        {true, 438, 414, 424, 2}, {false, 170, 168, 172, 0},
    };
    for (const Case& c : cases) {
        // ReloadTransecTimeplan is given only the size. The flag reaches it through m_options,
        // whose pointer the manager received earlier, so the options object has to stay alive and
        // be changed before the call.
        m_options.SetValue("TRANSEC", "enc_flag", c.transec ? "1" : "0");
        // Forgets the earlier limits, so the one-element comparison below covers this reload only.
        manager.limits.clear();
        ASSERT_TRUE(manager.ReloadTransecTimeplan(c.size));
        EXPECT_EQ(manager.GetBurstPayload(), c.payload) << c.size;
        EXPECT_EQ(manager.GetBurstTotal(), c.total) << c.size;
        EXPECT_EQ(manager.GetTxShim().GetTrailerBytes(), int(c.trailer)) << c.size;
        EXPECT_EQ(manager.limits, (std::vector<uint32_t>{c.payload - 2})) << c.size;
    }
}

TEST_F(RemoteSorvikStackMgrTest, EachReloadReplacesTheMulticastFastPath)
{
    TestRemoteMgr manager(&m_keeper);
    ASSERT_TRUE(manager.Init(&m_options));
    ASSERT_TRUE(manager.ChangeStack(&m_options, &m_options));
    MulticastFP* first = manager.GetMulticastFP();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(manager.ChangeStack(&m_options, &m_options));
    // The two pointers are not compared with each other: the address of a freed object can be
    // handed out again, so equal pointers would not prove that nothing was replaced. What counts
    // is that the process's current fast path is the one this manager now holds.
    MulticastFP* second = manager.GetMulticastFP();
    ASSERT_NE(second, nullptr);
    // One device: the console's fast path is the new one.
    EXPECT_EQ(MulticastFP::Current(), second);
}

TEST_F(RemoteSorvikStackMgrTest, LanControlFollowsTheBoardAndTheOptions)
{
    struct Case {
        int model;
        const char* interface;
        const char* phy_count;
        const char* line;
    };
    // A null interface or PHY count means the option is not set for that row. Model 103 shows both
    // sides: ixp1 with 8 PHYs when left to the board, lan7 with 3 when the options name them.
    const Case cases[] = {
        {103, nullptr, nullptr, "Interface: ixp1, PhyCount: 8\n"},
        {146, nullptr, nullptr, "Interface: eth2, PhyCount: 4\n"},
        {103, "lan7", "3", "Interface: lan7, PhyCount: 3\n"},
        {128, nullptr, nullptr, "Interface: ixp0, PhyCount: 1\n"},
        {128, "", "0", "Interface: ixp0, PhyCount: 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The model is set before the manager exists, so construction, Init and the reload all see
        // this row's board.
        SetBoard(c.model);
        Console::ResetCommandTree();
        Options options;
        // A copy for each row, so that one row's ETH0 values do not reach the next. It is declared
        // before the manager and therefore outlives it, which matters because the manager is
        // handed its address.
        options.Assign(m_options);
        if (c.interface)
            options.SetValue("ETH0", "interface", c.interface);
        if (c.phy_count)
            options.SetValue("ETH0", "phy_count", c.phy_count);
        TestRemoteMgr manager(&m_keeper);
        ASSERT_TRUE(manager.Init(&options));
        TakePrinted();
        manager.ChangeStack(&options, &options);
        EXPECT_NE(TakePrinted().find(c.line), std::string::npos);
        EXPECT_NE(manager.GetSwitchControl(), nullptr);
    }
}

// One manager reloaded with a LAN interface and a PHY count, then without them: both go
// back to the board's choice.
TEST_F(RemoteSorvikStackMgrTest, LanControlLeftOutOfTheOptionsGoesBackToTheBoardsChoice)
{
    struct Board {
        int model;
        const char* own;
        const char* line;
        bool on_switch;
    } boards[] = {{103, "ixp1", "Interface: ixp1, PhyCount: 8\n", true},
                  {146, "eth2", "Interface: eth2, PhyCount: 4\n", true},
                  {128, "ixp0", "Interface: ixp0, PhyCount: 1\n", false}};
    for (const Board& b : boards) {
        SCOPED_TRACE(b.line);
        SetBoard(b.model);
        Console::ResetCommandTree();
        Options named;
        named.Assign(m_options);
        named.SetValue("ETH0", "interface", "lan7");
        named.SetValue("ETH0", "phy_count", "3");
        Options left_out;
        left_out.Assign(m_options);
        Options emptied;
        emptied.Assign(m_options);
        emptied.SetValue("ETH0", "interface", "");
        emptied.SetValue("ETH0", "phy_count", "0");
        TestRemoteMgr manager(&m_keeper);
        ASSERT_TRUE(manager.Init(&named));
        // Each way back is preceded by a reload with lan7 and 3 on the same manager. A name or
        // count kept from that reload would then show up as the wrong line, instead of the board's
        // own, such as ixp1 and 8 on model 103.
        for (Options* back : {&left_out, &emptied}) {
            TakePrinted();
            manager.ChangeStack(&named, &named);
            EXPECT_NE(TakePrinted().find("Interface: lan7, PhyCount: 3\n"), std::string::npos);
            EXPECT_STREQ("lan7", manager.GetLanInterface());
            manager.ChangeStack(back, back);
            EXPECT_NE(TakePrinted().find(b.line), std::string::npos);
            EXPECT_STREQ(b.own, manager.GetLanInterface());
            // The cast yields null for a control of another type, so this comparison works both
            // ways: models 103 and 146 must have the Marvell switch control, and model 128 must
            // not.
            EXPECT_EQ(b.on_switch,
                      dynamic_cast<Marvell::SwitchCtrl*>(manager.GetSwitchControl()) != nullptr);
        }
    }
}

TEST_F(RemoteSorvikStackMgrTest, ExternalDevicesReloadWithTheirGroup)
{
    TestRemoteMgr manager(&m_keeper);
    ASSERT_TRUE(manager.Init(&m_options));
    ASSERT_TRUE(manager.ChangeStack(&m_options, &m_options));
    // With no external hosts in the options the status timer stays idle; the second reload, which
    // brings hosts, has to start it.
    EXPECT_FALSE(manager.GetExternalDevice().StatusTimer().IsActive());
    m_options.SetValue("ETH0_1", "address", "192.168.0.1");
    m_options.SetValue("EXTERNAL_DEVICES", "host_0", "192.168.0.10");
    // Numbers 1 to 4 are left out on purpose of the lookup below: GetHost(5) must go by the number
    // in the key, not by the host's position among those given.
    m_options.SetValue("EXTERNAL_DEVICES", "host_5", "192.168.0.15");
    ASSERT_TRUE(manager.ChangeStack(&m_options, &m_options));
    EXPECT_STREQ(manager.GetExternalDevice().GetHost(5), "192.168.0.15");
    EXPECT_TRUE(manager.GetExternalDevice().StatusTimer().IsActive());
    EXPECT_EQ(manager.GetExternalDevice().StatusTimer().GetManager(), &manager);
}

TEST_F(RemoteSorvikStackMgrTest, MeshDebugRequestsNeedMeshTheTableAndThePeer)
{
    TestRemoteMgr manager(&m_keeper);
    ASSERT_TRUE(manager.Init(&m_options));
    // This is 10.20.0.5. The request takes the address as a signed number, while the table entries
    // below need it turned back into an unsigned one.
    const int32_t peer = int32_t(0x0a140005);
    // No expected status is 99, so a check that finds 2, 4 or 6 proves the call wrote its answer.
    uint32_t status = 99;
    ASSERT_TRUE(manager.ChangeStack(&m_options, &m_options));
    // The refusals have an order. There is no ARP table at this point either, yet the answer is 2
    // and not 6, so the mesh flag is looked at before the table. The table comes next, then the
    // peer's entry, and last the free debug slots.
    EXPECT_EQ(manager.HandleDeviceRequest(7, 3, peer, true, &status), -1);
    EXPECT_EQ(status, 2u) << "not a mesh remote";
    EXPECT_FALSE(manager.GetStatusSource().IsMesh());

    m_options.SetValue("OPTIONS_FILE", "is_mesh", "1");
    ASSERT_TRUE(manager.ChangeStack(&m_options, &m_options));
    ASSERT_EQ(manager.GetMeshFlag(), 1u);
    EXPECT_TRUE(manager.GetStatusSource().IsMesh());
    EXPECT_EQ(manager.HandleDeviceRequest(7, 3, peer, true, &status), -1);
    EXPECT_EQ(status, 6u) << "no mesh ARP table";

    // The table main makes on a remote: the process's one, aged on the manager's timers.
    ControlServices services;
    // The table goes back through the services object that made it. The deleter holds that object
    // by reference, so services must be declared first and live longer than the pointer.
    std::unique_ptr<RmtMeshArp, std::function<void(RmtMeshArp*)>> table(
        services.CreateMeshArp(&manager), [&](RmtMeshArp* t) { services.DeleteMeshArp(t); });
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(RmtMeshArp::Instance(), table.get());
    RmtMeshArp& arp = *table;
    ASSERT_TRUE(arp.Reload(1, true));
    EXPECT_TRUE(arp.IsActive());
    EXPECT_EQ(arp.GetManager(), &manager);
    EXPECT_EQ(manager.HandleDeviceRequest(7, 3, peer, true, &status), -1);
    EXPECT_EQ(status, 4u) << "an empty table";
    ASSERT_TRUE(arp.Add({0x44, 3, 1, 0, IpAddr(uint32_t(peer)), 5}));
    // The entry just added is for VLAN 3. Asking for the same address on VLAN 4 must fail, because
    // a peer is found by VLAN and address together.
    EXPECT_EQ(manager.HandleDeviceRequest(7, 4, peer, true, &status), -1);
    EXPECT_EQ(status, 4u) << "another VLAN";
    EXPECT_EQ(manager.HandleDeviceRequest(7, 3, peer + 1, false, &status), -1);
    EXPECT_EQ(status, 4u) << "another address";
    // Known peers: the debug slots (two at most) and the mesh layer's debug switch.
    ASSERT_TRUE(arp.Add({0x45, 3, 1, 0, IpAddr(uint32_t(peer + 1)), 5}));
    ASSERT_TRUE(arp.Add({0x46, 3, 1, 0, IpAddr(uint32_t(peer + 2)), 5}));
    struct Step {
        int32_t requester, address;
        bool enable;
        int result;
        uint32_t status;
        bool debug_on;
    };
    // The result is the number of slots in use, or -1 on refusal. Enabling a peer twice keeps the
    // count at 1, and requester 8 gets status 5 for the peer that 7 already holds. A second peer
    // makes it 2, and a third is refused with status 3. Disabling them counts down 1, 0, and the
    // mesh layer's switch goes off only with the last slot.
    const Step steps[] = {
        {7, peer, true, 1, 0, true},       {7, peer, true, 1, 0, true},
        {8, peer, true, 1, 5, true},       {7, peer + 1, true, 2, 0, true},
        {7, peer + 2, true, -1, 3, true},  {7, peer, false, 1, 0, true},
        {7, peer + 1, false, 0, 0, false},
    };
    int i = 0;
    for (const Step& step : steps) {
        // Resets the status on each step, so a step that wrote nothing could not pass on the value
        // left by the one before.
        status = 99;
        EXPECT_EQ(
            manager.HandleDeviceRequest(step.requester, 3, step.address, step.enable, &status),
            step.result)
            << "step " << i;
        EXPECT_EQ(status, step.status) << "step " << i;
        EXPECT_EQ(manager.GetMeshLayer().DebugOn(), step.debug_on) << "step " << i;
        ++i;
    }
    EXPECT_EQ(manager.GetMeshDebugStats().Count(), 0);
    // Deletes the table here, not at the end of the scope, so the next line can see that the
    // process no longer has an instance.
    table.reset();
    EXPECT_EQ(RmtMeshArp::Instance(), nullptr);
}

// A transmit controller that keeps the IV seeds it is given, or refuses them.
class SeedCtrl : public TransecCtrlTx {
public:
    // This and the other overrides simply report success, leaving SetIvSeed as the one answer a
    // test can turn into a failure.
    bool SetKey(int, const uint8_t*, uint32_t) override { return true; }
    bool SetAccKey(int, const uint8_t*, uint32_t) override { return true; }
    void Reset() override {}
    bool SetActiveKeyId(int) override { return true; }
    bool SetActiveKeyValid(bool) override { return true; }
    bool SetActiveAccKeyId(int) override { return true; }
    bool SetActiveAccKeyValid(bool) override { return true; }
    bool SetIvSeed(const uint8_t* seed) override
    {
        // Copies the bytes, so the seeds can be compared after the caller's buffer is gone. A
        // refused seed is recorded as well, since the copy comes before the answer.
        seeds.emplace_back(seed, seed + kIvSeedLength);
        return accept;
    }
    bool accept = true;
    std::vector<std::vector<uint8_t>> seeds;
};

TEST_F(RemoteSorvikStackMgrTest, InitTransecWritesAFreshIvSeed)
{
    TestRemoteMgr manager(&m_keeper);
    ASSERT_TRUE(manager.Init(&m_options));
    string error;
    TakePrinted();
    // No transmit controller has been set yet, so this must fail with its own message, distinct
    // from the one for a refused seed further down.
    EXPECT_FALSE(manager.InitTransec(error));
    EXPECT_NE(TakePrinted().find("transec control is not ready\n"), std::string::npos);

    SeedCtrl tx;
    manager.SetTransecCtrls(&tx, nullptr, nullptr);
    EXPECT_TRUE(manager.InitTransec(error));
    EXPECT_TRUE(manager.InitTransec(error));
    ASSERT_EQ(tx.seeds.size(), 2u);
    EXPECT_NE(tx.seeds[0], tx.seeds[1]) << "a new random seed each time";
    EXPECT_EQ(TakePrinted().find("IV seed"), std::string::npos);

    tx.accept = false;
    EXPECT_FALSE(manager.InitTransec(error));
    EXPECT_NE(TakePrinted().find("failed to write IV seed\n"), std::string::npos);
    // The controller is declared after the manager and is destroyed first. Taking it away here
    // keeps the manager from holding a pointer to a dead object during its own destruction.
    manager.SetTransecCtrls(nullptr, nullptr, nullptr);
}

TEST_F(RemoteSorvikStackMgrTest, RmtStatAndPhyCommands)
{
    TestRemoteMgr manager(&m_keeper);
    auto* rmtstat = &RemoteSorvikStackMgr::RmtStatCommand;
    EXPECT_EQ(Call(rmtstat, &manager, {"rmtstat"}), "Printing Remote Status messages is ON\n");
    EXPECT_TRUE(manager.IsPrintingRemoteStatus());
    EXPECT_EQ(Call(rmtstat, &manager, {"rmtstat"}), "Printing Remote Status messages is OFF\n");
    EXPECT_FALSE(manager.IsPrintingRemoteStatus());
    // A null context must be tolerated: the handler prints nothing and has no manager to switch.
    EXPECT_EQ(Call(rmtstat, nullptr, {"rmtstat"}), "");

    auto* phy = &RemoteSorvikStackMgr::PhyCommand;
    // The registers run from 0 to 31. Reading 40 lies outside them and must answer 0, while 31 is
    // the last valid one and answers 77, which is 0x4d.
    uint16_t regs[32] = {};
    regs[1] = 0x796d;
    regs[5] = 0x45e1;
    regs[31] = 77;
    manager.GetLinkStatusMonitor().SetRegisters(regs);
    EXPECT_EQ(Call(phy, &manager, {"phy", "read", "40"}), "Reg 40\tValue 0 0x0\n");
    EXPECT_EQ(Call(phy, &manager, {"phy", "read", "31"}), "Reg 31\tValue 77 0x4d\n");
    // A write without a value prints nothing. The bare command after it lists registers 1 and 5 in
    // hexadecimal, as set above.
    EXPECT_EQ(Call(phy, &manager, {"phy", "write", "31"}), "");
    EXPECT_EQ(Call(phy, &manager, {"phy"}), "796D\n45E1\n");
}

// The status report's LAN flags describe the first monitored port with its link up.
TEST_F(RemoteSorvikStackMgrTest, StatusReportLanFlagsComeFromTheFirstPortWithLink)
{
    using M = NmsNRDRemoteStatusMsg;
    struct Port {
        uint8_t valid, up;
        int speed;
        uint8_t full, autoneg;
    };
    // A port must be both valid and up to count; either one alone gives 0. In the last row the
    // first port is down, so the second decides: up and full duplex at 10, with no flag for that
    // speed. The third port's 100 Mbps and autonegotiation must not leak into the result.
    struct Case {
        std::vector<Port> ports;
        uint32_t flags;
    } cases[] = {
        {{}, 0},
        {{{1, 0, 100, 1, 1}}, 0},
        {{{0, 1, 100, 1, 1}}, 0},
        {{{1, 1, 100, 1, 1}},
         M::STATUS_LAN_LINK_UP | M::STATUS_LAN_FULL_DUPLEX | M::STATUS_LAN_100MBPS |
             M::STATUS_LAN_AUTONEG},
        {{{1, 1, 10, 0, 0}}, M::STATUS_LAN_LINK_UP},
        {{{1, 0, 100, 1, 1}, {1, 1, 10, 1, 0}, {1, 1, 100, 1, 1}},
         M::STATUS_LAN_LINK_UP | M::STATUS_LAN_FULL_DUPLEX},
    };
    for (const Case& c : cases) {
        // A new manager for each row, so no port state carries over from the row before.
        TestRemoteMgr manager(&m_keeper);
        Ethernet::Link& link = manager.GetLinkStatusMonitor();
        link.SetPhyCount(int(c.ports.size()));
        for (size_t i = 0; i < c.ports.size(); ++i) {
            const Port& p = c.ports[i];
            link.SetPortStatus(int(i), p.speed, p.full, p.autoneg, p.autoneg, p.up);
            link.SetValid(int(i), p.valid);
        }
        EXPECT_EQ(manager.GetStatusSource().GetLanLinkFlags(), c.flags) << c.ports.size();
    }
}

}  // namespace
}  // namespace Corvane

namespace Corvane {
namespace {

// Serves tests of the two real managers. It starts each test at the administrator level, and tests
// that go down to the user level come back up before they go on to work that needs more.
class TdmaScpcMgrTest : public RemoteSorvikStackMgrTest {
protected:
    void SetUp() override
    {
        RemoteSorvikStackMgrTest::SetUp();
        m_session.SetUserLevel(Console::kLevelAdmin);
    }
    std::unique_ptr<RemoteSorvikStackMgr> MakeManager(bool tdma)
    {
        if (tdma)
            return std::make_unique<TdmaRemoteSorvikStackMgr>(&m_keeper);
        return std::make_unique<ScpcRemoteSorvikStackMgr>(&m_keeper);
    }
    // Executes a line as a typed command would be, under whatever level the session has at that
    // moment, so changing the session's level is enough to test access. The line is copied because
    // Execute takes a writable, null-terminated buffer.
    std::string Run(const std::string& line)
    {
        std::vector<char> buffer(line.begin(), line.end());
        buffer.push_back('\0');
        Console::RootCommand()->Execute(m_session.GetUserLevel(), &m_session, buffer.data());
        return m_session.Take();
    }
};

// As the user login, no write form of the TDMA or the SCPC remote stack's commands runs.
TEST_F(TdmaScpcMgrTest, UserLevelWalkRefusesEveryWriteForm)
{
    for (bool tdma : {true, false}) {
        SCOPED_TRACE(tdma ? "TDMA" : "SCPC");
        std::unique_ptr<RemoteSorvikStackMgr> manager = MakeManager(tdma);
        ASSERT_TRUE(manager->Init(&m_options)) << TakePrinted();
        ASSERT_TRUE(manager->ChangeStack(&m_options, &m_options)) << TakePrinted();
        // The level drops only after the stack is set up, so the walk covers the commands this
        // manager registered. It is raised again before the manager goes and the next kind is
        // built.
        m_session.SetUserLevel(Console::kLevelUser);
        testing_support::ExpectUserWritesRefused(
            [this](const std::string& line) { return Run(line); });
        m_session.SetUserLevel(Console::kLevelAdmin);
        manager.reset();
        TakePrinted();
    }
}

// Each remote's FPGA load names its upstream kind last; the TDMA one prints its line.
TEST_F(TdmaScpcMgrTest, FpgaLoadsNameTheirUpstreamAndTheTdmaOnePrintsItsLine)
{
    mkdir(BoardPath("usr").c_str(), 0755);
    mkdir(BoardPath("usr/sbin").c_str(), 0755);
    std::string words = BoardPath("var/run/words");
    std::string script =
        WriteBoardFile("usr/sbin/load_fpgas_remote.sh", "#!/bin/sh\necho \"$@\" > " + words + "\n");
    ASSERT_EQ(0, chmod(script.c_str(), 0755));
    for (bool tdma : {true, false}) {
        SCOPED_TRACE(tdma);
        std::unique_ptr<RemoteSorvikStackMgr> manager = MakeManager(tdma);
        TakePrinted();
        ASSERT_TRUE(manager->LoadFpgas());
        const std::string kind = tdma ? "corvane_tdma" : "corvane_scpc";
        std::ifstream in(words);
        std::string got;
        std::getline(in, got);
        // Takes the word after the last space. With no space, rfind gives npos, and adding 1 wraps
        // to 0, so the whole line would be compared.
        EXPECT_EQ(kind, got.substr(got.rfind(' ') + 1));
        const std::string printed = TakePrinted();
        // Comparing with the flag checks both directions: the TDMA manager must print the command
        // line and the SCPC manager must not.
        EXPECT_EQ(tdma, printed.find("/usr/sbin/load_fpgas_remote.sh ") != std::string::npos)
            << printed;
    }
}

TEST_F(TdmaScpcMgrTest, TdmaSegmentsFollowTheBurstPayload)
{
    TdmaRemoteSorvikStackMgr manager(&m_keeper);
    ASSERT_TRUE(manager.Init(&m_options)) << TakePrinted();
    ASSERT_NE(manager.GetOobLayer(), nullptr);
    EXPECT_EQ(manager.GetUpstreamType(), 2);
    ASSERT_TRUE(manager.ChangeStack(&m_options, &m_options));
    // A mesh distributor under the last key and a remote one under key 1 (the column owns
    // what is mapped there).
    Column::Satellite& sat = manager.GetSatelliteColumn();
    auto* mesh =
        new QoS::Distributor::Core(nullptr, QoS::Distributor::Core::kRemoteDistributor, 256, true);
    auto* plain =
        new QoS::Distributor::Core(nullptr, QoS::Distributor::Core::kRemoteDistributor, 1, false);
    ASSERT_TRUE(sat.dist_down.AddMapping(256, mesh));
    ASSERT_TRUE(sat.dist_down.AddMapping(1, plain));
    // Size 250 gives a burst payload of 98, and the other sizes come from it: 90 for the column's
    // own distributor and the plain one, 88 for the mesh one, and 96 for the pull limit. The
    // mapped distributors must be in place before this call to receive their sizes.
    ASSERT_TRUE(manager.ReloadTransecTimeplan(250));
    EXPECT_EQ(manager.GetBurstPayload(), 98u);
    EXPECT_EQ(sat.m_distributor.GetPayloadSize(), 90u);
    EXPECT_EQ(plain->GetPayloadSize(), 90u);
    EXPECT_EQ(mesh->GetPayloadSize(), 88u);
    EXPECT_EQ(manager.GetPullLimit(), 96u);
    // The second receiver feeds the mesh layer, reloaded with the burst sizes.
    EXPECT_EQ(manager.GetRx2Shim().GetUpper(), &manager.GetMeshLayer());
    EXPECT_EQ(manager.GetMeshLayer().GetUpper(), manager.GetOobLayer());
    EXPECT_EQ(manager.GetMeshLayer().PacketLength(), 98u);
    EXPECT_EQ(manager.GetMeshLayer().StatusOffset(), 100u);

    EXPECT_EQ(Run("acq"), "Usage: acq {on|off|toggle} {hold_acq_burst}\n");
    EXPECT_EQ(Run("acq on hold_acq_burst"), "Print Hold ACQ Burst is: ON\r\n");
    // Debug mode is started first and its own output dropped, so the exact comparisons see nothing
    // but the answers of rmtstat.
    m_session.StartDebugMode();
    m_session.Take();
    EXPECT_EQ(Run("rmtstat"), "Printing Remote Status messages is ON\n");
    EXPECT_EQ(Run("rmtstat"), "Printing Remote Status messages is OFF\n");
    // The acquisition traces belong to the process and not to the manager, so the one switched on
    // above would stay on for later tests.
    OOB::ResetAcqTraces();
}

TEST_F(TdmaScpcMgrTest, ScpcSegmentPayloadIs1500AfterAnyReload)
{
    ScpcRemoteSorvikStackMgr manager(&m_keeper);
    ASSERT_TRUE(manager.Init(&m_options)) << TakePrinted();
    EXPECT_EQ(manager.GetUpstreamType(), 32);
    // Changing the FEC rate, and then the timeplan size below, must leave the segment payload at
    // 1500. For TDMA the same kind of reload changes it, as with 90 for size 250.
    for (const char* fec : {"0", "31"}) {
        m_options.SetValue("MODEM_PARAMETERS", "tx_fecrate", fec);
        ASSERT_TRUE(manager.ChangeStack(&m_options, &m_options));
        EXPECT_EQ(manager.GetSatelliteColumn().m_distributor.GetPayloadSize(), 1500u) << fec;
    }
    ASSERT_TRUE(manager.ReloadTransecTimeplan(170));
    EXPECT_EQ(manager.GetSatelliteColumn().m_distributor.GetPayloadSize(), 1500u);
}

// The process's CA handler hands a replaced host certificate and a new revocation list to
// the stack's session controller, and forgets the controller when the stack goes.
TEST_F(TdmaScpcMgrTest, CaHandlerChangesReachTheSessionController)
{
    testing_support::OpenSslTool tool;
    ASSERT_TRUE(tool.Run("req -x509 -newkey rsa:2048 -nodes -keyout host.pem -subj /CN=host "
                         "-days 2 -out host.crt"));
    const std::vector<uint8_t> pem = tool.ReadFile("host.crt");
    // Declared outside the manager's scope, so the certificate outlives the controller that is
    // told about it.
    HostCert replaced;
    ASSERT_TRUE(replaced.m_certificate.LoadPem(std::string(pem.begin(), pem.end()).c_str()));
    uint32_t fingerprint = 0;
    ASSERT_TRUE(replaced.m_certificate.GetSha1Fingerprint(fingerprint));
    ASSERT_NE(fingerprint, 0u);

    CaHandler& ca = GetCaHandler();
    {
        TdmaRemoteSorvikStackMgr manager(&m_keeper);
        ASSERT_TRUE(manager.Init(&m_options)) << TakePrinted();
        ASSERT_TRUE(ca.m_host_cert_callback);
        ASSERT_TRUE(ca.m_crl_callback);
        // The identifier must differ beforehand; otherwise the equality after the callback would
        // prove nothing.
        EXPECT_NE(manager.GetSessionController().GetHostCertId(), fingerprint);
        ca.m_host_cert_callback->Invoke(&replaced);
        EXPECT_EQ(manager.GetSessionController().GetHostCertId(), fingerprint)
            << "the new certificate's identifier is announced";
        ASSERT_TRUE(manager.GetSessionController().Params().SetValue("enc_enabled", ParamValue::Integer(1)));
        TakePrinted();
        ca.m_crl_callback->Invoke(&ca.GetCrlStore());
        EXPECT_NE(TakePrinted().find("V3EncryptionSessionController::on_crl is called\n"),
                  std::string::npos);
        // Hands the process's own host certificate back, so the controller does not end on the
        // test's replacement.
        ca.m_host_cert_callback->Invoke(&GetHostCert());
    }
    EXPECT_FALSE(ca.m_host_cert_callback) << "withdrawn with the stack";
    EXPECT_FALSE(ca.m_crl_callback);
}

TEST_F(TdmaScpcMgrTest, TheFeaturesControllerHearsOfJoiningAndLeaving)
{
    TdmaRemoteSorvikStackMgr manager(&m_keeper);
    ASSERT_TRUE(manager.Init(&m_options)) << TakePrinted();
    // With debugging on, the controller writes its news to this session. The two messages below
    // arrive without a command being run, so they are taken straight from the session.
    Run("dfoe debug on");
    // Saving the options backup is the step at which the layer reports that the remote has joined.
    manager.GetOobLayer()->SaveOptionsBackup();
    EXPECT_NE(m_session.Take().find("Remote Acquired!"), std::string::npos);
    manager.GetOobLayer()->OnNetworkDown();
    EXPECT_NE(m_session.Take().find("Remote out of network!"), std::string::npos);
    Run("dfoe debug off");
}

TEST_F(TdmaScpcMgrTest, DriverCommandsOfBothRemotes)
{
    for (bool tdma : {true, false}) {
        SCOPED_TRACE(tdma ? "TDMA" : "SCPC");
        // The tree belongs to the process. It is cleared once the previous manager is gone and
        // before the next registers its commands.
        Console::ResetCommandTree();
        std::unique_ptr<RemoteSorvikStackMgr> manager = MakeManager(tdma);
        ASSERT_TRUE(manager->Init(&m_options)) << TakePrinted();
        m_session.StartDebugMode();
        m_session.Take();
        const std::string dma = Run("dma stats");
        EXPECT_NE(dma.find("TX STATS\n"), std::string::npos) << dma;
        EXPECT_EQ(dma.find("BTP STATS\n") != std::string::npos, tdma) << dma;
        EXPECT_EQ(Run("fpga tx"), "Usage: stats|params\r\n");
        EXPECT_EQ(Run("fpga rx1 bogus"), "Usage: stats|params\r\n");
        EXPECT_NE(Run("fpga tx params"), "");
        m_session.StopDebugMode();
        m_session.Take();
        // The same line that gave the transmit statistics in debug mode must no longer give them
        // once that mode has ended.
        EXPECT_EQ(Run("dma stats").find("TX STATS"), std::string::npos) << "debug only";
    }
    Console::ResetCommandTree();
}

// The command at a '/'-separated path of the console tree, or null.
Console::Command* FindCommand(const std::string& path)
{
    Console::Command* node = Console::RootCommand();
    size_t start = 0;
    while (node) {
        const size_t slash = path.find('/', start);
        // On the last part slash is npos, and substr cuts the oversized length to what remains.
        // For "fpga/tx" the loop looks up "fpga", then "tx" below it; a part that is not found
        // makes node null and ends the walk.
        node = node->FindChild(path.substr(start, slash - start).c_str());
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return node;
}

// Every command whose context lives in the stack leaves the tree with the manager, and the
// next manager's commands answer, not the dead one's.
TEST_F(TdmaScpcMgrTest, CommandsGoWithTheManager)
{
    const std::vector<std::string> common = {
        "fake_acq", "rmtstat",   "phy",    "ota",         "dfoe",          "dfoerxonly",  "fpga/tx",
        "fpga/rx1", "dma/stats", "oob",    "remotestate", "txstate",       "rmtlock",     "enc",
        "encs",     "oobc",      "satmac", "pm",          "transec_layer", "pull_engine", "mcqos"};
    for (bool tdma : {true, false}) {
        SCOPED_TRACE(tdma ? "TDMA" : "SCPC");
        std::vector<std::string> paths = common;
        paths.push_back(tdma ? "acq" : "scpc_ucp");
        std::unique_ptr<RemoteSorvikStackMgr> manager = MakeManager(tdma);
        ASSERT_TRUE(manager->Init(&m_options)) << TakePrinted();
        for (const std::string& path : paths)
            EXPECT_NE(FindCommand(path), nullptr) << path;
        manager.reset();
        for (const std::string& path : paths)
            EXPECT_EQ(FindCommand(path), nullptr) << path;
    }

    // The second manager registers the same names after the first has gone. Running the command
    // and then looking at the second's layer shows that the command's context is the living
    // object.
    auto first = std::make_unique<ScpcRemoteSorvikStackMgr>(&m_keeper);
    ASSERT_TRUE(first->Init(&m_options)) << TakePrinted();
    first.reset();
    ScpcRemoteSorvikStackMgr second(&m_keeper);
    ASSERT_TRUE(second.Init(&m_options)) << TakePrinted();
    auto* layer = static_cast<OOB::ScpcRtnRemote*>(second.GetOobLayer());
    ASSERT_TRUE(layer->IsUcpEnabled());
    EXPECT_EQ(Run("scpc_ucp disable"), "UCP Correction is disabled on remote\r\n");
    EXPECT_FALSE(layer->IsUcpEnabled());
}

// The mesh layer's and the mesh statistics' commands are the stack's: registered with it,
// the ones that change the unit's state for administrators only, gone with the manager.
TEST_F(TdmaScpcMgrTest, MeshCommandsComeAndGoWithTheStack)
{
    const struct {
        const char* name;
        bool user;  // reachable below admin
    } kCommands[] = {
        {"mesh", false}, {"dumpb", false}, {"meshdebug", false}, {"mesh_ucp", true}, {"ota", true}};
    for (bool tdma : {true, false}) {
        SCOPED_TRACE(tdma ? "TDMA" : "SCPC");
        std::unique_ptr<RemoteSorvikStackMgr> manager = MakeManager(tdma);
        ASSERT_TRUE(manager->Init(&m_options)) << TakePrinted();
        for (const auto& c : kCommands) {
            Console::Command* command = FindCommand(c.name);
            ASSERT_NE(command, nullptr) << c.name;
            // The user's access must match the table exactly, so a command opened to users by
            // mistake fails just as one closed to them does.
            EXPECT_EQ(c.user, Console::CheckAccess(command->GetAccessMask(), Console::kLevelUser))
                << c.name;
            EXPECT_TRUE(Console::CheckAccess(command->GetAccessMask(), Console::kLevelAdmin))
                << c.name;
        }
        // They answer from this stack's objects.
        EXPECT_EQ(Run("mesh toggle"), "This is a non-mesh remote - mesh command is only "
                                      "supported on mesh remotes!\n");
        Run("meshdebug on 5");
        EXPECT_NE(manager->GetMeshDebugStats().Find(5), nullptr);
        m_session.SetUserLevel(Console::kLevelUser);
        // mesh_ucp can be reached at the user level, yet setting a parameter through it is still
        // refused. The command's access mask is thus not the only guard; the write form has one of
        // its own.
        EXPECT_EQ(Run("mesh_ucp params set bring_down_mesh 1"), Console::kWriteRefusal);
        m_session.SetUserLevel(Console::kLevelAdmin);
        manager.reset();
        for (const auto& c : kCommands)
            EXPECT_EQ(FindCommand(c.name), nullptr) << c.name;
    }
}

// The GRE layer's bypass words switch the tunnels' acceleration: only an administrator sets
// them; below admin they show.
TEST_F(TdmaScpcMgrTest, GreBypassSettingsNeedTheAdministrator)
{
    std::unique_ptr<RemoteSorvikStackMgr> manager = MakeManager(true);
    ASSERT_TRUE(manager->Init(&m_options)) << TakePrinted();
    // The rows depend on their order. The user's refused "off" leaves Tx at ON in the fourth row,
    // and the administrator's "off" then shows to the user as OFF. For the VLAN form the user gets
    // the refusal, while the administrator gets as far as the search for VLAN 5, which finds none.
    const struct {
        bool admin;
        const char* line;
        std::string answer;
    } kSteps[] = {
        {false, "gre bypass_tx off", Console::kWriteRefusal},
        {false, "gre bypass_rx on", Console::kWriteRefusal},
        {false, "gre vlan 5 bypass_tx off", Console::kWriteRefusal},
        {false, "gre bypass_tx", "bypass Tx packets is ON\n"},
        {true, "gre bypass_tx off", "bypass Tx packets is OFF\n"},
        {false, "gre bypass_tx", "bypass Tx packets is OFF\n"},
        {false, "gre bypass_tx on", Console::kWriteRefusal},
        {false, "gre bypass_rx", "bypass Rx packets is ON\n"},
        {true, "gre vlan 5 bypass_rx off", "Can not find GRE VLAN ID 5\n"},
    };
    for (const auto& step : kSteps) {
        m_session.SetUserLevel(step.admin ? Console::kLevelAdmin : Console::kLevelUser);
        EXPECT_EQ(Run(step.line), step.answer) << step.line;
    }
    m_session.SetUserLevel(Console::kLevelAdmin);
}

// Scripted: each "scpc_ucp" line, its answer, and the trace and correction switches after.
TEST_F(TdmaScpcMgrTest, ScpcUcpSwitchesTheTraceAndTheCorrection)
{
    // The first row expects the trace to be off, but the switch is shared by the process and an
    // earlier test may have left it on.
    OOB::ResetAcqTraces();
    ScpcRemoteSorvikStackMgr manager(&m_keeper);
    ASSERT_TRUE(manager.Init(&m_options)) << TakePrinted();
    auto* layer = static_cast<OOB::ScpcRtnRemote*>(manager.GetOobLayer());
    ASSERT_NE(layer, nullptr);
    ASSERT_TRUE(layer->IsUcpEnabled());
    const std::string usage = "Usage: scpc_ucp {on|off|toggle|enable|disable|phaseinc}\n";
    struct Step {
        const char* line;
        std::string out;
        bool trace, correction;
    };
    // The two switches are independent: on, off and toggle move only the trace, enable and disable
    // only the correction. Words are case-sensitive, so "Enable" gets the usage text and changes
    // nothing, and phaseinc only reports.
    const Step steps[] = {
        {"scpc_ucp", usage, false, true},
        {"scpc_ucp toggle", "", true, true},
        {"scpc_ucp on", "Print UCP is: ON\r\n", true, true},
        {"scpc_ucp toggle", "", false, true},
        {"scpc_ucp on", "Print UCP is: ON\r\n", true, true},
        {"scpc_ucp disable", "UCP Correction is disabled on remote\r\n", true, false},
        {"scpc_ucp off", "Print UCP is: OFF\r\n", false, false},
        {"scpc_ucp Enable", usage, false, false},
        {"scpc_ucp enable", "UCP Correction is enabled on remote\r\n", false, true},
        {"scpc_ucp phaseinc",
         "First LFO applied to the tuner          : 0 Hz\n"
         "Cumulative FO correction (LFO_FO+UCP_FO): 0.000000 Hz\n",
         false, true},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(Run(step.line), step.out) << step.line;
        EXPECT_EQ(OOB::IsAcqTraceOn(OOB::kTraceScpcUcp), step.trace) << step.line;
        EXPECT_EQ(layer->IsUcpEnabled(), step.correction) << step.line;
    }
    OOB::ResetAcqTraces();
}

}  // namespace
}  // namespace Corvane

namespace Corvane {
namespace {

// The factory must pair each kind with the right manager, told apart by the upstream type: 2 for
// TDMA and 32 for SCPC, as in the tests that build them directly. The caller owns the returned
// manager, and it can be destroyed without ever having been given Init.
TEST_F(TdmaScpcMgrTest, TheProgramsServicesMakeBothRemoteManagers)
{
    ControlServices services;
    const std::pair<RemoteStackKind, int> kinds[] = {{RemoteStackKind::TdmaRemote, 2},
                                                     {RemoteStackKind::ScpcRemote, 32}};
    for (const auto& kind : kinds) {
        std::unique_ptr<SorvikStackMgr> manager(services.CreateRemoteStackMgr(kind.first));
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(manager->GetUpstreamType(), kind.second);
    }
}

}  // namespace
}  // namespace Corvane
