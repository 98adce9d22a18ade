// The modem-control interface: the one object through which the rest of the program (program
// control and the stack managers, the control plane, management, TRANSEC, mobility)
// reaches the board's hardware. It is the control object of device 1 (DEV_COMMON_EXT, held
// by ExtDevice) and offers:
// - event operations: each turns one call into one device event to the block that owns the
//   function and returns what the handler wrote (ExtIntfTx.cpp, ExtIntfRx.cpp);
// - direct operations: board identity, calibration, transmit mute and disable state, and
//   pass-throughs to the burst control and the carrier group;
// - its own handlers: the events other controls send to device 1 (board identity,
//   calibration, mute owners, antenna pointing, receive-only mode, lock notifications).
//
// Every event operation goes through one send path (sender 1): the block is an EventBlock
// (hw/EventBlock.h), so every result slot starts at 0 and an operation whose receiver has
// no handler returns 0 / false (the failed send is logged and counted by the board
// control). Operations with a second-chain flag address the first chain's device or its
// twin (id + 16); when the chosen device is absent (the second chain never exists) they
// return 0 / false and send nothing.
//
// Calibration, the antenna control, the carrier group, the burst control, the LED object
// and the service-level reset come through the small interfaces of hw/ExtIntfLinks.h,
// hw/BCalibration.h and hw/Leds.h; without them the operations answer 0 or do nothing.
//
// Main thread only; a handler may send further events while it runs.
#pragma once

#include <cstdint>
#include <memory>

#include "hw/Device.h"
#include "hw/EventBlock.h"
#include "hw/ExtIntfLinks.h"

namespace Corvane {

class BCalibration;
class Options;
class TxMuteOwners;
class Writable;
class string;
namespace Timer {
class Manager;
}

class ExtIntf : public Interface {
public:
    ExtIntf(BoardCtrl* owner, int device_id, int board_type);
    ~ExtIntf() override;

    // Fills the event table; registers nothing. True.
    bool Init() override;
    // Records the subscriptions of the events it sends (for the "evtmgr" console). True.
    bool Subscribe() override;
    // Calibration, [ODU] odu_enable_dc_console_pointing, the mute owners, the calibration
    // load and the antenna control, in that order (hw/ExtIntf.cpp).
    bool Reload(Options* options) override;
    bool HandleEvent(int event, void* data) override;

    int GetBoardType() const { return m_board_type; }
    TxMuteOwners* GetMuteOwners() const { return m_mute_owners.get(); }
    BCalibration* GetCalibration() const { return m_calibration.get(); }
    AntennaCtrl* GetAntennaCtrl() const { return m_antenna.get(); }
    bool IsPointingActive() const { return m_pointing_active; }

