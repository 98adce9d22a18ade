/*
 * Keeps a fixed ring of key slots, at most one of them active (-1 for none), and rolls, stores and
 * reloads it. SetUp fixes the key kind and length that SetSlot and RandomKey then rely on.
 * KeyRollCommandMssg is the exchange form: SaveTo writes what Export puts in one, and LoadFrom
 * decodes one and can pass it to ApplyKeyrollCommand, which builds the new state on a copy before
 * replacing the ring. Each slot owns its key object and counts the packet numbers handed out under
 * it.
 */
#include "crypto/Keyring.h"

#include <cstdio>
#include <ctime>
#include <memory>
#include <openssl/crypto.h>

#include "crypto/core/KeyRollCommandMssg.h"
#include "crypto/core/Rng.h"
#include "crypto/SecureStorage.h"
#include "messages/CXDR.h"
#include "runtime/Writable.h"

namespace Corvane {

namespace {

// The caller owns the result. The concrete type matters because a kind may refuse key bytes that
// another accepts, as 3DES does with zeros.
EncryptionKey* MakeKey(int kind)
{
    switch (kind) {
    case EncryptionKey::kAesKey:
        return new SAESeKey();
    case EncryptionKey::kTripleDesKey:
        return new TripleDesKey();
    default:
        return new EncryptionKey();
    }
}

// The count of 32-bit packet numbers; it needs 64 bits itself, as 2^32 does not fit in 32.
const uint64_t kPacketNumbers = 1ull << 32;

}  // namespace

Keyring::Keyring()
{
    // Every slot gets a key object here, so the other methods use m_key without a null test.
    for (Slot& slot : m_slots)
        slot.m_key = MakeKey(m_key_kind);
}

// The default constructor runs first because assignment copies into key objects that must already
// exist.
Keyring::Keyring(const Keyring& other) : Keyring()
{
    *this = other;
}

Keyring& Keyring::operator=(const Keyring& other)
{
    if (&other == this)
        return *this;
    // Keys are copied between objects of one kind, so a ring of another kind gets its slot objects
    // rebuilt first.
    if (other.m_key_kind != m_key_kind) {
        for (Slot& slot : m_slots) {
            delete slot.m_key;
            slot.m_key = MakeKey(other.m_key_kind);
        }
        m_key_kind = other.m_key_kind;
    }
    for (int i = 0; i < kSlots; ++i) {
        m_slots[i].m_valid = other.m_slots[i].m_valid;
        // The count travels with the key, so a copied ring continues the numbering instead of
        // starting again at 0.
        m_slots[i].m_sent = other.m_slots[i].m_sent;
        if (!m_slots[i].m_key->Assign(*other.m_slots[i].m_key)) {
            // An empty 3DES slot holds zeros, which a 3DES key refuses: it stays zeros.
            m_slots[i].m_key->SetLength(other.m_slots[i].m_key->GetLength());
            m_slots[i].m_key->Zero();
            m_slots[i].m_valid = false;
        }
    }
    m_active = other.m_active;
    m_roll_time = other.m_roll_time;
    m_change_time = other.m_change_time;
    m_key_length = other.m_key_length;
    return *this;
}

Keyring::~Keyring()
{
    for (Slot& slot : m_slots)
        delete slot.m_key;  // each key wipes its bytes
}

bool Keyring::SetUp(uint32_t key_length, int key_kind)
{
    for (Slot& slot : m_slots) {
        delete slot.m_key;
        slot.m_key = MakeKey(key_kind);
        slot.m_valid = false;
        slot.m_sent = 0;
        if (!slot.m_key->SetLength(key_length))
            return false;
        slot.m_key->Zero();
    }
    m_key_kind = key_kind;
    m_key_length = key_length;
    m_active = -1;
    m_roll_time = 0;
    m_change_time = 0;
    return true;
}

void Keyring::Touch()
{
    m_change_time = static_cast<uint32_t>(time(nullptr));
}

bool Keyring::IsValid(int slot) const
{
    // An index of -1 is a normal argument here: GetActiveKey passes m_active unchecked and gets
    // null when no key is active.
    return slot >= 0 && slot < kSlots && m_slots[slot].m_valid;
}

const EncryptionKey* Keyring::GetKey(int slot) const
{
    // The key is returned even when its slot is invalid, so callers check IsValid separately. The
    // ring keeps ownership, and SetUp deletes the object.
    return slot >= 0 && slot < kSlots ? m_slots[slot].m_key : nullptr;
}

const EncryptionKey* Keyring::GetActiveKey() const
{
    return IsValid(m_active) ? m_slots[m_active].m_key : nullptr;
}

int Keyring::CountValidSlots() const
{
    int count = 0;
    for (const Slot& slot : m_slots)
        count += slot.m_valid ? 1 : 0;
    return count;
}

bool Keyring::SetSlot(int slot, const EncryptionKey& key)
{
    if (slot < 0 || slot >= kSlots || key.GetLength() != m_key_length)
        return false;
    if (!m_slots[slot].m_key->Assign(key))
        return false;
    m_slots[slot].m_valid = true;
    // The count belongs to the key, not to the slot, so a new key starts at packet number 0.
    m_slots[slot].m_sent = 0;
    Touch();
    return true;
}

void Keyring::ClearSlot(int slot)
{
    if (slot < 0 || slot >= kSlots)
        return;
    m_slots[slot].m_valid = false;
    m_slots[slot].m_key->Zero();
    m_slots[slot].m_sent = 0;
    Touch();
}

bool Keyring::SetActiveIndex(int index)
{
    // -1 is allowed and means no active key. The slot named may be invalid, in which case
    // GetActiveKey returns null.
    if (index < -1 || index >= kSlots)
        return false;
    m_active = index;
    Touch();
    return true;
}

void Keyring::Clear()
{
    for (int i = 0; i < kSlots; ++i)
        ClearSlot(i);
    m_active = -1;
}

void Keyring::Invalidate()
{
    // Unlike Clear, this leaves the key bytes, packet counts and change time alone.
    for (Slot& slot : m_slots)
        slot.m_valid = false;
    m_active = -1;
}

bool Keyring::ApplyKeyrollCommand(const KeyRollCommandMssg& command, string& error)
{
    if (command.m_active_index < -1 || command.m_active_index >= kSlots) {
        error = string::Format("Keyroll Command message has invalid active key index %d",
                               static_cast<int>(command.m_active_index));
        return false;
    }
    // Every entry is checked, on a copy, before the ring changes.
    Keyring next(*this);
    // Entries are merged into the ring: a slot that no entry names keeps its key, and if an index
    // appears twice the later entry wins.
    for (const KeyRollCommand& entry : command.m_entries) {
        if (entry.m_index < 0 || entry.m_index >= kSlots) {
            error = string::Format("Keyroll Command message has invalid key index %d",
                                   static_cast<int>(entry.m_index));
            return false;
        }
        if (!entry.m_present) {
            // An entry without a key empties its slot, which is not the same as leaving the entry
            // out.
            next.ClearSlot(entry.m_index);
            continue;
        }
        if (!next.SetSlot(entry.m_index, entry.m_key)) {
            error = string::Format("Keyroll Command message has an unusable key %d (length %u)",
                                   static_cast<int>(entry.m_index), entry.m_key.GetLength());
            return false;
        }
    }
    next.m_active = command.m_active_index;
    next.m_roll_time = command.m_roll_time;
    next.Touch();
    *this = next;
    return true;
}

bool Keyring::Export(KeyRollCommandMssg& command) const
{
    command.ClearEntries();
    command.m_active_index = m_active;
    command.m_roll_time = m_roll_time;
    // Without an active key the command carries no entries, and that still counts as success.
    if (m_active < 0)
        return true;
    for (int i = 0; i < 2; ++i) {
        // Just the active slot and its successor are exported, wrapping from the last slot to slot
        // 0, so a saved ring holds at most two keys.
        int slot = (m_active + i) % kSlots;
        KeyRollCommand entry;
        entry.m_index = slot;
        // An invalid slot is sent as an absent key, which makes ApplyKeyrollCommand clear that
        // slot on the other side.
        entry.m_present = m_slots[slot].m_valid;
        if (entry.m_present && !entry.m_key.Assign(*m_slots[slot].m_key))
            return false;
        if (!command.Add(entry))
            return false;
    }
    return true;
}

EncryptionKey* Keyring::NewKey() const
{
    return MakeKey(m_key_kind);
}

bool Keyring::RandomKey(EncryptionKey* key) const
{
    if (!key || m_key_length == 0 || !key->SetLength(m_key_length))
        return false;
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[m_key_length]);
    bool ok = false;
    // A 3DES draw is given odd parity; the rare weak key is drawn again.
    for (int attempt = 0; attempt < 8 && !ok; ++attempt) {
        if (!GetRandomBytes(bytes.get(), m_key_length))
            break;
        if (m_key_kind == EncryptionKey::kTripleDesKey)
            TripleDesKey::SetOddParity(bytes.get(), m_key_length);
        // SetData judges the draw: a refusal leads to another, up to eight in all, while a failure
        // of the random source ends the loop at once.
        ok = key->SetData(m_key_length, bytes.get());
    }
    OPENSSL_cleanse(bytes.get(), m_key_length);
    return ok;
}

