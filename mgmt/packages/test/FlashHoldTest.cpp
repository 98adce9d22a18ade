#include "mgmt/packages/FlashHold.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Corvane {
namespace {

std::vector<std::string> g_ran;

// Records its name and whether the hold flag stood when it ran.
class Recorder : public CallbackBuffer {
public:
    explicit Recorder(const char* name) : m_name(name) {}
    void Invoke() override { g_ran.push_back(m_name + (FlashHold::HoldRequested() ? "+hold" : "")); }

private:
    std::string m_name;
};

Callback Named(const char* name)
{
    return Callback::Adopt(new Recorder(name));
}

// The state is process-wide: every test starts from no installation and no hold.
class FlashHoldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        while (FlashHold::End()) {
        }
        FlashHold::ReleaseHold();
        g_ran.clear();
    }
};

TEST_F(FlashHoldTest, EndRunsItsQueueOnlyWhenTheLastInstallationEnds)
{
    EXPECT_FALSE(FlashHold::End());
    EXPECT_FALSE(FlashHold::DeferUntilEnd(Named("early")));
    EXPECT_FALSE(FlashHold::InProgress());

    EXPECT_TRUE(FlashHold::Begin());
    EXPECT_TRUE(FlashHold::Begin());
    EXPECT_TRUE(FlashHold::InProgress());
    EXPECT_TRUE(FlashHold::DeferUntilEnd(Named("restart")));
    EXPECT_TRUE(FlashHold::DeferUntilEnd(Named("mobility")));
    FlashHold::RequestHold();
    EXPECT_TRUE(FlashHold::End());
    EXPECT_TRUE(g_ran.empty());
    EXPECT_TRUE(FlashHold::End());
    // The hold flag is cleared before each queued callback runs.
    EXPECT_EQ(g_ran, (std::vector<std::string>{"restart", "mobility"}));
    EXPECT_FALSE(FlashHold::HoldRequested());
    EXPECT_FALSE(FlashHold::End());

    // Reaching 0 with nothing queued leaves the hold as it was.
    FlashHold::RequestHold();
    FlashHold::Begin();
    EXPECT_TRUE(FlashHold::End());
    EXPECT_TRUE(FlashHold::HoldRequested());
}

TEST_F(FlashHoldTest, ReleaseRunsWhatWaitedForTheHold)
{
    EXPECT_FALSE(FlashHold::DeferUntilReleased(Named("early")));
    EXPECT_FALSE(FlashHold::ReleaseHold());

    FlashHold::RequestHold();
    EXPECT_TRUE(FlashHold::HoldRequested());
    EXPECT_TRUE(FlashHold::DeferUntilReleased(Named("a")));
    EXPECT_TRUE(FlashHold::DeferUntilReleased(Named("b")));
    EXPECT_TRUE(FlashHold::ReleaseHold());
    EXPECT_EQ(g_ran, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(FlashHold::ReleaseHold());
    EXPECT_EQ(g_ran.size(), 2u);  // dropped once run
}

// Records its name and withdraws the other callback, as an owner that goes when the first
// queued action runs (a restart taking the stack with it) does.
class Withdrawer : public Recorder {
public:
    Withdrawer(const char* name, Callback other) : Recorder(name), m_other(std::move(other)) {}
    void Invoke() override
    {
        Recorder::Invoke();
        withdrawn = FlashHold::Withdraw(m_other);
    }
    int withdrawn = -1;

private:
    Callback m_other;
};

TEST_F(FlashHoldTest, ACallbackWithdrawnWhileItsQueueRunsDoesNotRun)
{
    for (bool installation : {true, false}) {
        SCOPED_TRACE(installation ? "end of the installation" : "release of the hold");
        g_ran.clear();
        Callback later = Named("later");
        Withdrawer* first = new Withdrawer("first", later);
        Callback first_ref = Callback::Adopt(first);
        if (installation) {
            FlashHold::Begin();
            ASSERT_TRUE(FlashHold::DeferUntilEnd(first_ref));
            ASSERT_TRUE(FlashHold::DeferUntilEnd(later));
            ASSERT_TRUE(FlashHold::DeferUntilEnd(Named("last")));
            EXPECT_TRUE(FlashHold::End());
        } else {
            FlashHold::RequestHold();
            ASSERT_TRUE(FlashHold::DeferUntilReleased(first_ref));
            ASSERT_TRUE(FlashHold::DeferUntilReleased(later));
            ASSERT_TRUE(FlashHold::DeferUntilReleased(Named("last")));
            EXPECT_TRUE(FlashHold::ReleaseHold());
        }
        EXPECT_EQ(g_ran, (std::vector<std::string>{"first", "last"}));
        EXPECT_EQ(first->withdrawn, 1);
        EXPECT_EQ(later->RefCount(), 2) << "the queue let its reference go";
    }
}

}  // namespace
}  // namespace Corvane
