// The transmit-disable owner registry of the outdoor unit: a process-wide owner mask, one
// bit per module that holds the transmitter disabled (as opposed to muted, hw/TxMuteOwners.h).
// Owners are handed out from bit 31 down to bit 1 (never bit 0), each with a name of up to
// 32 characters; 0 when none is left. One notifier (the TDMA transmit control) is told true
// when the mask turns non-empty and false when it turns empty, while it is enabled.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runtime/Callback.h"

namespace Corvane {

constexpr int kTxDisableNameSize = 32;

// A free owner bit (31 first, then 30 ... 1) named name, or 0 when none is left.
uint32_t AllocateTxDisableOwner(const char* name);
// Sets (on) or clears the owner's bits in the mask; bits not allocated are ignored.
void SetTxDisableOwner(bool on, uint32_t owner);
// Frees the owner: its name, its allocation and its bits in the mask.
void FreeTxDisableOwner(uint32_t owner);
uint32_t GetTxDisableMask();
// The names of the owners whose bit is set, in bit order 31 to 1, one per entry; a name of 32
// characters fills its entry without a terminator (print with "%.32s"). Returns the count.
int ListTxDisableOwners(char names[32][kTxDisableNameSize]);
// Installs the notifier (a reference is kept; null removes it).
void SetTxDisableNotifier(CallbackBuffer1<bool>* notifier);
// The notifier installed (null when none), so that its owner withdraws only its own.
CallbackBuffer1<bool>* GetTxDisableNotifier();
void EnableTxDisableNotifier(bool on);
// Everything back to the start (tests).
void ResetTxDisableOwners();

}  // namespace Corvane
