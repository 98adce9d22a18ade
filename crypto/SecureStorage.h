// SecureStorage: a small secret kept in one file as the text of a cipher (crypto/
// CipherIntf.h) - the key-roll checkpoint, by default "/etc/corvane/certs/keyroll_checkpoint"
// on the board's file system. Without a cipher there is no reading or writing.
//
// Writes go through the program's asynchronous file writer (config/OptionFileWriter.h): a
// new file beside the target, mode 0600, renamed over it when complete, so a reader sees the
// old content or the new, never a part. With the backup flag the old file is first copied to
// "<path>.bak". The write-completion callback records the outcome (GetLastWriteStatus) and
// prints a failure.
//
// Each storage registers a zeroize entry "SecureStorage" that zeroizes the file: the file
// and its backup are overwritten with zeros, flushed and removed.
//
// Everything runs on the event-loop thread.
#pragma once

#include <cstdint>

#include "crypto/core/Zeroize.h"
#include "runtime/Callback.h"
#include "runtime/String.h"

namespace Corvane {

class CipherIntf;

class SecureStorage {
public:
    static const char kDefaultPath[];  // "/etc/corvane/certs/keyroll_checkpoint"
    static const uint32_t kMaxFileBytes = 1024;

    // The cipher stays its owner's. A null path is the default path (a board path).
    SecureStorage(CipherIntf* cipher, const char* path, bool keep_backup);
    ~SecureStorage();
    SecureStorage(const SecureStorage&) = delete;
    SecureStorage& operator=(const SecureStorage&) = delete;

    void SetCipher(CipherIntf* cipher) { m_cipher = cipher; }
    CipherIntf* GetCipher() const { return m_cipher; }
    // The board path, and the path on this file system.
    const string& GetPath() const { return m_path; }
    string GetFilePath() const;

    // True when the file exists and is not empty.
    bool Exists() const;
    // Deciphers the file into out (size bytes); *length the bytes. False with the last error.
    bool Read(uint8_t* out, uint32_t size, uint32_t* length);
    // Enciphers the bytes and queues the write of the text; false with the last error when
    // there is no cipher or the cipher fails. The write's outcome comes later.
    bool Write(const uint8_t* data, uint32_t n);
    // Overwrites the file and its backup with zeros and removes them.
    void Zeroize();

    const string& GetLastError() const { return m_error; }
    // "" until a write has completed; then "ok" or the writer's failure text.
    const string& GetLastWriteStatus() const { return m_write_status; }
    // Writes queued and not yet completed.
    int PendingWrites() const;

private:
    class Completion;

    void OnWritten(bool success, const string& message);
    void CopyToBackup();

    CipherIntf* m_cipher;
    string m_path;
    bool m_keep_backup;
    string m_error;
    string m_write_status;
    Completion* m_completion;  // one reference held; queued writes hold theirs
    ZeroizeCallback m_zeroize;
};

}  // namespace Corvane
