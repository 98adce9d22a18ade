#include "console/BuildInfo.h"

namespace Corvane {

const char* GetProgramName()
{
    return "sorvik";
}

const char* GetBuildComment()
{
    return SORVIK_BUILD_COMMENT;
}

const char* GetBuildLabel()
{
    return SORVIK_BUILD_LABEL;
}

const char* GetBuildInfo()
{
    return SORVIK_BUILD_INFO;
}

}  // namespace Corvane
