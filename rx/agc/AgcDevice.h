// The receive AGC block: the parameters of the two gain loops of the Zenta FPGA, the
// receive AGC (device 34 DEV_RX1_AGC) and the front-end AGC that drives the front-end
// attenuator (device 35 DEV_RX1_AGCFE). The block only writes what it is given; it has no
// periodic work and reads nothing back from the loops.
//
// Events (layouts in hw/EventLayouts.h, AgcParamsEvent):
//   75 E_Event_SetAGCParams: gain init, loop gain, sense, threshold, attenuation minimum
//      and maximum, one value every 8 bytes; written in this order through the loop's
//      files (a parameter the loop lacks is dropped).
//   74 E_Event_SetEnable: byte 0, the loop on or off.
//   73 E_Event_SetDACMode: byte 0, the front-end loop's mode.
//   58 E_Event_GetDdcAgcDacData: word 0 answers 0.
// Both devices are made on every board; only Zenta boards (family 1) have the registers.
// Elsewhere Create fails, Reload and Start still succeed and every event of the table is
// answered true without doing anything.
#pragma once

#include <cstdint>
#include <memory>

#include "hw/Device.h"
#include "hw/ProcEntry.h"

namespace Corvane {

// The operations of an AGC loop's registers. The files written depend on the device id;
// an operation a loop lacks writes nothing.
class AgcConfig : public ProcIntf {
public:
    virtual void SetGainInit(uint32_t value) = 0;
    virtual void SetLoopGain(uint32_t value) = 0;
    virtual void SetSense(uint32_t value) = 0;
    virtual void SetThreshold(uint32_t value) = 0;
    // The attenuation minimum, then the maximum.
    virtual void SetAttenLimits(uint32_t min, uint32_t max) = 0;
    // Writes the low byte of flag.
    virtual void SetEnable(uint32_t flag) = 0;
    virtual void SetMode(uint32_t value) = 0;
    // 0, without reading anything.
    virtual uint32_t GetDacData() = 0;
};

// The Zenta registers: under "/proc/fpga/pcibrd/" for the receivers' devices (id & 0x30
// is 0x20 or 0x30), else "/proc/fpga/brd/". Ids 34, 35 and 50 (the second receiver's
// AGC, never built) have files; any other id writes nothing.
class ZentaAgcConfig : public AgcConfig {
public:
    explicit ZentaAgcConfig(int device_id);
    const char* GetPath() const override { return m_path; }

    void SetGainInit(uint32_t value) override;
    void SetLoopGain(uint32_t value) override;
    void SetSense(uint32_t value) override;
    void SetThreshold(uint32_t value) override;
    void SetAttenLimits(uint32_t min, uint32_t max) override;
    void SetEnable(uint32_t flag) override;
    void SetMode(uint32_t value) override;
    uint32_t GetDacData() override { return 0; }

    // Any register file by its index in the table (kRegisters of them, the ddc-agc files
    // included, which only this access reaches).
    static constexpr int kRegisters = 21;
    bool Write(int index, uint32_t value);
    bool Read(int index, uint32_t* value) const;

private:
    enum Operation { kGainInit, kLoopGain, kSense, kThreshold, kAttenMin, kAttenMax, kEnable,
                     kMode };
    // Writes the operation's file for this device id, if it has one.
    void WriteFor(Operation op, uint32_t value);

    int m_device_id;
    const char* m_path;
};

class AgcCtrl : public TableCtrl<AgcCtrl> {
public:
    using TableCtrl::TableCtrl;
    void Fill(EventTable<AgcCtrl>& table);

private:
    // Null on a board without the registers: the handlers then do nothing.
    AgcConfig* Config() const { return static_cast<AgcConfig*>(GetConfig()); }
    void OnSetParams(void* data);
    void OnSetEnable(void* data);
    void OnSetMode(void* data);
    void OnGetDacData(void* data);
};

class AgcDevice : public ConfiguredDevice {
public:
    using ConfiguredDevice::ConfiguredDevice;

protected:
    std::unique_ptr<Interface> MakeControl() override;
    std::unique_ptr<ProcIntf> MakeConfig() override;
};

// Registers "AgcDevice".
void RegisterRxAgc();

}  // namespace Corvane
