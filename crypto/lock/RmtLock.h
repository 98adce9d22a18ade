// RmtLock: the remote lock of board models 128 and 146, kept in a 32-byte EEPROM record:
//
//   bytes 0-3   salt (random)
//   bytes 4-23  net key digest: the first 20 bytes of SHA-512 (Radix64Encode (salt) || key)
//   bytes 24-27 confirmation check: the first 4 bytes of AES-256-ECB, under the first 32
//               bytes of SHA-512 (word), of record bytes 4-19
//   bytes 28-31 zero
//
// A record whose first 28 bytes equal the model's blank (0xFF on 128, 0x00 on 146) is a lock
// that is not engaged. Model 128 reads and writes "/dev/eeprom1" with read() and write();
// model 146 "/dev/spi_eeprom" with the ioctl requests 0x80045302 (read) and 0x40045303
// (write). Devices go through the character-device seam (hw/CharDevice.h), opened for one
// transfer each. Burning writes "lock" to "/proc/board_info/eeprom1/lock"; its status file
// reads "unlocked" or "locked".
//
// The console dialogue (Command) confirms an engage and a burn with a random confirmation
// word within 60 s, and answers a failed verify or disengage with a 60 s back-off. The
// confirmation word is never stored; the master unlock code (crypto/lock/UnlockCode.h)
// disengages in its place, but never burns.
#pragma once

#include <cstdint>

#include "crypto/lock/RmtLockInt.h"
#include "runtime/Timer.h"

namespace Corvane {

class RmtLock : public RmtLockInt {
public:
    static constexpr size_t kRecordSize = 32;
    static constexpr uint32_t kDialogueMs = 60000;
    static constexpr unsigned long kReadRequest = 0x80045302;
    static constexpr unsigned long kWriteRequest = 0x40045303;

    static bool SupportsModel(int model) { return model == 128 || model == 146; }

    RmtLock();
    ~RmtLock() override;

    bool Init(uint32_t did) override;
    void SetTimerManager(Timer::Manager* manager) override;
    bool VerifyNetKey(const char* key) override;
    bool IsEngaged() override;
    void Command(Writable* session, int count, char** words) override;
    bool IsSupported() override { return m_supported; }
    string GetPendingNetKey() override { return m_pending_netkey; }
    string GetConfirmationWord() override { return m_confirmation_word; }
    bool Engage(const char* key, const char* word) override;
    bool Disengage(const char* word) override;
    bool CanDisengage() override { return m_disengage_allowed; }
    void SetCanDisengage(bool allowed) override { m_disengage_allowed = allowed; }
    const Timer::CallbackTimer* GetConfirmEngageTimer() override { return &m_confirm_engage; }
    const Timer::CallbackTimer* GetDisengageDelayTimer() override { return &m_disengage_delay; }
    int GetBurnState() override;

    // The first n (at most 16) bytes of the word's confirmation check into output.
    bool ComputeConfirmation(const char* word, uint8_t* output, size_t n);
    bool Burn();
    const uint8_t* Record() const { return m_record; }

private:
    bool ComputeDigest(const char* key, uint8_t digest[20]);
    bool ReadRecord();
    bool WriteRecord(const uint8_t* record);
    void SetBlank();
    bool MakeConfirmationWord();

    void EngageCommand(Writable* session, int count, char** words);
    void VerifyCommand(Writable* session, int count, char** words);
    void DisengageCommand(Writable* session, int count, char** words);
    void BurnCommand(Writable* session, int count, char** words);
    void ClearPendingEngage();

    void OnConfirmEngageTimeout(unsigned int now, void* user_data);
    void OnConfirmLockTimeout(unsigned int now, void* user_data);
    void OnVerifyDelayTimeout(unsigned int now, void* user_data);
    void OnDisengageDelayTimeout(unsigned int now, void* user_data);

    uint8_t m_record[kRecordSize];
    string m_netkey;
    Timer::CallbackTimer m_confirm_engage;
    Timer::CallbackTimer m_confirm_lock;
    Timer::CallbackTimer m_verify_delay;
    Timer::CallbackTimer m_disengage_delay;
    uint32_t m_did = 0;
    bool m_supported = false;
    bool m_burn_pending = false;
    bool m_verify_allowed = true;
    bool m_disengage_allowed = true;
    bool m_verified = false;
    string m_pending_netkey;
    string m_confirmation_word;
    const char* m_device = "";
    int m_model = -1;
    uint8_t m_blank[kRecordSize];
};

}  // namespace Corvane
