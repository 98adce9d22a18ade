#include "runtime/Timer.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "runtime/Mem.h"
#include "runtime/Print.h"
#include "runtime/Tick.h"
#include "runtime/Writable.h"

namespace Corvane {
namespace Timer {

static Base* AsTimer(Node* node)
{
    return static_cast<Base*>(node);
}

// Base

Base::Base(const char* name) : m_name(name) {}

Base::~Base()
{
    if (m_manager && m_active)
        m_manager->m_root->Remove(this);
}

const char* Base::GetName() const
{
    return m_name.Text();
}

void Base::SetName(const char* name)
{
    m_name = string(name);
}

Manager* Base::GetManager() const
{
    return m_manager;
}

void Base::SetManager(Manager* manager)
{
    if (manager == m_manager)
        return;
    if (!m_active || !m_manager) {
        m_manager = manager;
        return;
    }
    // Moving a scheduled timer: it must not stay in the old manager's container.
    m_manager->Remove(this);
    m_active = false;
    m_manager = manager;
    if (manager)
        Activate(m_start, m_duration);
}

bool Base::Activate(uint32_t start, uint32_t duration)
{
    if (!m_manager) {
        PrintLevel(0, "Timer(%s)::Activate(...) Manager not set!\n", GetName());
        return m_active;
    }
    if (m_active) {
        m_manager->Remove(this);
        m_active = false;
    }
    m_start = start;
    m_duration = duration;
    // Insert always places the timer; its result says whether the change of the earliest
    // timer could be passed upwards. m_active follows the container, so that a timer in
    // the container is always taken out again.
    bool reported = m_manager->Insert(this);
    m_active = true;
    return reported;
}

void Base::Deactivate()
{
    if (!m_manager) {
        if (m_active)
            PrintLevel(0, "Timer(%s)::Deactivate(...) Manager not set!\n", GetName());
        return;
    }
    if (m_active) {
        m_manager->Remove(this);
        m_active = false;
    }
}

bool Base::IsActive() const
{
    return m_active;
}

// Oneshot

const char* Oneshot::TypeName() const
{
    return "Oneshot";
}

void Oneshot::Expire(uint32_t now)
{
    OnTimeout(now);
}

bool Oneshot::Start(uint32_t ms)
{
    return Activate(GetTick(), ms);
}

// Periodic

Periodic::~Periodic()
{
    if (m_deleted)
        *m_deleted = true;
}

const char* Periodic::TypeName() const
{
    return "Periodic";
}

void Periodic::Deactivate()
{
    Base::Deactivate();
    m_repeat = false;
}

bool Periodic::Start(uint32_t period)
{
    if (period == 0)
        return false;  // a zero period would be due again at once, without end
    bool reported = Activate(GetTick() - RandomBelow(period), period);
    m_repeat = m_active;
    return reported;
}

void Periodic::Expire(uint32_t now)
{
    bool deleted = false;
    bool* outer = m_deleted;
    m_deleted = &deleted;
    OnTimeout(now);
    if (deleted) {
        if (outer)
            *outer = true;
        return;
    }
    m_deleted = outer;

    uint32_t period = m_duration;
    if (!m_repeat)  // the handler stopped the timer
        return;
    if (period == 0) {  // only reachable through Activate (start, 0)
        m_repeat = false;
        return;
    }
    uint32_t start = m_start + period * ((now - m_start) / period);
    Activate(start, period);
    m_repeat = m_active;
}

// Callback timers

void CallbackTimer::OnTimeout(uint32_t now)
{
    m_callback.Invoke(now, m_user_data);
}

void CallbackPeriodicTimer::OnTimeout(uint32_t now)
{
    m_callback.Invoke(now, m_user_data);
}

void FireAndForgetTimer::OnTimeout(uint32_t now)
{
    m_callback.Invoke(now, m_user_data);
    delete this;
}

// List containers

void List::LinkAfter(Node* prev, Node* node)
{
    Node* next = prev ? prev->m_right : m_first;
    node->m_left = prev;
    node->m_right = next;
    if (prev)
        prev->m_right = node;
    else
        m_first = node;
    if (next)
        next->m_left = node;
    else
        m_last = node;
}

void List::Remove(Base* timer)
{
    Node* node = timer;
    if (node != m_first && !node->m_left)
        return;  // not in this list
    if (node->m_left)
        node->m_left->m_right = node->m_right;
    else
        m_first = node->m_right;
    if (node->m_right)
        node->m_right->m_left = node->m_left;
    else
        m_last = node->m_left;
    node->m_left = nullptr;
    node->m_right = nullptr;
}

void List::ForEach(VisitFn fn, void* arg)
{
    for (Node* node = m_first; node;) {
        Node* next = node->m_right;
        fn(AsTimer(node), arg);
        node = next;
    }
}

Base* List::First() const
{
    return m_first ? AsTimer(m_first) : nullptr;
}

void Head::Insert(Base* timer)
{
    uint32_t now = GetTick();
    uint32_t rem = timer->Remaining(now);
    Node* prev = nullptr;
    for (Node* node = m_first; node; node = node->m_right) {
        if (!node->IsOverdue(now) && node->Remaining(now) > rem)
            break;
        prev = node;
    }
    LinkAfter(prev, timer);
}

void Tail::Insert(Base* timer)
{
    uint32_t now = GetTick();
    uint32_t rem = timer->Remaining(now);
    Node* prev = m_last;
    while (prev && !prev->IsOverdue(now) && prev->Remaining(now) > rem)
        prev = prev->m_left;
    LinkAfter(prev, timer);
}

// Tree container

void Tree::Insert(Base* timer)
{
    uint32_t now = GetTick();
    uint32_t rem = timer->Remaining(now);
    Node** link = &m_root;
    while (Node* node = *link) {
        if (!node->IsOverdue(now) && rem < node->Remaining(now))
            link = &node->m_left;
        else
            link = &node->m_right;
    }
    timer->m_left = nullptr;
    timer->m_right = nullptr;
    timer->m_link = link;
    *link = timer;
}

void Tree::Remove(Base* timer)
{
    Node* node = timer;
    if (!node->m_link)
        return;
    Node* left = node->m_left;
    Node* right = node->m_right;
    Node* replacement;
    if (left) {
        // The left subtree takes the node's place; the right subtree hangs off its
        // rightmost node, whose right link is free.
        replacement = left;
        if (right) {
            Node* rightmost = left;
            while (rightmost->m_right)
                rightmost = rightmost->m_right;
            rightmost->m_right = right;
            right->m_link = &rightmost->m_right;
        }
    } else {
        replacement = right;
    }
    *node->m_link = replacement;
    if (replacement)
        replacement->m_link = node->m_link;
    node->m_link = nullptr;
    node->m_left = nullptr;
    node->m_right = nullptr;
}

// In order; iterative along right edges so that the usual equal-duration chains (which go
// right) need no stack. fn may remove the node it is given.
static void WalkInOrder(Node* node, VisitFn fn, void* arg)
{
    while (node) {
        if (node->m_left)
            WalkInOrder(node->m_left, fn, arg);
        Node* right = node->m_right;
        fn(AsTimer(node), arg);
        node = right;
    }
}

void Tree::ForEach(VisitFn fn, void* arg)
{
    WalkInOrder(m_root, fn, arg);
}

Base* Tree::First() const
{
    Node* node = m_root;
    if (!node)
        return nullptr;
    while (node->m_left)
        node = node->m_left;
    return AsTimer(node);
}

// Manager

Manager::Manager(const char* name, int mode)
    : m_root(mode == 0   ? static_cast<Root*>(&m_head)
             : mode == 1 ? static_cast<Root*>(&m_tail)
                         : static_cast<Root*>(&m_tree)),
      m_name(name ? MemStrdup(name) : nullptr), m_mode(mode)
{}

// The timer keeps m_active: a later Deactivate reports that its manager is gone.
void Manager::DetachOne(Base* timer, void* arg)
{
    static_cast<Root*>(arg)->Remove(timer);
    timer->m_manager = nullptr;
}

// A fire-and-forget timer has no owner but its manager and can never fire without it: it
// goes with the manager (with its callback reference) instead of being lost.
void Manager::DetachOrDelete(Base* timer, void* arg)
{
    DetachOne(timer, arg);
    delete dynamic_cast<FireAndForgetTimer*>(timer);
}

Manager::~Manager()
{
    m_root->ForEach(DetachOrDelete, m_root);
    MemFree(m_name);
}

const char* Manager::GetName() const
{
    return m_name ? m_name : "NULL";
}

void Manager::SetName(const char* name)
{
    MemFree(m_name);
    m_name = name ? MemStrdup(name) : nullptr;
}

int Manager::GetMode() const
{
    return m_mode;
}

bool Manager::Insert(Base* timer)
{
    timer->m_pass = m_pass;
    m_root->Insert(timer);
    if (m_notify && m_root->First() == timer)
        return Reschedule();
    return true;
}

bool Manager::Remove(Base* timer)
{
    Base* first = m_root->First();
    m_root->Remove(timer);
    if (first == timer)
        return Reschedule();
    return true;
}

bool Manager::IsScheduled(Base* timer) const
{
    return timer->IsActive();
}

int Manager::NextTimeout()
{
    Base* first = m_root->First();
    if (!first)
        return -1;
    uint32_t rem = first->Remaining(GetTick());
    return rem > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(rem);
}

bool Manager::FireExpired()
{
    uint32_t now = GetTick();
    uint32_t pass = ++m_pass;
    // Timers inserted during this pass carry its number. They always sort after the timers
    // that were due at its start (their expiry is at now or later, and equals go last), so
    // the first one met ends the pass.
    while (Base* timer = m_root->First()) {
        if (timer->m_pass == pass || !timer->IsDue(now))
            break;
        m_root->Remove(timer);
        m_notify = false;
        timer->m_active = false;
        timer->Expire(now);
        m_notify = true;
    }
    return Reschedule();
}

void Manager::ForEach(VisitFn fn, void* arg)
{
    m_root->ForEach(fn, arg);
}

// Listing

namespace {

struct ListContext {
    Writable* sink;
    uint32_t now;
    int indent;
};

const char* ContainerTag(int mode)
{
    switch (mode) {
    case 0:
        return "(head)";
    case 1:
        return "(tail)";
    case 2:
        return "(tree)";
    default:
        return "(null)";
    }
}

}  // namespace

void Manager::PrintOne(Base* timer, void* arg)
{
    ListContext* context = static_cast<ListContext*>(arg);
    char indent[64];
    int blanks = context->indent < 63 ? context->indent : 63;
    memset(indent, ' ', static_cast<size_t>(blanks));
    indent[blanks] = '\0';

    Group* group = strcmp(timer->TypeName(), "Group") == 0 ? dynamic_cast<Group*>(timer) : nullptr;
    context->sink->Printf(
        "%s%s(%u) %s %c\r\n", indent, timer->GetName(), timer->Remaining(context->now),
        group ? ContainerTag(group->GetMode()) : "", timer->GetManager() ? ' ' : '*');
    if (group)
        group->PrintList(context->sink, context->now, context->indent + 3);
}

void Manager::PrintList(Writable* sink, uint32_t now, int indent)
{
    ListContext context = {sink, now, indent};
    ForEach(PrintOne, &context);
}

void Manager::PrintList(Writable* sink)
{
    PrintList(sink, GetTick(), 0);
}

int Manager::ListCommand(Writable* session, int argc, char* argv[])
{
    if (argc > 1 && strcmp(argv[1], "list") == 0)
        PrintList(session);
    else
        session->Printf("USAGE: %s\r\n\tlist\r\n", argc > 0 ? argv[0] : "");
    return 0;
}

// Group

Group::Group(const char* name, int mode) : Base(name), Manager(nullptr, mode) {}

const char* Group::TypeName() const
{
    return "Group";
}

const char* Group::GetName() const
{
    return Base::GetName();
}

void Group::SetName(const char* name)
{
    Base::SetName(name);
}

void Group::SetManager(Manager* manager)
{
    bool moved = m_active && m_manager && manager != m_manager;
    Base::SetManager(manager);
    if (!moved && m_manager && m_root->First())
        Reschedule();
}

void Group::Expire(uint32_t /*now*/)
{
    FireExpired();
}

bool Group::Reschedule()
{
    int next = NextTimeout();
    if (next == -1) {
        Deactivate();
        return true;
    }
    return Activate(GetTick(), static_cast<uint32_t>(next));
}

}  // namespace Timer

Timer::FireAndForgetTimer* StartFireAndForgetTimer(Timer::Manager* manager, const char* name,
                                                   uint32_t ms, Timer::TimerCallback* callback,
                                                   void* user_data)
{
    Timer::FireAndForgetTimer* timer = new (std::nothrow) Timer::FireAndForgetTimer(name);
    if (!timer)
        return nullptr;
    timer->SetManager(manager);
    timer->m_user_data = user_data;
    timer->m_callback = callback;
    if (!timer->Start(ms)) {
        delete timer;
        return nullptr;
    }
    return timer;
}

static int StandardRandom()
{
    return rand();
}

static RandomSource s_random_source = StandardRandom;

unsigned RandomBelow(unsigned n)
{
    int r = s_random_source();
    if (r < 0)
        r = 0;
    return static_cast<unsigned>(r / 2147483647.0 * n);
}

RandomSource SetRandomSource(RandomSource source)
{
    RandomSource old = s_random_source;
    s_random_source = source ? source : StandardRandom;
    return old;
}

}  // namespace Corvane
