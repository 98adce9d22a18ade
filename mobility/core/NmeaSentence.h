// The NMEA 0183 sentences a GPS receiver sends that carry a position: "$GPRMC", "$GPGGA"
// and "$GPGLL" (other talkers and sentences are not read; the checksum is not examined).
// Fields are numbered from the sentence name (field 0), each starting after a comma:
//
//   RMC  field 2 (status) not 'V'/'v'   latitude fields 3, 4   longitude fields 5, 6
//   GGA  field 6 (quality) not '0'      latitude fields 2, 3   longitude fields 4, 5
//   GLL  field 6 (status) 'A'           latitude fields 1, 2   longitude fields 3, 4
//
// A coordinate is read from at most its first 9 characters, which must be digits with one
// decimal point ("4807.0382472" reads as 4807.0382), in the form degrees x 100 + minutes.
// The hemisphere's first character: N/n or E/e keep the sign, S/s or W/w negate it,
// anything else rejects the sentence.
#pragma once

#include <cstddef>

namespace Corvane {

// Degrees of one coordinate field (its text up to the next comma or the end); false when
// the field is not a number of the form above.
bool ParseNmeaCoordinate(const char* field, float* degrees);

// text: one sentence, NUL-terminated. True with the position in degrees (south and west
// negative) when the sentence is one of the three and holds a fix.
bool ParseNmeaSentence(const char* text, float* latitude, float* longitude);

}  // namespace Corvane
