// Timers. All periodic and delayed work of the program runs from named timers kept by
// timer managers, on the event-loop thread. Time is the 32-bit millisecond tick of
// GetTick (runtime/Tick.h); every comparison is made on unsigned differences of ticks, so
// the wrap of the tick is harmless.
//
// - Timer::Oneshot fires once, Timer::Periodic repeatedly on a fixed grid; both are started
//   with Start and expire into OnTimeout (now). A timer needs a manager (SetManager) before
//   its first start.
// - Timer::Manager keeps its timers in one of three containers ordered by remaining time
//   (a list scanned from its head, a list scanned from its tail, an unbalanced binary tree),
//   answers how long it is to the next expiry and fires the due timers, least remaining time
//   first, equal times in the order they were started. It reports only changes of its
//   earliest timer upwards (Reschedule), and not while it is firing.
// - Timer::Group is a timer that is also a manager: it is armed in its parent for the
//   earliest of its own timers, so managers nest into a tree. The manager at the top is
//   driven from the event loop: its Reschedule arms an event-loop timer for NextTimeout ms
//   and that timer's expiry calls FireExpired.
// - CallbackTimer, CallbackPeriodicTimer and FireAndForgetTimer deliver the expiry to a
//   callback (now, user data) instead of a subclass.
//
// A handler may stop, restart or delete any timer of its manager, itself included. Timers
// are not owned by their manager: a manager that dies detaches its timers (they keep their
// active flag, and a later Deactivate reports that the manager is gone); a timer that dies
// leaves its manager.
#pragma once

#include <cstdint>

#include "runtime/Callback.h"
#include "runtime/String.h"

namespace Corvane {

class Writable;

namespace Timer {
class Base;
class Manager;
class FireAndForgetTimer;
// The timer callback: (current tick, user data).
using TimerCallback = CallbackBuffer2<unsigned int, void*>;
}  // namespace Timer

// Creates a FireAndForgetTimer on the manager, holding a reference to the callback and the
// user data, and starts it for ms. Null (and the timer deleted) when the start fails;
// otherwise the timer deletes itself after its callback has run.
Timer::FireAndForgetTimer* StartFireAndForgetTimer(Timer::Manager* manager, const char* name,
                                                   uint32_t ms, Timer::TimerCallback* callback,
                                                   void* user_data);

namespace Timer {

// Called by ForEach for every timer of a container.
using VisitFn = void (*)(Base* timer, void* arg);

// The container node that every timer is.
class Node {
public:
    Node() = default;
    virtual ~Node() = default;

    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // Due when (now - m_start) >= m_duration, overdue when strictly greater.
    bool IsDue(uint32_t now) const { return now - m_start >= m_duration; }
    bool IsOverdue(uint32_t now) const { return now - m_start > m_duration; }
    // Milliseconds left at now; 0 when due.
    uint32_t Remaining(uint32_t now) const
    {
        uint32_t elapsed = now - m_start;
        return elapsed >= m_duration ? 0 : m_duration - elapsed;
    }

    uint32_t m_start = 0;     // tick at which the current run started
    uint32_t m_duration = 0;  // length of the run in ms
    Node** m_link = nullptr;  // tree only: the pointer that points to this node
    Node* m_left = nullptr;   // tree: left child; lists: previous node
    Node* m_right = nullptr;  // tree: right child; lists: next node
    uint32_t m_pass = 0;      // the manager's firing pass in which the timer was inserted
};

class Base : public Node {
public:
    explicit Base(const char* name = nullptr);
    // Leaves the manager's container (without Reschedule) when active.
    ~Base() override;

    // "Oneshot", "Periodic" or "Group".
    virtual const char* TypeName() const = 0;
    // The name, "" when none.
    virtual const char* GetName() const;
    virtual void SetName(const char* name);
    virtual Manager* GetManager() const;
    // Sets the manager. A timer that is active in another manager is moved: it leaves the
    // old container and runs on in the new manager with the same start and duration (it
    // becomes inactive when the new manager is null).
    virtual void SetManager(Manager* manager);
    // Schedules a run of duration ms from the tick start, replacing a scheduled one.
    // Without a manager it prints "Timer(%s)::Activate(...) Manager not set!" at level 0
    // and changes nothing. Returns whether the manager could report the change upwards
    // (always true for a timer that is not its manager's earliest).
    virtual bool Activate(uint32_t start, uint32_t duration);
    virtual void Deactivate();
    // True while the timer is in its manager's container.
    virtual bool IsActive() const;
    // Called by the manager when the timer is due, after it was taken out.
    virtual void Expire(uint32_t now) = 0;

protected:
    string m_name;
    Manager* m_manager = nullptr;  // not owned
    bool m_active = false;

