#include "pki/console/X509Command.h"

#include <cstring>

#include "console/Command.h"
#include "console/Session.h"
#include "pki/CaHandler.h"

namespace Corvane {

namespace {

// The words that write files, change the trust material or replace the key.
bool ChangesTheUnit(int argc, char** argv)
{
    if (argc < 2)
        return false;
    if (strcmp(argv[1], "clear") == 0 || strcmp(argv[1], "key_gen") == 0)
        return true;
    return strcmp(argv[1], "csr") == 0 && argc >= 3 && strcmp(argv[2], "save") == 0;
}

}  // namespace

int X509ConsoleCommand(void* context, Console::Session* session, int argc, char** argv)
{
    if (!session->RequireCSP())
        return 0;
    CaHandler* handler = static_cast<CaHandler*>(context);
    if (!handler) {
        session->Printf("CA handler is NULL\n");
        return 0;
    }
    if (ChangesTheUnit(argc, argv) && session->GetUserLevel() != Console::kLevelAdmin) {
        char word[] = "x509";
        char* usage[] = {word};
        return handler->ConsoleCommand(session, 1, usage);
    }
    return handler->ConsoleCommand(session, argc, argv);
}

Console::Command* RegisterX509Command(CaHandler* handler)
{
    Console::Command* command = Console::RootCommand()->FindChild("x509");
    if (command)
        return command;
    return Console::AddCommand(kX509CommandMask, X509ConsoleCommand, handler, "x509",
                               "Manage X509 Certificates and RSA keys", false);
}

}  // namespace Corvane
