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

// The mask of hw/'s debugging commands: every named level, not in the FIPS error state.
constexpr uint32_t kHwDebugCommandMask = 0xeffffffeu;

}  // namespace Corvane
