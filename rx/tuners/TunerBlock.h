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

template <class C>
using TunerCtrl = TableCtrl<C>;

// A ConfiguredDevice (no configuration for the chip on this board family: Create fails)
// that starts only with a control and stored options.
class TunerDevice : public ConfiguredDevice {
public:
    using ConfiguredDevice::ConfiguredDevice;
    bool Start() override { return GetControl() && GetOptions(); }
};

// Registers "Max2112Device", "Stb6100Device" and "Stv6111Device".
void RegisterRxTuners();

}  // namespace Corvane
