/*
 * Holds two independent flags in file-local plain variables; setting one leaves the other alone,
 * and no access takes a lock.
 */
#include "crypto/FipsMode.h"

namespace Corvane {

namespace {

bool s_fips_mode = false;
bool s_fips_error_state = false;

}  // namespace

bool IsFipsMode()
{
    return s_fips_mode;
}

void SetFipsMode(bool on)
{
    s_fips_mode = on;
}

bool IsFipsErrorState()
{
    return s_fips_error_state;
}

void SetFipsErrorState(bool on)
{
    s_fips_error_state = on;
}

}  // namespace Corvane
