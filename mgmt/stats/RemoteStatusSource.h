// RemoteStatusSource: where the remote status report's values come from. The base answers
// 0 (false, nothing) for everything, so that a value whose owner is absent is 0 in the
// report. ModemStatusSource reads the modem-control interface (hw/ExtIntf.h) of the
// process-wide modem control and the board's platform family; a remote stack manager
// derives from it and adds what its stack holds (the reloaded block, the mesh state and
// counters, the SCPC transmit bytes, the "rmtstat" flag, the LAN link monitor).
#pragma once

#include <cstdint>

class NmsNRDRemoteStatusMsg;

namespace Corvane {

class ExtIntf;

class RemoteStatusSource {
public:
    virtual ~RemoteStatusSource();

    // ---- The unit and its modem ----
    virtual uint32_t GetDid();
    virtual int GetPlatformFamily();
    // 1 for an SCPC upstream.
    virtual int GetUpstreamMode();
    virtual float GetSnr();
    virtual float GetRxPower();
    // Tenths of dB (SCPC upstream).
    virtual int GetTxPowerLevel();
    // The current carrier's power (TDMA), false when there is none.
    virtual bool GetCarrierPower(float* dbm);
    virtual float GetTemperature();
    virtual float GetDigitalRxLevel();
    virtual uint32_t GetNcrLossCount();
    virtual uint32_t GetPlLostCount();
    virtual int32_t GetLocalFreqCorrection();
    virtual uint32_t GetFllDac();
    virtual uint16_t GetOdu12VPowerGood();
    virtual int32_t GetCarrierOffset();
    virtual int32_t GetNcrAdjust();
    // The two CRC counters: family 1 reads four words (the first two are the counters).
    virtual void GetCrcErrors(bool family_one, uint32_t* crc8, uint32_t* crc32);
    virtual uint32_t GetRawAgcGain();
    virtual uint32_t GetDemodAgcDac();
    virtual bool IsFanOk(int fan);

    // ---- The stack ----
    // The fast-fade word of the reloaded block; false without a block.
    virtual bool GetFastFadeCorrection(uint32_t* value);
    virtual uint32_t GetScpcTxBytes();
    virtual uint16_t GetStatusWord();
    // [OPTIONS_FILE] is_mesh.
    virtual bool IsMesh();
    // The mesh state is 4 (in the mesh).
    virtual bool IsInMesh();
    // The mesh CRC error counter, read and set to 0.
    virtual uint32_t TakeMeshCrcErrors();
    // The mesh byte counters into the message, which then start again from 0.
    virtual void FillMeshOtaStats(NmsNRDRemoteStatusMsg* message);
    // The console's "rmtstat" printing is on.
    virtual bool IsRemoteStatusPrinting();
    // Bits 0 to 3 of the flags word from the first monitored port with link: link up,
    // full duplex, 100 Mbps, auto-negotiation; 0 when none.
    virtual uint32_t GetLanLinkFlags();
    virtual bool HasConsoleSession();
    virtual bool HasMncConnection();
};

class ModemStatusSource : public RemoteStatusSource {
public:
    // The interface of the process-wide modem control at each call (null: none).
    ModemStatusSource() = default;

    uint32_t GetDid() override;
    int GetPlatformFamily() override;
    int GetUpstreamMode() override;
    float GetSnr() override;
    float GetRxPower() override;
    int GetTxPowerLevel() override;
    float GetTemperature() override;
    float GetDigitalRxLevel() override;
    uint32_t GetNcrLossCount() override;
    uint32_t GetPlLostCount() override;
    int32_t GetLocalFreqCorrection() override;
    uint32_t GetFllDac() override;
    uint16_t GetOdu12VPowerGood() override;
    int32_t GetCarrierOffset() override;
    int32_t GetNcrAdjust() override;
    void GetCrcErrors(bool family_one, uint32_t* crc8, uint32_t* crc32) override;
    uint32_t GetRawAgcGain() override;
    uint32_t GetDemodAgcDac() override;
    bool IsFanOk(int fan) override;

protected:
    virtual ExtIntf* Ext();
};

}  // namespace Corvane
