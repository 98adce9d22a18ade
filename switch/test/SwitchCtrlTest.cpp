#include "switch/SwitchCtrl.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "config/Options.h"
#include "console/test/MemorySession.h"
#include "switch/driver/SwitchPort.h"
#include "switch/layer/test/SimulatedBoard.h"

using namespace Corvane;
using namespace Corvane::Marvell;

namespace {

class SwitchCtrlTest : public SimulatedBoard {
protected:
    void SetUp() override
    {
        SimulatedBoard::SetUp();
        Install();
    }
    void TearDown() override
    {
        ctrl.reset();
        Console::ResetCommandTree();
        SimulatedBoard::TearDown();
    }
    // A control of n ports, initialised and reloaded with the options text.
    bool Start(int ports, const char* text)
    {
        ctrl = std::make_unique<SwitchCtrl>(ports, "ixp1");
        if (!ctrl->Init())
            return false;
        options = std::make_unique<Options>();
        EXPECT_TRUE(options->Parse(text, false));
        return ctrl->Reload(*options);
    }
    std::string Run(const std::string& line, uint32_t level = Console::kLevelAdmin)
    {
        session.SetUserLevel(level);
        std::string text = line;
        Console::RootCommand()->Execute(session.GetUserLevel(), &session, &text[0]);
        return session.Take();
    }
    uint16_t Phy(uint8_t phy, uint8_t reg) { return Chip().PhyReg(phy, reg); }
    uint32_t ChipPvid(uint32_t logical)
    {
        uint32_t vid = 0;
        EXPECT_EQ(SW_OK,
                  SwDrvPortGetDefaultVid(ctrl->GetSwitch()->Chip()->Device(), logical, &vid));
        return vid;
    }
    uint32_t VlanMode(uint32_t logical)
    {
        uint32_t mode = 0;
        EXPECT_EQ(SW_OK, SwDrvPortGetVlanMode(ctrl->GetSwitch()->Chip()->Device(), logical, &mode));
        return mode;
    }
    std::string Letters(uint16_t vid)
    {
        char letters[16] = {};
        return ctrl->GetSwitch()->GetVlan(vid, letters) == 0 ? letters : "absent";
    }

