#include "mobility/MobilityCommands.h"

#include <cstring>
#include <string>

namespace Corvane {

namespace {

// The command registered under path with this handler and context, or null.
Console::Command* FindRegistered(const char* path, Console::Handler handler, void* context)
{
    Console::Command* node = Console::RootCommand();
    const char* word = path;
    for (const char* slash; (slash = std::strchr(word, '/')) != nullptr; word = slash + 1) {
        node = node->FindChild(std::string(word, slash).c_str());
        if (!node)
            return nullptr;
    }
    for (Console::Command* child : node->Children())
        if (child->GetHandler() == handler && child->GetContext() == context &&
            std::strcmp(child->GetName(), word) == 0)
            return child;
    return nullptr;
}

}  // namespace

Console::Command* AddMobilityCommand(uint32_t mask, Console::Handler handler, void* context,
                                     const char* name, const char* help)
{
    if (Console::Command* existing = FindRegistered(name, handler, context))
        return existing;
    return Console::AddCommand(mask, handler, context, name, help, false);
}

}  // namespace Corvane
