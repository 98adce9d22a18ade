#include "switch/PortCtrl.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/Options.h"
#include "console/test/MemorySession.h"
#include "switch/layer/test/SimulatedBoard.h"

using namespace Corvane;
using namespace Corvane::Marvell;

namespace {

// A PHY that keeps its registers and logs every write (PHY address, register, value).
class LoggingPhy : public MiiBus {
public:
    bool Read(int phy, int reg, uint16_t* value) override
    {
        auto it = regs.find({phy, reg});
        *value = it == regs.end() ? 0xFFFF : it->second;
        return true;
    }
    bool Write(int phy, int reg, uint16_t value) override
    {
        writes.push_back({phy, reg, value});
        regs[{phy, reg}] = value;
        return true;
    }
    struct Write_ {
        int phy, reg;
        uint16_t value;
        bool operator==(const Write_& o) const
        {
            return phy == o.phy && reg == o.reg && value == o.value;
        }
    };
    std::map<std::pair<int, int>, uint16_t> regs;
    std::vector<Write_> writes;
};

class PortCtrlTest : public SimulatedBoard {
protected:
    void SetUp() override
    {
        SimulatedBoard::SetUp();
        Install("[ixp0]\nphy = 1\n[eth7]\nphy = 4\nprivate = 1\n");
        SimulatedMii().AttachBus("ixp0", &phy);
        SimulatedMii().AttachBus("eth7", &phy);
    }
    void TearDown() override
    {
        ctrl.reset();
        SimulatedMii().AttachBus("ixp0", nullptr);
        SimulatedMii().AttachBus("eth7", nullptr);
        Console::ResetCommandTree();
        SimulatedBoard::TearDown();
    }
    std::string Run(const std::string& line, uint32_t level = Console::kLevelAdmin)
    {
        session.SetUserLevel(level);
        std::string text = line;
        Console::RootCommand()->Execute(session.GetUserLevel(), &session, &text[0]);
        return session.Take();
    }
    void Reload(const char* text)
    {
        Options options;
        ASSERT_TRUE(options.Parse(text, false));
        EXPECT_TRUE(ctrl->Reload(options));
    }

