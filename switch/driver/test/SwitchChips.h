// The table of switch chips kept as the tests' own data (SwitchChipRows.inc), and a simulated
// chip answering as a row's chip.
#pragma once

#include <cstdint>

#include "switch/driver/test/SwitchTestBench.h"

namespace Corvane {

struct ChipRow {
    uint16_t deviceId;
    uint8_t numPorts, maxPorts, maxPhyNum;
    uint16_t validPortVec, validPhyVec, auxPhyVec;
    uint32_t family, family2;
    uint32_t cpuPorts;  // the configured CPU ports a chip loads with only; 0: any
    bool newLayout;
};
inline const ChipRow kChipRows[] = {
#include "switch/driver/test/SwitchChipRows.inc"
};

// The chip of a row at a revision, answering at port 0 too (where the load reads the
// identifier). 0x175 has the high byte of a new-layout identifier, so the load looks for it
// at the new address; the other chips are simulated with the layout of their row.
inline SmiPersonality ChipOf(const ChipRow& row, unsigned revision)
{
    bool newAddress = row.newLayout || row.deviceId == 0x175;
    SmiPersonality p = ChipWith(static_cast<uint16_t>(row.deviceId << 4 | revision), newAddress,
                                static_cast<uint16_t>(row.validPortVec | 1));
    p.global2AtPlus7 = (row.family2 & 0x3F1) != 0;
    p.resetReg = (row.family & 0x06F9FE00) || (row.family2 & 0x3F1) ? 4 : 10;
    return p;
}

// The CPU port a row's chip loads with.
inline uint8_t CpuPortOf(const ChipRow& row)
{
    return row.cpuPorts ? static_cast<uint8_t>(__builtin_ctz(row.cpuPorts)) : 0;
}

// A family condition of a table row on f (family), f2 (family2) and rev (revision).
using Where = bool (*)(uint32_t f, uint32_t f2, unsigned rev);
#define WHERE(condition)                                \
    [](uint32_t f, uint32_t f2, unsigned rev) -> bool { \
        (void)f;                                        \
        (void)f2;                                       \
        (void)rev;                                      \
        return condition;                               \
    }

}  // namespace Corvane
