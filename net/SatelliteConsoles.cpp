// The console commands of the satellite-path layers.
#include "net/SatelliteConsoles.h"

#include <cstring>

#include "console/Command.h"
#include "console/Session.h"
#include "net/CompressionLayer.h"
#include "net/core/MeshMux.h"
#include "net/core/PowerMgmt.h"

namespace Corvane {

namespace {

bool IsAdmin(Console::Session* session)
{
    return Console::CheckAccess(Console::kMaskAdmin, session->GetUserLevel());
}

bool Is(const char* word, const char* text)
{
    return strcmp(word, text) == 0;
}

// "set" or "reset" after a table word.
bool ChangesTable(int argc, char** argv)
{
    return argc > 2 && (Is(argv[1], "stats") || Is(argv[1], "params")) &&
           (Is(argv[2], "set") || Is(argv[2], "reset"));
}

int PowerMgmtHandler(void* context, Console::Session* session, int argc, char** argv)
{
    PowerMgmt* layer = static_cast<PowerMgmt*>(context);
    if (!layer) {
        session->Printf("Invalid power management\r\n");
        return 0;
    }
    const char* word = argc > 1 ? argv[1] : "";
    bool changes = Is(word, "enable") || Is(word, "disable") ||
                   (Is(word, "mode") && argc > 2 && Is(argv[2], "set")) || ChangesTable(argc, argv);
    if (changes && !IsAdmin(session)) {
        static const char* const kHelp[] = {"help"};
        layer->Command(session, 1, kHelp);
        return 0;
    }
    layer->Command(session, argc - 1, argv + 1);
    return 0;
}

int CompressionHandler(void* context, Console::Session* session, int argc, char** argv)
{
    const char* word = argc > 1 ? argv[1] : "";
    bool changes = Is(word, "reset") || Is(word, "debug") || ChangesTable(argc, argv);
    if (changes && !IsAdmin(session))
        argc = 1;  // the usage text
    static_cast<PayloadCompression*>(context)->Command(session, argc - 1, argv + 1);
    return 0;
}

int PadHandler(void* context, Console::Session* session, int argc, char** argv)
{
    static_cast<MUX::PM::Down*>(context)->Command(session, argc - 1, argv + 1);
    return 0;
}

int SatmacHandler(void* context, Console::Session* session, int argc, char** argv)
{
    static_cast<MUX::SATMAC::Up*>(context)->Command(session, argc - 1, argv + 1);
    return 0;
}

}  // namespace

Console::Command* RegisterPowerMgmtConsole(PowerMgmt* layer)
{
    return Console::AddCommand(Console::kMaskAnyLevel, PowerMgmtHandler, layer, "powermgmt",
                               "Power Management", false);
}

Console::Command* RegisterCompressionConsole(PayloadCompression* layer, const char* name,
                                             const char* help)
{
    return Console::AddCommand(Console::kMaskAnyLevel, CompressionHandler, layer, name, help,
                               false);
}

Console::Command* RegisterPadConsole(MUX::PM::Down* layer)
{
    return Console::AddCommand(Console::kMaskAdmin, PadHandler, layer, "pm", "Pad upper Mux stats",
                               true);
}

Console::Command* RegisterSatmacConsole(MUX::SATMAC::Up* layer)
{
    return Console::AddCommand(Console::kMaskAdmin, SatmacHandler, layer, "satmac",
                               "satmac layer stats", true);
}

}  // namespace Corvane
