// The router interface registry: a circular list through the interfaces, anchored in one
// static interface that is made on first use and outlives every interface made after it.
#include "net/core/RouterInterface.h"

#include <strings.h>

namespace Corvane {
namespace Router {

Interface::Interface(AnchorTag)
    : m_name(), m_metric(1), m_up(false), m_forced(false), m_handler(nullptr), m_prev(this),
      m_next(this)
{}

Interface& Interface::Anchor()
{
    static Interface anchor{AnchorTag{}};
    return anchor;
}

Interface::Interface(const char* name, uint8_t metric)
    : m_name(name), m_metric(metric), m_up(false), m_forced(false), m_handler(nullptr)
{
    Interface& anchor = Anchor();
    m_next = &anchor;
    m_prev = anchor.m_prev;
    anchor.m_prev->m_next = this;
    anchor.m_prev = this;
}

Interface::~Interface()
{
    m_prev->m_next = m_next;
    m_next->m_prev = m_prev;
}

void Interface::SetName(const char* name)
{
    m_name = string(name);
}

void Interface::SetMetric(uint8_t metric)
{
    if (metric == m_metric)
        return;
    m_metric = metric;
    Notify();
}

void Interface::SetUp(bool up)
{
    if (up == m_up)
        return;
    m_up = up;
    Notify();
}

void Interface::Notify()
{
    if (m_handler)
        m_handler->OnInterfaceChange(this);
}

Interface* Interface::Find(const char* name)
{
    if (!name)
        return nullptr;
    Interface& anchor = Anchor();
    for (Interface* iface = anchor.m_next; iface != &anchor; iface = iface->m_next)
        if (strcasecmp(iface->GetName(), name) == 0)
            return iface;
    return nullptr;
}

void Interface::ForEach(Visitor visitor, void* user_data)
{
    Interface& anchor = Anchor();
    for (Interface* iface = anchor.m_next; iface != &anchor;) {
        Interface* next = iface->m_next;  // the visitor may destroy iface
        visitor(iface, user_data);
        iface = next;
    }
}

}  // namespace Router
}  // namespace Corvane
