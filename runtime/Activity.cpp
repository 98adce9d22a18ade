#include "runtime/Activity.h"

#include <cstdint>

#include "runtime/Writable.h"

namespace Corvane {

ActivityHold::ActivityHold(const CallbackRef<CallbackBufferRt>& callback, const string& name)
    : m_callback(callback), m_name(name), m_queue(nullptr), m_node(this), m_gone(nullptr)
{}

ActivityHold::~ActivityHold()
{
    if (m_gone)
        *m_gone = true;
    m_node.Unlink();
}

ActivityQueue::ActivityQueue() : m_current(&m_lists[0]), m_new(&m_lists[1]) {}

ActivityQueue::~ActivityQueue()
{
    for (Dlist<ActivityHold*>& list : m_lists) {
        for (ActivityHold* hold : list)
            hold->m_queue = nullptr;
        list.Clear();  // the nodes are the activities' own: only unlinked
    }
}

bool ActivityQueue::Add(ActivityHold* hold)
{
    if (!hold)
        return false;
    if (hold->IsQueued())
        return true;
    m_new->LinkTail(&hold->m_node);
    hold->m_queue = this;
    return true;
}

bool ActivityQueue::Remove(ActivityHold* hold)
{
    if (!hold || !hold->IsQueued())
        return false;
    hold->m_node.Unlink();
    return true;
}

void ActivityQueue::Run()
{
    Dlist<ActivityHold*>* swap = m_current;
    m_current = m_new;
    m_new = swap;

    while (Dlist<ActivityHold*>::Node* node = m_current->First()) {
        ActivityHold* hold = node->Value();
        node->Unlink();
        if (!hold->m_callback)
            continue;
        // The callback may destroy its own activity (a connection closing, say); the
        // destructor tells us through gone, and the activity is not touched again.
        bool gone = false;
        hold->m_gone = &gone;
        bool done = hold->m_callback.Invoke();
        if (gone)
            continue;
        hold->m_gone = nullptr;
        if (!done && !hold->IsQueued()) {
            m_new->LinkTail(&hold->m_node);
            hold->m_queue = this;
        }
    }
}

void ActivityQueue::Show(Writable& sink) const
{
    // Addresses in full-width hexadecimal: the same text as on the 32-bit board.
    sink.Printf("Current activities: %i\n", m_current->Count());
    for (const ActivityHold* hold : *m_current)
        sink.Printf(" %lx - %s\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(hold)),
                    hold->Name().Text());
    sink.Printf("New activities: %i\n", m_new->Count());
    for (const ActivityHold* hold : *m_new)
        sink.Printf(" %lx - %s\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(hold)),
                    hold->Name().Text());
}

}  // namespace Corvane
