// The skeletons of the transmit blocks. Each block is a device (TxBlockDevice) owning one
// control (a TxBlockCtrl: an event table, the options stored by Reload) and one
// configuration of its board family (the register files).
//
// TxBlockDevice::Create is ControlDevice's with one more condition: a board family without
// a configuration for the block makes Create false (the framework goes on with Init and
// Subscribe anyway; the control then finds no configuration and writes nothing).
#pragma once

#include "hw/BoardCtrl.h"
#include "hw/Device.h"

namespace Corvane {

class TxBlockDevice : public ControlDevice {
public:
    using ControlDevice::ControlDevice;
    bool Create(Options* options) override
    {
        return ControlDevice::Create(options) && GetControl()->GetConfig() != nullptr;
    }

protected:
    // The upstream mode of the owner (TDMA without one).
    int UpstreamMode() const { return GetOwner() ? GetOwner()->GetUpstreamMode() : kUpstreamTdma; }
};

// C is the concrete control; its Fill(EventTable<C>&) names its events.
template <class C>
class TxBlockCtrl : public Interface {
public:
    using Interface::Interface;

    bool Init() override
    {
        static_cast<C*>(this)->Fill(m_table);
        return true;
    }
    bool Subscribe() override { return true; }
    bool Reload(Options* options) override
    {
        m_options = options;
        return true;
    }
    bool HandleEvent(int event, void* data) override
    {
        return m_table.Dispatch(static_cast<C*>(this), event, data);
    }

protected:
    Options* m_options = nullptr;

private:
    EventTable<C> m_table;
};

}  // namespace Corvane

namespace Corvane {

// Whether the transmit control's console mode is on (event 154 to the transmit control,
// answered in byte 0); false without an owner or when nothing answers.
bool IsTxCliEnabled(BoardCtrl* owner, int sender);

}  // namespace Corvane
