// The "dhcp" console command.
#include "net/DhcpConsole.h"

#include <cstdlib>
#include <cstring>

#include "config/Options.h"
#include "console/Command.h"
#include "console/Session.h"
#include "net/DHCPServer.h"
#include "net/Dhcpmux.h"
#include "runtime/NumberParse.h"

namespace Corvane {

namespace {

const char kUsage[] =
    "dhcp VID [ stats | params | leases | scans | extensions | debug [on|off|level] ]\n";

bool IsAdmin(Console::Session* session)
{
    return Console::CheckAccess(Console::kMaskAdmin, session->GetUserLevel());
}

void ListVlans(Console::Session* session, Dhcpmux* mux)
{
    session->Printf("%s", kUsage);
    session->Printf("Valid VLAN ID's are: ");
    if (mux)
        for (const Dhcpmux::entry& e : mux->Entries())
            session->Printf("%hu => DHCP(%p)", e.vlan_id, static_cast<void*>(e.server));
    session->Printf("\n");
}

void PrintScanList(Console::Session* session, const char* title,
                   const Dlist<DHCPServer::AddrScan>& list)
{
    session->Printf("%s", title);
    for (const DHCPServer::AddrScan& scan : list)
        session->Printf("  %s \n", scan.address.ToString().Text());
}

void EnableFromConsole(Console::Session* session, DhcpConsoleHost* host, DHCPServer* server,
                       uint16_t vlan_id)
{
    const string name = DhcpGroupName(vlan_id);
    Options* options = host->GetCurrentOptions();
    Group* group = options ? options->GetGroup(name.Text()) : nullptr;
    if (!group) {
        session->Printf("DHCP console, failed to get group %s\n", name.Text());
        return;
    }
    if (server->Enable(group))
        session->Printf("DHCP Enabled\n");
    else
        session->Printf("Failed to enable DHCP: \"%s\"\n", server->GetStatus().Text());
}

void Debug(Console::Session* session, int argc, char** argv)
{
    if (argc < 4) {
        session->Printf("%s", kUsage);
        return;
    }
    int level = 0;
    if (strcmp(argv[3], "off") == 0) {
        SetDhcpDebugLevel(-1);
        session->Printf("DHCP: Quenching debug output.\n");
        return;
    }
    if (strcmp(argv[3], "on") == 0) {
        level = 3;
    } else if (!ParseDecimal(argv[3], &level)) {
        session->Printf("%s", kUsage);
        return;
    }
    SetDhcpDebugLevel(level);
    session->Printf("DHCP: Setting debug output level %d.\n", level);
}

void Operate(Console::Session* session, DHCPServer* server, int argc, char** argv)
{
    const char* word = argc > 2 ? argv[2] : "";
    const int rest = argc > 3 ? argc - 3 : 0;
    char** rest_words = argv + 3;
    if (strcmp(word, "disable") == 0 && IsAdmin(session)) {
        session->Printf("Disabling DHCP\n");
        server->Disable();
    } else if (strcmp(word, "debug") == 0) {
        Debug(session, argc, argv);
    } else if (strcmp(word, "stats") == 0 &&
               (rest == 0 ||
                (strcmp(rest_words[0], "set") != 0 && strcmp(rest_words[0], "reset") != 0) ||
                IsAdmin(session))) {
        server->GetCounters().Command(session, rest, rest_words);
    } else if (strcmp(word, "params") == 0) {
        session->Printf("To change these settings, you must flash the options file and reset\n");
        session->Printf("Managed IP address Ranges: %s\n",
                        FormatIpRanges(server->ManagedRanges()).Text());
        server->GetParams().Show(session, rest, rest_words);
    } else if (strcmp(word, "leases") == 0) {
        server->ListLeases(session);
    } else if (strcmp(word, "scans") == 0) {
        session->Printf("Managed address ranges: %s\n",
                        FormatIpRanges(server->ManagedRanges()).Text());
        session->Printf("UnScanned address ranges: %s\n",
                        FormatIpRanges(server->UnscannedRanges()).Text());
        session->Printf("Scanned address ranges: %s\n",
                        FormatIpRanges(server->ScannedRanges()).Text());
        PrintScanList(session, "Currently Scanning addresses:\n", server->ProbeList());
        PrintScanList(session, "Free addresses:\n", server->FreeList());
        PrintScanList(session, "Occupied Non-Leased addresses:\n", server->OccupiedList());
    } else if (strcmp(word, "extensions") == 0) {
        server->ListExtensions(session);
    } else {
        session->Printf("%s", kUsage);
    }
}

}  // namespace

int DhcpConsole(void* context, Console::Session* session, int argc, char** argv)
{
    DhcpConsoleHost* host = static_cast<DhcpConsoleHost*>(context);
    Dhcpmux* mux = host ? host->GetDhcpmux() : nullptr;
    if (argc < 2) {
        ListVlans(session, mux);
        return 0;
    }
    int vid = 0;
    const char* cursor = argv[1];
    ParseDecimalAt(&cursor, &vid);
    DHCPServer* server =
        mux && vid >= 0 && vid <= 0xFFFF ? mux->FindServer(static_cast<uint16_t>(vid)) : nullptr;
    if (!server) {
        session->Printf("VLAN ID %d not found\n", vid);
        ListVlans(session, mux);
        return 0;
    }
    Kernel::SemaphoreHold hold(server->GetLock());
    session->Printf("%s\n", server->GetStatus().Text());
    if (server->GetState() != DHCPServer::kOperating) {
        if (argc > 2 && strcmp(argv[2], "enable") == 0 && IsAdmin(session))
            EnableFromConsole(session, host, server, static_cast<uint16_t>(vid));
        else
            session->Printf("To enable DHCP, type \"dhcp enable\"\n");
    } else {
        Operate(session, server, argc, argv);
    }
    return 0;
}

Console::Command* RegisterDhcpConsole(DhcpConsoleHost* host)
{
    return Console::AddCommand(Console::kMaskAnyLevel, DhcpConsole, host, "dhcp",
                               "DHCP server command", false);
}

}  // namespace Corvane
