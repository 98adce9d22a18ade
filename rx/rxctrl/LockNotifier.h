// The two process-wide lock notifiers: the demodulator lock (DemodLockNotifier) and the
// modem lock, NCR and frame (ModemLockNotifier). Each holds its current value (false at
// start) and a list of subscribers, newest first. Only the receive control's acquisition
// step writes them (Set), and a subscriber is called, synchronously, only when the value
// changes, with the new value.
//
// Subscribe takes a reference on the callback; Unsubscribe removes it and drops that
// reference. Main thread only.
#pragma once

#include <list>

#include "runtime/Callback.h"

namespace Corvane {

class LockNotifier {
public:
    LockNotifier() = default;
    ~LockNotifier();
    LockNotifier(const LockNotifier&) = delete;
    LockNotifier& operator=(const LockNotifier&) = delete;

    void Subscribe(CallbackBuffer1<bool>* callback);
    void Unsubscribe(CallbackBuffer1<bool>* callback);
    bool GetValue() const { return m_value; }
    // Stores the value; on a change calls every subscriber with it.
    void Set(bool value);
    // Back to false with no subscribers (tests).
    void ResetForTest();

private:
    bool m_value = false;
    std::list<CallbackBuffer1<bool>*> m_subscribers;
};

LockNotifier& DemodLockNotifier();
LockNotifier& ModemLockNotifier();

}  // namespace Corvane
