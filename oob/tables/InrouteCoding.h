// The inroute coding tables: what an inroute FEC code number (as the hub's timeplans and
// carrier descriptions carry it) means for the transmitter and the receiver.
//
// - GetInrouteFecCode: code rate, rate index (1..8 for 1/3, 1/2, 2/3, 3/4, 4/5, 5/6, 6/7,
//   7/8), rate in thousandths, block size in bytes and whether the code is a turbo code.
//   Codes 15, 20 and 21 are the turbo codes of their own rows; 23-30, 31-38 and 39-46 are
//   the eight rates in order on 100-, 170- and 438-byte blocks; every other code is the
//   default turbo code (0.66, 128 bytes).
// - GetInrouteFecBlock: coded and information bits of one block: fixed for codes 5, 15,
//   18, 19, 20 and 21; otherwise 8 bits per block byte, and ceil(bits / rate) coded bits.
// - InrouteBlockSizeClass and CarrierTypeScale: the block-size codes of the burst and
//   carrier descriptions.
// - GetInrouteBurstPayload: usable and total bytes of a burst for a code, with or without
//   the TRANSEC framing ([TRANSEC] enc_flag, then inroute_firmware_transec), looked up in
//   the payload table; a code and block without a row give 0 and 0.
//
// Pure functions of their arguments (GetInrouteBurstPayload also reads the board's
// platform family); safe from any thread.
#pragma once

#include <cstdint>

namespace Corvane {

class Options;

struct InrouteFecCode {
    double rate;
    int32_t rate_index;
    int32_t rate_x1000;
    int32_t block_bytes;
    bool turbo;
};

// The row of the FEC code table for a code.
InrouteFecCode LookupInrouteFecCode(uint32_t code);

// The same through out parameters (each may be null).
void GetInrouteFecCode(uint32_t code, double* rate, int32_t* rate_index, int32_t* rate_x1000,
                       int32_t* block_bytes, bool* turbo);

// Coded and information bits of one block of the code (each out may be null). Always true.
bool GetInrouteFecBlock(uint32_t code, uint32_t* coded_bits, uint32_t* info_bits);

// 2 for 170- and 256-byte blocks, 3 for 438 and 512, else 1.
int32_t InrouteBlockSizeClass(int32_t block_bytes);

// Block bytes of a carrier's block-size code: 0 -> 100, 1 -> 170, 2 -> 438, else 1.
int32_t CarrierTypeScale(int32_t block_size_code);

struct InroutePayload {
    uint32_t usable_bytes;
    uint32_t total_bytes;
    bool turbo;
    // With the TRANSEC framing: 6 for 170-byte blocks, 2 for 438-byte blocks, else 0.
    int32_t transec_block_class;
    int32_t rate_index;
    double rate;
};

// The payload of a burst of the code under the options (null options: no TRANSEC framing).
InroutePayload LookupInrouteBurstPayload(Options* options, uint32_t code);

// The same through out parameters; a null out pointer is skipped.
void GetInrouteBurstPayload(Options* options, uint32_t code, uint32_t* usable_bytes,
                            uint32_t* total_bytes, bool* turbo, int32_t* transec_block_class,
                            int32_t* rate_index = nullptr, double* rate = nullptr);

}  // namespace Corvane
