// ScopedLock: holds a lock for the life of a scope — Lock () when made, Unlock () when the
// scope ends, on every path out of it. Serves any lock with those two operations
// (Kernel::Semaphore, TimeKeeper and its event loop).
#pragma once

namespace Corvane {

template <typename Lockable>
class ScopedLock {
public:
    explicit ScopedLock(Lockable& lock) : m_lock(lock) { m_lock.Lock(); }
    ~ScopedLock() { m_lock.Unlock(); }

    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    Lockable& m_lock;
};

}  // namespace Corvane