bool Keyring::Generate(string& error)
{
    std::unique_ptr<EncryptionKey> key(NewKey());
    // Slots 0 and 1 become the active key and its successor, so Rollover has a valid key to move
    // to straight away.
    for (int slot = 0; slot < 2; ++slot) {
        if (!RandomKey(key.get()) || !SetSlot(slot, *key)) {
            error = "failed to generate a key";
            return false;
        }
    }
    m_active = 0;
    Touch();
    return true;
}

bool Keyring::Rollover(string& error)
{
    if (m_active < 0) {
        error = "no active key to roll over";
        return false;
    }
    int next = (m_active + 1) % kSlots;
    if (!m_slots[next].m_valid) {
        error = string::Format("key %d is invalid", next);
        return false;
    }
    // The new key is drawn before any slot changes, so a failure here leaves the ring as it was.
    std::unique_ptr<EncryptionKey> key(NewKey());
    if (!RandomKey(key.get())) {
        error = "failed to generate a key";
        return false;
    }
    int old = m_active;
    // The successor becomes active, the slot after it gets the new key, and the slot before the
    // old active one is cleared. In a ring of four with slot 1 active, slot 2 becomes active, slot
    // 3 is filled and slot 0 is emptied, while slot 1 keeps the old key.
    SetSlot((next + 1) % kSlots, *key);
    ClearSlot((old + kSlots - 1) % kSlots);
    m_active = next;
    Touch();
    return true;
}

