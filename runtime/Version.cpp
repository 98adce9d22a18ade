#include "runtime/Version.h"

namespace Corvane {

static const int s_version_numbers[] = {14, 0, 2, 7};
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
