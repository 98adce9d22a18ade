// The console command "dhcp": the operator's view of the per-VLAN DHCP servers and their
// controls (status, parameters, leases, address scans, extensions, debug level, enable and
// disable).
//
//   dhcp VID [ stats | params | leases | scans | extensions | debug [on|off|level] ]
//
// Without a VID, or with one that has no server, it lists the valid VLAN ids. A server that
// is not operating answers only "enable" (which enables it from the group DhcpGroupName
// (VID) of the current options). Each command runs with the server's lock held.
//
// Levels: the command is open to every named level for what only reads; "enable",
// "disable" and "stats set|reset" change the unit's state and need the admin level (below
// it they answer with the usage line, as an unknown word does).
#pragma once

namespace Corvane {

class Dhcpmux;
class Options;

namespace Console {
class Command;
class Session;
}  // namespace Console

// Where the command finds the stack's Dhcpmux and the options in force; the satellite
// stack manager implements it and registers itself as the command's context.
class DhcpConsoleHost {
public:
    virtual ~DhcpConsoleHost() = default;
    virtual Dhcpmux* GetDhcpmux() = 0;
    virtual Options* GetCurrentOptions() = 0;
};

// The handler; context is a DhcpConsoleHost.
int DhcpConsole(void* context, Console::Session* session, int argc, char** argv);

// Registers "dhcp" (help "DHCP server command") with the host as context.
Console::Command* RegisterDhcpConsole(DhcpConsoleHost* host);

}  // namespace Corvane
