// The group-delay compensation monitor (device 45, board 4 only). 16 E_Event_SetMgr starts
// a 1000 ms periodic; 266 E_Event_ActivateGdComp (after a demodulator lock) arms it, and the
// next tick sends 242 E_Event_InitCompMonitor to the demodulator (43), once per activation.
#pragma once

#include <cstdint>

#include "devices/BoardBlock.h"

namespace Corvane {

class GdCompMonitorCtrl : public BoardBlockCtrl<GdCompMonitorCtrl> {
public:
    static constexpr uint32_t kPeriodMs = 1000;

    GdCompMonitorCtrl(BoardCtrl* owner, int device_id, int board_type);
    void Fill(EventTable<GdCompMonitorCtrl>& table);
    bool ActivateTimer();
    bool IsArmed() const { return m_armed; }

private:
    void OnSetMgr(void* data);
    void OnActivate(void*) { m_armed = true; }
    void OnTick();

    BlockTimer m_timer;
    bool m_armed = false;
};

class GdCompMonitorDevice : public BoardBlockDevice<GdCompMonitorCtrl, true> {
public:
    using BoardBlockDevice::BoardBlockDevice;
};

}  // namespace Corvane
