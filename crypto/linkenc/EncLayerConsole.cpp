// The "enc" console command.
#include "crypto/linkenc/EncLayerConsole.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "console/Session.h"
#include "crypto/linkenc/EncLayer.h"

namespace Corvane {

namespace {

const char kUsage[] = "Usage: stats|params|key|debug [level|on|off]\n";

// "params" with no word or "show ...": the table with the static key hidden.
bool ShowsTable(int argc, char** argv)
{
    // The count is tested first, so argv[0] is read only when a word exists. The arguments are the
    // words after "params", not the whole command line.
    return argc == 0 || std::strcmp(argv[0], "show") == 0;
}

}  // namespace

void EncDebugCommand(MemberSet& trace, Console::Session* session, int argc, char** argv,
                     const char* usage)
{
    if (argc > 3) {
        session->Printf("%s", usage);
        return;
    }
    // argv[2] is the word after "debug"; a plain "enc debug" has argc 2, leaves this null and so
    // takes level 3 below.
    const char* word = argc > 2 ? argv[2] : nullptr;
    if (word && strcasecmp(word, "off") == 0) {
        session->Printf("Quenching Encryption debug output\n");
        trace.RemoveMember(session);
        return;
    }
    const int level = !word || strcasecmp(word, "on") == 0 ? 3 : int(std::strtol(word, nullptr, 10));
    session->Printf("Enabling Encryption debug output (DebugLevel:%d)\n", level);
    trace.AddMember(level, session);
}

int EncLayerCommand(void* context, Console::Session* session, int argc, char** argv)
{
    if (context && session)
        EncLayerCommand(*static_cast<EncLayer*>(context), session, argc, argv);
    return 0;
}

void EncLayerCommand(EncLayer& layer, Console::Session* session, int argc, char** argv)
{
    // Tested before any word is looked at, so a refused session gets neither a subcommand nor the
    // usage text.
    if (!session->RequireCSP())
        return;
    const char* word = argc > 1 ? argv[1] : "";
    // The words after the subcommand. "enc params show" has argc 3, so rest is 1 and words[0] is
    // "show"; with no such word rest is 0 and words must not be read.
    const int rest = argc > 2 ? argc - 2 : 0;
    char** words = argv + 2;
    if (std::strcmp(word, "stats") == 0) {
        // Refreshes the figures first, so that the statistics command below works on current
        // values.
        layer.UpdateStats();
        layer.GetStats().Command(session, rest, words);
    } else if (std::strcmp(word, "params") == 0) {
        if (ShowsTable(rest, words))
            layer.ShowConfig(session);
        else
            layer.GetConfig().Command(session, rest, words);
    } else if (std::strcmp(word, "key") == 0) {
        if (Keyring* tx = layer.GetTxKeyRoll()) {
            session->Printf("\nTx key:\n");
            tx->Print(session);
        }
        if (Keyring* rx = layer.GetRxKeyRoll()) {
            session->Printf("\nRx key:\n");
            rx->Print(session);
        }
    } else if (std::strcmp(word, "debug") == 0) {
        // Takes the full argc and argv, not rest and words, because EncDebugCommand counts from
        // the command name.
        EncDebugCommand(layer.GetTrace(), session, argc, argv, kUsage);
    } else {
        session->Printf("%s", kUsage);
    }
}

}  // namespace Corvane
