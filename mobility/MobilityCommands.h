// Console helpers of the mobility components.
#pragma once

#include <cstdint>

#include "console/Command.h"

namespace Corvane {

class MemberSet;
class ParamSet;

// Registers a console command of the mobility components once: a path already in the
// command tree with the same handler and context is not added again (the components
// register from Init and reloads, which may run many times). A path may hold '/'. The
// program's components are process-wide (each one instance made on first use), so their
// commands stay for the life of the process; an object that can go before the process
// keeps the returned command and withdraws it.
Console::Command* AddMobilityCommand(uint32_t mask, Console::Handler handler, void* context,
                                     const char* name, const char* help);

// The components' "control" command: it prints "To be filled in\n".
int MobilityControlCommand(void* context, Console::Session* session, int argc, char** argv);

// The "stats | params | debug" command of a component (the words after the command's own
// name): "stats ..." and "params ..." go to the table's console (set and reset only for
// an administrator); "debug off" leaves the trace set, "debug on" joins it at level 3,
// "debug <n>" at level n; anything else prints the usage. name is shown in the debug lines.
void MobilityParamsCommand(Console::Session* session, int argc, char** argv, ParamSet& stats,
                           ParamSet& params, MemberSet& trace, const char* name);

}  // namespace Corvane
