/*
 * Implements one node of a bandwidth-sharing tree. Towards its parent's priority group a unit is a
 * requester; towards the groups of its own children it is a resource with a byte pool.
 * Configuration turns rates into slices per tick, RefillRates turns slices into credit, Activate
 * enters loops with demand into the group's tables, and RunGroups serves the child groups while
 * the pool lasts. Requester calls act on the loop last chosen with SelectLoop, so that call has to
 * come first. The unit owns and deletes its groups, but only links its children.
 */
#include "qos/core/GroupQoSUnit.h"

#include <strings.h>

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "runtime/Saturate.h"
#include "runtime/Writable.h"

namespace Corvane {
namespace GroupQoS {

namespace {

// Values are read by their kParam index, so the rows have to stay in the order of those indices.
// The defaults give a unit without a CIR share (0) and without an upper limit (-1).
const ParamDefinition kGroupParamDefinitions[Unit::kGroupParamCount] = {
    {"cir_bps", ParamValue::Integer(0)},
    {"max_bps", ParamValue::Integer(-1)},
    {"priority", ParamValue::Integer(0)},
    {"cost", ParamValue::Real(1.0)},
    {"sticky_cir_enabled", ParamValue::Integer(0)},
    {"legacy_fairness", ParamValue::Integer(0)},
};

const ParamDefinition kGroupStatDefinitions[Unit::kGroupStatCount] = {
    {"num_requested", ParamValue::Integer(0)},   {"num_requested_rt", ParamValue::Integer(0)},
    {"num_no_bonus", ParamValue::Integer(0)},    {"num_bonus", ParamValue::Integer(0)},
    {"num_cir_not_met", ParamValue::Integer(0)}, {"num_request_not_met", ParamValue::Integer(0)},
    {"num_warning", ParamValue::Integer(0)},     {"unit_bps", ParamValue::Integer(0)},
    {"cir_slice", ParamValue::Integer(0)},       {"mir_slice", ParamValue::Integer(0)},
};

const char kCommandList[] =
    "params|gparams|stats|gstats|status|gstatus|alloc|NMSGQoSstats|debug {level|off}";
const char kCostWarning[] = "Configuration for cost negative";
const char kOtherParentWarning[] = "AddChild fail: differnt parent already control";

bool Is(const char* word, const char* name)
{
    // A null word matches nothing, and letter case is ignored.
    return word && strcasecmp(word, name) == 0;
}

int32_t Min32(int32_t a, int32_t b)
{
    return a < b ? a : b;
}

int32_t NonNegative(int32_t value)
{
    return value > 0 ? value : 0;
}

// max(0, a - b) within the 32-bit range.
int32_t Shortfall(int32_t a, int32_t b)
{
    // The saturating subtraction matters when b is negative: 2147483647 minus -5 stays 2147483647,
    // where a plain 32-bit subtraction would overflow.
    return NonNegative(SaturatingSub(a, b));
}

}  // namespace

void NmsStats::Print(Writable* sink) const
{
    if (!sink)
        return;
    sink->Printf("requested %u allocated %u bonus %u cir_not_met %u request_not_met %u\n",
                 requested, allocated, bonus, cir_not_met, request_not_met);
}

Unit::Unit(const char* name)
    : m_gparams(kGroupParamCount, m_gparam_values, kGroupParamDefinitions),
      m_gstats(kGroupStatCount, m_gstat_values, kGroupStatDefinitions), m_current(nullptr),
      m_parent(nullptr), m_leaf(true), m_name(name), m_demand(0), m_rt_demand(0),
      m_cir_enabled(true), m_pool(0), m_unit_bps(0), m_group(nullptr)
{
    m_gparams.Reset();
    m_gstats.Reset();
    // No parameter sets the RT rate, so it is made unlimited here, and RefillRates leaves it out.
    // CIR and MIR start as limited rates of 0 until Configure loads them.
    RtRate().SetRate(kUnlimitedRate);
    RtRate().SetCredit(kUnlimitedCredit);
}

Unit::~Unit()
{
    // Leaving the parent comes first, so that its child list and index hold no pointer to a unit
    // being destroyed. Clear then deletes the groups and detaches the children.
    if (m_parent)
        m_parent->RemoveChild(this);
    Clear();
    m_warnings.Clear();
}

// --- requester face -------------------------------------------------------------------

const char* Unit::GetName() const
{
    return m_name.Text();
}

void Unit::SelectLoop(int kind)
{
    // A kind out of range leaves no current loop: the getters then give 0 or false, and the
    // setters do nothing.
    m_current = (kind >= 0 && kind < kLoopCount) ? &m_loops[kind] : nullptr;
}

void Unit::ResetLoops()
{
    for (LoopCtrl& loop : m_loops)
        loop.Reset();
}

bool Unit::IsQueued() const
{
    return m_current && m_current->IsQueued();
}

void Unit::SetQueued(bool queued)
{
    if (m_current)
        m_current->SetQueued(queued);
}

uint32_t Unit::GetKey() const
{
    return m_current ? m_current->GetKey() : 0;
}

void Unit::SetKey(uint32_t key)
{
    if (m_current)
        m_current->SetKey(key);
}

int32_t Unit::Allocate(int32_t offered)
{
    // The grant is the smallest of the offer, the demand the pool does not yet cover, and the
    // limit applied in Grant. Offered 1500 with demand 4000, pool 3000 and limit 800, the
    // shortfall is 1000 and the grant 800, which brings the pool to 3800.
    int32_t granted = Grant(Min32(offered, Shortfall(GetLoopDemand(), m_pool)));
    if (granted > 0) {
        // Trace makes the same test; making it here as well skips the call and its arguments on
        // each grant while nobody listens.
        if (!m_trace.IsEmpty())
            Trace(5, "\n%s [Key=%u] Allocated %d", GetName(), GetKey(), granted);
        if (m_parent && !m_parent->m_trace.IsEmpty())
            m_parent->Trace(7, "\n%s [Key=%u] Allocated %d", GetName(), GetKey(), granted);
    }
    return granted;
}

int32_t Unit::GetPendingDemand()
{
    // Uses the same shortfall and limit as Allocate but changes nothing, so STable::Prune can ask
    // it whether a requester is worth keeping. It is 0 when no loop is selected or when a credit
    // that applies is in debt.
    return Min32(GetLimit(), Shortfall(GetLoopDemand(), m_pool));
}

void Unit::Charge(int32_t bytes)
{
    // The key of the current loop moves first, while the loop the caller selected is still the
    // current one.
    AdvanceKey(bytes);
    // The flag is read from the parent, not from this unit, so one setting governs all children of
    // that parent.
    bool legacy = m_parent && m_parent->m_gparams.GetWord(kParamLegacyFairness) != 0;
    if (m_current == &CirLoop()) {
        CirRate().Take(bytes);
        if (legacy && m_group) {
            m_group->Update(kLoopRt, this, bytes);
            m_group->Update(kLoopMir, this, bytes);
            // An update in the table of another kind makes that kind's loop current (see
            // STable::Update), so the CIR loop has to be selected again.
            SelectLoop(kLoopCir);
        }
    } else if (m_current == &RtLoop()) {
        RtRate().Take(bytes);
        if (legacy && m_group) {
            m_group->Update(kLoopMir, this, bytes);
            SelectLoop(kLoopCir);
        }
    }
    // The MIR credit caps the unit's total over its loops, so it is lowered whichever loop was
    // served. Take leaves an unlimited rate alone.
    MirRate().Take(bytes);
}

void Unit::AdvanceKey(int32_t bytes)
{
    // Cost scales the distance: 1500 bytes move the key by 3000 at cost 2.0 but by 1500 at cost
    // 1.0, so the dearer unit falls back further in the order and gets a smaller share.
    if (m_current)
        m_current->AdvanceKey(GetCost() * static_cast<double>(bytes));
}

double Unit::GetCost() const
{
    const ParamValue* cost = m_gparams.GetValue(static_cast<unsigned>(kParamCost));
    return cost ? cost->GetReal() : 1.0;
}

void Unit::AddWarning(const char* text)
{
    RaiseStat(kStatWarning, 1);
    // Room is made before the append, so the oldest texts go first and the list never exceeds
    // kMaxWarnings. The counter raised above still includes the dropped ones.
    while (m_warnings.Count() >= kMaxWarnings)
        m_warnings.Remove(m_warnings.First());
    m_warnings.AddTail(string(text));
}

void Unit::PrintStatus(const char* indent, Writable* sink)
{
    if (!sink)
        return;
    if (!indent)
        indent = "";
    sink->Printf("%s%s\n", indent, Describe().Text());
    string deeper = string::Join(indent, " ");
    Dlist<PriorityGroup*>::Node* node = m_groups.First();
    while (node) {
        Dlist<PriorityGroup*>::Node* next = m_groups.Next(node);
        node->Value()->PrintStatus(deeper.Text(), sink);
        node = next;
    }
}

// --- resource face ---------------------------------------------------------------------

bool Unit::HasAvailable()
{
    return m_pool > 0;
}

int32_t Unit::GetAvailable()
{
    return m_pool;
}

void Unit::SetAvailable(int32_t bytes)
{
    m_pool = bytes;
}

bool Unit::IsSticky()
{
    return m_gparams.GetWord(kParamSticky) != 0;
}

bool Unit::IsWeightedShare()
{
    return true;
}

void Unit::ReleaseGroup(PriorityGroup* group)
{
    // A group that is not in this unit's list is ignored. One that is gets deleted, so the caller
    // must not use the pointer afterwards.
    if (group && m_groups.Find(group))
        DeleteGroup(group);
}

bool Unit::IsTraceOn()
{
    return !m_trace.IsEmpty();
}

void Unit::TraceText(int level, const char* text)
{
    if (!m_trace.IsEmpty() && text)
        m_trace.PutsLevel(level, text);
}

void Unit::Trace(int level, const char* fmt, ...)
{
    if (m_trace.IsEmpty())
        return;
    va_list args;
    va_start(args, fmt);
    m_trace.VPrintfLevel(level, fmt, args);
    va_end(args);
}

// --- tables, status and NMS ------------------------------------------------------------

ParamSet* Unit::GetGroupParams()
{
    return &m_gparams;
}

ParamSet* Unit::GetGroupStats()
{
    // These three are copied from other fields at the moment of the call, so reading them through
    // Stat without it may give older values.
    SetStat(kStatUnitBps, m_unit_bps);
    SetStat(kStatCirSlice, CirRate().GetSlice());
    SetStat(kStatMirSlice, MirRate().GetSlice());
    return &m_gstats;
}

ParamSet* Unit::GetParams()
{
    // Null means there is no set of this kind; Command tests for it and then prints nothing.
    return nullptr;
}

ParamSet* Unit::GetStats()
{
    return nullptr;
}

void Unit::PrintOwnStatus(Writable*) {}

NmsStats* Unit::GetNmsStats()
{
    return nullptr;
}

void Unit::ReportNmsStats(NmsStatsCollector* collector)
{
    NmsStats* stats = GetNmsStats();
    if (collector && stats)
        collector->Collect(GetName(), *stats);
    // The children are visited even when this unit has no stats of its own, so a node without them
    // does not hide its subtree.
    for (Unit* child : m_children)
        child->ReportNmsStats(collector);
}

int32_t Unit::ScaleForNms(int32_t bytes)
{
    return bytes;
}

int32_t Unit::Grant(int32_t bytes)
{
    // The result can be less than was asked for, so callers have to go on with the returned
    // amount. The rate credits stay as they are here; Charge lowers them.
    bytes = Min32(bytes, GetLimit());
    m_pool = SaturatingAdd(m_pool, bytes);
    return bytes;
}

void Unit::AddToPool(int32_t bytes)
{
    // Unlike Grant, this applies no rate limit.
    m_pool = SaturatingAdd(m_pool, bytes);
}

string Unit::Describe()
{
    // Both texts can be held at once because each rate control writes into its own buffer.
    const char* cir = CirRate().ToText();
    const char* mir = MirRate().ToText();
    return string::Format(
        "%s [%p] Root[%s] Leaf[%s] Children[%d] Bonus[%d] <Lmt, Key> CIR[%s, %u] RT[N/A, %u] "
        "MIR[%s, %u] ",
        GetName(), static_cast<const void*>(this), IsRoot() ? "Y" : "N", IsLeaf() ? "Y" : "N",
        m_children.Count(), m_bonus.Count(), cir, CirLoop().GetKey(), RtLoop().GetKey(), mir,
        MirLoop().GetKey());
}

string Unit::DescribeDemand()
{
    return string::Format(
        "%s: Demand[%u] RTDemand [%u] Allocation[%u] Bonus[%u] ", GetName(),
        static_cast<unsigned>(Stat(kStatRequested)), static_cast<unsigned>(Stat(kStatRequestedRt)),
        static_cast<unsigned>(Stat(kStatNoBonus)), static_cast<unsigned>(Stat(kStatBonus)));
}

void Unit::PrintAllocation(const char* indent, Writable* sink)
{
    if (!sink)
        return;
    if (!indent)
        indent = "";
    sink->Printf("%s%s\n", indent, DescribeDemand().Text());
    string deeper = string::Join(indent, " ");
    for (Unit* child : m_children)
        child->PrintAllocation(deeper.Text(), sink);
}

void Unit::AddChildAllocation(int32_t bytes)
{
    // Without a parent the pool is left unchanged by what the children receive.
    if (m_parent)
        m_pool = SaturatingAdd(m_pool, bytes);
}

bool Unit::IsRoot()
{
    return false;
}

bool Unit::IsLeaf()
{
    return m_leaf;
}

void Unit::SetStat(GroupStat stat, long value)
{
    // Only the low 32 bits are kept: 2147483648 is stored as -2147483648, and DescribeDemand,
    // which casts back to unsigned, prints 2147483648 again.
    m_gstat_values[stat] = ParamValue::Integer(static_cast<int32_t>(static_cast<uint32_t>(value)));
}

long Unit::Stat(GroupStat stat) const
{
    return m_gstat_values[stat].GetInteger();
}

void Unit::RaiseStat(GroupStat stat, long by)
{
    SetStat(stat, Stat(stat) + by);
}

// --- configuration ---------------------------------------------------------------------

bool Unit::Configure(const Group* group)
{
    // Starting from the defaults keeps values of an earlier configuration from living on when the
    // new one does not set them. A null group leaves the defaults in force.
    m_gparams.Reset();
    if (group) {
        m_gparams.Load(group);
        const char* name = group->GetValue("name");
        if (name)
            SetName(name);
    }
    // Not above 0 also catches a cost that is no number.
    if (!(GetCost() > 0.0)) {
        AddWarning(kCostWarning);
        // With a cost that is zero, negative or NaN, charges would not move the key forward, and
        // the unit would keep its place at the front however much it was given.
        m_gparam_values[kParamCost] = ParamValue::Real(1.0);
    }
    ApplyRateParams();
    if (m_parent) {
        // RemoveChild clears m_parent, so the pointer is kept for the AddChild that follows.
        Unit* parent = m_parent;
        // The loaded priority may no longer be that of the current group. Removing and adding the
        // unit again moves it to the matching group, which AddChild creates if there is none.
        if (!m_group || m_group != parent->FindGroup(GetPriority())) {
            parent->RemoveChild(this);
            parent->AddChild(this);
        }
    }
    // This has to follow both the new rates, from which the slices are computed, and the move,
    // because GetUnitBps asks the parent.
    SetUnitBps(GetUnitBps());
    return true;
}

// The rates, widened with their sign to 64 bits: -1 becomes the unlimited value.
void Unit::ApplyRateParams()
{
    CirRate().SetRate(static_cast<int32_t>(m_gparams.GetWord(kParamCirBps)));
    MirRate().SetRate(static_cast<int32_t>(m_gparams.GetWord(kParamMaxBps)));
}

bool Unit::HasConfigChanged(const Group* group)
{
    for (unsigned i = 0; i < kGroupParamCount; ++i)
        if (m_gparams.ReloadValue(i, group))
            return true;
    return false;
}

void Unit::SetName(const char* name)
{
    m_name = string(name);
}

void Unit::CloneFrom(Unit* other)
{
    if (!other || other == this)
        return;
    m_name = string::Join(other->GetName(), "_Clone");
    m_gparams.CopyFrom(other->m_gparams);
    m_gstats.CopyFrom(other->m_gstats);
    // Only the rate controls are copied, not keys, demand or queued flags. The clone is in no
    // table, and a copied queued flag would make STable::Insert pass it over.
    for (int kind = 0; kind < kLoopCount; ++kind)
        m_loops[kind].Rate().CopyFrom(&other->m_loops[kind].Rate());
}

void Unit::Clear()
{
    // A group's destructor resets the loops of the requesters it still holds.
    while (Dlist<PriorityGroup*>::Node* node = m_groups.First()) {
        PriorityGroup* group = node->Value();
        // With the node already out of the list, a ReleaseGroup for this group during its
        // destruction would find nothing and not delete it twice.
        m_groups.Remove(node);
        delete group;
    }
    for (Unit* child : m_children) {
        child->SetGroup(nullptr);
        // The children live on. If they kept this pointer, their destructors would call
        // RemoveChild on a unit that is gone.
        child->SetParent(nullptr);
    }
    m_children.Clear();
    // The index holds pointers to list nodes, so it has to be emptied together with the list.
    m_child_index.clear();
    m_bonus.Clear();
    m_bonus_index.clear();
}

int Unit::GetUnitType()
{
    return kUnitTypeUnit;
}

uint32_t Unit::GetPriority()
{
    return static_cast<uint32_t>(m_gparams.GetWord(kParamPriority));
}

PriorityGroup* Unit::FindGroup(uint32_t priority)
{
    for (PriorityGroup* group : m_groups)
        if (group->GetPriority() == priority)
            return group;
    return nullptr;
}

PriorityGroup* Unit::NewGroup(uint32_t priority)
{
    // Gives null instead of throwing when memory runs out; AddGroup tests for that.
    return new (std::nothrow) PriorityGroup(this, priority);
}

PriorityGroup* Unit::AddGroup(uint32_t priority)
{
    PriorityGroup* group = NewGroup(priority);
    if (!group)
        return nullptr;
    Dlist<PriorityGroup*>::Node* at = m_groups.First();
    // Keeps the list in descending priority, the order in which RunGroups serves it: a new 2 in a
    // list of 5, 3, 1 goes before the 1.
    while (at && at->Value()->GetPriority() > priority)
        at = m_groups.Next(at);
    Dlist<PriorityGroup*>::Node* node =
        at ? m_groups.InsertBefore(at, group) : m_groups.AddTail(group);
    if (!node) {
        delete group;
        return nullptr;
    }
    return group;
}

void Unit::DeleteGroup(PriorityGroup* group)
{
    Dlist<PriorityGroup*>::Node* node = m_groups.Find(group);
    if (!node)
        return;
    m_groups.Remove(node);
    delete group;
}

void Unit::SetGroup(PriorityGroup* group)
{
    m_group = group;
}

PriorityGroup* Unit::GetGroup()
{
    return m_group;
}

int32_t Unit::GetUnitBps()
{
    // The question goes up the tree and does not use m_unit_bps. With no parent the answer is 0,
    // which SetUnitBps takes as no figure to compute slices from.
    return m_parent ? m_parent->GetUnitBps() : 0;
}

void Unit::StoreUnitBps(int32_t bps)
{
    m_unit_bps = bps;
}

void Unit::SetUnitBpsTree(int32_t bps)
{
    SetUnitBps(bps);
    for (Unit* child : m_children)
        child->SetUnitBpsTree(bps);
}

void Unit::SetUnitBps(int32_t bps)
{
    StoreUnitBps(bps);
    // Zero would be a divisor in ComputeSlice. The slices keep their earlier values in that case.
    if (bps == 0)
        return;
    // An unlimited rate needs no slice, since Refill gives it full credit without looking at one,
    // and its -1 is a marker, not a number to divide.
    if (CirRate().IsLimited())
        ComputeSlice(CirRate(), bps);
    if (MirRate().IsLimited())
        ComputeSlice(MirRate(), bps);
}

void Unit::ComputeSlice(RateCtrl& rate, int32_t bps)
{
    // A rate of 1000100 with bps 800 gives slice 1250, remainder 100 and fraction 0.125, so on
    // average every eighth tick grants one byte more.
    int64_t quotient = rate.GetRate() / bps;
    int64_t remainder = rate.GetRate() - quotient * bps;
    rate.SetSlice(static_cast<int32_t>(static_cast<uint32_t>(quotient)));
    rate.SetSliceFraction(static_cast<double>(remainder) / bps);
    rate.RandomizePhase();
}

Unit* Unit::GetParent()
{
    return m_parent;
}

void Unit::SetParent(Unit* parent)
{
    m_parent = parent;
}

bool Unit::IsCirEligible()
{
    // A CIR of 0, the default, or of -1 keeps the unit out of the CIR loop altogether. The other
    // two loops ask only for demand.
    return CirRate().IsLimited() && CirRate().GetRate() > 0 && m_cir_enabled &&
           CirLoop().GetDemand() != 0;
}

bool Unit::IsRtEligible()
{
    return RtLoop().GetDemand() != 0;
}

bool Unit::IsMirEligible()
{
    return MirLoop().GetDemand() != 0;
}

void Unit::Activate()
{
    if (!m_group)
        return;
    // A loop already queued is passed over, because STable::Activate would set its key to the
    // running key and so wipe out the place it had reached.
    if (IsCirEligible() && !CirLoop().IsQueued())
        m_group->Activate(kLoopCir, this);
    if (IsRtEligible() && !RtLoop().IsQueued())
        m_group->Activate(kLoopRt, this);
    if (IsMirEligible() && !MirLoop().IsQueued())
        m_group->Activate(kLoopMir, this);
}

int32_t Unit::GetLoopDemand()
{
    return m_current ? m_current->GetDemand() : 0;
}

int32_t Unit::GetLimit()
{
    // On the CIR loop with CIR credit 500 and MIR credit 300 the limit is 300. On the other loops
    // the CIR credit does not count, and a debt in a credit that applies gives 0.
    int32_t limit = kUnlimitedCredit;
    if (m_current == &CirLoop() && CirRate().IsLimited()) {
        int32_t credit = CirRate().GetCredit();
        limit = credit == kUnlimitedCredit ? credit : NonNegative(credit);
    }
    if (MirRate().IsLimited())
        limit = Min32(limit, NonNegative(MirRate().GetCredit()));
    return limit;
}

// --- tree ------------------------------------------------------------------------------

bool Unit::AddChild(Unit* child)
{
    if (!child)
        return false;
    // A unit under itself or under one of its own descendants would close a cycle that
    // every walk of the tree would follow for ever.
    for (Unit* up = this; up; up = up->GetParent())
        if (up == child)
            return false;
    Unit* old_parent = child->GetParent();
    // The move comes after the cycle test, so a child refused there stays with its old parent.
    if (old_parent && old_parent != this) {
        child->AddWarning(kOtherParentWarning);
        old_parent->RemoveChild(child);
    }
    // Adding a child twice succeeds without a second entry.
    if (m_child_index.count(child))
        return true;
    PriorityGroup* group = FindGroup(child->GetPriority());
    if (!group)
        group = AddGroup(child->GetPriority());
    if (!group)
        return false;
    if (!group->AddRequester(child))
        return false;
    Dlist<Unit*>::Node* node = m_children.AddTail(child);
    if (!node) {
        // Undoes AddRequester, so that the group does not keep a unit that is missing from
        // m_children.
        group->RemoveRequester(child);
        return false;
    }
    child->SetGroup(group);
    m_leaf = false;
    // The stored node lets RemoveChild unlink the child without searching the list.
    m_child_index[child] = node;
    child->SetParent(this);
    return true;
}

void Unit::RemoveChild(Unit* child)
{
    if (!child)
        return;
    auto it = m_child_index.find(child);
    if (it == m_child_index.end())
        return;
    // A group may delete itself on becoming empty: the next one is taken first.
    Dlist<PriorityGroup*>::Node* node = m_groups.First();
    while (node) {
        Dlist<PriorityGroup*>::Node* next = m_groups.Next(node);
        // Each group is asked, rather than the one matching GetPriority: Configure loads the new
        // priority before it calls this, while the child still sits in the group of the old one.
        node->Value()->RemoveRequester(child);
        node = next;
    }
    // The node is read through the iterator, so the list entry has to go before the index entry is
    // erased.
    m_children.Remove(it->second);
    m_child_index.erase(it);
    child->SetGroup(nullptr);
    child->SetParent(nullptr);
}

bool Unit::AddBonusRequester(Unit* unit)
{
    if (!unit)
        return false;
    if (m_bonus_index.count(unit))
        return true;
    Dlist<Unit*>::Node* node = m_bonus.AddTail(unit);
    if (!node)
        return false;
    m_bonus_index[unit] = node;
    return true;
}

void Unit::RemoveBonusRequester(Unit* unit)
{
    auto it = m_bonus_index.find(unit);
    if (it == m_bonus_index.end())
        return;
    // As in RemoveChild, the list node goes first, while the iterator that leads to it is still
    // valid.
    m_bonus.Remove(it->second);
    m_bonus_index.erase(it);
}

void Unit::SetCirEnabled(bool enabled)
{
    m_cir_enabled = enabled;
}

void Unit::SetRtDemand(int32_t bytes)
{
    // A negative demand stands for no limit and is stored as 2147483647.
    m_rt_demand = bytes < 0 ? kUnlimitedCredit : bytes;
}

void Unit::SetDemand(int32_t bytes)
{
    m_demand = bytes < 0 ? kUnlimitedCredit : bytes;
}

int32_t Unit::GetDemand()
{
    return m_demand;
}

void Unit::AddDemand(int32_t bytes)
{
    int64_t sum = static_cast<int64_t>(m_demand) + bytes;
    // The sum is formed in 64 bits so that it cannot overflow. Above 2147483647 it becomes
    // unlimited, and so does a negative sum, as in SetDemand.
    m_demand = (sum < 0 || sum > kUnlimitedCredit) ? kUnlimitedCredit : static_cast<int32_t>(sum);
}

void Unit::RunGroups()
{
    Dlist<PriorityGroup*>::Node* node = m_groups.First();
    // Groups of lower priority get only what the earlier ones left in the pool; once it is empty
    // they are not run at all.
    while (node && HasAvailable()) {
        // A group released through ReleaseGroup during its run takes its node with it, so the next
        // node is read beforehand.
        Dlist<PriorityGroup*>::Node* next = m_groups.Next(node);
        // Set anew for each group, because the pool may have shrunk since the previous one ran.
        node->Value()->SetThreshold(m_pool);
        node->Value()->Run();
        node = next;
    }
}

void Unit::RefillRates()
{
    CirRate().Refill();
    MirRate().Refill();
}

// --- warnings and console --------------------------------------------------------------

void Unit::PrintWarnings(Writable* sink)
{
    if (!sink)
        return;
    if (m_warnings.IsEmpty()) {
        sink->Printf("No warnings, %s runs clean\n", GetName());
        return;
    }
    int number = 1;
    for (const string& text : m_warnings)
        sink->Printf("[%d]\t%s\n", number++, text.Text());
}

void Unit::ClearWarnings()
{
    m_warnings.Clear();
    // The counter goes back to 0 with the list, so both start again together.
    SetStat(kStatWarning, 0);
}

const char* Unit::GetCommandList()
{
    return kCommandList;
}

// The child whose name has the typed name's length and matches it character by
// character, a typed '_' also matching a space.
Unit* Unit::FindChildByTypedName(const char* typed)
{
    size_t length = strlen(typed);
    for (Unit* child : m_children) {
        const char* name = child->GetName();
        if (strlen(name) != length)
            continue;
        size_t i = 0;
        // A typed web_srv matches a child named "web srv" as well as web_srv; the first match in
        // child order is taken.
        while (i < length && (typed[i] == name[i] || (typed[i] == '_' && name[i] == ' ')))
            ++i;
        if (i == length)
            return child;
    }
    return nullptr;
}

void Unit::DebugCommand(Writable* sink, int argc, const char* const* argv)
{
    if (argc < 2)
        return;
    const char* word = argv[1];
    if (isdigit(static_cast<unsigned char>(word[0]))) {
        long level = strtol(word, nullptr, 10);
        // The clamp comes before the cast, so a number too large for int, for which strtol may
        // return LONG_MAX, ends as 1000000. Trailing letters are ignored: 12abc gives 12.
        m_trace.AddMember(level > 1000000 ? 1000000 : static_cast<int>(level), sink);
    } else if (strcasecmp(word, "off") == 0) {
        m_trace.RemoveMember(sink);
    } else {
        sink->Printf("Usage:\t%s", GetCommandList());
    }
}

void Unit::Command(Writable* sink, int argc, const char* const* argv)
{
    if (!sink)
        return;
    if (argc < 1 || !argv || !argv[0]) {
        sink->Printf("Usage:\t%s", GetCommandList());
        return;
    }
    const char* word = argv[0];
    if (strcmp(word, "->") == 0) {
        if (argc < 2) {
            sink->Puts("Usage:\t-> Child_name <Console Command>");
            return;
        }
        Unit* child = FindChildByTypedName(argv[1]);
        // The arrow and the name are dropped and the child handles the rest, so arrows can be
        // chained down the tree. With nothing after the name the child gets a count of 0 and
        // prints its usage.
        if (child)
            child->Command(sink, argc - 2, argv + 2);
        else
            sink->Printf("No Child %s\n", argv[1]);
    } else if (Is(word, "gparams")) {
        m_gparams.Command(sink, argc - 1, argv + 1);
    } else if (Is(word, "params")) {
        if (ParamSet* params = GetParams())
            params->Command(sink, argc - 1, argv + 1);
    } else if (Is(word, "gstats")) {
        GetGroupStats()->Command(sink, argc - 1, argv + 1);
    } else if (Is(word, "stats")) {
        if (ParamSet* stats = GetStats())
            stats->Command(sink, argc - 1, argv + 1);
    } else if (Is(word, "gstatus")) {
        PrintStatus("", sink);
    } else if (Is(word, "status")) {
        PrintOwnStatus(sink);
    } else if (Is(word, "warning")) {
        // The word alone prints the warnings and "reset" clears them; a different second word has
        // no effect.
        if (argc < 2)
            PrintWarnings(sink);
        else if (Is(argv[1], "reset"))
            ClearWarnings();
    } else if (Is(word, "alloc")) {
        PrintAllocation("", sink);
    } else if (Is(word, "NMSGQoSstats")) {
        if (NmsStats* stats = GetNmsStats())
            stats->Print(sink);
        else
            sink->Puts("No NMS GQoS stats\n");
    } else if (Is(word, "debug")) {
        // The arguments go in unshifted, because DebugCommand looks for its own word in argv[1].
        DebugCommand(sink, argc, argv);
    } else {
        sink->Printf("Usage:\t%s", GetCommandList());
    }
}

}  // namespace GroupQoS
}  // namespace Corvane
