// `GroupQoS::PriorityGroup`: the requesters of one priority value under one owning unit,
// and the decision, pull by pull, of which of them gets bytes and how many.
//
// A group keeps three requester tables (GroupQoS::STable), one per loop kind: CIR (0), RT
// (1) and BE (2, served from the requesters' MIR loop). `Run` serves the CIR table, then
// the RT loop (which only traces that it is disabled), then the BE table, as long as the
// owner still has bytes. Within a table the requester with the smallest key at or after
// the table's running key goes first, and serving it advances its key by cost x bytes:
// weighted fair queuing between requesters of equal priority. In sticky mode the CIR loop
// serves in list order instead, draining each requester before the next; requesters
// without CIR demand drift to the end of the list.
//
// Two forms of serving a table, chosen by the owner's IsWeightedShare:
// - single: the next requester takes what it can of all the owner's bytes;
// - weighted share: the bytes are split among all requesters sharing the next key in
//   proportion to 1/cost, never more per round than the gap to the next key.
// A requester offered bytes that takes none leaves the table; it comes back through
// Activate. When the owner's bytes run out, requesters without pending demand at the front
// of the table are dropped (STable::Prune).
//
// Membership: AddRequester / RemoveRequester / Contains (the owning unit's AddChild and
// RemoveChild, and the distributor core's own two groups). Removing the last requester
// hands the group to the owner's ReleaseGroup, which deletes it: nothing may touch the
// group after that call. A requester must not be removed from a group, nor the group
// released, while the group's Run is serving it.
//
// The destructor resets the loops of every requester still held (ResetLoops).
// Event-loop thread only; no locks.
#pragma once

#include <cstdint>
#include <map>

#include "qos/core/GroupQoSFaces.h"
#include "qos/core/GroupQoSSTable.h"
#include "runtime/Dlist.h"
#include "runtime/String.h"

namespace Corvane {
namespace GroupQoS {

class PriorityGroup {
public:
    // Named "PriGrp(<priority>)"; three empty tables of kinds 0, 1, 2; no requesters.
    PriorityGroup(Resource* owner, uint32_t priority);
    virtual ~PriorityGroup();
    PriorityGroup(const PriorityGroup&) = delete;
    PriorityGroup& operator=(const PriorityGroup&) = delete;

    virtual uint32_t GetPriority() const;
    virtual const char* GetName() const;
    virtual void SetName(const char* name);
    virtual bool Contains(const Requester* requester) const;
    // False for null or one already held; else appended to the list, true.
    virtual bool AddRequester(Requester* requester);
    // A member leaves the list and all three tables and has its loops reset. Then, when
    // the list is empty, the owner's ReleaseGroup of this group (which may delete it).
    virtual void RemoveRequester(Requester* requester);
    // The table of that kind (0..2) takes the requester in at its running key; other
    // kinds are ignored.
    virtual void Activate(int kind, Requester* requester);
    // The table of that kind (0..2) charges the bytes to the requester (STable::Update);
    // other kinds are ignored.
    virtual void Update(int kind, Requester* requester, int32_t bytes);
    // One pass: CIR loop, RT loop, BE loop, each while the owner has bytes. Nothing
    // without an owner or requesters, not even the trace.
    virtual void Run();
    // "<name> - <n> Requesters, CIR_Key[<k>], RT_Key[<k>], MIR_Key[<k>] ".
    virtual string Describe() const;
    // "<indent><Describe>\n", then each requester's PrintStatus one space deeper.
    virtual void PrintStatus(const char* indent, Writable* sink);
    // The threshold of all three tables (the owning unit sets its pool before each Run).
    virtual void SetThreshold(int32_t bytes);
    virtual void CirLoop();
    virtual void RtLoop();
    virtual void BeLoop();
    // Serves the current table until the owner runs out or the table empties.
    virtual void RunTable();

    STable& Table(int kind) { return m_tables[kind]; }
    const Dlist<Requester*>& GetRequesters() const { return m_requesters; }
    int GetRequesterCount() const { return m_requesters.Count(); }
    Resource* GetOwner() const { return m_owner; }

private:
    // Whether Trace would write anything: checked before the call, so that a pull with
    // tracing off neither sets up the arguments nor enters the variadic function.
    bool Tracing() const { return m_owner && m_owner->IsTraceOn(); }
    void Trace(int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    void RunWeightedShare(STable& table);
    void RunSingle(STable& table);
    void StickyCirLoop();

    Resource* m_owner;
    uint32_t m_priority;
    Dlist<Requester*> m_requesters;  // in the order added (sticky mode reorders)
    std::map<const Requester*, Dlist<Requester*>::Node*> m_index;
    STable m_tables[kLoopCount];
    STable* m_current;
    string m_name;
};

}  // namespace GroupQoS
}  // namespace Corvane
