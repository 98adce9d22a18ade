#include "hw/console/HwCommands.h"

#include <list>

#include "console/Command.h"
#include "console/Session.h"
#include "hw/HwConsole.h"

namespace Corvane {
namespace {

// One registered hw command: its body and context. Commands live as long as the process.
struct Bridge {
    HwCommandBody body;
    void* context;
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
    // The tree keeps its commands for good, so their bridges live as long as the process.
    static std::list<Bridge> bridges;
    bridges.push_back({body, context});
    Console::AddCommand(mask, RunBridge, &bridges.back(), name, help, debug_only);
}

}  // namespace

void InstallHwConsole()
{
    SetHwCommandRegistrar(Register);
}

}  // namespace Corvane
