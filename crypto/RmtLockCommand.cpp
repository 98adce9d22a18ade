/*
 * Hands the words after the command name to the current remote lock once the session check passes;
 * the result is 0 on every path.
 */
#include "crypto/RmtLockCommand.h"

#include "console/Session.h"
#include "crypto/lock/RmtLockInt.h"

namespace Corvane {

const char kRmtLockCommandHelp[] = "Locks the remote to work in a specific network";

int RmtLockCommand(void*, Console::Session* session, int argc, char** argv)
{
    if (!session || !session->RequireCSP())
        return 0;
    RmtLockInt* lock = RmtLockInt::Current();
    if (lock)
        lock->Command(session, argc - 1, argv + 1);
    return 0;
}

}  // namespace Corvane
