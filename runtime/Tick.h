// The program's millisecond tick: an unsigned 32-bit count that starts near 0 when start-up
// calls InitTick (0) and wraps. All timer arithmetic uses unsigned differences of ticks, so
// the wrap is harmless. The tick is the time of day in milliseconds (CurrentClock, see
// runtime/Clock.h) less a process-wide base; SetSystemTime and SlewSystemTime are the only
// ways the program sets the clock, and they move the base so that the tick runs on without
// a jump.
#pragma once

#include <cstdint>
#include <ctime>

namespace Corvane {

// ((seconds * 1000 + microseconds / 1000) of the clock, truncated to 32 bits) - base.
uint32_t GetTick();

// The base becomes the clock's current millisecond count + k, so that the tick counts from
// this moment (reading 0 - k now). Returns the tick before the change.
uint32_t InitTick(uint32_t k);

// Sets the clock to the given seconds (microseconds 0); when that succeeds the tick keeps
// the value it had just before. Returns the clock's result (0, or -1 with errno).
int SetSystemTime(time_t seconds);

// Slews the clock by (seconds - current seconds); when the request succeeds the tick is
// re-based as for SetSystemTime. Returns the clock's result (0, or -1 with errno; EINVAL
// when the difference is too large to slew).
int SlewSystemTime(time_t seconds);

}  // namespace Corvane
