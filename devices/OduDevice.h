// The outdoor unit's supplies and references: the transmit side (device 16) and the
// receive side (32), over the CPLD's files under /proc/cpld/ and the LNB supply
// regulator's attributes (/sys/bus/i2c/devices/0-0008/).
//
// Both sides answer the outdoor-unit events; what only one side does:
// - transmit: 387 E_Event_RestartTxReference (10 and 50 MHz off, 1 s, 10 MHz on), 388
//   E_Event_SetTxSspaSwitch (misc2/tx-amps-en), 407 E_Event_SetTxRefClock (board 6 stores
//   the clock and applies the 10 MHz state again with it);
// - receive: 426 E_Event_SetLnbVoltage (0 clears enb; else vsel = clamp(V - 12, 0, 15) and
//   enb 1), 427/428 the 22 kHz tone (ent).
// Shared: 376/386 the transmit 10 MHz reference (tx/ifl-10m-en; on board 6 tx/ref-10-on or
// tx/ref-50-on by the stored clock), 377/378 tx/ifl-pwr-en, 380/381 the LNB supply (enb),
// 382/383 rx/ifl-10m-en, 379 the LNB voltage (0 while enb is 0, else 12 + vsel), 384
// tx/external-disable, 385 (model 132 writes 1 - flag to tx/external-disable), 412 (model
// 146 writes word 0 to /proc/fpga/odu/tx-27mhz-tone), 413 tx/ifl-pwr-sts (16 bits).
#pragma once

#include <cstdint>

#include "devices/BoardBlock.h"
#include "hw/DeviceIds.h"

namespace Corvane {

class OduCtrl : public BoardBlockCtrl<OduCtrl> {
public:
    static constexpr uint32_t kRef10MHz = 10000000;
    static constexpr uint32_t kRef50MHz = 50000000;

    using BoardBlockCtrl::BoardBlockCtrl;
    void Fill(EventTable<OduCtrl>& table);
    bool IsTransmitSide() const { return GetDeviceId() == DEV_TX_ODU; }
    uint32_t GetRefClock() const { return m_ref_clock; }

private:
    void OnSetTxIfl10MHz(void* data);
    void OnGetTxIfl10MHz(void* data);
    void OnSetTxIflDC(void* data);
    void OnGetTxIflDC(void* data);
    void OnGetLnbVoltage(void* data);
    void OnGetRxIflDC(void* data);
    void OnSetRxIflDC(void* data);
    void OnGetRxIfl10MHz(void* data);
    void OnSetRxIfl10MHz(void* data);
    void OnGetTxExternalDisable(void* data);
    void OnSetTxKeyLineHold(void* data);
    void OnRestartTxReference(void* data);
    void OnSetTxSspaSwitch(void* data);
    void OnSetTxRefClock(void* data);
    void OnSetTx27MHzTone(void* data);
    void OnGetOdu12VPowerGood(void* data);
    void OnSetLnbVoltage(void* data);
    void OnGetLnbTone(void* data);
    void OnSetLnbTone(void* data);

    // The transmit 10 MHz reference output on or off (by the stored clock on board 6).
    void ApplyTxReference(bool on);

    uint32_t m_ref_clock = kRef10MHz;
    bool m_tx_reference_on = false;
};

class OduDevice : public BoardBlockDevice<OduCtrl> {
public:
    using BoardBlockDevice::BoardBlockDevice;
};

}  // namespace Corvane
