// The full allocation pass of a unit tree: Init sums the demands bottom-up, Allocation
// hands a root's pool down and the bonus loop shares what is left. It runs only below a
// unit whose IsRoot answers true.
#include <cstdarg>

#include "qos/core/GroupQoSUnit.h"
#include "qos/core/QoSRandom.h"
#include "runtime/Saturate.h"

namespace Corvane {
namespace GroupQoS {

namespace {

int32_t NonNegative(int32_t value)
{
    return value > 0 ? value : 0;
}

const char* QueuedMark(const LoopCtrl& loop, const char* mark)
{
    return loop.IsQueued() ? mark : ".";
}

}  // namespace

// The children in the order a pass visits them: group by group, each group's requesters in
// list order, except that a unit that is not sticky starts each group at a random one.
void Unit::ChildWalk(Dlist<Unit*>& walk)
{
    for (PriorityGroup* group : m_groups) {
        Dlist<Unit*> members;
        for (Requester* requester : group->GetRequesters())
            if (Unit* unit = dynamic_cast<Unit*>(requester))
                members.AddTail(unit);
        if (!IsSticky())
            MoveRandomToFront(members);
        while (Dlist<Unit*>::Node* node = members.First())
            walk.LinkTail(node);
    }
}

// The entry at a random position moves to the front; the others keep their order.
void Unit::MoveRandomToFront(Dlist<Unit*>& list)
{
    int count = list.Count();
    if (count == 0)
        return;
    unsigned position = static_cast<unsigned>(QoS::Random()) % static_cast<unsigned>(count);
    Dlist<Unit*>::Node* node = list.First();
    for (unsigned i = 0; i < position; ++i)
        node = list.Next(node);
    list.LinkHead(node);
}

void Unit::TraceState(const char* fmt, ...)
{
    bool parent_traced = m_parent && m_parent->IsTraceOn();
    if (m_trace.IsEmpty() && !parent_traced)
        return;
    va_list args;
    va_start(args, fmt);
    string text = string::VFormat(fmt, args);
    va_end(args);
    TraceText(7, text.Text());
    if (parent_traced)
        m_parent->TraceText(7, text.Text());
}

void Unit::Init()
{
    Trace(7, "\n\n[%s] Init START", GetName());
    if (!IsRoot())
        m_pool = 0;
    if (!IsLeaf())
        m_demand = 0;
    Dlist<Unit*> walk;
    ChildWalk(walk);
    for (Unit* unit : walk)
        unit->Init();
    RefillRates();
    CirLoop().SetDemand(m_demand);
    RtLoop().SetDemand(m_rt_demand);
    MirLoop().SetDemand(m_demand);
    int32_t passed_up = m_demand;
    if (MirRate().IsLimited() && passed_up > NonNegative(MirRate().GetCredit()))
        passed_up = NonNegative(MirRate().GetCredit());
    if (m_parent)
        m_parent->AddDemand(passed_up);
    Activate();
    TraceState("\n%s <Dmd, Limit, Key> CIR [%d, %s, %u] RT [%d, N/A, %u], MIR [%d, %s, %u] "
               "[%s%s%s] ",
               GetName(), CirLoop().GetDemand(), CirRate().ToText(), CirLoop().GetKey(),
               RtLoop().GetDemand(), RtLoop().GetKey(), MirLoop().GetDemand(), MirRate().ToText(),
               MirLoop().GetKey(), QueuedMark(CirLoop(), "C"), QueuedMark(RtLoop(), "R"),
               QueuedMark(MirLoop(), "B"));
    if (IsRoot()) {
        SetStat(kStatRequested, m_demand);
        SetStat(kStatRequestedRt, m_rt_demand);
    }
}

void Unit::Allocation()
{
    if (IsLeaf() || m_children.IsEmpty())
        return;
    AllocationStart();
    RunGroups();
    AllocateToChildren();
    ReturnUnallocated();
    if (IsRoot()) {
        UpdateStats();
        BonusLoop();
    }
}

void Unit::AllocationStart()
{
    Trace(7, "\n\n[%s] Allocation START, Available = %d ", GetName(), GetAvailable());
    if (IsRoot())
        SetStat(kStatNoBonus, GetAvailable());
}

// Non-leaf children are topped up from their MIR loop, then distribute in turn.
void Unit::AllocateToChildren()
{
    Dlist<Unit*> walk;
    ChildWalk(walk);
    for (Unit* unit : walk) {
        if (m_pool > 0 && !unit->IsLeaf()) {
            unit->SelectLoop(kLoopMir);
            m_pool = SaturatingSub(m_pool, unit->Allocate(m_pool));
        }
        unit->Allocation();
    }
}

void Unit::ReturnUnallocated()
{
    if (IsLeaf() || IsRoot() || !m_parent)
        return;
    if (m_pool > 0) {
        m_parent->AddToPool(m_pool);
        Trace(5, "\n%s Return %d UnAllocated", GetName(), m_pool);
        m_parent->Trace(5, "\n%s Return %d UnAllocated", GetName(), m_pool);
    }
    m_pool = 0;
}

void Unit::UpdateStats()
{
    if (!IsLeaf() && m_parent)
        m_pool = 0;
    for (Unit* child : m_children)
        child->UpdateStats();
    NmsStats* nms = GetNmsStats();
    if (nms) {
        nms->requested += static_cast<uint32_t>(ScaleForNms(m_demand));
        nms->allocated += static_cast<uint32_t>(ScaleForNms(m_pool));
    }
    if (!m_parent)
        return;
    m_parent->AddChildAllocation(m_pool);
    SetStat(kStatRequested, m_demand);
    SetStat(kStatRequestedRt, m_rt_demand);
    SetStat(kStatNoBonus, m_pool);
    SetStat(kStatBonus, 0);
    if (m_pool < m_demand) {
        if (CirRate().GetCredit() > 0) {
            RaiseStat(kStatCirNotMet, 1);
            if (nms)
                ++nms->cir_not_met;
        }
        RaiseStat(kStatRequestNotMet, 1);
        if (nms)
            ++nms->request_not_met;
    }
}

// Shares the bytes left among the bonus requesters, rounding with a carry so the shares
// add up to the whole; a requester that takes less than offered sits out until the end.
void Unit::BonusLoop()
{
    if (!HasAvailable() || m_bonus.IsEmpty())
        return;
    Trace(7, "\n\n[Bonus Loop] START");
    Dlist<Unit*> set_aside;
    while (HasAvailable() && !m_bonus.IsEmpty()) {
        double share = static_cast<double>(GetAvailable()) / m_bonus.Count();
        double carry = 0.0;
        MoveRandomToFront(m_bonus);
        Dlist<Unit*>::Node* node = m_bonus.First();
        while (node) {
            Dlist<Unit*>::Node* next = m_bonus.Next(node);
            Unit* unit = node->Value();
            double wanted = carry + share;
            int32_t offered = NonNegative(SaturatingCast<int32_t>(wanted + 0.5));
            int32_t taken = unit->GrantBonus(offered);
            m_pool = SaturatingSub(m_pool, taken);
            carry = wanted - offered;
            if (taken > 0) {
                Trace(7, "\n%s Bonus Allocated %d", unit->GetName(), taken);
                unit->Trace(5, "\n%s Bonus Allocated %d", unit->GetName(), taken);
            }
            if (taken < offered)
                set_aside.LinkTail(node);
            node = next;
        }
    }
    while (Dlist<Unit*>::Node* node = set_aside.First())
        m_bonus.LinkTail(node);
}

int32_t Unit::GrantBonus(int32_t bytes)
{
    if (IsRoot())
        return 0;
    if (bytes > GetBonusLimit())
        bytes = GetBonusLimit();
    ChargeBonus(bytes);
    return bytes;
}

void Unit::ChargeBonus(int32_t bytes)
{
    if (IsRoot())
        return;
    MirRate().Take(bytes);
    m_pool = SaturatingAdd(m_pool, bytes);
    RaiseStat(kStatBonus, bytes);
    if (NmsStats* nms = GetNmsStats())
        nms->bonus += static_cast<uint32_t>(ScaleForNms(bytes));
    if (m_parent)
        m_parent->ChargeBonus(bytes);
}

int32_t Unit::GetBonusLimit()
{
    if (IsRoot())
        return kUnlimitedCredit;
    int32_t limit = kUnlimitedCredit;
    if (MirRate().IsLimited() && MirRate().GetCredit() != kUnlimitedCredit)
        limit = NonNegative(MirRate().GetCredit());
    if (m_parent) {
        int32_t above = NonNegative(m_parent->GetBonusLimit());
        if (above < limit)
            limit = above;
    }
    return limit;
}

}  // namespace GroupQoS
}  // namespace Corvane