    // ---- Direct operations ----
    void SetListener(ModemLockListener* listener) { m_listener = listener; }
    // The satellite data rate's listener (a counted reference; the previous one is released,
    // null removes it). NotifyDataRate tells it the new rate in bit/s (nothing without one).
    void SetDataRateCallback(CallbackBuffer1<uint32_t>* callback) { m_data_rate_callback = callback; }
    void NotifyDataRate(uint32_t rate) { m_data_rate_callback.Invoke(rate); }
    void SetBurstCtrl(BurstCtrlLink* burst) { m_burst = burst; }
    BurstCtrlLink* GetBurstCtrl() const { return m_burst; }
    void SetCarrierGroup(CarrierGroupLink* group) { m_carrier_group = group; }
    bool HasAlc() const;
    bool HasTxBandpassFilter() const;
    bool IsTxKeyLineCapable() const;
    int GetProductMode() const;
    int GetUpstreamMode() const;
    bool IsStatusValid() const { return true; }
    uint32_t GetRefClockDac();
    bool IsTxMuted() const;
    bool IsTxDisabledByOwner() const;
    bool IsTxMutedForFll() const;
    bool SetReferenceCarrierPower(float power);
    void SetUcpFrequencyOffset(int32_t offset);
    // The hub's correction of the nominal carrier (power in tenths of dB).
    uint32_t ApplyUcpPowerCorrection(float power_tenths, int32_t frequency_offset,
                                     int32_t timing_offset, uint32_t nominal_carrier_id);
    uint32_t ApplyCarrierCorrection(int32_t frequency_offset, int16_t power_tenths, uint32_t timing,
                                    uint16_t carrier_id);
    uint8_t GetCarrierGroupRounded() const;
    // Board types 4 and 6: carrier suppression and phase/gain for the frequency; type 1 the
    // banded carrier suppression with the flag; other boards log
    // "ExtIntf::GetBurstCalibrationParams: Platform Unknown \n" and write nothing.
    void GetBurstCalibrationParams(uint32_t frequency, bool flag, int16_t* i, int16_t* q,
                                   int16_t* phase, int16_t* gain);
    void GetCalibrationPowerWords(uint32_t frequency, double power, int* atten1, int* atten2,
                                  int mod_code);
    float InterpolateFloatAtFrequency(uint32_t frequency, bool high_band);
    void GetBracketingValues(uint32_t frequency, bool high_band, int* max, int* min);
    int LookupPowerSetting(uint32_t frequency, int power, int flag, int* out, bool high_band);
    int InterpolateAtFrequency(uint32_t frequency, bool high_band, int selector);
    void PrintCalibration(Writable& out);
    // Unless skip, runs the event-18 handler with the flag.
    void SetAntennaPointing(bool on, bool skip);
    // Burst control pass-throughs (nothing, 0 or false without a burst control).
    void SetBurstCtrlLink(SiParser* parser);
    void ClearBurstTables();
    void ConfigureBurst(uint32_t position, uint32_t kind, uint64_t time, uint16_t carrier_id,
                        uint16_t flags);
    bool ScheduleBursts(const BurstSchedule& frame);
    // The carrier group holds a valid power for the carrier.
    uint8_t GetCarrierPowerFlag(uint32_t carrier_id);
    // Replaces the target of the carrier group's frame notifications (the old one released).
    void SetBurstCallback(CallbackBuffer1<uint32_t>* callback);
    void SetSBFreqOffset(int32_t offset, uint32_t inroute, uint32_t index);
    void ResetBurstCounter();
    // The next frame writes every configuration again.
    void MarkBurstCtrlChanged();
    // Reads and clears the burst control's event flag.
    bool TakeBurstCtrlEvent();
    void SetBurstFreqWord(uint32_t carrier, uint32_t index, uint32_t word);
    void ProcessAcqResult(const uint8_t* buffer, uint32_t length);
    uint8_t GetBurstTableFlag();
    // Hooks of the stack managers and the control plane; they do nothing.
    void OnFsdSet() {}
    void SyncPowerOffset() {}
    void OnStackStart(int) {}
    void OnStackWiring() {}
    void OnStackWired() {}
    void OnRefClockDacFlash() {}
    void ResetReferenceInroute() {}

