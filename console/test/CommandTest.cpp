#include "console/Command.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/Session.h"
#include "console/test/MemorySession.h"
#include "crypto/core/FipsMode.h"
#include "runtime/test/FakeTick.h"

namespace Corvane {
namespace Console {
namespace {

// Records the words each call receives and answers with a fixed text.
struct Recorder {
    std::vector<std::vector<std::string>> calls;
    const char* reply = nullptr;
};

int RecordingHandler(void* context, Session* session, int argc, char** argv)
{
    Recorder* recorder = static_cast<Recorder*>(context);
    std::vector<std::string> words(argv, argv + argc);
    recorder->calls.push_back(words);
    if (recorder->reply)
        session->Printf("%s", recorder->reply);
    return static_cast<int>(recorder->calls.size());
}

class CommandTest : public ::testing::Test {
protected:
    void SetUp() override { ResetCommandTree(); }
    void TearDown() override
    {
        ResetCommandTree();
        SetFipsMode(false);
        SetFipsErrorState(false);
    }

    // Runs the line at the root as a session of the level; returns what it printed.
    std::string Run(uint32_t level, const std::string& line)
    {
        session.SetUserLevel(level);
        std::vector<char> buffer(line.begin(), line.end());
        buffer.push_back('\0');
        RootCommand()->Execute(level, &session, buffer.data());
        return session.Take();
    }

    FakeTick tick{1000};
    MemorySession session;
};

TEST(SplitLineTest, WordsAreSeparatedByBlanksAndTabs)
{
    struct Case {
        const char* line;
        std::vector<std::string> words;  // argv[1..]
    } cases[] = {
        {"", {}},
        {" \t  \t", {}},
        {"a", {"a"}},
        {"  rx \tfreq  12 ", {"rx", "freq", "12"}},
        {"a\t\tb", {"a", "b"}},
    };
    for (const Case& c : cases) {
        std::vector<char> buffer(c.line, c.line + strlen(c.line) + 1);
        char* argv[kMaxArgs + 1];
        int argc = SplitLine(buffer.data(), argv);
        ASSERT_EQ(argc, static_cast<int>(c.words.size()) + 1) << '"' << c.line << '"';
        EXPECT_STREQ(argv[0], "");
        for (size_t i = 0; i < c.words.size(); ++i)
            EXPECT_EQ(c.words[i], argv[i + 1]);
    }
}

TEST(SplitLineTest, FortyWordsGiveThirtyTwoEntriesTheLastHoldingTheRest)
{
    std::string line;
    for (int i = 1; i <= 40; ++i)
        line += "w" + std::to_string(i) + (i % 2 ? "  " : "\t");
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back('\0');
    char* argv[kMaxArgs + 1];
    int argc = SplitLine(buffer.data(), argv);
    ASSERT_EQ(argc, 32);
    EXPECT_STREQ(argv[30], "w30");
    std::string rest = line.substr(line.find("w31"));
    EXPECT_EQ(rest, argv[31]);
}

TEST_F(CommandTest, RegistrationBuildsGroupsInNameOrder)
{
    Recorder r;
    Command* b = AddCommand(4, RecordingHandler, &r, "a/b", "B help", false);
    Command* c = AddCommand(2, RecordingHandler, &r, "a/c", "C help", false);
    Command* group = RootCommand()->FindChild("a");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetAccessMask(), 6u);
    EXPECT_EQ(group->GetHandler(), &GroupHandler);
    EXPECT_EQ(group->GetContext(), group);
    EXPECT_STREQ(group->GetHelp(), "");
    ASSERT_EQ(group->Children().Count(), 2);
    EXPECT_EQ(group->Children().First()->Value(), b);
    EXPECT_EQ(group->Children().Last()->Value(), c);

