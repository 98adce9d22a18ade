// The program's name and the texts fixed when it is built: the build comment, the build
// label and the build information banner. The console's "version" and "status" commands and
// the command line's --version print them. Each text is a build setting with the default
// below; a build passes its own with, for example,
//   -DSORVIK_BUILD_LABEL='"KZQ-14_0_2_7-Build-22"'
#pragma once

#ifndef SORVIK_BUILD_COMMENT
#define SORVIK_BUILD_COMMENT "Final_Build"
#endif
#ifndef SORVIK_BUILD_LABEL
#define SORVIK_BUILD_LABEL "KZQ-14_0_2_7-Build-21"
#endif
#ifndef SORVIK_BUILD_INFO
#define SORVIK_BUILD_INFO "sorvik " SORVIK_BUILD_LABEL " (" SORVIK_BUILD_COMMENT "), compiler " __VERSION__
#endif

namespace Corvane {

// "sorvik". Never null.
const char* GetProgramName();

const char* GetBuildComment();
const char* GetBuildLabel();
// The build information banner (one line, no line end).
const char* GetBuildInfo();

}  // namespace Corvane
