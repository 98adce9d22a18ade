/*
 * Keeps a cipher's text in one file and reads it back. Read works at once, while Write enciphers
 * at once but only queues the file write, so its true result means queued and not stored. The
 * outcome comes later through the completion object, which counts writes in flight and tells the
 * storage while that still exists. Both directions take their result from the cipher's output
 * buffer and copy it out straight away.
 */
#include "crypto/SecureStorage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/OptionFileWriter.h"
#include "crypto/CipherIntf.h"
#include "runtime/Print.h"
#include "runtime/SystemRoot.h"

namespace Corvane {

const char SecureStorage::kDefaultPath[] = "/etc/corvane/certs/keyroll_checkpoint";

// The write-completion callback. It outlives its storage while writes are queued, so the
// storage detaches it when it goes.
class SecureStorage::Completion : public CallbackBuffer1<EvtLoop_WriteFile2_result> {
public:
    explicit Completion(SecureStorage* owner) : m_owner(owner) {}
    void Invoke(EvtLoop_WriteFile2_result result) override
    {
        --m_pending;
        if (m_owner)
            m_owner->OnWritten(result.m_success, result.m_message);
        else if (!result.m_success)
            Print("SecureStorage: %s", result.m_message.Text());
    }
    // Null once the storage is gone; a failed write is then printed, with no status left to record
    // it in.
    SecureStorage* m_owner;
    // Raised in Write and lowered in Invoke, both on the event-loop thread, so a plain int is
    // enough.
    int m_pending = 0;
};

namespace {

// Overwrites a file with zeros, flushes and removes it.
void WipeFile(const std::string& path)
{
    // Opened without O_TRUNC, so the file keeps its length and the zeros go over its existing
    // bytes.
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        struct stat info;
        if (fstat(fd, &info) == 0 && info.st_size > 0) {
            char zeros[512] = {};
            off_t left = info.st_size;
            while (left > 0) {
                // A 1100-byte file takes pieces of 512, 512 and 76 bytes. A short write lowers
                // left by what was written, and the loop goes on from there.
                size_t piece = left > static_cast<off_t>(sizeof zeros) ? sizeof zeros
                                                                       : static_cast<size_t>(left);
                ssize_t n = write(fd, zeros, piece);
                if (n <= 0)
                    break;
                left -= n;
            }
            fsync(fd);
        }
        close(fd);
    }
    unlink(path.c_str());
}

}  // namespace

SecureStorage::SecureStorage(CipherIntf* cipher, const char* path, bool keep_backup)
    : m_cipher(cipher), m_path(path ? path : kDefaultPath), m_keep_backup(keep_backup),
      m_completion(new Completion(this)),
      m_zeroize("SecureStorage", MakeCallback(this, &SecureStorage::Zeroize).Get())
{}

SecureStorage::~SecureStorage()
{
    // Must come before Release, which gives up this storage's reference and with it the right to
    // touch the object.
    m_completion->m_owner = nullptr;
    m_completion->Release();
}

string SecureStorage::GetFilePath() const
{
    return string(SystemPath(m_path.Text()).c_str());
}

bool SecureStorage::Exists() const
{
    struct stat info;
    return stat(GetFilePath().Text(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

bool SecureStorage::Read(uint8_t* out, uint32_t size, uint32_t* length)
{
    if (!m_cipher) {
        m_error = "no cipher for the secure storage";
        return false;
    }
    FILE* file = fopen(GetFilePath().Text(), "rb");
    if (!file) {
        m_error = string::Format("failed to open %s: %s", m_path.Text(), strerror(errno));
        return false;
    }
    // One byte over the limit: a read that returns 1025 bytes shows the file is too long without
    // asking for its size.
    char text[kMaxFileBytes + 1];
    size_t n = fread(text, 1, sizeof text, file);
    fclose(file);
    bool ok = false;
    if (n > kMaxFileBytes)
        m_error = string::Format("%s is too long", m_path.Text());
    else if (!m_cipher->Decrypt(text, static_cast<uint32_t>(n)))
        m_error = string::Format("failed to decipher %s", m_path.Text());
    else if (m_cipher->GetOutputLength() > size)
        m_error = string::Format("%s holds more than %u bytes", m_path.Text(), size);
    else {
        *length = m_cipher->GetOutputLength();
        memcpy(out, m_cipher->GetOutput(), *length);
        ok = true;
    }
    // Reached on every path after the read. OPENSSL_cleanse is used because a compiler may drop a
    // plain memset of a buffer that is about to go out of scope.
    OPENSSL_cleanse(text, sizeof text);
    return ok;
}

void SecureStorage::CopyToBackup()
{
    std::string from = GetFilePath().Text();
    std::string to = from + ".bak";
    FILE* in = fopen(from.c_str(), "rb");
    if (!in)
        return;
    char text[kMaxFileBytes];
    size_t n = fread(text, 1, sizeof text, in);
    fclose(in);
    // The copy is built under a temporary name and renamed when flushed, so a failed write leaves
    // the previous backup in place.
    std::string temp = to + ".XXXXXX";
    int fd = mkostemp(&temp[0], O_CLOEXEC);  // mode 0600
    if (fd >= 0) {
        bool ok = write(fd, text, n) == static_cast<ssize_t>(n) && fsync(fd) == 0;
        close(fd);
        if (!ok || rename(temp.c_str(), to.c_str()) != 0)
            unlink(temp.c_str());
    }
    OPENSSL_cleanse(text, sizeof text);
}

bool SecureStorage::Write(const uint8_t* data, uint32_t n)
{
    if (!m_cipher) {
        m_error = "no cipher for the secure storage";
        return false;
    }
    if (!m_cipher->Encrypt(data, n)) {
        m_error = string::Format("failed to encipher %s", m_path.Text());
        return false;
    }
    string text(reinterpret_cast<const char*>(m_cipher->GetOutput()),
                static_cast<size_t>(m_cipher->GetOutputLength()));
    // Done after enciphering has succeeded and before the write is queued, so a cipher failure
    // leaves the backup untouched. CopyToBackup reports nothing, and the write goes on whatever
    // its outcome.
    if (m_keep_backup && Exists())
        CopyToBackup();
    // Counted before the call, so the number is right however soon the callback runs.
    ++m_completion->m_pending;
    EvtLoop_WriteFile2Text(
        text, GetFilePath(),
        CallbackRef<EvtLoopWriteFileCallback>(static_cast<EvtLoopWriteFileCallback*>(m_completion)),
        0);
    return true;
}

int SecureStorage::PendingWrites() const
{
    return m_completion->m_pending;
}

void SecureStorage::OnWritten(bool success, const string& message)
{
    if (success) {
        m_write_status = "ok";
        return;
    }
    m_write_status = message;
    Print("SecureStorage: %s", message.Text());
}

void SecureStorage::Zeroize()
{
    // Works on the files alone, so it needs no cipher.
    std::string path = GetFilePath().Text();
    WipeFile(path);
    WipeFile(path + ".bak");
}

}  // namespace Corvane
