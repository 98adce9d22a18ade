// UnixControl: keeps the operating system's own settings in step with the options — the
// LAN interface's address, the default route, root's password — and starts or stops the
// SSH and inet services. It holds no state: each stack manager owns one, and every
// operation takes the options it needs.
//
// - SyncEth0: ETH0 `interface` names the LAN interface (none: nothing to do). Entry 1 of
//   the ETH0 groups (Config::VLANInterface) gives address A and netmask M; the interface
//   gets A, M, broadcast A | ~M and the up flag through ioctls on a temporary IPv4 socket,
//   every time, and /etc/network/interfaces is rewritten whole (temporary file, renamed) as
//   a static stanza with "mtu 1504". A name of 16 or more characters is refused (the kernel
//   keeps 15). On success the root password is synchronised (Reload) and decides the
//   result.
// - Reload: SECURITY `os_password` is root's password field, installed verbatim when it
//   differs from the current one. A value holding ':' or a control character (a line end
//   among them) is refused before any file is touched: it would add fields or accounts.
// - SyncDefaultRoute: with a SAT0_1 group the default route goes through tun0 to the SAT0
//   entry 1 address; otherwise through each default route (network 0.0.0.0) of group
//   index 1 of the ROUTE groups, an interface "sat..." becoming "tun...". SyncSatRoute (for
//   upstream type 4) installs only the first such route when its gateway is set, else does
//   what SyncDefaultRoute does. Routes go through /sbin/route (control/HostCommand.h):
//   "del -net 0.0.0.0", then "add -net 0.0.0.0 netmask 0.0.0.0 gw <gateway> <interface>".
//
// The password file is /etc/shadow, or /etc/passwd when there is no /etc/shadow, and its
// "-" (backup) and "+" (temporary) companions, all under the system root. Reads take a
// shared POSIX record lock on the whole file and rewrites an exclusive one, without
// waiting: a file another process has locked fails at once. A rewrite copies the file to
// the backup (with the file's times), writes the new text to the temporary with the file's
// mode, owner and group, forces it to disk and renames it over the file, so the file is
// never half-written. The file-creation mask 077 applies only while the two are created.
//
// Failures come back as false with a text (printed, or in the error argument); nothing
// throws. Runs on the event-loop thread; the route and service programs run synchronously.
#pragma once

#include "runtime/String.h"

namespace Corvane {

class Options;

namespace Console {
class Session;
}

class UnixControl {
public:
    // The /etc/network/interfaces text of one interface.
    static string InterfacesText(const char* name, const char* address, const char* netmask,
                                 const char* broadcast);

    bool SyncEth0(Options* options);
    bool Reload(Options* options);
    bool SyncDefaultRoute(Options* options);
    bool SyncSatRoute(Options* options);
};

// Root's password field (or another user's) from the password file.
bool QueryOSPasswd(const char* user, string& field, string& error);
// Rewrites the user's password field; false with "No such username" when no line matched
// (the file is still replaced by an unchanged copy).
bool UpdateOSPasswd(const char* user, const char* field, string& error);

// "sshd" or "inet", "start" or "stop": runs /sbin/service with both.
bool ControlService(const char* service, const char* action, string& error);

// The console command "service name action" (after the session's CSP check): "Ok.\n" or
// "Service action failed: %s\n".
int ServiceCommand(void* context, Console::Session* session, int argc, char** argv);

}  // namespace Corvane
