/*
 * Ties a remote to one network by keeping a salted hash of its netkey in an EEPROM record, and
 * runs the console dialogue that sets, checks, clears or burns that lock. Init picks the device
 * for the model and loads the record into m_record; later checks work from that copy, while Engage
 * and Disengage also write the device. The digest depends on the salt and the confirmation check
 * on the digest, so they are computed in that order. Engage and burn take two console calls within
 * a time limit, and a failed verify or disengage blocks further tries until a timer fires.
 */
#include "crypto/lock/RmtLock.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <strings.h>

#include "config/PVDID.h"
#include "crypto/core/EncryptionKey.h"
#include "crypto/core/Rng.h"
#include "crypto/lock/UnlockCode.h"
#include "hw/CharDevice.h"
#include "runtime/Print.h"
#include "runtime/Radix64.h"
#include "runtime/SystemRoot.h"
#include "runtime/Writable.h"

namespace Corvane {

namespace {

// Record layout: salt in bytes 0-3, digest in 4-23, confirmation check in 24-27, which together
// are the 28 bytes IsEngaged looks at. This is the stored format, so moving a field makes units
// that are already engaged fail their checks.
constexpr size_t kSaltAt = 0;
constexpr size_t kSaltSize = 4;
constexpr size_t kDigestAt = 4;
constexpr size_t kDigestSize = 20;
constexpr size_t kCheckAt = 24;
constexpr size_t kCheckSize = 4;
constexpr size_t kEngagedBytes = 28;
// Six bytes are 48 bits, exactly eight radix-64 characters, so the word and its terminator fill
// the nine-byte buffer in MakeConfirmationWord.
constexpr size_t kWordBytes = 6;
constexpr size_t kAesBlock = 16;
constexpr size_t kAesKey = 32;

const char kStatusPath[] = "/proc/board_info/eeprom1/status";
const char kLockPath[] = "/proc/board_info/eeprom1/lock";
const char kCannotOpen[] = "Cannot open EEPROM.";
const char kUsage[] =
    "Usage:\t status | engage <netkey> | verify <netkey> | disengage <confirmation word> | "
    "burn\n";
const char kWaitText[] = "You cannot try again immediately. Please wait for 60 seconds.\n";

struct ModelDevice {
    int model;
    const char* device;
    uint8_t blank;
};
// The blank byte fills a record that holds no lock, and it differs by model. A model that
// SupportsModel accepts needs a row here, or Init leaves m_device and the blank pattern as they
// were.
const ModelDevice kModels[] = {
    {128, "/dev/eeprom1", 0xFF},
    {146, "/dev/spi_eeprom", 0x00},
};

bool Sha512(const void* data, size_t length, uint8_t digest[64])
{
    unsigned int n = 0;
    return EVP_Digest(data, length, digest, &n, EVP_sha512(), nullptr) == 1 && n == 64;
}

// A null pointer matches nothing, not even an empty string.
bool SameText(const char* a, const string& b)
{
    return a && strcmp(a, b.Text()) == 0;
}

}  // namespace

RmtLock::RmtLock()
    : m_confirm_engage("ConfirmEngageTimer"), m_confirm_lock("ConfirmLockTimer"),
      m_verify_delay("VerifyDelayTimer"), m_disengage_delay("DisengageDelayTimer")
{
    m_error = "None";
    // Until Init picks the model's own pattern, record and blank are equal, so the lock reads as
    // not engaged.
    memset(m_blank, 0xFF, sizeof m_blank);
    memcpy(m_record, m_blank, sizeof m_record);
    m_confirm_engage.m_callback = MakeCallback(this, &RmtLock::OnConfirmEngageTimeout);
    m_confirm_lock.m_callback = MakeCallback(this, &RmtLock::OnConfirmLockTimeout);
    m_verify_delay.m_callback = MakeCallback(this, &RmtLock::OnVerifyDelayTimeout);
    m_disengage_delay.m_callback = MakeCallback(this, &RmtLock::OnDisengageDelayTimeout);
}

RmtLock::~RmtLock()
{
    // The timer callbacks point at this object, so they are stopped before its members go away.
    m_confirm_engage.Deactivate();
    m_confirm_lock.Deactivate();
    m_verify_delay.Deactivate();
    m_disengage_delay.Deactivate();
    WipeText(m_netkey);
    WipeText(m_pending_netkey);
    WipeText(m_confirmation_word);
    OPENSSL_cleanse(m_record, sizeof m_record);
}

void RmtLock::SetTimerManager(Timer::Manager* manager)
{
    m_confirm_engage.SetManager(manager);
    m_confirm_lock.SetManager(manager);
    m_verify_delay.SetManager(manager);
    m_disengage_delay.SetManager(manager);
}

// --- the record ---

void RmtLock::SetBlank()
{
    memcpy(m_record, m_blank, sizeof m_record);
}

// An unsupported model is a success, not an error: the device is never opened and IsEngaged stays
// false.
bool RmtLock::Init(uint32_t did)
{
    m_did = did;
    m_model = PVDID::modelFromDID(did);
    m_supported = SupportsModel(m_model);
    if (!m_supported)
        return true;
    for (const ModelDevice& entry : kModels)
        if (entry.model == m_model) {
            m_device = entry.device;
            memset(m_blank, entry.blank, sizeof m_blank);
        }
    // The pattern has just changed, so the record must follow it before the read; if the device
    // cannot be opened, the record stays blank and only the return value tells that from a unit
    // with no lock.
    SetBlank();
    return ReadRecord();
}

bool RmtLock::ReadRecord()
{
    std::unique_ptr<CharDevice> device = OpenCharDevice(m_device, O_RDONLY);
    if (!device) {
        m_error = kCannotOpen;
        return false;
    }
    ssize_t got;
    // Model 146 transfers the record through an ioctl that reports only success or failure, so
    // success counts as a full record. The plain read can come up short, which the length test
    // below catches.
    if (m_model == 146)
        got = device->Ioctl(kReadRequest, m_record) < 0 ? -1 : ssize_t(kRecordSize);
    else
        got = device->Read(m_record, kRecordSize);
    if (got < 0) {
        m_error = kCannotOpen;
        return false;
    }
    if (got != ssize_t(kRecordSize)) {
        m_error = "Cannot read EEPROM.";
        return false;
    }
    return true;
}

bool RmtLock::WriteRecord(const uint8_t* record)
{
    std::unique_ptr<CharDevice> device = OpenCharDevice(m_device, O_WRONLY);
    if (!device) {
        m_error = kCannotOpen;
        return false;
    }
    // The device call gets a scratch copy, so it cannot alter the caller's m_record or m_blank.
    uint8_t copy[kRecordSize];
    memcpy(copy, record, sizeof copy);
    ssize_t went;
    if (m_model == 146)
        went = device->Ioctl(kWriteRequest, copy) < 0 ? -1 : ssize_t(kRecordSize);
    else
        went = device->Write(copy, kRecordSize);
    if (went < 0) {
        m_error = kCannotOpen;
        return false;
    }
    if (went != ssize_t(kRecordSize)) {
        m_error = "Cannot write EEPROM.";
        return false;
    }
    return true;
}

// Only the first 28 bytes count. Engage zeroes the rest, which on model 128 differs from the 0xFF
// blank and must not matter here.
bool RmtLock::IsEngaged()
{
    return m_supported && memcmp(m_record, m_blank, kEngagedBytes) != 0;
}

// Hashes the radix-64 text of the salt followed by the key, not the raw salt bytes, and keeps the
// first 20 of the 64 digest bytes. The salt is read from m_record, so it must be in place first. A
// null key hashes like an empty one.
bool RmtLock::ComputeDigest(const char* key, uint8_t digest[kDigestSize])
{
    char salt[9] = {};
    if (!Radix64Encode(salt, m_record + kSaltAt, sizeof salt, kSaltSize)) {
        m_error = "Fail to encode.";
        return false;
    }
    std::string text = std::string(salt) + (key ? key : "");
    uint8_t full[64];
    const bool ok = Sha512(text.data(), text.size(), full);
    // The joined text contains the netkey, so it is wiped before either return.
    OPENSSL_cleanse(&text[0], text.size());
    if (!ok)
        return false;
    memcpy(digest, full, kDigestSize);
    OPENSSL_cleanse(full, sizeof full);
    return true;
}

// The first 32 bytes of the word's SHA-512 become an AES key that encrypts the first 16 bytes of
// the stored digest; the caller gets the first n bytes, 4 for the record's check. The result thus
// depends on word, salt and netkey, and m_record must already hold the digest.
bool RmtLock::ComputeConfirmation(const char* word, uint8_t* output, size_t n)
{
    if (n > kAesBlock) {
        m_error = "Invalid bufffer length.";
        return false;
    }
    const char* text = word ? word : "";
    uint8_t digest[64];
    SAESeKey key;
    const bool keyed = Sha512(text, strlen(text), digest) && key.SetLength(kAesKey) &&
                       key.SetData(kAesKey, digest);
    // Wiped before the result is tested, so the failure path leaves no key material on the stack
    // either.
    OPENSSL_cleanse(digest, sizeof digest);
    if (!keyed || !key.Schedule()) {
        m_error = "Fail to set AES key.";
        return false;
    }
    uint8_t block[kAesBlock];
    memcpy(block, m_record + kDigestAt, sizeof block);
    if (!key.Schedule()->Encrypt(block, block, sizeof block)) {
        OPENSSL_cleanse(block, sizeof block);
        m_error = "Fail to encrypt.";
        return false;
    }
    memcpy(output, block, n);
    OPENSSL_cleanse(block, sizeof block);
    return true;
}

// --- the lock's operations ---

bool RmtLock::VerifyNetKey(const char* key)
{
    if (!m_supported)
        return true;
    const char* candidate = key ? key : "";
    Print("RmtLock::VerifyNetKey: stored key length %d\n", m_netkey.Length());
    Print("RmtLock::VerifyNetKey: offered key length %d\n", static_cast<int>(strlen(candidate)));
    // A key that already matched is accepted without hashing again. This holds only while the
    // record is unchanged, which is why Engage and Disengage clear m_verified.
    if (m_verified && SameText(candidate, m_netkey))
        return true;
    uint8_t digest[kDigestSize];
    // The comparison takes the same time wherever the bytes differ. A digest that cannot be
    // computed counts as a wrong key, and either case also forgets the key accepted earlier.
    if (!ComputeDigest(candidate, digest) ||
        CRYPTO_memcmp(digest, m_record + kDigestAt, kDigestSize) != 0) {
        WipeText(m_netkey);
        m_verified = false;
        return false;
    }
    m_netkey = string(candidate);
    m_verified = true;
    return true;
}

// Builds the new record in place in m_record and writes it out last; an engaged lock must be
// disengaged before it can take another key.
bool RmtLock::Engage(const char* key, const char* word)
{
    if (IsEngaged()) {
        m_error = "Remote lock is already engaged.";
        return false;
    }
    WipeText(m_netkey);
    bool ok = false;
    uint8_t check[kCheckSize];
    // Each step reads what the one before left in m_record: the digest needs the new salt, and the
    // check needs the new digest.
    if (!GetRandomBytes(m_record + kSaltAt, kSaltSize)) {
        m_error = "Fail to generate random salt.";
    } else if (!ComputeDigest(key, m_record + kDigestAt)) {
        m_error = "Fail to hash netkey.";
    } else if (!ComputeConfirmation(word, check, sizeof check)) {
        m_error = string::Format("Fail to encrypt disengagement confirmation: %s", m_error.Text());
    } else {
        memcpy(m_record + kCheckAt, check, sizeof check);
        memset(m_record + kEngagedBytes, 0, kRecordSize - kEngagedBytes);
        ok = WriteRecord(m_record);
    }
    // The steps above may have half filled m_record, which IsEngaged would take for a lock, so
    // every failure puts the blank back.
    if (!ok) {
        SetBlank();
        return false;
    }
    m_verified = false;
    return true;
}

bool RmtLock::Disengage(const char* word)
{
    if (!IsEngaged()) {
        m_error = "Remote lock has NOT been engaged.";
        return false;
    }
    uint8_t check[kCheckSize];
    if (!ComputeConfirmation(word, check, sizeof check)) {
        m_error = string::Format("Fail to encrypt disengagement confirmation: %s", m_error.Text());
        return false;
    }
    // The second test runs only when the word does not reproduce the stored check; a master unlock
    // code for this DID is then accepted instead.
    if (CRYPTO_memcmp(check, m_record + kCheckAt, kCheckSize) != 0 &&
        !IsMasterUnlockCode(m_did, word)) {
        m_error = "Confirmation word is not correct.";
        return false;
    }
    // The device is cleared first. If that write fails, m_record stays as it was and the lock
    // still reads as engaged.
    if (!WriteRecord(m_blank))
        return false;
    SetBlank();
    m_verified = false;
    return true;
}

// Judges by how the status text begins; a file that cannot be read, or any other text, gives
// kUndetermined rather than a guess.
int RmtLock::GetBurnState()
{
    FILE* file = fopen(SystemPath(kStatusPath).c_str(), "r");
    if (!file) {
        m_error = kCannotOpen;
        return kUndetermined;
    }
    // At most 15 bytes are read into 16 zeroed ones, so the text is always terminated.
    char text[16] = {};
    const size_t got = fread(text, 1, 15, file);
    fclose(file);
    if (got == 0) {
        m_error = "Cannot read EEPROM.";
        return kUndetermined;
    }
    if (strncmp(text, "unlocked", 8) == 0)
        return kNotBurned;
    if (strncmp(text, "locked", 6) == 0)
        return kBurned;
    return kUndetermined;
}

bool RmtLock::Burn()
{
    // Only a definite kBurned stops here; an undetermined state goes on to the next test.
    if (GetBurnState() == kBurned) {
        m_error = "Remote lock has been BURNED before.";
        return false;
    }
    if (!IsEngaged()) {
        m_error = "Netkey has NOT been set.";
        return false;
    }
    FILE* file = fopen(SystemPath(kLockPath).c_str(), "w");
    if (!file) {
        m_error = kCannotOpen;
        return false;
    }
    // Five bytes are the four letters and the terminating zero. So short a write may sit in the
    // stdio buffer until fclose, so the result of closing counts as much as the count written.
    const size_t went = fwrite("lock", 1, 5, file);
    const bool closed = fclose(file) == 0;
    if (went != 5 || !closed) {
        m_error = "Cannot write EEPROM.";
        return false;
    }
    return true;
}

bool RmtLock::MakeConfirmationWord()
{
    uint8_t bytes[kWordBytes];
    char word[9] = {};
    // The old word goes first, so a failure below leaves an empty word, which the return value
    // reports.
    WipeText(m_confirmation_word);
    if (GetRandomBytes(bytes, sizeof bytes) && Radix64Encode(word, bytes, sizeof word, sizeof bytes))
        m_confirmation_word = string(word);
    OPENSSL_cleanse(bytes, sizeof bytes);
    OPENSSL_cleanse(word, sizeof word);
    return m_confirmation_word.Length() > 0;
}

// --- the console dialogue ---

void RmtLock::Command(Writable* session, int count, char** words)
{
    if (!session)
        return;
    if (!m_supported) {
        session->Printf("This remote does NOT support this feature.\n");
        return;
    }
    // The subcommand itself is words[0], so in the handlers a count of 2 means one argument.
    const char* sub = count >= 1 && words ? words[0] : nullptr;
    if (sub && strcasecmp(sub, "status") == 0) {
        if (!IsEngaged())
            session->Printf("Remote lock is NOT engaged. This remote is free to join any network.\n");
        else if (GetBurnState() == kBurned)
            session->Printf("Remote lock is permanently engaged.\n");
        else
            session->Printf("Remote lock is engaged.\n");
    } else if (sub && strcasecmp(sub, "engage") == 0) {
        EngageCommand(session, count, words);
    } else if (sub && strcasecmp(sub, "verify") == 0) {
        VerifyCommand(session, count, words);
    } else if (sub && strcasecmp(sub, "disengage") == 0) {
        DisengageCommand(session, count, words);
    } else if (sub && strcasecmp(sub, "burn") == 0) {
        BurnCommand(session, count, words);
    } else {
        session->Printf("%s", kUsage);
    }
}

void RmtLock::ClearPendingEngage()
{
    WipeText(m_pending_netkey);
    WipeText(m_confirmation_word);
}

// A non-empty m_pending_netkey marks the second step. For example, "engage k" stores k and prints
// a word w, and "engage k w" before the timer fires then engages the lock.
void RmtLock::EngageCommand(Writable* session, int count, char** words)
{
    if (m_pending_netkey.Length() == 0) {
        if (count != 2) {
            session->Printf("Usage:\t rmtlock engage <netkey>\n");
            return;
        }
        if (!MakeConfirmationWord()) {
            session->Printf("Engaging remote lock failed.\n");
            return;
        }
        m_pending_netkey = string(words[1]);
        session->Printf(
            "The confirmation word is: %s\nPlease type:\nrmtlock engage <netkey> <confirmation "
            "word>\nto confirm.\nWARNING: Remote lock will be engaged. Make sure the netkey is "
            "correct. Keep the confirmation word safe. If the remote has to be disengaged, the "
            "confirmation word will be needed. If you lose the confirmation word, you will not be "
            "able to disengage the lock. In order to unlock the unit will have to be returned to "
            "Corvane under Non-Warranty Repair.\nYou have 60 seconds to confirm it.\n",
            m_confirmation_word.Text());
        m_confirm_engage.Start(kDialogueMs);
        return;
    }
    // A wrong argument count only prints the usage; the pending key, the word and the running
    // timer stay.
    if (count != 3) {
        session->Printf("Usage: To confirm:\nrmtlock engage <netkey> <confirmation word>\n");
        return;
    }
    if (SameText(words[1], m_pending_netkey) && SameText(words[2], m_confirmation_word)) {
        if (Engage(words[1], words[2]))
            session->Printf("Remote lock is engaged. Keep the confirmation word.\n");
        else
            session->Printf("Engaging remote lock failed. %s\n", m_error.Text());
    } else {
        session->Printf("Confirmation does NOT match. Engagement failed.\n");
    }
    // One complete answer ends the dialogue, right or wrong, so after a mismatch the operator
    // starts over with a new word.
    ClearPendingEngage();
    m_confirm_engage.Deactivate();
}

void RmtLock::VerifyCommand(Writable* session, int count, char** words)
{
    if (count != 2) {
        session->Printf("Usage:\t rmtlock verify <netkey>\n");
        return;
    }
    // A try during the wait is turned away before any hashing and does not restart the timer.
    if (!m_verify_allowed) {
        session->Printf("%s", kWaitText);
        return;
    }
    if (VerifyNetKey(words[1])) {
        session->Printf(
            "The netkey set on this remote matches %s. The remote can join this network.\n",
            words[1]);
        return;
    }
    // Only a wrong key starts the wait; a usage error or a match leaves the next try open.
    session->Printf("The netkey is NOT correct.\n");
    m_verify_allowed = false;
    m_verify_delay.Start(kDialogueMs);
}

void RmtLock::DisengageCommand(Writable* session, int count, char** words)
{
    if (count != 2) {
        session->Printf("Usage:\trmtlock disengage <confirmation word>\n");
        return;
    }
    if (!m_disengage_allowed) {
        session->Printf("%s", kWaitText);
        return;
    }
    if (Disengage(words[1])) {
        session->Printf("Disengaging remote lock succeeded.\n");
        return;
    }
    session->Printf("Disengaging remote lock failed: %s\n", m_error.Text());
    // Any failure of Disengage starts the wait, also when the lock was not engaged or the device
    // could not be written.
    m_disengage_allowed = false;
    m_disengage_delay.Start(kDialogueMs);
}

void RmtLock::BurnCommand(Writable* session, int count, char** words)
{
    // The first call only arms the dialogue and ignores any arguments; the word is looked at from
    // the second call on.
    if (!m_burn_pending) {
        m_burn_pending = true;
        session->Printf(
            "Please type:\nrmtlock burn <confirmation word>\nto confirm.\nWARNING: Remote lock "
            "will be burned into the hardware. This lock cannot be changed or removed once "
            "burned. In order to unlock the unit will have to be returned to Corvane under "
            "Non-Warranty Repair.\nYou have 60 seconds to confirm it.\n");
        m_confirm_lock.Start(kDialogueMs);
        return;
    }
    if (count != 2) {
        session->Printf("To confirm:\nrmtlock burn <confirmation word>\n");
        return;
    }
    uint8_t check[kCheckSize];
    if (!ComputeConfirmation(words[1], check, sizeof check)) {
        session->Printf("Locking remote failed. Calculating confirmation failed.\n");
        return;
    }
    // Compares with the record's own check alone; unlike Disengage, no master unlock code is tried
    // here.
    if (CRYPTO_memcmp(check, m_record + kCheckAt, kCheckSize) != 0) {
        session->Printf("Locking remote failed. Confirmation word does NOT match.\n");
        return;
    }
    if (Burn())
        session->Printf("Locking remote succeeded.\n");
    else
        session->Printf("Locking remote failed. %s\n", m_error.Text());
    // Reached once the word has matched, whether or not Burn succeeded, so another attempt has to
    // arm the dialogue again.
    m_burn_pending = false;
    m_confirm_lock.Deactivate();
}

void RmtLock::OnConfirmEngageTimeout(unsigned int, void*)
{
    // With the pending key gone, the next engage command is a first step again and draws a new
    // word.
    ClearPendingEngage();
}

void RmtLock::OnConfirmLockTimeout(unsigned int, void*)
{
    m_burn_pending = false;
}

void RmtLock::OnVerifyDelayTimeout(unsigned int, void*)
{
    // Ends the wait that VerifyCommand began; nothing else here sets the flag back to true.
    m_verify_allowed = true;
}

void RmtLock::OnDisengageDelayTimeout(unsigned int, void*)
{
    m_disengage_allowed = true;
}

}  // namespace Corvane
