// rlock: the remote lock of the board models without a lock EEPROM. The net key and the
// password are kept as password hash texts in a hidden options file, "/lib/modules/.sys"
// ([SYS] "$tree" and "Sbranch": the strong form for an engaged lock, the weak form of the
// empty text for a free one). A second hidden file, "/bin/.bbox" ([$YS] Oe, Fe, Me, Ce),
// holds the owner, size, modification and status-change times of the first, taken right
// after it was written: Init refuses a first file that was changed since, or a pair of
// which one file is missing. Both are board paths (system root) of mode 0600.
//
// No timers, no confirmation dialogue, no burning. The master unlock code
// (crypto/lock/UnlockCode.h) unlocks in place of the password.
#pragma once

#include <cstdint>

#include "config/FileOptions.h"
#include "crypto/lock/RmtLockInt.h"

namespace Corvane {

class rlock : public RmtLockInt {
public:
    static constexpr size_t kMaxNetKeyLength = 64;

    rlock();
    ~rlock() override;

    bool Init(uint32_t did) override;
    void SetTimerManager(Timer::Manager*) override {}
    bool VerifyNetKey(const char* key) override;
    bool IsEngaged() override { return m_engaged; }
    void Command(Writable* session, int count, char** words) override;

    bool Validate();
    bool Write(const char* netkey, const char* password, bool strong);
    bool Lock(const char* netkey, const char* password);
    bool Unlock(const char* password);

private:
    bool StoredMatchesEmpty(const char* key);

    uint32_t m_did = 0;
    FileOptions m_options;
    bool m_engaged = false;
};

}  // namespace Corvane
