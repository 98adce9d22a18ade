// The "options" console command (and its twin "extras"), with which the stack manager
// exposes an options object and the files of the options directory:
//
//   options show [<group>] [<key>]   the whole options text, or one group (limited to the
//                                    keys whose names occur in <key>)
//   options showgroups               the group names
//   options flash | reload           the owner's write and re-read callbacks
//   options set <group> <key> <value...> | del <group> [<key>]   (refused when read only)
//   options list [/<file>]           the directory's entries, or one file's text
//   options copy /<file> /<file>     one file of the directory over another
//
// Files are named with a leading '/' and nothing else but letters, digits, '.', '_' and
// '-' (no further '/', no ".."); they are opened inside the options directory (CORVANE_ROOT,
// default /etc/corvane/sorvik, on the board's file system) without following symbolic
// links, so a name can never reach a file outside it. A copy replaces the destination
// whole (temporary file and rename, mode 0600).
//
// Secret entries (passwords, keys, credentials; see IsSecretOptionKey) are shown as
// "********" to sessions below admin, in every text the command shows.
#pragma once

#include "console/Command.h"
#include "runtime/Callback.h"
#include "runtime/String.h"

namespace Corvane {

class Options;

class OptionsCommandControlObj;
// The flash and reload callbacks: (control object, calling session).
using OptionsCommandCallback = CallbackBuffer2<OptionsCommandControlObj*, Console::Session*>;

// The context of one registration of the command.
class OptionsCommandControlObj {
public:
    explicit OptionsCommandControlObj(bool read_only = true) : m_read_only(read_only) {}

    void* m_owner = nullptr;                       // the stack manager
    Options* m_options = nullptr;                  // the options the command works on (not owned)
    const bool m_read_only;                        // "set" and "del" are refused
    CallbackRef<OptionsCommandCallback> m_flash;   // writes the options; may be empty
    CallbackRef<OptionsCommandCallback> m_reload;  // re-reads them; may be empty
};

// Registration of the two instances.
constexpr uint32_t kOptionsCommandMask = 0xeffffffeu;
constexpr uint32_t kExtrasCommandMask = 4;  // debug only
extern const char kOptionsCommandHelp[];    // "Options file manipulation"
extern const char kExtrasCommandHelp[];     // "Extras option file manipulation"

// The handler (context: an OptionsCommandControlObj). CSP-gated.
int OptionsConsoleCommand(void* context, Console::Session* session, int argc, char** argv);

// True for entries that hold a secret: a name containing "password", "passwd", "secret"
// or "credential", a name that is "key" or "service_login" or ends in "_key" (compared
// without regard to case).
bool IsSecretOptionKey(const char* name);

// The options text with the value of every "key = value" line whose key is secret
// replaced by "********" (group headers, comments and other lines unchanged).
string MaskSecretOptionValues(const char* text);

// The options directory: CORVANE_ROOT, or /etc/corvane/sorvik when it is unset.
const char* OptionsDirectory();

// True for "/" followed by one or more letters, digits, '.', '_' or '-' without "..".
bool IsValidOptionsFileName(const char* name);

}  // namespace Corvane
