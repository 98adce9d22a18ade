// The ADRF6755 of the Ostro board (device 30): transmit local oscillator, I/Q modulator and
// output attenuator in one chip, its control registers one-value files under
// "/proc/fpga/adrf6755/", its lock output a status bit of the board-control block.
//   409 (word 0): the reference clock in Hz, stored (0 until the first one)
//   363: the initial register set (by chip revision and reference clock)
//   364 (word 0): the divider registers for a frequency of 950 to 1950 MHz
//   365 (16 bits at byte 0): the attenuator, from a step count of 0 to 47
//   415: byte 0 = 1 when the lock bit reads non-zero
// Console "tx/atten" reads the attenuator back as a step count.
#pragma once

#include <memory>

#include "tx/common/TxBlock.h"

namespace Corvane {

class Writable;

// The whole-register files of the chip that this block writes or reads.
enum class Adrf6755Reg {
    FractionalWord4,
    FractionalWord3,
    FractionalWord2,
    FractionalWord1,
    RDividerEnable5Bit,
    IntegerWord2,
    MuxoutCtrlIntWord1,
    ChargePumpCurrent,
    R2RefFreqControl,
    PllPowerDown,
    TxdisControl,
    LockDetectorControl,
    DisableAutocalibration,
    LoMonOpExtVcoCtrl,
    InternalVcoPowerDown,
    PowerUpModulator,
    Attenuator,
    Cr26,
    Cr25,
    Cr22,
    Cr21,
    Cr20,
    Cr19,
    Cr18,
    Cr17,
    Cr16,
    Cr15,
    Cr13,
    Cr11,
    Cr08,
    Cr04,
};

// The divider registers for a frequency (CalculateSynthRegs).
struct Adrf6755Synth {
    bool ok;  // false: out of range, nothing to write
    uint32_t reg28, reg27, reg7, reg6, reg3, reg2, reg1, reg0;
};

// Computes (and logs) the registers for frequency_hz with the reference clock.
Adrf6755Synth CalculateSynthRegs(uint32_t frequency_hz, uint32_t ref_clock_hz);
// The attenuator code of a step count: 0..31 unchanged, 32..47 become 48..63.
uint32_t Adrf6755AttenCode(uint16_t steps);

class Adrf6755Config : public ProcIntf {
public:
    const char* GetPath() const override { return "/proc/fpga/adrf6755/"; }
    virtual bool Set(Adrf6755Reg reg, uint32_t value) = 0;
    // 0 when the file cannot be read.
    virtual uint32_t Get(Adrf6755Reg reg) = 0;
    virtual uint32_t GetRevisionCode() = 0;
    virtual bool GetLock() = 0;
};

class OstroAdrf6755Config : public Adrf6755Config {
public:
    bool Set(Adrf6755Reg reg, uint32_t value) override;
    uint32_t Get(Adrf6755Reg reg) override;
    uint32_t GetRevisionCode() override;
    bool GetLock() override;
};

class Adrf6755Ctrl : public TxBlockCtrl<Adrf6755Ctrl> {
public:
    using TableCtrl::TableCtrl;
    void Fill(EventTable<Adrf6755Ctrl>& table);
    // "tx/atten": the attenuator as a step count (read only).
    void ProcessAtten(Writable& out, int argc, char** argv);

private:
    Adrf6755Config* Config() const { return static_cast<Adrf6755Config*>(GetConfig()); }
    void InitSynthesizer(void* data);
    void ProgramSynthesizer(void* data);
    void ProgramAttenuator(void* data);
    void SetRefClock(void* data);
    void GetLockStatus(void* data);

    uint32_t m_ref_clock = 0;
};

class Adrf6755Device : public TxBlockDevice {
public:
    using TxBlockDevice::TxBlockDevice;
    bool Start() override;
    ~Adrf6755Device() override;

protected:
    std::unique_ptr<Interface> MakeControl() override;
    std::unique_ptr<ProcIntf> MakeConfig() override;
};

void RegisterAdrf6755Block();

}  // namespace Corvane
