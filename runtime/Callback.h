// Reference-counted callback objects: deferred calls with zero, one or two arguments (and
// one kind that returns a result), bound to a member function of an object or to a free
// function. Timers, sockets, the event loop's activities, message handlers and completion
// notifications all hold them.
//
// Counting: an object is created with new and a count of 1, which belongs to its creator.
// Whoever stores a callback adds a reference (AddRef) and drops it (Release) when it lets
// the callback go; the drop that brings the count to 0 deletes the object. The creator
// normally hands the object to its first holder and then drops its own reference.
// `CallbackRef` is the handle that does this bookkeeping; `CallbackRef<X>::Adopt (new ...)`
// takes over the creator's reference, and `MakeCallback` builds and adopts in one step.
//
// Counts are plain integers: callbacks are created, held and invoked by one thread.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

namespace Corvane {

// The counted part shared by the callback interfaces below.
class CallbackCounted {
public:
    CallbackCounted() : m_refcount(1) {}
    virtual ~CallbackCounted() {}
    CallbackCounted(const CallbackCounted&) = delete;
    CallbackCounted& operator=(const CallbackCounted&) = delete;

    void AddRef() { ++m_refcount; }
    // Drops one reference; the object deletes itself when none is left.
    void Release()
    {
        if (--m_refcount <= 0)
            delete this;
    }
    int RefCount() const { return m_refcount; }

private:
    int m_refcount;
};

// No argument, no result.
class CallbackBuffer : public CallbackCounted {
public:
    virtual void Invoke() = 0;
};

// One argument.
template <typename A>
class CallbackBuffer1 : public CallbackCounted {
public:
    virtual void Invoke(A a) = 0;
};

// Two arguments; CallbackBuffer2<unsigned int, void*> is the timer callback (tick, user data).
template <typename A, typename B>
class CallbackBuffer2 : public CallbackCounted {
public:
    virtual void Invoke(A a, B b) = 0;
};

// No argument, returns bool.
class CallbackBufferRt : public CallbackCounted {
public:
    virtual bool Invoke() = 0;
};

// Member-function bindings. The method may be virtual; it is then resolved on the object
// at each call. The object must outlive the callback's use.
template <class C>
class MemberCallback : public CallbackBuffer {
public:
    typedef void (C::*Method)();
    MemberCallback(C* object, Method method) : m_object(object), m_method(method) {}
    void Invoke() override { (m_object->*m_method)(); }

private:
    C* m_object;
    Method m_method;
};

template <class C, typename A>
class MemberCallback1 : public CallbackBuffer1<A> {
public:
    typedef void (C::*Method)(A);
    MemberCallback1(C* object, Method method) : m_object(object), m_method(method) {}
    void Invoke(A a) override { (m_object->*m_method)(std::forward<A>(a)); }

private:
    C* m_object;
    Method m_method;
};

template <class C, typename A, typename B>
class MemberCallback2 : public CallbackBuffer2<A, B> {
public:
    typedef void (C::*Method)(A, B);
    MemberCallback2(C* object, Method method) : m_object(object), m_method(method) {}
    void Invoke(A a, B b) override
    {
        (m_object->*m_method)(std::forward<A>(a), std::forward<B>(b));
    }

private:
    C* m_object;
    Method m_method;
};

template <class C>
class MemberCallbackRt : public CallbackBufferRt {
public:
    typedef bool (C::*Method)();
    MemberCallbackRt(C* object, Method method) : m_object(object), m_method(method) {}
    bool Invoke() override { return (m_object->*m_method)(); }

private:
    C* m_object;
    Method m_method;
};

// Free-function bindings.
class GlobalCallback : public CallbackBuffer {
public:
    typedef void (*Function)();
    explicit GlobalCallback(Function function) : m_function(function) {}
    void Invoke() override { m_function(); }

private:
    Function m_function;
};

template <typename A>
class GlobalCallback1 : public CallbackBuffer1<A> {
public:
    typedef void (*Function)(A);
    explicit GlobalCallback1(Function function) : m_function(function) {}
    void Invoke(A a) override { m_function(std::forward<A>(a)); }

private:
    Function m_function;
};

template <typename A, typename B>
class GlobalCallback2 : public CallbackBuffer2<A, B> {
public:
    typedef void (*Function)(A, B);
    explicit GlobalCallback2(Function function) : m_function(function) {}
    void Invoke(A a, B b) override { m_function(std::forward<A>(a), std::forward<B>(b)); }

private:
    Function m_function;
};

// A counted reference to a callback object (or none). Copying adds a reference,
// destroying or resetting drops one. Invoke calls the callback when there is one (keeping
// it alive for the duration of the call, so a holder may drop it from inside) and does
// nothing otherwise (returning false for CallbackBufferRt).
template <class T>
class CallbackRef {
public:
    CallbackRef() noexcept : m_ptr(nullptr) {}
    // Holds p, adding a reference to it.
    CallbackRef(T* p) noexcept : m_ptr(p)
    {
        if (m_ptr)
            m_ptr->AddRef();
    }
    CallbackRef(const CallbackRef& other) noexcept : CallbackRef(other.m_ptr) {}
    CallbackRef(CallbackRef&& other) noexcept : m_ptr(other.m_ptr) { other.m_ptr = nullptr; }
    // From a reference to a derived callback type.
    template <class U, typename = std::enable_if_t<std::is_convertible<U*, T*>::value>>
    CallbackRef(const CallbackRef<U>& other) noexcept : CallbackRef(other.Get())
    {}
    ~CallbackRef()
    {
        if (m_ptr)
            m_ptr->Release();
    }

