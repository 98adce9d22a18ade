// What the remote's out-of-band layer needs of its stack manager (which lives above it, in
// control/) and of the encryption session control: two small interfaces that those owners
// implement and the layer's tests fill in.
#pragma once

#include <cstdint>

namespace Corvane {

class FileOptions;

namespace OOB {

class RemoteStack {
public:
    virtual ~RemoteStack() = default;

    // Restarts the operating system once flash work is done (the hub's reset commands).
    virtual void OSLevelReset(int reason) = 0;
    // Sets the clock from a verified hub timestamp (seconds since 1970); true on success.
    virtual bool CheckSystemTime(int64_t seconds) = 0;
    // The flag telling that the hub's time was applied.
    virtual void SetTimeReceived(bool received) = 0;
    // The options object in force (primary) or the one saved as the backup (false).
    virtual FileOptions* GetOptions(bool primary) = 0;
    // The hub-offset flag of HubOffsetMsg.
    virtual void SetHubOffsetFlag(bool flag) = 0;

    // The stack's power-management layer; a stack without one answers awake and ignores
    // the requests.
    virtual bool IsPowerAwake() = 0;
    virtual void PowerSleep() = 0;
    virtual void PowerWakeup() = 0;
    virtual void SetPowerEnabled(bool on) = 0;
    virtual void SetPowerNetworkUp(bool up) = 0;

    // The TDMA remote's hooks; a stack without them ignores the calls.
    // The hub announced another burst block size (bytes): the TRANSEC timeplan reload.
    virtual bool ReloadTransecTimeplan(uint32_t /*block_size*/) { return true; }
    // The pull engine's slot span (assigned VR id minus the low VR id).
    virtual void SetPullSlotSpan(uint32_t /*span*/) {}
    // Bytes of a data burst sent, for the mesh over-the-air statistics.
    virtual void AddMeshOtaBytes(uint32_t /*bytes*/) {}
};

// The encryption session control, told when the remote leaves the network.
class AcqLossListener {
public:
    virtual ~AcqLossListener() = default;
    virtual void OnAcqLost() = 0;
};

}  // namespace OOB
}  // namespace Corvane
