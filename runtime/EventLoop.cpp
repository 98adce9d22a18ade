#include "runtime/EventLoop.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>

#include "runtime/Print.h"
#include "runtime/Semaphore.h"
#include "runtime/Writable.h"

namespace Corvane {

namespace {

// Every live loop. Handlers and timers that outlive their loop (process exit) find it gone
// here and do nothing.
struct LoopRegistry {
    Kernel::Semaphore lock{"s_event_loop_registry_semaphore"};
    Dlist<EventLoop*> loops;
};

LoopRegistry& Registry()
{
    static LoopRegistry registry;  // built before the first loop, so it dies after the last
    return registry;
}

bool IsLive(EventLoop* loop)
{
    LoopRegistry& registry = Registry();
    registry.lock.Lock(-1);
    bool live = registry.loops.Find(loop) != nullptr;
    registry.lock.Unlock();
    return live;
}

const int kQuota = 10000;
const int kSelectErrorCode = 433;

}  // namespace

EventLoop* MainEventLoop()
{
    static EventLoop loop;
    return &loop;
}

// The process-wide loop exists before main runs.
[[maybe_unused]] static EventLoop* const s_main_loop_at_start = MainEventLoop();

EventLoop::EventLoop()
    : m_stop(0),
      m_maxfdp1(0),
      m_normal_changed(false),
      m_priority_changed(false),
      m_timers_expired(0),
      m_resume_fd(0),
      m_quota(kQuota),
      m_mode(0),
      m_activities(nullptr)
{
    FD_ZERO(&m_read_set);
    FD_ZERO(&m_write_set);
    LoopRegistry& registry = Registry();
    registry.lock.Lock(-1);
    registry.loops.AddTail(this);
    registry.lock.Unlock();
}

EventLoop::~EventLoop()
{
    for (HandlerMap* map : {&m_handlers, &m_priority_handlers})
        for (auto& entry : *map)
            if (entry.second->m_event_loop == this)
                entry.second->m_event_loop = nullptr;
    LoopRegistry& registry = Registry();
    registry.lock.Lock(-1);
    registry.loops.Remove(registry.loops.Find(this));
    registry.lock.Unlock();
    delete m_activities;
}

void EventLoop::Init(bool thread_aware)
{
    FD_ZERO(&m_read_set);
    FD_ZERO(&m_write_set);
    m_maxfdp1 = 0;
    if (thread_aware)
        PrintLevel(0, "EventLoop::Init: no thread-aware mode, running in select mode\n");
}

void EventLoop::SetMode(int mode)
{
    if (mode >= 0 && mode <= 2)
        m_mode = mode;
    Init(false);
}

bool EventLoop::IsFatalError(int err)
{
    return err == EBADF;
}

int EventLoop::Wait(int nfds, fd_set* readable, fd_set* writable, timeval* timeout)
{
    return select(nfds, readable, writable, nullptr, timeout);
}

void EventLoop::Run()
{
    if (m_stop)
        return;
    for (;;) {
        timeval timeout = ComputeTimeout();
        fd_set readable = m_read_set;
        fd_set writable = m_write_set;
        int ready = Wait(m_maxfdp1, &readable, &writable, &timeout);
        if (ready < 0) {
            int err = errno;
            PrintLevel(5, "In EventLoop: m_maxfdp1 = %d.\n", m_maxfdp1);
            PrintLevel(0, "%d: main loop error %s (%d)\n", kSelectErrorCode, strerror(err), err);
            if (IsFatalError(err)) {
                m_stop = 1;
                return;
            }
        } else if (ready > 0) {
            Lock();
            m_quota = kQuota;
            DispatchNormal(readable, writable);
            DispatchHighPriority(readable, writable);
            Unlock();
        }
        FireTimers();
        Lock();
        if (m_activities)
            m_activities->Run();
        Unlock();
        if (m_stop)
            return;
    }
}

timeval EventLoop::ComputeTimeout()
{
    timeval timeout = {1, 0};
    Lock();
    if (m_activities && m_activities->HasPending())
        timeout = timeval{0, 0};
    else if (BaseTimer* first = FirstTimer())
        timeout = TimevalSubtract(first->m_expiry, EventLoopTime());
    Unlock();
    return timeout;
}

bool EventLoop::Serve(FileDescriptorHandler* handler, int fd, const fd_set& readable,
                      const fd_set& writable, int& calls, bool& changed)
{
    if (FD_ISSET(fd, &readable)) {
        ++handler->m_use_count;
        ++calls;
        handler->read();
        if (changed) {
            changed = false;
            return true;
        }
    }
    // read () may have closed the descriptor.
    int wfd = handler->m_fd;
    if (wfd >= 0 && wfd < FD_SETSIZE && FD_ISSET(wfd, &writable)) {
        ++handler->m_use_count;
        ++calls;
        handler->write();
        if (changed) {
            changed = false;
            return true;
        }
    }
    return false;
}

void EventLoop::DispatchNormal(const fd_set& readable, const fd_set& writable)
{
    HandlerMap::iterator it = m_handlers.begin();
    if (m_resume_fd != 0) {
        it = m_handlers.lower_bound(m_resume_fd);
        if (it == m_handlers.end())
            it = m_handlers.begin();
    }
    int calls = 0;
    for (; it != m_handlers.end(); ++it) {
        if (calls > m_quota) {
            m_resume_fd = it->first;
            return;
        }
        if (Serve(it->second, it->first, readable, writable, calls, m_normal_changed))
            return;  // the map changed under the walk; the resume point stays
    }
    m_resume_fd = 0;
}

void EventLoop::DispatchHighPriority(const fd_set& readable, const fd_set& writable)
{
    int calls = 0;
    for (auto& entry : m_priority_handlers)
        if (Serve(entry.second, entry.first, readable, writable, calls, m_priority_changed))
            return;
}

void EventLoop::FireTimers()
{
    timeval now = EventLoopTime();
    Lock();
    Dlist<BaseTimer*>::Node* node = m_timers.First();
    while (node) {
        BaseTimer* timer = node->Value();
        if (TimevalBefore(now, timer->m_expiry))
            break;
        m_fire_cursor = m_timers.Next(node);
        m_timers.Remove(node);
        ++m_timers_expired;
        timer->m_active = false;
        timer->OnExpiry(now);
        node = m_fire_cursor;  // a timer removed by the handler moved the cursor past it
    }
    m_fire_cursor = nullptr;
    Unlock();
}

bool EventLoop::AddHandler(FileDescriptorHandler* handler)
{
    return Add(m_handlers, m_normal_changed, handler);
}

bool EventLoop::AddHandlerHighPriority(FileDescriptorHandler* handler)
{
    return Add(m_priority_handlers, m_priority_changed, handler);
}

bool EventLoop::Add(HandlerMap& map, bool& changed, FileDescriptorHandler* handler)
{
    if (!handler)
        return false;
    if (!IsLive(this))
        return true;
    Lock();
    int fd = handler->m_fd;
    // select cannot watch a descriptor outside its sets: refuse it like a bad one.
    if (fd < 0 || fd >= FD_SETSIZE) {
        PrintLevel(2, "In EventLoop::AddHandler, File Descriptor is bad(%d), name: %s.\n", fd,
                   handler->m_name.Text());
        Unlock();
        return false;
    }
    int fd_flags = fcntl(fd, F_GETFD);
    if (fd_flags >= 0)
        fcntl(fd, F_SETFD, fd_flags | FD_CLOEXEC);  // children must not inherit it
    if (map.count(fd)) {
        PrintLevel(2, "In EventLoop::AddHandler, Handler already present, name: %s.\n",
                   handler->m_name.Text());
        Unlock();
        return false;
    }
    try {
        map.emplace(fd, handler);
    } catch (const std::bad_alloc&) {
        PrintLevel(2, "In EventLoop::AddHandler, Out of memory.\n");
        Unlock();
        return false;
    }
    handler->m_use_count = 0;
    handler->m_event_loop = this;
    if (fd + 1 > m_maxfdp1)
        m_maxfdp1 = fd + 1;
    SetBits(fd, handler->m_flags);
    changed = true;
    Unlock();
    return true;
}

int EventLoop::FindKey(const HandlerMap& map, const FileDescriptorHandler* handler)
{
    HandlerMap::const_iterator it = map.find(handler->m_fd);
    if (it != map.end() && it->second == handler)
        return it->first;
    // The handler may have changed or closed its descriptor since it was added.
    for (const auto& entry : map)
        if (entry.second == handler)
            return entry.first;
    return -1;
}

int EventLoop::RegisteredKey(const FileDescriptorHandler* handler) const
{
    int key = FindKey(m_handlers, handler);
    return key >= 0 ? key : FindKey(m_priority_handlers, handler);
}

bool EventLoop::RemoveHandler(FileDescriptorHandler* handler)
{
    if (!handler)
        return false;
    if (!IsLive(this))
        return true;
    Lock();
    HandlerMap* map = &m_priority_handlers;
    bool* changed = &m_priority_changed;
    int key = FindKey(*map, handler);
    if (key < 0) {
        map = &m_handlers;
        changed = &m_normal_changed;
        key = FindKey(*map, handler);
    }
    if (key < 0) {
        Unlock();
        return false;
    }
    ClearBits(key);
    map->erase(key);
    *changed = true;
    if (m_maxfdp1 == key + 1) {
        int top = -1;
        if (!m_handlers.empty())
            top = m_handlers.rbegin()->first;
        if (!m_priority_handlers.empty() && m_priority_handlers.rbegin()->first > top)
            top = m_priority_handlers.rbegin()->first;
        m_maxfdp1 = top + 1;
    }
    Unlock();
    return true;
}

void EventLoop::SetBits(int fd, uint8_t flags)
{
    if (fd < 0 || fd >= FD_SETSIZE)
        return;
    if (flags & FileDescriptorHandler::READ)
        FD_SET(fd, &m_read_set);
    if (flags & FileDescriptorHandler::WRITE)
        FD_SET(fd, &m_write_set);
}

void EventLoop::ClearBits(int fd)
{
    if (fd < 0 || fd >= FD_SETSIZE)
        return;
    FD_CLR(fd, &m_read_set);
    FD_CLR(fd, &m_write_set);
}

bool EventLoop::AddActivity(ActivityHold* hold)
{
    if (!hold)
        return false;
    Lock();
    if (!m_activities)
        m_activities = new (std::nothrow) ActivityQueue;
    bool added = m_activities && m_activities->Add(hold);
    Unlock();
    return added;
}

bool EventLoop::RemoveActivity(ActivityHold* hold)
{
    Lock();
    bool removed = m_activities && m_activities->Remove(hold);
    Unlock();
    return removed;
}

static const char* FlagText(uint8_t flags, uint8_t bit, const char* text)
{
    return (flags & bit) ? text : " ";
}

void EventLoop::Show(Writable& sink)
{
    typedef FileDescriptorHandler H;
    for (const auto& entry : m_handlers) {
        const H* h = entry.second;
        sink.Printf("%p fd:%i \"%s\" Use Count: %d %s%s%s\n", static_cast<const void*>(h), h->m_fd,
                    h->m_name.Text(), h->m_use_count, FlagText(h->m_flags, H::READ, "READ "),
                    FlagText(h->m_flags, H::WRITE, "WRITE "), FlagText(h->m_flags, H::EXCEP, "EXCEP "));
    }
    for (const auto& entry : m_priority_handlers) {
        const H* h = entry.second;
        sink.Printf("%p \"%s\" Use Count: %d %s%s%s\n", static_cast<const void*>(h),
                    h->m_name.Text(), h->m_use_count, FlagText(h->m_flags, H::READ, "READ "),
                    FlagText(h->m_flags, H::WRITE, "WRITE "), FlagText(h->m_flags, H::EXCEP, "EXCEP "));
    }
    sink.Printf("%d timers expired\n", m_timers_expired);
    sink.Printf("BaseTimers:\n");
    for (const BaseTimer* timer : m_timers)
        sink.Printf("%s(%p)\n", timer->m_name ? timer->m_name : "", static_cast<const void*>(timer));
    if (m_activities)
        m_activities->Show(sink);
}

void EventLoop::ResetStats()
{
    for (HandlerMap* map : {&m_handlers, &m_priority_handlers})
        for (auto& entry : *map)
            entry.second->m_use_count = 0;
    m_timers_expired = 0;
}

}  // namespace Corvane
