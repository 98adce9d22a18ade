// `GroupQoS::STable`: the requester table of one priority group for one loop kind. It
// orders requesters by their running keys so that the group always serves the requester
// whose key comes next at or after the table's running key. The running key moves to the
// key of each requester taken out, so the table is a circular order over the 32-bit key
// space: the search for the next requester wraps from the largest key to the smallest.
//
// Promises:
// - A requester is in the table at most once, and its queued flag (in the loop of the
//   table's kind) says whether it is there. Every operation that touches a requester first
//   makes that loop current (SelectLoop with the kind). PopNext and PopEqualKeys leave the
//   queued flag of what they return set: the caller clears it.
// - Requesters with equal keys come out in the order they went in.
// - Inconsistencies are repaired and reported to the requester concerned (AddWarning):
//   "<kind> key sanity check fail when insert" (a key in the past at insertion, set to
//   the running key), "Remove from <kind> loop search whole map" (an entry not found under
//   its key), "<kind> key adjust exceed threshold" (a key charged further ahead of the
//   running key than cost x threshold, pulled back to that distance).
// - Destruction drops the entries without touching the requesters.
//
// Event-loop thread only; no locks.
#pragma once

#include <cstdint>
#include <vector>

#include "qos/core/GroupQoSFaces.h"
#include "runtime/Dlist.h"
#include "runtime/String.h"

namespace Corvane {
namespace GroupQoS {

class STable {
public:
    // The threshold a table starts with.
    static constexpr int32_t kDefaultThreshold = 1600;

    // No entries, kind 0, running key 0, threshold 1600.
    STable();
    virtual ~STable();
    STable(const STable&) = delete;
    STable& operator=(const STable&) = delete;

    // Enters a requester that is not queued yet (a queued one is left alone). A key below
    // the running key by 1 to 2147483646 is warned about and set to the running key; one
    // further below counts as a key ahead that has wrapped and is kept.
    void Insert(Requester* requester);
    // Takes out the first entry at or after the running key (wrapping to the smallest key),
    // makes its key the running key and returns its requester; null when empty.
    Requester* PopNext();
    // Takes out every entry that shares the next key (found as PopNext finds it; the walk
    // does not wrap), appending their requesters to list in order. gap: the distance to
    // the next larger key, 2147483647 when there is none; weight_sum: the sum of 1/cost
    // over the requesters whose cost is above 0. The running key becomes the key taken.
    void PopEqualKeys(Dlist<Requester*>& list, uint32_t* gap, double* weight_sum);
    // Takes the requester out when it is queued (clearing its flag).
    void Remove(Requester* requester);
    // SelectLoop with the kind, then Remove.
    void SelectAndRemove(Requester* requester);
    // The requester joins at the table's current virtual time: taken out first when it is
    // queued, its key set to the running key, then Insert. Idle time earns no advantage.
    void Activate(Requester* requester);
    // Bytes charged to a requester outside the table's own service: it leaves the table,
    // its key advances by cost x bytes, a key now further ahead of the running key than
    // cost x threshold is pulled back to that distance (with a warning), and it re-enters
    // when it was queued. "Ahead" is the signed 32-bit distance from the running key.
    void Update(Requester* requester, int32_t bytes);
    // Drops requesters without pending demand from the front: each is taken out (its flag
    // cleared); the first one with demand goes back in and the pruning stops.
    void Prune();
    // "\n<kind> table with running key <key>\n", then "<key>: <name> [<requester key>] "
    // per entry in ascending key order, then "\n".
    string Dump();
    // Removes every entry (requesters untouched).
    void Clear();

    int GetKind() const { return m_kind; }
    void SetKind(int kind) { m_kind = kind; }
    uint32_t GetRunningKey() const { return m_running_key; }
    void SetRunningKey(uint32_t key) { m_running_key = key; }
    int32_t GetThreshold() const { return m_threshold; }
    void SetThreshold(int32_t bytes) { m_threshold = bytes; }
    bool IsEmpty() const { return m_entries.empty(); }
    int GetCount() const { return static_cast<int>(m_entries.size()); }
    // Whether the requester has an entry (a walk; for checks and tests).
    bool Holds(const Requester* requester) const;

private:
    // One requester under its key. The entries are kept sorted by key, equal keys in the
    // order they went in: a table holds a handful of requesters and every pull takes one
    // out and puts it back, which a short array does in a few moves where a tree would
    // rebalance twice.
    struct Entry {
        uint32_t key;
        Requester* requester;
    };
    using Entries = std::vector<Entry>;

    // The index of the entry PopNext would take; the count when empty.
    size_t NextEntry() const;
    // The index of the first entry with a key above key (where an insert of key goes).
    size_t UpperBound(uint32_t key) const;
    // The index of the first entry with key or a larger one.
    size_t LowerBound(uint32_t key) const;

    Entries m_entries;
    int m_kind;
    uint32_t m_running_key;
    int32_t m_threshold;
};

}  // namespace GroupQoS
}  // namespace Corvane
