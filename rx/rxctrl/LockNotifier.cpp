#include "rx/rxctrl/LockNotifier.h"

#include <algorithm>

namespace Corvane {

LockNotifier::~LockNotifier()
{
    ResetForTest();
}

void LockNotifier::Subscribe(CallbackBuffer1<bool>* callback)
{
    if (!callback)
        return;
    callback->AddRef();
    m_subscribers.push_front(callback);
}

void LockNotifier::Unsubscribe(CallbackBuffer1<bool>* callback)
{
    auto it = std::find(m_subscribers.begin(), m_subscribers.end(), callback);
    if (it == m_subscribers.end())
        return;
    m_subscribers.erase(it);
    callback->Release();
}

void LockNotifier::Set(bool value)
{
    if (value == m_value)
        return;
    m_value = value;
    // A subscriber may unsubscribe itself while called: walk a copy, each held meanwhile.
    std::list<CallbackBuffer1<bool>*> calls(m_subscribers);
    for (CallbackBuffer1<bool>* callback : calls)
        callback->AddRef();
    for (CallbackBuffer1<bool>* callback : calls) {
        callback->Invoke(value);
        callback->Release();
    }
}

void LockNotifier::ResetForTest()
{
    m_value = false;
    for (CallbackBuffer1<bool>* callback : m_subscribers)
        callback->Release();
    m_subscribers.clear();
}

LockNotifier& DemodLockNotifier()
{
    static LockNotifier notifier;
    return notifier;
}

LockNotifier& ModemLockNotifier()
{
    static LockNotifier notifier;
    return notifier;
}

}  // namespace Corvane
