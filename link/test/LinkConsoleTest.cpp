/*
 * Drives the link console's "ll" commands through the real command tree and checks both the text
 * they print and the state of the layer behind them. Each test starts with a fresh Layer
 * registered in an emptied tree, plus one admin and one user session. Command lines go through
 * Run, while frames are pushed into or pulled from the layer directly, so a test can tie a typed
 * word to its effect on the wire or in the state machine.
 */
#include "link/LinkConsole.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/Command.h"
#include "console/test/MemorySession.h"
#include "link/core/LLState.h"
#include "link/core/LinkLayer.h"
#include "link/core/test/LinkFixtures.h"

using namespace Corvane;

namespace {

class LinkConsoleTest : public PoolBooksTest {
protected:
    void SetUp() override
    {
        // The tree is emptied before registering, so that only commands bound to this test's layer
        // can answer.
        PoolBooksTest::SetUp();
        Console::ResetCommandTree();
        layer.reset(new Link::Layer(&timers));
        Link::RegisterLinkConsole(layer.get());
        admin.SetUserLevel(Console::kLevelAdmin);
        user.SetUserLevel(Console::kLevelUser);
    }
    void TearDown() override
    {
        // Registration was given the raw layer pointer, so the command tree goes first and the
        // layer after it.
        Console::ResetCommandTree();
        layer.reset();
        PoolBooksTest::TearDown();
    }
    std::string Run(Console::MemorySession& session, const char* line)
    {
        // Execute gets a writable char pointer, so the literal is copied together with its
        // terminating NUL. The first Take drops earlier output, and the result holds this
        // command's text alone.
        std::vector<char> text(line, line + std::strlen(line) + 1);
        session.Take();
        Console::RootCommand()->Execute(session.GetUserLevel(), &session, text.data());
        return session.Take();
    }

    FakeTick tick{0};
    HandManager timers;
    std::unique_ptr<Link::Layer> layer;
    Console::MemorySession admin;
    Console::MemorySession user;
};

// Refused words and incomplete or unknown ones both print this text, which is why the refusal
// tests also look at the layer's state.
const char kUsage[] = "Usage: stats|params|debug|bounce|hdlc [set 0xXXXX]\n";

TEST_F(LinkConsoleTest, HdlcAddressShowAndChange)
{
    EXPECT_EQ("HDLC Address: 0x0000   (0)\n", Run(admin, "ll hdlc"));
    EXPECT_EQ("Changing HDLC Address: 0x0000 to 0x1234\n", Run(admin, "ll hdlc set 0x1234"));
    MssgBuf* sabme = layer->PullDown(nullptr);
    ASSERT_NE(nullptr, sabme);
    // The address leads the frame: 0x1234 goes out as 92 34, with the top bit of the first byte
    // set.
    EXPECT_EQ("92 34 F6 00 00 00", Hex(TakeBytes(sabme)));
    // The address keeps 16 bits: 70000 is 0x11170, which leaves 0x1170, or 4464 in decimal.
    EXPECT_EQ("Changing HDLC Address: 0x1234 to 0x1170\n", Run(admin, "ll hdlc set 70000"));
    EXPECT_EQ(0x1170, layer->GetStateMgr().GetHDLCAddress());
    EXPECT_EQ("HDLC Address: 0x1170   (4464)\n", Run(user, "ll hdlc"));
    const std::string hdlc_usage = "ll hdlc subcommand:\nShow HDLC address:   ll hdlc\nChange HDLC "
                                   "address: ll hdlc set 0x1234\n";
    EXPECT_EQ(hdlc_usage, Run(admin, "ll hdlc set"));
    EXPECT_EQ(hdlc_usage, Run(admin, "ll hdlc show 1"));
}

TEST_F(LinkConsoleTest, ChangingWordsAreForAdminOnly)
{
    EXPECT_EQ(kUsage, Run(user, "ll hdlc set 0x55"));
    EXPECT_EQ(0, layer->GetStateMgr().GetHDLCAddress());
    EXPECT_EQ(kUsage, Run(user, "ll bounce"));
    EXPECT_STREQ("Opening", layer->GetStateMgr().State()->Name());
    EXPECT_EQ(kUsage, Run(user, "ll params set ll_tx_window 5"));
    EXPECT_EQ(kUsage, Run(user, "ll params reset"));
    // The value is still 1024, so the refused set to 5 had no effect.
    EXPECT_EQ(1024, layer->GetStateMgr().Params().GetInteger("ll_tx_window"));
    EXPECT_EQ(kUsage, Run(user, "ll stats set numRxUA 7"));
    EXPECT_EQ(kUsage, Run(user, "ll stats reset"));
    // Showing a counter is open to a user, and the 0 proves that the refused set to 7 did not get
    // through.
    EXPECT_EQ("numRxUA = 0\n", Run(user, "ll stats show numRxUA"));
    for (const char* line : {"ll debug on", "ll debug 7", "ll debug off"}) {
        EXPECT_EQ(kUsage, Run(user, line)) << line;
        EXPECT_EQ(nullptr, layer->GetStateMgr().Trace().FindMember(&user)) << line;
    }
    EXPECT_EQ("ll_tx_window = 1024\n", Run(user, "ll params show ll_tx_window"));

    // The admin's bounce: from Established through DISC to Closing.
    layer->PushUp(ControlFrame(0xC6000000));
    EXPECT_EQ("bouncing the link layer\n", Run(admin, "ll bounce"));
    EXPECT_STREQ("Closing", layer->GetStateMgr().State()->Name());
    Run(admin, "ll params set ll_tx_window 5");
    EXPECT_EQ(5, layer->GetStateMgr().Params().GetInteger("ll_tx_window"));
}

TEST_F(LinkConsoleTest, StatsShowTheCurrentState)
{
    layer->PushUp(ControlFrame(0xC6000000));
    EXPECT_EQ("CurrentState = \"Established\"\n", Run(user, "ll stats show CurrentState"));
    EXPECT_EQ("numRxUA = 1\n", Run(user, "ll stats show numRxUA"));
    const std::string all = Run(user, "ll stats");
    // Position 0 requires the full listing to begin with these two lines in this order; the next
    // check accepts its line anywhere.
    EXPECT_EQ(0u, all.find("CurrentState = \"Established\"\nPeer_last_acked_I = 0\n"));
    EXPECT_NE(std::string::npos, all.find("numRxUnknown = 0\n"));
}

TEST_F(LinkConsoleTest, AnAdminsDebugJoinsAndLeavesTheTraceSet)
{
    MemberSet& trace = layer->GetStateMgr().Trace();
    EXPECT_EQ("Enabling LL Debug output (DebugLevel:3)\n", Run(admin, "ll debug on"));
    EXPECT_EQ(&admin, trace.FindMember(&admin));
    // Level 3 shows state changes, not the level-4 frame lines.
    admin.Take();
    layer->PushUp(ControlFrame(0xC6000000));
    EXPECT_EQ("LL state change from Opening to Established (UA received)\n", admin.Take());
    EXPECT_EQ("Enabling LL Debug output (DebugLevel:7)\n", Run(admin, "ll debug 7"));
    EXPECT_EQ("Quenching LL Debug output\n", Run(admin, "ll debug off"));
    EXPECT_EQ(nullptr, trace.FindMember(&admin));
    EXPECT_EQ(kUsage, Run(admin, "ll debug"));
    EXPECT_EQ(kUsage, Run(admin, "ll debug on 3"));
    EXPECT_EQ(kUsage, Run(user, "ll"));
    EXPECT_EQ(kUsage, Run(user, "ll frobnicate"));
}

}  // namespace
