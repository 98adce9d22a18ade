#include "mobility/MobilityCommands.h"

#include <cstring>

namespace Corvane {

Console::Command* AddMobilityCommand(uint32_t mask, Console::Handler handler, void* context,
                                     const char* name, const char* help)
{
    for (Console::Command* child : Console::RootCommand()->Children())
        if (child->GetHandler() == handler && child->GetContext() == context &&
            strcmp(child->GetName(), name) == 0)
            return child;
    return Console::AddCommand(mask, handler, context, name, help, false);
}

}  // namespace Corvane
