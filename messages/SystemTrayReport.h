// Building the LAN tray status report (SystemTrayRspMsg) from the subsystems that know its
// values. The report is filled through the small interfaces below; the program fills them
// in at start-up (stack manager, modem control, LED control, beam selection, control
// plane) and tests give fakes. A source that is absent leaves its fields at the report's
// constructor values (the IP and LAN counters at 0).
//
// The builder keeps the one piece of state the report needs between two reports: the
// state of the network LED (LED 4) at the previous report and the tick at which it last
// changed. The state duration counts from that tick.
#pragma once

#include <cstdint>

#include "messages/IpStats.h"
#include "messages/ModemParamsMsg.h"
#include "messages/SystemTrayRspMsg.h"
#include "runtime/String.h"

namespace Corvane {

// The LAN port's counters, as its parameter set names them.
struct LanPortCounters {
    uint32_t rx_packets = 0;
    uint32_t rx_bytes = 0;
    uint32_t rx_dropped = 0;
    uint32_t tx_packets = 0;
    uint32_t tx_dropped = 0;
    uint32_t tx_bytes = 0;
};

// What the stack manager tells the report.
class TrayStackStatus {
public:
    virtual ~TrayStackStatus() {}
    // The stack's upstream type (1, 2 = TDMA, 4, ...).
    virtual int GetUpstreamType() = 0;
    // The state of the stack's satellite status (2 and 4 mean in the network).
    virtual int GetSatelliteState() = 0;
    // The LAN port's counters; false when the stack has no LAN port object.
    virtual bool GetLanPortCounters(LanPortCounters* counters) = 0;
};

// The modem-control reads of the report.
class TrayModemStatus {
public:
    virtual ~TrayModemStatus() {}
    virtual uint32_t GetTxBitRate() = 0;
    virtual uint32_t GetRxBitRate() = 0;
    virtual uint32_t GetTxSymbolRate() = 0;
    virtual int32_t GetSnr() = 0;
    virtual uint32_t GetTdmLostCount() = 0;
    virtual int32_t GetRxPower() = 0;
    virtual bool IsStatusValid() = 0;
    virtual bool GetTxSynthLock() = 0;
    // Whether the transmit DC current check passed.
    virtual bool CheckTxDCCurrent() = 0;
    virtual int32_t GetTemperature() = 0;
    // The board's temperature limits.
    virtual double GetMaxTemperature() = 0;
    virtual double GetMinTemperature() = 0;
    // Tenths of a dBm.
    virtual int16_t GetTxPowerLevel() = 0;
    virtual uint32_t GetLnbVoltage() = 0;
    // The first receiver's demodulator lock.
    virtual bool GetDemodLockStatus() = 0;
};

// The front-panel LEDs: 0 transmit, 1 receive, 2 status, 3 crypto, 4 network,
// 5 temperature, 6 fan.
class TrayLedStatus {
public:
    enum Led { kTxLed = 0, kRxLed = 1, kStatusLed = 2, kNetworkLed = 4 };
    virtual ~TrayLedStatus() {}
    // The LED's current state (0 when there is no LED object).
    virtual int GetLedState(int led) = 0;
};

// The beam selection and antenna of a mobile remote.
class TrayBeamStatus {
public:
    virtual ~TrayBeamStatus() {}
    // The beam-selection state word of field 32 (the beam-switch countdown).
    virtual uint32_t GetBeamSwitchCountdown() = 0;
    // The second beam-selection state word (field 37 is 1 when it is 2 or more).
    virtual uint32_t GetSelectionCount() = 0;
    // The value the beam selection gives for the current beam record.
    virtual double GetCurrentBeamValue() = 0;
    // Beam map cell value 1 or 2 at the current location.
    virtual uint32_t GetMapCellValue(int which) = 0;
    virtual uint32_t GetAntennaClientStatus() = 0;
};

// The satellite control plane's value of the report.
class TrayControlPlaneStatus {
public:
    virtual ~TrayControlPlaneStatus() {}
    // The uptime value last stored by the program.
    virtual uint32_t GetStoredUptime() = 0;
};

struct SystemTraySources {
    TrayStackStatus* stack = nullptr;
    TrayModemStatus* modem = nullptr;
    TrayLedStatus* leds = nullptr;  // absent: every LED reads 0
    TrayBeamStatus* beam = nullptr;
    TrayControlPlaneStatus* control_plane = nullptr;
    const IpStats* ip_stats = nullptr;
    // The current modem parameter record: its receive lock state and transmit bit rate are
    // refreshed, then it is copied into the report.
    ModemParamsMsg* modem_params = nullptr;
};

// The unit's identity as the report shows it.
struct TrayIdentity {
    uint32_t device_id = 0;
    string software_version;
    string assembly_part_number;
    uint32_t serial_number = 0;

    // This unit's: its DID, software version, assembly part number and serial number.
    static TrayIdentity OfThisUnit();
};

// The FPGA interrupt counter of that name: the decimal number at the start of
// "/proc/fpga/pci/interrupt/<name>" (at most 35 bytes are read); 0 when the file cannot be
// read.
uint32_t ReadFpgaInterruptCounter(const char* name);

class SystemTrayReportBuilder {
public:
    SystemTrayReportBuilder();

    // Fills a report that holds its constructor values (version 1) from the sources, the
    // identity and the tick of this report.
    void Fill(const SystemTraySources& sources, const TrayIdentity& identity, uint32_t tick,
              SystemTrayRspMsg* report);

private:
    int m_network_led;               // LED 4 at the previous report
    uint32_t m_network_led_changed;  // tick of its last change
};

}  // namespace Corvane
