// What the board devices share: a device that makes one control of its class, and the
// control skeleton (hw's TableCtrl) that also knows the board type and the device id.
// Every control answers only the events of its own table; the others are false.
#pragma once

#include <functional>
#include <memory>

#include "hw/BoardCtrl.h"
#include "hw/Device.h"
#include "runtime/Timer.h"

namespace Corvane {

template <class C>
class BoardBlockCtrl : public TableCtrl<C> {
public:
    BoardBlockCtrl(BoardCtrl* owner, int device_id, int board_type)
        : TableCtrl<C>(owner, device_id), m_board_type(board_type)
    {}
    int GetBoardType() const { return m_board_type; }

protected:
    bool Send(int event, int receiver, void* data) const
    {
        return Interface::SendEvent(event, receiver, data);
    }

private:
    int m_board_type;
};

// A control's periodic work: a timer on the manager that event 16 hands over. The timer
// is a member of the control, so it leaves its manager when the control goes.
class BlockTimer : public Timer::Periodic {
public:
    template <class F>
    BlockTimer(const char* name, F on_tick) : Timer::Periodic(name), m_on_tick(on_tick)
    {}
    ~BlockTimer() override { Deactivate(); }
    // Keeps the manager and starts the period on it (nothing without a manager).
    bool StartOn(Timer::Manager* manager, uint32_t period)
    {
        if (manager)
            SetManager(manager);
        return GetManager() && Start(period);
    }
    void OnTimeout(uint32_t now) override { m_on_tick(now); }

private:
    std::function<void(uint32_t)> m_on_tick;
};

// A device of one control class C, made with (owner, id, board type). C has
// ActivateTimer() when the device has periodic work.
template <class C, bool kHasTimer = false>
class BoardBlockDevice : public ControlDevice {
public:
    using ControlDevice::ControlDevice;
    bool ActivateTimer() override
    {
        if constexpr (kHasTimer) {
            if (C* control = Control())
                return control->ActivateTimer();
        }
        return false;
    }
    C* Control() const { return static_cast<C*>(GetControl()); }

protected:
    std::unique_ptr<Interface> MakeControl() override
    {
        return std::make_unique<C>(GetOwner(), GetDeviceId(), GetBoardType());
    }
};

}  // namespace Corvane
