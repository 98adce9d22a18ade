// The Protocol name and links, the registry of live layers and the hook-up printer (the
// forwarding defaults are inline in the header).
#include "net/core/Protocol.h"

#include <unordered_set>
#include <vector>

#include "runtime/Writable.h"

using Corvane::string;
using Corvane::Writable;

namespace {

// The addresses of every constructed, not yet destroyed layer. Made on first use and never
// freed, so layers with static storage may come and go in any order.
std::unordered_set<const Protocol*>& LiveLayers()
{
    static auto* live = new std::unordered_set<const Protocol*>;
    return *live;
}

bool IsLive(const Protocol* layer)
{
    return LiveLayers().count(layer) != 0;
}

}  // namespace

Protocol::Protocol(const string& name) : m_upper(nullptr), m_lower(nullptr), m_name(name)
{
    if (m_name.Length() == 0)
        m_name = string::Format("unnamed protocol object allocted at %p", static_cast<void*>(this));
    LiveLayers().insert(this);
}

Protocol::~Protocol()
{
    LiveLayers().erase(this);
}

void Protocol::SetUpper(Protocol* layer)
{
    m_upper = layer;
}

void Protocol::SetLower(Protocol* layer)
{
    m_lower = layer;
}

int32_t Protocol::GetType()
{
    return -1;
}

void Protocol::PrintHookup(Writable& out) const
{
    // A chain has at most as many layers as are alive; the bound also ends the walk of a
    // chain that was linked into a loop by mistake.
    const size_t limit = LiveLayers().size();

    std::vector<const Protocol*> uppers;
    for (const Protocol* p = m_upper; p && IsLive(p) && uppers.size() < limit; p = p->m_upper)
        uppers.push_back(p);

    string text;
    for (auto it = uppers.rbegin(); it != uppers.rend(); ++it)
        text.AppendFormat("%s(%p)<=", (*it)->Name(), static_cast<const void*>(*it));
    text.AppendFormat("%s(%p)", Name(), static_cast<const void*>(this));
    size_t lowers = 0;
    for (const Protocol* p = m_lower; p && IsLive(p) && lowers < limit; p = p->m_lower, ++lowers)
        text.AppendFormat("=>%s(%p)", p->Name(), static_cast<const void*>(p));

    out.Printf("%s", text.Text());
}

Protocol* Protocol::FindLive(const void* address)
{
    auto& live = LiveLayers();
    auto it = live.find(static_cast<const Protocol*>(address));
    return it == live.end() ? nullptr : const_cast<Protocol*>(*it);
}
