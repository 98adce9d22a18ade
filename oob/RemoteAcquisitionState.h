// The remote's acquisition state, one process-wide integer kept by the out-of-band control
// layer: 1 while sweeping, 2 once the carrier is detected, 3 in the network, 4 in the
// network with mesh. 0 until a remote stack sets it. Readers elsewhere (the GPS service's
// poll interval) only read it.
//
// Main thread only.
#pragma once

namespace Corvane {

enum RemoteAcquisition {
    kAcquisitionNone = 0,
    kAcquisitionSweeping = 1,
    kAcquisitionCarrierDetected = 2,
    kAcquisitionInNetwork = 3,
    kAcquisitionInMeshNetwork = 4,
};

int GetRemoteAcquisitionState();
void SetRemoteAcquisitionState(int state);
// 3 or 4.
bool IsRemoteInNetwork();

}  // namespace Corvane
