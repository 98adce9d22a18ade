// "acq" and "fake_acq": which switch each word changes and what the operator reads.
#include "control/AcqCommands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/test/MemorySession.h"
#include "crypto/core/FipsMode.h"
#include "oob/AcqTrace.h"

namespace Corvane {
namespace {

using Handler = int (*)(void*, Console::Session*, int, char**);

std::string Call(Handler handler, Console::Session& session, std::vector<std::string> words)
{
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    handler(nullptr, &session, int(words.size()), argv.data());
    return static_cast<Console::MemorySession&>(session).Take();
}

struct Switches {
    bool acq, hold, fake;
    bool operator==(const Switches& o) const
    {
        return acq == o.acq && hold == o.hold && fake == o.fake;
    }
};

Switches Now()
{
    return {OOB::IsAcqTraceOn(OOB::kTraceAcq), OOB::IsAcqTraceOn(OOB::kTraceHoldAcqBurst),
            OOB::IsAcqTraceOn(OOB::kTraceFakeAcq)};
}

class AcqCommandsTest : public ::testing::Test {
protected:
    AcqCommandsTest()
    {
        OOB::ResetAcqTraces();
        session.SetUserLevel(Console::kLevelAdmin);
    }
    ~AcqCommandsTest() override
    {
        OOB::ResetAcqTraces();
        SetFipsMode(false);
    }
    Console::MemorySession session;
};

// Scripted: each step's words, output and the switches afterwards.
TEST_F(AcqCommandsTest, WordsSwitchTheirTrace)
{
    struct Step {
        Handler handler;
        std::vector<std::string> words;
        std::string out;
        Switches after;
    };
    const std::string usage = "Usage: acq {on|off|toggle} {hold_acq_burst}\n";
    const Step steps[] = {
        {AcqCommand, {"acq"}, usage, {false, false, false}},
        {AcqCommand, {"acq", "help"}, usage, {false, false, false}},
        {AcqCommand,
         {"acq", "on", "hold_acq_burst"},
         "Print Hold ACQ Burst is: ON\r\n",
         {false, true, false}},
        {AcqCommand, {"acq", "on"}, "Print ACQ is: ON\r\n", {true, true, false}},
        {AcqCommand, {"acq", "off", "other"}, "Print ACQ is: OFF\r\n", {false, true, false}},
        {AcqCommand,
         {"acq", "toggle", "hold_acq_burst"},
         "Print Hold ACQ Burst is: OFF\r\n",
         {false, false, false}},
        {AcqCommand, {"acq", "toggle"}, "Print ACQ is: ON\r\n", {true, false, false}},
        {AcqCommand, {"acq", "On"}, usage, {true, false, false}},
        {AcqCommand, {"acq", "hold_acq_burst"}, usage, {true, false, false}},
        {FakeAcqCommand, {"fake_acq"}, "Usage: fake_acq {on|off|toggle}\n", {true, false, false}},
        {FakeAcqCommand, {"fake_acq", "toggle"}, "Print ACQ is: ON\r\n", {true, false, true}},
        {FakeAcqCommand,
         {"fake_acq", "on", "hold_acq_burst"},
         "Print ACQ is: ON\r\n",
         {true, false, true}},
        {FakeAcqCommand, {"fake_acq", "off"}, "Print ACQ is: OFF\r\n", {true, false, false}},
    };
    // The switches are the administrator's: a user's "on" changes nothing.
    session.SetUserLevel(Console::kLevelUser);
    EXPECT_EQ("Command not allowed at this level\n", Call(AcqCommand, session, {"acq", "on"}));
    EXPECT_TRUE(Now() == (Switches{false, false, false}));
    session.SetUserLevel(Console::kLevelAdmin);
    int i = 0;
    for (const Step& step : steps) {
        EXPECT_EQ(Call(step.handler, session, step.words), step.out) << "step " << i;
        EXPECT_TRUE(Now() == step.after) << "step " << i;
        ++i;
    }
}

TEST_F(AcqCommandsTest, FakeAcqNeedsTheCspWindowInFipsMode)
{
    SetFipsMode(true);
    std::string out = Call(FakeAcqCommand, session, {"fake_acq", "toggle"});
    EXPECT_EQ(out.find("Print ACQ"), std::string::npos) << out;
    EXPECT_FALSE(OOB::IsAcqTraceOn(OOB::kTraceFakeAcq));
}

}  // namespace
}  // namespace Corvane
