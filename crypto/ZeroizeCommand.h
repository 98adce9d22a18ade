// The console command "zeroize" over the zeroize set (crypto/Zeroize.h):
//   zeroize [list]   "%u: %s\n" per entry, numbered from 1 in registration order
//   zeroize all      "Zeroizing %s\n" and the entry's callback, for every entry in order;
//                    then the context's callback (the stack manager's zeroize) unless an
//                    entry is named "Remote stack", which does that work itself
//   zeroize NAME     every entry of that name; "No zeroize entry named %s\n" when none
// The context is a CallbackBuffer* (may be null). It changes the unit's state, so whoever
// registers it gives it the admin level.
#pragma once

namespace Corvane {
namespace Console {
class Session;
}

int ZeroizeCommand(void* context, Console::Session* session, int argc, char** argv);

}  // namespace Corvane
