#include "hw/Wait.h"

#include <cerrno>
#include <ctime>

namespace Corvane {
namespace {

void Sleep(unsigned milliseconds)
{
    struct timespec left = {static_cast<time_t>(milliseconds / 1000),
                            static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void SleepMicroseconds(unsigned microseconds)
{
    struct timespec left = {static_cast<time_t>(microseconds / 1000000),
                            static_cast<long>(microseconds % 1000000) * 1000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

WaitHook s_hook = Sleep;
WaitMicrosecondsHook s_micro_hook = SleepMicroseconds;

}  // namespace

void WaitMilliseconds(unsigned milliseconds)
{
    s_hook(milliseconds);
}

WaitHook SetWaitHook(WaitHook hook)
{
    WaitHook previous = s_hook;
    s_hook = hook ? hook : Sleep;
    return previous;
}

void WaitMicroseconds(unsigned microseconds)
{
    s_micro_hook(microseconds);
}

WaitMicrosecondsHook SetWaitMicrosecondsHook(WaitMicrosecondsHook hook)
{
    WaitMicrosecondsHook previous = s_micro_hook;
    s_micro_hook = hook ? hook : SleepMicroseconds;
    return previous;
}

}  // namespace Corvane
