// The console command "pasoc".
#include "hw/console/PacketDriverConsole.h"

#include "console/Command.h"
#include "console/Session.h"
#include "hw/fpga/PacketDriver.h"

namespace Corvane {

namespace {
int PasocHandler(void* context, Console::Session* session, int argc, char** argv)
{
    static_cast<PacketDriver*>(context)->ConsoleCommand(session, argc - 1, argv + 1);
    return 0;
}
}  // namespace

void RegisterPasocConsole(PacketDriver* driver)
{
    Console::RegisterCommand(driver, "pasoc", PasocHandler, "command for the packet socket layer",
                             Console::kMaskAdmin, false);
}

}  // namespace Corvane
