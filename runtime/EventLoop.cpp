#include "runtime/EventLoop.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <new>

#include "runtime/Print.h"
#include "runtime/ScopedLock.h"
#include "runtime/Semaphore.h"
#include "runtime/Tick.h"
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
    ScopedLock<Kernel::Semaphore> hold(registry.lock);
    return registry.loops.Find(loop) != nullptr;
}

const int kQuota = 10000;
// How long a normal pass may serve handlers before it leaves the rest to the next pass.
const uint32_t kPassBudgetMs = 50;
const int kWaitErrorCode = 433;

// A pass's time-out in whole milliseconds, rounded up so that a timer never fires early
// and a wait for less than a millisecond does not spin.
int TimeoutMs(const timeval& timeout)
{
    if (timeout.tv_sec < 0)
        return 0;
    long long ms = static_cast<long long>(timeout.tv_sec) * 1000 + (timeout.tv_usec + 999) / 1000;
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

const short kReadableEvents = POLLIN | POLLPRI | POLLHUP | POLLERR;
const short kWritableEvents = POLLOUT | POLLHUP | POLLERR;

}  // namespace

void DescriptorSet::Set(int fd)
{
    if (fd < 0)
        return;
    size_t word = static_cast<size_t>(fd) / 64;
    if (word >= m_words.size())
        m_words.resize(word + 1, 0);
    m_words[word] |= uint64_t{1} << (fd % 64);
}

void DescriptorSet::Clear(int fd)
{
    size_t word = static_cast<size_t>(fd) / 64;
    if (fd >= 0 && word < m_words.size())
        m_words[word] &= ~(uint64_t{1} << (fd % 64));
}

bool DescriptorSet::IsSet(int fd) const
{
    size_t word = static_cast<size_t>(fd) / 64;
    return fd >= 0 && word < m_words.size() && (m_words[word] >> (fd % 64)) & 1;
}

void DescriptorSet::ClearAll()
{
    std::fill(m_words.begin(), m_words.end(), 0);
}

EventLoop* MainEventLoop()
{
    static EventLoop loop;
    return &loop;
}

// The process-wide loop exists before main runs.
[[maybe_unused]] static EventLoop* const s_main_loop_at_start = MainEventLoop();

EventLoop::EventLoop()
    : m_stop(0), m_maxfdp1(0), m_normal_changed(false), m_priority_changed(false),
      m_timers_expired(0), m_resume_fd(0), m_quota(kQuota), m_activities(nullptr)
{
    LoopRegistry& registry = Registry();
    ScopedLock<Kernel::Semaphore> hold(registry.lock);
    registry.loops.AddTail(this);
}

EventLoop::~EventLoop()
{
    for (HandlerMap* map : {&m_handlers, &m_priority_handlers})
        for (auto& entry : *map)
            if (entry.second->m_event_loop == this)
                entry.second->m_event_loop = nullptr;
    {
        LoopRegistry& registry = Registry();
        ScopedLock<Kernel::Semaphore> hold(registry.lock);
        registry.loops.Remove(registry.loops.Find(this));
    }
    delete m_activities;
}

void EventLoop::Init(bool thread_aware)
{
    m_read_set.ClearAll();
    m_write_set.ClearAll();
    m_maxfdp1 = 0;
    if (thread_aware)
        PrintLevel(0, "EventLoop::Init: no thread-aware mode, running single-threaded\n");
}

bool EventLoop::IsFatalError(int err)
{
    return err == EBADF;
}

int EventLoop::Wait(std::vector<pollfd>& fds, int timeout_ms)
{
    return poll(fds.data(), static_cast<nfds_t>(fds.size()), timeout_ms);
}

void EventLoop::BuildPollSet(std::vector<pollfd>& fds) const
{
    fds.clear();
    for (const HandlerMap* map : {&m_handlers, &m_priority_handlers}) {
        for (const auto& entry : *map) {
            short events = 0;
            if (m_read_set.IsSet(entry.first))
                events |= POLLIN;
            if (m_write_set.IsSet(entry.first))
                events |= POLLOUT;
            if (events)
                fds.push_back(pollfd{entry.first, events, 0});
        }
    }
}

