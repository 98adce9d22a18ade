// The satellite-path layers' commands through the command tree: what the user level may
// run, and the words that change state answering with the usage text below the admin level.
#include "net/SatelliteConsoles.h"

#include <gtest/gtest.h>

#include "console/Command.h"
#include "console/test/MemorySession.h"
#include "net/CompressionLayer.h"
#include "net/core/MeshMux.h"
#include "net/core/PowerMgmt.h"

using namespace Corvane;

namespace {

class SatelliteConsolesTest : public testing::Test {
protected:
    void SetUp() override
    {
        Console::ResetCommandTree();
        RegisterPowerMgmtConsole(&power);
        RegisterCompressionConsole(&udp, "udp_compress", "UDP Payload compress");
        RegisterCompressionConsole(&l2tp, "l2tp_compress", "L2TP Payload compress");
        RegisterPadConsole(&pad);
        RegisterSatmacConsole(&satmac);
        session.StartDebugMode();
    }
    void TearDown() override { Console::ResetCommandTree(); }
    std::string Run(uint32_t level, const std::string& line)
    {
        session.SetUserLevel(level);
        std::string text = line;
        Console::RootCommand()->Execute(session.GetUserLevel(), &session, &text[0]);
        return session.Take();
    }

    PowerMgmt power;
    CompressionLayer udp;
    L2TPCompressionLayer l2tp;
    MUX::PM::Down pad;
    MUX::SATMAC::Up satmac;
    Console::MemorySession session;
};

TEST_F(SatelliteConsolesTest, ChangesNeedTheAdminLevel)
{
    const char* power_usage = "Usage: powermgmt params|stats|status|mode|enable|disable\r\n";
    const char* compress_usage = "Usage: params|stats|reset\n";
    struct Case {
        const char* line;
        uint32_t level;
        const char* expected;  // a part of the answer
    } cases[] = {
        {"powermgmt status", Console::kLevelUser, "Power Mgmt Feature: disabled\r\n"},
        {"powermgmt enable", Console::kLevelUser, power_usage},
        {"powermgmt mode set sleep", Console::kLevelUser, power_usage},
        {"powermgmt stats reset", Console::kLevelUser, power_usage},
        {"powermgmt stats", Console::kLevelUser, "dropped_packets = 0"},
        {"powermgmt enable", Console::kLevelAdmin, "enable = 1"},
        {"powermgmt status", Console::kLevelUser, "Power Mgmt Feature: enabled\r\n"},
        {"powermgmt mode set sleep", Console::kLevelAdmin, "Remote is not acquired\n"},
        {"udp_compress reset", Console::kLevelUser, compress_usage},
        {"udp_compress params set Threshold 5", Console::kLevelUser, compress_usage},
        {"udp_compress params", Console::kLevelUser, "Threshold = 90"},
        {"udp_compress params set Threshold 5", Console::kLevelAdmin, ""},
        {"udp_compress params", Console::kLevelUser, "Threshold = 5"},
        {"l2tp_compress stats", Console::kLevelUser, "SmallPackets = 0"},
        {"l2tp_compress stats reset", Console::kLevelUser, compress_usage},
        {"pm params", Console::kLevelAdmin, "max_pulldown_attempts = 14"},
        {"satmac", Console::kLevelAdmin, "satmac stats| mux\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string out = Run(c.level, c.line);
        EXPECT_NE(out.find(c.expected), std::string::npos) << out;
    }
    EXPECT_EQ(1, power.GetParam(PowerMgmt::kEnable));
    // Below the admin level "pm" and "satmac" do not answer.
    EXPECT_EQ(std::string::npos, Run(Console::kLevelUser, "pm params").find("max_pulldown"));
}

TEST(SatelliteConsoles, PowerManagementWithoutALayer)
{
    Console::ResetCommandTree();
    RegisterPowerMgmtConsole(nullptr);
    Console::MemorySession session;
    session.SetUserLevel(Console::kLevelUser);
    std::string text = "powermgmt status";
    Console::RootCommand()->Execute(session.GetUserLevel(), &session, &text[0]);
    EXPECT_EQ("Invalid power management\r\n", session.Take());
    Console::ResetCommandTree();
}

}  // namespace