    friend class Manager;
};

class Oneshot : public Base {
public:
    explicit Oneshot(const char* name = nullptr) : Base(name) {}

    const char* TypeName() const override;
    // OnTimeout (now).
    void Expire(uint32_t now) override;
    // Activate (GetTick (), ms).
    virtual bool Start(uint32_t ms);
    virtual void OnTimeout(uint32_t now) = 0;
};

class Periodic : public Base {
public:
    explicit Periodic(const char* name = nullptr) : Base(name) {}
    ~Periodic() override;

    const char* TypeName() const override;
    // Also ends the repetition.
    void Deactivate() override;
    // OnTimeout (now); then, unless the handler stopped (or deleted) the timer, the next
    // run starts at the last point of the timer's grid not after now. Missed periods are
    // skipped, never fired late in a burst, and the grid does not drift.
    void Expire(uint32_t now) override;
    // Starts the timer on a grid of the period with a random phase (RandomBelow): the
    // first expiry falls between now and one period from now. A period of 0 is refused:
    // false, nothing changes.
    virtual bool Start(uint32_t period);
    virtual void OnTimeout(uint32_t now) = 0;

protected:
    bool m_repeat = false;

private:
    bool* m_deleted = nullptr;  // set while OnTimeout runs, so Expire sees a self-delete
};

// A one-shot timer whose expiry calls m_callback (now, m_user_data) when it is set.
class CallbackTimer : public Oneshot {
public:
    explicit CallbackTimer(const char* name = nullptr) : Oneshot(name) {}
    void OnTimeout(uint32_t now) override;

    void* m_user_data = nullptr;
    CallbackRef<TimerCallback> m_callback;
};

// A periodic timer whose expiries call m_callback (now, m_user_data) when it is set.
class CallbackPeriodicTimer : public Periodic {
public:
    explicit CallbackPeriodicTimer(const char* name = nullptr) : Periodic(name) {}
    void OnTimeout(uint32_t now) override;

    void* m_user_data = nullptr;
    CallbackRef<TimerCallback> m_callback;
};

// A heap one-shot timer that calls its callback once and deletes itself. Made only by
// StartFireAndForgetTimer.
class FireAndForgetTimer : public Oneshot {
public:
    void OnTimeout(uint32_t now) override;

    void* m_user_data = nullptr;
    CallbackRef<TimerCallback> m_callback;

private:
    explicit FireAndForgetTimer(const char* name) : Oneshot(name) {}
    ~FireAndForgetTimer() override = default;

    friend FireAndForgetTimer* ::Corvane::StartFireAndForgetTimer(Timer::Manager*, const char*,
                                                                  uint32_t, Timer::TimerCallback*,
                                                                  void*);
    friend class Manager;  // deletes one that never fired when the manager goes
};

// A container of timers ordered by remaining time.
class Root {
public:
    Root() = default;
    virtual ~Root() = default;
    Root(const Root&) = delete;
    Root& operator=(const Root&) = delete;

    virtual void Insert(Base* timer) = 0;
    virtual void Remove(Base* timer) = 0;
    // Calls fn for every timer in order; fn may remove the timer it is given.
    virtual void ForEach(VisitFn fn, void* arg) = 0;
    // The timer with the least remaining time, or null.
    virtual Base* First() const = 0;
};

// A doubly linked list through m_left (previous) and m_right (next).
class List : public Root {
public:
    void Remove(Base* timer) override;
    void ForEach(VisitFn fn, void* arg) override;
    Base* First() const override;

protected:
    // Links node after prev (at the front when prev is null).
    void LinkAfter(Node* prev, Node* node);