bool Keyring::NextPacketNumber(int slot, uint32_t* number)
{
    // Numbers run from 0 to 4294967295; after that the slot is refused until its count is reset,
    // rather than wrapping to a number already used.
    if (slot < 0 || slot >= kSlots || m_slots[slot].m_sent >= kPacketNumbers)
        return false;
    *number = static_cast<uint32_t>(m_slots[slot].m_sent++);
    return true;
}

bool Keyring::SaveTo(SecureStorage& storage, string& error) const
{
    KeyRollCommandMssg command;
    uint8_t buffer[kMaxStoredBytes];
    // Passed in as the buffer's capacity and read back as the encoded length.
    uint32_t size = sizeof buffer;
    bool ok = Export(command) && command.Encode(buffer, &size);
    if (!ok)
        error = "failed to encode the key ring";
    else if (!storage.Write(buffer, size)) {
        error = storage.GetLastError();
        ok = false;
    }
    // The buffer held encoded keys, so it is wiped after a failure as well as a success.
    OPENSSL_cleanse(buffer, sizeof buffer);
    return ok;
}

bool Keyring::LoadFrom(KeyRollCommandMssg& command, string& error, bool apply, bool* exists,
                       SecureStorage& storage)
{
    uint8_t buffer[kMaxStoredBytes];
    uint32_t length = 0;
    // Reported before anything can fail, so the caller can tell a missing store from an unreadable
    // one.
    bool found = storage.Exists();
    if (exists)
        *exists = found;
    if (!found) {
        error = "file does not exist";
        return false;
    }
    bool ok = storage.Read(buffer, sizeof buffer, &length);
    if (!ok)
        error = storage.GetLastError();
    else if (!command.Decode(buffer, length)) {
        error = "failed to decode the xdr message from disk";
        ok = false;
    }
    OPENSSL_cleanse(buffer, sizeof buffer);
    // Without apply only the command is filled and the ring stays as it was; a rejected command
    // leaves it unchanged too.
    if (ok && apply)
        ok = ApplyKeyrollCommand(command, error);
    return ok;
}

void Keyring::Print(Writable* out) const
{
    if (!out)
        return;
    // Only slot states are printed, not key bytes.
    out->Printf("Keyroll: active key = %d\n", m_active);
    for (int i = 0; i < kSlots; ++i)
        out->Printf("Key %u, %s\n", static_cast<unsigned>(i),
                    m_slots[i].m_valid ? "VALID" : "INVALID");
}

bool Keyring::operator==(const Keyring& other) const
{
    // The change time counts, so rings with the same keys set at different seconds are unequal;
    // packet counts are not compared.
    if (m_active != other.m_active || m_roll_time != other.m_roll_time ||
        m_change_time != other.m_change_time)
        return false;
    for (int i = 0; i < kSlots; ++i)
        if (m_slots[i].m_valid != other.m_slots[i].m_valid ||
            !m_slots[i].m_key->Equals(*other.m_slots[i].m_key))
            return false;
    return true;
}

}  // namespace Corvane
