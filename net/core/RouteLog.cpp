/*
 * Formats logged route events and keeps them in a bounded history. Add consumes its record
 * whatever it returns, appending or deleting it, so a caller must not touch the record after
 * false. Eviction happens only when a record is added to a full history.
 */
#include "net/core/RouteLog.h"

#include "runtime/Writable.h"

namespace Corvane {
namespace Router {
namespace Log {

const char* ReasonText(uint8_t reason)
{
    switch (reason) {
    case kConfig:
        return "Config";
    case kRip:
        return "RIP";
    case kTimeout:
        return "Timeout";
    default:
        return "Unknown Reason";
    }
}

void Instance::Print(Writable* out) const
{
    // A tick of 90061001 leaves 3661001 and prints as 01:01:01:001.
    uint32_t ms = m_time % 86400000u;
    out->Printf("[%02d:%02d:%02d:%03d] %-16s %-16s %-16s %-10s %s by %s\n",
                static_cast<int>(ms / 3600000), static_cast<int>(ms / 60000 % 60),
                static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000),
                m_network.ToString().Text(), m_mask.ToString().Text(), m_gateway.ToString().Text(),
                m_interface_name.IsNull() ? "X" : m_interface_name.Text(), m_added ? "Add" : "Del",
                ReasonText(m_reason));
}

History::~History()
{
    Clear();
}

void History::Clear()
{
    while (Dlist<Instance*>::Node* node = m_records.First()) {
        delete node->Value();
        m_records.Remove(node);
    }
    // Its node went with the records, so a kept cursor would dangle.
    m_cursor = nullptr;
}

bool History::Add(Instance* record)
{
    if (m_records.Count() >= kMaxRecords) {
        // The cursor stays valid across evictions because it rests on a "Config" record, which
        // eviction skips. Once it reaches the tail, further records are dropped without a scan
        // until Clear.
        Dlist<Instance*>::Node* node = m_cursor ? m_records.Next(m_cursor) : m_records.First();
        while (node && node->Value()->m_reason == kConfig) {
            m_cursor = node;
            node = m_records.Next(node);
        }
        if (!node) {
            delete record;
            return false;
        }
        delete node->Value();
        m_records.Remove(node);
    }
    if (!m_records.AddTail(record)) {
        delete record;
        return false;
    }
    return true;
}

void History::Print(Writable* out) const
{
    for (const Instance* record : m_records)
        record->Print(out);
    out->Printf("\r\n%d records\r\n", m_records.Count());
}

}  // namespace Log
}  // namespace Router
}  // namespace Corvane
