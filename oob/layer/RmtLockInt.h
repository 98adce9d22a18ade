// RmtLockInt: the remote lock, which binds the terminal to the satellite network whose hub
// broadcasts the same network key. The process has at most one lock object; its kind is
// chosen by whoever installs a maker (the remote-lock owner at start-up). Without a maker the
// lock is one that initialises and is never engaged, so every network is accepted.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "runtime/String.h"

namespace Corvane {

namespace Timer {
class Manager;
}

class RmtLockInt {
public:
    virtual ~RmtLockInt() = default;

    // Reads the lock state for the device; false with the reason in m_last_error.
    virtual bool Init(uint32_t did) = 0;
    virtual void SetTimerManager(Timer::Manager* manager) = 0;
    // Whether the lock accepts this network key.
    virtual bool VerifyNetKey(const string& key) = 0;
    virtual bool IsEngaged() = 0;

    // The one instance, made on the first call (null when the maker gives none).
    static RmtLockInt* GetInstance(uint32_t did);
    static void DestroyInstance();

    string m_last_error = "None";
};

using RmtLockMaker = std::function<std::unique_ptr<RmtLockInt>(uint32_t did)>;
// Installs the maker of the lock object (an empty one restores the never-engaged lock).
void SetRmtLockMaker(RmtLockMaker maker);

}  // namespace Corvane
