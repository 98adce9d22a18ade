// The "ip" and "igmp" console commands.
#include "net/RouterConsoles.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "console/Command.h"
#include "console/Session.h"
#include "net/core/FastTable.h"
#include "net/core/RouteTable.h"
#include "net/core/RouterCore.h"
#include "net/core/RouterLayer.h"
#include "net/core/RouterMulticast.h"
#include "net/core/RouterNetwork.h"
#include "net/core/VLANTable.h"
#include "runtime/AddressText.h"
#include "runtime/Writable.h"

namespace Corvane {

namespace {

constexpr char kIpUsage[] =
    "USAGE: %s\r\n\tinterfaces\r\n\t[<vid>] table\r\n\tlookup <ip>...\r\n"
    "\t[<vid>] add <addr> <mask> <gate> <if> [<metric>]\r\n\t[<vid>] del <addr> <mask> <gate> "
    "[<if>]\r\n\t<if> {stats|params}\r\n\t<vid> {log|mode|trie}\r\n";
constexpr char kIgmpUsage[] =
    "Usage: table|params network|stats network|debug network [level|on|off]\n";
constexpr char kNoVlan[] = "No vlan with this id available\r\n";

bool IsDigits(const char* text)
{
    if (!text || !*text)
        return false;
    for (; *text; ++text) {
        if (!isdigit(static_cast<unsigned char>(*text)))
            return false;
    }
    return true;
}

// Whether the words after a table word would change the table.
bool ChangesTable(int argc, char** argv, int table_word)
{
    if (argc <= table_word + 1)
        return false;
    const char* verb = argv[table_word + 1];
    return strcmp(verb, "set") == 0 || strcmp(verb, "reset") == 0;
}

struct TableWalk {
    Writable* out;
};

void PrintRoute(Router::Route* route, void* user_data)
{
    Writable* out = static_cast<TableWalk*>(user_data)->out;
    Router::Interface* iface = route->GetInterface();
    const char* name = !iface                                    ? "<NULL>"
                       : (iface->GetName() && *iface->GetName()) ? iface->GetName()
                                                                 : "NULL";
    char ttl[16];
    if (route->IsAgeing())
        snprintf(ttl, sizeof ttl, "%d", route->GetAge());
    else
        snprintf(ttl, sizeof ttl, "N/A");
    const char* flags = route->GetSource() ? route->GetSource() : "";
    out->Printf("%4u %-15s %-15s %-15s %-9s %4d %-3s (%s%c)\r\n", unsigned(route->GetVlanId()),
                route->GetNetwork().ToString().Text(), route->GetMask().ToString().Text(),
                route->GetGateway().ToString().Text(), name, int(route->GetCost()), ttl, flags,
                route->IsUsable() ? '+' : '-');
}

void PrintInterface(Router::Interface* iface, void* user_data)
{
    Writable* out = static_cast<Writable*>(user_data);
    const char* name = iface->GetName() && *iface->GetName() ? iface->GetName() : "NULL";
    out->Printf("%-9s %4d %s\r\n", name, int(iface->GetMetric()),
                iface->IsUp() || iface->IsForced() ? "Up" : "Down");
}

// A whole word that is a dotted quad.
bool ScanWord(const char* word, uint32_t* value)
{
    const char* cursor = word;
    return ScanDottedQuad(value, &cursor) && *cursor == '\0';
}

bool ParseAddress(Writable* out, const char* word, const char* what, uint32_t* value)
{
    if (ScanWord(word, value))
        return true;
    out->Printf("Invalid %s '%s'\r\n", what, word);
    return false;
}

void IpLookup(Router::Core* core, Writable* out, int argc, char** argv, int first)
{
    out->Printf("%-15s %-9s %-15s\r\n", "Destination", "Interface", "Next Hop");
    for (int i = first; i < argc; ++i) {
        const char* word = argv[i];
        uint32_t address = 0;
        if (!ScanWord(word, &address)) {
            out->Printf("%s - Invalid Address!\r\n", word);
            continue;
        }
        if (address == 0xFFFFFFFFu) {
            out->Printf("%-15s %-9s %-15s\r\n", word, "Broadcast", "255.255.255.255");
            continue;
        }
        if ((address & 0xF0000000u) == 0xE0000000u) {
            out->Printf("%-15s %-9s %-15s\r\n", word, "Multicast", "224.0.0.0");
            continue;
        }
        uint32_t next_hop = 0;
        Router::Interface* iface = core->Lookup(1, IpAddr(address), &next_hop);
        if (!iface) {
            out->Printf("%-15s %s\r\n", word, "No Route!");
            continue;
        }
        const char* name = iface->GetName() && *iface->GetName() ? iface->GetName() : "NULL";
        out->Printf("%-15s %-9s %-15s\r\n", word, name, IpAddrToString(next_hop).Text());
    }
}

}  // namespace

void IpCommand(Router::Core* core, Writable* out, bool admin, int argc, char** argv)
{
    const char* name = argc > 0 ? argv[0] : "ip";
    int vlan = 1;
    bool have_vlan = false;
    const char* word = "help";
    int first = 2;  // the index of the first word after the command word
    if (argc >= 2) {
        if (IsDigits(argv[1])) {
            if (argc > 2) {
                have_vlan = true;
                long value = strtol(argv[1], nullptr, 10);
                vlan = value > 65535 || strlen(argv[1]) > 5 ? 65536 : int(value);
                word = argv[2];
                first = 3;
            }
        } else {
            word = argv[1];
        }
    }
    if (have_vlan && (vlan < 1 || vlan > 4095)) {
        out->Printf("VLan ID should be within 1 and 4095\n");
        return;
    }
    Router::VLANTable* tables = core->GetTables();
    TableWalk walk{out};
    if (strcmp(word, "table") == 0) {
        out->Printf("%-4s %-15s %-15s %-15s %-9s %-4s %-3s %s\r\n", "VLAN", "Network", "Netmask",
                    "Nexthop", "Interface", "Cost", "TTL", "Flags");
        if (have_vlan) {
            core->ForEachRoute(uint16_t(vlan), PrintRoute, &walk);
        } else {
            for (int v = 0; v < Router::VLANTable::kSlots; ++v)
                core->ForEachRoute(uint16_t(v), PrintRoute, &walk);
        }
        return;
    }
    if (strcmp(word, "interfaces") == 0) {
        out->Printf("%-9s %-4s %s\r\n", "Interface", "Cost", "State");
        Router::Interface::ForEach(PrintInterface, out);
        return;
    }
    if (strcmp(word, "add") == 0 || strcmp(word, "del") == 0) {
        const bool add = word[0] == 'a';
        const int needed = (add ? 6 : 5) + (have_vlan ? 1 : 0);
        if (argc < needed || !admin) {
            out->Printf(kIpUsage, name);
            return;
        }
        uint32_t address = 0, mask = 0, gateway = 0;
        if (!ParseAddress(out, argv[first], "Address", &address) ||
            !ParseAddress(out, argv[first + 1], "Mask", &mask) ||
            !ParseAddress(out, argv[first + 2], "Gateway", &gateway))
            return;
        const char* if_name =
            add ? argv[first + 3] : (argc == needed + 1 ? argv[first + 3] : "eth0");
        Router::Interface* iface = Router::Interface::Find(if_name);
        if (add && !iface) {
            out->Printf("Unknown Interface '%s'\r\n", if_name);
            return;
        }
        if (add) {
            if (!core->AddRoute(uint16_t(vlan), IpAddr(address), IpAddr(mask), IpAddr(gateway),
                                iface, 1, 0, Router::kRouteFlagsStatic))
                out->Printf("Error adding route\n");
        } else if (iface) {
            core->RemoveRoute(uint16_t(vlan), IpAddr(address), IpAddr(mask), IpAddr(gateway),
                              iface);
        }
        return;
    }
    if (strcmp(word, "lookup") == 0) {
        if (argc < first + 1) {
            out->Printf(kIpUsage, name);
            return;
        }
        IpLookup(core, out, argc, argv, first);
        return;
    }
    if (strcmp(word, "log") == 0 || strcmp(word, "mode") == 0 || strcmp(word, "trie") == 0) {
        if (!have_vlan) {
            out->Printf(kIpUsage, name);
            return;
        }
        Router::Table* table = tables->GetTable(uint16_t(vlan));
        if (!table) {
            out->Printf(kNoVlan);
            return;
        }
        const bool fast = strcmp(table->TableKind(), "FastTable") == 0;
        if (word[0] == 'm') {
            out->Printf("VLAN table %d uses %s algorithm\n", vlan,
                        fast ? "fast (trie)" : "slow (list)");
            return;
        }
        if (word[0] == 't') {
            if (!fast) {
                out->Printf("Routing algorithm is not trie!\r\n");
                return;
            }
            Router::FastTable::Command(static_cast<Router::FastTable*>(table), out, argc - 2,
                                       argv + 2);
            return;
        }
        constexpr char kLogUsage[] = "ip <vid> log {dump|on|off|status|clear}\r\n";
        if (argc != 4) {
            out->Printf(kLogUsage);
            return;
        }
        const char* verb = argv[3];
        const bool changes =
            strcmp(verb, "on") == 0 || strcmp(verb, "off") == 0 || strcmp(verb, "clear") == 0;
        if (changes && !admin) {
            out->Printf(kLogUsage);
        } else if (strcmp(verb, "dump") == 0) {
            table->PrintLog(out);
        } else if (strcmp(verb, "on") == 0 || strcmp(verb, "off") == 0) {
            table->SetLogEnabled(verb[1] == 'n');
        } else if (strcmp(verb, "status") == 0) {
            out->Printf("Route Log is %s\r\n", table->IsLogEnabled() ? "Enabled" : "Disabled");
        } else if (strcmp(verb, "clear") == 0) {
            table->ClearLog();
        } else {
            out->Printf(kLogUsage);
        }
        return;
    }
    if (strcmp(word, "help") != 0) {
        Router::Layer* layer = dynamic_cast<Router::Layer*>(Router::Interface::Find(word));
        if (layer) {
            if (argc < first + 1)
                return;
            const char* what = argv[first];
            if (ChangesTable(argc, argv, first) && !admin) {
                out->Printf(kIpUsage, name);
                return;
            }
            if (strcmp(what, "stats") == 0)
                layer->GetCounters().Command(out, argc - first - 1, argv + first + 1);
            else if (strcmp(what, "params") == 0)
                layer->GetParams().Command(out, argc - first - 1, argv + first + 1);
            return;
        }
    }
    out->Printf(kIpUsage, name);
}

void IgmpCommand(Router::Multicast* multicast, Writable* out, bool admin, int argc, char** argv)
{
    const char* word = argc >= 2 ? argv[1] : "";
    if (strcmp(word, "table") == 0) {
        out->Printf("%-4s %-15s %-9s %s\r\n", "VLAN", "Group", "Interface", "TTL");
        for (const Router::Multicast::Entry& e : multicast->GetNetworks()) {
            for (const Router::Network::Group& g : e.network->GetGroups())
                out->Printf("%4u %-15s %-9s %3d\r\n", unsigned(g.vlan_id),
                            g.group.ToString().Text(), e.name, g.counter);
        }
        return;
    }
    const bool params = strcmp(word, "params") == 0;
    const bool stats = strcmp(word, "stats") == 0;
    const bool debug = strcmp(word, "debug") == 0;
    // Debug output is the administrator's to set.
    if ((!params && !stats && !debug) || argc < 3 || (debug && argc < 4) || (debug && !admin)) {
        out->Printf(kIgmpUsage);
        return;
    }
    Router::Network* network = multicast->FindNetwork(argv[2]);
    if (!network) {
        out->Printf("Network not found\n");
        return;
    }
    if (debug) {
        const char* level_word = argv[3];
        if (argc == 4 && strcmp(level_word, "off") == 0) {
            out->Printf("Quenching Network Debug output\n");
            network->GetTrace().RemoveMember(out);
            return;
        }
        int level = 3;
        if (argc == 4 && strcmp(level_word, "on") != 0)
            level = atoi(level_word);
        out->Printf("Enabling Multicast Debug output (DebugLevel:%d)\n", level);
        network->GetTrace().AddMember(level, out);
        return;
    }
    if (ChangesTable(argc, argv, 2) && !admin) {
        out->Printf(kIgmpUsage);
        return;
    }
    ParamSet& set = params ? network->GetParams() : network->GetCounters();
    set.Command(out, argc - 3, argv + 3);
    network->RecomputeThreshold();
}

namespace {

int IpHandler(void* context, Console::Session* session, int argc, char** argv)
{
    IpCommand(static_cast<Router::Core*>(context), session,
              Console::CheckAccess(Console::kMaskAdmin, session->GetUserLevel()), argc, argv);
    return 0;
}

int IgmpHandler(void* context, Console::Session* session, int argc, char** argv)
{
    IgmpCommand(static_cast<Router::Multicast*>(context), session,
                Console::CheckAccess(Console::kMaskAdmin, session->GetUserLevel()), argc, argv);
    return 0;
}

}  // namespace

Console::Command* RegisterIpConsole(Router::Core* core)
{
    return Console::AddCommand(Console::kMaskAnyLevel, IpHandler, core, "ip", "Router control",
                               false);
}

Console::Command* RegisterIgmpConsole(Router::Multicast* multicast)
{
    return Console::AddCommand(Console::kMaskAnyLevel, IgmpHandler, multicast, "igmp",
                               "Multicast control", false);
}

}  // namespace Corvane
