/*
 * Fills the device registry with makers for the receive chain: two are lambdas given here, the
 * rest come from the registration functions of the tuner, AGC, Ambrett and diagnostic code.
 */
#include "rx/RxChain.h"

#include <memory>

#include "hw/DeviceFactory.h"
#include "rx/agc/AgcDevice.h"
#include "rx/ambrett/AmbrettCtrl.h"
#include "rx/diag/DiagCtrl.h"
#include "rx/rxctrl/Dvbs2RxCtrl.h"
#include "rx/stv0900/Stv0900Ctrl.h"
#include "rx/tuners/TunerBlock.h"

namespace Corvane {

void RegisterRxChain()
{
    // Registering constructs no device; owner, id and board type arrive when the maker is called.
    RegisterDeviceMaker("Stv0900Device", [](BoardCtrl* owner, int id, int board_type) {
        return std::unique_ptr<Device>(new Stv0900Device(owner, id, board_type));
    });
    RegisterDeviceMaker("RxDevice", [](BoardCtrl* owner, int id, int board_type) {
        return std::unique_ptr<Device>(new RxDevice(owner, id, board_type));
    });
    RegisterRxTuners();
    RegisterRxAgc();
    RegisterRxAmbrett();
    RegisterRxDiag();
}

}  // namespace Corvane
