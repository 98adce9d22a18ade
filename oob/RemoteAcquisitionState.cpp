/*
 * Holds the state in one file-local integer that the setter overwrites as given; only 3 and 4
 * count as in network.
 */
#include "oob/RemoteAcquisitionState.h"

namespace Corvane {
namespace {

int s_state = kAcquisitionNone;

}  // namespace

int GetRemoteAcquisitionState()
{
    return s_state;
}

void SetRemoteAcquisitionState(int state)
{
    s_state = state;
}

bool IsRemoteInNetwork()
{
    return s_state == kAcquisitionInNetwork || s_state == kAcquisitionInMeshNetwork;
}

}  // namespace Corvane
