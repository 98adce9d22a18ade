#include "net/LanConsoles.h"

#include <gtest/gtest.h>

#include "console/Command.h"
#include "console/test/MemorySession.h"
#include "net/core/ARPLayer.h"
#include "net/core/DeviceShim.h"
#include "net/core/KTunIf.h"
#include "net/core/VLANLayer.h"

using namespace Corvane;

namespace {

class LanConsolesTest : public testing::Test {
protected:
    void SetUp() override
    {
        Console::ResetCommandTree();
        RegisterArpConsole(&arp);
        RegisterVlanConsole(&vlan);
        RegisterKtunConsole(&tun);
        RegisterShimConsole(&shim);
    }
    void TearDown() override { Console::ResetCommandTree(); }
    std::string Run(uint32_t level, const std::string& line)
    {
        session.SetUserLevel(level);
        std::string text = line;
        Console::RootCommand()->Execute(session.GetUserLevel(), &session, &text[0]);
        return session.Take();
    }

    ARP::Layer arp{nullptr};
    VLAN::Layer vlan{nullptr};
    KTunIf tun;
    DeviceShim shim{"eth0", 64, 512};
    Console::MemorySession session;
};

TEST_F(LanConsolesTest, ChangesNeedTheAdminLevel)
{
    struct Case {
        const char* line;
        uint32_t level;
        const char* expected;  // a part of the answer
    } cases[] = {
        {"arp", Console::kLevelUser, "USAGE: arp {help|stats|params|table}\r\n"},
        {"arp params", Console::kLevelUser, "query = 1"},
        {"arp params set reply 1", Console::kLevelUser, "USAGE: arp"},
        {"vlan params set mode 0", Console::kLevelUser, "USAGE: vlan {stats|params}\r\n"},
        {"vlan", Console::kLevelUser, "USAGE: vlan {stats|params}\r\n"},
        {"ktun", Console::kLevelUser, "Usage: stats|params\n"},
        {"ktun params set max_tx_queue 7", Console::kLevelUser, "Usage: stats|params\n"},
        {"ktun params", Console::kLevelUser, "max_tx_queue"},
        {"ktun stats", Console::kLevelUser, "rx_bytes"},
        {"eth0 queue", Console::kLevelAdmin, "queue limit 512 current len 0\n"},
    };
    session.StartDebugMode();  // the shim's command is debug-only
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string out = Run(c.level, c.line);
        EXPECT_NE(out.find(c.expected), std::string::npos) << out;
    }
    EXPECT_EQ(arp.GetParams().GetInteger("reply"), 0);
    EXPECT_EQ(vlan.GetMode(), 2);
    Run(Console::kLevelAdmin, "arp params set reply 1");
    EXPECT_EQ(arp.GetParams().GetInteger("reply"), 1);
    Run(Console::kLevelAdmin, "vlan params set mode 0");
    EXPECT_EQ(vlan.GetMode(), 0);
    EXPECT_EQ(tun.GetParams().GetInteger("max_tx_queue"), 100);
    Run(Console::kLevelAdmin, "ktun params set max_tx_queue 7");
    EXPECT_EQ(tun.GetParams().GetInteger("max_tx_queue"), 7);
}

}  // namespace
