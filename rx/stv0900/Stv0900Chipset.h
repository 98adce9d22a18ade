// The STV0900's silicon revisions. The demodulator control reads the chip id at
// initialisation and keeps one chipset of the matching revision: Stv0900Cut1 for ids below
// 0x20 (0x10, 0x11 and 0x12 differ in places), Stv0900Cut2 for 0x20 to 0x2F, Stv0900Cut3
// from 0x30. Every register sequence that depends on the revision is an operation here:
// the initialisation lists, the transport-stream set-up, the start of the chip's own
// search and the carrier-loop tuning after lock. The root class holds the common bodies
// (revision 1's); each later revision overrides what differs.
//
// All writes go through the Stv0900Config (not owned); nothing is read back except where a
// rule says so. Main thread only.
#pragma once

#include <cstdint>

namespace Corvane {

class Stv0900Config;

// What a search is started with (owned by the demodulator control).
struct StvSearchParams {
    enum StartType { kBlind = 0, kCold = 1, kWarm = 2 };
    uint32_t symbol_rate = 0;  // Hz
    uint32_t range = 0;        // Hz
    int standard = 2;          // 1 DVB-S1, 2 DVB-S2, other values both
    uint32_t inversion = 0;    // spectral inversion control value
    int start_type = kCold;
};

class Stv0900Chipset {
public:
    Stv0900Chipset(int chip_id, Stv0900Config* config) : m_chip_id(chip_id), m_config(config) {}
    virtual ~Stv0900Chipset() = default;
    Stv0900Chipset(const Stv0900Chipset&) = delete;
    Stv0900Chipset& operator=(const Stv0900Chipset&) = delete;

    // The chipset of a chip id.
    static Stv0900Chipset* ForChipId(int chip_id, Stv0900Config* config);

    int ChipId() const { return m_chip_id; }
    // 1, 2 or 3.
    virtual int Revision() const { return 1; }
    // "Stv0900Cut1" ...
    virtual const char* Name() const { return "Stv0900Cut1"; }

    // The master clock (Hz) the rate and frequency words are made with; 0 until set.
    void SetMasterClock(uint32_t hz) { m_master_clock = hz; }
    uint32_t MasterClock() const { return m_master_clock; }

    // The symbol-rate word of rate s at clock m into SFRINIT.
    void SetSymbolRate(uint32_t m, uint32_t s);
    void SetSearchSymbolRate(uint32_t s) { SetSymbolRate(m_master_clock, s); }
    // The search bounds: +0.5 % and -0.5 % around the SFRINIT word.
    void SetSymbolRateBounds();
    virtual void StopALL_S2_Modcod();
    void SetSearchStandard(int standard);
    void FE_StartSearch(const StvSearchParams& search);
    virtual void OptimizeCarrierLoop(const StvSearchParams& search);

    virtual void InitRegisters();
    void ReleaseI2cRepeater();
    virtual void TuneCorrelator() {}
    virtual void SetTsGeneral() {}
    virtual void LoadCut3Coefficients() {}
    virtual void SetClockOutput();
    virtual void SetTsState();
    void SetTsClockMode(uint32_t symbol_rate);
    virtual void SetTsDelay(bool acm);
    // Path 1 parallel (0), path 2 serial (1): the board's one wiring.
    virtual void SetTS_Parallel_Serial(int path1_mode, int path2_mode);
    void SetCarrier2Config();
    virtual void SetTsSpeed() {}
    virtual void SetLowRateTsSpeed(uint32_t symbol_rate);

protected:
    // The steps of FE_StartSearch that differ by revision.
    virtual uint32_t CorrelatorAbs() const { return 0x88; }
    virtual void SetUpCarrierLoop(const StvSearchParams& search);
    virtual void SetColdCarrierFrequency(uint32_t symbol_rate);
    virtual void StartBlindSearch();
    virtual bool PulsesHardwareReset() const { return m_chip_id > 0x11; }
    void WriteCarrierWindow(uint32_t symbol_rate);
    void WriteBlindSearch(uint32_t carfreq, uint32_t sequential, uint32_t step);
    void SetUpEqualizer(int standard);

    int m_chip_id;
    Stv0900Config* m_config;
    uint32_t m_master_clock = 0;
};

class Stv0900Cut1 : public Stv0900Chipset {
public:
    using Stv0900Chipset::Stv0900Chipset;
};

class Stv0900Cut2 : public Stv0900Cut1 {
public:
    using Stv0900Cut1::Stv0900Cut1;
    int Revision() const override { return 2; }
    const char* Name() const override { return "Stv0900Cut2"; }

    void StopALL_S2_Modcod() override {}
    void OptimizeCarrierLoop(const StvSearchParams& search) override;
    void InitRegisters() override;
    void TuneCorrelator() override;
    void SetClockOutput() override {}
    void SetTS_Parallel_Serial(int path1_mode, int path2_mode) override;
    void SetLowRateTsSpeed(uint32_t) override {}

protected:
    uint32_t CorrelatorAbs() const override { return 0x79; }
    void SetUpCarrierLoop(const StvSearchParams& search) override;
    void SetColdCarrierFrequency(uint32_t symbol_rate) override;
    void StartBlindSearch() override;
    bool PulsesHardwareReset() const override { return true; }
};

class Stv0900Cut3 : public Stv0900Cut2 {
public:
    using Stv0900Cut2::Stv0900Cut2;
    int Revision() const override { return 3; }
    const char* Name() const override { return "Stv0900Cut3"; }

    void OptimizeCarrierLoop(const StvSearchParams& search) override;
    void InitRegisters() override;
    void SetTsGeneral() override;
    void LoadCut3Coefficients() override;
    void SetTsState() override;
    void SetTsDelay(bool acm) override;
    void SetTS_Parallel_Serial(int path1_mode, int path2_mode) override;
    void SetTsSpeed() override;

protected:
    void SetUpCarrierLoop(const StvSearchParams& search) override;
    void SetColdCarrierFrequency(uint32_t symbol_rate) override;
};

}  // namespace Corvane
