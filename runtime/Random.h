// The C library's pseudo-random numbers, for spreading work (rate-control jitter). Never use
// these for keys, salts or anything an attacker must not guess.
#pragma once

namespace Corvane {

// rand (): 0 to RAND_MAX.
int Random();

}  // namespace Corvane
