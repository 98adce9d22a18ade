// NmsNRDRemoteStatusMsg (type 110, versions 0 to 3): the unit's periodic remote status
// report - receive and transmit levels, temperature, decoder counters, corrections, LAN
// link and fan state and, by version, mesh (version 2) or SCPC (version 3) figures. The
// statistics collector fills one per period and sends it as an NRD datagram and to the
// NMS; the class only holds and codes it.
//
// After the header and the DID comes one opaque block, packed big-endian without gaps:
// 72 bytes at version 3, 100 at version 2, 64 at any other version (the header's version
// decides, on decode the received one). The five levels travel as signed hundredths:
// encoding multiplies by 100 and truncates toward zero, keeping the low 16 bits (so values
// outside -327.68 to 327.67 wrap); decoding divides by 100, giving a value that encodes to
// the same hundredths again. A version-0 block does not carry the fan bits: decoding one
// sets them.
#pragma once

#include <cstdint>

#include "messages/Message.h"

class NmsNRDRemoteStatusMsg : public Message {
public:
    enum { kType = 110, kVersion = 0 };
    enum : uint16_t { kVersionMesh = 2, kVersionScpc = 3 };

    // Status flags.
    enum : uint32_t {
        STATUS_LAN_LINK_UP = 1u << 0,
        STATUS_LAN_FULL_DUPLEX = 1u << 1,
        STATUS_LAN_100MBPS = 1u << 2,
        STATUS_LAN_AUTONEG = 1u << 3,
        STATUS_CONSOLE_CONNECTED = 1u << 4,
        STATUS_MNC_CONNECTED = 1u << 5,
        STATUS_FAN1_OK = 1u << 6,
        STATUS_FAN2_OK = 1u << 7,
        STATUS_FAN3_OK = 1u << 8,
        STATUS_IN_MESH = 1u << 9,
    };
    static constexpr uint32_t kDefaultFlags = STATUS_FAN1_OK | STATUS_FAN2_OK | STATUS_FAN3_OK;

    // Block sizes by version.
    static constexpr uint32_t kBlockSize = 64;
    static constexpr uint32_t kMeshBlockSize = 100;
    static constexpr uint32_t kScpcBlockSize = 72;

    // Version 0, flags kDefaultFlags, everything else 0.
    NmsNRDRemoteStatusMsg();
    NmsNRDRemoteStatusMsg(const void* body, uint32_t length);

    bool XdrProc(CXDR* xdr) override;

    // The block size of a version.
    static uint32_t BlockSize(uint16_t version);

    int32_t GetDid() const { return m_did; }
    void SetDid(int32_t did) { m_did = did; }
    uint32_t GetTimeStamp() const { return m_time_stamp; }
    void SetTimeStamp(uint32_t t) { m_time_stamp = t; }

    float GetSnr() const { return m_snr; }
    void SetSnr(float db) { m_snr = db; }
    float GetRxCompositePower() const { return m_rx_composite_power; }
    void SetRxCompositePower(float dbm) { m_rx_composite_power = dbm; }
    float GetTxPower() const { return m_tx_power; }
    void SetTxPower(float dbm) { m_tx_power = dbm; }
    float GetTemperature() const { return m_temperature; }
    void SetTemperature(float t) { m_temperature = t; }
    float GetRxSignalPower() const { return m_rx_signal_power; }
    void SetRxSignalPower(float dbm) { m_rx_signal_power = dbm; }
    uint32_t GetSpareWord() const { return m_spare_word; }
    void SetSpareWord(uint32_t w) { m_spare_word = w; }

    uint32_t GetTdmLost() const { return m_tdm_lost; }
    void SetTdmLost(uint32_t n) { m_tdm_lost = n; }
    uint32_t GetPlLost() const { return m_pl_lost; }
    void SetPlLost(uint32_t n) { m_pl_lost = n; }
    int32_t GetLocalFoCorrection() const { return m_local_fo_correction; }
    void SetLocalFoCorrection(int32_t v) { m_local_fo_correction = v; }
    uint32_t GetFastFadeCorrection() const { return m_fast_fade_correction; }
    void SetFastFadeCorrection(uint32_t v) { m_fast_fade_correction = v; }
    uint32_t GetFllDac() const { return m_fll_dac; }
    void SetFllDac(uint32_t v) { m_fll_dac = v; }
    uint16_t GetOdu12VPowerGood() const { return m_odu_12v_power_good; }
    void SetOdu12VPowerGood(uint16_t v) { m_odu_12v_power_good = v; }

