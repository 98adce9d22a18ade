// Registers a console command of the mobility components once: a path already in the
// command tree with the same handler and context is not added again (the components
// register from Init and reloads, which run many times). Paths may name groups
// ("antenna/point"); each level is looked up by name.
#pragma once

#include <cstdint>

#include "console/Command.h"

namespace Corvane {

Console::Command* AddMobilityCommand(uint32_t mask, Console::Handler handler, void* context,
                                     const char* name, const char* help);

}  // namespace Corvane
