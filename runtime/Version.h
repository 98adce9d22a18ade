// The software's version numbers: a table of four numbers, major first.
#pragma once

namespace Corvane {

// The i-th number (i from 0 to GetVersionNumberCount () - 1), -1 for any other i.
int GetVersionNumber(int i);
int GetVersionNumberCount();

}  // namespace Corvane
