/*
 * Codes the remote status report to and from one big-endian block whose length and tail depend on
 * the version in the message header. XdrProc serves both directions: after the header and DID it
 * takes the size from BlockSize, then either fills a local buffer with PackBlock and sends it, or
 * receives the buffer and hands it to UnpackBlock. Those two functions mirror each other field by
 * field, so a layout change has to be made in both, and in the offsets and sizes they share.
 * Levels are held as floats and pass through ToHundredths and FromHundredths on the way.
 */
#include "messages/NmsNRDRemoteStatusMsg.h"

#include <cmath>
#include <cstring>

#include "runtime/ByteOrder.h"
#include "runtime/Saturate.h"

using Corvane::LoadBe16;
using Corvane::LoadBe32;
using Corvane::StoreBe16;
using Corvane::StoreBe32;

namespace {

// Offsets of the common part of the block.
enum : uint32_t {
    kTimeStampAt = 0,
    kSnrAt = 4,
    kRxCompositeAt = 6,
    kTxPowerAt = 8,
    kTemperatureAt = 10,
    kRxSignalAt = 12,
    kSpareWordAt = 14,
    kTdmLostAt = 16,
    kPlLostAt = 20,
    kLocalFoAt = 24,
    kFastFadeAt = 28,
    kFllDacAt = 32,
    kStatusPartAt = 36,  // version 3 puts the power-good value here and the part at 38
};

// Offsets inside the status part.
enum : uint32_t {
    // The part is 28 bytes long. It ends at 64, or at 66 in version 3 where it starts two bytes
    // later, and the version tails begin at exactly those ends.
    kFlagsAt = 0,
    kCarrierOffsetAt = 4,
    kSpareHalfAt = 8,
    kClockDeltaAt = 10,
    kCrc8At = 12,
    kCrc32At = 16,
    kDigitalAgcAt = 20,
    kTunerAgcAt = 24,
};

// Version 3 tail, version 2 mesh part.
enum : uint32_t {
    kScpcTxBytesAt = 66,
    kNetworkIdAt = 70,
    kMeshSnrAt = 64,
    kMeshSymbolOffsetAt = 66,
    kMeshFrequencyOffsetAt = 68,
    kMeshCrcAt = 72,
    kMeshBytesAt = 76,
};

// The sign travels as two's complement: -12.5 becomes -1250 and is stored as 0xFB1E.
void PutLevel(uint8_t* at, float value)
{
    StoreBe16(at, static_cast<uint16_t>(NmsNRDRemoteStatusMsg::ToHundredths(value)));
}

// Reverses PutLevel: 0xFB1E is taken as signed, giving -1250 and so -12.5.
float GetLevel(const uint8_t* at)
{
    return NmsNRDRemoteStatusMsg::FromHundredths(static_cast<int16_t>(LoadBe16(at)));
}

// Compares bit patterns, not values: 0.0 and -0.0 differ, while a NaN equals another NaN with the
// same bits.
bool SameFloat(float a, float b)
{
    return memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

NmsNRDRemoteStatusMsg::NmsNRDRemoteStatusMsg()
    : Message(kType, kVersion), m_did(0), m_time_stamp(0), m_snr(0), m_rx_composite_power(0),
      m_tx_power(0), m_temperature(0), m_rx_signal_power(0), m_spare_word(0), m_tdm_lost(0),
      m_pl_lost(0), m_local_fo_correction(0), m_fast_fade_correction(0), m_fll_dac(0),
      m_odu_12v_power_good(0), m_status_flags(kDefaultFlags), m_carrier_offset(0),
      m_spare_half_word(0), m_clock_delta_count(0), m_crc8_errors(0), m_crc32_errors(0),
      m_digital_agc_gain(0), m_tuner_agc_gain(0), m_mesh_rx_tdma_snr(0), m_mesh_symbol_offset(0),
      m_mesh_frequency_offset(0), m_mesh_crc_errors(0), m_mesh_bytes(), m_scpc_tx_bytes(0),
      m_network_id(0)
{}

// Delegates to the default constructor first, so fields that the body's version does not carry, or
// that a failed decode never reaches, hold their defaults instead of garbage.
NmsNRDRemoteStatusMsg::NmsNRDRemoteStatusMsg(const void* body, uint32_t length)
    : NmsNRDRemoteStatusMsg()
{
    Decode(body, length);
}

// Version 1 and versions above 3 fall to the plain 64-byte layout, as version 0 does. No result
// may exceed kMeshBlockSize, because XdrProc sizes its buffer by that constant.
uint32_t NmsNRDRemoteStatusMsg::BlockSize(uint16_t version)
{
    switch (version) {
    case kVersionScpc:
        return kScpcBlockSize;
    case kVersionMesh:
        return kMeshBlockSize;
    default:
        return kBlockSize;
    }
}

int16_t NmsNRDRemoteStatusMsg::ToHundredths(float value)
{
    // In single precision, as the value is held; the low 16 bits travel.
    float scaled = value * 100.0f;
    // Converting a float outside the int32_t range with a plain cast is undefined in C++, so the
    // value is brought into range first.
    int32_t hundredths = Corvane::SaturatingCast<int32_t>(scaled);
    // Going through unsigned types keeps just the low 16 bits. For example, 400.0 gives 40000,
    // which wraps to -25536 and is later read back as -255.36.
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(hundredths)));
}

