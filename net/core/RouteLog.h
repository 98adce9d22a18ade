// The route log of a table: a history of route additions and deletions, at most 10000
// records. When it is full, a new record evicts the oldest record that is not a "Config"
// record, so "Config" records are never evicted; when every record is "Config", the new
// record is dropped. A cursor remembers how far the leading run of "Config" records goes,
// so the search for the record to evict does not start from the front each time.
#pragma once

#include <cstdint>

#include "runtime/Dlist.h"
#include "runtime/IpAddr.h"
#include "runtime/String.h"

namespace Corvane {

class Writable;

namespace Router {
namespace Log {

enum Reason : uint8_t {
    kConfig = 1,
    kRip = 2,
    kTimeout = 3,
};

// "Config", "RIP", "Timeout", or "Unknown Reason".
const char* ReasonText(uint8_t reason);

// One logged event.
class Instance {
public:
    Instance() = default;
    virtual ~Instance() = default;

    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // "[hh:mm:ss:mmm] network mask gateway interface Add|Del by reason\n", the time being
    // the tick modulo one day.
    void Print(Writable* out) const;

    IpAddr m_network;
    IpAddr m_mask;
    IpAddr m_gateway;
    string m_interface_name;  // null prints as "X"
    uint8_t m_added = 0;      // 1 addition, 0 deletion
    uint8_t m_reason = 0;
    uint32_t m_time = 0;  // GetTick () when made
};

class History {
public:
    static constexpr int kMaxRecords = 10000;

    History() = default;
    // Destroys every record.
    virtual ~History();

    History(const History&) = delete;
    History& operator=(const History&) = delete;

    // Takes the record: appends it, evicting as described above when the history is full.
    // False when it was dropped (and destroyed) instead.
    bool Add(Instance* record);
    // Destroys every record and resets the cursor.
    void Clear();
    // Every record in order, then "\r\n%d records\r\n".
    void Print(Writable* out) const;

    int Count() const { return m_records.Count(); }
    const Dlist<Instance*>& Records() const { return m_records; }

private:
    Dlist<Instance*> m_records;  // owned, in append order
    // The last record of the leading run of "Config" records that a full history has
    // scanned over; null when none.
    Dlist<Instance*>::Node* m_cursor = nullptr;
};

}  // namespace Log
}  // namespace Router
}  // namespace Corvane
