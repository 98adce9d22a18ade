#include "hw/console/HwCommands.h"

#include <cstring>
#include <list>
#include <string>

#include "console/Command.h"
#include "console/Session.h"
#include "hw/HwConsole.h"

namespace Corvane {
namespace {

// One registered hw command: its body and context, its path and its node of the tree.
struct Bridge {
    HwCommandBody body;
    void* context;
    std::string name;
    Console::Command* command;
};

// The console session as hw's bodies see it, current while one body runs.
class SessionView : public HwSession {
public:
    explicit SessionView(Console::Session* session) : m_session(session) {}
    int& GetValue(const char* name) override { return m_session->GetValue(name); }
    uint32_t GetUserLevel() const override { return m_session->GetUserLevel(); }
    bool IsDebugMode() const override { return m_session->IsDebugMode(); }

private:
    Console::Session* m_session;
};

// A command's bridge lives until the command is withdrawn (else as long as the process).
std::list<Bridge>& Bridges()
{
    static std::list<Bridge> bridges;
    return bridges;
}

int RunBridge(void* context, Console::Session* session, int argc, char** argv)
{
    auto* bridge = static_cast<Bridge*>(context);
    if (bridge && session) {
        SessionView view(session);
        HwSession* previous = SetCurrentHwSession(&view);
        bridge->body(bridge->context, *session, argc, argv);
        SetCurrentHwSession(previous);
    }
    return 0;
}

void Register(const char* name, const char* help, uint32_t mask, bool debug_only,
              HwCommandBody body, void* context)
{
    std::list<Bridge>& bridges = Bridges();
    bridges.push_back({body, context, name ? name : "", nullptr});
    bridges.back().command =
        Console::AddCommand(mask, RunBridge, &bridges.back(), name, help, debug_only);
}

// The newest command of that name and context leaves the tree (its node is deleted, which
// unlinks it from its parent); the path's other nodes stay.
void Withdraw(const char* name, void* context)
{
    std::list<Bridge>& bridges = Bridges();
    for (auto it = bridges.end(); it != bridges.begin();) {
        --it;
        if (it->context == context && name && it->name == name) {
            delete it->command;
            bridges.erase(it);
            return;
        }
    }
}

}  // namespace

void InstallHwConsole()
{
    SetHwCommandRegistrar(Register);
    SetHwCommandWithdrawer(Withdraw);
}

}  // namespace Corvane
