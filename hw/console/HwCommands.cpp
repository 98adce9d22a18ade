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

int RunBridge(void* context, Console::Session* session, int argc, char** argv)
{
    auto* bridge = static_cast<Bridge*>(context);
    if (bridge && session)
        bridge->body(bridge->context, *session, argc, argv);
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
