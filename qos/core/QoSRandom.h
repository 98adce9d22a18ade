// The one source of pseudo-random draws of the QoS scheduler: the phase of a new rate slice,
// the child that a unit's full pass visits first, the bonus loop's first requester. It is
// the C library's rand () unless a test installs its own source, so that every draw of the
// scheduler can be scripted. Never use it for anything an attacker must not guess.
#pragma once

namespace Corvane {
namespace QoS {

// A source of draws from 0 to RAND_MAX (2147483647 here and on the board).
using RandomSource = int (*)();

// One draw from the installed source.
int Random();

// Installs a source (null restores rand ()) and returns the one it replaces.
RandomSource SetRandomSource(RandomSource source);

}  // namespace QoS
}  // namespace Corvane