    std::unique_ptr<SwitchCtrl> ctrl;
    std::unique_ptr<Options> options;
    Console::MemorySession session;
};

TEST_F(SwitchCtrlTest, VlansPvidsAndForwardingMaps)
{
    ASSERT_TRUE(Start(4, "[ETH0]\nphy_count = 4\n[SWITCH_PORT_1]\nvid = 20,10\n"));
    EXPECT_EQ("VLAN id : 0001 Port Map : NUUU\n\r"
              "VLAN id : 0010 Port Map : TTTT\n\r"
              "VLAN id : 0020 Port Map : TTTT\n\r"
              "Total VLANs retrieved 3\n\r",
              Run("switch vlans"));
    EXPECT_EQ("Port : 1   PVID : 10\n\r"
              "Port : 2   PVID : 1\n\r"
              "Port : 3   PVID : 1\n\r"
              "Port : 4   PVID : 1\n\r"
              "PVIDs retrived for all ports\n\r",
              Run("switch pvid"));
    EXPECT_EQ("Port : 1   ForwardingMap : DAAA\n\r"
              "Port : 2   ForwardingMap : ADAA\n\r"
              "Port : 3   ForwardingMap : AADA\n\r"
              "Port : 4   ForwardingMap : AAAD\n\r",
              Run("switch fwmap"));
    EXPECT_EQ(10u, ChipPvid(0));
    EXPECT_EQ(3u, VlanMode(0));
    EXPECT_EQ(1u, VlanMode(1));  // no VLANs: VLAN mode 1 from its forwarding map
    // Only the administrator sees these.
    EXPECT_EQ(std::string::npos, Run("switch vlans", Console::kLevelUser).find("VLAN id"));
}

TEST_F(SwitchCtrlTest, ReloadLayouts)
{
    struct Case {
        const char* name;
        const char* options;
        const char* vlan1;
        const char* vlanA;  // "vid=letters"
        const char* vlanB;
        int port;
        uint32_t pvid;
        uint32_t vlanMode;
    };
    const Case cases[] = {
        {"no group for port 3", "[SWITCH_PORT_1]\nvid = 30\n", "NUUU", "30=UTTT", nullptr, 3, 1, 1},
        {"one vid untagged", "[SWITCH_PORT_2]\nvid = 30\ntag = 0\n", "UNUU", "30=TUTT", nullptr, 2,
         30, 3},
        {"one vid tagged", "[SWITCH_PORT_2]\nvid = 30\ntag = 1\n", "UNUU", "30=TTTT", nullptr, 2,
         30, 3},
        {"vid 1", "[SWITCH_PORT_2]\nvid = 1\n", "UUUU", nullptr, nullptr, 2, 1, 3},
        {"an empty piece", "[SWITCH_PORT_2]\nvid = 5,,7\n[SWITCH_PORT_1]\nvid = 9\n", "NUUU",
         "9=UTTT", nullptr, 2, 1, 3},
        {"several with 1 lowest", "[SWITCH_PORT_4]\nvid = 8,1\n", "UUUU", "8=TTTT", nullptr, 4, 1,
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Start(4, c.options));
        EXPECT_EQ(c.vlan1, Letters(1));
        for (const char* vlan : {c.vlanA, c.vlanB}) {
            if (!vlan)
                continue;
            std::string text = vlan;
            uint16_t vid = static_cast<uint16_t>(std::stoi(text.substr(0, text.find('='))));
            EXPECT_EQ(text.substr(text.find('=') + 1), Letters(vid));
        }
        EXPECT_EQ(c.pvid, ChipPvid(c.port - 1));
        EXPECT_EQ(c.vlanMode, VlanMode(c.port - 1));
        ctrl.reset();
    }
    // "5,,7": the port counts as one without VLANs, its VLANs are not created.
    ASSERT_TRUE(Start(4, "[SWITCH_PORT_2]\nvid = 5,,7\n"));
    EXPECT_EQ((std::vector<int16_t>{0, 5, 7}), ctrl->GetPortVlans(2));
    EXPECT_EQ("absent", Letters(5));
    EXPECT_EQ("absent", Letters(7));
}

TEST_F(SwitchCtrlTest, VlanIdsOutsideTheRangeFailTheReloadWithTheChipUntouched)
{
    for (const char* vid : {"4097", "-1", "4096"}) {
        SCOPED_TRACE(vid);
        std::string text = std::string("[SWITCH_PORT_1]\nvid = ") + vid + "\n";
        EXPECT_FALSE(Start(4, text.c_str()));
        EXPECT_EQ("UUUU", Letters(1));  // VLAN 1 not rewritten through id & 0xFFF
        EXPECT_EQ(1u, Chip().VlanTable().size());
        ctrl.reset();
    }
}

TEST_F(SwitchCtrlTest, ForcedPortStatusParamsAndPower)
{
    // Port 1 advertises 10 and 100 Mb/s, both duplexes, to its link partner.
    Chip().SetPhyReg(0, 4, 0x01E1);
    ASSERT_TRUE(Start(8, "[SWITCH_PORT_2]\nautoneg_off = 1\nspeed = 1\nduplex = 1\n"));
    std::string status = Run("switch status");
    EXPECT_NE(std::string::npos, status.find("\n  2      OFF         10Mbps       Half\n"))
        << status;
    EXPECT_NE(std::string::npos, status.find("\n  1       ON        100Mbps       Full\n"))
        << status;
    EXPECT_EQ(0, status.find("\nPort   Auto-Neg   Port-Speed   Duplex-Mode\n----   --------"));
    std::string params = Run("switch params");
    EXPECT_NE(std::string::npos,
              params.find("\n  2      Off         10Mbps       Half         On\n"))
        << params;
    EXPECT_NE(std::string::npos,
              params.find("\n  1       On        100Mbps       Full         On\n"));

    EXPECT_EQ("Invalid port\n", Run("switch power 9 on"));
    EXPECT_EQ("Invalid port\n", Run("switch power 0 on"));
    EXPECT_EQ("Usage: power PORT ON|OFF\n       PORT:  1-8\n", Run("switch power 2"));
    EXPECT_EQ(0, Phy(1, 0) & 0x0800);
    EXPECT_EQ("", Run("switch power 2 0"));
    EXPECT_EQ(0x0800, Phy(1, 0) & 0x0800);
    EXPECT_EQ(0, Phy(2, 0) & 0x0800);
    EXPECT_EQ("", Run("switch power 2 yes"));
    EXPECT_EQ(0, Phy(1, 0) & 0x0800);
    EXPECT_EQ(0, Phy(1, 0) & 0x3100);  // still forced: no auto-negotiation, 10 Mbps, half
    EXPECT_EQ("", Run("switch power 3 OFF"));
    EXPECT_EQ(0x0800, Phy(2, 0) & 0x0800);
}

TEST_F(SwitchCtrlTest, ASecondReloadWithVlansFailsAtTheirCreation)
{
    ASSERT_TRUE(Start(4, "[SWITCH_PORT_1]\nvid = 20,10\n"));
    EXPECT_FALSE(ctrl->Reload(*options));
}

// The stack deletes its control with the stack and builds a new one at the next reload: the
// new control loads the driver again, and the commands answer from it alone.
TEST_F(SwitchCtrlTest, ANewControlReplacesTheOld)
{
    ASSERT_TRUE(Start(4, "[SWITCH_PORT_1]\nvid = 10\n"));
    ctrl.reset();
    EXPECT_FALSE(SwMiiIsOpen());
    EXPECT_EQ("Unknown Command: 'vlans'\n", Run("switch vlans"));  // the old commands are gone
    ASSERT_TRUE(Start(4, "[SWITCH_PORT_1]\nvid = 30\n"));
    std::string out = Run("switch vlans");
    EXPECT_EQ("VLAN id : 0001 Port Map : NUUU\n\r"
              "VLAN id : 0030 Port Map : UTTT\n\r"
              "Total VLANs retrieved 2\n\r",
              out);
}

TEST_F(SwitchCtrlTest, InitFailuresRegisterNothing)
{
    ctrl = std::make_unique<SwitchCtrl>(0, "ixp1");
    EXPECT_FALSE(ctrl->Init());
    EXPECT_EQ(nullptr, Console::RootCommand()->FindChild("switch"));
    ctrl = std::make_unique<SwitchCtrl>(4, "ixp0");  // no switch chip there
    EXPECT_FALSE(ctrl->Init());
    EXPECT_EQ(nullptr, Console::RootCommand()->FindChild("switch"));
    EXPECT_EQ(11, SwitchCtrl(20, "ixp1").GetPortCount());
    EXPECT_EQ(0, SwitchCtrl(-3, "ixp1").GetPortCount());

    // A handler reached without an initialised control.
    SwitchCtrl idle(4, "ixp1");
    char word[] = "vlans";
    char* argv[] = {word};
    SwitchCtrl::VlansCommand(&idle, &session, 1, argv);
    EXPECT_EQ("Marvell Switch initialization: Failed\n\r", session.Take());
    // Accessors out of range.
    idle.SetPortPvid(5, 9);
    EXPECT_EQ(0, idle.GetPortPvid(5));
    EXPECT_TRUE(idle.GetPortVlans(0).empty());
}

TEST_F(SwitchCtrlTest, VlanListParsing)
{
    struct Case {
        const char* text;
        std::vector<int16_t> list;
    };
    const Case cases[] = {
        {nullptr, {0}}, {"", {0}},    {"20,10", {10, 20}}, {"5,,7", {0, 5, 7}},  {"10,", {10}},
        {",3", {0, 3}}, {"-1", {-1}}, {"65537", {1}},      {"12abc,4", {4, 12}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.list, SwitchCtrl::ParseVlanList(c.text)) << (c.text ? c.text : "null");
}

TEST(LanControlChoice, ByBoardAndOptions)
{
    struct Case {
        const char* options;
        bool usesIxp1;
        const char* interface;
        int count;
    };
    const Case cases[] = {
        {"", false, "ixp0", 1},
        {"[ETH0]\nphy_count = 3\n", false, "ixp0", 3},
        {"", true, "ixp1", 8},
        {"[ETH0]\ninterface = eth5\nphy_count = 0\n", true, "eth5", 8},
        {"[ETH0]\ninterface =\n", false, "ixp0", 1},
    };
    for (const Case& c : cases) {
        Options options;
        ASSERT_TRUE(options.Parse(c.options, false));
        LanControlChoice choice = ChooseLanControl(options, c.usesIxp1, "ixp1", 8);
        EXPECT_EQ(c.interface, choice.interface) << c.options;
        EXPECT_EQ(c.count, choice.phyCount) << c.options;
        EXPECT_EQ(c.usesIxp1, choice.isSwitch);
        std::unique_ptr<EthCtrl> made = MakeLanControl(choice);
        EXPECT_EQ(c.usesIxp1, dynamic_cast<SwitchCtrl*>(made.get()) != nullptr);
    }
}

}  // namespace