    LoggingPhy phy;
    std::unique_ptr<PortCtrl> ctrl;
    Console::MemorySession session;
};

TEST_F(PortCtrlTest, ForcesTheModeOfTheOptions)
{
    struct Case {
        const char* options;
        int reg0;  // -1: untouched
    };
    const Case cases[] = {
        {"[ETH0]\nspeed = 100MBPS\nduplex = full\n", 0x2100},
        {"[ETH0]\nspeed = 100Mbps\nduplex = Half\n", 0x2000},
        {"[ETH0]\nspeed = 1000Mbps\nduplex = Full\n", 0x0100},
        {"[ETH0]\nspeed = 10Mbps\nduplex = none\n", 0x0000},
        {"[ETH0]\nspeed = 100Mbps\n", -1},
        {"[ETH0]\nduplex = Full\n", -1},
        {"", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        ctrl = std::make_unique<PortCtrl>("ixp0");
        ASSERT_TRUE(ctrl->Init());
        EXPECT_TRUE(ctrl->IsStandard());
        phy.writes.clear();
        Reload(c.options);
        if (c.reg0 < 0) {
            EXPECT_TRUE(phy.writes.empty());
        } else {
            ASSERT_EQ(1u, phy.writes.size());
            EXPECT_EQ((LoggingPhy::Write_{1, 0, static_cast<uint16_t>(c.reg0)}), phy.writes[0]);
        }
        ctrl.reset();
        Console::ResetCommandTree();
    }
}

TEST_F(PortCtrlTest, Commands)
{
    ctrl = std::make_unique<PortCtrl>("ixp0");
    ASSERT_TRUE(ctrl->Init());
    Reload("[ETH0]\nspeed = 100MBPS\nduplex = full\n");
    EXPECT_EQ("\nAuto-Neg:OFF     Speed:100Mbps     Full Duplex\n", Run("port status"));

    // Auto-negotiation counts as on only when enabled, complete, agreed and acknowledged.
    phy.regs[{1, 0}] = 0x1000;
    phy.regs[{1, 1}] = 0x0020;
    phy.regs[{1, 4}] = 0x01E1;
    phy.regs[{1, 5}] = 0x4020;
    phy.regs[{1, 6}] = 0x0000;  // the expansion register has no say
    EXPECT_EQ("\nAuto-Neg: ON     Speed: 10Mbps     Half Duplex\n",
              Run("port status", Console::kLevelUser));
    phy.regs[{1, 5}] = 0x0020;
    EXPECT_EQ("\nAuto-Neg:OFF     Speed: 10Mbps     Half Duplex\n", Run("port status"));

    phy.writes.clear();
    EXPECT_EQ("Autonegotiation Restarted..\n", Run("port reset"));
    EXPECT_EQ((std::vector<LoggingPhy::Write_>{{1, 0, 0}, {1, 0, 0x1200}}), phy.writes);

    const char kUsage[] = "port set [<10mbps|100mbps> <full|half>]\n";
    phy.writes.clear();
    EXPECT_EQ(kUsage, Run("port set 100mbps"));
    EXPECT_EQ(kUsage, Run("port set"));
    EXPECT_EQ(kUsage, Run("port set 1G full"));
    EXPECT_EQ(kUsage, Run("port set 100mbps both"));
    EXPECT_TRUE(phy.writes.empty());
    EXPECT_EQ("", Run("port set 100mbps full extra"));
    EXPECT_EQ("", Run("port set 10MBPS HALF"));
    EXPECT_EQ((std::vector<LoggingPhy::Write_>{{1, 0, 0x2100}, {1, 0, 0x0000}}), phy.writes);

    // Changing the port needs the administrator.
    phy.writes.clear();
    Run("port set 100mbps full", Console::kLevelUser);
    Run("port reset", Console::kLevelUser);
    EXPECT_TRUE(phy.writes.empty());
}

TEST_F(PortCtrlTest, PrivateFamilyAndRefusals)
{
    ctrl = std::make_unique<PortCtrl>("eth7");
    ASSERT_TRUE(ctrl->Init());
    EXPECT_FALSE(ctrl->IsStandard());
    EXPECT_EQ(0, ctrl->Descriptor());  // the simulated seam's first descriptor is 0: a socket
    EXPECT_FALSE(ctrl->Init());
    ASSERT_TRUE(ctrl->SetMode(3));
    EXPECT_EQ((LoggingPhy::Write_{4, 0, 0x2100}), phy.writes.back());
    EXPECT_TRUE(ctrl->IsSpeed100());
    EXPECT_TRUE(ctrl->IsFullDuplex());
    EXPECT_FALSE(ctrl->SetMode(4));
    EXPECT_EQ(0x2100, ctrl->ReadReg(0));
    ctrl.reset();
    Console::ResetCommandTree();

    // No MII on the interface, a name longer than an ifreq holds, no channel to open: nothing
    // kept or registered.
    const struct {
        const char* name;
        int channelError;
    } refused[] = {{"veth3", 0}, {"abcdefghijklmnop", 0}, {"ixp0", EMFILE}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        SimulatedMii().FailChannel(c.channelError);
        ctrl = std::make_unique<PortCtrl>(c.name);
        EXPECT_FALSE(ctrl->Init());
        EXPECT_EQ(-1, ctrl->Descriptor());
        EXPECT_EQ(nullptr, Console::RootCommand()->FindChild("port"));
        EXPECT_EQ(-1, ctrl->ReadReg(0));
        // A failed read counts as set bits.
        EXPECT_TRUE(ctrl->IsSpeed100());
    }
}

}  // namespace
