// The small interfaces through which the modem-control interface (hw/ExtIntf.h) reaches
// objects of the folders above hw/ or of later parts of hw/: each is filled at start-up, and
// ExtIntf works without it (the defaults named below).
// - ModemLockListener: told of demodulator lock changes (events 173 and 177); the stack
//   managers set it (ExtIntf::SetListener). None: the events do nothing.
// - AntennaCtrl: the antenna control's transmit handshake line (event 260). ExtIntf makes
//   one with the registered maker; until one is registered a stand-in that succeeds.
// - CarrierGroupLink: the inroute carrier group. None: its queries answer 0 or false.
// - BurstCtrlLink: the TDMA burst event control. None: its queries answer 0 or false.
// - The service-level reset of program control (event 224): a hook; none does nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace Corvane {

class ExtIntf;
class Options;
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

class BurstCtrlLink {
public:
    virtual ~BurstCtrlLink() = default;
    virtual uint32_t GetExpectedBtpSeq() = 0;
    virtual uint8_t GetKeyLineStatus() = 0;
    virtual void SetFrameStartDelay(uint32_t delay) = 0;
    virtual void SetBandSelectCutoff(uint32_t frequency) = 0;
    // The options of a DFOE reload, handed over before the receive control reloads.
    virtual void OnReloadDfoe(Options* options) = 0;
    virtual void ClearBurstTables() = 0;
    virtual void ResetBurstCounter() = 0;
    virtual void MarkChanged() = 0;
    // Reads and clears the event flag.
    virtual bool TakeEvent() = 0;
    virtual void SetBurstFreqWord(uint32_t carrier, uint32_t index, uint32_t word) = 0;
    virtual void ProcessAcqResult(const uint8_t* buffer, uint32_t length) = 0;
    virtual uint8_t GetBurstTableFlag() = 0;
    virtual uint8_t GetCarrierPowerFlag(uint32_t carrier_id) = 0;
    virtual void SetSBFreqOffset(int32_t offset, uint32_t inroute, uint32_t index) = 0;
};

using ServiceLevelResetHook = void (*)(Timer::Manager* manager);
// Installs program control's service-level reset and returns the previous hook.
ServiceLevelResetHook SetServiceLevelResetHook(ServiceLevelResetHook hook);
ServiceLevelResetHook GetServiceLevelResetHook();

}  // namespace Corvane
