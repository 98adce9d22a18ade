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
// anything else rejects the sentence. A coordinate whose minutes reach 60, a latitude beyond
// 90 degrees and a longitude beyond 180 are refused: no receiver sends them, and they would
// steer the look-angle check and the beam choice.
#pragma once

#include <cstddef>

namespace Corvane {

// Degrees of one coordinate field (its text up to the next comma or the end); false when
// the field is not a number of the form above.
bool ParseNmeaCoordinate(const char* field, float* degrees);

// What a sentence is to the receiver.
enum class NmeaVerdict {
    kFix,         // one of the three, holding a fix: the position is stored
    kIgnored,     // another sentence, or one of the three saying there is no fix
    kMalformed,   // one of the three with a fix, but a field missing or not a coordinate
    kOutOfRange,  // minutes of 60 or more, a latitude beyond 90 or a longitude beyond 180
};

// text: one sentence, NUL-terminated. The position in degrees (south and west negative) is
// stored only with kFix.
NmeaVerdict ReadNmeaSentence(const char* text, float* latitude, float* longitude);

// True when ReadNmeaSentence gives kFix.
bool ParseNmeaSentence(const char* text, float* latitude, float* longitude);

// A verdict's name for log lines ("malformed", "out-of-range", ...).
const char* NmeaVerdictName(NmeaVerdict verdict);

}  // namespace Corvane
