#include "mgmt/packages/FlashHold.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

namespace Corvane {

namespace {

struct HoldState {
    int32_t installations = 0;
    bool hold = false;
    std::deque<Callback> untilEnd;
    std::deque<Callback> untilReleased;
    // The queues End and ReleaseHold are running (a callback may end another queue), so
    // that Withdraw reaches what is still to run there too.
    std::vector<std::deque<Callback>*> running;
};

HoldState& State()
{
    static HoldState state;
    return state;
}

// Runs and drops every callback of the queue in order; callbacks queued meanwhile wait for
// the next run. A withdrawn callback is emptied in place and skipped.
void RunQueue(HoldState& state, std::deque<Callback>& queue, bool clear_hold)
{
    std::deque<Callback> waiting;
    waiting.swap(queue);
    state.running.push_back(&waiting);
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        Callback callback = std::move(waiting[i]);
        if (!callback)
            continue;
        if (clear_hold)
            state.hold = false;
        callback.Invoke();
    }
    state.running.pop_back();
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
    if (--state.installations == 0)
        RunQueue(state, state.untilEnd, true);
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
    RunQueue(state, state.untilReleased, false);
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
    for (std::deque<Callback>* queue : state.running)
        for (Callback& queued : *queue)
            if (queued && queued.Get() == callback.Get()) {
                queued.Reset();
                ++taken;
            }
    return taken;
}

}  // namespace Corvane
