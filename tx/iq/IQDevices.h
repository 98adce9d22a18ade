// The I/Q blocks of the modulator FPGA's transmit path, three devices made on every board:
// - IQInitPhaseIncDevice (18): the symbol phase-increment words.
//     100 E_Event_ProgramIQ (word 0 rate, word 2 clock) and 311 E_Event_SetIPI (a ready
//         word): computed, but no board has the register: nothing is written.
//     405 (word 0 chip rate): the SSB initial phase increment, rate x 2^24 / 108 MHz.
//     283 E_Event_SetInitPhaseInc (word 0 rate): the symbol modulator word, x 2^28 / 108 MHz.
// - IQOffsetDevice (19): the I and Q DC offset corrections: 115/116 set I/Q from word 0,
//     341/342 answer them in word 0; the console command "tx/iqoffset".
// - IQPatternDevice (20): the I and Q test pattern selects: 124/126 set Q/I, 125/127 answer
//     them; 312 E_Event_SetCWPttn: word 0 I select, word 2 Q select, bytes 16-23 and 24-31
//     the I and Q DC levels (doubles), the CW carrier pattern of the Zenta board.
// Each family keeps the bits its registers hold.
#pragma once

#include <memory>

#include "tx/common/TxBlock.h"

namespace Corvane {

class Writable;

class IQInitPhaseIncConfig : public ProcIntf {
public:
    const char* GetPath() const override { return m_path; }
    // No board has this register.
    virtual void SetPhaseIncWord(uint32_t) {}
    virtual uint32_t GetSymModWord() = 0;
    virtual void SetSSBInitPhaseInc(uint32_t word) = 0;
    virtual void SetSymModWord(uint32_t) {}

protected:
    explicit IQInitPhaseIncConfig(const char* path) : m_path(path) {}
    const char* m_path;
};

class ZentaIQInitPhaseIncConfig : public IQInitPhaseIncConfig {
public:
    ZentaIQInitPhaseIncConfig() : IQInitPhaseIncConfig("/proc/fpga/atdma/tx/") {}
    uint32_t GetSymModWord() override;
    void SetSSBInitPhaseInc(uint32_t) override {}
    void SetSymModWord(uint32_t word) override;
};

class PellamIQInitPhaseIncConfig : public IQInitPhaseIncConfig {
public:
    PellamIQInitPhaseIncConfig() : IQInitPhaseIncConfig("/proc/fpga/pci/brd-ctrl/") {}
    uint32_t GetSymModWord() override { return 0; }
    void SetSSBInitPhaseInc(uint32_t) override {}
    void SetSymModWord(uint32_t word) override;
};

class OstroIQInitPhaseIncConfig : public IQInitPhaseIncConfig {
public:
    OstroIQInitPhaseIncConfig() : IQInitPhaseIncConfig("/proc/fpga/atdma/tx/") {}
    uint32_t GetSymModWord() override { return 0; }
    void SetSSBInitPhaseInc(uint32_t word) override;
    void SetSymModWord(uint32_t word) override;

private:
    const char* m_brd_ctrl_path = "/proc/fpga/pci/brd-ctrl/";
};

class IQOffsetConfig : public ProcIntf {
public:
    const char* GetPath() const override { return m_path; }
    virtual void SetIDcOffset(uint32_t value) = 0;
    virtual void SetQDcOffset(uint32_t value) = 0;
    virtual uint32_t GetQDcOffset() = 0;
    virtual uint32_t GetIDcOffset() = 0;

protected:
    explicit IQOffsetConfig(const char* path) : m_path(path) {}
    const char* m_path;
};

class ZentaIQOffsetConfig : public IQOffsetConfig {
public:
    explicit ZentaIQOffsetConfig(int upstream_mode)
        : IQOffsetConfig("/proc/fpga/pcibrd/"), m_mode(upstream_mode)
    {}
    void SetIDcOffset(uint32_t value) override;
    void SetQDcOffset(uint32_t value) override;
    uint32_t GetQDcOffset() override;
    uint32_t GetIDcOffset() override;

private:
    int m_mode;
};

// Pellam keeps 10 bits, Ostro the whole value.
class PellamIQOffsetConfig : public IQOffsetConfig {
public:
    PellamIQOffsetConfig() : IQOffsetConfig("/proc/fpga/pci/brd-ctrl/") {}
    void SetIDcOffset(uint32_t value) override;
    void SetQDcOffset(uint32_t value) override;
    uint32_t GetQDcOffset() override;
    uint32_t GetIDcOffset() override;

protected:
    uint32_t m_mask = 0x3FF;
};

class OstroIQOffsetConfig : public PellamIQOffsetConfig {
public:
    OstroIQOffsetConfig() { m_mask = 0xFFFFFFFFu; }
};

class IQPatternConfig : public ProcIntf {
public:
    const char* GetPath() const override { return m_path; }
    virtual void SetIPatternSel(uint32_t value);
    virtual void SetQPatternSel(uint32_t value);
    virtual uint32_t GetQPatternSel();
    virtual uint32_t GetIPatternSel();
    virtual void SetCwPattern(uint32_t, uint32_t, double, double) {}

protected:
    explicit IQPatternConfig(const char* path) : m_path(path) {}
    const char* m_path;
};

class ZentaIQPatternConfig : public IQPatternConfig {
public:
    ZentaIQPatternConfig() : IQPatternConfig("/proc/fpga/pcibrd/") {}
    void SetCwPattern(uint32_t i_select, uint32_t q_select, double i_level,
                      double q_level) override;
};

// Pellam and Ostro: the selects only.
class PellamIQPatternConfig : public IQPatternConfig {
public:
    PellamIQPatternConfig() : IQPatternConfig("/proc/fpga/pci/brd-ctrl/") {}
};
class OstroIQPatternConfig : public IQPatternConfig {
public:
    OstroIQPatternConfig() : IQPatternConfig("/proc/fpga/pci/brd-ctrl/") {}
};

class IQInitPhaseIncCtrl : public TxBlockCtrl<IQInitPhaseIncCtrl> {
public:
    using TableCtrl::TableCtrl;
    void Fill(EventTable<IQInitPhaseIncCtrl>& table);

private:
    IQInitPhaseIncConfig* Config() const { return static_cast<IQInitPhaseIncConfig*>(GetConfig()); }
    void OnProgramIQ(void* data);
    void OnProgramSSBIQ(void* data);
    void OnSetInitPhaseInc(void* data);
    void OnSetIPI(void* data);
};

class IQOffsetCtrl : public TxBlockCtrl<IQOffsetCtrl> {
public:
    using TableCtrl::TableCtrl;
    void Fill(EventTable<IQOffsetCtrl>& table);
    // "tx/iqoffset" [value]: shows or sets Q (upper half) and I (lower half).
    void ProcessIQOffset(Writable& out, int argc, char** argv);

private:
    IQOffsetConfig* Config() const { return static_cast<IQOffsetConfig*>(GetConfig()); }
    void OnSetI(void* data);
    void OnSetQ(void* data);
    void OnGetI(void* data);
    void OnGetQ(void* data);
};
// The family controls behave alike.
class ZentaIQOffsetCtrl : public IQOffsetCtrl {
    using IQOffsetCtrl::IQOffsetCtrl;
};
class PellamIQOffsetCtrl : public IQOffsetCtrl {
    using IQOffsetCtrl::IQOffsetCtrl;
};
class OstroIQOffsetCtrl : public IQOffsetCtrl {
    using IQOffsetCtrl::IQOffsetCtrl;
};

class IQPatternCtrl : public TxBlockCtrl<IQPatternCtrl> {
public:
    using TableCtrl::TableCtrl;
    void Fill(EventTable<IQPatternCtrl>& table);

private:
    IQPatternConfig* Config() const { return static_cast<IQPatternConfig*>(GetConfig()); }
    void OnSetQ(void* data);
    void OnGetQ(void* data);
    void OnSetI(void* data);
    void OnGetI(void* data);
    void OnSetCw(void* data);
};

class IQInitPhaseIncDevice : public TxBlockDevice {
public:
    using TxBlockDevice::TxBlockDevice;

protected:
    std::unique_ptr<Interface> MakeControl() override;
    std::unique_ptr<ProcIntf> MakeConfig() override;
};

class IQOffsetDevice : public TxBlockDevice {
public:
    using TxBlockDevice::TxBlockDevice;
    // Registers "tx/iqoffset" once per process (the command tree keeps it), for the control
    // of the latest device.
    bool Start() override;
    ~IQOffsetDevice() override;

protected:
    std::unique_ptr<Interface> MakeControl() override;
    std::unique_ptr<ProcIntf> MakeConfig() override;
};

class IQPatternDevice : public TxBlockDevice {
public:
    using TxBlockDevice::TxBlockDevice;

protected:
    std::unique_ptr<Interface> MakeControl() override;
    std::unique_ptr<ProcIntf> MakeConfig() override;
};

// Installs the makers of the three I/Q devices.
void RegisterIqBlocks();

}  // namespace Corvane
