// Runs every command of the live console tree, bare and with "stats", in a debug-mode
// session of every level: a command left behind by an object that is gone reaches freed
// memory (the sanitizer build reports it).
#pragma once

#include <string>
#include <vector>

#include "console/Command.h"
#include "console/test/MemorySession.h"

namespace Corvane {
namespace testing_support {

// Commands that end the run, the process or the session, or wait on the outside world;
// everything else in the tree runs.
inline bool Skipped(const std::string& path)
{
    static const char* const kSkipped[] = {
        "exit",  "quit",  "logout", "reboot", "reset", "shutdown",   "zeroize", "restart",
        "sleep", "shell", "sh",     "telnet", "ping",  "traceroute", "tcpdump", "top",
    };
    for (const char* word : kSkipped)
        if (path == word || path.rfind(std::string(word) + " ", 0) == 0)
            return true;
    return false;
}

// The paths of every command below node, parents before their children.
inline void CollectPaths(Console::Command* node, const std::string& prefix,
                         std::vector<std::string>& paths)
{
    for (Console::Command* child : node->Children()) {
        std::string path = prefix.empty() ? child->GetName() : prefix + " " + child->GetName();
        if (Skipped(path))
            continue;
        paths.push_back(path);
        CollectPaths(child, path, paths);
    }
}

// Returns how many lines ran.
inline int WalkConsole()
{
    std::vector<std::string> paths;
    CollectPaths(Console::RootCommand(), "", paths);
    Console::MemorySession session;
    session.SetUserLevel(Console::kLevelAdmin | Console::kLevelCrypto | Console::kLevelUser |
                         Console::kLevelDiagnostic);
    session.StartDebugMode();
    int lines = 0;
    for (const std::string& path : paths)
        for (const std::string& line : {path, path + " stats"}) {
            std::vector<char> buffer(line.begin(), line.end());
            buffer.push_back('\0');
            Console::RootCommand()->Execute(session.GetUserLevel(), &session, buffer.data());
            session.Take();
            ++lines;
        }
    return lines;
}

}  // namespace testing_support
}  // namespace Corvane
