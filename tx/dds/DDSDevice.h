// The DDS block: the direct digital synthesizers of the modem FPGA that make the transmit
// symbol (or chip) clock. A rate in Hz becomes a phase-increment word written into the
// board family's register files; the Zenta board also has an enable and internal-reset
// handshake followed by one PLL lock check.
//
// Events (word n at byte 4n):
//   99  E_Event_ProgramDDS: word 2 multiplier, word 4 rate; answers word 0 = the product
//       (32 bits); phase word = product x 2^32 / 400 MHz; disable, write, enable.
//   285 E_Event_ProgramFixedDDS: word 0 rate; phase word = rate x 2^28 / 108 MHz.
//   343 E_Event_ProgramFixedDDSWord: word 0, a ready phase word.
//   132 (the DDS clock): answers word 0 = 108,000,000.
// The transmit instance is device 22; 38 (and 54, never made) are receive instances.
#pragma once

#include <memory>

#include "tx/common/TxBlock.h"

namespace Corvane {

class DDSConfig : public ProcIntf {
public:
    DDSConfig(int device_id, int upstream_mode) : m_device_id(device_id), m_mode(upstream_mode) {}
    const char* GetPath() const override { return m_path; }
    virtual void SetPhaseWord(uint32_t word) = 0;
    virtual void EnableDDS(bool on) = 0;

    int GetDeviceId() const { return m_device_id; }
    bool IsScpc() const { return m_mode == 1; }

protected:
    const char* m_path = "";  // "" for an instance that has no directory
    int m_device_id;
    int m_mode;
};

class ZentaDDSConfig : public DDSConfig {
public:
    ZentaDDSConfig(int device_id, int upstream_mode);
    void SetPhaseWord(uint32_t word) override;
    void EnableDDS(bool on) override;

private:
    const char* m_scpc_path = "/proc/fpga/scpc/tx/";
};

class PellamDDSConfig : public DDSConfig {
public:
    PellamDDSConfig(int device_id, int upstream_mode);
    void SetPhaseWord(uint32_t word) override;
    void EnableDDS(bool) override {}
};

class OstroDDSConfig : public DDSConfig {
public:
    OstroDDSConfig(int device_id, int upstream_mode);
    void SetPhaseWord(uint32_t word) override;
    void EnableDDS(bool) override {}
};

class DDSCtrl : public TxBlockCtrl<DDSCtrl> {
public:
    static constexpr uint32_t kClockHz = 108000000;

    using TableCtrl::TableCtrl;
    void Fill(EventTable<DDSCtrl>& table);

private:
    DDSConfig* Config() const { return static_cast<DDSConfig*>(GetConfig()); }
    void OnProgramDDS(void* data);
    void OnProgramFixedDDS(void* data);
    void OnProgramFixedDDSWord(void* data);
    void OnGetClock(void* data);
};

class DDSDevice : public TxBlockDevice {
public:
    using TxBlockDevice::TxBlockDevice;

protected:
    std::unique_ptr<Interface> MakeControl() override;
    std::unique_ptr<ProcIntf> MakeConfig() override;
};

// Installs the maker of "DDSDevice".
void RegisterDdsBlock();

}  // namespace Corvane
