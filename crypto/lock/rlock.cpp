#include "crypto/lock/rlock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

#include "crypto/core/PasswordHash.h"
#include "crypto/lock/UnlockCode.h"
#include "runtime/SystemRoot.h"
#include "runtime/Writable.h"

namespace Corvane {

namespace {

const char kHashFile[] = "/lib/modules/.sys";
const char kStatFile[] = "/bin/.bbox";
const char kHashGroup[] = "SYS";
const char kNetKeyKey[] = "$tree";
const char kPasswordKey[] = "Sbranch";
const char kStatGroup[] = "$YS";
const char kUsage[] = "Usage:\t status | lock <netkey> <password> | unlock <password>\n";

bool Exists(const std::string& path)
{
    struct stat figures;
    return stat(path.c_str(), &figures) == 0;
}

// A stored figure as a decimal number; false when missing or not wholly a number, so that a
// file rlock did not write never compares equal.
bool ReadFigure(Options& options, const char* key, long long* value)
{
    const char* text = options.GetValue(kStatGroup, key);
    if (!text || !*text)
        return false;
    errno = 0;
    char* end = nullptr;
    *value = strtoll(text, &end, 10);
    return errno == 0 && end && *end == '\0';
}

}  // namespace

rlock::rlock()
{
    m_options.Zeroize();
}

rlock::~rlock()
{
    m_options.Zeroize();
}

bool rlock::Write(const char* netkey, const char* password, bool strong)
{
    const std::string hash_path = SystemPath(kHashFile);
    m_options.Zeroize();
    string netkey_hash = MakePasswordHash(netkey, strong);
    string password_hash = MakePasswordHash(password, strong);
    const bool hashed = netkey_hash.Length() > 0 && password_hash.Length() > 0 &&
                        m_options.SetValue(kHashGroup, kNetKeyKey, netkey_hash.Text()) &&
                        m_options.SetValue(kHashGroup, kPasswordKey, password_hash.Text());
    WipeText(netkey_hash);
    WipeText(password_hash);
    if (!hashed || !m_options.Write(hash_path.c_str()))
        return false;
    struct stat figures;
    if (stat(hash_path.c_str(), &figures) != 0)
        return false;
    m_options.Zeroize();
    m_options.SetUInt(kStatGroup, "Oe", figures.st_uid);
    m_options.SetLong(kStatGroup, "Fe", static_cast<long>(figures.st_size));
    m_options.SetLong(kStatGroup, "Me", static_cast<long>(figures.st_mtime));
    m_options.SetLong(kStatGroup, "Ce", static_cast<long>(figures.st_ctime));
    if (!m_options.Write(SystemPath(kStatFile).c_str()))
        return false;
    m_options.Zeroize();
    return m_options.Load(hash_path.c_str(), true);
}

bool rlock::Validate()
{
    const std::string hash_path = SystemPath(kHashFile);
    struct stat figures;
    if (stat(hash_path.c_str(), &figures) != 0) {
        m_error = "System call stat failed on remote lock file.";
        return false;
    }
    m_options.Zeroize();
    if (!m_options.Load(SystemPath(kStatFile).c_str(), true)) {
        m_error = "Loading options failed on remote lock file.";
        return false;
    }
    long long owner, size, modified, changed;
    const bool same = ReadFigure(m_options, "Oe", &owner) &&
                      ReadFigure(m_options, "Fe", &size) &&
                      ReadFigure(m_options, "Me", &modified) &&
                      ReadFigure(m_options, "Ce", &changed) &&
                      owner == static_cast<long long>(figures.st_uid) &&
                      size == static_cast<long long>(figures.st_size) &&
                      modified == static_cast<long long>(figures.st_mtime) &&
                      changed == static_cast<long long>(figures.st_ctime);
    if (!same) {
        m_error = "Unauthorized modification on remote lock file.";
        return false;
    }
    m_options.Zeroize();
    if (!m_options.Load(hash_path.c_str(), true)) {
        m_error = "Loading options failed on remote lock file.";
        return false;
    }
    return true;
}

bool rlock::StoredMatchesEmpty(const char* key)
{
    const char* stored = m_options.GetValue(kHashGroup, key);
    return stored && VerifyPasswordHash("", stored);
}

bool rlock::Init(uint32_t did)
{
    m_did = did;
    const bool have_stat = Exists(SystemPath(kStatFile));
    const bool have_hash = Exists(SystemPath(kHashFile));
    if (!have_stat && !have_hash) {
        if (!Write("", "", false)) {
            m_error = "Creating remote lock failed.";
            return false;
        }
        m_engaged = false;
        return true;
    }
    if (!have_stat || !have_hash) {
        m_error = "Missing the remote lock file.";
        return false;
    }
    if (!Validate()) {
        m_error = string::Format("Validateing RemoteLock failed: %s", m_error.Text());
        return false;
    }
    m_engaged = !(StoredMatchesEmpty(kNetKeyKey) && StoredMatchesEmpty(kPasswordKey));
    return true;
}

bool rlock::VerifyNetKey(const char* key)
{
    const char* stored = m_options.GetValue(kHashGroup, kNetKeyKey);
    return stored && VerifyPasswordHash(key ? key : "", stored);
}

bool rlock::Lock(const char* netkey, const char* password)
{
    if (!netkey || !*netkey || !password || !*password) {
        m_error = "Invalid input parameters.";
        return false;
    }
    if (m_engaged) {
        m_error = "Remote is already locked.";
        return false;
    }
    if (!Write(netkey, password, true)) {
        m_error = "Write remote lock failed.";
        return false;
    }
    m_engaged = true;
    return true;
}

bool rlock::Unlock(const char* password)
{
    const char* stored = m_options.GetValue(kHashGroup, kPasswordKey);
    const bool accepted = (stored && VerifyPasswordHash(password ? password : "", stored)) ||
                          IsMasterUnlockCode(m_did, password);
    if (!accepted) {
        m_error = "Invalid password.";
        return false;
    }
    if (!Write("", "", false)) {
        m_error = "Write remote lock failed.";
        return false;
    }
    m_engaged = false;
    return true;
}

void rlock::Command(Writable* session, int count, char** words)
{
    if (!session)
        return;
    const char* sub = count >= 1 && count <= 3 && words ? words[0] : nullptr;
    if (sub && strcasecmp(sub, "status") == 0 && count == 1) {
        session->Printf(m_engaged ? "Remote lock is engaged.\n"
                                  : "Remote lock is NOT engaged. This remote is free to join any "
                                    "network.\n");
    } else if (sub && strcasecmp(sub, "lock") == 0 && count == 3) {
        if (strlen(words[1]) > kMaxNetKeyLength)
            session->Printf("ERROR: The Remote Key cannot be longer than %d characters!\n",
                            static_cast<int>(kMaxNetKeyLength));
        else if (Lock(words[1], words[2]))
            session->Printf("Remote lock is engaged. Keep the password word.\n");
        else
            session->Printf("Engaging remote lock failed: %s\n", m_error.Text());
    } else if (sub && strcasecmp(sub, "unlock") == 0 && count == 2) {
        if (Unlock(words[1]))
            session->Printf("Disengaging remote lock succeeded.\n");
        else
            session->Printf("Disengaging remote lock failed: %s\n", m_error.Text());
    } else {
        session->Printf("%s", kUsage);
    }
}

}  // namespace Corvane