float NmsNRDRemoteStatusMsg::FromHundredths(int16_t hundredths)
{
    // The quotient may lie an ulp short of the value that truncates back to the same
    // hundredths (0.29 * 100 gives 28.99...); step it outward when it does.
    float value = hundredths / 100.0f;
    // The step goes away from zero because encoding truncates toward zero: a product of -28.99
    // would encode as -28 where -29 was received. Zero passes the test and is not stepped.
    if (ToHundredths(value) != hundredths)
        value = std::nextafter(value, hundredths < 0 ? -HUGE_VALF : HUGE_VALF);
    return value;
}

// The mask may hold several bits, and all of them change together: kDefaultFlags with on false
// clears the three fan bits at once.
void NmsNRDRemoteStatusMsg::SetStatusFlag(uint32_t mask, bool on)
{
    if (on)
        m_status_flags |= mask;
    else
        m_status_flags &= ~mask;
}

// The block must have room for BlockSize(version) bytes. Together the stores cover each of those
// bytes, which matters because XdrProc passes an uninitialized buffer; a gap in the layout would
// send stack contents.
void NmsNRDRemoteStatusMsg::PackBlock(uint8_t* block, uint16_t version) const
{
    StoreBe32(block + kTimeStampAt, m_time_stamp);
    PutLevel(block + kSnrAt, m_snr);
    PutLevel(block + kRxCompositeAt, m_rx_composite_power);
    PutLevel(block + kTxPowerAt, m_tx_power);
    PutLevel(block + kTemperatureAt, m_temperature);
    PutLevel(block + kRxSignalAt, m_rx_signal_power);
    // Only the low half of the 32-bit member travels, so 0x12345 arrives as 0x2345.
    StoreBe16(block + kSpareWordAt, static_cast<uint16_t>(m_spare_word));
    StoreBe32(block + kTdmLostAt, m_tdm_lost);
    StoreBe32(block + kPlLostAt, m_pl_lost);
    StoreBe32(block + kLocalFoAt, static_cast<uint32_t>(m_local_fo_correction));
    StoreBe32(block + kFastFadeAt, m_fast_fade_correction);
    StoreBe32(block + kFllDacAt, m_fll_dac);

    // Status part offsets are relative to this pointer, so one set of stores serves both
    // placements: the flags land at 36, or at 38 once version 3 has put its extra 16-bit value in
    // front.
    uint8_t* part = block + kStatusPartAt;
    if (version == kVersionScpc) {
        StoreBe16(part, m_odu_12v_power_good);
        part += 2;
    }
    StoreBe32(part + kFlagsAt, m_status_flags);
    StoreBe32(part + kCarrierOffsetAt, static_cast<uint32_t>(m_carrier_offset));
    StoreBe16(part + kSpareHalfAt, m_spare_half_word);
    StoreBe16(part + kClockDeltaAt, m_clock_delta_count);
    StoreBe32(part + kCrc8At, m_crc8_errors);
    StoreBe32(part + kCrc32At, m_crc32_errors);
    StoreBe32(part + kDigitalAgcAt, m_digital_agc_gain);
    StoreBe32(part + kTunerAgcAt, m_tuner_agc_gain);

    // The tail offsets count from the start of the block, not from the shifted part.
    if (version == kVersionScpc) {
        StoreBe32(block + kScpcTxBytesAt, m_scpc_tx_bytes);
        StoreBe16(block + kNetworkIdAt, m_network_id);
    } else if (version == kVersionMesh) {
        PutLevel(block + kMeshSnrAt, m_mesh_rx_tdma_snr);
        StoreBe16(block + kMeshSymbolOffsetAt, m_mesh_symbol_offset);
        StoreBe32(block + kMeshFrequencyOffsetAt, static_cast<uint32_t>(m_mesh_frequency_offset));
        StoreBe32(block + kMeshCrcAt, m_mesh_crc_errors);
        for (int i = 0; i < kMeshCounters; ++i)
            StoreBe32(block + kMeshBytesAt + 4 * i, m_mesh_bytes[i]);
    }
}

