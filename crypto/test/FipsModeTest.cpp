/*
 * Checks the global FIPS mode and error state: how an option text sets the mode, and how the
 * status command reports the mode and the reasons for an error. Both flags live outside any
 * object, so the fixture resets them around each test. The status handler is first called directly
 * on an in-memory session, then reached by typed lines through the console tree, where the user
 * level decides whether it answers.
 */
#include "crypto/core/FipsMode.h"

#include <gtest/gtest.h>

#include "config/Options.h"
#include "console/Command.h"
#include "console/test/MemorySession.h"
#include "crypto/FipsStatus.h"
#include "sorvik/BuildVersion.h"

namespace Corvane {
namespace {

class FipsModeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reset before the test as well as after it, so a test does not depend on what ran earlier
        // in the process.
        SetFipsMode(false);
        SetFipsErrorState(false);
    }
    void TearDown() override
    {
        SetFipsMode(false);
        SetFipsErrorState(false);
    }
};

TEST_F(FipsModeTest, OnlyAnIntegerOneTurnsFipsModeOn)
{
    struct Case {
        const char* text;
        bool on;
    } cases[] = {
        {"[FIPS]\non = 1\n", true},   {"[FIPS]\non = 2\n", false},  {"[FIPS]\non = yes\n", false},
        {"[FIPS]\non = 0\n", false},  {"[FIPS]\noff = 1\n", false}, {"[OTHER]\non = 1\n", false},
        {"[FIPS]\non = -1\n", false},
    };
    for (const Case& c : cases) {
        Options options;
        ASSERT_TRUE(ParseOptionsText(&options, c.text, true)) << c.text;
        // Starts from the opposite value, so the load must write the flag in both directions: for
        // "on = 2" the mode begins on and has to end off.
        SetFipsMode(!c.on);
        LoadFipsModeOption(&options);
        EXPECT_EQ(c.on, IsFipsMode()) << c.text;
    }
    // Null options count as an absent option: the mode goes off instead of keeping its old value.
    SetFipsMode(true);
    LoadFipsModeOption(nullptr);
    EXPECT_FALSE(IsFipsMode());
}

TEST_F(FipsModeTest, StatusShowsModeAndReasonsWithoutALineEnd)
{
    Console::MemorySession session;
    ShowFipsStatus(nullptr, &session, 1, nullptr);
    EXPECT_EQ("sorvik " SORVIK_VERSION_TEXT "\nNot in FIPS mode\n", session.Take());

    EnterFipsErrorState("A");
    // Reasons are joined without a separator, so "A" followed by "B" and 7 reads back as AB7.
    EnterFipsErrorStatef("%s%d", "B", 7);
    EXPECT_TRUE(IsFipsErrorState());
    string text;
    GetFipsErrorText(text);
    EXPECT_STREQ("AB7", text.Text());
    SetFipsMode(true);
    ShowFipsStatus(nullptr, &session, 1, nullptr);
    EXPECT_EQ("sorvik " SORVIK_VERSION_TEXT "\nFIPS mode on\nError Status mode: AB7", session.Take());
    EnterFipsErrorState(nullptr);  // a reason-less entry appends nothing
    EXPECT_STREQ("AB7", GetFipsErrorText().Text());
}

// "status" through the tree as the error stack registers it: every named level gets the
// same two lines whatever words follow, also in the error state, where the reasons follow.
TEST_F(FipsModeTest, StatusThroughTheTreeAtEveryLevel)
{
    Console::Command* command =
        Console::AddCommand(Console::kMaskAnyLevelAlways, ShowFipsStatus, nullptr, "status",
                            "Display FIPS status", false);
    const std::string normal = "sorvik " SORVIK_VERSION_TEXT "\nNot in FIPS mode\n";
    auto run = [](uint32_t level, const char* text) {
        Console::MemorySession session;
        session.SetUserLevel(level);
        // Execute takes a writable buffer, so the literal is copied into a string first.
        std::string line = text;
        Console::RootCommand()->Execute(level, &session, &line[0]);
        return session.Take();
    };
    // The normal pass has to come first, because the error state entered in the second one lasts
    // until TearDown.
    for (bool error : {false, true}) {
        if (error)
            EnterFipsErrorState("KAT failed");
        const std::string answer = error ? normal + "Error Status mode: KAT failed" : normal;
        for (uint32_t level : {Console::kLevelUser, Console::kLevelAdmin, Console::kLevelCrypto,
                               Console::kLevelDiagnostic}) {
            for (const char* line : {"status", "status words that it ignores"})
                EXPECT_EQ(answer, run(level, line)) << level << " " << line;
        }
        EXPECT_EQ("", run(Console::kLevelNone, "status")) << "before login";
        EXPECT_EQ("Unknown Command: 'Status'\n", run(Console::kLevelUser, "Status"));
    }
    // The tree is shared, so the command must not stay in it after the test.
    Console::WithdrawCommand(command);
}

}  // namespace
}  // namespace Corvane
