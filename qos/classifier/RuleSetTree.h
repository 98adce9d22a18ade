// RuleSetTree: a node of the decision tree that a classifier compiles from its ordered rule
// list. An inner node branches on one packet field into disjoint value intervals; each
// branch leads to a node holding, in id order, exactly the rules whose intervals for that
// field cover the branch's interval (a rule that does not constrain the field is in every
// branch), less the rules an earlier rule of the branch shadows on the fields still open. A
// leaf makes the decision of MatchRules on its short list.
//
// Building: the root's field is "IS_IPv6" when any rule uses it, else the field whose trial
// split scores best; ports are chosen only below a branch that fixed the protocol as TCP or
// UDP, and IPv4 addresses not below a branch that fixed the packet as IPv6. A field with a
// non-prefix masked interval is never split on (its rules are tested at the leaves).
// Branches whose child cannot change the outcome are pruned, branches with equal children
// share one, and each node indexes its branches by a direct table (8-bit fields), a hash of
// exact values (at most 1024 values) or an ordered map, within a process-wide budget of
// 131072 table slots and hash entries.
//
// The root's rule list owns the rules; every other node only refers to them. Main thread
// only; the budget and the dump indent are process-wide.
#pragma once

#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include "qos/classifier/Interval.h"
#include "qos/classifier/MssgProcessor.h"
#include "qos/classifier/Rule.h"
#include "runtime/UInt128.h"

namespace Corvane {

struct MssgBuf;
class Writable;

class RuleSetTree {
public:
    struct Branch {
        RuleSetTree* child;
        bool owned;  // false: shared with an earlier branch, deleted only through that one
    };
    struct EndsBelowLess {
        bool operator()(const IntervalIntf* a, const IntervalIntf* b) const
        {
            return a->EndsBelow(b);
        }
    };
    using BranchMap = std::map<IntervalIntf*, Branch, EndsBelowLess>;
    template <typename T>
    struct IndexEntry {
        RuleSetTree* child;
        T low;
    };
    using Index32 = std::map<uint32_t, IndexEntry<uint32_t>>;
    using Index128 = std::map<UInt128, IndexEntry<UInt128>>;

    static constexpr long kIndexBudget = 131072;
    static constexpr size_t kHashBuckets = 193;
    static constexpr uint64_t kMaxHashValues = 1024;

    // A root: no rules, default allow as given.
    explicit RuleSetTree(bool default_allow = true);
    // A child of parent (default allow and contexts taken from it) for one rule, or for a
    // copy of a rule list.
    RuleSetTree(const RuleSetTree& parent, Rule* rule);
    RuleSetTree(const RuleSetTree& parent, const std::vector<Rule*>& rules);
    // Clears the tree below; rules are not deleted (the classifier clears its root with them).
    ~RuleSetTree();
    RuleSetTree(const RuleSetTree&) = delete;
    RuleSetTree& operator=(const RuleSetTree&) = delete;

    // Builds the tree below this root from its rule list and the predicate registry.
    void Build();
    // Appends a rule unless a listed rule dominates it over the ids; listed rules that it
    // dominates are taken out (deleted when this is the root). False: refused.
    bool AddRule(Rule* rule, const std::vector<int>& ids, bool is_root = false);
    // Whether the rule matches the packet, testing this node's evaluation order; a field that
    // rejects moves one place toward the front.
    bool Evaluate(const MssgBuf* buf, Rule* rule);
    // The decision over this node's rules: the first matching filter accepts or denies, the
    // first matching service rule gives the result; with default allow off only accepted
    // packets are classified. Null with *denied false: no service rule matched.
    Rule* MatchRules(const MssgBuf* buf, bool default_allow, bool* denied);
    std::vector<int> GetRuleIds() const;

    // The tree's text (one line per node with branches, one per branch) and the rule list.
    void Dump(Writable* out) const;
    void DumpRules(Writable* out) const;
    // Switches the member trace of the processors of the tree whose predicate's display name
    // occurs in names ("*": every one).
    void SetTrace(Writable* out, const char* names, bool on);
    void ResetMatches();
    // Deletes the tree below and gives its index sizes back to the budget; delete_rules also
    // deletes the rules of the list (the root's).
    void Clear(bool delete_rules);

    // --- What the processors' GetChild reads ---------------------------------------------
    const Index32& OrderedIndex32() const { return m_index32; }
    const Index128& OrderedIndex128() const { return m_index128; }
    RuleSetTree* FindExact(uint32_t value) const;
    const std::vector<RuleSetTree*>& DirectTable() const { return m_direct; }

    // --- State ----------------------------------------------------------------------------
    const std::vector<Rule*>& Rules() const { return m_rules; }
    const BranchMap& Branches() const { return m_branches; }
    bool HasBranches() const { return !m_branches.empty(); }
    MssgProcessor* Processor() const { return m_processor; }
    int ProtocolContext() const { return m_protocol; }
    bool IPv6Context() const { return m_ipv6; }
    bool FastIndex() const { return m_fast; }
    void SetDefaultAllow(bool allow) { m_default_allow = allow; }
    const std::vector<int>& EvaluationOrder() const { return m_order; }
    // Direct-table slots and hash entries of every tree in the process.
    static long IndexBudgetUsed();

private:
    int BuildNode(std::vector<int>& preset, std::vector<int>& candidates);
    int ChoosePredicate(std::vector<int>& candidates);
    bool Split(int predicate, BranchMap& map, const std::vector<int>& candidates);
    void InsertInterval(const IntervalIntf* interval, Rule* rule, BranchMap& map,
                        const std::vector<int>& candidates);
    void FinishLeaf();
    void Prune();
    void MergeAndBuildChildren(int predicate, const std::vector<int>& preset,
                               const std::vector<int>& candidates);
    void BuildIndex(int predicate);
    uint64_t CoveredValues() const;
    static void DeleteBranches(BranchMap& map);
    void DumpBranch(Writable* out, const IntervalIntf* interval, const Branch& branch) const;
    void CountFilters();

    std::vector<Rule*> m_rules;
    int m_filters = 0;
    BranchMap m_branches;
    bool m_default_allow;
    MssgProcessor* m_processor = nullptr;
    int m_protocol = 0;
    bool m_ipv6 = false;
    bool m_fast = false;
    Index32 m_index32;
    Index128 m_index128;
    std::unordered_map<uint32_t, RuleSetTree*> m_hash;
    std::vector<RuleSetTree*> m_direct;
    std::vector<int> m_candidates;
    std::vector<int> m_order;
};

}  // namespace Corvane
