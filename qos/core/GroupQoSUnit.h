// `GroupQoS::Unit`: the node of the hierarchical transmit scheduler.
//
// Every unit carries a name, a table of six group parameters ("cir_bps", "max_bps",
// "priority", "cost", "sticky_cir_enabled", "legacy_fairness"), a table of ten group
// statistics, three loops (CIR, RT, MIR; each a GroupQoS::LoopCtrl with its rate control
// and running key), a byte pool and, once it has children, those children sorted into
// priority groups (GroupQoS::PriorityGroup) whose requester tables decide who is served
// next. A unit is at the same time a requester towards its parent's priority group (the
// GroupQoS::Requester face) and a resource towards its own groups (the GroupQoS::Resource
// face, whose operations are the unit operations of the same names).
//
// How owners use it (the distributor core and the pull engine are roots that own children;
// service levels and pull layers are leaves):
// - Reload: Configure (the unit's option group, or none), which also moves the unit to its
//   parent's group of its new priority; SetUnitBps / SetUnitBpsTree give the divisor that
//   turns rates into per-tick slices. GetUnitBps asks the parent; a root answers its own.
// - Per tick, the owner of a leaf: RefillRates (or Refill on CirRate and MirRate), then
//   Activate, which enters each loop with demand into its group's table of that kind.
// - Per pull, a root: SetAvailable (its pool), then RunGroups. The groups then offer bytes
//   to the chosen requester (Allocate) and charge it (Charge: its key advances by cost x
//   bytes, its credits drop).
// - A full allocation pass over a deeper tree (Init, then Allocation, with the bonus loop)
//   exists on every unit but runs only on a unit whose IsRoot answers true; no owner of the
//   program does.
//
// Operations an owner replaces (all virtual): GetName, Allocate, GetPendingDemand,
// PrintStatus, GetParams, GetStats, PrintOwnStatus, HasAvailable, GetAvailable,
// IsWeightedShare, Configure, GetUnitType, GetUnitBps, SetUnitBps, IsCirEligible,
// IsRtEligible, IsMirEligible, AddChild, RemoveChild, RefillRates, GetCommandList, Command.
// An owner's Command handles its own words first and passes the rest to the unit's.
//
// Console words (Command, the words after the owner's command word; the first word is
// compared without regard to case, except "->"): params, gparams, stats, gstats (each
// with ParamSet's show / set / reset), status, gstatus, alloc, warning [reset],
// NMSGQoSstats, debug {level|off}, "-> <child> <words>" (a typed '_' matches a space in
// the child's name). Addresses print in full-width hexadecimal.
//
// Configuration and key inconsistencies are not logged: the unit keeps the last eleven
// warning texts ("warning" lists them) and counts them in "num_warning".
//
// Lifetime: the owner creates the unit (as its first base) and deletes it; destruction
// takes the unit out of its parent, deletes its own groups and detaches its children
// (they are not deleted). A unit that is some unit's bonus requester must leave that list
// (RemoveBonusRequester) before it is destroyed.
//
// Event-loop thread only; no locks.
#pragma once

#include <cstdint>
#include <map>

#include "config/Options.h"
#include "config/ParamSet.h"
#include "qos/core/GroupQoSFaces.h"
#include "qos/core/GroupQoSPriorityGroup.h"
#include "qos/core/GroupQoSRateCtrl.h"
#include "runtime/Dlist.h"
#include "runtime/MemberSet.h"
#include "runtime/String.h"

namespace Corvane {
namespace GroupQoS {

// The per-unit record of what the full pass gave the NMS (no unit of the program keeps
// one: GetNmsStats answers null).
struct NmsStats {
    uint32_t requested = 0;
    uint32_t allocated = 0;
    uint32_t bonus = 0;
    uint32_t cir_not_met = 0;
    uint32_t request_not_met = 0;

