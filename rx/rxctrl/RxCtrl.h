// The base of the receive control (device 47 on the first receiver, 63 on the second).
// It keeps the receive carrier's frequency, symbol rate and coding, answers the base events
// (16 timer manager, 10 symbol rate, 25 bit rate, 319 receive-only flag), registers
// "rx/power" ("rx2/power") and runs the one-second periodic timer "RX_CTRL", whose every
// expiry is the derived control's PeriodicWork. A derived control keeps its own event table
// and falls back to this one (HandleEvent).
//
// The bit rate (event 25) needs the inroute FEC code of the carrier: 0 means none and the
// answer is 0; for a code id the coding tables of the control plane are asked through the
// lookup installed with SetInrouteFecLookup (none installed: 0).
//
// Main thread only.
#pragma once

#include <cstdint>

#include "hw/Device.h"
#include "hw/HwConsole.h"
#include "runtime/Timer.h"

namespace Corvane {

class Options;
class RxConfig;
class Writable;

// The inroute coding tables as the bit rate uses them.
struct InrouteFecLookup {
    // Coded block bits n and information bits k of a code; false for an unknown code.
    bool (*block)(uint32_t code, uint32_t* n, uint32_t* k) = nullptr;
    // Code rate of a code; false for an unknown code.
    bool (*rate)(uint32_t code, double* rate) = nullptr;
};

// Installs the lookup (process-wide) and returns the previous one.
InrouteFecLookup SetInrouteFecLookup(InrouteFecLookup lookup);

class RxCtrl : public Interface, public Timer::Periodic {
public:
    static constexpr uint32_t kPeriodMs = 1000;

    RxCtrl(BoardCtrl* owner, int device_id);
    ~RxCtrl() override;

    bool Init() override;
    bool Subscribe() override { return true; }
    bool Reload(Options* options) override;
    bool HandleEvent(int event, void* data) override;

    void SetConfig(RxConfig* config);
    RxConfig* GetRxConfig() const { return m_rx_config; }
    // The derived control's work at every tick.
    virtual void PeriodicWork() = 0;
    // Registers "rx/power" ("rx2/power" for a second-receiver id). The timer's own start
    // (a period) stays reachable; StartTimer is the control's.
    virtual bool Start();
    using Timer::Periodic::Start;
    void OnTimeout(uint32_t now) override;
    virtual float GetTxDcCurrent() { return 0.0f; }

    // Starts the periodic timer (1000 ms); without a manager (event 16) the timer logs
    // that and stays inactive.
    void StartTimer();

    // The receive bit rate: symbol rate x information bits per symbol of the code, rounded;
    // 0 for code 0, an unknown code or no lookup.
    static uint32_t BitRate(uint32_t symbol_rate, uint32_t modulation, uint32_t fec_code);

    // The "rx/power" body.
    void ShowPower(Writable& out);

protected:
    bool IsSecondReceiver() const { return (GetDeviceId() & 0x30) == 0x30; }

    bool m_rx_only = false;
    uint32_t m_rx_freq = 0;
    uint32_t m_sym_rate = 0;
    uint32_t m_bandwidth = 0;
    uint32_t m_enc_flag = 0;
    uint32_t m_modulation = 9;
    uint32_t m_fec_code = 0;
    Options* m_options = nullptr;
    RxConfig* m_rx_config = nullptr;
    // The control's "rx/" (or "rx2/") commands, withdrawn when the control goes.
    HwCommandList m_commands;

private:
    void OnSetManager(void* data);
    void OnGetSymbolRate(void* data);
    void OnGetBitRate(void* data);
    void OnGetRxOnlyMode(void* data);

    EventTable<RxCtrl> m_events;
};

}  // namespace Corvane