    // ---- Transmit-side event operations ----
    bool GetTxExternalDisable();
    void TxOff();
    void TxOn();
    int16_t GetTxPowerLevel();
    bool ExportTxAccKeyToFirmware(uint32_t slot, const uint8_t* key, uint32_t length);
    bool SetTxActiveKeyValid(uint32_t value);
    bool SetTxActiveAccKeyValid(uint32_t value);
    bool SetTxActiveAccKeyId(uint32_t value);
    uint32_t GetTxEncFlag();
    uint32_t GetTxActiveKeyId();
    bool SetTxIvSeed(uint32_t value);
    uint32_t GetTxIvSeedValid();
    bool SetTxActiveKeyId(uint32_t value);
    bool ExportTxKeyToFirmware(uint32_t slot, const uint8_t* key, uint32_t length);
    bool SetTxEncFlag(bool on);
    bool IsSetCW();
    bool IsSetPN();
    bool GetTxCliEnabled();
    void SetTxCliEnabled(bool on);
    bool GetTxMobileMuteEnabled();
    void SetTxMobileMuteEnabled(bool on);
    bool GetTxCliMobileMuteEnabled();
    void SetMetricData(uint16_t value);
    void SetTxFrequency(uint32_t hz);
    void SetTxPowerLevel(double power, bool flag);
    bool IsLfoAvailable();
    bool ScpcGetFreqOcs();
    void SetScpcMaxPower(double power);
    void SetScpcFreqStepAmount(uint16_t value);
    bool ScpcSetFreqCorrection(uint16_t first, uint16_t second);
    bool IsSpectrumInverted();
    bool ScpcGetPowerOcs();
    void ScpcSetPowerCorrection(double value, uint16_t first, uint16_t second);
    void SetForceTxBandSelect(double value);
    void AdjustFsd(uint32_t value);
    void SetCW();
    void SetBER();
    void UnsetBER();
    void UnsetCW();
    bool IsFreqPowerInitDone();
    void SetTxIfl10MHz(bool on);
    void SetTx27MHzTone(uint32_t command);
    void SetTxIflDC(bool on);
    bool GetTxIflDC();
    bool CheckTxDCCurrent();
    void SetTxKeyLineHold(bool flag);
    void SetAlcdac(uint32_t value);
    uint32_t GetSpreadingFactor();
    bool GetSpreadingEnabled();
    int32_t ScpcGetLocalFreqCorrection();
    uint32_t GetFrameLengthMs();
    void SetKeepAliveHdlc(uint16_t address);
    int32_t GetScpcRefLO();
    double ScpcSetPhaseInc();
    uint32_t GetTxFrequency();
    uint32_t GetFsd();
    void PrintTxStatus(Writable* printer);
    uint32_t GetWatchdogCtrlCount();
    void SetFsd(uint32_t value);
    void SetHdlcAddressReg(uint32_t address);
    uint32_t GetScpcModulation();
    bool SetTimeSyncLfo();
    bool IsLfoEnabled();
    uint16_t GetLfoAlgorithm();
    int32_t ScpcCalculateLocalOffset(int32_t value);
    uint32_t TxGetGndDelay();
    uint32_t GetSPIF();
    uint32_t TxGetPreambleLen();
    uint32_t GetTxSymbolRate();
    uint32_t GetMismatchedBtpCount();
    uint32_t GetMissedBtpCount();
    void SetOffline();
    Timer::Manager* GetTxManager();
    void SetHdlcAddress(uint16_t address);
    uint32_t GetTxBitRate();
    void ScpcSetMute(uint32_t mask);
    void ScpcSetUnmute();
    void ScpcApplyTxFrequency(bool flag);
    void ScpcUpdateFrameInfo(void* record, bool flag);
    int32_t GetLFO();
    void GetMinPower(uint32_t* first, uint32_t* second);
    void WatchdogKick();
    void SetMedianFreq(uint32_t value);
    uint32_t GetTxActiveKeyValid();
    bool GetTxActiveAccKeyValid();
    uint32_t GetTxActiveAccKeyId();
    uint32_t GetTxAccPktCount();
    uint32_t GetTxDccPktCount();
    uint32_t GetTxDccDiscardedPktCount();
    uint32_t GetTxKatEncReady();
    uint32_t GetTxAccDiscardedPktCount();
    uint32_t GetTxKatCipherText(uint32_t first, uint32_t second);
    void ResetTxAccPktCount();
    void ResetTxDccPktCount();
    void ResetTxDccDiscardedPktCount();
    void ResetTxAccDiscardedPktCount();
    void DisableDMA();
    void EnableDMA();
    void ResetBTPCount();
    void ResetATDMACount();
    uint32_t GetInvalidNcrCount();
    uint32_t GetCurrentNcrHigh();
    uint32_t GetCurrentNcrLow();
    uint32_t GetNcrEventWord();
    uint32_t GetStartNcrLow();
    uint32_t GetAtdmaBurstCount();
    uint32_t GetDataCount();
    uint32_t GetKeepAliveCount();
    uint32_t GetSuperburstCount();
    uint32_t GetTxBandSelectCutoff();
    void SetTxSymbolRate(uint32_t rate);
    double GetTxRefFrequency();
    uint32_t GetTdmaTimingWord();
    void SetTdmaTimingWord(uint32_t word);
    uint32_t GetTdmaTimingModulus();
    void SetTdmaTimingModulus(uint32_t modulus);
    bool IsFanOk(uint32_t fan);
    bool AreAllFansOk();
    uint16_t GetOdu12VPowerGood();
    bool GetTxSynthLock();
    bool GetTxCliFlag();
    bool TxIsOn();
    double GetTxPower();
    void SetAttenuation(uint32_t value);
    uint32_t GetFrameLen();
    bool GetTxConsoleEnable();
    uint32_t TxGetAcqAperture();
    uint16_t GetFwBtpSeqNum();
    // Event 16 to every device with periodic work, then the antenna control and the LED
    // object.
    void SetManager(Timer::Manager* manager);
    uint32_t ScpcLoopbackSymbolOffset();
    double GetMaxPower();
    void SetFrequency(uint32_t value);
    uint32_t GetFanValue();
    void SetTxKeyLine(bool on);

