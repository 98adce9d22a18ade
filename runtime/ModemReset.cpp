#include "runtime/ModemReset.h"

#include "runtime/Print.h"

namespace Corvane {

namespace {

ModemResetHandler g_handler = nullptr;

}  // namespace

void RequestModemReset(int kind)
{
    if (g_handler)
        g_handler(kind);
    else
        PrintLevel(0, "Modem reset %d requested, no handler installed\n", kind);
}

ModemResetHandler SetModemResetHandler(ModemResetHandler handler)
{
    ModemResetHandler previous = g_handler;
    g_handler = handler;
    return previous;
}

}  // namespace Corvane
