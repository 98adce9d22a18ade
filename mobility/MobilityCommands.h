// Registers a console command of the mobility components once: a path already at the top
// of the command tree with the same handler and context is not added again (the components
// register from reloads, which run many times).
#pragma once

#include <cstdint>

#include "console/Command.h"

namespace Corvane {

Console::Command* AddMobilityCommand(uint32_t mask, Console::Handler handler, void* context,
                                     const char* name, const char* help);

}  // namespace Corvane
