// The transmit firmware's carrier and burst configurations and I/Q calibration sets as the
// burst event control keeps them, and the pure computations that fill them.
//
// Burst configuration words: bc_1 FEC code (bits 3..0; FEC 1 "1/3" is code 0), modulation
// (6..4), block size code (9..8), spread code (15..12: factor 2, 4, 8, 16 -> 1..4, other 0);
// bc_2 pilot block length (31..24), pilot period - block length (23..16), burst length in
// symbols (15..0); bc_3 pilot init (31..16), pilot polynomial (15..0); bc_4 power headroom
// code (10..8), super-burst flag (5) and frequency offset (4..0). As written to the firmware
// bc_1 keeps bits 0xF37F and bc_4 bits 4..0 and 10..8 (bit 5 is not sent).
#pragma once

#include <cstdint>

namespace Corvane {

struct CarrierConfig {
    int16_t carrier_id = 0;  // 0: no carrier
    uint16_t tdma_timeslot_id = 0;
    uint32_t tdma_burst_offset = 0;
    uint32_t tdma_timeslot_duration = 0;
    uint32_t acq_burst_offset = 0;
    uint32_t acq_timeslot_duration = 0;
    uint8_t tdma_burst_config = 0;
    uint16_t acq_timeslot_id = 0;
    uint8_t acq_burst_config = 0;
    uint8_t iq_set = 0;
    uint32_t symbol_rate = 0;
    uint16_t fec_word = 0;
    int16_t spread = 0;
    float ucp_power = 0.0f;
    float power_adjust = 0.0f;
    uint16_t synth_integer = 0;
    uint32_t synth_fraction = 0;
    uint32_t centre_frequency = 0;  // Hz
    uint32_t cw[4] = {};
    int32_t timing_word = 0;  // the acquisition copy's
};

struct BurstConfig {
    int16_t timeslot_id = 0;
    uint32_t bc[4] = {};
};

struct IqCalibrationSet {
    uint32_t spare = 0;
    uint16_t gain = 0;
    uint16_t phase = 0;
    uint16_t q_dc = 0;
    uint16_t i_dc = 0;
    uint32_t frequency = 0;  // Hz; 0: not in use
};

namespace BurstConfigWords {

// Burst length in symbols (single precision, cut to 16 bits); 0 for a modulation outside
// 0..2 and for a pilot period equal to the pilot block length.
int16_t BurstLength(uint32_t pilot_block_len, uint32_t pilot_period, uint32_t block_size,
                    uint32_t fec, uint32_t modulation, uint32_t spread);
// Bytes of a block size code: 100, 170, 438, else 0.
uint32_t BlockBytes(uint32_t code);
uint32_t SpreadCode(uint32_t spread);
// Half the headroom in whole dB, capped at 7, from twice the headroom in dB.
uint32_t HeadroomCode(uint8_t headroom);
uint32_t FecCode(uint32_t fec);
// (symbol rate x 2^28) / 108 MHz, low 28 bits.
uint32_t SymbolRateWord(uint32_t symbol_rate);

// The four words of a burst configuration as the firmware takes them.
uint32_t SentWord(const BurstConfig& config, int w);
// The four words of an I/Q calibration set.
uint32_t IqWord(const IqCalibrationSet& set, int w);

}  // namespace BurstConfigWords
}  // namespace Corvane
