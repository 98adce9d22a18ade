// Receive-only mode: the one process-wide switch that keeps the remote from transmitting
// while it stays in the network as a receiver. Each requester owns one bit and the mode
// stays on while any owner holds it:
//   0x1 the control plane, while the external Tx-disable input is asserted;
//   0x4 the beam selector; 0x8 the modem control (device event 50).
// The console's forced toggle is module 2 and owns no bit.
//
// The mode does nothing to the transmitter itself: it tells its one subscriber (the last to
// subscribe wins) of every on/off transition, synchronously, never twice with the same
// value. Until a subscriber is installed requests are ignored (no bit recorded).
//
// External hold: leaving (or forcing off) on a model 129 board while the modem control
// reports the external Tx-disable input asserted writes the trace line and
// "\nRemote can not exit from Rx Only Mode\n" (level 0) and changes no state (a leave still
// clears its own bit). Every request that finds the mode ready writes (level 4)
// "\nRxOnly Mode::%s Owner List:0x%x Requested Module:%d\n".
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runtime/Callback.h"

namespace Corvane {

enum RxOnlyOwner : uint32_t {
    RXONLY_OWNER_TX_DISABLE_INPUT = 0x1,
    RXONLY_MODULE_CONSOLE = 0x2,
    RXONLY_OWNER_BEAM_SELECTOR = 0x4,
    RXONLY_OWNER_MODEM_CONTROL = 0x8,
};

class RxOnlyMode {
public:
    static RxOnlyMode& Instance();

    // Installs the only subscriber (a reference is kept, the previous one released) and
    // makes the mode ready.
    void Subscribe(CallbackBuffer1<bool>* subscriber);
    // Withdraws the subscriber when it is the current one.
    void Unsubscribe(CallbackBuffer1<bool>* subscriber);
    void Enter(uint32_t owner);
    void Leave(uint32_t owner);
    void Force(bool on);

    bool IsOn() const { return m_on; }
    bool IsReady() const { return m_ready; }
    uint32_t GetOwners() const { return m_owners; }

    // Back to the state of the first Instance call (tests).
    void ResetForTest();

private:
    RxOnlyMode() = default;

    // True when the external Tx-disable input holds the mode on (model 129 only).
    bool ExternalHold() const;
    void Trace(uint32_t module) const;
    void Refuse(uint32_t module) const;
    void Turn(bool on);

    uint32_t m_owners = 0;
    bool m_on = false;
    bool m_ready = false;
    CallbackRef<CallbackBuffer1<bool>> m_subscriber;
};

}  // namespace Corvane
