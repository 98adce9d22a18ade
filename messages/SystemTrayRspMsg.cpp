/*
 * Holds the report as plain members and moves them through a single XdrProc that serves both
 * encoding and decoding, so the order of the calls there is the wire format. Texts are kept as
 * full-width byte arrays and floats as bit patterns, which lets operator== compare exactly what
 * would be sent. The setters and getters convert between those stored forms and ordinary text or
 * float values.
 */
#include "messages/SystemTrayRspMsg.h"

#include <cstdio>
#include <cstring>
#include <tuple>

#include "messages/FloatBits.h"

namespace {

const uint32_t k999Bits = 0x4479c000;  // 999.0f

// 0xFF over the whole width, then the text (cut to width - 1) and its NUL.
void PutText(uint8_t* field, size_t width, const char* text)
{
    // The fill makes every byte of the field defined, which matters because the whole width is
    // sent and compared. In the 12-byte serial field, "4711" becomes four digits, a NUL and seven
    // 0xFF bytes.
    memset(field, 0xff, width);
    // A null text counts as empty. The limit keeps room for the NUL: a 16-character text in a
    // 16-byte field keeps its first 15 characters.
    size_t n = text ? strnlen(text, width - 1) : 0;
    if (n)
        memcpy(field, text, n);
    field[n] = 0;
}

Corvane::string GetText(const uint8_t* field, size_t width)
{
    const char* text = reinterpret_cast<const char*>(field);
    // A decoded field may contain no NUL at all, so the scan has to stop at the width.
    return Corvane::string(text, strnlen(text, width));
}

}  // namespace

using Corvane::FloatBits;
using Corvane::FloatFromBits;

SystemTrayRspMsg::SystemTrayRspMsg()
    : Message(kType, kVersion), m_in_network(false), m_state_duration(0), m_tx_bit_rate(0),
      m_rx_bit_rate(0), m_tx_frames(0), m_rx_frames(0), m_tx_bytes(0), m_rx_bytes(0), m_snr(0),
      m_network_led_code(0), m_temperature_state(0), m_tdm_lost_count(0), m_rx_power(0),
      m_status_valid(false), m_tx_synth_locked(false), m_tx_dc_current_good(false),
      m_temperature(0), m_device_id(0), m_reserved(0), m_tick(0), m_tx_power_bits(0),
      m_network_led_state(0), m_status_led_state(0), m_tx_led_state(0), m_rx_led_state(0),
      m_upstream_code(), m_beam_state(0), m_lnb_voltage_present(false), m_beam_value_bits(k999Bits),
      m_map_cell_value1(256), m_map_cell_value2(256), m_beam_state_high(0),
      m_antenna_client_status(0), m_stored_uptime(0), m_assembly_part_number(), m_serial_number()
{
    // This field has the 0xFF padding from the start, while the part number and serial number
    // begin as zero bytes and get the padding only from their setters.
    PutText(m_software_version, sizeof m_software_version, "");
}

SystemTrayRspMsg::SystemTrayRspMsg(const void* body, uint32_t length) : SystemTrayRspMsg()
{
    // The delegated constructor has set version 1, so this has to follow it and come before
    // Decode, which brings in the version of the received header.
    SetVersion(0);
    Decode(body, length);
}

SystemTrayRspMsg::~SystemTrayRspMsg() {}

bool SystemTrayRspMsg::XdrProc(CXDR* xdr)
{
    // The header goes first because its version decides what follows. The chain stops at the first
    // failure; when decoding, the fields before that point have already been overwritten and the
    // later ones keep their old values.
    if (!(Message::XdrProc(xdr) && xdr->XdrBool(&m_in_network) && xdr->XdrUInt(&m_state_duration) &&
          xdr->XdrUInt(&m_tx_bit_rate) && xdr->XdrUInt(&m_rx_bit_rate) &&
          xdr->XdrUInt(&m_tx_frames) && xdr->XdrUInt(&m_rx_frames) && xdr->XdrUInt(&m_tx_bytes) &&
          xdr->XdrUInt(&m_rx_bytes) && xdr->XdrInt(&m_snr) && xdr->XdrUInt(&m_network_led_code) &&
          xdr->XdrUInt(&m_temperature_state) && xdr->XdrUInt(&m_tdm_lost_count) &&
          xdr->XdrInt(&m_rx_power) && xdr->XdrBool(&m_status_valid) &&
          xdr->XdrBool(&m_tx_synth_locked) && xdr->XdrBool(&m_tx_dc_current_good) &&
          xdr->XdrInt(&m_temperature) && xdr->XdrUInt(&m_device_id) &&
          xdr->XdrOpaque(m_software_version, sizeof m_software_version) &&
          xdr->XdrUInt(&m_reserved) && xdr->XdrUInt(&m_tick) && xdr->XdrUInt(&m_tx_power_bits) &&
          XdrSatModemStats(xdr, &m_sat_modem_stats) && XdrEthernetStats(xdr, &m_ethernet_stats) &&
          m_modem_params.XdrProc(xdr) && m_ip_stats.XdrProc(xdr)))
        return false;
    // On decoding, the version is the one just read from the header. The five words in this branch
    // take 4 bytes each, the 20 bytes between a report of 744 bytes and one of 724.
    if (GetVersion() == 1) {
        if (!(xdr->XdrUInt(&m_network_led_state) && xdr->XdrUInt(&m_status_led_state) &&
              xdr->XdrUInt(&m_tx_led_state) && xdr->XdrUInt(&m_rx_led_state) &&
              xdr->XdrEnum(&m_upstream_code)))
            return false;
    } else {
        // This also runs when encoding, so sending a report of another version sets the object's
        // own upstream code to 0. The four LED words are left as they are.
        m_upstream_code = UpstreamCode();
    }
    return xdr->XdrUInt(&m_beam_state) && xdr->XdrBool(&m_lnb_voltage_present) &&
           xdr->XdrUInt(&m_beam_value_bits) && xdr->XdrUInt(&m_map_cell_value1) &&
           xdr->XdrUInt(&m_map_cell_value2) && xdr->XdrUInt(&m_beam_state_high) &&
           xdr->XdrUInt(&m_antenna_client_status) && xdr->XdrUInt(&m_stored_uptime) &&
           xdr->XdrOpaque(m_assembly_part_number, sizeof m_assembly_part_number) &&
           xdr->XdrOpaque(m_serial_number, sizeof m_serial_number);
}