bool EventLoop::ReadyFrom(const std::vector<pollfd>& fds, DescriptorSet& readable,
                          DescriptorSet& writable)
{
    readable.ClearAll();
    writable.ClearAll();
    bool valid = true;
    for (const pollfd& entry : fds) {
        if (entry.revents & POLLNVAL)
            valid = false;
        if ((entry.events & POLLIN) && (entry.revents & kReadableEvents))
            readable.Set(entry.fd);
        if ((entry.events & POLLOUT) && (entry.revents & kWritableEvents))
            writable.Set(entry.fd);
    }
    return valid;
}

void EventLoop::Run()
{
    if (m_stop)
        return;
    DescriptorSet readable, writable;
    for (;;) {
        {
            // What this thread changed since the last walk is in the poll set now: only a
            // change from here on ends the next walk early.
            ScopedLock<EventLoop> hold(*this);
            m_normal_changed = false;
            m_priority_changed = false;
            BuildPollSet(m_poll);
        }
        int ready = Wait(m_poll, TimeoutMs(ComputeTimeout()));
        if (ready > 0 && !ReadyFrom(m_poll, readable, writable)) {
            errno = EBADF;  // a registered descriptor is closed, as select would say
            ready = -1;
        }
        if (ready < 0) {
            int err = errno;
            PrintLevel(5, "In EventLoop: m_maxfdp1 = %d.\n", m_maxfdp1);
            // The signal that stops the loop interrupts its wait: that is the stop, not an
            // error. Any other interruption is reported.
            if (!(err == EINTR && m_stop))
                PrintLevel(0, "%d: main loop error %s (%d)\n", kWaitErrorCode, strerror(err),
                           err);
            if (IsFatalError(err)) {
                m_stop = 1;
                return;
            }
        } else if (ready > 0) {
            ScopedLock<EventLoop> hold(*this);
            m_quota = kQuota;
            DispatchNormal(readable, writable);
            DispatchHighPriority(readable, writable);
        }
        FireTimers();
        {
            ScopedLock<EventLoop> hold(*this);
            if (m_activities)
                m_activities->Run();
        }
        if (m_stop)
            return;
    }
}

timeval EventLoop::ComputeTimeout()
{
    ScopedLock<EventLoop> hold(*this);
    if (m_activities && m_activities->HasPending())
        return timeval{0, 0};
    if (BaseTimer* first = FirstTimer())
        return TimevalSubtract(first->m_expiry, EventLoopTime());
    return timeval{1, 0};
}

