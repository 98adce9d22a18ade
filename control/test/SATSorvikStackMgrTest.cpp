// The satellite-side stack manager on the simulated FPGA, through a test-tree manager that
// gives it its upstream type: which drivers exist per type, the satellite routes per LAN
// VLAN, the wiring of the two new columns, the "qos" command and the power-save notification.
#include "control/SATSorvikStackMgr.h"

#include <memory>

#include "config/PVDID.h"
#include "control/ControlServices.h"
#include "control/test/StackFixture.h"
#include "control/test/UserLevelWalk.h"
#include "link/core/LLState.h"
#include "messages/NmsInfoRequestDataMsg.h"
#include "mgmt/MncStackAccess.h"
#include "mgmt/SorvikNmsTlsStreamServer.h"
#include "mgmt/packages/test/SessionMessages.h"
#include "net/RouterConsoles.h"
#include "net/core/test/Hookup.h"

namespace Corvane {
namespace {

using Console::MemorySession;
using testing_support::SimulatedStackTest;

// A satellite-side manager on its own: it only names its upstream type.
class TestTreeMgr : public SATSorvikStackMgr {
public:
    // The type is fixed at construction and not written again, so Init and the later reloads of
    // one manager get the same answer from GetUpstreamType().
    TestTreeMgr(int upstream, bool per_vr, bool tdma, TimeKeeper* keeper)
        : SATSorvikStackMgr(per_vr, tdma, keeper), m_upstream(upstream)
    {}
    // While the base class constructor runs, a virtual call does not reach this override. The type
    // therefore takes effect from Init on, not during construction.
    int GetUpstreamType() override { return m_upstream; }

private:
    int m_upstream;
};

// Collects what a console command writes, so that a whole table can be compared as one string.
// Returning len tells the writer that all of the text was taken.
struct Text : Writable {
    int write(const char* data, int len) override
    {
        text.append(data, size_t(len));
        return len;
    }
    std::string text;
};

class SATSorvikStackMgrTest : public SimulatedStackTest {
protected:
    // The base fixture goes first because BoardPath and WriteBoardFile work on the board tree it
    // provides. mkdir makes one level at a time, so "pkg" has to exist before "pkg/board-bsp".
    void SetUp() override
    {
        SimulatedStackTest::SetUp();
        ASSERT_EQ(0, mkdir(BoardPath("pkg").c_str(), 0755));
        ASSERT_EQ(0, mkdir(BoardPath("pkg/board-bsp").c_str(), 0755));
        // Init reads the BSP version and fails without this file, so every test here that expects
        // a successful Init depends on it.
        WriteBoardFile("pkg/board-bsp/version", "bsp 2.6.1\n");
        m_session.SetUserLevel(Console::kLevelAdmin);
        // Port 0 lets the system pick a free port. A fixed one could clash with another test run
        // on the same machine.
        m_options.SetValue("UDP_MNC", "listen_sockaddr", "INET;127.0.0.1;0");
        m_options.SetValue("ETH0", "address", "192.168.0.1");
        m_options.SetValue("ETH0", "netmask", "255.255.255.0");
        m_options.SetValue("SAT0", "address", "10.20.0.1");
        m_options.SetValue("SAT0", "netmask", "255.255.255.0");
    }
    std::string Run(const std::string& line)
    {
        // Execute takes a mutable, zero-terminated line, so the text is copied into a buffer of
        // its own and the terminator is added by hand.
        std::vector<char> buffer(line.begin(), line.end());
        buffer.push_back('\0');
        // The level comes from the session at the time of the call, so a test changes its rights
        // with SetUserLevel and keeps using Run.
        Console::RootCommand()->Execute(m_session.GetUserLevel(), &m_session, buffer.data());
        return m_session.Take();
    }
    static std::string IpTable(SorvikStackMgr& manager)
    {
        // argv needs writable char pointers, hence arrays instead of literals. The count passed is
        // 2: the closing null pointer is not part of it.
        char name[] = "ip", word[] = "table";
        char* argv[] = {name, word, nullptr};
        Text out;
        IpCommand(&manager.GetRouter(), &out, false, 2, argv);
        return out.text;
    }