    // "requested %u allocated %u bonus %u cir_not_met %u request_not_met %u\n".
    void Print(Writable* sink) const;
};

// Takes the NMS records of a unit tree (ReportNmsStats).
class NmsStatsCollector {
public:
    virtual ~NmsStatsCollector() = default;
    virtual void Collect(const char* unit_name, const NmsStats& stats) = 0;
};

class Unit : public Requester, public Resource {
public:
    // Group parameter entries, in table order.
    enum GroupParam : unsigned {
        kParamCirBps = 0,
        kParamMaxBps,
        kParamPriority,
        kParamCost,
        kParamSticky,
        kParamLegacyFairness,
        kGroupParamCount
    };
    // Group statistics entries, in table order.
    enum GroupStat : unsigned {
        kStatRequested = 0,
        kStatRequestedRt,
        kStatNoBonus,
        kStatBonus,
        kStatCirNotMet,
        kStatRequestNotMet,
        kStatWarning,
        kStatUnitBps,
        kStatCirSlice,
        kStatMirSlice,
        kGroupStatCount
    };
    // Warnings kept.
    static constexpr int kMaxWarnings = 11;
    // GetUnitType of a unit that is no service level.
    static constexpr int kUnitTypeUnit = -1;

    // Both tables at their defaults; loops, pool, demands and unit bps 0; a leaf with CIR
    // enabled; no parent, group or current loop; the RT rate unlimited.
    explicit Unit(const char* name = nullptr);
    ~Unit() override;
    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;

    // --- requester face ---
    // The loop operations, the charge and the cost are final: no owner replaces them, and
    // the unit's own calls of them then go straight to them.
    const char* GetName() const override;
    void SelectLoop(int kind) final;
    void ResetLoops() final;
    bool IsQueued() const final;
    void SetQueued(bool queued) final;
    uint32_t GetKey() const final;
    void SetKey(uint32_t key) final;
    // Grants min(offered, current loop demand - pool), at most GetLimit, into the pool.
    int32_t Allocate(int32_t offered) override;
    // min(GetLimit, max(0, current loop demand - pool)).
    int32_t GetPendingDemand() override;
    // Advances the current loop's key by cost x bytes and takes the bytes from the credit
    // of the loop served (CIR or RT) and from the MIR credit; under a parent with
    // "legacy_fairness", CIR bytes also advance the RT and BE keys, RT bytes the BE key.
    void Charge(int32_t bytes) final;
    void AdvanceKey(int32_t bytes) final;
    double GetCost() const final;
    // Counts the warning and keeps the text, dropping the oldest beyond eleven.
    void AddWarning(const char* text) override;
    // "<indent><Describe>\n", then the own groups one space deeper, down the tree.
    void PrintStatus(const char* indent, Writable* sink) override;

    // --- resource face ---
    bool HasAvailable() override;     // pool > 0
    int32_t GetAvailable() override;  // pool
    void SetAvailable(int32_t bytes) override;
    bool IsSticky() override;         // "sticky_cir_enabled" != 0
    bool IsWeightedShare() override;  // true
    void ReleaseGroup(PriorityGroup* group) override;
    bool IsTraceOn() override;
    void TraceText(int level, const char* text) override;

