// A test helper: runs the process-wide event loop until a SecureStorage's queued writes are
// done (5 s at most).
#pragma once

#include <gtest/gtest.h>

#include "crypto/SecureStorage.h"
#include "runtime/EventLoop.h"
#include "runtime/TimeKeeper.h"

namespace Corvane {

// Runs the process-wide loop until the storage's writes are done (5 s at most).
class WriteWaiter : public BaseTimer {
public:
    explicit WriteWaiter(const SecureStorage& storage)
        : BaseTimer("write waiter"), m_storage(storage)
    {
        Arm();
    }
    void Arm()
    {
        SetExpiryAfter(1);
        Keeper()->AddTimer(this);
    }
    void OnExpiry(const timeval&) override
    {
        if (m_storage.PendingWrites() == 0 || ++m_ticks > 5000)
            MainEventLoop()->m_stop = 1;
        else
            Arm();
    }
    static void Wait(const SecureStorage& storage)
    {
        WriteWaiter waiter(storage);
        MainEventLoop()->m_stop = 0;
        MainEventLoop()->Run();
        MainEventLoop()->m_stop = 0;
        EXPECT_EQ(0, storage.PendingWrites());
    }

private:
    const SecureStorage& m_storage;
    int m_ticks = 0;
};

}  // namespace Corvane
