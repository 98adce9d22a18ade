/*
 * Writes the program's version and FIPS state to any Writable; the console handler passes its
 * session as that output and returns 0.
 */
#include "crypto/FipsStatus.h"

#include "config/GlobalParams.h"
#include "console/BuildInfo.h"
#include "console/Session.h"
#include "crypto/core/FipsMode.h"

namespace Corvane {

void WriteFipsStatus(Writable* out)
{
    out->Printf("%s %s\n", GetProgramName(), GetSoftwareVersion().Text());
    out->Printf(IsFipsMode() ? "FIPS mode on\n" : "Not in FIPS mode\n");
    if (IsFipsErrorState())
        out->Printf("Error Status mode: %s", GetFipsErrorText().Text());
}

int ShowFipsStatus(void*, Console::Session* session, int, char**)
{
    WriteFipsStatus(session);
    return 0;
}

}  // namespace Corvane
