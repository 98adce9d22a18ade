#include "runtime/Random.h"

#include <cstdlib>

namespace Corvane {

int Random()
{
    return rand();
}

}  // namespace Corvane
