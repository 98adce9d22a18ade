#include "oob/layer/RemoteStateNotifier.h"

namespace Corvane {

RemoteStateNotifier& RemoteStateNotifier::Instance()
{
    static RemoteStateNotifier notifier;
    return notifier;
}

bool RemoteStateNotifier::Subscribe(CallbackBuffer1<bool>* subscriber)
{
    m_subscriber = CallbackRef<CallbackBuffer1<bool>>(subscriber);
    return m_state;
}

void RemoteStateNotifier::Set(bool up)
{
    if (up == m_state)
        return;
    m_state = up;
    if (CallbackBuffer1<bool>* subscriber = m_subscriber.Get())
        subscriber->Invoke(up);
}

void RemoteStateNotifier::ResetForTest()
{
    m_subscriber = CallbackRef<CallbackBuffer1<bool>>();
    m_state = false;
}

}  // namespace Corvane
