// The expansion-board block of the Zenta board: demodulator AGC limits, enable and DAC word,
// low-symbol-rate clocking, the reference-clock DAC read-back, the NCR lock flag, two
// external supply voltages, the transmit band selection and the BUC PA gating. Three
// instances (23 transmit, 39 receive, 40 receive PCI) differ only in their directory; every
// instance answers every event:
//   103 low-symrate clocking (byte 0)   104 AGC enable (bit 0 of byte 0; 0 in open loop)
//   102 AGC DAC word: the option's low 18 bits, 16384 when unset (the block is not read)
//   105 AGC DAC read, 106 reference-clock DAC read (word 0)   131 NCR lock (byte 0)
//   68, 69 external supply voltages (word 0)   117, 118 band select, forced (byte 0)
//   349 BUC PA gating (byte 0)
// Start writes the AGC limits ("MODEM_PARAMETERS" demod1_agc_min_val, demod1_agc_max_val).
#pragma once

#include <memory>

#include "tx/common/TxBlock.h"

namespace Corvane {

class ExpConfig : public ProcIntf {
public:
    explicit ExpConfig(int device_id);
    const char* GetPath() const override { return m_path; }
    virtual void SetDemodAgcMin(uint32_t value) = 0;
    virtual void SetDemodAgcMax(uint32_t value) = 0;
    virtual void SetLowSymrateClocking(uint32_t value) = 0;
    virtual void SetAgcEnable(uint32_t value) = 0;
    virtual void SetDemodAgcDacData(uint32_t value) = 0;
    virtual uint32_t GetDemodAgcDacData() = 0;
    virtual uint32_t GetRefClkDacData() = 0;
    virtual bool GetNcrLock() = 0;
    virtual void SetExtPwrVolt1(uint32_t value) = 0;
    virtual void SetExtPwrVolt2(uint32_t value) = 0;
    virtual void SetTxBandSel(uint32_t value) = 0;
    virtual void SetForceTxBandSel(uint32_t value) = 0;
    virtual void SetBucPaGating(uint32_t value) = 0;

protected:
    int m_device_id;
    const char* m_path = "";  // "" for an id without a directory: nothing is accessed
};

class ZentaExpConfig : public ExpConfig {
public:
    using ExpConfig::ExpConfig;
    void SetDemodAgcMin(uint32_t value) override;
    void SetDemodAgcMax(uint32_t value) override;
    void SetLowSymrateClocking(uint32_t value) override;
    void SetAgcEnable(uint32_t value) override;
    void SetDemodAgcDacData(uint32_t value) override;
    uint32_t GetDemodAgcDacData() override;
    uint32_t GetRefClkDacData() override;
    bool GetNcrLock() override;
    void SetExtPwrVolt1(uint32_t value) override;
    void SetExtPwrVolt2(uint32_t value) override;
    void SetTxBandSel(uint32_t value) override;
    void SetForceTxBandSel(uint32_t value) override;
    void SetBucPaGating(uint32_t value) override;
};

class ExpCtrl : public TxBlockCtrl<ExpCtrl> {
public:
    static constexpr uint32_t kAgcDacUnset = 4294967295u;

    using TableCtrl::TableCtrl;
    void Fill(EventTable<ExpCtrl>& table);
    bool Reload(Options* options) override;
    // The AGC limits into the instance's directory.
    void WriteAgcLimits();

private:
    ExpConfig* Config() const { return static_cast<ExpConfig*>(GetConfig()); }
    void OnLowSymrate(void* data);
    void OnAgcEnable(void* data);
    void OnAgcDac(void* data);
    void OnGetAgcDac(void* data);
    void OnGetRefClkDac(void* data);
    void OnNcrLock(void* data);
    void OnExtPwr1(void* data);
    void OnExtPwr2(void* data);
    void OnTxBandSel(void* data);
    void OnForceTxBandSel(void* data);
    void OnBucPaGating(void* data);

    bool m_open_agc_loop = false;  // once set by a reload, kept
    uint32_t m_agc_dac = kAgcDacUnset;
    uint16_t m_agc_min = 0;
    uint16_t m_agc_max = 0;
};

class ExpDevice : public TxBlockDevice {
public:
    using TxBlockDevice::TxBlockDevice;
    bool Start() override;

protected:
    std::unique_ptr<Interface> MakeControl() override;
    std::unique_ptr<ProcIntf> MakeConfig() override;
};

void RegisterExpBlock();

}  // namespace Corvane
