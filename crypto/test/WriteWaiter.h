// Test helpers of the checkpoint storage: a board root with the certificate directory, and
// a wait that runs the process-wide event loop until a SecureStorage's queued writes are
// done (5 s at most).
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "crypto/SecureStorage.h"
#include "runtime/EventLoop.h"
#include "runtime/TimeKeeper.h"

namespace Corvane {

// Makes root/etc/corvane/certs (0700) and makes root the system root.
inline void UseCheckpointRoot(const std::string& root)
{
    mkdir((root + "/etc").c_str(), 0755);
    mkdir((root + "/etc/corvane").c_str(), 0755);
    mkdir((root + "/etc/corvane/certs").c_str(), 0700);
    setenv("SORVIK_SYSROOT", root.c_str(), 1);
}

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
