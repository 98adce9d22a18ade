// The receive registers of each board family (RxConfig and its three families). Each
// operation of the receive control turns into reads and writes of one-value files under one
// of the configuration's directories (at most three):
// - Zenta: the FPGA demodulator ("/proc/fpga/dvbs2/demod/"), decoder ("/proc/fpga/dvbs2/dec/")
//   and board ("/proc/fpga/pcibrd/") trees; the demodulator is programmed here directly.
// - Pellam and Ostro: the board-control tree ("/proc/fpga/pci/brd-ctrl/") and the receiver's
//   DVB-S2 tree ("/proc/fpga/dvbs2/rx1/", Ostro's second receiver "/proc/fpga/dvbs2/rx2/");
//   their demodulator is the STV0900 (rx/stv0900/), so only the reference-clock NCR, power
//   detector, reset lines and unlock counters are here.
//
// An operation a family lacks does nothing; a getter it lacks answers the base value given
// below (0, 1, false or 1.0). Values are written as unsigned decimal text (a negative value
// as its 32-bit two's complement); a file that cannot be read answers 0 (false). Results
// of writes are not looked at. Every register file is also reachable by its index in the
// family's table under each directory (ReadIndex, WriteIndex).
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "hw/ProcEntry.h"

namespace Corvane {

class RxConfig : public ProcIntf {
public:
    static constexpr int kDirectories = 3;

    const char* GetPath() const override { return m_directories[0].c_str(); }
    // Directory 0 to 2 ("" where the family has none).
    const char* GetDirectory(int which) const;

    // The family's register files.
    virtual size_t EntryCount() const = 0;
    virtual ProcEntry* EntryAt(size_t index) const = 0;
    // By index under a directory: false (and nothing done, 0 read) outside the table, for a
    // directory the family does not have, or when the file cannot be opened.
    bool WriteIndex(size_t index, int directory, uint32_t value);
    bool ReadIndex(size_t index, int directory, uint32_t* value) const;

    virtual uint32_t GetCoarseFreqStatus() { return 1; }
    virtual void InitNcrRefClock() {}
    virtual void InitPowerDetect() {}
    virtual void SetPowerDetect(uint32_t) {}
    virtual bool GetNcrLock() { return false; }
    virtual uint32_t GetNcrDac() { return 1; }
    virtual uint32_t GetDemodUnlockCountRx1() { return 0; }
    virtual uint32_t GetDemodUnlockCountRx2() { return 0; }
    virtual uint32_t GetDemodUnlockCount() { return 0; }
    virtual uint32_t GetCoarseFreqOffset() { return 1; }
    virtual void SetCoarseFreqOffset(uint32_t) {}
    virtual void SetSoftwareReset(uint32_t) {}
    virtual uint32_t GetSampleRateError() { return 1; }
    virtual uint32_t GetSampleRate() { return 1; }
    virtual void SetXgc(uint32_t, uint32_t, uint32_t, uint32_t) {}
    virtual void InitCarrierRecovery(uint32_t, uint32_t) {}
    virtual void SetXgcTarget(double, double) {}
    virtual void InitXgcLoop() {}
    virtual void SetFrequencySweep(double, double, double, double, double) {}
    virtual void SetSampleRate(double, int) {}
    virtual void SetDecimation(uint32_t, uint32_t, int, double, double, double) {}
    virtual void SetAcquistionMode() {}
    virtual void InitBgc(double, int) {}
    virtual void SetCarrierPllEnable(uint32_t, uint32_t, uint32_t, uint32_t) {}
    virtual void SetCarrierPllDisable(uint32_t, uint32_t, uint32_t, uint32_t) {}
    virtual void InitPllK2Shift() {}
    virtual void InitEqualizer() {}
    virtual void StartDecoder() {}
    virtual void SetModCodMask(uint32_t) {}
    virtual bool IsRxOn() = 0;
    virtual bool IsPlFrameInSync() { return false; }
    virtual bool IsXgcInRange() { return false; }
    virtual bool IsBgcInRange() { return false; }
    virtual bool IsStrInLock() { return false; }
    virtual uint32_t GetBgcStatus() { return 1; }
    virtual bool IsShortFrame() { return false; }
    virtual bool IsPilotEnabled() { return false; }
    virtual void SetTrackingMode() {}
    virtual float GetXgcGain() { return 1.0f; }
    virtual uint32_t GetCnirEstimate2() { return 1; }
    virtual uint32_t GetCnirEstimate() { return 1; }
    virtual uint32_t GetModCod() { return 1; }
    virtual uint32_t GetTimingLoopK1() { return 1; }
    virtual uint32_t GetPlSyncStatus() { return 1; }

protected:
    RxConfig(const char* first, const char* second, const char* third);

