// ProgramTraySender: the LAN tray status sender of the program's management server. It owns
// the SystrayStatusSender and feeds it from the running unit: the stack manager (upstream
// type, satellite state, the LAN port's counters), the modem-control interface, the LEDs,
// the control plane's stored uptime and the beam selection (through the source installed
// with SetTrayBeamSource; without one the beam fields keep their report defaults).
//
// MakeProgramTraySender is the maker the program installs (SetMncTraySenderMaker) before it
// builds the management server. Event-loop thread only.
#pragma once

#include <cstdint>

#include "messages/SystemTrayReport.h"
#include "mgmt/SorvikNmsTlsStreamServer.h"
#include "mgmt/SystrayStatusSender.h"

namespace Corvane {

class PacketDriver;
class SorvikStackMgr;

// The beam selection's tray source (null: none). The program installs the mobility one.
void SetTrayBeamSource(TrayBeamStatus* source);
TrayBeamStatus* GetTrayBeamSource();

class ProgramTraySender : public MncTraySender {
public:
    ProgramTraySender(Timer::Manager* timers, SorvikStackMgr* manager);

    // Takes the sources present now (the modem-control interface, the beam source), then
    // the sender's own reload.
    bool Reload(Options* options) override;
    void AddClient(uint32_t address) override { m_sender.AddClient(address); }
    void RemoveClient(uint32_t address) override { m_sender.RemoveClient(address); }
    bool HasClient(uint32_t address) const override { return m_sender.HasClient(address); }

    SystrayStatusSender& Sender() { return m_sender; }

private:
    class Stack : public TrayStackStatus {
    public:
        explicit Stack(SorvikStackMgr* manager) : m_manager(manager) {}
        int GetUpstreamType() override;
        int GetSatelliteState() override;
        bool GetLanPortCounters(LanPortCounters* counters) override;

    private:
        SorvikStackMgr* m_manager;
    };
    // Reads the process-wide modem-control interface at each call (0 when it is gone).
    class Modem : public TrayModemStatus {
    public:
        uint32_t GetTxBitRate() override;
        uint32_t GetRxBitRate() override;
        uint32_t GetTxSymbolRate() override;
        int32_t GetSnr() override;
        uint32_t GetTdmLostCount() override;
        int32_t GetRxPower() override;
        bool IsStatusValid() override;
        bool GetTxSynthLock() override;
        bool CheckTxDCCurrent() override;
        int32_t GetTemperature() override;
        double GetMaxTemperature() override;
        double GetMinTemperature() override;
        int16_t GetTxPowerLevel() override;
        uint32_t GetLnbVoltage() override;
        bool GetDemodLockStatus() override;
    };
    class Leds : public TrayLedStatus {
    public:
        int GetLedState(int led) override;
    };
    class ControlPlane : public TrayControlPlaneStatus {
    public:
        uint32_t GetStoredUptime() override;
    };

    Stack m_stack;
    Modem m_modem;
    Leds m_leds;
    ControlPlane m_control_plane;
    SystrayStatusSender m_sender;
};

// The maker of the program's management server.
MncTraySender* MakeProgramTraySender(SorvikNmsTlsStreamServer* server, Timer::Manager* timers,
                                     SorvikStackMgr* manager);

}  // namespace Corvane
