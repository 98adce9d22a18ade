// The receive power (dB) of the demodulator's 16-bit level code at a frequency: linear
// interpolation in a calibration table of 23 rows {hundredths of dB, level code} (one for
// frequencies up to 1,950,000,000 Hz and one above; their contents are equal). Pure.
#pragma once

#include <cstdint>

namespace Corvane {

double RxLevelToPower(uint16_t level, uint32_t frequency);

}  // namespace Corvane
