// What every fuzz target uses to report a broken property: a failed check aborts, which
// libFuzzer records as a crash with the input that caused it.
#pragma once

#include <cstdlib>

inline void Check(bool ok)
{
    if (!ok)
        abort();
}
