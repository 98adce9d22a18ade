// The STV0900 driver's file names, one table for the process: index i is the i-th entry of
// Stv0900Names.inc. Indexes 0 to kStvChipEntries - 1 are the chip's registers ("R") and bit
// fields ("F"), each under its group directory ("dmd/RSTV0900_P1_DMDISTATE"); then the two
// reset lines of the board-control tree and the marker "aa".
//
// A field file carries the field already shifted down, so the program never masks bits.
// The records (ProcEntry: name, written flag, last value written) are shared by every
// STV0900 configuration of the process.
#pragma once

#include "hw/ProcEntry.h"

namespace Corvane {

constexpr int kStvEntryCount = 1444;
constexpr int kStvChipEntries = 1441;
constexpr int kStvResetLine1 = 1441;  // "common-control/stv-resetb"
constexpr int kStvResetLine2 = 1442;  // "common-control/stv2-resetb"
constexpr int kStvMarker = 1443;      // "aa"

// The file name of an index ("" outside the table).
const char* StvEntryName(int index);
// The record of an index (null outside the table).
ProcEntry* StvEntry(int index);
// The index of a chip name given without its group directory ("RSTV0900_P1_DMDISTATE",
// "FSTV0900_P1_PKTDELIN_LOCK"); -1 for a name the chip does not have.
int StvIndexOf(const char* chip_name);

}  // namespace Corvane