bool EventLoop::Serve(FileDescriptorHandler* handler, int fd, const DescriptorSet& readable,
                      const DescriptorSet& writable, int& calls, bool& changed)
{
    if (readable.IsSet(fd)) {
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
    if (writable.IsSet(wfd)) {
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

void EventLoop::DispatchNormal(const DescriptorSet& readable, const DescriptorSet& writable)
{
    HandlerMap::iterator it = m_handlers.begin();
    if (m_resume_fd != 0) {
        it = m_handlers.lower_bound(m_resume_fd);
        if (it == m_handlers.end())
            it = m_handlers.begin();
    }
    m_added_in_walk.ClearAll();
    m_walking = true;
    int calls = 0;
    const uint32_t started = GetTick();
    while (it != m_handlers.end()) {
        if (calls > m_quota || (calls > 0 && GetTick() - started >= kPassBudgetMs)) {
            m_resume_fd = it->first;
            m_walking = false;
            return;
        }
        const int fd = it->first;
        // A handler added during this walk waits for the next poll: the readiness of its
        // descriptor's number is another's.
        const bool changed = !m_added_in_walk.IsSet(fd) &&
                             Serve(it->second, fd, readable, writable, calls, m_normal_changed);
        // The map changed under the walk (the handler served may be gone): it goes on from
        // the next descriptor, so that every ready handler has its turn in the pass however
        // many connections come and go below it.
        it = changed ? m_handlers.upper_bound(fd) : std::next(it);
    }
    m_walking = false;
    m_resume_fd = 0;
}

void EventLoop::DispatchHighPriority(const DescriptorSet& readable, const DescriptorSet& writable)
{
    int calls = 0;
    for (auto& entry : m_priority_handlers)
        if (Serve(entry.second, entry.first, readable, writable, calls, m_priority_changed))
            return;
}

void EventLoop::FireTimers()
{
    timeval now = EventLoopTime();
    ScopedLock<EventLoop> hold(*this);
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
    ScopedLock<EventLoop> hold(*this);
    int fd = handler->m_fd;
    if (fd < 0) {
        PrintLevel(2, "In EventLoop::AddHandler, File Descriptor is bad(%d), name: %s.\n", fd,
                   handler->m_name.Text());
        return false;
    }
    int fd_flags = fcntl(fd, F_GETFD);
    if (fd_flags >= 0)
        fcntl(fd, F_SETFD, fd_flags | FD_CLOEXEC);  // children must not inherit it
    if (map.count(fd)) {
        PrintLevel(2, "In EventLoop::AddHandler, Handler already present, name: %s.\n",
                   handler->m_name.Text());
        return false;
    }
    try {
        map.emplace(fd, handler);
    } catch (const std::bad_alloc&) {
        PrintLevel(2, "In EventLoop::AddHandler, Out of memory.\n");
        return false;
    }
    handler->m_use_count = 0;
    handler->m_event_loop = this;
    if (fd + 1 > m_maxfdp1)
        m_maxfdp1 = fd + 1;
    SetBits(fd, handler->m_flags);
    if (m_walking && &map == &m_handlers)
        m_added_in_walk.Set(fd);
    changed = true;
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
    ScopedLock<EventLoop> hold(*this);
    HandlerMap* map = &m_priority_handlers;
    bool* changed = &m_priority_changed;
    int key = FindKey(*map, handler);
    if (key < 0) {
        map = &m_handlers;
        changed = &m_normal_changed;
        key = FindKey(*map, handler);
    }
    if (key < 0)
        return false;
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
    return true;
}

void EventLoop::SetBits(int fd, uint8_t flags)
{
    if (flags & FileDescriptorHandler::READ)
        m_read_set.Set(fd);
    if (flags & FileDescriptorHandler::WRITE)
        m_write_set.Set(fd);
}

void EventLoop::ClearBits(int fd)
{
    m_read_set.Clear(fd);
    m_write_set.Clear(fd);
}

bool EventLoop::AddActivity(ActivityHold* hold)
{
    if (!hold)
        return false;
    ScopedLock<EventLoop> lock(*this);
    if (!m_activities)
        m_activities = new (std::nothrow) ActivityQueue;
    return m_activities && m_activities->Add(hold);
}

bool EventLoop::RemoveActivity(ActivityHold* hold)
{
    ScopedLock<EventLoop> lock(*this);
    return m_activities && m_activities->Remove(hold);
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
                    FlagText(h->m_flags, H::WRITE, "WRITE "),
                    FlagText(h->m_flags, H::EXCEP, "EXCEP "));
    }
    for (const auto& entry : m_priority_handlers) {
        const H* h = entry.second;
        sink.Printf("%p \"%s\" Use Count: %d %s%s%s\n", static_cast<const void*>(h),
                    h->m_name.Text(), h->m_use_count, FlagText(h->m_flags, H::READ, "READ "),
                    FlagText(h->m_flags, H::WRITE, "WRITE "),
                    FlagText(h->m_flags, H::EXCEP, "EXCEP "));
    }
    sink.Printf("%d timers expired\n", m_timers_expired);
    sink.Printf("BaseTimers:\n");
    for (const BaseTimer* timer : m_timers)
        sink.Printf("%s(%p)\n", timer->m_name ? timer->m_name : "",
                    static_cast<const void*>(timer));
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
