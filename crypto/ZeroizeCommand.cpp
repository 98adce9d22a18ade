/*
 * Lists the registered zeroize callbacks on the console, or runs all of them or those of one name.
 * A run works on a Snapshot of the entries, and Run looks each one up again just before using it,
 * because an earlier callback may have removed it. Every path returns 0; the outcome shows only in
 * the printed text.
 */
#include "crypto/ZeroizeCommand.h"

#include <cstring>
#include <vector>

#include "console/Session.h"
#include "crypto/core/Zeroize.h"

namespace Corvane {

namespace {

const char kRemoteStack[] = "Remote stack";

// The entries of the set (or of one name) as they stand before any callback runs: a
// callback may remove entries.
std::vector<ZeroizeCallback*> Snapshot(const char* name)
{
    std::vector<ZeroizeCallback*> entries;
    for (ZeroizeCallback* entry : ZeroizeCallback::Entries())
        if (!name || strcmp(entry->GetName(), name) == 0)
            entries.push_back(entry);
    return entries;
}

// Compares pointers only, so an entry that is already gone is not touched here.
bool StillRegistered(ZeroizeCallback* entry)
{
    return ZeroizeCallback::Entries().Find(entry) != nullptr;
}

void Run(Console::Session* session, const std::vector<ZeroizeCallback*>& entries)
{
    for (ZeroizeCallback* entry : entries) {
        if (!StillRegistered(entry))
            continue;
        session->Printf("Zeroizing %s\n", entry->GetName());
        entry->Zeroize();
    }
}

}  // namespace

int ZeroizeCommand(void* context, Console::Session* session, int argc, char** argv)
{
    const char* word = argc > 1 ? argv[1] : nullptr;
    if (!word || strcmp(word, "list") == 0) {
        unsigned number = 1;
        for (ZeroizeCallback* entry : ZeroizeCallback::Entries())
            session->Printf("%u: %s\n", number++, entry->GetName());
        return 0;
    }
    if (strcmp(word, "all") == 0) {
        // Asked before Run, since a callback could remove the entry and the context's callback
        // would then do the same work twice.
        bool remote_stack = !Snapshot(kRemoteStack).empty();
        Run(session, Snapshot(nullptr));
        if (!remote_stack && context)
            static_cast<CallbackBuffer*>(context)->Invoke();
        return 0;
    }
    std::vector<ZeroizeCallback*> named = Snapshot(word);
    if (named.empty()) {
        session->Printf("No zeroize entry named %s\n", word);
        return 0;
    }
    Run(session, named);
    return 0;
}

}  // namespace Corvane
