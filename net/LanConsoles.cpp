// The console commands of the LAN layers.
#include "net/LanConsoles.h"

#include <cstring>

#include "console/Command.h"
#include "console/Session.h"
#include "net/core/ARPLayer.h"
#include "net/core/DeviceShim.h"
#include "net/core/KTunIf.h"
#include "net/core/VLANLayer.h"

namespace Corvane {

namespace {

// Whether the words after a table command would change the table, and the session may not.
bool RefusedChange(Console::Session* session, int argc, char** argv, int table_word)
{
    // Without a word after the table name there is nothing to change, and argv[table_word + 1]
    // must not be read. In "vlan stats reset" table_word is 1 and the verb is argv[2].
    if (argc <= table_word + 1)
        return false;
    const char* verb = argv[table_word + 1];
    bool changes = strcmp(verb, "set") == 0 || strcmp(verb, "reset") == 0;
    // Other verbs are let through at every level; only "set" and "reset" ask for the admin mask.
    return changes && !Console::CheckAccess(Console::kMaskAdmin, session->GetUserLevel());
}

int ShimHandler(void* context, Console::Session* session, int argc, char** argv)
{
    // No change check is needed here, because the whole command is registered for administrators.
    static_cast<DeviceShim*>(context)->Command(session, argc - 1, argv + 1);
    return 0;
}

int VlanHandler(void* context, Console::Session* session, int argc, char** argv)
{
    if (RefusedChange(session, argc, argv, 1))
        argc = 0;  // the usage text
    static_cast<VLAN::Layer*>(context)->Command(session, argv[0], argc - 1, argv + 1);
    return 0;
}

int KtunHandler(void* context, Console::Session* session, int argc, char** argv)
{
    KTunIf* tunnel = static_cast<KTunIf*>(context);
    // The null test comes first, so a stack without a tunnel answers with the usage text and the
    // tunnel is not called.
    if (!tunnel || RefusedChange(session, argc, argv, 1)) {
        session->Printf("Usage: stats|params\n");
        return 0;
    }
    tunnel->Command(session, argc - 1, argv + 1);
    return 0;
}

int ArpHandler(void* context, Console::Session* session, int argc, char** argv)
{
    if (RefusedChange(session, argc, argv, 1))
        argc = 1;  // the usage text
    // Unlike the other handlers, this one passes the command name along as argv[0], so an argc of
    // 1 means no words after it.
    static_cast<ARP::Layer*>(context)->Command(session, argc, argv);
    return 0;
}

}  // namespace

void RegisterShimConsole(DeviceShim* shim)
{
    Console::RegisterCommand(shim, shim->Name(), ShimHandler, "Device Shim", Console::kMaskAdmin,
                             true);
}

Console::Command* RegisterVlanConsole(VLAN::Layer* layer)
{
    // Open to any level so that tables can be read; VlanHandler itself guards the changing verbs.
    // The layer is kept as a raw context pointer and must outlive the command.
    return Console::AddCommand(Console::kMaskAnyLevel, VlanHandler, layer, "vlan", "VLAN control",
                               false);
}

Console::Command* RegisterKtunConsole(KTunIf* tunnel)
{
    return Console::AddCommand(Console::kMaskAnyLevel, KtunHandler, tunnel, "ktun",
                               "Kernel Tunnel Command", false);
}

Console::Command* RegisterArpConsole(ARP::Layer* layer)
{
    return Console::AddCommand(Console::kMaskAnyLevel, ArpHandler, layer, "arp", "ARP control",
                               false);
}

}  // namespace Corvane
