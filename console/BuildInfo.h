// The program's name and the texts fixed when it is built: the build comment, the build
// label and the build information banner. The console's "version" and "status" commands and
// the command line's --version print them. The label and the banner come from the build
// (generated/sorvik/BuildVersion.h: the project's version and the configuring machine); each
// text is a build setting that a build may override, for example
//   -DSORVIK_BUILD_COMMENT='"Test_Build"'
#pragma once

#include "sorvik/BuildVersion.h"

#ifndef SORVIK_BUILD_COMMENT
#define SORVIK_BUILD_COMMENT "Final_Build"
#endif
#ifndef SORVIK_BUILD_LABEL
#define SORVIK_BUILD_LABEL SORVIK_RELEASE_LABEL
#endif
#ifndef SORVIK_BUILD_INFO
#define SORVIK_BUILD_INFO SORVIK_BUILD_BANNER
#endif

namespace Corvane {

// "sorvik". Never null.
const char* GetProgramName();

const char* GetBuildComment();
const char* GetBuildLabel();
// The build information banner: "sorvik BUILD INFO:  built <date> <user> <tool-chain>
// <host>" (one line, no line end).
const char* GetBuildInfo();

}  // namespace Corvane
