// The console command "dns": lists the VLANs that have a DNS server and inspects or
// controls one of them.
//
//   dns [vlan <id>] <cmd> [<args>]     cmd: list stats params cache flush debug enable disable
//
// Without "vlan <id>" the command works on VLAN 1. The DNS multiplexer registers it with
// itself as context, through the two small faces below, which its per-VLAN servers fill in.
//
// Levels: open to every named level for what only reads; "enable", "disable" and the
// "set"/"reset" words of "stats" and "params" change the unit's state or configuration and
// need the admin level (below it they answer with the usage text, as an unknown word does).
#pragma once

#include <cstdint>

namespace Corvane {

class MemberSet;
class ParamSet;
class Writable;

namespace Console {
class Command;
class Session;
}

// What the console needs of one per-VLAN DNS server.
class DnsServerControl {
public:
    virtual ~DnsServerControl() = default;
    // The parameter table; its entry "dns_enable" turns the server on (1) and off (0).
    virtual ParamSet& GetParams() = 0;
    // The counter table.
    virtual ParamSet& GetStats() = 0;
    // The trace set that sessions join with a level.
    virtual MemberSet& GetTrace() = 0;
    // "DNS Cache List\n", then per cached name its TTL and answer.
    virtual void PrintCache(Writable* out) = 0;
    // Empties the cache.
    virtual void FlushCache() = 0;
};

// What the console needs of the DNS multiplexer.
class DnsMuxControl {
public:
    virtual ~DnsMuxControl() = default;
    // "Valid VLAN IDs are: " and "%d " per VLAN and "\n", or "No valid VLAN id\n".
    virtual void ListVlans(Writable* out) = 0;
    // The server of that VLAN, or null.
    virtual DnsServerControl* FindServer(int vlan_id) = 0;
};

// The handler; context is a DnsMuxControl.
int DnsConsole(void* context, Console::Session* session, int argc, char** argv);

// Registers "dns" (help "DNS control", every named level) with the multiplexer as context.
// Returns the command, which the multiplexer's owner withdraws before the multiplexer goes.
Console::Command* RegisterDnsConsole(DnsMuxControl* mux);

}  // namespace Corvane
