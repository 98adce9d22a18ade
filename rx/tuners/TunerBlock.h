// The skeleton the three receive tuners share. Each tuner is a device (TunerDevice: a
// control and, on the board family of its chip, a configuration) whose control
// (TunerCtrl) keeps an event table, the options of the last reload and the configuration
// it was given (not owned; the device deletes it).
//
// The tuning request (events 20 and 367) is described in hw/EventLayouts.h (TuningRequest);
// the MAX2112 reads its words 0 and 2 as the local oscillator and the low-pass bandwidth
// and answers the programmed frequency in word 4 (Max2112Request below).
#pragma once

#include "hw/Device.h"
#include "hw/EventBlock.h"

namespace Corvane {

namespace Max2112Request {
constexpr Slot<uint32_t> kFrequency{0};
constexpr Slot<uint32_t> kBandwidth{8};
constexpr Slot<uint32_t> kProgrammed{16};
}  // namespace Max2112Request

// C is the concrete control; its Fill(EventTable<C>&) names its events.
template <class C>
class TunerCtrl : public Interface {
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

// ControlDevice whose Create also fails when the board family has no configuration for
// the chip (the board control goes on with Init and Subscribe regardless).
class TunerDevice : public ControlDevice {
public:
    using ControlDevice::ControlDevice;
    bool Create(Options* options) override
    {
        return ControlDevice::Create(options) && GetControl()->GetConfig() != nullptr;
    }
    bool Start() override { return GetControl() && GetOptions(); }
};

// Registers "Max2112Device", "Stb6100Device" and "Stv6111Device".
void RegisterRxTuners();

}  // namespace Corvane
