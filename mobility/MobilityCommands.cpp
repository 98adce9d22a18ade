#include "mobility/MobilityCommands.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "config/ParamSet.h"
#include "console/Session.h"
#include "runtime/MemberSet.h"

namespace Corvane {

namespace {

// The node at path below the root, or null.
Console::Command* FindPath(const char* path)
{
    Console::Command* node = Console::RootCommand();
    const std::string text = path;
    size_t at = 0;
    while (node && at <= text.size()) {
        size_t end = text.find('/', at);
        if (end == std::string::npos)
            end = text.size();
        node = node->FindChild(text.substr(at, end - at).c_str());
        at = end + 1;
    }
    return node;
}

bool ChangesTable(int argc, char** argv)
{
    return argc > 0 && (strcmp(argv[0], "set") == 0 || strcmp(argv[0], "reset") == 0);
}

}  // namespace

Console::Command* AddMobilityCommand(uint32_t mask, Console::Handler handler, void* context,
                                     const char* name, const char* help)
{
    if (Console::Command* found = FindPath(name))
        if (found->GetHandler() == handler && found->GetContext() == context)
            return found;
    return Console::AddCommand(mask, handler, context, name, help, false);
}

int MobilityControlCommand(void*, Console::Session* session, int, char**)
{
    if (session)
        session->Printf("To be filled in\n");
    return 0;
}

void MobilityParamsCommand(Console::Session* session, int argc, char** argv, ParamSet& stats,
                           ParamSet& params, MemberSet& trace, const char* name)
{
    const char* word = argc > 0 ? argv[0] : "";
    const bool admin = Console::CheckAccess(Console::kMaskAdmin, session->GetUserLevel());
    if ((strcmp(word, "stats") == 0 || strcmp(word, "params") == 0) &&
        (admin || !ChangesTable(argc - 1, argv + 1))) {
        ParamSet& table = strcmp(word, "stats") == 0 ? stats : params;
        table.Command(session, argc - 1, argv + 1);
        return;
    }
    // Debug output is the administrator's to set.
    if (strcmp(word, "debug") == 0 && argc == 2 && admin) {
        if (strcmp(argv[1], "off") == 0) {
            session->Printf("Quenching %s Debug output\n", name);
            trace.RemoveMember(session);
            return;
        }
        const int level =
            strcmp(argv[1], "on") == 0 ? 3 : static_cast<int>(strtol(argv[1], nullptr, 10));
        trace.AddMember(level, session);
        session->Printf("Enabling %s Debug output (DebugLevel:%d)\n", name, level);
        return;
    }
    session->Printf("Usage: stats|params|debug [on|off|level]\n");
}

}  // namespace Corvane
