// The transmit power block (device 24, /proc/fpga/txpower/). 123 E_Event_ProgramPower and
// 315 E_Event_ScpcPrgmPwr (the same block) turn the power into attenuator settings with the
// modem control's calibration (188 E_Event_ComputeAtten to device 1), then board 1 writes
// alc-dac and atten, board 4 atten1 and atten2, board 6 hands the attenuation to the
// ADRF6755 (365 to device 30). 313 E_Event_SetAlcdac and 314 E_Event_SetAttn write word 0
// to alc-dac and atten; 340 E_Event_GetAlcdac answers alc-dac in word 0.
#pragma once

#include "devices/BoardBlock.h"

namespace Corvane {

class TxPowerCtrl : public BoardBlockCtrl<TxPowerCtrl> {
public:
    using BoardBlockCtrl::BoardBlockCtrl;
    void Fill(EventTable<TxPowerCtrl>& table);

private:
    void OnProgramPower(void* data);
    void OnSetAlcDac(void* data);
    void OnSetAtten(void* data);
    void OnGetAlcDac(void* data);
};

class TxPowerDevice : public BoardBlockDevice<TxPowerCtrl> {
public:
    using BoardBlockDevice::BoardBlockDevice;
};

}  // namespace Corvane
