// The pieces main installs before it runs the program: the mobility hooks and the tray's
// beam source, the modem-reset handler, hw's console pages, the board's devices and both
// chains, the service-level reset hook and the multicast fast path's encryption.
// Header-only: the program and the tests that run it link the subsystems these come from,
// the control library does not.
#pragma once

#include "control/ErrorState.h"
#include "control/ProgramTraySender.h"
#include "control/Restart.h"
#include "crypto/core/FipsMode.h"
#include "devices/BoardDevices.h"
#include "hw/ExtIntfLinks.h"
#include "hw/console/HwCommands.h"
#include "hw/fpga/MulticastFpEncryptionHw.h"
#include "mobility/BeamSelector.h"
#include "mobility/MobilityHooks.h"
#include "runtime/ModemReset.h"
#include "rx/RxChain.h"
#include "tx/TxChain.h"

namespace Corvane {

inline void InstallProgramPieces()
{
    RegisterMobilityHooks();
    SetTrayBeamSource(GetBeamSelector().TrayStatus());
    SetModemResetHandler(ResetModem);
    // The board control makes the chains' devices by class name; their console pages join
    // the command tree, and they ask program control for a service restart through the
    // modem-control interface.
    InstallHwConsole();
    RegisterBoardDevices();
    RegisterTxChain();
    RegisterRxChain();
    SetServiceLevelResetHook(ServiceLevelReset);
    RegisterMulticastFpEncryption();
    MulticastFP::SetFipsQuery(&IsFipsMode);
}

}  // namespace Corvane
