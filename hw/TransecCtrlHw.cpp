/*
 * Turns TRANSEC key, register and self-test requests into calls on the modem control's ExtIntf. A
 * key goes from SetKey or SetAccKey through the class's Export to the shared ExportSchedule, which
 * checks it, skips it if the slot already holds it, expands it, sends it through a caller-supplied
 * function and records it once accepted. The transmit and receive classes differ in the ExtIntf
 * calls they make, and each object keeps its own TransecKeySlots record. The register setters do
 * not touch that record. The Create functions need a modem with an interface, and TransecCommand
 * reads the registers directly.
 */
#include "hw/TransecCtrlHw.h"

#include <cstring>

#include "hw/ExtIntf.h"
#include "hw/MdmCtrl.h"
#include "runtime/ByteOrder.h"
#include "runtime/Writable.h"

namespace Corvane {

namespace {

// Indexed by a whole byte value, so the 256 entries cover any uint8_t index without a range check.
const uint8_t kSbox[256] = {
    0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab,
    0x76, 0xca, 0x82, 0xc9, 0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4,
    0x72, 0xc0, 0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f, 0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71,
    0xd8, 0x31, 0x15, 0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07, 0x12, 0x80, 0xe2,
    0xeb, 0x27, 0xb2, 0x75, 0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6,
    0xb3, 0x29, 0xe3, 0x2f, 0x84, 0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb,
    0xbe, 0x39, 0x4a, 0x4c, 0x58, 0xcf, 0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45,
    0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8, 0x51, 0xa3, 0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5,
    0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2, 0xcd, 0x0c, 0x13, 0xec, 0x5f, 0x97, 0x44,
    0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73, 0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a,
    0x90, 0x88, 0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb, 0xe0, 0x32, 0x3a, 0x0a, 0x49,
    0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac, 0x62, 0x91, 0x95, 0xe4, 0x79, 0xe7, 0xc8, 0x37, 0x6d,
    0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a, 0xae, 0x08, 0xba, 0x78, 0x25,
    0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a, 0x70, 0x3e,
    0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e, 0xe1,
    0xf8, 0x98, 0x11, 0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf,
    0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42, 0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb,
    0x16,
};

const char kOutOfRange[] = "Error: TransecCtrl, key_id out of range";
// The known-answer texts the firmware must produce (FIPS-197, AES-256 example).
const uint8_t kTxKatCipherText[16] = {0x8e, 0xa2, 0xb7, 0xca, 0x51, 0x67, 0x45, 0xbf,
                                      0xea, 0xfc, 0x49, 0x90, 0x4b, 0x49, 0x60, 0x89};
// Compared as big-endian words: word 1 here is 0x44556677.
const uint8_t kRxKatPlainText[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                     0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
const uint8_t kZeroKey[TransecCtrl::kKeyLength] = {};

// Guards the array indexing and the casts to uint32_t that follow it; a negative slot is refused
// here instead of becoming a huge unsigned number.
bool SlotInRange(int slot)
{
    return slot >= 0 && slot < TransecCtrl::kSlots;
}

// The four words of a known-answer text, word index in the first argument.
template <typename Query>
bool KatMatches(const uint8_t expected[16], Query query)
{
    // Each expected word is built big-endian from four bytes: word 0 of the transmit text is
    // 0x8ea2b7ca, word 1 is 0x516745bf. The first mismatch ends the queries.
    for (uint32_t word = 0; word < 4; ++word)
        if (query(word) != LoadBe32(expected + 4 * word))
            return false;
    return true;
}

void Wipe(uint8_t* bytes, size_t n)
{
    // Stores through a volatile pointer must be carried out, whereas the compiler may drop a plain
    // memset of memory that is not read again.
    volatile uint8_t* p = bytes;
    while (n--)
        *p++ = 0;
}

}  // namespace

// Builds four-byte words, each from the word before it and the word eight places back; the first
// eight are the key itself. Neither length is checked, so key must have 32 readable bytes and
// schedule room for 240.
void Aes256EncryptSchedule(const uint8_t key[32], uint8_t schedule[kAes256ScheduleLength])
{
    const int nk = 8;
    // AES-256 has 14 rounds and one initial key addition: 15 round keys of 4 words make 60 words,
    // or 240 bytes.
    const int words = 60;
    memcpy(schedule, key, 32);
    uint8_t rcon = 0x01;
    for (int i = nk; i < words; ++i) {
        uint8_t t[4];
        memcpy(t, schedule + 4 * (i - 1), 4);
        // At the start of each group of eight the previous word is rotated by one byte,
        // substituted, and its first byte mixed with rcon. That happens at i = 8, 16, ... 56, with
        // rcon 0x01, 0x02, 0x04, 0x08, 0x10, 0x20 and 0x40.
        if (i % nk == 0) {
            // t[0] is overwritten first but needed last, for t[3], hence the copy.
            uint8_t first = t[0];
            t[0] = static_cast<uint8_t>(kSbox[t[1]] ^ rcon);
            t[1] = kSbox[t[2]];
            t[2] = kSbox[t[3]];
            t[3] = kSbox[first];
            rcon = static_cast<uint8_t>((rcon << 1) ^ ((rcon & 0x80) ? 0x1b : 0));
        } else if (i % nk == 4) {
            for (uint8_t& b : t)
                b = kSbox[b];
        }
        // Word 8 is word 0 XOR the transformed word 7; word 9 is word 1 XOR word 8 as it stands.
        for (int j = 0; j < 4; ++j)
            schedule[4 * i + j] = static_cast<uint8_t>(schedule[4 * (i - nk) + j] ^ t[j]);
    }
}

// ---- Key slots ----

TransecKeySlots::~TransecKeySlots()
{
    // The raw key bytes would otherwise stay behind in the released memory.
    Forget();
}

// acc is the first array index: false selects row 0, true row 1. The slot is not checked here, so
// callers must have passed it through SlotInRange.
bool TransecKeySlots::Holds(bool acc, int slot, const uint8_t* key) const
{
    // The flag is tested first because the bytes of a slot that was never stored, or was
    // forgotten, say nothing about what the firmware holds.
    return m_loaded[acc][slot] && memcmp(m_keys[acc][slot], key, TransecCtrl::kKeyLength) == 0;
}

// To be called only after the firmware accepted the schedule: once recorded, the same key is no
// longer sent to that slot.
void TransecKeySlots::Store(bool acc, int slot, const uint8_t* key)
{
    memcpy(m_keys[acc][slot], key, TransecCtrl::kKeyLength);
    m_loaded[acc][slot] = true;
}

void TransecKeySlots::Forget()
{
    // The array is one contiguous block, so a single wipe from its first byte covers both kinds of
    // key in every slot.
    Wipe(&m_keys[0][0][0], sizeof m_keys);
    memset(m_loaded, 0, sizeof m_loaded);
}

// The export step both directions share: checks, schedule, the event, the record.
template <typename Send>
static bool ExportSchedule(TransecKeySlots& slots, string& error, bool acc, int slot,
                           const uint8_t* key, uint32_t length, Send send)
{
    // Must come before Holds, which indexes its arrays with the slot unchecked.
    if (!SlotInRange(slot)) {
        error = kOutOfRange;
        return false;
    }
    // Holds and the key expansion both read the full key length from this pointer, so null and any
    // other length stop here.
    if (!key || length != TransecCtrl::kKeyLength) {
        error = string::Format("Error: TransecCtrl, key length %u is not %u", length,
                               TransecCtrl::kKeyLength);
        return false;
    }
    // A repeated key counts as success with no expansion and no send. error keeps its earlier text
    // on success, so it is meaningful only after a false return.
    if (slots.Holds(acc, slot, key))
        return true;
    uint8_t schedule[kAes256ScheduleLength];
    Aes256EncryptSchedule(key, schedule);
    bool ok = send(static_cast<uint32_t>(slot), schedule);
    // The schedule begins with the key itself, so the stack copy is cleared before the result is
    // examined, whether or not the send succeeded.
    Wipe(schedule, sizeof schedule);
    if (!ok) {
        error = string::Format("Error: TransecCtrl, the firmware refused %skey %d",
                               acc ? "ACC " : "", slot);
        return false;
    }
    // Reached only after a successful send. A refused key is not recorded, so a retry with it is
    // expanded and sent again.
    slots.Store(acc, slot, key);
    return true;
}

// Reset of either kind: a zero schedule into every key and ACC key slot, then nothing is
// known to be loaded.
static void ZeroEverySlot(TransecCtrl& control, TransecKeySlots& slots)
{
    slots.Forget();  // so that every slot gets its zero schedule
    for (int slot = 0; slot < TransecCtrl::kSlots; ++slot) {
        // Using the public setters takes each controller through its own export path, which also
        // records every accepted key in slots.
        control.SetKey(slot, kZeroKey, TransecCtrl::kKeyLength);
        control.SetAccKey(slot, kZeroKey, TransecCtrl::kKeyLength);
    }
    // The exports above filled the record again. With it cleared, the first key set after a reset
    // is sent whatever its value.
    slots.Forget();
}

// ---- Transmit ----

bool BoardTransecCtrlTx::RunFirmwareKat(string& error)
{
    // The null test also covers the query below, which dereferences m_ext. The text is read only
    // after the ready query answers non-zero, and failures go to the caller's string, not to
    // m_error.
    if (!m_ext || m_ext->GetTxKatEncReady() == 0) {
        error = "Tx firmware KAT is not ready";
        return false;
    }
    if (!KatMatches(kTxKatCipherText, [&](uint32_t w) { return m_ext->GetTxKatCipherText(w, 0); })) {
        error = "Tx firmware KAT cipher text mismatch";
        return false;
    }
    return true;
}

// Supplies ExportSchedule with the transmit calls, acc choosing between the two. The interface is
// tested first because the lambda dereferences it.
bool BoardTransecCtrlTx::Export(bool acc, int slot, const uint8_t* key, uint32_t length)
{
    if (!m_ext) {
        m_error = "Error: TransecCtrl, no modem control";
        return false;
    }
    return ExportSchedule(m_slots, m_error, acc, slot, key, length,
                          [&](uint32_t s, const uint8_t* schedule) {
                              return acc ? m_ext->ExportTxAccKeyToFirmware(
                                               s, schedule, kAes256ScheduleLength)
                                         : m_ext->ExportTxKeyToFirmware(s, schedule,
                                                                        kAes256ScheduleLength);
                          });
}

bool BoardTransecCtrlTx::SetKey(int slot, const uint8_t* key, uint32_t length)
{
    return Export(false, slot, key, length);
}

bool BoardTransecCtrlTx::SetAccKey(int slot, const uint8_t* key, uint32_t length)
{
    return Export(true, slot, key, length);
}

void BoardTransecCtrlTx::Reset()
{
    ZeroEverySlot(*this, m_slots);
}

// False has two sources: a slot out of range sets m_error, while a null interface or a refused
// call leaves m_error as it was.
bool BoardTransecCtrlTx::SetActiveKeyId(int slot)
{
    if (!SlotInRange(slot)) {
        m_error = kOutOfRange;
        return false;
    }
    return m_ext && m_ext->SetTxActiveKeyId(static_cast<uint32_t>(slot));
}

// The id and its validity travel in separate calls; setting one sends nothing for the other.
bool BoardTransecCtrlTx::SetActiveKeyValid(bool valid)
{
    return m_ext && m_ext->SetTxActiveKeyValid(valid ? 1 : 0);
}

bool BoardTransecCtrlTx::SetActiveAccKeyId(int slot)
{
    if (!SlotInRange(slot)) {
        m_error = kOutOfRange;
        return false;
    }
    return m_ext && m_ext->SetTxActiveAccKeyId(static_cast<uint32_t>(slot));
}

bool BoardTransecCtrlTx::SetActiveAccKeyValid(bool valid)
{
    return m_ext && m_ext->SetTxActiveAccKeyValid(valid ? 1 : 0);
}

// No length is passed, so seed must point to at least kIvSeedLength bytes.
bool BoardTransecCtrlTx::SetIvSeed(const uint8_t* seed)
{
    if (!m_ext || !seed)
        return false;
    bool ok = true;
    // The setter stands left of && so that it runs for every word, even after one was refused; ok
    // then stays false. The call carries no word index, so the loop order alone gives the
    // position. Bytes 01 02 03 04 go out as 0x01020304.
    for (uint32_t word = 0; word < kIvSeedLength / 4; ++word)
        ok = m_ext->SetTxIvSeed(LoadBe32(seed + 4 * word)) && ok;
    return ok;
}

// ---- Receive ----

bool BoardTransecCtrlRx::RunFirmwareKat(string& error)
{
    // m_second goes into both the ready query and the word queries, so each controller tests its
    // own chain.
    if (!m_ext || m_ext->GetRxKatDecReady(m_second) == 0) {
        error = "Rx firmware KAT is not ready";
        return false;
    }
    if (!KatMatches(kRxKatPlainText,
                    [&](uint32_t w) { return m_ext->GetRxKatPlainText(w, 0, m_second); })) {
        error = "Rx firmware KAT plain text mismatch";
        return false;
    }
    return true;
}

// The chain flag goes only with the ordinary key; the ACC export takes no chain argument. The
// record belongs to this object, so keys loaded through another controller are not known here.
bool BoardTransecCtrlRx::Export(bool acc, int slot, const uint8_t* key, uint32_t length)
{
    if (!m_ext) {
        m_error = "Error: TransecCtrl, no modem control";
        return false;
    }
    return ExportSchedule(m_slots, m_error, acc, slot, key, length,
                          [&](uint32_t s, const uint8_t* schedule) {
                              return acc ? m_ext->ExportRxAccKeyToFirmware(
                                               s, schedule, kAes256ScheduleLength)
                                         : m_ext->ExportRxKeyToFirmware(
                                               s, schedule, kAes256ScheduleLength, m_second);
                          });
}

bool BoardTransecCtrlRx::SetKey(int slot, const uint8_t* key, uint32_t length)
{
    return Export(false, slot, key, length);
}

bool BoardTransecCtrlRx::SetAccKey(int slot, const uint8_t* key, uint32_t length)
{
    return Export(true, slot, key, length);
}

void BoardTransecCtrlRx::Reset()
{
    ZeroEverySlot(*this, m_slots);
}

bool BoardTransecCtrlRx::SetKeyIdValid(int slot, bool valid)
{
    if (!SlotInRange(slot)) {
        m_error = kOutOfRange;
        return false;
    }
    return m_ext && m_ext->SetRxKeyIdValid(static_cast<uint32_t>(slot), valid, m_second);
}

// Unlike SetKeyIdValid, this call carries no chain flag.
bool BoardTransecCtrlRx::SetAccKeyIdValid(int slot, bool valid)
{
    if (!SlotInRange(slot)) {
        m_error = kOutOfRange;
        return false;
    }
    return m_ext && m_ext->SetRxAccKeyIdValid(static_cast<uint32_t>(slot), valid);
}

// ---- Factories ----

namespace {

// Folds two cases into one null: no modem, and a modem without an interface.
ExtIntf* InterfaceOf(MdmCtrl* modem)
{
    return modem ? modem->GetExtIntf() : nullptr;
}

}  // namespace

// The caller receives the only pointer to the new controller. The controller keeps ext without
// owning it, so the interface must stay valid for as long as the controller is used.
TransecCtrlTx* CreateTransecCtrlTx(MdmCtrl* modem)
{
    ExtIntf* ext = InterfaceOf(modem);
    return ext ? new BoardTransecCtrlTx(ext) : nullptr;
}

TransecCtrlRx* CreateTransecCtrlRx(MdmCtrl* modem)
{
    ExtIntf* ext = InterfaceOf(modem);
    return ext ? new BoardTransecCtrlRx(ext, false) : nullptr;
}

TransecCtrlRx* CreateTransecCtrlRx2(MdmCtrl* modem)
{
    ExtIntf* ext = InterfaceOf(modem);
    return ext ? new BoardTransecCtrlRx(ext, true) : nullptr;
}

void TransecCommand(void* context, Writable& out, int, char**)
{
    // The cast from void* checks nothing, so a non-null context must really point to an ExtIntf.
    ExtIntf* ext = context ? static_cast<ExtIntf*>(context) : MdmCtrl::InstanceExtIntf();
    if (!ext) {
        out.Printf("No modem control\n");
        return;
    }
    // These values are all read while the table is built, before the first line is printed.
    const struct {
        const char* name;
        uint32_t value;
    } transmit[] = {
        {"tx_enc_flag", ext->GetTxEncFlag()},
        {"tx_active_key_id", ext->GetTxActiveKeyId()},
        {"tx_active_key_valid", ext->GetTxActiveKeyValid()},
        {"tx_active_acc_key_id", ext->GetTxActiveAccKeyId()},
        {"tx_active_acc_key_valid", ext->GetTxActiveAccKeyValid() ? 1u : 0u},
        {"tx_acc_packets", ext->GetTxAccPktCount()},
        {"tx_dcc_packets", ext->GetTxDccPktCount()},
        {"tx_acc_discarded_packets", ext->GetTxAccDiscardedPktCount()},
        {"tx_dcc_discarded_packets", ext->GetTxDccDiscardedPktCount()},
        {"rx_key_id", ext->GetKeyId()},
    };
    for (const auto& entry : transmit)
        out.Printf("%s = %u\n", entry.name, entry.value);
    // From here on, each value is queried as its line is printed.
    for (uint32_t slot = 0; slot < TransecCtrl::kSlots; ++slot)
        out.Printf("rx_key_id_valid[%u] = %u\n", slot, ext->GetRxKeyIdValid(slot));
    for (uint32_t slot = 0; slot < TransecCtrl::kSlots; ++slot)
        out.Printf("rx_acc_key_id_valid[%u] = %u\n", slot, ext->GetRxAccKeyIdValid(slot));
    out.Printf("rx_fallow_acc_key_errors = %u\n", ext->GetRxFallowAccKeyErrors());
    out.Printf("rx_fallow_dcc_key_errors = %u\n", ext->GetRxFallowDccKeyErrors());
}

}  // namespace Corvane
