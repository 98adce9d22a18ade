// The skeletons of the transmit blocks. Each block is a device (TxBlockDevice: a
// ConfiguredDevice, hw/Device.h) owning one control (a TxBlockCtrl: hw's TableCtrl, an
// event table and the options stored by Reload) and one configuration of its board family
// (the register files).
#pragma once

#include "hw/BoardCtrl.h"
#include "hw/Device.h"

namespace Corvane {

class TxBlockDevice : public ConfiguredDevice {
public:
    using ConfiguredDevice::ConfiguredDevice;

protected:
    // The upstream mode of the owner (TDMA without one).
    int UpstreamMode() const { return GetOwner() ? GetOwner()->GetUpstreamMode() : kUpstreamTdma; }
};

template <class C>
using TxBlockCtrl = TableCtrl<C>;

}  // namespace Corvane

namespace Corvane {

// Whether the transmit control's console mode is on (event 154 to the transmit control,
// answered in byte 0); false without an owner or when nothing answers.
bool IsTxCliEnabled(BoardCtrl* owner, int sender);

}  // namespace Corvane