    // --- tables, status and NMS ---
    ParamSet* GetGroupParams();
    // Copies unit bps and the CIR and MIR slices into the last three statistics first.
    ParamSet* GetGroupStats();
    // The owner's own tables; none in the unit.
    virtual ParamSet* GetParams();
    virtual ParamSet* GetStats();
    // The owner's "status" printout; nothing in the unit.
    virtual void PrintOwnStatus(Writable* sink);
    virtual NmsStats* GetNmsStats();
    // Hands this unit's NMS record (when there is one) and then every child's to collector.
    virtual void ReportNmsStats(NmsStatsCollector* collector);
    // bytes unchanged.
    virtual int32_t ScaleForNms(int32_t bytes);
    // bytes = min(bytes, GetLimit); pool += bytes; returns bytes.
    virtual int32_t Grant(int32_t bytes);
    virtual void AddToPool(int32_t bytes);
    // "<name> [<address>] Root[Y|N] Leaf[Y|N] Children[n] Bonus[n] <Lmt, Key> CIR[<rate>,
    // <key>] RT[N/A, <key>] MIR[<rate>, <key>] ".
    virtual string Describe();
    // "<name>: Demand[n] RTDemand [n] Allocation[n] Bonus[n] " from the statistics.
    virtual string DescribeDemand();
    // "<indent><DescribeDemand>\n", then every child one space deeper.
    virtual void PrintAllocation(const char* indent, Writable* sink);
    // pool += bytes when the unit has a parent.
    virtual void AddChildAllocation(int32_t bytes);
    virtual bool IsRoot();  // false; no owner of the program answers true
    virtual bool IsLeaf();
    // Trace to members of that level or more; nothing (nothing formatted) when empty.
    void Trace(int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

    // --- configuration ---
    // Always true. Defaults, then the group's values (and its "name"); a cost of 0 or less
    // (or no number) warns "Configuration for cost negative" and becomes 1.0; the CIR and
    // MIR rates follow "cir_bps" and "max_bps" (-1 unlimited); under a parent the unit
    // moves to the parent's group of its priority; then SetUnitBps (GetUnitBps).
    virtual bool Configure(const Group* group);
    // Whether one of the six parameters differs from what the group gives (or from its
    // default when the group lacks the key); nothing is stored.
    virtual bool HasConfigChanged(const Group* group);
    virtual void SetName(const char* name);
    // Name "<other>_Clone", both tables and the three rate controls copied.
    virtual void CloneFrom(Unit* other);
    // Deletes the own groups, detaches the children, empties children and bonus lists.
    virtual void Clear();
    virtual int GetUnitType();
    virtual uint32_t GetPriority();
    virtual PriorityGroup* FindGroup(uint32_t priority);
    virtual PriorityGroup* NewGroup(uint32_t priority);
    // A new group, placed before the first group of lower or equal priority (the list runs
    // from the highest priority value down); null when memory fails.
    virtual PriorityGroup* AddGroup(uint32_t priority);
    virtual void DeleteGroup(PriorityGroup* group);
    virtual void SetGroup(PriorityGroup* group);
    virtual PriorityGroup* GetGroup();
    LoopCtrl& CirLoop() { return m_loops[kLoopCir]; }
    LoopCtrl& RtLoop() { return m_loops[kLoopRt]; }
    LoopCtrl& MirLoop() { return m_loops[kLoopMir]; }
    RateCtrl& CirRate() { return m_loops[kLoopCir].Rate(); }
    RateCtrl& RtRate() { return m_loops[kLoopRt].Rate(); }
    RateCtrl& MirRate() { return m_loops[kLoopMir].Rate(); }
    // The parent's value, 0 without a parent; a root answers its own.
    virtual int32_t GetUnitBps();
    virtual void StoreUnitBps(int32_t bps);
    // SetUnitBps here, then SetUnitBpsTree on every child.
    virtual void SetUnitBpsTree(int32_t bps);
    // Stores bps; unless 0, each limited rate of CIR and MIR gets slice = rate / bps (low
    // 32 bits) and fraction = remainder / bps, then RandomizePhase.
    virtual void SetUnitBps(int32_t bps);
    int32_t GetStoredUnitBps() const { return m_unit_bps; }
    virtual Unit* GetParent();
    virtual void SetParent(Unit* parent);
    // A limited CIR rate above 0, CIR enabled and CIR loop demand != 0.
    virtual bool IsCirEligible();
    virtual bool IsRtEligible();   // RT loop demand != 0
    virtual bool IsMirEligible();  // MIR loop demand != 0
    // Each eligible loop not yet queued joins the table of its kind in the unit's group.
    virtual void Activate();
    virtual int32_t GetLoopDemand();
    // 2147483647, lowered to the CIR credit in the CIR loop (limited rate) and to the MIR
    // credit (limited rate); never below 0.
    virtual int32_t GetLimit();

    // --- full pass and bonus loop ---
    virtual int32_t GrantBonus(int32_t bytes);
    virtual void ChargeBonus(int32_t bytes);
    virtual int32_t GetBonusLimit();

    // --- tree ---
    // False for null, when no group can be made or the group refuses; a child of another
    // parent is warned ("AddChild fail: differnt parent already control") and moved here;
    // a child already here answers true and nothing changes.
    virtual bool AddChild(Unit* child);
    // Takes the child out of every own group (an emptied group disappears) and detaches it.
    virtual void RemoveChild(Unit* child);
    virtual bool AddBonusRequester(Unit* unit);
    virtual void RemoveBonusRequester(Unit* unit);
    virtual void SetCirEnabled(bool enabled);
    // A negative value stores 2147483647.
    virtual void SetRtDemand(int32_t bytes);
    virtual void SetDemand(int32_t bytes);
    virtual int32_t GetDemand();
    // A sum that turns negative stores 2147483647.
    virtual void AddDemand(int32_t bytes);
    virtual int32_t GetRtDemand() { return m_rt_demand; }

    virtual void Allocation();
    virtual void AllocationStart();
    // Serves the own groups in order (highest priority first) while bytes are left.
    virtual void RunGroups();
    virtual void Init();
    virtual void AllocateToChildren();
    virtual void ReturnUnallocated();
    virtual void UpdateStats();
    virtual void BonusLoop();
    virtual void RefillRates();

    const Dlist<Unit*>& GetChildren() const { return m_children; }
    const Dlist<PriorityGroup*>& GetGroups() const { return m_groups; }
    const Dlist<Unit*>& GetBonusRequesters() const { return m_bonus; }
    // "No warnings, <name> runs clean\n", or "[n]\t<text>\n" from 1, oldest first.
    virtual void PrintWarnings(Writable* sink);
    virtual void ClearWarnings();
    int GetWarningCount() const { return m_warnings.Count(); }
    MemberSet& GetTraceSet() { return m_trace; }

    // --- console ---
    virtual const char* GetCommandList();
    virtual void Command(Writable* sink, int argc, const char* const* argv);

protected:
    int32_t GetPool() const { return m_pool; }
    LoopCtrl* CurrentLoop() const { return m_current; }

private:
    void TraceState(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void ApplyRateParams();
    void ComputeSlice(RateCtrl& rate, int32_t bps);
    Unit* FindChildByTypedName(const char* typed);
    void DebugCommand(Writable* sink, int argc, const char* const* argv);
    void SetStat(GroupStat stat, long value);
    long Stat(GroupStat stat) const;
    void RaiseStat(GroupStat stat, long by);
    void ChildWalk(Dlist<Unit*>& walk);
    void MoveRandomToFront(Dlist<Unit*>& list);

    ParamValue m_gparam_values[kGroupParamCount];
    ParamSet m_gparams;
    ParamValue m_gstat_values[kGroupStatCount];
    ParamSet m_gstats;
    MemberSet m_trace;
    LoopCtrl m_loops[kLoopCount];
    LoopCtrl* m_current;
    Unit* m_parent;
    bool m_leaf;
    string m_name;
    Dlist<Unit*> m_children;
    std::map<const Unit*, Dlist<Unit*>::Node*> m_child_index;
    Dlist<PriorityGroup*> m_groups;
    int32_t m_demand;
    int32_t m_rt_demand;
    bool m_cir_enabled;
    int32_t m_pool;
    int32_t m_unit_bps;
    Dlist<Unit*> m_bonus;
    std::map<const Unit*, Dlist<Unit*>::Node*> m_bonus_index;
    PriorityGroup* m_group;
    Dlist<string> m_warnings;
};

}  // namespace GroupQoS
}  // namespace Corvane
