#include "tx/TxChain.h"

#include "tx/calibration/CalibrationMakers.h"
#include "tx/dds/DDSDevice.h"
#include "tx/expbrd/ExpDevice.h"
#include "tx/iq/IQDevices.h"
#include "tx/lfc/LFCDevice.h"
#include "tx/synth/Adrf6755Device.h"
#include "tx/synth/Max2150Device.h"
#include "tx/txctrl/TxDevice.h"

namespace Corvane {

void RegisterTxChain()
{
    RegisterDdsBlock();
    RegisterIqBlocks();
    RegisterExpBlock();
    RegisterMax2150Block();
    RegisterAdrf6755Block();
    RegisterTxControlDevice();
    RegisterLfcDevice();
    RegisterBoardCalibrations();
}

}  // namespace Corvane
