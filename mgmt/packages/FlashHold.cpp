#include "mgmt/packages/FlashHold.h"

#include <cstdint>
#include <deque>
#include <utility>

namespace Corvane {

namespace {

struct HoldState {
    int32_t installations = 0;
    bool hold = false;
    std::deque<Callback> untilEnd;
    std::deque<Callback> untilReleased;
};

HoldState& State()
{
    static HoldState state;
    return state;
}

}  // namespace

bool FlashHold::InProgress()
{
    return State().installations > 0;
}

bool FlashHold::HoldRequested()
{
    return State().hold;
}

bool FlashHold::Begin()
{
    ++State().installations;
    return true;
}

bool FlashHold::End()
{
    HoldState& state = State();
    if (state.installations == 0)
        return false;
    if (--state.installations == 0) {
        std::deque<Callback> waiting;
        waiting.swap(state.untilEnd);
        for (Callback& callback : waiting) {
            state.hold = false;
            callback.Invoke();
        }
    }
    return true;
}

void FlashHold::RequestHold()
{
    State().hold = true;
}

bool FlashHold::ReleaseHold()
{
    HoldState& state = State();
    if (!state.hold)
        return false;
    state.hold = false;
    std::deque<Callback> waiting;
    waiting.swap(state.untilReleased);
    for (Callback& callback : waiting)
        callback.Invoke();
    return true;
}

bool FlashHold::DeferUntilEnd(const Callback& callback)
{
    HoldState& state = State();
    if (state.installations <= 0)
        return false;
    state.untilEnd.push_back(callback);
    return true;
}

bool FlashHold::DeferUntilReleased(const Callback& callback)
{
    HoldState& state = State();
    if (!state.hold)
        return false;
    state.untilReleased.push_back(callback);
    return true;
}

int FlashHold::Withdraw(const Callback& callback)
{
    if (!callback)
        return 0;
    HoldState& state = State();
    int taken = 0;
    for (std::deque<Callback>* queue : {&state.untilEnd, &state.untilReleased})
        for (auto it = queue->begin(); it != queue->end();) {
            if (it->Get() == callback.Get()) {
                it = queue->erase(it);
                ++taken;
            } else {
                ++it;
            }
        }
    return taken;
}

}  // namespace Corvane
