// PowerMgmt ("powermanagement") saves power on a remote with nothing to send. On the transmit
// path of the satellite column, below the classifier: after sleep_timeout seconds without
// wake-up traffic (buffer flag bit 10) while the remote is in the network, a 5 s tick
// announces sleep, the next tick mutes the transmitter under the layer's own mute owner, and
// from then on outgoing packets without the wake-up flag are dropped and counted. Wake-up
// traffic, the hub or the operator (WakeUp) unmute it again. Received packets pass by the
// Protocol default.
//
// Nothing of this happens unless [POWER_MANAGEMENT] enable is set and the outdoor unit's
// transmit cable carries the 10 MHz reference ([ODU] odu_tx_10_mhz). States: counting
// (awake, not announced), announced (one tick), asleep (muted). Losing the network holds
// the count at 0 without waking a sleeping remote. Events (level 4, code 11):
//   "REMOTE GOES TO SLEEP MODE FOR POWER SAVING"
//   "REMOTE COMES BACK TO WAKEUP MODE"
//   "REMOTE ROLLED BACK FROM SLEEP MODE, DUE TO TRAFFIC"
//
// SetEnable also tells the transmit mute registry and the power-save callback (one bool,
// the new flag), which the satellite stack manager binds to force the satellite router
// interface.
//
// The mute owners come from the modem control (absent: nothing is muted) unless the owner
// of the layer hands its own registry with SetMuteOwners. Event-loop thread only.
#pragma once

#include <cstdint>

#include "config/ParamSet.h"
#include "net/core/Protocol.h"
#include "runtime/Callback.h"
#include "runtime/Timer.h"

namespace Corvane {

class Options;
class TxMuteOwners;
class Writable;

class PowerMgmt : public ::Protocol, public Timer::Periodic {
public:
    enum Stat { kDroppedPackets, kDroppedBytes, kTimeoutValue, kStatCount };
    enum Param { kEnable, kSleepTimeout, kParamCount };
    static constexpr uint32_t kTickMs = 5000;
    static constexpr long kTickSeconds = 5;
    static constexpr long kDefaultSleepSeconds = 300;
    static constexpr int kEventCode = 11;
    static constexpr int kEventLevel = 4;

    PowerMgmt();
    // Gives the mute owner back (which also unmutes it).
    ~PowerMgmt() override;

    bool PushDown(MssgBuf* buf) override;
    // Takes a mute owner when there is none, loads "POWER_MANAGEMENT" (absent keys keep
    // their values), rounds sleep_timeout, reads [ODU] odu_tx_10_mhz and restarts the 5 s
    // tick. True.
    virtual bool Reload(Options* options);
    void OnTimeout(uint32_t now) override;

    void SetNetworkUp(bool up) { m_network_up = up; }
    bool IsNetworkUp() const { return m_network_up; }
    void SetEnable(bool flag);
    void GoToSleep();
    void WakeUp();
    // "Power Mgmt Feature: ..." and "Power Mgmt Mode   : ..." lines.
    void PrintStatus(Writable* out) const;
    // The "powermgmt" words after the command name.
    void Command(Writable* out, int argc, const char* const* argv);

    // Fired by SetEnable with the new flag (held by reference; null removes it).
    void SetPowerSaveCallback(CallbackBuffer1<bool>* callback);
    // The registry to mute through instead of the modem control's.
    void SetMuteOwners(TxMuteOwners* owners) { m_owners = owners; }

    bool IsAwake() const { return m_awake; }
    bool IsAnnounced() const { return m_announced; }
    bool IsMuted() const { return m_muted; }
    uint32_t GetMuteOwner() const { return m_owner; }
    bool HasOduTx10MHz() const { return m_odu_tx_10_mhz; }
    ParamSet& GetParams() { return m_params; }
    ParamSet& GetStats() { return m_stats; }
    long Count(Stat stat) const { return m_stats.GetWord(stat); }
    long GetParam(Param param) const { return m_params.GetWord(param); }

private:
    bool IsFeatureOn() const;
    TxMuteOwners* MuteOwners() const;
    void Unmute();
    void SetStat(Stat stat, long value);

    ParamSet m_stats;
    ParamSet m_params;
    ParamValue m_stat_values[kStatCount];
    ParamValue m_param_values[kParamCount];
    bool m_odu_tx_10_mhz = false;
    bool m_awake = true;
    bool m_announced = false;
    bool m_network_up = false;
    bool m_muted = false;
    uint32_t m_owner = 0;
    TxMuteOwners* m_owners = nullptr;  // not owned
    CallbackRef<CallbackBuffer1<bool>> m_power_save;
};

}  // namespace Corvane
