#include "net/core/RouteTable.h"

#include <new>

#include "net/core/RouteList.h"
#include "net/core/RouterInterface.h"
#include "runtime/Tick.h"

namespace Corvane {
namespace Router {

namespace {

// Ages below this are removed at the tick that reaches them.
constexpr int64_t kOldestAge = -60;

}  // namespace

Table::Table() : Periodic("table") {}

Table::~Table()
{
    while (Dlist<SlowList*>::Node* node = m_retired.First()) {
        delete node->Value();
        m_retired.Remove(node);
    }
}

void Table::OnTimeout(uint32_t)
{
    ForEach(&Table::AgeOne, this);
}

void Table::AgeOne(Route* route, void* user_data)
{
    if (!route->IsAgeing())
        return;
    Table* table = static_cast<Table*>(user_data);
    int64_t age = static_cast<int64_t>(route->GetAge()) - 1;
    if (age >= kOldestAge) {
        route->SetAge(static_cast<int32_t>(age));
        return;
    }
    table->LogEvent(route, false, Log::kTimeout);
    table->Remove(*route);
}

void Table::SetLogEnabled(bool enabled)
{
    m_log_enabled = enabled;
}

bool Table::IsLogEnabled() const
{
    return m_log_enabled;
}

void Table::ClearLog()
{
    m_log.Clear();
}

void Table::LogEvent(const Route* route, bool added, uint8_t reason)
{
    if (!m_log_enabled)
        return;
    Log::Instance* record = new (std::nothrow) Log::Instance;
    if (!record)
        return;
    record->m_network = route->GetNetwork();
    record->m_mask = route->GetMask();
    record->m_gateway = route->GetGateway();
    const Interface* iface = route->GetInterface();
    if (!iface)
        record->m_interface_name = string("X", false);
    else if (iface->GetName()[0] == '\0')
        record->m_interface_name = string("NULL", false);
    else
        record->m_interface_name = string(iface->GetName());
    record->m_added = added ? 1 : 0;
    record->m_reason = reason;
    record->m_time = GetTick();
    m_log.Add(record);
}

Log::History* Table::PrintLog(Writable* out)
{
    if (out)
        m_log.Print(out);
    return &m_log;
}

void Table::EndWalk()
{
    if (--m_walk_depth > 0)
        return;
    while (Dlist<SlowList*>::Node* node = m_retired.First()) {
        delete node->Value();
        m_retired.Remove(node);
    }
    OnWalkDone();
}

void Table::RetireList(SlowList* list)
{
    if (!IsWalking()) {
        delete list;
        return;
    }
    // A walk may be inside the list: it goes when the walk is over. (Without memory for the
    // record it is left to leak rather than freed under the walk.)
    m_retired.AddTail(list);
}

}  // namespace Router
}  // namespace Corvane
