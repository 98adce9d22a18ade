// RemoteStateNotifier: the process-wide "the remote is up" flag that the beam selector
// follows. One subscriber (the last to subscribe wins) is told each change of the state,
// never a repeat.
//
// Main thread only.
#pragma once

#include "runtime/Callback.h"

namespace Corvane {

class RemoteStateNotifier {
public:
    static RemoteStateNotifier& Instance();

    // Installs the subscriber (a reference is kept, the previous one released); the
    // current state.
    bool Subscribe(CallbackBuffer1<bool>* subscriber);
    void Set(bool up);
    bool Get() const { return m_state; }
    bool HasSubscriber() const { return m_subscriber.Get() != nullptr; }
    // Back to the start: state false, no subscriber (tests).
    void ResetForTest();

private:
    RemoteStateNotifier() = default;

    CallbackRef<CallbackBuffer1<bool>> m_subscriber;
    bool m_state = false;
};

}  // namespace Corvane
