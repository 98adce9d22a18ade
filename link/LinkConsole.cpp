// The "ll" console command.
#include "link/LinkConsole.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "console/Command.h"
#include "console/Session.h"
#include "link/core/LinkLayer.h"

namespace Corvane {
namespace Link {

namespace {

const char kUsage[] = "Usage: stats|params|debug|bounce|hdlc [set 0xXXXX]\n";
const char kHdlcUsage[] =
    "ll hdlc subcommand:\nShow HDLC address:   ll hdlc\nChange HDLC address: ll hdlc set 0x1234\n";

bool IsAdmin(Console::Session* session)
{
    return Console::CheckAccess(Console::kMaskAdmin, session->GetUserLevel());
}

// Words of a "stats" or "params" line that change the table.
bool ChangesTable(int argc, char** argv)
{
    return argc > 0 && (std::strcmp(argv[0], "set") == 0 || std::strcmp(argv[0], "reset") == 0);
}

int Hdlc(Layer* layer, Console::Session* session, int argc, char** argv)
{
    LLStateMgr& mgr = layer->GetStateMgr();
    if (argc == 0) {
        session->Printf("HDLC Address: 0x%04X   (%u)\n", mgr.GetHDLCAddress(),
                        mgr.GetHDLCAddress());
        return 0;
    }
    if (argc != 2 || std::strcmp(argv[0], "set") != 0) {
        session->Printf("%s", kHdlcUsage);
        return 0;
    }
    if (!IsAdmin(session)) {
        session->Printf("%s", kUsage);
        return 0;
    }
    const uint16_t address = static_cast<uint16_t>(std::strtoul(argv[1], nullptr, 0));
    session->Printf("Changing HDLC Address: 0x%04X to 0x%04X\n", mgr.GetHDLCAddress(), address);
    mgr.SetHDLCAddress(address);
    return 0;
}

int Debug(Layer* layer, Console::Session* session, int argc, char** argv)
{
    // The trace is the administrator's to switch.
    if (argc != 1 || !IsAdmin(session)) {
        session->Printf("%s", kUsage);
        return 0;
    }
    MemberSet& trace = layer->GetStateMgr().Trace();
    if (std::strcmp(argv[0], "off") == 0) {
        session->Printf("Quenching LL Debug output\n");
        trace.RemoveMember(session);
        return 0;
    }
    const int level =
        std::strcmp(argv[0], "on") == 0 ? 3 : static_cast<int>(std::strtol(argv[0], nullptr, 10));
    session->Printf("Enabling LL Debug output (DebugLevel:%d)\n", level);
    trace.AddMember(level, session);
    return 0;
}

}  // namespace

int LinkConsoleCommand(void* context, Console::Session* session, int argc, char** argv)
{
    Layer* layer = static_cast<Layer*>(context);
    if (!layer || !session)
        return 0;
    if (argc < 2) {
        session->Printf("%s", kUsage);
        return 0;
    }
    const char* word = argv[1];
    const int rest = argc - 2;
    char** words = argv + 2;
    if (std::strcmp(word, "stats") == 0 || std::strcmp(word, "params") == 0) {
        const bool stats = word[0] == 's';
        if (ChangesTable(rest, words) && !IsAdmin(session)) {
            session->Printf("%s", kUsage);
            return 0;
        }
        ParamSet& table = stats ? layer->GetStats() : layer->GetParams();
        table.Command(session, rest, words);
        return 0;
    }
    if (std::strcmp(word, "hdlc") == 0)
        return Hdlc(layer, session, rest, words);
    if (std::strcmp(word, "debug") == 0)
        return Debug(layer, session, rest, words);
    if (std::strcmp(word, "bounce") == 0 && IsAdmin(session)) {
        session->Printf("bouncing the link layer\n");
        layer->GetStateMgr().Bounce();
        return 0;
    }
    session->Printf("%s", kUsage);
    return 0;
}

Console::Command* RegisterLinkConsole(Layer* layer)
{
    return Console::AddCommand(Console::kMaskAnyLevel, LinkConsoleCommand, layer, "ll",
                               "Link Layer control", false);
}

}  // namespace Link
}  // namespace Corvane
