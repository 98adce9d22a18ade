// The board diagnostics (device 37 DEV_RX1_DIAG): the Zenta board's ADT7411 sensor (a
// temperature sensor with an 8-input 10-bit ADC) and its receive power detector, reached
// through FPGA register files under "/proc/fpga/pcibrd/".
//
// A 100 ms scan ("DIAG_CTRL") reads the ADT7411's nine value registers two bytes a
// channel (the low bits, then the high byte), so the nine raw codes refresh every 1.8 s;
// a second sampler keeps a four-sample average of the power detector (every 250 ms).
// The codes become supply and IFL voltages, the IFL current, the board temperature and
// the composite receive power (a linear fit of the detector plus a correction by the
// front-end AGC DAC). Transmit power figures need a fresh AIN2 reading with the IFL
// 10 MHz reference or the transmitter switched off; that reading pauses the scan.
//
// Events: 16 the timer manager; 189 receive power (float, dBm), 190 board temperature
// (float, degrees C), 276 Tx IFL DC current (float, A), each in word 0.
// Console: "diag" (see DiagCtrl::ConsoleCommand).
//
// Only Zenta boards (type 1) have the control (Q730DiagCtrl on model 132); elsewhere the
// device has a configuration only, answers no events and registers no command, and its
// Reload answers true so the devices after it are still reloaded. Waits go through the
// clock seam (hw/Wait.h). Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hw/Device.h"
#include "hw/HwConsole.h"
#include "hw/ProcEntry.h"
#include "runtime/Timer.h"

namespace Corvane {

class Writable;

// The diagnostics registers. The base answers 1 for the detector and the AGC DAC and
// ignores control words.
class DiagConfig : public ProcIntf {
public:
    virtual uint32_t GetReadData() = 0;
    virtual void SetAddress(uint32_t reg) = 0;
    virtual uint32_t GetPowerDetector() { return 1; }
    virtual void SetAdcEnable(uint32_t value) = 0;
    virtual void SetControlWord(uint32_t) {}
    virtual uint32_t GetDataValid() = 0;
    virtual void SetWrite(uint32_t value) = 0;
    virtual uint32_t GetAgcDac() { return 1; }
};

class ZentaDiagConfig : public DiagConfig {
public:
    const char* GetPath() const override { return "/proc/fpga/pcibrd/"; }
    uint32_t GetReadData() override;
    void SetAddress(uint32_t reg) override;
    uint32_t GetPowerDetector() override;
    void SetAdcEnable(uint32_t value) override;
    void SetControlWord(uint32_t word) override;
    uint32_t GetDataValid() override;
    void SetWrite(uint32_t value) override;
    uint32_t GetAgcDac() override;
};

// The composite receive power's parts, exposed for tests: the AGC correction (dB) of a
// DAC distance d for table 1 (with a detector) or table 2.
float DiagAgcCorrection(bool detector_table, uint32_t d);
// The temperature of an internal-temperature code (10-bit two's complement, 0.25 C).
float DiagTemperatureOf(uint32_t code);

class DiagCtrl : public Interface, public Timer::Periodic {
public:
    static constexpr uint32_t kScanPeriodMs = 100;
    static constexpr int kChannels = 9;  // AIN1 to AIN8, then the internal temperature

    DiagCtrl(BoardCtrl* owner, int device_id);
    ~DiagCtrl() override;

    bool Init() override;
    bool Subscribe() override { return true; }
    bool Reload(Options* options) override;
    bool HandleEvent(int event, void* data) override;

    virtual void ScanStep(uint32_t now);
    // "diag" with its words (argv[0] the command word).
    virtual void ConsoleCommand(Writable& out, int argc, char** argv);
    virtual void PrintHelp(Writable& out);
    virtual void InitAdc() = 0;
    virtual float GetTxIflVoltage() = 0;
    virtual float GetRxIflVoltage() = 0;
    virtual float GetTxIflCurrent() = 0;
    virtual float Get7VoltSupply() = 0;
    virtual float Get14VoltSupply() = 0;
    virtual void SamplePowerDetector(uint32_t now) = 0;
    virtual float ConvertTxPower(uint32_t code) = 0;
    virtual float GetBoardTemperature();
    virtual float Get6VoltSupply();

