// Test doubles for console unit tests: a session whose transport is a string, and a helper
// that empties the process-wide command tree and frees what the test registered.
#pragma once

#include <string>
#include <vector>

#include "console/Command.h"
#include "console/Session.h"

namespace Corvane {
namespace Console {

class MemorySession : public Session {
public:
    explicit MemorySession(Server* server = nullptr) : Session(server) {}
    ~MemorySession() override { ClearValues(); }

    int write(const char* data, int len) override
    {
        out.append(data, static_cast<size_t>(len));
        ++writes;
        return len;
    }
    void Logout() override { ++logouts; }

    // Feeds the text byte by byte, as a transport does.
    void Type(const std::string& text)
    {
        for (char c : text)
            Input(&c, 1);
    }
    // The output so far, emptied.
    std::string Take()
    {
        std::string text;
        text.swap(out);
        return text;
    }

    std::string out;
    int writes = 0;
    int logouts = 0;
};

// Deletes every command below node (node itself too when own is set).
inline void DeleteCommandTree(Command* node, bool own)
{
    while (!node->Children().IsEmpty()) {
        Command* child = node->Children().First()->Value();
        node->RemoveChild(child);
        DeleteCommandTree(child, true);
    }
    if (own)
        delete node;
}

// Empties the root and frees every command registered below it.
inline void ResetCommandTree()
{
    DeleteCommandTree(RootCommand(), false);
}

}  // namespace Console
}  // namespace Corvane
