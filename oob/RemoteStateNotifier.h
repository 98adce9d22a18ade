// RemoteStateNotifier: the process-wide notice of the remote's in-network state. The
// out-of-band layer sets it from its periodic check; one subscriber (the beam selector)
// hears every change. Subscribe replaces the subscriber and returns the current state, so
// a subscriber knows where it stands without waiting for the next change.
//
// Main thread only.
#pragma once

#include "runtime/Callback.h"

namespace Corvane {

class RemoteStateNotifier {
public:
    static RemoteStateNotifier& Instance();

    // Installs the only subscriber (a reference is kept, the previous one released; null
    // removes it) and returns the current state.
    bool Subscribe(CallbackBuffer1<bool>* subscriber);
    // Withdraws the subscriber when it is the current one.
    void Unsubscribe(CallbackBuffer1<bool>* subscriber);
    // Stores the state; the subscriber is called only when it changed.
    void Set(bool in_network);
    bool Get() const { return m_in_network; }
    bool HasSubscriber() const { return m_subscriber.Get() != nullptr; }

    // False, no subscriber (tests).
    void ResetForTest();

private:
    RemoteStateNotifier() = default;

    bool m_in_network = false;
    CallbackRef<CallbackBuffer1<bool>> m_subscriber;
};

}  // namespace Corvane