    // ---- Receive-side, outdoor-unit and crypt event operations ----
    bool GetNcrLockStatus();
    bool RxIsOn(bool second = false);
    void RxOn();
    void RxOff();
    bool GetDemodLockStatus(bool second = false);
    uint32_t GetRawSnr();
    uint32_t GetRawSnr2();
    void UpdateAverageSnr(uint32_t value);
    void MonitorAcm(uint32_t value);
    void GetModCodStats(uint32_t value, uint32_t modcod);
    // The decoder's remote MODCOD statistics block: 116 bytes (29 words) copied into
    // buffer by the decoder control (event 208 with the buffer); false when no handler ran.
    bool ReadModCodStatsBlock(uint8_t* buffer);
    // One SNR estimate of the receive control (events 204, 205): the float in dB of its
    // first word, and in *word (when given) its third word (the raw and interpolated
    // readings of the estimator, 0 when the control writes none).
    float GetRawSnrReading(bool second_estimate, uint32_t* word);
    uint32_t GetAmbrettBbBytesRx();
    uint32_t GetAmbrettLegsBytesRx();
    uint32_t GetAmbrettLegsPktsRx();
    void SetMcastfpEncryption(bool on, bool second = false);
    uint32_t GetMcfpIcData(bool second = false);
    uint32_t ResetMcfpFallowKeyErrorCount(bool second = false);
    uint32_t ResetMcfpIntegrityErrorCount(bool second = false);
    uint32_t GetMcfpDecryptionStatus(bool second = false);
    bool ExportRxAccKeyToFirmware(uint32_t slot, const uint8_t* key, uint32_t length);
    bool ExportRxKeyToFirmware(uint32_t slot, const uint8_t* key, uint32_t length,
                               bool second = false);
    bool ExportMcfpKeyToFirmware(uint32_t slot, const uint8_t* key, uint32_t length,
                                 bool second = false);
    bool ExportMcastfpIvKeyToFirmware(uint32_t slot, const uint8_t* key, uint32_t length,
                                      bool second = false);
    bool SetRxEncFlag(bool on, bool second = false);
    bool SetMcfpEnable(bool on, bool second = false);
    bool SetRxKeyIdValid(uint32_t key_id, bool valid, bool second = false);
    bool SetMcfpDecKeyValid(uint32_t key_id, bool valid, bool second = false);
    bool SetMcfpEncKeyValid(uint32_t key_id, bool valid, bool second = false);
    uint32_t GetRxEncFlag(bool second = false);
    uint32_t GetMcfpEnable(bool second = false);
    uint32_t GetMcfpEncKeyValid(uint32_t key_id, bool second = false);
    uint32_t GetRxKatPlainText(uint32_t first, uint32_t second_word, bool second = false);
    uint32_t GetMcfpDecKatResult(uint32_t first, uint32_t second_word, bool second = false);
    uint32_t GetRxKeyIdValid(uint32_t key_id, bool second = false);
    uint32_t GetMcfpDecKeyValid(uint32_t key_id, bool second = false);
    uint32_t GetRxKatDecReady(bool second = false);
    uint32_t GetMcfpKatStatus(bool second = false);
    uint32_t GetMcfpLastDecKeyId(bool second = false);
    uint32_t GetMcfpLastEncKeyId(bool second = false);
    uint32_t GetMcfpFallowKeyErrorCount(bool second = false);
    uint32_t GetMcfpIntegrityErrorCount(bool second = false);
    int32_t GetTemperature();
    int32_t GetLnbVoltage();
    bool GetRxIflDC();
    void SetRxIflDC(bool on);
    bool GetRxIfl10MHz();
    void SetRxIfl10MHz(bool on);
    float GetSnr(bool second = false);
    uint16_t GetFllDac();
    int32_t GetCarrierOffset();
    float GetRxPower(bool second = false);
    int32_t GetDigitalRxLevel();
    uint32_t GetDemodAgcDac();
    uint32_t GetAmbrettNcrLossCount();
    uint32_t GetPlLostCount();
    int32_t GetNcrAdjust();
    uint32_t GetRawAgcGain();
    void GetAmbrettCrcErrCount2(uint32_t* a, uint32_t* b, uint32_t* c, uint32_t* d,
                                bool second = false);
    void GetAmbrettCrcErrCount(uint32_t* crc8, uint32_t* crc32);
    void SetTermFilter(uint16_t address);
    bool ReloadDfoe(Options* options);
    void CheckAcqStatus();
    void CheckTsFifoResetCount();
    void NotifyStv0900();
    uint32_t GetRxSR(bool second = false);
    uint32_t RxGetGndDelay();
    bool GetTxIfl10MHz();
    void SetMcastCtrl(uint32_t a, uint32_t b, uint32_t c, bool second = false);
    uint32_t GetMcastTotalCnt(bool second = false);
    uint32_t GetMcastRmtCnt(bool second = false);
    void SetMcastCtrlQueue(uint32_t queue, bool second = false);
    uint32_t GetRxBitRate();
    uint32_t GetTdmLostCount();
    void SetMuteBtp(bool on);
    uint32_t GetMcfpEncKatResult(uint32_t first, uint32_t second_word, bool second = false);
    bool SetRxAccKeyIdValid(uint32_t key_id, bool valid);
    uint32_t GetRxAccKeyIdValid(uint32_t key_id);
    uint32_t GetRxFallowAccKeyErrors();
    uint32_t GetRxFallowDccKeyErrors();
    void RxSetDecryptReady(bool on, bool second = false);
    uint32_t GetMcastfpEncIcData(bool second = false);
    uint32_t ResetMcastfpEncFkec(bool second = false);
    uint32_t ResetMcastfpEncIkec(bool second = false);
    uint32_t GetMcfpDecryStatus(bool second = false);
    bool SetDecryptReady(bool on);
    bool ExportIvKeyToFirmware(uint32_t slot, const uint8_t* key, uint32_t length,
                               bool second = false);
    bool SetIvKeyIdValid(uint32_t key_id, bool valid, bool second = false);
    uint32_t GetIvKeyIdValid(uint32_t key_id, bool second = false);
    uint32_t GetKeyId(bool second = false);
    uint32_t GetIvKeyId(bool second = false);
    uint32_t GetMcfpEncFkec(bool second = false);
    uint32_t GetMcfpEncIcErrCount(bool second = false);
    uint32_t GetRxKatEncReady();
    uint32_t GetKatEncCipherText(uint32_t first, uint32_t second_word, bool second = false);
    uint32_t GetRxFrequency(bool second = false);
    void SetRxFrequency(uint32_t hz);
    void SetSof(uint32_t value);
    bool GetPwmMode();
    void SetConsolePwmVoltage(uint32_t value);
    void SetPwmdMode(bool on, bool second = false);
    void SetRxSR(uint32_t rate, bool second = false);
    void SetRxRollOff(float roll_off, bool second = false);
    float GetRxRollOff(bool second = false);
    bool GetRxSpecInv(bool second = false);
    void SetRxSpecInv(bool on, bool second = false);
    int32_t GetChainLnbVoltage(bool second = false);
    void SetLnbVoltage(uint32_t volts, bool second = false);
    bool GetLnbTone(bool second = false);
    void SetLnbTone(bool on, bool second = false);
    void SetTxSspaSwitch(bool on);

private:
    // The send path of every operation: BoardCtrl::SendEvent (event, 1, receiver, block).
    bool Send(int event, int receiver, EventBlock* block);
    // The device of the chosen chain: the first-chain id, or its twin (+16) when second; 0
    // when that device is absent.
    int ChainReceiver(int first_chain_id, bool second) const;
    // A block with only the result: the handler's answer in the slot (0 when none ran).
    template <typename T>
    T Ask(int event, int receiver, Slot<T> slot);
    // A block with one argument; no answer is read.
    template <typename T>
    void Tell(int event, int receiver, Slot<T> slot, T value);
    // One argument in, the answer read from result (the argument's slot when they share it).
    template <typename A, typename R>
    R Exchange(int event, int receiver, Slot<A> arg, A value, Slot<R> result);
    bool ExportKey(int event, int receiver, uint32_t slot, const uint8_t* key, uint32_t length);
    bool SetKeyValid(int event, int receiver, uint32_t key_id, bool valid, bool as_byte);
    uint32_t TwoWordQuery(int event, int receiver, uint32_t first, uint32_t second);
    // Event 16 with the manager to one device.
    void SendManager(int receiver, Timer::Manager* manager);

