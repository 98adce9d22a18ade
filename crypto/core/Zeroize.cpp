/*
 * Keeps the registry of zeroize entries; each entry embeds its own list node, so joining allocates
 * nothing here.
 */
#include "crypto/core/Zeroize.h"

namespace Corvane {

namespace {

// Built on first use, inside the first entry's constructor, and therefore destroyed after entries
// with static lifetime.
Dlist<ZeroizeCallback*>& Set()
{
    static Dlist<ZeroizeCallback*> entries;
    return entries;
}

}  // namespace

ZeroizeCallback::ZeroizeCallback(const char* name, CallbackBuffer* callback)
    : m_name(name ? name : ""), m_callback(callback), m_node(this)
{
    Set().LinkTail(&m_node);
}

ZeroizeCallback::~ZeroizeCallback() = default;  // the node leaves the set

void ZeroizeCallback::Zeroize()
{
    m_callback.Invoke();
}

const Dlist<ZeroizeCallback*>& ZeroizeCallback::Entries()
{
    return Set();
}

}  // namespace Corvane
