#include "crypto/core/Zeroize.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "console/test/MemorySession.h"
#include "crypto/ZeroizeCommand.h"

namespace Corvane {
namespace {

std::string& Calls()
{
    static std::string calls;
    return calls;
}

class Holder {
public:
    Holder(const char* name, const char* mark)
        : m_mark(mark), m_entry(name, MakeCallback(this, &Holder::Wipe).Get())
    {}
    void Wipe() { Calls() += m_mark; }

private:
    std::string m_mark;
    ZeroizeCallback m_entry;
};

void StackZeroize()
{
    Calls() += "[stack]";
}

std::string Zeroize(std::initializer_list<const char*> words, CallbackBuffer* stack = nullptr)
{
    Console::MemorySession session;
    std::vector<char*> argv{const_cast<char*>("zeroize")};
    for (const char* word : words)
        argv.push_back(const_cast<char*>(word));
    ZeroizeCommand(stack, &session, static_cast<int>(argv.size()), argv.data());
    return session.Take();
}

TEST(ZeroizeTest, ListAllAndByName)
{
    Calls().clear();
    CallbackRef<CallbackBuffer> stack = MakeCallback(&StackZeroize);
    Holder storage("SecureStorage", "s");
    Holder keys("SorvikKeyrollMgr", "k");
    {
        Holder gone("Gone", "g");
    }
    Holder second("SecureStorage", "t");
    EXPECT_EQ("1: SecureStorage\n2: SorvikKeyrollMgr\n3: SecureStorage\n", Zeroize({}));
    EXPECT_EQ(Zeroize({}), Zeroize({"list"}));
    EXPECT_EQ("", Calls());

    EXPECT_EQ("Zeroizing SecureStorage\nZeroizing SorvikKeyrollMgr\nZeroizing SecureStorage\n",
              Zeroize({"all"}, stack.Get()));
    EXPECT_EQ("skt[stack]", Calls());

    Calls().clear();
    EXPECT_EQ("Zeroizing SecureStorage\nZeroizing SecureStorage\n", Zeroize({"SecureStorage"}));
    EXPECT_EQ("st", Calls());
    EXPECT_EQ("No zeroize entry named nothing\n", Zeroize({"nothing"}));

    // The remote stack's own entry does the stack manager's work.
    Calls().clear();
    {
        Holder remote("Remote stack", "r");
        Zeroize({"all"}, stack.Get());
    }
    EXPECT_EQ("sktr", Calls());
}

// An entry whose callback removes a later entry: that one is skipped, nothing breaks.
TEST(ZeroizeTest, CallbacksMayRemoveEntries)
{
    Calls().clear();
    std::unique_ptr<Holder> later;
    struct Remover {
        std::unique_ptr<Holder>* target;
        void Go()
        {
            Calls() += "x";
            target->reset();
        }
    } remover{&later};
    ZeroizeCallback first("First", MakeCallback(&remover, &Remover::Go).Get());
    later.reset(new Holder("Later", "l"));
    EXPECT_EQ("Zeroizing First\n", Zeroize({"all"}));
    EXPECT_EQ("x", Calls());
    EXPECT_EQ(1, ZeroizeCallback::Entries().Count());
}

}  // namespace
}  // namespace Corvane
