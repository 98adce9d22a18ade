// The console command "status": the program's name and version, the FIPS mode and, in the
// error state, the reasons:
//   "%s %s\n"  "FIPS mode on\n" | "Not in FIPS mode\n"  ["Error Status mode: %s" - no line end]
#pragma once

namespace Corvane {
namespace Console {
class Session;
}
class Writable;

void WriteFipsStatus(Writable* out);
// The handler; main's command table and the error stack register it.
int ShowFipsStatus(void* context, Console::Session* session, int argc, char** argv);

}  // namespace Corvane
