// The small interfaces through which the modem-control interface (hw/ExtIntf.h) reaches
// objects of the folders above hw/ or of later parts of hw/: each is filled at start-up, and
// ExtIntf works without it (the defaults named below).
// - ModemLockListener: told of demodulator lock changes (events 173 and 177); the stack
//   managers set it (ExtIntf::SetListener). None: the events do nothing.
// - AntennaCtrl: the antenna control's transmit handshake line (event 260). ExtIntf makes
//   one with the registered maker; until one is registered a stand-in that succeeds.
// - CarrierGroupLink: the inroute carrier group. None: its queries answer 0 or false.
// - BurstCtrlLink: the TDMA burst event control, set by the modem control in TDMA upstream
//   mode. None: its queries answer 0 or false.
// - The service-level reset of program control (event 224): a hook; none does nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "runtime/Callback.h"

namespace Corvane {

class ExtIntf;
class Options;
class SiParser;
namespace Timer {
class Manager;
}

class ModemLockListener {
public:
    virtual ~ModemLockListener() = default;
    virtual void OnModemLocked(void* data) = 0;
    virtual void OnModemUnlocked(void* data) = 0;
};

class AntennaCtrl {
public:
    virtual ~AntennaCtrl() = default;
    // Makes the transmit handshake line control.
    virtual bool CreateSerialControl() = 0;
    virtual bool Reload(Options* options) = 0;
    // Sets (non-zero) or clears the handshake line.
    virtual void SetHandshake(uint8_t value) = 0;
    virtual void SetManager(Timer::Manager* manager) = 0;
};

using AntennaCtrlMaker = std::function<std::unique_ptr<AntennaCtrl>(ExtIntf* owner)>;
// Installs the maker (an empty one restores the stand-in).
void RegisterAntennaCtrlMaker(AntennaCtrlMaker maker);
std::unique_ptr<AntennaCtrl> MakeAntennaCtrl(ExtIntf* owner);

class CarrierGroupLink {
public:
    virtual ~CarrierGroupLink() = default;
    virtual void SetFllOffset(int32_t ppb) = 0;
    virtual bool IsTxMutedForFll() = 0;
    virtual bool SetReferenceCarrierPower(float power) = 0;
    virtual void SetUcpFrequencyOffset(int32_t offset) = 0;
    virtual uint32_t ApplyUcpCorrection(float power_tenths, int32_t frequency_offset,
                                        int32_t timing_offset, uint32_t nominal_carrier_id) = 0;
    virtual uint32_t ApplyCarrierCorrection(uint32_t carrier_id, float power_tenths,
                                            int32_t frequency_offset, uint32_t timing) = 0;
    virtual uint8_t GetPowerHeadroom() = 0;
    virtual int32_t GetAppliedLfo() = 0;
    virtual uint16_t GetLfoAlgorithm() = 0;
};

// One frame for the burst scheduler: the SI version its bursts were configured under, the
// timeplan's sequence number, the NCR at which the next frame starts, and the optional
// timing value written at the head of the page.
struct BurstSchedule {
    uint32_t si_version = 0;
    uint16_t sequence = 0;
    uint64_t frame_end = 0;
    bool timing_flag = false;
    uint32_t timing_value = 0;
};

// The TDMA burst event control (hw/burst/BurstEventCtrl.h), as the modem control drives it
// and as the modem-control interface forwards to it.
class BurstCtrlLink {
public:
    virtual ~BurstCtrlLink() = default;

    // ---- Life cycle (the modem control) ----
    virtual bool Init() = 0;
    virtual bool Subscribe() = 0;
    // Opens and maps the burst event device; false leaves the control without pages.
    virtual bool ConfigureDevice() = 0;
    // The reload work shared by every board family.
    virtual bool ReloadBase(Options* options) = 0;
    // The family's reload: ReloadBase, then the family's own options.
    virtual bool Reload(Options* options) = 0;
    // The target the carrier group's payload notifications are relayed to (one reference
    // taken; the old target released).
    virtual void SetPayloadRelayTarget(CallbackBuffer1<uint32_t>* target) = 0;

    // ---- Pass-throughs of the modem-control interface ----
    // Frames whose BTP sequence number the FPGA did not have (event 128).
    virtual uint32_t GetUnavailableBtpCount() = 0;
    virtual uint8_t GetKeyLineStatus() = 0;
    virtual void SetFrameStartDelay(uint32_t delay) = 0;
    virtual void SetBandSelectCutoff(uint32_t frequency) = 0;
    // The options of a DFOE reload, handed over before the receive control reloads.
    virtual void OnReloadDfoe(Options* options) = 0;
    virtual void ClearBurstTables() = 0;
    // position 0..2047 in the frame; kind 1 TDMA, 0 ACQ/SUPER_BURST; time in NCR ticks.
    virtual void ConfigureBurst(uint32_t position, uint32_t kind, uint64_t time,
                                uint16_t carrier_id, uint16_t flags) = 0;
    virtual bool ScheduleBursts(const BurstSchedule& frame) = 0;
    // The SI parser whose tables the configurations are built from (not owned).
    virtual void SetSiParser(SiParser* parser) = 0;
    // The target of the carrier group's frame notifications (one reference taken).
    virtual void SetFrameRelayTarget(CallbackBuffer1<uint32_t>* target) = 0;
    virtual void ResetBurstCounter() = 0;
    // Forgets the configurations written: the next frame writes them all again.
    virtual void MarkChanged() = 0;
    // Reads and clears the event flag.
    virtual uint8_t TakeEvent() = 0;
    virtual void SetBurstFreqWord(uint32_t carrier, uint32_t index, uint32_t word) = 0;
    virtual void ProcessAcqResult(const uint8_t* buffer, uint32_t length) = 0;
    virtual uint8_t GetBurstTableFlag() = 0;
    // Whether the carrier group holds a valid power for the carrier.
    virtual bool GetCarrierPowerFlag(uint32_t carrier_id) = 0;
    virtual void SetSBFreqOffset(int32_t offset, uint32_t carrier_id, uint32_t flag) = 0;
};

using ServiceLevelResetHook = void (*)(Timer::Manager* manager);
// Installs program control's service-level reset and returns the previous hook.
ServiceLevelResetHook SetServiceLevelResetHook(ServiceLevelResetHook hook);
ServiceLevelResetHook GetServiceLevelResetHook();

}  // namespace Corvane
