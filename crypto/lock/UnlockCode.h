// The remote lock's keyed codes. Both are HMAC-SHA-256 values under one 32-byte key K that
// lives on the unit only ("/etc/corvane/remote_lock_key", 64 hexadecimal digits, 0600):
//
//   master unlock code: Radix64Encode of the first 6 bytes of HMAC(K, "unlock" || DID),
//                       8 characters, accepted in place of a lock's confirmation word;
//   bypass value:       the first 4 bytes, big-endian, of
//                       HMAC(K, "bypass" || DID || four version numbers), which lets a
//                       package go below the running version while the lock is engaged.
//
// The DID and the version numbers enter as 4-byte big-endian words. Without a readable key
// there is no master code (the empty text, which matches nothing) and no bypass value.
// Neither value is ever logged or shown.
#pragma once

#include <cstdint>

#include "runtime/String.h"

namespace Corvane {

extern const char kRemoteLockKeyPath[];  // "/etc/corvane/remote_lock_key" (board path)
constexpr size_t kRemoteLockKeyLength = 32;

// Reads K through the system root; false when the file is missing or not 64 hex digits.
bool LoadRemoteLockKey(uint8_t key[kRemoteLockKeyLength]);

// The master unlock code of the DID; empty without a key.
string DeriveUnlockCode(uint32_t did);

// The bypass value for the DID and the running version; false without a key.
bool DeriveBypassValue(uint32_t did, const int version[4], uint32_t* value);

// Overwrites a text that held a code or a key, then empties it.
void WipeText(string& text);

// True when code is the DID's master unlock code (false for an empty code or no key).
bool IsMasterUnlockCode(uint32_t did, const char* code);

}  // namespace Corvane
