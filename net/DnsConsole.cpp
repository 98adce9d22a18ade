// The "dns" console command.
#include "net/DnsConsole.h"

#include <cstring>

#include "config/ParamSet.h"
#include "console/Command.h"
#include "console/Session.h"
#include "runtime/MemberSet.h"
#include "runtime/NumberParse.h"

namespace Corvane {

namespace {

const char kUsage[] =
    "Usage: dns [vlan <id>] <cmd> [<args>]\n\tvalid cmd:\n\t\tlist\t- list all valid VLAN id\n"
    "\t\tstats\t- display stats\n\t\tparams\t- display params\n\t\tcache\t- show cache list\n"
    "\t\tflush\t - flush cache list\n\t\tdebug\t - set debug level\n\t\tenable\t - enable DNS\n"
    "\t\tdisable\t - disable DNS\n";

constexpr int kDefaultVlan = 1;
constexpr int kDebugOnLevel = 3;

bool IsAdmin(Console::Session* session)
{
    return Console::CheckAccess(Console::kMaskAdmin, session->GetUserLevel());
}

// "set" and "reset" change a table; anything else only shows it.
bool ChangesTable(int argc, char** argv)
{
    return argc > 0 && (strcmp(argv[0], "set") == 0 || strcmp(argv[0], "reset") == 0);
}

int ParseVlan(const char* text)
{
    int value = 0;
    const char* cursor = text;
    ParseDecimalAt(&cursor, &value);
    return value;
}

void Debug(Console::Session* session, DnsServerControl* server, int vlan, int argc, char** argv)
{
    if (argc < 1) {
        session->Printf("%s", kUsage);
        return;
    }
    if (strcmp(argv[0], "off") == 0) {
        server->GetTrace().RemoveMember(session);
        session->Printf("DNS Diabling Output for VLAN %d\n", vlan);
        return;
    }
    int level = kDebugOnLevel;
    if (strcmp(argv[0], "on") != 0) {
        if (!ParseDecimal(argv[0], &level)) {
            session->Printf("%s", kUsage);
            return;
        }
    }
    server->GetTrace().AddMember(level, session);
    session->Printf("DNS Enabling Output (DebugLevel:%d) for VLAN %d\n", level, vlan);
}

void SetEnable(DnsServerControl* server, long value)
{
    server->GetParams().SetValue("dns_enable", ParamValue::Integer(value));
}

}  // namespace

int DnsConsole(void* context, Console::Session* session, int argc, char** argv)
{
    DnsMuxControl* mux = static_cast<DnsMuxControl*>(context);
    if (argc < 2 || !mux) {
        session->Printf("%s", kUsage);
        return 0;
    }
    if (strcmp(argv[1], "list") == 0) {
        mux->ListVlans(session);
        return 0;
    }
    int vlan = kDefaultVlan;
    int at = 1;  // index of the command word
    const bool named = strcmp(argv[1], "vlan") == 0;
    if (named) {
        if (argc < 3) {
            session->Printf("%s", kUsage);
            return 0;
        }
        vlan = ParseVlan(argv[2]);
        at = 3;
    }
    DnsServerControl* server = mux->FindServer(vlan);
    if (!server) {
        session->Printf("vlan %d not found\n", vlan);
        return 0;
    }
    if (at >= argc) {
        session->Printf("%s", kUsage);
        return 0;
    }
    const char* command = argv[at];
    const int rest = argc - at - 1;
    char** words = argv + at + 1;
    const bool admin = IsAdmin(session);
    if (strcmp(command, "stats") == 0 && (admin || !ChangesTable(rest, words))) {
        server->GetStats().Command(session, rest, words);
    } else if (strcmp(command, "params") == 0 && (admin || !ChangesTable(rest, words))) {
        server->GetParams().Command(session, rest, words);
    } else if (strcmp(command, "debug") == 0) {
        Debug(session, server, vlan, rest, words);
    } else if (strcmp(command, "cache") == 0) {
        server->PrintCache(session);
    } else if (strcmp(command, "flush") == 0) {
        server->FlushCache();
    } else if (strcmp(command, "disable") == 0 && admin) {
        SetEnable(server, 0);
        server->FlushCache();
        session->Printf("DNS disabled for VLAN %d", vlan);
    } else if (strcmp(command, "enable") == 0 && admin) {
        SetEnable(server, 1);
        session->Printf("DNS enabled for VLAN %d", vlan);
    } else {
        session->Printf("%s", kUsage);
    }
    return 0;
}

Console::Command* RegisterDnsConsole(DnsMuxControl* mux)
{
    return Console::AddCommand(Console::kMaskAnyLevel, DnsConsole, mux, "dns", "DNS control",
                               false);
}

}  // namespace Corvane
