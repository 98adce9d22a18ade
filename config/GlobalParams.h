// The process-wide parameter tables and the software version text.
//
// The global registry holds, in this order, the categories GLOBAL, SECURITY, SPOOF, TUNNEL,
// LL, PAD, MOBILE and TELNET (each loaded from the option group of that name); the
// console's "params" command runs its Command. A second registry holds the one category
// PACKET_SOCKET (rx_bytes, tx_bytes) behind the console's "stats" command.
//
// Both are built during static initialisation, with their defaults in force, and at that
// time the levelled print hook and its spare twin become GlobalTraceLevelHook: until the
// console installs its own hooks, levelled messages reach standard error only when their
// level is at most GLOBAL debug_level (default 3).
#pragma once

#include <cstdarg>

#include "config/ParamSet.h"
#include "runtime/String.h"

namespace Corvane {

ParamRegistry& GetGlobalParams();
ParamRegistry& GetGlobalStats();

// GLOBAL debug_level, the global trace level that the console's "tlev" shows and sets.
int GetGlobalTraceLevel();
void SetGlobalTraceLevel(int level);

// Writes the message through the standard-error print hook when level <= the global trace
// level (a signed comparison); otherwise drops it and returns 0.
int GlobalTraceLevelHook(int level, const char* fmt, va_list args);

// The version text, the runtime's version numbers joined by '.', shared.
string GetSoftwareVersion();

}  // namespace Corvane