void SystemTrayRspMsg::SetSoftwareVersion(const char* text)
{
    PutText(m_software_version, sizeof m_software_version, text);
}

void SystemTrayRspMsg::SetAssemblyPartNumber(const char* text)
{
    PutText(m_assembly_part_number, sizeof m_assembly_part_number, text);
}

void SystemTrayRspMsg::SetSerialNumber(uint32_t serial)
{
    // The largest value, 4294967295, has 10 digits and needs 11 bytes with its NUL, so neither
    // this buffer nor the 12-byte field ever cuts a number.
    char text[16];
    snprintf(text, sizeof text, "%u", serial);
    PutText(m_serial_number, sizeof m_serial_number, text);
}

Corvane::string SystemTrayRspMsg::GetSoftwareVersion() const
{
    return GetText(m_software_version, sizeof m_software_version);
}

Corvane::string SystemTrayRspMsg::GetAssemblyPartNumber() const
{
    return GetText(m_assembly_part_number, sizeof m_assembly_part_number);
}

Corvane::string SystemTrayRspMsg::GetSerialNumber() const
{
    return GetText(m_serial_number, sizeof m_serial_number);
}

float SystemTrayRspMsg::GetTxPower() const
{
    return FloatFromBits(m_tx_power_bits);
}
void SystemTrayRspMsg::SetTxPower(float dbm)
{
    // Kept as a word so that it is coded like the other integers: 25.5 is stored as 0x41CC0000.
    m_tx_power_bits = FloatBits(dbm);
}
float SystemTrayRspMsg::GetBeamValue() const
{
    return FloatFromBits(m_beam_value_bits);
}
void SystemTrayRspMsg::SetBeamValue(float value)
{
    m_beam_value_bits = FloatBits(value);
}

bool SystemTrayRspMsg::operator==(const SystemTrayRspMsg& other) const
{
    // The tuple holds references, so nothing is copied. A new scalar field has to be added here as
    // well as in XdrProc, or reports differing only in that field would compare equal.
    auto words = [](const SystemTrayRspMsg& m) {
        return std::tie(
            m.m_in_network, m.m_state_duration, m.m_tx_bit_rate, m.m_rx_bit_rate, m.m_tx_frames,
            m.m_rx_frames, m.m_tx_bytes, m.m_rx_bytes, m.m_snr, m.m_network_led_code,
            m.m_temperature_state, m.m_tdm_lost_count, m.m_rx_power, m.m_status_valid,
            m.m_tx_synth_locked, m.m_tx_dc_current_good, m.m_temperature, m.m_device_id,
            m.m_reserved, m.m_tick, m.m_tx_power_bits, m.m_network_led_state, m.m_status_led_state,
            m.m_tx_led_state, m.m_rx_led_state, m.m_upstream_code, m.m_beam_state,
            m.m_lnb_voltage_present, m.m_beam_value_bits, m.m_map_cell_value1, m.m_map_cell_value2,
            m.m_beam_state_high, m.m_antenna_client_status, m.m_stored_uptime);
    };
    // The texts are compared over their full width, padding included, so two fields that read as
    // the same text can still differ. Floats are compared by bits: 0.0 and -0.0 differ, and a NaN
    // equals one with the same bits.
    return Message::operator==(other) && words(*this) == words(other) &&
           memcmp(m_software_version, other.m_software_version, sizeof m_software_version) == 0 &&
           memcmp(m_assembly_part_number, other.m_assembly_part_number,
                  sizeof m_assembly_part_number) == 0 &&
           memcmp(m_serial_number, other.m_serial_number, sizeof m_serial_number) == 0 &&
           m_sat_modem_stats == other.m_sat_modem_stats &&
           m_ethernet_stats == other.m_ethernet_stats && m_modem_params == other.m_modem_params &&
           m_ip_stats == other.m_ip_stats;
}
