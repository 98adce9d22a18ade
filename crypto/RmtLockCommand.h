// The console command "rmtlock" (registered by the remote stack with the admin mask): after
// the session's critical-security-parameter check it hands the words after "rmtlock" to the
// process-wide remote lock (crypto/lock/RmtLockInt.h); nothing before the remote made one.
#pragma once

namespace Corvane {

namespace Console {
class Session;
}

extern const char kRmtLockCommandHelp[];  // "Locks the remote to work in a specific network"

int RmtLockCommand(void* context, Console::Session* session, int argc, char** argv);

}  // namespace Corvane