    void OnTimeout(uint32_t now) override { ScanStep(now); }
    float CompositeRxPower();
    // A fresh AIN2 reading converted to transmit power (pauses the scan meanwhile).
    float ReadAin2Now();

    void SetDiagConfig(DiagConfig* config);
    // Scan at channel 1, low bits next (the device's Start).
    void ResetScan();
    // Requests the register the scan waits for and starts the scan timer.
    void ActivateScan();

    // The raw 10-bit code of a channel (1 to 9; 0 outside).
    uint32_t Raw(int channel) const;
    uint16_t DetectorAverage() const { return m_detector_average; }
    bool HasPowerDetector() const { return m_detector_type; }
    // The process-wide sampler state back at program start (tests).
    static void ResetProcessState();

protected:
    DiagConfig* m_diag = nullptr;
    uint32_t m_raw[kChannels + 1] = {};
    std::vector<std::string> m_help;
    bool m_detector_type = false;
    uint16_t m_samples[4] = {};
    uint32_t m_detector_sum = 0;
    uint16_t m_detector_average = 0;
    uint32_t m_last_detector_tick = 0;

private:
    // The register of the scan's current channel and phase.
    uint32_t PendingRegister() const;
    void RequestRegister(uint32_t reg);
    // Requests a register and polls for valid data; false when it never came.
    bool ReadRegisterNow(uint32_t reg, uint32_t* byte);
    void TxPowerCommand(Writable& out);
    void Tx10MCommand(Writable& out);
    void OnSetMgr(void* data);
    void OnGetRxPower(void* data);
    void OnGetTemperature(void* data);
    void OnGetTxDcCurrent(void* data);

    Options* m_options = nullptr;
    int m_channel = 1;
    bool m_low_phase = true;
    uint8_t m_low_bits = 0;
    uint8_t m_requested = 0;
    uint32_t m_last_scan_tick = 0;
    EventTable<DiagCtrl> m_events;
};

class ZentaDiagCtrl : public DiagCtrl {
public:
    using DiagCtrl::DiagCtrl;
    void InitAdc() override;
    float GetTxIflVoltage() override;
    float GetRxIflVoltage() override;
    float GetTxIflCurrent() override;
    float Get7VoltSupply() override;
    float Get14VoltSupply() override;
    void SamplePowerDetector(uint32_t now) override;
    float ConvertTxPower(uint32_t code) override;
};

// Model 132: four more inputs on the console, and its 7 V supply on AIN7.
class Q730DiagCtrl : public ZentaDiagCtrl {
public:
    Q730DiagCtrl(BoardCtrl* owner, int device_id);
    void ConsoleCommand(Writable& out, int argc, char** argv) override;
    void PrintHelp(Writable& out) override;
    float Get7VoltSupply() override;

private:
    std::vector<std::string> m_own_help;
};

class DiagDevice : public Device {
public:
    using Device::Device;
    ~DiagDevice() override;

    bool Create(Options* options) override;
    bool Reload() override;
    bool Start() override;
    bool Init() override;
    bool Subscribe() override;
    bool HandleEvent(int event, void* data) override;
    bool ActivateTimer() override;

    DiagCtrl* GetControl() const { return m_control.get(); }

private:
    Options* m_options = nullptr;
    std::unique_ptr<DiagCtrl> m_control;
    std::unique_ptr<DiagConfig> m_config;
    // "diag" (context: the control); last, so that it is withdrawn before the control goes.
    HwCommandList m_commands;
};

// Registers "DiagDevice".
void RegisterRxDiag();

}  // namespace Corvane
