// Blocking waits of the hardware sequences (a reference switched off, a settle time, then
// the next step). They go through one replaceable hook so that tests run them on a fake
// clock: the default sleeps; a test hook records the wait and returns at once.
#pragma once

namespace Corvane {

using WaitHook = void (*)(unsigned milliseconds);

// Waits the given time through the hook in place.
void WaitMilliseconds(unsigned milliseconds);
// Installs a hook (null restores the sleeping one) and returns the previous hook.
WaitHook SetWaitHook(WaitHook hook);

// The same for the short pauses between chip words (100 microseconds and the like).
using WaitMicrosecondsHook = void (*)(unsigned microseconds);
void WaitMicroseconds(unsigned microseconds);
WaitMicrosecondsHook SetWaitMicrosecondsHook(WaitMicrosecondsHook hook);

}  // namespace Corvane
