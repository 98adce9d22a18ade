#include "oob/layer/RmtLockInt.h"

namespace Corvane {

namespace {

// The lock of a board whose lock owner installed no maker: never engaged.
class UnengagedLock : public RmtLockInt {
public:
    bool Init(uint32_t) override { return true; }
    void SetTimerManager(Timer::Manager*) override {}
    bool VerifyNetKey(const string&) override { return true; }
    bool IsEngaged() override { return false; }
};

RmtLockMaker& Maker()
{
    static RmtLockMaker maker;
    return maker;
}

std::unique_ptr<RmtLockInt>& Instance()
{
    static std::unique_ptr<RmtLockInt> instance;
    return instance;
}

}  // namespace

RmtLockInt* RmtLockInt::GetInstance(uint32_t did)
{
    std::unique_ptr<RmtLockInt>& instance = Instance();
    if (!instance)
        instance = Maker() ? Maker()(did) : std::make_unique<UnengagedLock>();
    return instance.get();
}

void RmtLockInt::DestroyInstance()
{
    Instance().reset();
}

void SetRmtLockMaker(RmtLockMaker maker)
{
    Maker() = std::move(maker);
}

}  // namespace Corvane