    // Own handlers (the event table).
    void OnTimerTick(void* data);
    void OnGetPointing(void* data);
    void OnSetPointing(void* data);
    void OnNewState(void* data);
    void OnNothing(void* data);
    void OnIsIfl10(void* data);
    void OnDualClkDrift(void* data);
    void OnTxMute(void* data);
    void OnTxRegister(void* data);
    void OnTxUnRegister(void* data);
    void OnTxUnMute(void* data);
    void OnGetMuteVal(void* data);
    void OnForceUnmute(void* data);
    void OnSetMaxPower(void* data);
    void OnExpectedBtpSeq(void* data);
    void OnGetRefClockDac(void* data);
    void OnModemUnlocked(void* data);
    void OnModemLocked(void* data);
    void OnGetTxCutoffFreq(void* data);
    void OnGetTxDC(void* data);
    void OnGetFreqBandCrossover(void* data);
    void OnGetTxBandpassFilter(void* data);
    void OnGetOprSnr(void* data);
    void OnGetRxPwrDetectType(void* data);
    void OnCarrierSuppression(void* data);
    void OnPhaseGainImbalance(void* data);
    void OnSetInitAtten(void* data);
    void OnSetFreqCal(void* data);
    void OnSetTx10MHz(void* data);
    void OnComputeAtten(void* data);
    void On10MOn(void* data);
    void OnServiceReset(void* data);
    void OnGetFanBoardOption(void* data);
    void OnAntennaSetDtr(void* data);
    void OnComputeRxPower(void* data);
    void OnGetModError(void* data);
    void OnFindAlcDac(void* data);
    void OnSetCalAlgo(void* data);
    void OnIsTxKeyLineCapable(void* data);
    void OnGetKeyLineStatus(void* data);
    void OnSetFrameStartDelay(void* data);
    void OnSetBandSelectCutoff(void* data);
    void OnGetFpgaImageName(void* data);
    void OnGetFpgaVariant(void* data);
    void OnRequestTxReferenceRestart(void* data);
    void OnIsNotModel129Or132(void* data);
    void OnIsTenMhzCapable(void* data);
    void OnHasRxIflOscMux(void* data);
    void OnGetRxPwmMode(void* data);
    void OnGetDemodLockStatus(void* data);
    void OnGetRxPowerLevel(void* data);
    void OnGetRxSnr(void* data);
    void OnForwardConsolePwmVoltage(void* data);
    void OnIsFiftyMhzCapable(void* data);
    void OnIsModel146(void* data);

    // Antenna pointing on or off (event 18).
    void SetPointing(bool on);
    // The frequency calibration step of event 184 on the block.
    void SetFrequencyCal(void* data);

    int m_board_type;
    bool m_dc_console_pointing = false;
    ModemLockListener* m_listener = nullptr;
    CallbackRef<CallbackBuffer1<uint32_t>> m_data_rate_callback;
    std::unique_ptr<BCalibration> m_calibration;
    std::unique_ptr<AntennaCtrl> m_antenna;
    bool m_pointing_active = false;
    std::unique_ptr<TxMuteOwners> m_mute_owners;
    BurstCtrlLink* m_burst = nullptr;
    CarrierGroupLink* m_carrier_group = nullptr;
    EventTable<ExtIntf> m_table;
};

// Device 1: holds the ExtIntf as its control (no configuration object). The delegation of
// ControlDevice, except that Start also needs the options.
class ExtDevice : public ControlDevice {
public:
    using ControlDevice::ControlDevice;

    bool Start() override;
    ExtIntf* GetExtIntf() const { return static_cast<ExtIntf*>(GetControl()); }

protected:
    std::unique_ptr<Interface> MakeControl() override;
};

}  // namespace Corvane