    // A second "a" goes behind the group and is never reached.
    Recorder late;
    AddCommand(0xeffffffe, RecordingHandler, &late, "a", "late", false);
    ASSERT_EQ(RootCommand()->Children().Count(), 2);
    EXPECT_EQ(RootCommand()->FindChild("a"), group);
    EXPECT_EQ(Run(4, "a b x y"), "");
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.calls[0], (std::vector<std::string>{"b", "x", "y"}));
    EXPECT_TRUE(late.calls.empty());
}

TEST_F(CommandTest, DebugOnlyRegistration)
{
    Command* debug = AddCommand(4, RecordingHandler, nullptr, "mem", "Resource information", true);
    EXPECT_TRUE(debug->IsDebugOnly());
    EXPECT_STREQ(debug->GetHelp(), "-- DEBUG MODE ONLY -- Resource information");
    Command* masked = AddCommand(0, RecordingHandler, nullptr, "none", "Nothing", true);
    EXPECT_FALSE(masked->IsDebugOnly());
    EXPECT_STREQ(masked->GetHelp(), "Nothing");
}

TEST_F(CommandTest, HelpListsAccessibleCommandsInStrcmpOrder)
{
    Recorder r;
    AddCommand(0xeffffffe, RecordingHandler, &r, "zeta", "Z", false);
    AddCommand(0xeffffffe, RecordingHandler, &r, "beta", "B", false);
    AddCommand(0xeffffffe, RecordingHandler, &r, "Alpha", "A", false);
    AddCommand(4, RecordingHandler, &r, "tlev", "Trace control", false);
    AddCommand(4, RecordingHandler, &r, "eloop", "Display Event loop status", true);

    EXPECT_EQ(Run(2, "help"), "Alpha           A\r\n"
                              "beta            B\r\n"
                              "zeta            Z\r\n");
    EXPECT_EQ(Run(4, "help"), "Alpha           A\r\n"
                              "beta            B\r\n"
                              "tlev            Trace control\r\n"
                              "zeta            Z\r\n");
    session.StartDebugMode();
    session.Take();
    EXPECT_EQ(Run(4, "help"), "Alpha           A\r\n"
                              "beta            B\r\n"
                              "eloop           -- DEBUG MODE ONLY -- Display Event loop status\r\n"
                              "tlev            Trace control\r\n"
                              "zeta            Z\r\n");
    EXPECT_EQ(Run(4, "help tlev"), "tlev            Trace control\r\n");
    EXPECT_EQ(Run(2, "help tlev"), "");
    EXPECT_EQ(Run(2, "help nothing"), "");
    EXPECT_TRUE(r.calls.empty());
}

TEST_F(CommandTest, InaccessibleCommandsLookUnknown)
{
    Recorder r;
    r.reply = "ran\n";
    AddCommand(4, RecordingHandler, &r, "tlev", "Trace control", false);
    EXPECT_EQ(Run(2, "tlev"), "Unknown Command: 'tlev'\n");
    EXPECT_EQ(Run(2, "nosuch 1 2"), "Unknown Command: 'nosuch'\n");
    EXPECT_TRUE(r.calls.empty());
    EXPECT_EQ(Run(4, "tlev 3"), "ran\n");
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.calls[0], (std::vector<std::string>{"tlev", "3"}));
    // Before login nothing runs at all, not even the root's answer.
    EXPECT_EQ(Run(1, "tlev"), "");
    EXPECT_EQ(Run(1, "help"), "");
}

TEST_F(CommandTest, BlankLinesRunTheRootSilently)
{
    EXPECT_EQ(Run(4, ""), "");
    EXPECT_EQ(Run(4, " \t \t"), "");
}

TEST_F(CommandTest, GroupListsItsChildrenAndRejectsUnknownWords)
{
    Recorder r;
    AddCommand(0xeffffffe, RecordingHandler, &r, "rx/freq", "Frequency", false);
    AddCommand(4, RecordingHandler, &r, "rx/cal", "Calibration", false);
    EXPECT_EQ(Run(2, "rx"), "freq            Frequency\r\n");
    EXPECT_EQ(Run(4, "rx help"), "cal             Calibration\r\n"
                                 "freq            Frequency\r\n");
    EXPECT_EQ(Run(4, "rx help cal"), "cal             Calibration\r\n");
    EXPECT_EQ(Run(2, "rx bogus"), "Unknown Command: 'bogus'\n");
    EXPECT_EQ(Run(2, "rx cal"), "Unknown Command: 'cal'\n");
    EXPECT_TRUE(r.calls.empty());
}

TEST_F(CommandTest, ExitAndQuitLogOut)
{
    EXPECT_EQ(Run(2, "exit"), "\r\n");
    EXPECT_EQ(Run(2, "quit now"), "\r\n");
    EXPECT_EQ(session.logouts, 2);
}

TEST_F(CommandTest, FipsErrorStateRunsOnlyMarkedCommands)
{
    Recorder normal, always;
    AddCommand(0xeffffffe, RecordingHandler, &normal, "version", "Build information", false);
    AddCommand(0x10000004, RecordingHandler, &always, "TERMINATE", "Kill process", false);
    SetFipsErrorState(true);
    EXPECT_EQ(Run(4, "version"), "Unknown Command: 'version'\n");
    EXPECT_EQ(Run(4, "TERMINATE"), "");
    EXPECT_EQ(Run(4, "help"), "TERMINATE       Kill process\r\n");
    EXPECT_TRUE(normal.calls.empty());
    EXPECT_EQ(always.calls.size(), 1u);
}