    Node* m_first = nullptr;
    Node* m_last = nullptr;
};

// Places a new timer by scanning from the head: cheap when new timers usually expire first.
class Head : public List {
public:
    void Insert(Base* timer) override;
};

// Places a new timer by scanning from the tail: cheap when new timers usually expire last.
class Tail : public List {
public:
    void Insert(Base* timer) override;
};

// An unbalanced binary tree ordered by remaining time; equal times go right, so an
// in-order walk gives insertion order among equals.
class Tree : public Root {
public:
    void Insert(Base* timer) override;
    void Remove(Base* timer) override;
    void ForEach(VisitFn fn, void* arg) override;
    Base* First() const override;

private:
    Node* m_root = nullptr;
};

class Manager {
public:
    // mode 0 keeps the timers in a Head list, 1 in a Tail list, any other value in a Tree;
    // the container is chosen here, once.
    Manager(const char* name, int mode);
    // Detaches every timer still in the container (they stay flagged active).
    virtual ~Manager();

    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    // The name, "NULL" when none.
    virtual const char* GetName() const;
    virtual void SetName(const char* name);
    // The mode given at construction (it chose the container, and names it in listings).
    virtual int GetMode() const;
    // Puts the timer into the container; when it became the earliest (and the manager is
    // not firing) the result is Reschedule (), else true.
    virtual bool Insert(Base* timer);
    // Takes the timer out; when it was the earliest the result is Reschedule (), else true.
    virtual bool Remove(Base* timer);
    virtual bool IsScheduled(Base* timer) const;
    // Milliseconds to the earliest expiry: 0 when due, -1 when there is no timer
    // (2147483647 at most).
    virtual int NextTimeout();
    // Fires the timers that were due when the pass began, least remaining time first, then
    // Reschedule (). The tick is read once: every handler gets the same now, and a timer
    // started or re-armed by a handler waits for the next pass, so that a handler slower
    // than its period cannot keep the pass (and the loop that drives it) from returning.
    virtual bool FireExpired();
    virtual void ForEach(VisitFn fn, void* arg);
    // Called when the earliest timer may have changed: re-arms whatever drives the manager.
    virtual bool Reschedule() = 0;

    // One line per timer: "%s%s(%u) %s %c\r\n" with the indent, name, remaining ms, the
    // container tag of a group ("(head)", "(tail)", "(tree)", "(null)") and '*' for a
    // timer without a manager; a group's timers follow it, indented 3 more blanks.
    void PrintList(Writable* sink);
    // The console command around PrintList: "list" prints the listing, anything else the
    // usage text.
    int ListCommand(Writable* session, int argc, char* argv[]);

protected:
    Head m_head;
    Tail m_tail;
    Tree m_tree;
    Root* m_root;
    char* m_name = nullptr;  // MemStrdup'ed
    const int m_mode;
    bool m_notify = true;  // false while a handler runs inside FireExpired
    uint32_t m_pass = 0;   // counts the passes of FireExpired; compared for equality only

private:
    void PrintList(Writable* sink, uint32_t now, int indent);
    static void PrintOne(Base* timer, void* arg);
    static void DetachOne(Base* timer, void* arg);
    static void DetachOrDelete(Base* timer, void* arg);

    friend class Base;
};

// A timer that is also the manager of child timers. It is active in its parent exactly
// while it has children (except while it fires them), armed for the earliest of them.
class Group : public Base, public Manager {
public:
    Group(const char* name, int mode);
    // The manager part first (detaching the children), then the timer part.
    ~Group() override = default;

    const char* TypeName() const override;
    // The timer part's name serves both parts.
    const char* GetName() const override;
    void SetName(const char* name) override;
    // Also arms the group in the new manager when it already has children.
    void SetManager(Manager* manager) override;
    // FireExpired ().
    void Expire(uint32_t now) override;
    // Activate (GetTick (), NextTimeout ()) in the parent when there are children, else
    // Deactivate () and true.
    bool Reschedule() override;
};

}  // namespace Timer

// (unsigned)(random () / 2147483647.0 * n) in double precision: 0 to n, n only when the
// random source gives its maximum. The source is rand () unless a test replaced it.
unsigned RandomBelow(unsigned n);

// The source behind RandomBelow; SetRandomSource (null) restores rand. Returns the old one.
using RandomSource = int (*)();
RandomSource SetRandomSource(RandomSource source);

}  // namespace Corvane