    // The file of the family's table by name: writes and reads under a directory (0 to 2).
    void Set(const char* name, uint32_t value, int directory = 0);
    uint32_t Get(const char* name, int directory = 0) const;
    bool GetFlag(const char* name, int directory = 0) const { return Get(name, directory) != 0; }

private:
    ProcEntry* Find(const char* name) const;

    std::string m_directories[kDirectories];
};

class ZentaRxConfig : public RxConfig {
public:
    ZentaRxConfig();

    size_t EntryCount() const override;
    ProcEntry* EntryAt(size_t index) const override;

    uint32_t GetCoarseFreqStatus() override;
    uint32_t GetDemodUnlockCount() override;
    uint32_t GetCoarseFreqOffset() override;
    void SetCoarseFreqOffset(uint32_t value) override;
    void SetSoftwareReset(uint32_t value) override;
    uint32_t GetSampleRateError() override;
    uint32_t GetSampleRate() override;
    void SetXgc(uint32_t force_in_range, uint32_t invert, uint32_t enable,
                uint32_t update_rate) override;
    void InitCarrierRecovery(uint32_t spec_inv, uint32_t cnir_window) override;
    void SetXgcTarget(double level, double override_level) override;
    void InitXgcLoop() override;
    void SetFrequencySweep(double start, double stop, double step, double offset,
                           double rate) override;
    void SetSampleRate(double ratio, int shift) override;
    // Rows 0 to 4 of the CIC coefficients; any other factor takes row 0.
    void SetDecimation(uint32_t filter_mode, uint32_t cic_shift, int log2_factor,
                       double carrier_rate, double pilot_rate, double sample_rate) override;
    void SetAcquistionMode() override;
    void InitBgc(double fine_target, int coarse_target) override;
    void SetCarrierPllEnable(uint32_t qpsk, uint32_t psk8, uint32_t apsk16,
                             uint32_t apsk32) override;
    void SetCarrierPllDisable(uint32_t qpsk, uint32_t psk8, uint32_t apsk16,
                              uint32_t apsk32) override;
    void InitPllK2Shift() override;
    void InitEqualizer() override;
    void StartDecoder() override;
    void SetModCodMask(uint32_t mask) override;
    bool IsRxOn() override;
    bool IsPlFrameInSync() override;
    bool IsXgcInRange() override;
    bool IsBgcInRange() override;
    bool IsStrInLock() override;
    uint32_t GetBgcStatus() override;
    bool IsShortFrame() override;
    bool IsPilotEnabled() override;
    // Each call halves K1 and quarters K2 of the timing loop while K2 is above 3.
    void SetTrackingMode() override;
    float GetXgcGain() override;
    uint32_t GetCnirEstimate2() override;
    uint32_t GetCnirEstimate() override;
    uint32_t GetModCod() override;
    uint32_t GetTimingLoopK1() override;
    uint32_t GetPlSyncStatus() override;
};

class PellamRxConfig : public RxConfig {
public:
    PellamRxConfig();

    size_t EntryCount() const override;
    ProcEntry* EntryAt(size_t index) const override;

    void InitNcrRefClock() override;
    void InitPowerDetect() override;
    void SetPowerDetect(uint32_t value) override;
    bool GetNcrLock() override;
    uint32_t GetNcrDac() override;
    uint32_t GetDemodUnlockCount() override;
    bool IsRxOn() override;
};

class OstroRxConfig : public RxConfig {
public:
    explicit OstroRxConfig(int device_id);

    size_t EntryCount() const override;
    ProcEntry* EntryAt(size_t index) const override;

    void SetPowerDetect(uint32_t value) override;
    bool GetNcrLock() override;
    uint32_t GetNcrDac() override;
    uint32_t GetDemodUnlockCountRx1() override;
    uint32_t GetDemodUnlockCountRx2() override;
    bool IsRxOn() override;

private:
    int m_device_id;
};

}  // namespace Corvane
