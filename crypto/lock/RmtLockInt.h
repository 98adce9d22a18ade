// RmtLockInt: the remote lock, which binds a remote to the one satellite network whose hub
// broadcasts the net key the operator engaged it with. The process has at most one lock,
// made on first use by GetInstance with the device identifier (DID): on board models 128
// and 146 an `RmtLock` (a 32-byte record in the board's EEPROM), on every other model an
// `rlock` (two hidden option files). Later calls return the same object whatever DID they
// pass; DestroyInstance deletes it.
//
// Users: the remote's out-of-band control (Init at its start, VerifyNetKey on every net
// key of the hub), the console's "rmtlock" command (Command, after the CSP check) and the
// download manager (IsEngaged, to refuse a downgrade). Every operation that fails returns
// false with the reason in m_error, which the callers read and quote.
//
// The operations a kind does not support answer as listed here: not supported, no pending
// net key or word, no engage or disengage, burn state 1 (not burned), no timers.
//
// Main thread only; the timers of a lock fire through the manager of SetTimerManager.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "runtime/String.h"

namespace Corvane {

class Writable;

namespace Timer {
class Manager;
class CallbackTimer;
}  // namespace Timer

class RmtLockInt {
public:
    enum BurnState { kBurned = 0, kNotBurned = 1, kUndetermined = 2 };

    virtual ~RmtLockInt() = default;
    RmtLockInt(const RmtLockInt&) = delete;
    RmtLockInt& operator=(const RmtLockInt&) = delete;

    virtual bool Init(uint32_t did) = 0;
    virtual void SetTimerManager(Timer::Manager* manager) = 0;
    virtual bool VerifyNetKey(const char* key) = 0;
    virtual bool IsEngaged() = 0;
    // The console sub-commands: words are those after "rmtlock"; answers go to session.
    virtual void Command(Writable* session, int count, char** words) = 0;
    virtual bool IsSupported() { return false; }
    virtual string GetPendingNetKey() { return string(); }
    virtual string GetConfirmationWord() { return string(); }
    virtual bool Engage(const char* key, const char* word)
    {
        (void)key;
        (void)word;
        return false;
    }
    virtual bool Disengage(const char* word)
    {
        (void)word;
        return false;
    }
    virtual bool CanDisengage() { return false; }
    virtual void SetCanDisengage(bool allowed) { (void)allowed; }
    // The lock's timers, or null for a kind without them.
    virtual const Timer::CallbackTimer* GetConfirmEngageTimer() { return nullptr; }
    virtual const Timer::CallbackTimer* GetDisengageDelayTimer() { return nullptr; }
    virtual int GetBurnState() { return kNotBurned; }

    // The process-wide lock, made on the first call from the DID's model; null when memory
    // fails.
    static RmtLockInt* GetInstance(uint32_t did);
    static void DestroyInstance();
    // The lock made by GetInstance, or null while there is none.
    static RmtLockInt* Current();

    string m_error;

protected:
    RmtLockInt() = default;
};

// Replaces the kind GetInstance makes from the model (tests of the lock's users): the next
// GetInstance calls the maker, and a null result leaves the process without a lock. An
// empty maker restores the model's kind.
using RmtLockMaker = std::function<std::unique_ptr<RmtLockInt>(uint32_t did)>;
void SetRmtLockMaker(RmtLockMaker maker);

}  // namespace Corvane
