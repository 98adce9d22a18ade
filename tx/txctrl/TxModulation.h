// The names of the transmit modulation codes that the transmit consoles print: 0 "BPSK",
// 1 "QPSK", 2 "8PSK", 3 "16PSK", 4 "CCM", 5 "ACM", 6 "SSB", 7 "Adaptive", 8 "None",
// 9 "Invalid"; any other code the empty text.
#pragma once

#include <cstdint>

#include "runtime/IdTable.h"

namespace Corvane {

extern const IdName kTxModulationNames[];
const char* TxModulationName(uint32_t modulation);

// The modulation codes the transmit controls set themselves.
enum TxModulationCode : uint32_t {
    kTxModBpsk = 0,
    kTxModQpsk = 1,
    kTx8Psk = 2,
    kTxModSsb = 6,
    kTxModNone = 8,
    kTxModInvalid = 9,
};

}  // namespace Corvane
