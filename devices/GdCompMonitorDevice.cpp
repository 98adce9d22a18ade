#include "devices/GdCompMonitorDevice.h"

#include "hw/DeviceIds.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"

namespace Corvane {

GdCompMonitorCtrl::GdCompMonitorCtrl(BoardCtrl* owner, int device_id, int board_type)
    : BoardBlockCtrl(owner, device_id, board_type),
      m_timer("GD_COMP_MONITOR", [this](uint32_t) { OnTick(); })
{}

void GdCompMonitorCtrl::Fill(EventTable<GdCompMonitorCtrl>& table)
{
    table.Add(E_Event_SetMgr, &GdCompMonitorCtrl::OnSetMgr);
    table.Add(E_Event_ActivateGdComp, &GdCompMonitorCtrl::OnActivate);
}

bool GdCompMonitorCtrl::ActivateTimer()
{
    return m_timer.StartOn(nullptr, kPeriodMs);
}

void GdCompMonitorCtrl::OnSetMgr(void* data)
{
    m_timer.StartOn(EventBlock::Read(data, ManagerEvent::kManager), kPeriodMs);
}

void GdCompMonitorCtrl::OnTick()
{
    if (!m_armed)
        return;
    m_armed = false;
    EventBlock block;
    Send(E_Event_InitCompMonitor, DEV_RX1_STV0900, block.Data());
}

}  // namespace Corvane