TEST_F(CommandTest, DebugOnlyCommandsNeedLiveDebugMode)
{
    Recorder r;
    r.reply = "mem\n";
    AddCommand(4, RecordingHandler, &r, "mem", "Resource information", true);
    const char* refusal =
        "-- Command not accessible (use start_debug_mode to access restricted commands) \r\n";
    EXPECT_EQ(Run(4, "mem"), refusal);

    session.StartDebugMode();
    EXPECT_NE(session.Take().find("WARNING: YOU ARE NOW IN DEBUG MODE"), std::string::npos);
    tick.Advance(600000);
    EXPECT_EQ(Run(4, "mem"), "mem\n");  // exactly at the limit: still alive, and renewed
    tick.Advance(600000);
    EXPECT_EQ(Run(4, "mem"), "mem\n");
    tick.Advance(600001);
    EXPECT_EQ(Run(4, "mem"), refusal);
    EXPECT_FALSE(session.IsDebugMode());
    EXPECT_EQ(r.calls.size(), 2u);
}

TEST_F(CommandTest, StartDebugModeTwice)
{
    session.StartDebugMode();
    session.Take();
    session.StartDebugMode();
    EXPECT_EQ(session.Take(),
              "\nDebug Mode already set. To exit debug mode enter cmd: stop_debug_mode\n");
    session.StopDebugMode();
    EXPECT_FALSE(session.IsDebugMode());
}

TEST_F(CommandTest, ClearCommandsEmptiesTheTopLevel)
{
    Recorder r;
    Command* a = AddCommand(2, RecordingHandler, &r, "a", "", false);
    Command* b = AddCommand(2, RecordingHandler, &r, "b", "", false);
    Dlist<string> names;
    CollectCommandNames(names);
    ASSERT_EQ(names.Count(), 2);
    EXPECT_STREQ(names.First()->Value().Text(), "a");
    ClearCommands();
    EXPECT_TRUE(RootCommand()->Children().IsEmpty());
    delete a;
    delete b;
}

TEST_F(CommandTest, CommandListWithdrawsOnlyItsOwnCommands)
{
    Recorder mine, other;
    AddCommand(4, RecordingHandler, &other, "g/other", "", false);
    {
        CommandList list;
        list.Add(4, RecordingHandler, &mine, "x", "", false);
        list.Add(4, RecordingHandler, &mine, "g/leaf", "", false);
        list.Keep(nullptr);
        EXPECT_EQ(list.Size(), 2u);
        // A second owner of "x" registers behind the list's, which answers first.
        AddCommand(4, RecordingHandler, &other, "x", "", false);
        Run(4, "x 1");
        Run(4, "g leaf");
        EXPECT_EQ(mine.calls.size(), 2u);
        EXPECT_TRUE(other.calls.empty());
    }
    // Gone: the other owner's "x" answers, the group keeps its other child.
    Run(4, "x 2");
    Run(4, "g leaf");
    Run(4, "g other");
    EXPECT_EQ(mine.calls.size(), 2u);
    ASSERT_EQ(other.calls.size(), 2u);
    EXPECT_EQ(other.calls[0], (std::vector<std::string>{"x", "2"}));
    EXPECT_EQ(other.calls[1], (std::vector<std::string>{"other"}));
    Command* group = RootCommand()->FindChild("g");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->FindChild("leaf"), nullptr);

    // Emptied by hand, the list withdraws nothing more when it goes.
    CommandList list;
    list.Add(4, RecordingHandler, &mine, "y", "", false);
    list.WithdrawAll();
    EXPECT_EQ(list.Size(), 0u);
    EXPECT_EQ(RootCommand()->FindChild("y"), nullptr);
}

TEST(AccessTest, LevelsAndMasks)
{
    EXPECT_EQ(LevelByName("user"), 2u);
    EXPECT_EQ(LevelByName("admin"), 4u);
    EXPECT_EQ(LevelByName("crypto"), 8u);
    EXPECT_EQ(LevelByName("diagnostic"), 0x80000000u);
    EXPECT_EQ(LevelByName("Admin"), 1u);
    EXPECT_EQ(LevelByName(""), 1u);
    EXPECT_STREQ(NameOfLevel(4), "admin");
    EXPECT_EQ(NameOfLevel(1), nullptr);

    struct Case {
        uint32_t mask, level;
        bool error_state, allowed;
    } cases[] = {
        {0xeffffffe, 2, false, true},
        {0xeffffffe, 1, false, false},
        {0xeffffffe, 2, true, false},
        {0xfffffffe, 2, true, true},
        {4, 2, false, false},
        {4, 4, false, true},
        {0x10000004, 4, true, true},
        {0x10000004, 2, true, false},
        {0x10000000, 0x10000000, false, false},
    };
    for (const Case& c : cases) {
        SetFipsErrorState(c.error_state);
        EXPECT_EQ(CheckAccess(c.mask, c.level), c.allowed)
            << std::hex << c.mask << " " << c.level << " " << c.error_state;
    }
    SetFipsErrorState(false);

    EXPECT_EQ(PasswordAdminMask(), 0x80000004u);
    SetFipsMode(true);
    EXPECT_EQ(PasswordAdminMask(), 8u);
    SetFipsMode(false);
}

}  // namespace
}  // namespace Console
}  // namespace Corvane
