// Transmit mute owners. Modules that may each need the transmitter silent (the OOB remote,
// power management, carrier changes, antenna pointing, mobility, the burst control, the
// transmit control) take one owner bit once (AllocateOwner) and mute and unmute under it;
// the transmitter is muted while any owner bit is set. Owner bits are bits 0 to 30, handed
// out lowest first; bit 31 never is, and 0 means "none free": Mute(0) and Unmute(0) change,
// switch and send nothing, in every upstream mode.
//
// The masks are process-wide and survive reloads; each ExtIntf has one registry object for
// its options and its upstream mode:
// - TDMA: with power saving ([POWER_MANAGEMENT] enable) and IFL 10 MHz switching ([ODU]
//   odu_tx_10_mhz) both on, the first mute (from an empty mask) switches the transmit IFL
//   10 MHz reference off ("Turn off the Tx 10MHz\n", level 4) and the unmute that empties
//   the mask switches it on ("Turn on the Tx 10MHz\n").
// - SCPC: every mute sends event 304 to the transmit control with the mask as it was before
//   (the control mutes only on 0); the unmute that empties the mask sends event 305.
// FreeOwner and ResetMask clear bits without switching or sending anything.
//
// Main thread only.
#pragma once

#include <cstdint>

namespace Corvane {

class ExtIntf;
class Options;

class TxMuteOwners {
public:
    explicit TxMuteOwners(ExtIntf* owner) : m_owner(owner) {}

    uint32_t AllocateOwner();
    void FreeOwner(uint32_t owner);
    void Mute(uint32_t owner);
    void Unmute(uint32_t owner);
    bool IsMuted() const;
    uint32_t GetMask() const;
    void ResetMask();
    void SetPowerSaveEnable(bool on) { m_power_save = on; }
    // Reads the two options; always true.
    bool Reload(Options* options);

    // The process-wide masks back to 0 (tests).
    static void ResetForTest();

private:
    bool SwitchesIfl() const { return m_power_save && m_ifl_10mhz; }

    bool m_power_save = false;
    bool m_ifl_10mhz = false;
    ExtIntf* m_owner;
};

}  // namespace Corvane
