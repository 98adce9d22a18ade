// The "rmtlock" command through the console tree: every wrong form of each sub-command and
// the answer it gets, before and while a confirmation is pending.
#include "crypto/RmtLockCommand.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/PVDID.h"
#include "console/Command.h"
#include "console/test/MemorySession.h"
#include "crypto/lock/RmtLockInt.h"
#include "crypto/lock/test/LockFixture.h"

namespace Corvane {
namespace {

// Puts the command into the console tree over a working lock, so that tests type whole lines as an
// administrator and compare the answers.
class RmtLockCommandTest : public LockBoard {
protected:
    void SetUp() override
    {
        LockBoard::SetUp();
        const uint32_t did = PVDID::toDID(128, 77);
        RmtLockInt* lock = RmtLockInt::GetInstance(did);
        ASSERT_NE(nullptr, lock);
        // The lock gets the fixture's timers before Init runs, so it is initialised with them
        // already in place.
        lock->SetTimerManager(&timers);
        ASSERT_TRUE(lock->Init(did));
        command = Console::AddCommand(Console::kLevelAdmin, RmtLockCommand, nullptr, "rmtlock",
                                      kRmtLockCommandHelp, false);
        // The session has the same level as the command was registered with.
        admin.SetUserLevel(Console::kLevelAdmin);
    }
    void TearDown() override
    {
        // Withdrawn before the base fixture takes down the board on which the command's lock was
        // set up.
        Console::WithdrawCommand(command);
        LockBoard::TearDown();
    }
    std::string Line(const char* text)
    {
        // Execute wants a writable, zero-terminated line, hence the copy with one extra byte. Take
        // hands over the text gathered so far, so a result holds the answer to this line alone.
        std::vector<char> line(text, text + strlen(text) + 1);
        Console::RootCommand()->Execute(admin.GetUserLevel(), &admin, line.data());
        return admin.Take();
    }

    Console::Command* command = nullptr;
    Console::MemorySession admin;
};

// All lines run against one lock, so their order matters. The first table must leave nothing
// pending, or the later prompts would differ. Checks with rfind at position 0 only ask whether an
// answer begins with the given text; the confirmation word that follows is not compared.
TEST_F(RmtLockCommandTest, WrongFormsAndTheirAnswers)
{
    const std::string usage =
        "Usage:\t status | engage <netkey> | verify <netkey> | disengage <confirmation word> | "
        "burn\n";
    const std::string engage = "Usage:\t rmtlock engage <netkey>\n";
    const std::string verify = "Usage:\t rmtlock verify <netkey>\n";
    const std::string disengage = "Usage:\trmtlock disengage <confirmation word>\n";
    // Sub-commands must be spelled in full, since "statu" gets the general usage, but their case
    // is ignored: "DISENGAGE" and "Status" are recognised.
    const struct {
        const char* line;
        std::string answer;
    } first[] = {
        {"rmtlock", usage},
        {"rmtlock bogus", usage},
        {"rmtlock statu", usage},
        {"rmtlock engage", engage},
        {"rmtlock engage key word", engage},
        {"rmtlock verify", verify},
        {"rmtlock verify key more", verify},
        {"rmtlock disengage", disengage},
        {"rmtlock DISENGAGE word more", disengage},
        {"rmtlock Status",
         "Remote lock is NOT engaged. This remote is free to join any network.\n"},
    };
    for (const auto& c : first)
        EXPECT_EQ(c.answer, Line(c.line)) << c.line;

    // While an engagement waits for its confirmation, only three words confirm it.
    ASSERT_EQ(0u, Line("rmtlock Engage key").rfind("The confirmation word is: ", 0));
    const std::string confirm = "Usage: To confirm:\nrmtlock engage <netkey> <confirmation word>\n";
    // A wrong number of words repeats the prompt and keeps the engagement pending.
    EXPECT_EQ(confirm, Line("rmtlock engage"));
    EXPECT_EQ(confirm, Line("rmtlock engage key"));
    EXPECT_EQ(confirm, Line("rmtlock engage key word more"));
    EXPECT_EQ("Confirmation does NOT match. Engagement failed.\n",
              Line("rmtlock engage key notit"));
    // The wrong word above ended the pending engagement, so the same line is now a first request
    // with one word too many.
    EXPECT_EQ(engage, Line("rmtlock engage key notit"));

    // While a burn waits for its confirmation, only two words confirm it.
    ASSERT_EQ(0u, Line("rmtlock burn anything at all").rfind("Please type:\nrmtlock burn", 0));
    const std::string burn = "To confirm:\nrmtlock burn <confirmation word>\n";
    // The extra words of the first burn line were ignored, but now the count matters. Both wrong
    // forms get the confirmation prompt, so the first of them did not cancel the burn.
    EXPECT_EQ(burn, Line("rmtlock burn"));
    EXPECT_EQ(burn, Line("rmtlock burn word more"));
}

}  // namespace
}  // namespace Corvane
