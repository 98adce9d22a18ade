/*
 * Passes changes of one stored flag to at most one subscriber, which learns the starting value
 * from Subscribe's return, not from a call.
 */
#include "oob/RemoteStateNotifier.h"

namespace Corvane {

RemoteStateNotifier& RemoteStateNotifier::Instance()
{
    static RemoteStateNotifier notifier;
    return notifier;
}

bool RemoteStateNotifier::Subscribe(CallbackBuffer1<bool>* subscriber)
{
    m_subscriber = subscriber;
    return m_in_network;
}

void RemoteStateNotifier::Unsubscribe(CallbackBuffer1<bool>* subscriber)
{
    if (m_subscriber.Get() == subscriber)
        m_subscriber.Reset();
}

void RemoteStateNotifier::Set(bool in_network)
{
    if (in_network == m_in_network)
        return;
    // Stored before the call, so a subscriber that reads Get in its callback sees the new state.
    m_in_network = in_network;
    m_subscriber.Invoke(in_network);
}

void RemoteStateNotifier::ResetForTest()
{
    m_in_network = false;
    m_subscriber.Reset();
}

}  // namespace Corvane
