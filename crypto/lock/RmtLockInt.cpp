#include "crypto/lock/RmtLockInt.h"

#include <new>

#include "config/PVDID.h"
#include "crypto/lock/RmtLock.h"
#include "crypto/lock/rlock.h"

namespace Corvane {

namespace {
RmtLockInt* g_instance = nullptr;

RmtLockMaker& Maker()
{
    static RmtLockMaker maker;
    return maker;
}
}  // namespace

void SetRmtLockMaker(RmtLockMaker maker)
{
    Maker() = std::move(maker);
}

RmtLockInt* RmtLockInt::GetInstance(uint32_t did)
{
    if (!g_instance) {
        if (Maker())
            g_instance = Maker()(did).release();
        else if (RmtLock::SupportsModel(PVDID::modelFromDID(did)))
            g_instance = new (std::nothrow) RmtLock;
        else
            g_instance = new (std::nothrow) rlock;
    }
    return g_instance;
}

RmtLockInt* RmtLockInt::Current()
{
    return g_instance;
}

void RmtLockInt::DestroyInstance()
{
    delete g_instance;
    g_instance = nullptr;
}

}  // namespace Corvane
