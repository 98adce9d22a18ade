// The LAN tray status messages:
//
//   74 SystemTrayReqMsg       defined, not used; header only
//   75 SystemTrayRspMsg       unit to the LAN tray utility, multicast periodically; sent at
//                             version 1, version 0 also decodes
//   76 ResetSystemTrayReqMsg  defined, not used; header only
//
// SystemTrayRspMsg carries 41 fields in the order of its members below: status words,
// three fixed-width texts, the satellite modem and Ethernet counter records, a whole
// ModemParamsMsg with its own header, the IP statistics and beam-selection words. The LED
// and upstream words (27-31) are coded only when the header's version is 1; a report of
// another version decodes without them and with the upstream code 0. A version-1 report
// is 744 bytes, a version-0 report 724.
//
// Each text field is filled with 0xFF bytes over its whole width and then receives its
// text and a terminating NUL (a longer text is cut to fit). The two float words (transmit
// power, beam value) hold the bit pattern of an IEEE 754 single.
#pragma once

#include <cstdint>

#include "messages/IpStats.h"
#include "messages/MessageShapes.h"
#include "messages/ModemParamsMsg.h"
#include "messages/StatsRecords.h"
#include "runtime/String.h"

class SystemTrayReqMsg : public HeaderOnlyMsg<74> {
public:
    using HeaderOnlyMsg::HeaderOnlyMsg;
};

class ResetSystemTrayReqMsg : public HeaderOnlyMsg<76> {
public:
    using HeaderOnlyMsg::HeaderOnlyMsg;
};

class SystemTrayRspMsg : public Message {
public:
    enum { kType = 75, kVersion = 1 };
    enum { kSoftwareVersionWidth = 32, kPartNumberWidth = 16, kSerialNumberWidth = 12 };
    enum UpstreamCode : int32_t {};

    // Type 75, version 1: every word 0 and every flag false except the beam value (999.0)
    // and the two map cell values (256); the software version is the empty text; the
    // records are zero and the modem parameters have their defaults.
    SystemTrayRspMsg();
    // The same values at version 0; the decoded header replaces it.
    SystemTrayRspMsg(const void* body, uint32_t length);
    ~SystemTrayRspMsg() override;

    bool XdrProc(CXDR* xdr) override;

    void SetSoftwareVersion(const char* text);
    void SetAssemblyPartNumber(const char* text);
    // The serial number as decimal text ("%u").
    void SetSerialNumber(uint32_t serial);
    // The text of a field: its bytes up to the first NUL (at most its width).
    Corvane::string GetSoftwareVersion() const;
    Corvane::string GetAssemblyPartNumber() const;
    Corvane::string GetSerialNumber() const;

    float GetTxPower() const;
    void SetTxPower(float dbm);
    float GetBeamValue() const;
    void SetBeamValue(float value);

    bool operator==(const SystemTrayRspMsg& other) const;

    // Fields in wire order.
    bool m_in_network;                                  // 1
    uint32_t m_state_duration;                          // 2: ms
    uint32_t m_tx_bit_rate;                             // 3
    uint32_t m_rx_bit_rate;                             // 4
    uint32_t m_tx_frames;                               // 5
    uint32_t m_rx_frames;                               // 6
    uint32_t m_tx_bytes;                                // 7
    uint32_t m_rx_bytes;                                // 8
    int32_t m_snr;                                      // 9
    uint32_t m_network_led_code;                        // 10
    uint32_t m_temperature_state;                       // 11: 1 in range, 2 outside, 3 not known
    uint32_t m_tdm_lost_count;                          // 12
    int32_t m_rx_power;                                 // 13
    bool m_status_valid;                                // 14
    bool m_tx_synth_locked;                             // 15
    bool m_tx_dc_current_good;                          // 16
    int32_t m_temperature;                              // 17
    uint32_t m_device_id;                               // 18
    uint8_t m_software_version[kSoftwareVersionWidth];  // 19
    uint32_t m_reserved;                                // 20: always 0
    uint32_t m_tick;                                    // 21
    uint32_t m_tx_power_bits;                           // 22: float dBm
    SatModemStats m_sat_modem_stats;                    // 23
    EthernetStats m_ethernet_stats;                     // 24
    ModemParamsMsg m_modem_params;                      // 25: with its own header
    Corvane::IpStats m_ip_stats;                        // 26
    uint32_t m_network_led_state;                       // 27: version 1 only
    uint32_t m_status_led_state;                        // 28: version 1 only
    uint32_t m_tx_led_state;                            // 29: version 1 only
    uint32_t m_rx_led_state;                            // 30: version 1 only
    UpstreamCode m_upstream_code;                       // 31: version 1 only
    uint32_t m_beam_state;                              // 32
    bool m_lnb_voltage_present;                         // 33
    uint32_t m_beam_value_bits;                         // 34: float
    uint32_t m_map_cell_value1;                         // 35
    uint32_t m_map_cell_value2;                         // 36
    uint32_t m_beam_state_high;                         // 37
    uint32_t m_antenna_client_status;                   // 38
    uint32_t m_stored_uptime;                           // 39
    uint8_t m_assembly_part_number[kPartNumberWidth];   // 40
    uint8_t m_serial_number[kSerialNumberWidth];        // 41
};
