// DVB-S2 roll-off factors and their codes. The receive chain and the adaptive-coding
// reports of the control plane pass the roll-off as a float factor; the demodulator and
// the descriptors carry it as a two-bit code. No dependencies, so any library may link it.
#pragma once

namespace Corvane {

// The factor of a code: 0 gives 0.35, 1 gives 0.25, 2 gives 0.20, 3 gives 0.15; any other
// code -1.0.
float RollOffFactor(int code);

// The code of a factor, taken to the nearest hundredth (floor(factor x 100 + 0.5)): 0.05,
// 0.10 and 0.15 give 3, 0.20 gives 2, 0.25 gives 1, 0.35 gives 0; anything else -1.
int RollOffCode(double factor);

}  // namespace Corvane
