// The common housekeeping devices of every board.
//
// FanDevice (11): 16 E_Event_SetMgr (manager in the pointer slot) starts a 1000 ms
// periodic that asks the diagnostics (37) for the board temperature (190); 238
// E_Event_IsFanOk (word 0: fan index) answers byte 0 = 1 when bit n of
// /proc/fpga/fan/fail-mask is clear; 239 E_Event_AreAllFansOk answers byte 0 = 1 when the
// mask is 0 or the board has no fan board (241 to the modem control); 240
// E_Event_GetFanValue answers /proc/fpga/fan/speed in word 0.
//
// HdlcDevice (12): its reload and 396 E_Event_InitHdlcAddress write the low 16 bits of the
// unit's serial number to /proc/fpga/hdlc/address; 397 E_Event_SetHdlcAddress writes word 0.
//
// AntennaPointerDevice (13, only while antenna pointing is on): 16 stores the manager,
// 398 E_Event_AntennaPointerTick counts; its periodic (100 ms) ticks the same count.
#pragma once

#include <cstdint>

#include "devices/BoardBlock.h"

namespace Corvane {

class FanCtrl : public BoardBlockCtrl<FanCtrl> {
public:
    static constexpr uint32_t kPeriodMs = 1000;

    FanCtrl(BoardCtrl* owner, int device_id, int board_type);
    void Fill(EventTable<FanCtrl>& table);
    bool ActivateTimer();
    // The last temperature the diagnostics answered (0 before the first).
    float GetLastTemperature() const { return m_temperature; }

private:
    void OnSetMgr(void* data);
    void OnIsFanOk(void* data);
    void OnAreAllFansOk(void* data);
    void OnGetFanValue(void* data);
    void OnTick();

    BlockTimer m_timer;
    float m_temperature = 0;
};

class HdlcCtrl : public BoardBlockCtrl<HdlcCtrl> {
public:
    using BoardBlockCtrl::BoardBlockCtrl;
    void Fill(EventTable<HdlcCtrl>& table);
    bool Reload(Options* options) override;

private:
    void OnInitAddress(void* data);
    void OnSetAddress(void* data);
    void WriteSerialAddress();
};

class AntennaPointerCtrl : public BoardBlockCtrl<AntennaPointerCtrl> {
public:
    static constexpr uint32_t kPeriodMs = 100;

    AntennaPointerCtrl(BoardCtrl* owner, int device_id, int board_type);
    void Fill(EventTable<AntennaPointerCtrl>& table);
    bool ActivateTimer();
    Timer::Manager* GetManager() const { return m_manager; }
    uint32_t GetTicks() const { return m_ticks; }

private:
    void OnSetMgr(void* data);
    void OnTick(void*) { ++m_ticks; }

    BlockTimer m_timer;
    Timer::Manager* m_manager = nullptr;
    uint32_t m_ticks = 0;
};

class FanDevice : public BoardBlockDevice<FanCtrl, true> {
public:
    using BoardBlockDevice::BoardBlockDevice;
};
class HdlcDevice : public BoardBlockDevice<HdlcCtrl> {
public:
    using BoardBlockDevice::BoardBlockDevice;
};
class AntennaPointerDevice : public BoardBlockDevice<AntennaPointerCtrl, true> {
public:
    using BoardBlockDevice::BoardBlockDevice;
};

}  // namespace Corvane
