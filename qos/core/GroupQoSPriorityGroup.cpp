/*
 * Shares out the owner's bytes among a group's requesters. Run gives the CIR table the first
 * chance at the pool and the BE table what remains. Each serving step reads the pool, offers bytes
 * to a requester, writes the rest back and charges what was taken, which moves the requester's key
 * and so its next turn. The member list and the index of its nodes must stay in step, and a member
 * is served from a table only after Activate has put it there.
 */
#include "qos/core/GroupQoSPriorityGroup.h"

#include <cstdarg>

#include "qos/core/GroupQoSRateCtrl.h"
#include "runtime/Saturate.h"
#include "runtime/Writable.h"

namespace Corvane {
namespace GroupQoS {

PriorityGroup::PriorityGroup(Resource* owner, uint32_t priority)
    : m_owner(owner), m_priority(priority), m_current(nullptr),
      m_name(string::Format("PriGrp(%u)", priority))
{
    for (int kind = 0; kind < kLoopCount; ++kind)
        m_tables[kind].SetKind(kind);
}

PriorityGroup::~PriorityGroup()
{
    // The requesters are not owned: they are reset, not deleted. The index goes before the list
    // because it points at the list's nodes.
    for (Requester* requester : m_requesters)
        requester->ResetLoops();
    m_index.clear();
    for (STable& table : m_tables)
        table.Clear();
    m_requesters.Clear();
}

uint32_t PriorityGroup::GetPriority() const
{
    return m_priority;
}

const char* PriorityGroup::GetName() const
{
    return m_name.Text();
}

void PriorityGroup::SetName(const char* name)
{
    m_name = string(name);
}

bool PriorityGroup::Contains(const Requester* requester) const
{
    return m_index.count(requester) != 0;
}

bool PriorityGroup::AddRequester(Requester* requester)
{
    if (!requester || Contains(requester))
        return false;
    Dlist<Requester*>::Node* node = m_requesters.AddTail(requester);
    if (!node)
        return false;
    m_index[requester] = node;
    return true;
}

void PriorityGroup::RemoveRequester(Requester* requester)
{
    if (!requester)
        return;
    auto it = m_index.find(requester);
    if (it != m_index.end()) {
        m_requesters.Remove(it->second);
        m_index.erase(it);
        // The tables let go of the requester before its keys are zeroed, so none holds an entry
        // whose key changes underneath it.
        for (STable& table : m_tables)
            table.Remove(requester);
        requester->ResetLoops();
    }
    // Must stay the last statement, since the owner may delete this group in the call. It is also
    // reached for a non-member when the list is empty.
    if (m_requesters.IsEmpty() && m_owner)
        m_owner->ReleaseGroup(this);
}

void PriorityGroup::Activate(int kind, Requester* requester)
{
    if (kind >= 0 && kind < kLoopCount)
        m_tables[kind].Activate(requester);
}

void PriorityGroup::Update(int kind, Requester* requester, int32_t bytes)
{
    if (kind >= 0 && kind < kLoopCount)
        m_tables[kind].Update(requester, bytes);
}

void PriorityGroup::Trace(int level, const char* fmt, ...)
{
    if (!m_owner || !m_owner->IsTraceOn())
        return;
    va_list args;
    va_start(args, fmt);
    string text = string::VFormat(fmt, args);
    va_end(args);
    m_owner->TraceText(level, text.Text());
}

void PriorityGroup::Run()
{
    if (!m_owner || m_requesters.IsEmpty())
        return;
    if (Tracing())
        Trace(7, "\n\n[%s] START\n", GetName());
    if (m_owner->HasAvailable())
        CirLoop();
    if (m_owner->HasAvailable())
        RtLoop();
    if (m_owner->HasAvailable())
        BeLoop();
}

void PriorityGroup::CirLoop()
{
    STable& table = m_tables[kLoopCir];
    if (Tracing())
        Trace(7, "\n[CIR Loop] START, %d Requesters, Sticky Mode %s", table.GetCount(),
              m_owner->IsSticky() ? "ON" : "OFF");
    if (table.IsEmpty())
        return;
    m_current = &table;
    if (m_owner->IsSticky())
        StickyCirLoop();
    else
        RunTable();
}

// Walks the requester list from its head: requesters with CIR demand are drained in turn
// and keep their places at the front; the others move to the end, in order.
void PriorityGroup::StickyCirLoop()
{
    STable& table = m_tables[kLoopCir];
    Dlist<Requester*> set_aside;
    Dlist<Requester*>::Node* node = m_requesters.First();
    while (node) {
        // Read before the node may move to set_aside, after which its successor is no longer the
        // one in this list. Nodes are relinked, not re-created, so the pointers in m_index stay
        // valid.
        Dlist<Requester*>::Node* next = m_requesters.Next(node);
        if (!m_owner->HasAvailable())
            break;
        Requester* requester = node->Value();
        requester->SelectLoop(kLoopCir);
        if (!requester->IsQueued()) {
            set_aside.LinkTail(node);
            node = next;
            continue;
        }
        table.SelectAndRemove(requester);
        while (m_owner->HasAvailable()) {
            int32_t avail = m_owner->GetAvailable();
            int32_t got = requester->Allocate(avail);
            m_owner->SetAvailable(SaturatingSub(avail, got));
            if (got < 1)
                break;
            requester->Charge(got);
        }
        node = next;
    }
    // With A idle, B queued, C and D behind, and the pool used up by B, the walk stops before C
    // and the list becomes B, C, D, A.
    while (Dlist<Requester*>::Node* moved = set_aside.First())
        m_requesters.LinkTail(moved);
}

void PriorityGroup::RtLoop()
{
    if (Tracing())
        Trace(7, "\n\n[RT  Loop] Disabled in GQoS");
}

void PriorityGroup::BeLoop()
{
    STable& table = m_tables[kLoopMir];
    if (Tracing())
        Trace(7, "\n\n[BE  Loop] START, %d Requesters", table.GetCount());
    if (table.IsEmpty())
        return;
    m_current = &table;
    RunTable();
}

void PriorityGroup::RunTable()
{
    if (!m_current || !m_owner)
        return;
    STable& table = *m_current;
    if (m_owner->IsTraceOn())
        m_owner->TraceText(7, table.Dump().Text());
    if (m_owner->IsWeightedShare())
        RunWeightedShare(table);
    else
        RunSingle(table);
    // If the pool still has bytes, the serving loop ended because the table was empty, so there is
    // nothing to prune.
    if (!m_owner->HasAvailable())
        table.Prune();
}

void PriorityGroup::RunSingle(STable& table)
{
    while (m_owner->HasAvailable() && !table.IsEmpty()) {
        int32_t avail = m_owner->GetAvailable();
        Requester* requester = table.PopNext();
        if (!requester)
            continue;
        int32_t got = requester->Allocate(avail);
        // SetQueued acts on the current loop, so this table's loop is selected again after
        // Allocate.
        requester->SelectLoop(table.GetKind());
        requester->SetQueued(false);
        m_owner->SetAvailable(SaturatingSub(avail, got));
        // Either bytes were taken and the pool shrinks, or the requester stays out of the table;
        // both bring the loop nearer its end.
        if (got > 0) {
            requester->Charge(got);
            table.Insert(requester);
        }
    }
}

void PriorityGroup::RunWeightedShare(STable& table)
{
    Dlist<Requester*> sharing;
    while (m_owner->HasAvailable() && !table.IsEmpty()) {
        uint32_t avail = static_cast<uint32_t>(m_owner->GetAvailable());
        uint32_t gap = 0;
        double weight_sum = 0.0;
        table.PopEqualKeys(sharing, &gap, &weight_sum);
        // share is how far every key could advance if the whole pool were spent. With 3000 bytes
        // and costs 1 and 2, the weights 1 and 0.5 sum to 1.5 and share is 2000. A gap of 600 cuts
        // quantum to 600, so the offers are 600 and 300 bytes, and both keys advance by 600.
        uint32_t share = weight_sum > 0.0
                             ? SaturatingCast<uint32_t>(static_cast<double>(avail) / weight_sum)
                             : 0;
        uint32_t quantum = share < gap ? share : gap;
        if (quantum == 0)
            quantum = 1;
        for (Requester* requester : sharing) {
            double cost = requester->GetCost();
            // A cost of 0 or less cannot be inverted, so weight_sum stands in for the weight.
            double weight = cost > 0.0 ? 1.0 / cost : weight_sum;
            int32_t left = m_owner->GetAvailable();
            int32_t amount = SaturatingCast<int32_t>(static_cast<double>(quantum) * weight);
            // Truncation can leave nothing: quantum 1 at cost 4 gives 0.25, so at least one byte
            // is offered.
            if (amount < 1)
                amount = 1;
            int32_t offer = amount < left ? amount : m_owner->GetAvailable();
            int32_t got = offer != 0 ? requester->Allocate(offer) : 0;
            requester->SelectLoop(table.GetKind());
            requester->SetQueued(false);
            m_owner->SetAvailable(SaturatingSub(m_owner->GetAvailable(), got));
            // An offer of 0 means earlier sharers emptied the pool. The requester was never asked,
            // so it goes back uncharged; one that was asked and took nothing stays out.
            if (offer == 0 || got > 0) {
                if (got > 0)
                    requester->Charge(got);
                table.Insert(requester);
            }
        }
        sharing.Clear();
    }
}

string PriorityGroup::Describe() const
{
    return string::Format("%s - %d Requesters, CIR_Key[%u], RT_Key[%u], MIR_Key[%u] ", GetName(),
                          m_requesters.Count(), m_tables[kLoopCir].GetRunningKey(),
                          m_tables[kLoopRt].GetRunningKey(), m_tables[kLoopMir].GetRunningKey());
}

void PriorityGroup::PrintStatus(const char* indent, Writable* sink)
{
    if (!sink)
        return;
    sink->Printf("%s%s\n", indent ? indent : "", Describe().Text());
    string deeper = string::Join(indent, " ");
    for (Requester* requester : m_requesters)
        requester->PrintStatus(deeper.Text(), sink);
}

void PriorityGroup::SetThreshold(int32_t bytes)
{
    for (STable& table : m_tables)
        table.SetThreshold(bytes);
}

}  // namespace GroupQoS
}  // namespace Corvane
