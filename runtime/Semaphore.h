// Kernel::Semaphore: the named mutual-exclusion lock of the few structures another thread
// touches (the event-loop registry, the message-buffer lists, the Ethernet link-status
// tables, the console's server and session lists). One POSIX mutex with default attributes:
// not recursive, so a thread must never lock a semaphore it already holds. The name only
// documents the lock at its point of construction; it is not stored.
#pragma once

#include <pthread.h>

#include "runtime/ScopedLock.h"

namespace Corvane {
namespace Kernel {

class Semaphore {
public:
    explicit Semaphore(const char* name = nullptr);
    virtual ~Semaphore();

    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Waits as long as needed and returns true; the timeout (callers pass -1) is not used.
    bool Lock(int timeout = -1);
    void Unlock();

private:
    pthread_mutex_t m_mutex;
};

// Holds a semaphore for a scope.
using SemaphoreHold = ScopedLock<Semaphore>;

}  // namespace Kernel
}  // namespace Corvane