// Assigns only what the given version carries. Decoding into an object already in use therefore
// leaves the figures of the other versions, such as the mesh counters, at their earlier values.
void NmsNRDRemoteStatusMsg::UnpackBlock(const uint8_t* block, uint16_t version)
{
    m_time_stamp = LoadBe32(block + kTimeStampAt);
    m_snr = GetLevel(block + kSnrAt);
    m_rx_composite_power = GetLevel(block + kRxCompositeAt);
    m_tx_power = GetLevel(block + kTxPowerAt);
    m_temperature = GetLevel(block + kTemperatureAt);
    m_rx_signal_power = GetLevel(block + kRxSignalAt);
    m_spare_word = LoadBe16(block + kSpareWordAt);
    m_tdm_lost = LoadBe32(block + kTdmLostAt);
    m_pl_lost = LoadBe32(block + kPlLostAt);
    m_local_fo_correction = static_cast<int32_t>(LoadBe32(block + kLocalFoAt));
    m_fast_fade_correction = LoadBe32(block + kFastFadeAt);
    m_fll_dac = LoadBe32(block + kFllDacAt);

    const uint8_t* part = block + kStatusPartAt;
    if (version == kVersionScpc) {
        m_odu_12v_power_good = LoadBe16(part);
        part += 2;
    }
    m_status_flags = LoadBe32(part + kFlagsAt);
    // Received flags of 0x001 become 0x1C1. Encoding writes the flags unchanged, so a cleared fan
    // bit does not survive a version 0 round trip.
    if (version == 0)
        m_status_flags |= kDefaultFlags;
    m_carrier_offset = static_cast<int32_t>(LoadBe32(part + kCarrierOffsetAt));
    m_spare_half_word = LoadBe16(part + kSpareHalfAt);
    m_clock_delta_count = LoadBe16(part + kClockDeltaAt);
    m_crc8_errors = LoadBe32(part + kCrc8At);
    m_crc32_errors = LoadBe32(part + kCrc32At);
    m_digital_agc_gain = LoadBe32(part + kDigitalAgcAt);
    m_tuner_agc_gain = LoadBe32(part + kTunerAgcAt);

    if (version == kVersionScpc) {
        m_scpc_tx_bytes = LoadBe32(block + kScpcTxBytesAt);
        m_network_id = LoadBe16(block + kNetworkIdAt);
    } else if (version == kVersionMesh) {
        m_mesh_rx_tdma_snr = GetLevel(block + kMeshSnrAt);
        m_mesh_symbol_offset = LoadBe16(block + kMeshSymbolOffsetAt);
        m_mesh_frequency_offset = static_cast<int32_t>(LoadBe32(block + kMeshFrequencyOffsetAt));
        m_mesh_crc_errors = LoadBe32(block + kMeshCrcAt);
        for (int i = 0; i < kMeshCounters; ++i)
            m_mesh_bytes[i] = LoadBe32(block + kMeshBytesAt + 4 * i);
    }
}

bool NmsNRDRemoteStatusMsg::XdrProc(CXDR* xdr)
{
    if (!Message::XdrProc(xdr) || !xdr->XdrInt(&m_did))
        return false;
    uint8_t block[kMeshBlockSize];
    // The size is taken after the base class has coded the header, because on decoding that step
    // supplies the version that selects the layout.
    uint32_t size = BlockSize(GetVersion());
    if (!xdr->IsDecoding()) {
        PackBlock(block, GetVersion());
        return xdr->XdrOpaque(block, size);
    }
    // The block is received whole before any field is assigned, so a short body leaves the block's
    // fields untouched, though the header and DID may already have changed.
    if (!xdr->XdrOpaque(block, size))
        return false;
    UnpackBlock(block, GetVersion());
    return true;
}

// Fields outside the current version's layout count too, so two reports that encode to the same
// bytes can still compare unequal.
bool NmsNRDRemoteStatusMsg::operator==(const NmsNRDRemoteStatusMsg& other) const
{
    return Message::operator==(other) && m_did == other.m_did &&
           m_time_stamp == other.m_time_stamp && SameFloat(m_snr, other.m_snr) &&
           SameFloat(m_rx_composite_power, other.m_rx_composite_power) &&
           SameFloat(m_tx_power, other.m_tx_power) &&
           SameFloat(m_temperature, other.m_temperature) &&
           SameFloat(m_rx_signal_power, other.m_rx_signal_power) &&
           m_spare_word == other.m_spare_word && m_tdm_lost == other.m_tdm_lost &&
           m_pl_lost == other.m_pl_lost && m_local_fo_correction == other.m_local_fo_correction &&
           m_fast_fade_correction == other.m_fast_fade_correction && m_fll_dac == other.m_fll_dac &&
           m_odu_12v_power_good == other.m_odu_12v_power_good &&
           m_status_flags == other.m_status_flags && m_carrier_offset == other.m_carrier_offset &&
           m_spare_half_word == other.m_spare_half_word &&
           m_clock_delta_count == other.m_clock_delta_count &&
           m_crc8_errors == other.m_crc8_errors && m_crc32_errors == other.m_crc32_errors &&
           m_digital_agc_gain == other.m_digital_agc_gain &&
           m_tuner_agc_gain == other.m_tuner_agc_gain &&
           SameFloat(m_mesh_rx_tdma_snr, other.m_mesh_rx_tdma_snr) &&
           m_mesh_symbol_offset == other.m_mesh_symbol_offset &&
           m_mesh_frequency_offset == other.m_mesh_frequency_offset &&
           m_mesh_crc_errors == other.m_mesh_crc_errors &&
           memcmp(m_mesh_bytes, other.m_mesh_bytes, sizeof m_mesh_bytes) == 0 &&
           m_scpc_tx_bytes == other.m_scpc_tx_bytes && m_network_id == other.m_network_id;
}
