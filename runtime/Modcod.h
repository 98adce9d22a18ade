// Fixed mappings of modulation, coding and model parameters.
#pragma once

#include <cstdint>

namespace Corvane {

// Bits per symbol of a constellation of the given size: 2 -> 1, 4 -> 2, 8 -> 3, 16 -> 4,
// anything else -> 0.
int ModulationBitsPerSymbol(int constellation_size);

// Code rate of a code id: ids 23-30, 31-38 and 39-46 each give, in order, 1/3, 1/2, 2/3, 3/4,
// 4/5, 5/6, 6/7, 7/8; any other id 1.0.
double CodeRateById(int code_id);

// 0 -> 30.0, 3 -> 700.0, any other mode 150.0.
double ModeLimit(int mode);

// Always 0.0.
double ZeroRate();

// Kind 0 or 32: type 0 -> 52, 1 -> 32, 2 -> 64, other types 1; kind 1, 2, 4, 8 or 16 -> 128;
// any other kind 1.
int FrameParameter(int type, int kind);

// low OR (high << 7), as a 16-bit value.
uint16_t PackSevenBits(uint8_t high, uint8_t low);

// low = value AND 0xFF; high = (value >> 8) * 2, the shift taken on the value as a signed
// 16-bit number (so 0x8000 gives -256). Not the inverse of PackSevenBits.
void UnpackSevenBits(uint16_t value, int* high, int* low);

// Model identifiers 104, 105, 128, 129, 132 and 133 -> 40500; any other 18900.
int ModelRateLimit(int model);

}  // namespace Corvane
