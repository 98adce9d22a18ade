// Resumable background work run by the event loop. An `ActivityHold` names a callback that
// does one piece of the work and returns true once the whole work is done; queued on the
// loop (EventLoop::AddActivity) it runs once per pass, after the timers, until it reports
// done. While anything is queued the loop does not wait in select, so long work split into
// activities keeps the program responsive without sleeping.
//
// Activities belong to their creators: the queue never deletes one, and an activity that
// is destroyed (even from inside its own callback) leaves its queue first.
#pragma once

#include "runtime/Callback.h"
#include "runtime/Dlist.h"
#include "runtime/String.h"

namespace Corvane {

class ActivityQueue;
class Writable;

class ActivityHold {
public:
    // Keeps a reference to the callback and to the name.
    ActivityHold(const CallbackRef<CallbackBufferRt>& callback, const string& name);
    // Leaves the queue, then releases the name and the callback.
    virtual ~ActivityHold();

    ActivityHold(const ActivityHold&) = delete;
    ActivityHold& operator=(const ActivityHold&) = delete;

    const string& Name() const { return m_name; }
    // True while the activity waits in one of its queue's lists.
    bool IsQueued() const { return m_node.List() != nullptr; }

private:
    friend class ActivityQueue;

    CallbackRef<CallbackBufferRt> m_callback;  // true: the work is finished
    string m_name;
    ActivityQueue* m_queue;             // the queue it was last added to
    Dlist<ActivityHold*>::Node m_node;  // links the activity into a queue list
    bool* m_gone;                       // set by the destructor while the callback runs
};

// Two lists: new activities join m_new; a run swaps the lists and works through m_current.
class ActivityQueue {
public:
    ActivityQueue();
    // Unlinks every activity (none is deleted).
    ~ActivityQueue();

    ActivityQueue(const ActivityQueue&) = delete;
    ActivityQueue& operator=(const ActivityQueue&) = delete;

    // Appends the activity to m_new; true and nothing else when it is already queued.
    bool Add(ActivityHold* hold);
    // Unlinks a queued activity; false when it is in no list.
    bool Remove(ActivityHold* hold);
    // Runs every queued activity once; an unfinished one waits in m_new for the next run.
    void Run();
    // True when either list holds an activity.
    bool HasPending() const { return !m_current->IsEmpty() || !m_new->IsEmpty(); }
    // "Current activities: %i\n", one line per activity, then the same for the new ones.
    void Show(Writable& sink) const;

private:
    Dlist<ActivityHold*> m_lists[2];
    Dlist<ActivityHold*>* m_current;
    Dlist<ActivityHold*>* m_new;
};

}  // namespace Corvane
