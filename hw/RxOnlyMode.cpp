/*
 * Merges the owners' requests into one on/off state and reports its transitions. Enter and Leave
 * update the owner bits and then call Turn; Force calls Turn without touching the bits, so the
 * state and the owner list can differ until a later request.
 */
#include "hw/RxOnlyMode.h"

#include "config/BoardIdentity.h"
#include "hw/BoardCtrl.h"
#include "hw/ExtIntf.h"
#include "runtime/Print.h"

namespace Corvane {

RxOnlyMode& RxOnlyMode::Instance()
{
    static RxOnlyMode mode;
    return mode;
}

void RxOnlyMode::Subscribe(CallbackBuffer1<bool>* subscriber)
{
    m_subscriber.Reset(subscriber);
    m_ready = true;
}

void RxOnlyMode::Unsubscribe(CallbackBuffer1<bool>* subscriber)
{
    // The comparison stops a subscriber that was already replaced from removing its successor. The
    // mode stays ready.
    if (subscriber && m_subscriber.Get() == subscriber)
        m_subscriber.Reset();
}

bool RxOnlyMode::ExternalHold() const
{
    if (GetModelNumber() != 129)
        return false;
    BoardCtrl* board = BoardCtrl::Instance();
    ExtIntf* ext = board ? board->GetExtIntf() : nullptr;
    return ext && ext->GetTxExternalDisable();
}

void RxOnlyMode::Trace(uint32_t module) const
{
    PrintLevel(4, "\nRxOnly Mode::%s Owner List:0x%x Requested Module:%d\n", m_on ? "On" : "Off",
               m_owners, static_cast<int>(module));
}

void RxOnlyMode::Refuse(uint32_t module) const
{
    Trace(module);
    PrintLevel(0, "\nRemote can not exit from Rx Only Mode\n");
}

void RxOnlyMode::Turn(bool on)
{
    if (m_on == on)
        return;
    // Stored before the callback runs, so a subscriber that calls IsOn sees the new state.
    m_on = on;
    m_subscriber.Invoke(on);
}

void RxOnlyMode::Enter(uint32_t owner)
{
    if (!m_ready)
        return;
    m_owners |= owner;
    Turn(true);
    Trace(owner);
}

void RxOnlyMode::Leave(uint32_t owner)
{
    if (!m_ready)
        return;
    // The bit goes even if the hold then refuses. With owners 0x5, Leave(0x4) leaves 0x1 and the
    // mode stays on.
    m_owners &= ~owner;
    if (ExternalHold()) {
        Refuse(owner);
        return;
    }
    if (m_owners == 0)
        Turn(false);
    Trace(owner);
}

void RxOnlyMode::Force(bool on)
{
    if (!m_ready)
        return;
    if (!on && ExternalHold()) {
        Refuse(RXONLY_MODULE_CONSOLE);
        return;
    }
    Turn(on);
    Trace(RXONLY_MODULE_CONSOLE);
}

void RxOnlyMode::ResetForTest()
{
    m_owners = 0;
    m_on = false;
    m_ready = false;
    m_subscriber.Reset();
}

}  // namespace Corvane