    MemorySession m_session;
};

TEST_F(SATSorvikStackMgrTest, TheUpstreamTypeChoosesTheDrivers)
{
    // One row per upstream type: whether Init accepts it, then which of the four type-dependent
    // drivers exist. Type 2 has all four, type 32 has the transmit and BTP receive drivers but
    // neither the request nor the SOF driver, and type 4 has the transmit driver alone.
    struct Case {
        int upstream;
        bool init;
        bool tx, btp_req, sof, btp_rx;
    } cases[] = {
        {-1, false, false, false, false, false}, {0, false, false, false, false, false},
        {1, false, false, false, false, false},  {8, false, false, false, false, false},
        {2, true, true, true, true, true},       {32, true, true, false, false, true},
        {4, true, true, false, false, false},    {3, true, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.upstream);
        // Init registers its commands in the process-wide tree, so the tree is emptied before the
        // next manager of the loop registers the same names.
        Console::ResetCommandTree();
        TestTreeMgr manager(c.upstream, false, false, &m_keeper);
        ASSERT_EQ(c.init, manager.Init(&m_options));
        // The driver checks also run for the refused types -1, 0, 1 and 8: an Init that fails must
        // not leave a driver behind.
        EXPECT_EQ(c.tx, manager.GetTxDriver() != nullptr);
        EXPECT_EQ(c.btp_req, manager.GetBtpReqDriver() != nullptr);
        EXPECT_EQ(c.sof, manager.GetTxSofDriver() != nullptr);
        EXPECT_EQ(c.btp_rx, manager.GetBtpRxDriver() != nullptr);
        // Both receivers depend on the success of Init alone. Type 3 shows it: Init succeeds and
        // makes them, though there is no transmit driver.
        EXPECT_EQ(c.init, manager.GetRx1Driver() != nullptr);
        EXPECT_EQ(c.init, manager.GetRx2Driver() != nullptr);
    }
}

TEST_F(SATSorvikStackMgrTest, UpstreamType3FailsItsFirstReloadWithoutATransmitDriver)
{
    TestTreeMgr manager(3, false, false, &m_keeper);
    // Init does not ask for a transmit driver, so the gap shows up at the reload. Its own output
    // is discarded next, which leaves the reload's message to be searched.
    ASSERT_TRUE(manager.Init(&m_options));
    TakePrinted();
    EXPECT_FALSE(manager.ChangeStack(&m_options, &m_options));
    EXPECT_NE(std::string::npos, TakePrinted().find("Unable to reload layers (tx/rx1)\n"));
}

TEST_F(SATSorvikStackMgrTest, ThreeLanVlansAddSixSatelliteRoutes)
{
    for (int vlan : {5, 6}) {
        std::string eth = "ETH0_" + std::to_string(vlan);
        std::string sat = "SAT0_" + std::to_string(vlan);
        m_options.SetValue(eth.c_str(), "address", ("10." + std::to_string(vlan) + ".0.1").c_str());
        m_options.SetValue(eth.c_str(), "netmask", "255.255.255.0");
        m_options.SetValue(sat.c_str(), "address",
                           ("10.2" + std::to_string(vlan) + ".0.1").c_str());
        m_options.SetValue(sat.c_str(), "netmask", "255.255.0.0");
    }
    TestTreeMgr manager(2, true, true, &m_keeper);
    ASSERT_TRUE(manager.Init(&m_options));
    ASSERT_TRUE(manager.ChangeStack(&m_options, &m_options)) << TakePrinted();
    EXPECT_EQ("VLAN Network         Netmask         Nexthop         Interface Cost TTL Flags\r\n"
              "   1 10.20.0.0       255.255.255.0   0.0.0.0         sat0         2 N/A (A+)\r\n"
              "   1 10.20.0.1       255.255.255.255 10.20.0.1       int1         2 N/A (A+)\r\n"
              "   1 192.168.0.0     255.255.255.0   0.0.0.0         eth0         2 N/A (A+)\r\n"
              "   1 192.168.0.1     255.255.255.255 192.168.0.1     int0         2 N/A (A+)\r\n"
              "   5 10.5.0.0        255.255.255.0   0.0.0.0         eth0         2 N/A (A+)\r\n"
              "   5 10.5.0.1        255.255.255.255 10.5.0.1        int0         2 N/A (A+)\r\n"
              "   5 10.25.0.0       255.255.0.0     0.0.0.0         sat0         2 N/A (A+)\r\n"
              "   5 10.25.0.1       255.255.255.255 10.25.0.1       int1         2 N/A (A+)\r\n"
              "   6 10.6.0.0        255.255.255.0   0.0.0.0         eth0         2 N/A (A+)\r\n"
              "   6 10.6.0.1        255.255.255.255 10.6.0.1        int0         2 N/A (A+)\r\n"
              "   6 10.26.0.0       255.255.0.0     0.0.0.0         sat0         2 N/A (A+)\r\n"
              "   6 10.26.0.1       255.255.255.255 10.26.0.1       int1         2 N/A (A+)\r\n",
              IpTable(manager));
    // The chain is read downwards from the router layer. The per-remote distributor sits between
    // the two multiplexers, and the column's shim ends at the transmit driver.
    EXPECT_EQ("sat0=>MUX-IP=>nat=>GRE=>Classifier=>powermanagement=>UpperStatsLayer=>IPV4=>"
              "VLAN-Layer=>MUX-DISTRIBUTOR=>REMOTE_DISTRIBUTOR_VR0=>MUX-DISTRIBUTOR=>"
              "LowerStatsLayer=>Link=>shim=>sat0-tx",
              HookupNames(manager.GetSatelliteRouterLayer()));
    EXPECT_EQ("int1=>MUX-IP=>int1=>shim=>Null", HookupNames(manager.GetInternal1RouterLayer()));
    // The two directions use different drivers: downwards the column's shim leads to the transmit
    // shim, while upwards the shim of receiver 1 leads into the column.
    EXPECT_EQ(&manager.GetTxShim(), manager.GetSatelliteColumn().shim.GetLower());
    EXPECT_EQ(&manager.GetSatelliteColumn().shim, manager.GetRx1Shim().GetUpper());
    // On the internal column, UDP port 53 goes to the DNS multiplexer, while ports 67 and 68 share
    // one handler.
    EXPECT_EQ(&manager.GetDnsMux(), manager.GetInternalColumn().udp.FindMapping(53));
    EXPECT_EQ(manager.GetBlockA(), manager.GetInternalColumn().udp.FindMapping(67));
    EXPECT_EQ(manager.GetBlockA(), manager.GetInternalColumn().udp.FindMapping(68));
}

// Announcements name their targets by address and mask: after the reload the receiver
// takes those aimed at the satellite address or its subnet, and ignores the LAN address.
TEST_F(SATSorvikStackMgrTest, ThePackageReceiverListensOnTheSatelliteAddress)
{
    TestTreeMgr manager(2, true, true, &m_keeper);
    ASSERT_TRUE(manager.Init(&m_options));
    ASSERT_TRUE(manager.ChangeStack(&m_options, &m_options)) << TakePrinted();
    DgramPackageReceiver& receiver = manager.GetPackageReceiver();
    // The filter is derived from [SAT0] address during the reload, so it can be read here only
    // after ChangeStack.
    EXPECT_STREQ("INET;10.20.0.1;9000", receiver.Stats().GetValue("filter_address")->GetText());
    EXPECT_EQ(long(GetDeviceDIDNumber()), receiver.Stats().GetInteger("my_DID"));

    struct Case {
        uint32_t address, mask;
        const char* verdict;
    } cases[] = {
        {0x0A140001, 0xFFFFFFFF, "Ignored (credentials)."},
        {0x0A140000, 0xFFFFFF00, "Ignored (credentials)."},
        {0xC0A80001, 0xFFFFFFFF, "Ignored (target-list)."},
        {0xC0A80000, 0xFFFFFF00, "Ignored (target-list)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // A credential the unit does not hold: a matching target is refused one step later,
        // so no session (and no flash hold) is started.
        const MCAST::Bytes bytes =
            MCAST::Announce(MCAST::kAnnounceAddresses, 1, 0x1234, 10, {c.address, c.mask}, "pkg",
                            ~GetDeviceDIDNumber());
        TxRx_buf datagram;
        ASSERT_TRUE(datagram.Reserve(int(bytes.size())));
        memcpy(datagram.buf, bytes.data(), bytes.size());
        // The copy does not set the datagram's length, so it is set separately; it is what tells
        // the receiver how many of the reserved bytes count.
        datagram.len = int(bytes.size());
        // Drops the text of the previous row, whose verdict may be the same and would otherwise
        // satisfy this search.
        TakePrinted();
        receiver.OnReceive(&datagram);
        EXPECT_NE(std::string::npos, TakePrinted().find(c.verdict));
    }
}

// The tray's in-network test reads the satellite link layer's state (2 and 4 are in).
TEST_F(SATSorvikStackMgrTest, TheSatelliteStatusIsTheLinkLayersState)
{
    TestTreeMgr manager(2, true, true, &m_keeper);
    ASSERT_TRUE(manager.Init(&m_options));
    ASSERT_TRUE(manager.ChangeStack(&m_options, &m_options)) << TakePrinted();
    LLStateMgr& link = manager.GetSatelliteColumn().m_ll.GetStateMgr();
    EXPECT_EQ(int(link.State()->GetId()), manager.GetSatelliteStatus());
    // Without this check the comparison above would also hold for a link that came up by itself.
    // The test needs a link that has not been established before it forces a change.
    EXPECT_NE(int(LLState::kEstablished), manager.GetSatelliteStatus());
    link.Passthru();
    MssgBuf* frame = link.TransmitFrame();  // the state changes as the frame goes out
    ASSERT_NE(nullptr, frame);
    // TransmitFrame hands the buffer to its caller, and no driver takes it here, so the test has
    // to release it.
    MssgBuf::Release(frame, "test");
    EXPECT_EQ(int(LLState::kPassthru), manager.GetSatelliteStatus());
}

TEST_F(SATSorvikStackMgrTest, QosAddressesOneVirtualRemoteOrAll)
{
    // This group makes a distributor for id 3 beside the default one. Id 7 has no group, which is
    // why "qos 7 stats" below is answered with a message instead of statistics.
    m_options.SetValue("UPSTREAM_VR_A", "virtual_remote_id", "3");
    TestTreeMgr manager(2, true, true, &m_keeper);
    ASSERT_TRUE(manager.Init(&m_options));
    ASSERT_TRUE(manager.ChangeStack(&m_options, &m_options)) << TakePrinted();
    EXPECT_EQ("No virtual remote 7\n", Run("qos 7 stats"));
    EXPECT_EQ("Usage:\tqos [vrid] <QoS Command>\n", Run("qos"));
    std::string all = Run("qos stats");
    // Each block of the output begins with the distributor's name on a line of its own. With the
    // surrounding newlines the search cannot match a name inside some other line.
    const std::string first =
        std::string("\n") + manager.GetSatelliteColumn().m_distributor.GetName() + "\n";
    const std::string third =
        std::string("\n") + manager.GetSatelliteColumn().FindDistributor(3)->GetName() + "\n";
    // Without an id, the default distributor's block must open the output, and the search for id
    // 3's block starts behind that first heading. With the id, id 3's block comes first and the
    // default's is absent.
    EXPECT_EQ(0u, all.find(first)) << all;
    EXPECT_NE(std::string::npos, all.find(third, first.size())) << all;
    std::string one = Run("qos 3 stats");
    EXPECT_EQ(0u, one.find(third)) << one;
    EXPECT_EQ(std::string::npos, one.find(first)) << one;

    Console::Command* qos = Console::RootCommand()->FindChild("qos");
    ASSERT_NE(nullptr, qos);
    EXPECT_EQ(4u, qos->GetAccessMask());
    EXPECT_EQ(nullptr, Console::RootCommand()->FindChild("dma")) << "per-virtual-remote manager";
    EXPECT_NE(nullptr, Console::RootCommand()->FindChild("hdlc"));
}

TEST_F(SATSorvikStackMgrTest, PowerSaveForcesTheSatelliteInterfaceOnlyWithoutAForcedSetting)
{
    // Without the key the interface is forced at the reload and follows each notification. With
    // "0" it is not forced at the reload and stays that way whatever OnPowerSave says.
    struct Case {
        const char* forced;  // null: no key
        bool forced_at_reload;
        bool follows_power_save;
    } cases[] = {{nullptr, true, true}, {"0", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.forced ? c.forced : "no key");
        Console::ResetCommandTree();
        // Each row works on a copy, so the "forced" value of one row cannot leak into another and
        // the row without the key really has none.
        Options options(m_options);
        options.SetValue("POWER_MANAGEMENT", "enable", "1");
        if (c.forced)
            options.SetValue("SAT0", "forced", c.forced);
        TestTreeMgr manager(2, true, true, &m_keeper);
        ASSERT_TRUE(manager.Init(&options));
        ASSERT_TRUE(manager.ChangeStack(&options, &options)) << TakePrinted();
        EXPECT_EQ(c.forced_at_reload, manager.GetSatelliteRouterLayer().IsForced());
        manager.OnPowerSave(false);
        // For the row without the key this expects false after OnPowerSave(false), then true after
        // OnPowerSave(true). For "0" both calls must leave the reload's value, false.
        EXPECT_EQ(c.follows_power_save ? false : c.forced_at_reload,
                  manager.GetSatelliteRouterLayer().IsForced());
        manager.OnPowerSave(true);
        EXPECT_EQ(c.follows_power_save ? true : c.forced_at_reload,
                  manager.GetSatelliteRouterLayer().IsForced());
    }
}

TEST_F(SATSorvikStackMgrTest, DvbS2HasNoHdlcCommand)
{
    m_options.SetValue("OPTIONS_FILE", "product_mode", "dvbs2");
    TestTreeMgr manager(32, false, false, &m_keeper);
    ASSERT_TRUE(manager.Init(&m_options));
    EXPECT_TRUE(manager.IsDvbs2());
    EXPECT_EQ(nullptr, Console::RootCommand()->FindChild("hdlc"));
    Console::Command* dma = Console::RootCommand()->FindChild("dma");
    ASSERT_NE(nullptr, dma);
    // This manager is not per virtual remote, so unlike the one in the "qos" test it has the "dma"
    // command, though in debug mode only.
    EXPECT_TRUE(dma->IsDebugOnly());
}

// The start-up's registration of the manager's providers (the program's services, as
// InitTlsMncServer calls them) gives the server the satellite side's message-113 key-2
// handler besides "Get Ethernet Stats"; the handler answers nothing. A manager without the
// satellite side registers key 48 only. The key-2 registration reaches into the manager: it
// leaves the management server with the manager, and a server that went first (and said
// so) is not touched.
TEST_F(SATSorvikStackMgrTest, TheManagementRegistrationGoesWithTheManager)
{
    ControlServices services;
    {
        // The program's services make the server and say so; what they install for it is
        // put back for the tests after this one.
        MncStackAccess& access = GetMncStackAccess();
        // Installing an empty maker returns the one in force. It is kept, together with the
        // current stack access, and both are put back at the end of this block.
        const MncTraySenderMaker maker = SetMncTraySenderMaker(nullptr);
        SATSorvikStackMgr owner(true, true, &m_keeper);
        SorvikNmsTlsStreamServer* made = nullptr;
        EXPECT_TRUE(services.CreateTlsMncServer(0, &owner, &made));
        EXPECT_NE(nullptr, made);
        // CreateTlsMncServer hands the server out through a plain pointer, and the test is the one
        // that frees it.
        delete made;
        SetMncStackAccess(&access);
        SetMncTraySenderMaker(maker);
    }
    // Declared outside the manager's block so that it outlives the manager; otherwise the lookup
    // after the block could not show that the registration was withdrawn.
    SorvikNmsTlsStreamServer server(0, nullptr, nullptr);
    {
        SATSorvikStackMgr manager(true, true, &m_keeper);
        ASSERT_TRUE(services.RegisterMncCallbacks(&server, &manager));
        // Tells the manager which server holds its registrations. It needs this pointer to
        // withdraw them when it is destroyed.
        manager.SetMncServer(&server);
        ASSERT_NE(nullptr, server.FindCallback(113, 48));
        const MNCCallback* satellite = server.FindCallback(113, 2);
        ASSERT_NE(nullptr, satellite);
        ASSERT_NE(nullptr, satellite->GetCallback());
        // The request carries key 2, the one the handler was registered under. The answer starts
        // as null and must still be null after the call.
        NmsInfoRequestDataMsg request(0, 2, false);
        MNCCallbackParams params{&request, nullptr};
        satellite->GetCallback()->Invoke(&params);
        EXPECT_EQ(nullptr, params.answer);
    }
    EXPECT_EQ(nullptr, server.FindCallback(113, 2));
    {
        SorvikNmsTlsStreamServer plain_server(0, nullptr, nullptr);
        SorvikStackMgr plain(&m_keeper);
        ASSERT_TRUE(services.RegisterMncCallbacks(&plain_server, &plain));
        EXPECT_NE(nullptr, plain_server.FindCallback(113, 48));
        EXPECT_EQ(nullptr, plain_server.FindCallback(113, 2));
    }
    {
        SATSorvikStackMgr manager(true, true, &m_keeper);
        // Held by a smart pointer so that the server can be destroyed before the manager, the
        // reverse of the order above.
        auto gone = std::make_unique<SorvikNmsTlsStreamServer>(0, nullptr, nullptr);
        manager.SetMncServer(gone.get());
        ASSERT_TRUE(manager.RegisterSatMncCallbacks(gone.get()));
        gone.reset();
        // Has to come before the end of the block: a manager still holding the old pointer would
        // reach into a destroyed server from its destructor.
        manager.SetMncServer(nullptr);
    }
}

}  // namespace
}  // namespace Corvane

namespace Corvane {
namespace {

// As the user login, no write form of any command the stack registered changes anything:
// each is refused (a refusal or usage line), or answered as a meaningless word in its place
// is (a command that only shows); the satellite layers' tables read the same afterwards.
TEST_F(SATSorvikStackMgrTest, UserLevelWalkRefusesEveryWriteForm)
{
    TestTreeMgr manager(32, false, true, &m_keeper);
    ASSERT_TRUE(manager.Init(&m_options));
    // Both tables are taken at admin level before the walk and compared as whole texts after it,
    // so a change of any listed value shows up. The check for a known parameter makes sure that
    // the snapshot is a real table and not an error line.
    const std::string icmp = Run("icmp params");
    const std::string ipv4 = Run("ipv4 params");
    ASSERT_NE(std::string::npos, icmp.find("icmp_filter_bad_checksums")) << icmp;

    m_session.SetUserLevel(Console::kLevelUser);
    EXPECT_EQ(Console::kWriteRefusal, Run("icmp params set icmp_filter_bad_checksums 0"));
    EXPECT_EQ(Console::kWriteRefusal, Run("ipv4 params reset"));

    // The walk runs its lines through the fixture's Run and therefore with the session's current
    // level; the user level has to be set before it and the admin level restored after it.
    testing_support::ExpectUserWritesRefused([this](const std::string& line) { return Run(line); });

    m_session.SetUserLevel(Console::kLevelAdmin);
    EXPECT_EQ(icmp, Run("icmp params"));
    EXPECT_EQ(ipv4, Run("ipv4 params"));
}

}  // namespace
}  // namespace Corvane
