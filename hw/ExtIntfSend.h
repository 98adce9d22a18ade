// The block helpers behind ExtIntf's event operations (private to hw/ExtIntf*.cpp). A
// receiver of 0 is an absent chain device: nothing is sent and the result is 0. An exchange
// that no handler took (counted by the board's send) answers 0 too, never its own argument.
#pragma once

#include "hw/ExtIntf.h"

namespace Corvane {

namespace ExtIntfDetail {
enum BoardType : int { kZenta = 1, kPellam = 4, kOstro = 6 };
// A flag travels as one byte.
inline uint8_t Flag(bool on)
{
    return on ? 1 : 0;
}
}  // namespace ExtIntfDetail

template <typename T>
T ExtIntf::Ask(int event, int receiver, Slot<T> slot)
{
    if (!receiver)
        return T{};
    EventBlock block;
    Send(event, receiver, &block);
    return block.Get(slot);
}

template <typename T>
void ExtIntf::Tell(int event, int receiver, Slot<T> slot, T value)
{
    if (!receiver)
        return;
    EventBlock block;
    block.Set(slot, value);
    Send(event, receiver, &block);
}

template <typename A, typename R>
R ExtIntf::Exchange(int event, int receiver, Slot<A> arg, A value, Slot<R> result)
{
    if (!receiver)
        return R{};
    EventBlock block;
    block.Set(arg, value);
    if (!Send(event, receiver, &block))
        return R{};
    return block.Get(result);
}

}  // namespace Corvane
