// The process-wide extras options: the side options file sorvik_extras.opt of the fixed
// directory /etc/corvane/sorvik (on the board's file system; it does not follow
// CORVANE_ROOT). The stack manager loads it at its first initialisation (LoadExtrasOptions);
// components that keep state across restarts there (the manual location) read and write it.
//
// Main thread only.
#pragma once

#include "config/FileOptions.h"

namespace Corvane {

// "/etc/corvane/sorvik", and the file in it.
extern const char kExtrasDirectory[];
extern const char kExtrasFileName[];  // "sorvik_extras.opt"

FileOptions& ExtrasOptions();
// The file's path under the system root.
std::string ExtrasOptionsPath();
// Loads the file into ExtrasOptions; when it cannot be loaded the options are left empty
// with no error. Returns whether the file loaded.
bool LoadExtrasOptions();

}  // namespace Corvane
