// The router's console commands, registered by the stack manager with their context:
//
//   ip [<vid>] table | interfaces | lookup <ip>... | [<vid>] add|del ... |
//      <if> {stats|params} ... | <vid> {log|mode|trie} ...        (context: Router::Core)
//   igmp table | params|stats <network> ... | debug <network> [level|on|off]
//                                                          (context: Router::Multicast)
//
// Both answer every named level. Words that change the routes, the counters, the parameters
// or the route log ("ip add", "ip del", "ip <vid> log on|off|clear", "set" and "reset" after
// stats or params) need the admin level; below it they print the usage text.
#pragma once

namespace Corvane {

namespace Console {
class Command;
}  // namespace Console

class Writable;

namespace Router {
class Core;
class Multicast;
}  // namespace Router

Console::Command* RegisterIpConsole(Router::Core* core);
Console::Command* RegisterIgmpConsole(Router::Multicast* multicast);

// The command bodies, for the handlers and the fuzz targets: out is the session, admin whether
// it may change things; argv[0] is the command's name.
void IpCommand(Router::Core* core, Writable* out, bool admin, int argc, char** argv);
void IgmpCommand(Router::Multicast* multicast, Writable* out, bool admin, int argc, char** argv);

}  // namespace Corvane
