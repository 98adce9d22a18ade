#include "runtime/Callback.h"

#include <gtest/gtest.h>

#include <string>

using namespace Corvane;

namespace {

struct Base {
    virtual ~Base() {}
    virtual void Tick(unsigned int now, void* user)
    {
        log += "base " + std::to_string(now);
        (void)user;
    }
    void Ping() { log += "ping;"; }
    void Set(int v) { value = v; }
    bool Done() { return ++turns >= 2; }
    std::string log;
    int value = 0;
    int turns = 0;
};

struct Derived : Base {
    void Tick(unsigned int now, void* user) override
    {
        log += "derived " + std::to_string(now) + " " + static_cast<const char*>(user);
    }
};

// A callback that counts its deletions.
struct Counted : CallbackBuffer1<int> {
    static int s_deleted;
    int sum = 0;
    void Invoke(int a) override { sum += a; }
    ~Counted() override { ++s_deleted; }
};
int Counted::s_deleted = 0;

int g_calls = 0;
void Global()
{
    ++g_calls;
}
void Global1(int a)
{
    g_calls += a;
}
void Global2(int a, int b)
{
    g_calls += a * b;
}

// Drops the callback that is calling it.
struct Dropper {
    CallbackRef<CallbackBuffer> held;
    int calls = 0;
    void Fire()
    {
        ++calls;
        held.Reset();
    }
};

}  // namespace

TEST(Callback, MemberCallbacksCallTheBoundMethod)
{
    Derived d;
    CallbackRef<CallbackBuffer2<unsigned int, void*>> tick = MakeCallback(&d, &Base::Tick);
    char user[] = "u";
    tick.Invoke(42u, user);  // virtual: the derived override
    EXPECT_EQ(d.log, "derived 42 u");

    Base b;
    MakeCallback(&b, &Base::Ping).Invoke();
    MakeCallback(&b, &Base::Set).Invoke(7);
    EXPECT_EQ(b.log, "ping;");
    EXPECT_EQ(b.value, 7);

    CallbackRef<CallbackBufferRt> done = MakeCallback(&b, &Base::Done);
    EXPECT_FALSE(done.Invoke());
    EXPECT_TRUE(done.Invoke());
    EXPECT_FALSE(CallbackRef<CallbackBufferRt>().Invoke());  // empty: nothing, false

    g_calls = 0;
    MakeCallback(&Global).Invoke();
    MakeCallback(&Global1).Invoke(10);
    MakeCallback(&Global2).Invoke(3, 4);
    EXPECT_EQ(g_calls, 23);

    MemberCallback2<Base, unsigned int, void*>* raw =
        new MemberCallback2<Base, unsigned int, void*>(&b, &Base::Tick);
    CallbackBuffer2<unsigned int, void*>* as_base = raw;
    as_base->Invoke(5, nullptr);
    EXPECT_EQ(b.log, "ping;base 5");
    as_base->Release();
}

TEST(Callback, LastReleaseDeletesExactlyOnce)
{
    Counted::s_deleted = 0;
    Counted* cb = new Counted;  // count 1: the creator's
    EXPECT_EQ(cb->RefCount(), 1);
    {
        CallbackRef<CallbackBuffer1<int>> holder(cb);  // a holder adds one
        CallbackRef<CallbackBuffer1<int>> second = holder;
        EXPECT_EQ(cb->RefCount(), 3);
        cb->Release();  // the creator lets go
        holder.Invoke(2);
        second.Invoke(3);
        EXPECT_EQ(cb->sum, 5);
        holder = second;  // same object: harmless
        second.Reset();
        EXPECT_EQ(Counted::s_deleted, 0);
    }
    EXPECT_EQ(Counted::s_deleted, 1);

    CallbackRef<CallbackBuffer1<int>> adopted =
        CallbackRef<CallbackBuffer1<int>>::Adopt(new Counted);
    EXPECT_EQ(adopted->RefCount(), 1);
    CallbackRef<CallbackBuffer1<int>> moved(std::move(adopted));
    EXPECT_TRUE(adopted.IsEmpty());
    moved = nullptr;
    EXPECT_EQ(Counted::s_deleted, 2);
}

TEST(Callback, BinderHoldsItsInnerCallback)
{
    Counted::s_deleted = 0;
    Counted* inner = new Counted;
    CallbackRef<CallbackBuffer> bound = MakeBoundCallback<int>(inner, 4);
    inner->Release();  // only the binder holds it now
    EXPECT_EQ(Counted::s_deleted, 0);
    bound.Invoke();
    bound.Invoke();
    EXPECT_EQ(inner->sum, 8);
    bound.Reset();
    EXPECT_EQ(Counted::s_deleted, 1);

    CallbackBuffer0_bind1<int>* empty = new CallbackBuffer0_bind1<int>(nullptr, 1);
    empty->Invoke();  // no inner callback: nothing
    empty->Release();
}

TEST(Callback, HolderMayDropTheCallbackWhileItRuns)
{
    Dropper d;
    d.held = MakeCallback(&d, &Dropper::Fire);
    Callback listener = d.held;  // a listener handle sharing it
    listener.Reset();
    d.held.Invoke();  // drops the last holder's reference from inside the call
    EXPECT_EQ(d.calls, 1);
    EXPECT_TRUE(d.held.IsEmpty());
    d.held.Invoke();  // empty: nothing
    EXPECT_EQ(d.calls, 1);
}
