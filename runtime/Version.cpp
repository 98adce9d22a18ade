#include "runtime/Version.h"

#include "sorvik/BuildVersion.h"

namespace Corvane {

static const int s_version_numbers[] = {SORVIK_VERSION_MAJOR, SORVIK_VERSION_MINOR,
                                        SORVIK_VERSION_PATCH, SORVIK_VERSION_TWEAK};
static const int s_version_count = sizeof s_version_numbers / sizeof s_version_numbers[0];

int GetVersionNumber(int i)
{
    return (i >= 0 && i < s_version_count) ? s_version_numbers[i] : -1;
}

int GetVersionNumberCount()
{
    return s_version_count;
}

}  // namespace Corvane