    uint32_t GetStatusFlags() const { return m_status_flags; }
    // Sets (on) or clears every bit of mask.
    void SetStatusFlag(uint32_t mask, bool on);
    bool GetStatusFlag(uint32_t mask) const { return (m_status_flags & mask) == mask; }
    void SetLanLinkUp(bool on) { SetStatusFlag(STATUS_LAN_LINK_UP, on); }
    bool IsLanLinkUp() const { return GetStatusFlag(STATUS_LAN_LINK_UP); }
    void SetLanFullDuplex(bool on) { SetStatusFlag(STATUS_LAN_FULL_DUPLEX, on); }
    bool IsLanFullDuplex() const { return GetStatusFlag(STATUS_LAN_FULL_DUPLEX); }
    void SetLan100Mbps(bool on) { SetStatusFlag(STATUS_LAN_100MBPS, on); }
    bool IsLan100Mbps() const { return GetStatusFlag(STATUS_LAN_100MBPS); }
    void SetLanAutoNeg(bool on) { SetStatusFlag(STATUS_LAN_AUTONEG, on); }
    bool IsLanAutoNeg() const { return GetStatusFlag(STATUS_LAN_AUTONEG); }
    void SetConsoleConnected(bool on) { SetStatusFlag(STATUS_CONSOLE_CONNECTED, on); }
    bool IsConsoleConnected() const { return GetStatusFlag(STATUS_CONSOLE_CONNECTED); }
    void SetMncConnected(bool on) { SetStatusFlag(STATUS_MNC_CONNECTED, on); }
    bool IsMncConnected() const { return GetStatusFlag(STATUS_MNC_CONNECTED); }
    void SetFan1Ok(bool on) { SetStatusFlag(STATUS_FAN1_OK, on); }
    bool IsFan1Ok() const { return GetStatusFlag(STATUS_FAN1_OK); }
    void SetFan2Ok(bool on) { SetStatusFlag(STATUS_FAN2_OK, on); }
    bool IsFan2Ok() const { return GetStatusFlag(STATUS_FAN2_OK); }
    void SetFan3Ok(bool on) { SetStatusFlag(STATUS_FAN3_OK, on); }
    bool IsFan3Ok() const { return GetStatusFlag(STATUS_FAN3_OK); }
    void SetInMesh(bool on) { SetStatusFlag(STATUS_IN_MESH, on); }
    bool IsInMesh() const { return GetStatusFlag(STATUS_IN_MESH); }

    int32_t GetCarrierOffset() const { return m_carrier_offset; }
    void SetCarrierOffset(int32_t v) { m_carrier_offset = v; }
    uint16_t GetSpareHalfWord() const { return m_spare_half_word; }
    void SetSpareHalfWord(uint16_t v) { m_spare_half_word = v; }
    uint16_t GetClockDeltaCount() const { return m_clock_delta_count; }
    void SetClockDeltaCount(uint16_t v) { m_clock_delta_count = v; }
    uint32_t GetCrc8Errors() const { return m_crc8_errors; }
    void SetCrc8Errors(uint32_t n) { m_crc8_errors = n; }
    uint32_t GetCrc32Errors() const { return m_crc32_errors; }
    void SetCrc32Errors(uint32_t n) { m_crc32_errors = n; }
    uint32_t GetDigitalAgcGain() const { return m_digital_agc_gain; }
    void SetDigitalAgcGain(uint32_t v) { m_digital_agc_gain = v; }
    uint32_t GetTunerAgcGain() const { return m_tuner_agc_gain; }
    void SetTunerAgcGain(uint32_t v) { m_tuner_agc_gain = v; }

    // Version 2 (mesh).
    float GetMeshRxTdmaSnr() const { return m_mesh_rx_tdma_snr; }
    void SetMeshRxTdmaSnr(float db) { m_mesh_rx_tdma_snr = db; }
    uint16_t GetMeshSymbolOffset() const { return m_mesh_symbol_offset; }
    void SetMeshSymbolOffset(uint16_t v) { m_mesh_symbol_offset = v; }
    int32_t GetMeshFrequencyOffset() const { return m_mesh_frequency_offset; }
    void SetMeshFrequencyOffset(int32_t v) { m_mesh_frequency_offset = v; }
    uint32_t GetMeshCrcErrors() const { return m_mesh_crc_errors; }
    void SetMeshCrcErrors(uint32_t n) { m_mesh_crc_errors = n; }
    // Byte counters, in wire order.
    enum MeshCounter {
        kMeshReliableRx,
        kMeshReliableTx,
        kMeshUnreliableRx,
        kMeshUnreliableTx,
        kMeshOutOfBandRx,
        kMeshOutOfBandTx,
        kMeshCounters
    };
    uint32_t GetMeshBytes(MeshCounter which) const { return m_mesh_bytes[which]; }
    void SetMeshBytes(MeshCounter which, uint32_t n) { m_mesh_bytes[which] = n; }

    // Version 3 (SCPC).
    uint32_t GetScpcTxBytes() const { return m_scpc_tx_bytes; }
    void SetScpcTxBytes(uint32_t n) { m_scpc_tx_bytes = n; }
    uint16_t GetNetworkId() const { return m_network_id; }
    void SetNetworkId(uint16_t id) { m_network_id = id; }

    // Every member, the levels compared exactly.
    bool operator==(const NmsNRDRemoteStatusMsg& other) const;

    // Hundredths as they travel, and the value a received one stands for.
    static int16_t ToHundredths(float value);
    static float FromHundredths(int16_t hundredths);

private:
    void PackBlock(uint8_t* block, uint16_t version) const;
    void UnpackBlock(const uint8_t* block, uint16_t version);

    int32_t m_did;
    uint32_t m_time_stamp;
    float m_snr;
    float m_rx_composite_power;
    float m_tx_power;
    float m_temperature;
    float m_rx_signal_power;
    uint32_t m_spare_word;
    uint32_t m_tdm_lost;
    uint32_t m_pl_lost;
    int32_t m_local_fo_correction;
    uint32_t m_fast_fade_correction;
    uint32_t m_fll_dac;
    uint16_t m_odu_12v_power_good;
    uint32_t m_status_flags;
    int32_t m_carrier_offset;
    uint16_t m_spare_half_word;
    uint16_t m_clock_delta_count;
    uint32_t m_crc8_errors;
    uint32_t m_crc32_errors;
    uint32_t m_digital_agc_gain;
    uint32_t m_tuner_agc_gain;
    float m_mesh_rx_tdma_snr;
    uint16_t m_mesh_symbol_offset;
    int32_t m_mesh_frequency_offset;
    uint32_t m_mesh_crc_errors;
    uint32_t m_mesh_bytes[kMeshCounters];
    uint32_t m_scpc_tx_bytes;
    uint16_t m_network_id;
};
