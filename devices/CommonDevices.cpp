#include "devices/CommonDevices.h"

#include "config/BoardIdentity.h"
#include "hw/DeviceIds.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"
#include "hw/ProcEntry.h"

namespace Corvane {
namespace {

constexpr char kFanDir[] = "/proc/fpga/fan/";
constexpr char kHdlcDir[] = "/proc/fpga/hdlc/";
ProcEntry s_fail_mask("fail-mask");
ProcEntry s_fan_speed("speed");
ProcEntry s_hdlc_address("address");

}  // namespace

// ---- Fan ----

FanCtrl::FanCtrl(BoardCtrl* owner, int device_id, int board_type)
    : BoardBlockCtrl(owner, device_id, board_type),
      m_timer("FAN_CTRL", [this](uint32_t) { OnTick(); })
{}

void FanCtrl::Fill(EventTable<FanCtrl>& table)
{
    table.Add(E_Event_SetMgr, &FanCtrl::OnSetMgr);
    table.Add(E_Event_IsFanOk, &FanCtrl::OnIsFanOk);
    table.Add(E_Event_AreAllFansOk, &FanCtrl::OnAreAllFansOk);
    table.Add(E_Event_GetFanValue, &FanCtrl::OnGetFanValue);
}

bool FanCtrl::ActivateTimer()
{
    return m_timer.StartOn(nullptr, kPeriodMs);
}

void FanCtrl::OnSetMgr(void* data)
{
    m_timer.StartOn(EventBlock::Read(data, ManagerEvent::kManager), kPeriodMs);
}

void FanCtrl::OnIsFanOk(void* data)
{
    uint32_t fan = EventBlock::Read(data, Slots::kWord0);
    uint32_t mask = 0;
    bool read = s_fail_mask.Get(kFanDir, &mask);
    bool ok = read && fan < 32 && (mask & (1u << fan)) == 0;
    EventBlock::Write(data, Slots::kByte0, uint8_t{ok});
}

void FanCtrl::OnAreAllFansOk(void* data)
{
    EventBlock fan_board;
    Send(E_Event_GetFanBoardOption, DEV_COMMON_EXT, fan_board.Data());
    uint32_t mask = 0;
    bool ok = fan_board.Get(Slots::kByte0) == 0 || (s_fail_mask.Get(kFanDir, &mask) && mask == 0);
    EventBlock::Write(data, Slots::kByte0, uint8_t{ok});
}

void FanCtrl::OnGetFanValue(void* data)
{
    uint32_t speed = 0;
    s_fan_speed.Get(kFanDir, &speed);
    EventBlock::Write(data, Slots::kWord0, speed);
}

void FanCtrl::OnTick()
{
    EventBlock block;
    if (Send(E_Event_GetTemperature, DEV_RX1_DIAG, block.Data()))
        m_temperature = block.Get(Slots::kFloat0);
}

// ---- HDLC address ----

void HdlcCtrl::Fill(EventTable<HdlcCtrl>& table)
{
    table.Add(E_Event_InitHdlcAddress, &HdlcCtrl::OnInitAddress);
    table.Add(E_Event_SetHdlcAddress, &HdlcCtrl::OnSetAddress);
}

bool HdlcCtrl::Reload(Options* options)
{
    TableCtrl::Reload(options);
    WriteSerialAddress();
    return true;
}

void HdlcCtrl::OnInitAddress(void*)
{
    WriteSerialAddress();
}

void HdlcCtrl::OnSetAddress(void* data)
{
    s_hdlc_address.Set(kHdlcDir, EventBlock::Read(data, Slots::kWord0) & 0xFFFF);
}

void HdlcCtrl::WriteSerialAddress()
{
    s_hdlc_address.Set(kHdlcDir, static_cast<uint32_t>(GetSerialNumber()) & 0xFFFF);
}

// ---- Antenna pointer ----

AntennaPointerCtrl::AntennaPointerCtrl(BoardCtrl* owner, int device_id, int board_type)
    : BoardBlockCtrl(owner, device_id, board_type),
      m_timer("ANTENNA_POINTER", [this](uint32_t) { ++m_ticks; })
{}

void AntennaPointerCtrl::Fill(EventTable<AntennaPointerCtrl>& table)
{
    table.Add(E_Event_SetMgr, &AntennaPointerCtrl::OnSetMgr);
    table.Add(E_Event_AntennaPointerTick, &AntennaPointerCtrl::OnTick);
}

bool AntennaPointerCtrl::ActivateTimer()
{
    return m_timer.StartOn(m_manager, kPeriodMs);
}

void AntennaPointerCtrl::OnSetMgr(void* data)
{
    m_manager = EventBlock::Read(data, ManagerEvent::kManager);
}

}  // namespace Corvane
