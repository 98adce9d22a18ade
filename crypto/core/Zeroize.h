// The process-wide zeroize set: every holder of key material registers a ZeroizeCallback
// under a name, and the console's "zeroize" command (crypto/ZeroizeCommand.h) calls the
// callbacks - all in registration order, or those of one name. An entry joins the set when
// constructed and leaves it when destroyed.
//
// The set belongs to the event-loop thread.
#pragma once

#include "runtime/Callback.h"
#include "runtime/Dlist.h"
#include "runtime/String.h"

namespace Corvane {

class ZeroizeCallback {
public:
    // Takes a reference to the callback (null: an entry that does nothing) and joins the set
    // at its end.
    ZeroizeCallback(const char* name, CallbackBuffer* callback);
    ~ZeroizeCallback();
    ZeroizeCallback(const ZeroizeCallback&) = delete;
    ZeroizeCallback& operator=(const ZeroizeCallback&) = delete;

    const char* GetName() const { return m_name.Text(); }
    // Calls the callback.
    void Zeroize();

    // The entries in registration order.
    static const Dlist<ZeroizeCallback*>& Entries();

private:
    string m_name;
    CallbackRef<CallbackBuffer> m_callback;
    Dlist<ZeroizeCallback*>::Node m_node;
};

}  // namespace Corvane