    // Takes over the creator's reference of a new object (no reference added).
    static CallbackRef Adopt(T* p) noexcept
    {
        CallbackRef ref;
        ref.m_ptr = p;
        return ref;
    }

    CallbackRef& operator=(const CallbackRef& other) noexcept
    {
        Reset(other.m_ptr);
        return *this;
    }
    CallbackRef& operator=(CallbackRef&& other) noexcept
    {
        if (this != &other) {
            T* old = m_ptr;
            m_ptr = other.m_ptr;
            other.m_ptr = nullptr;
            if (old)
                old->Release();
        }
        return *this;
    }
    CallbackRef& operator=(T* p) noexcept
    {
        Reset(p);
        return *this;
    }

    // Holds p instead (adding a reference to it); the old callback is released last, so
    // resetting to the callback already held is harmless.
    void Reset(T* p = nullptr) noexcept
    {
        if (p)
            p->AddRef();
        T* old = m_ptr;
        m_ptr = p;
        if (old)
            old->Release();
    }

    T* Get() const noexcept { return m_ptr; }
    T* operator->() const noexcept { return m_ptr; }
    explicit operator bool() const noexcept { return m_ptr != nullptr; }
    bool IsEmpty() const noexcept { return m_ptr == nullptr; }

    template <typename... Args>
    auto Invoke(Args&&... args) const
        -> decltype(std::declval<T&>().Invoke(std::forward<Args>(args)...))
    {
        typedef decltype(std::declval<T&>().Invoke(std::forward<Args>(args)...)) Result;
        T* p = m_ptr;
        if (!p)
            return Result();
        p->AddRef();
        if constexpr (std::is_void<Result>::value) {
            p->Invoke(std::forward<Args>(args)...);
            p->Release();
        } else {
            Result result = p->Invoke(std::forward<Args>(args)...);
            p->Release();
            return result;
        }
    }

private:
    T* m_ptr;
};

// A listener handle: a counted reference to a callback without arguments.
typedef CallbackRef<CallbackBuffer> Callback;

// Binds one argument to a one-argument callback: invoked without arguments, it invokes the
// inner callback with the stored argument (nothing when there is no inner callback). Holds
// one reference to the inner callback until it is itself deleted.
template <typename A>
class CallbackBuffer0_bind1 : public CallbackBuffer {
public:
    CallbackBuffer0_bind1(CallbackBuffer1<A>* inner, A arg)
        : m_inner(inner), m_arg(std::forward<A>(arg))
    {}
    void Invoke() override
    {
        if (m_inner)
            m_inner->Invoke(m_arg);
    }

private:
    CallbackRef<CallbackBuffer1<A>> m_inner;
    A m_arg;
};

// Builders: a new callback bound to object and method (or to a free function), adopted
// by the returned reference; an empty reference when memory fails.
template <class C, class D>
CallbackRef<CallbackBuffer> MakeCallback(D* object, void (C::*method)())
{
    return CallbackRef<CallbackBuffer>::Adopt(new (std::nothrow) MemberCallback<C>(object, method));
}
template <class C, class D, typename A>
CallbackRef<CallbackBuffer1<A>> MakeCallback(D* object, void (C::*method)(A))
{
    return CallbackRef<CallbackBuffer1<A>>::Adopt(new (std::nothrow)
                                                      MemberCallback1<C, A>(object, method));
}
template <class C, class D, typename A, typename B>
CallbackRef<CallbackBuffer2<A, B>> MakeCallback(D* object, void (C::*method)(A, B))
{
    return CallbackRef<CallbackBuffer2<A, B>>::Adopt(new (std::nothrow)
                                                         MemberCallback2<C, A, B>(object, method));
}
template <class C, class D>
CallbackRef<CallbackBufferRt> MakeCallback(D* object, bool (C::*method)())
{
    return CallbackRef<CallbackBufferRt>::Adopt(new (std::nothrow)
                                                    MemberCallbackRt<C>(object, method));
}
inline CallbackRef<CallbackBuffer> MakeCallback(void (*function)())
{
    return CallbackRef<CallbackBuffer>::Adopt(new (std::nothrow) GlobalCallback(function));
}
template <typename A>
CallbackRef<CallbackBuffer1<A>> MakeCallback(void (*function)(A))
{
    return CallbackRef<CallbackBuffer1<A>>::Adopt(new (std::nothrow) GlobalCallback1<A>(function));
}
template <typename A, typename B>
CallbackRef<CallbackBuffer2<A, B>> MakeCallback(void (*function)(A, B))
{
    return CallbackRef<CallbackBuffer2<A, B>>::Adopt(new (std::nothrow)
                                                         GlobalCallback2<A, B>(function));
}
template <typename A>
CallbackRef<CallbackBuffer> MakeBoundCallback(CallbackBuffer1<A>* inner, A arg)
{
    return CallbackRef<CallbackBuffer>::Adopt(
        new (std::nothrow) CallbackBuffer0_bind1<A>(inner, std::forward<A>(arg)));
}

}  // namespace Corvane
