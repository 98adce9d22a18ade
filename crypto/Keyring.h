// Keyring: four key slots (a valid flag and a key each), the active slot (-1 for none), the
// roll time that key-roll commands carry, the time of the last change and the key length.
// Its keys are of one kind (plain, AES or 3DES, crypto/EncryptionKey.h), so that the packet
// engines find their schedules ready in the slots.
//
// Key rolls:
// - a key-roll command (crypto/KeyRollCommandMssg.h) is checked whole before anything
//   changes: active index -1 to 3, every entry's slot 0 to 3, every present key of the
//   ring's length (and acceptable to its kind); an absent entry clears its slot;
// - Generate: random keys in slots 0 and 1, both valid, active 0;
// - Rollover: the slot after the active one (which must be valid) becomes active, the slot
//   after that gets a new random key, and the slot behind the old active one is cleared;
// - Export: the active slot and the one after it.
// Every slot counts the packets sent under its key (the CTR packet number): a slot whose
// key changes starts from 0 again.
//
// A ring belongs to one thread.
#pragma once

#include <cstdint>

#include "crypto/core/EncryptionKey.h"
#include "runtime/String.h"

namespace Corvane {

class KeyRollCommandMssg;
class SecureStorage;
class Writable;

class Keyring {
public:
    static const int kSlots = 4;
    static const uint32_t kMaxStoredBytes = 512;

    // An empty ring of plain keys, no key length.
    Keyring();
    Keyring(const Keyring& other);
    Keyring& operator=(const Keyring& other);
    ~Keyring();

    // Empties the ring and sets it up for keys of the length and kind (EncryptionKey::Kind).
    bool SetUp(uint32_t key_length, int key_kind = EncryptionKey::kPlainKey);
    uint32_t GetKeyLength() const { return m_key_length; }
    int GetKeyKind() const { return m_key_kind; }

    int GetActiveIndex() const { return m_active; }
    bool IsValid(int slot) const;
    // The slot's key, or null outside 0 to 3.
    const EncryptionKey* GetKey(int slot) const;
    // The active slot's key when it is valid, else null.
    const EncryptionKey* GetActiveKey() const;
    uint32_t GetRollTime() const { return m_roll_time; }
    uint32_t GetChangeTime() const { return m_change_time; }
    int CountValidSlots() const;

    // Gives the slot the key's bytes and marks it valid; false (slot unchanged) outside 0 to
    // 3, for another length or for bytes the kind refuses.
    bool SetSlot(int slot, const EncryptionKey& key);
    // Makes the slot invalid and zeroes its key.
    void ClearSlot(int slot);
    // Sets the active index (-1 to 3); false otherwise.
    bool SetActiveIndex(int index);
    // Every slot invalid and zeroed, active -1.
    void Clear();
    // Every slot invalid and active -1, keys kept.
    void Invalidate();

    bool ApplyKeyrollCommand(const KeyRollCommandMssg& command, string& error);
    // The active and next slots into command (emptied first); false when an entry cannot be
    // added.
    bool Export(KeyRollCommandMssg& command) const;
    bool Generate(string& error);
    bool Rollover(string& error);
    // Fills key (of this ring's kind and length) with random bytes it accepts.
    bool RandomKey(EncryptionKey* key) const;
    // A new key object of the ring's kind.
    EncryptionKey* NewKey() const;

    // The next packet number of the slot's key (0, 1, ...); false once 2^32 numbers are used
    // or outside 0 to 3.
    bool NextPacketNumber(int slot, uint32_t* number);

    // Saves the ring (Export) through the storage; the encoding must fit 512 bytes.
    bool SaveTo(SecureStorage& storage, string& error) const;
    // Reads a command from the storage ("file does not exist" with *exists false when there
    // is none; "failed to decode the xdr message from disk") and applies it when apply is set.
    bool LoadFrom(KeyRollCommandMssg& command, string& error, bool apply, bool* exists,
                  SecureStorage& storage);
    // "Keyroll: active key = %d\n", then "Key %u, %s\n" (VALID / INVALID) per slot; never
    // the key bytes.
    void Print(Writable* out) const;

    // The same active index, times, valid flags and keys slot by slot.
    bool operator==(const Keyring& other) const;
    bool operator!=(const Keyring& other) const { return !(*this == other); }

private:
    struct Slot {
        bool m_valid = false;
        EncryptionKey* m_key = nullptr;
        uint64_t m_sent = 0;  // packet numbers used under this key
    };

    void Touch();

    Slot m_slots[kSlots];
    int m_active = -1;
    uint32_t m_roll_time = 0;
    uint32_t m_change_time = 0;
    uint32_t m_key_length = 0;
    int m_key_kind = EncryptionKey::kPlainKey;
};

}  // namespace Corvane
