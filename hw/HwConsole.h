// The console seam of hw/: the console (console/) sits above hw/ (it needs OpenSSL), so
// hw/ registers its commands ("dumpreg", "evtmgr") through this hook, which the hw console
// library fills at start-up (hw/console/HwCommands.h, InstallHwConsole). The command bodies
// live here and print to a Writable, so they run, and are tested, in every build. Without
// a registrar a registration does nothing.
#pragma once

#include <cstdint>

namespace Corvane {

class Writable;

using HwCommandBody = void (*)(void* context, Writable& out, int argc, char** argv);
using HwCommandRegistrar = void (*)(const char* name, const char* help, uint32_t mask,
                                    bool debug_only, HwCommandBody body, void* context);

// Installs the registrar (null removes it) and returns the previous one.
HwCommandRegistrar SetHwCommandRegistrar(HwCommandRegistrar registrar);
// True when a registrar took the command.
bool RegisterHwCommand(const char* name, const char* help, uint32_t mask, bool debug_only,
                       HwCommandBody body, void* context);

// Takes a command registered with that name and context out of the tree again (for commands
// of an object that may go before the process ends); without a withdrawer nothing happens.
using HwCommandWithdrawer = void (*)(const char* name, void* context);
HwCommandWithdrawer SetHwCommandWithdrawer(HwCommandWithdrawer withdrawer);
void WithdrawHwCommand(const char* name, void* context);

// What the session printing to out may do, for commands that offer more in debug mode or
// change the unit's state only for an admin; the hw console library installs the query
// (none: neither).
constexpr uint32_t kHwSessionDebug = 1;
constexpr uint32_t kHwSessionAdmin = 2;
using HwSessionQuery = uint32_t (*)(Writable& out);
HwSessionQuery SetHwSessionQuery(HwSessionQuery query);
bool IsHwDebugSession(Writable& out);
bool IsHwAdminSession(Writable& out);

// The mask of hw/'s debugging commands: every named level, not in the FIPS error state.
constexpr uint32_t kHwDebugCommandMask = 0xeffffffeu;

}  // namespace Corvane
