/*
 * Arranges the rules in a decision tree and judges packets against the rules of a node. Build
 * collects the used fields; BuildNode splits a node's rules on one field into branches with
 * disjoint intervals, prunes and merges the children, builds them recursively and then makes the
 * index from value to child. Fields not used for a split stay candidates and are tested by
 * Evaluate, which MatchRules calls for the rules in list order. Nodes hold plain pointers to the
 * same rules, and only root-level calls delete them. The index budget is shared by all trees in
 * the process.
 */
#include "qos/classifier/RuleSetTree.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "messages/MssgBuf.h"
#include "qos/classifier/ProcessorTable.h"
#include "runtime/Print.h"
#include "runtime/Writable.h"

namespace Corvane {

namespace {

// Number of index entries held by the living nodes: BuildIndex adds the size of a direct table or
// hash, and Clear takes the same amount off.
long s_budget_used = 0;
// Shared by the recursive Dump calls; each call adds four blanks and removes them again before it
// returns.
std::string s_dump_indent;

bool IsPort(int predicate)
{
    return predicate == kPredSrcPort || predicate == kPredDestPort;
}

bool IsIPv4Address(int predicate)
{
    return predicate == kPredSrcIPv4 || predicate == kPredDestIPv4;
}

std::vector<int> Without(const std::vector<int>& ids, int id)
{
    std::vector<int> rest;
    for (int i : ids)
        if (i != id)
            rest.push_back(i);
    return rest;
}

}  // namespace

RuleSetTree::RuleSetTree(bool default_allow) : m_default_allow(default_allow) {}

// The child inherits the protocol and address family already fixed above it, since they decide
// which processors ProcessorTable returns for it.
RuleSetTree::RuleSetTree(const RuleSetTree& parent, Rule* rule)
    : m_rules{rule}, m_filters(rule->IsFilter() ? 1 : 0), m_default_allow(parent.m_default_allow),
      m_protocol(parent.m_protocol), m_ipv6(parent.m_ipv6)
{}

RuleSetTree::RuleSetTree(const RuleSetTree& parent, const std::vector<Rule*>& rules)
    : m_rules(rules), m_default_allow(parent.m_default_allow), m_protocol(parent.m_protocol),
      m_ipv6(parent.m_ipv6)
{
    CountFilters();
}

RuleSetTree::~RuleSetTree()
{
    // The rules are not deleted, because other nodes may point to them. Whoever owns the rules has
    // to call Clear(true) on the root.
    Clear(false);
}

long RuleSetTree::IndexBudgetUsed()
{
    return s_budget_used;
}

void RuleSetTree::CountFilters()
{
    // Prune reads this count, so it must be renewed whenever m_rules changes.
    m_filters = static_cast<int>(
        std::count_if(m_rules.begin(), m_rules.end(), [](const Rule* r) { return r->IsFilter(); }));
}

// ---------------------------------------------------------------------------------------
// Rules of a node

bool RuleSetTree::AddRule(Rule* rule, const std::vector<int>& ids, bool is_root)
{
    // When a listed rule makes the new one unreachable, false is returned and the new rule is not
    // deleted, so at the root the caller still has to dispose of it.
    for (const Rule* listed : m_rules)
        if (listed->Dominates(*rule, ids))
            return false;
    for (auto it = m_rules.begin(); it != m_rules.end();) {
        // The reverse case: listed rules hidden by the new one go. Only the root frees them; a
        // branch drops just its pointer.
        if (rule->Dominates(**it, ids)) {
            if (is_root)
                delete *it;
            it = m_rules.erase(it);
        } else {
            ++it;
        }
    }
    // Appended at the end, so rules must be added in the order in which MatchRules is to try them,
    // which is by ascending id.
    m_rules.push_back(rule);
    CountFilters();
    return true;
}

std::vector<int> RuleSetTree::GetRuleIds() const
{
    std::vector<int> ids;
    int largest = 0;
    for (const Rule* rule : m_rules) {
        // Wrong order is only reported; the ids are still returned in list order.
        // MergeAndBuildChildren uses that list to recognise equal children.
        if (!ids.empty() && rule->Id() <= largest)
            Print("RuleSetTree::GetRuleIds()::Rules are not sorted by ids, %d, %d\n", largest,
                  rule->Id());
        largest = std::max(largest, rule->Id());
        ids.push_back(rule->Id());
    }
    return ids;
}

bool RuleSetTree::Evaluate(const MssgBuf* buf, Rule* rule)
{
    const int count = static_cast<int>(m_order.size());
    for (int k = 0; k < count; ++k) {
        const int predicate = m_order[k];
        const Rule::IntervalList& intervals = rule->Predicate(predicate);
        // An empty list means that the rule accepts any value of this field.
        if (intervals.empty()) {
            if (m_rules.size() <= 1)
                PrintLevel(4, "RuleSetTree::Evaluate: no predicate %d\n", predicate);
            continue;
        }
        // A leaf has m_fast off and gets the plain variant. The null test covers fields without a
        // fast one.
        MssgProcessor* processor = ProcessorTable::Get(predicate, m_protocol, m_ipv6, m_fast);
        // Extract has to come first: the Evaluate calls below judge the field for which it
        // prepared the processor. If it fails, the packet cannot match the rule.
        if (!processor || !processor->Extract(buf))
            return false;
        bool any = false;
        for (const auto& interval : intervals) {
            if (processor->Evaluate(buf, interval.get())) {
                any = true;
                break;
            }
        }
        if (!any) {
            // The failing field moves one place forward, so fields that often rule packets out
            // come to be tested early. The answer does not depend on the order, as all constrained
            // fields must match, but a lookup does change the node.
            if (k > 0)
                std::swap(m_order[k - 1], m_order[k]);
            return false;
        }
    }
    rule->CountMatch();
    return true;
}

Rule* RuleSetTree::MatchRules(const MssgBuf* buf, bool default_allow, bool* denied)
{
    // If Accept 1, Deny 2 and service rule 3 all match, the Deny is skipped and rule 3 is
    // returned. Without the Accept, the Deny ends the search with denied set. The first matching
    // service rule also ends it, so filters take effect only when they are listed before it.
    bool accepted = false;
    for (Rule* rule : m_rules) {
        if (!Evaluate(buf, rule))
            continue;
        if (rule->IsFilter()) {
            if (rule->GetAction() == Rule::kAccept) {
                accepted = true;
                continue;
            }
            if (!accepted) {
                *denied = true;
                return nullptr;
            }
            continue;  // an Accept filter matched first: the Deny does not apply
        }
        *denied = !accepted && !default_allow;
        // A null result has two meanings, and the denied flag tells them apart: refused, or let
        // through without a service rule.
        return *denied ? nullptr : rule;
    }
    *denied = !accepted && !default_allow;
    return nullptr;
}

void RuleSetTree::ResetMatches()
{
    for (Rule* rule : m_rules)
        rule->ResetMatches();
}

// ---------------------------------------------------------------------------------------
// Building

void RuleSetTree::Build()
{
    // The IPv6 flag is split first, so that the nodes below know the address family when they ask
    // for processors.
    std::vector<int> preset;
    std::vector<int> candidates;
    for (int id : PredicateRegistry::Ids()) {
        if (id == kPredIsIPv6)
            preset.push_back(id);
        else
            candidates.push_back(id);
    }
    BuildNode(preset, candidates);
}

// Returns the number of branches, 0 for a leaf. Both vectors are changed on the way, so a caller
// must pass copies if it needs them again.
int RuleSetTree::BuildNode(std::vector<int>& preset, std::vector<int>& candidates)
{
    // Saved before a field is chosen and removed from candidates. If the split on that field then
    // fails, FinishLeaf still finds it here and the leaf tests it.
    m_candidates = candidates;
    m_order = candidates;
    // With at most one rule a split saves nothing; the rule is tested directly.
    if (m_rules.size() <= 1) {
        m_candidates.insert(m_candidates.begin(), preset.begin(), preset.end());
        FinishLeaf();
        return 0;
    }
    int predicate = -1;
    if (!preset.empty()) {
        m_candidates.insert(m_candidates.begin(), preset.begin(), preset.end());
        predicate = preset.front();
        preset.erase(preset.begin());
        PrintLevel(5, "Build search index on predicate %d\n", predicate);
        if (!Split(predicate, m_branches, candidates)) {
            // A masked interval on the preset field: it is tested at the leaves instead, as
            // when a trial split of a candidate fails.
            DeleteBranches(m_branches);
            // Back among the candidates, the field is passed down to the children and ends up in
            // the tests of their leaves.
            candidates.insert(candidates.begin(), predicate);
            predicate = -1;
        }
    }
    if (predicate < 0) {
        predicate = ChoosePredicate(candidates);
        if (predicate < 0) {
            FinishLeaf();
            return 0;
        }
        PrintLevel(5, "Build search index on predicate %d\n", predicate);
        if (!Split(predicate, m_branches, candidates)) {
            DeleteBranches(m_branches);
            FinishLeaf();
            return 0;
        }
    }
    // The plain processor is needed first, because BuildIndex asks it for the value kind and range
    // before it may replace it with the fast one.
    m_processor = ProcessorTable::Get(predicate, m_protocol, m_ipv6, false);
    // Pruning comes before merging so that no subtree is built for a branch that is about to go.
    Prune();
    MergeAndBuildChildren(predicate, preset, candidates);
    if (m_branches.empty()) {
        // Every branch was pruned: packets get the fallback's answer, as a leaf gives it.
        m_processor = nullptr;
        FinishLeaf();
        return 0;
    }
    // Must come last: the index stores child pointers, and merging replaces some of them.
    BuildIndex(predicate);
    return static_cast<int>(m_branches.size());
}

int RuleSetTree::ChoosePredicate(std::vector<int>& candidates)
{
    int best = -1;
    double best_score = 0.0;
    for (int candidate : candidates) {
        // Ports are split only where a branch above has fixed the protocol to TCP or UDP;
        // elsewhere they are left for the leaf tests.
        if (IsPort(candidate) && m_protocol != kProtocolTcp && m_protocol != kProtocolUdp)
            continue;
        // Below an IPv6 branch the address processors of ids 0 and 1 read 128-bit values
        // that no IPv4 branch can hold.
        if (IsIPv4Address(candidate) && m_ipv6)
            continue;
        BranchMap trial;
        // The field itself is left out of the ids, just as in the real split later, because
        // AddRule judges dominance over the ids still to be tested. A failed or empty trial drops
        // the candidate.
        if (Split(candidate, trial, Without(candidates, candidate)) && !trial.empty()) {
            double score = 0.0;
            for (const auto& branch : trial) {
                double n = static_cast<double>(branch.second.child->m_rules.size());
                if (n > 1)
                    score += n * std::log2(n);
            }
            if (best < 0 || score > best_score) {
                best = candidate;
                best_score = score;
            }
        }
        // Frees the trial's nodes and intervals, including those of a split that stopped halfway.
        // BuildNode repeats the winning split on its own map.
        DeleteBranches(trial);
    }
    // The caller's list loses the chosen field, so the children do not test it again.
    if (best >= 0)
        candidates = Without(candidates, best);
    return best;
}

bool RuleSetTree::Split(int predicate, BranchMap& map, const std::vector<int>& candidates)
{
    // Rules that leave the field open wait here until a constrained rule comes, since the
    // full-range interval has to be made from an existing one. If none comes, the map stays empty
    // and the split still counts as successful.
    std::vector<Rule*> pending;
    for (Rule* rule : m_rules) {
        const Rule::IntervalList& intervals = rule->Predicate(predicate);
        if (intervals.empty()) {
            if (map.empty())
                pending.push_back(rule);
            else
                InsertInterval(nullptr, rule, map, candidates);
            continue;
        }
        if (!pending.empty() && intervals.front()->IsValid()) {
            // With an open rule 1 and a rule 2 for port 80, the map starts as 0-65535 with rule 1.
            // Inserting 80 then gives 0-79 with rule 1, 80 with both (unless rule 1 dominates rule
            // 2) and 81-65535 with rule 1.
            IntervalIntf* everything =
                intervals.front()->NewInterval(kBoundSpaceMin, kBoundSpaceMax);
            map.emplace(everything, Branch{new RuleSetTree(*this, pending), true});
            pending.clear();
        }
        for (const auto& interval : intervals) {
            if (!interval->IsValid())
                continue;
            // A masked interval has no place in a map of ranges. The map is left partly filled,
            // and the caller must free it with DeleteBranches.
            if (interval->IsMasked()) {
                Print("split on predicate %d with non-prefix mask\n", predicate);
                return false;
            }
            InsertInterval(interval.get(), rule, map, candidates);
        }
    }
    return true;
}

// Adds a rule over an interval, or over the whole range if the interval is null, and keeps the
// branches disjoint. Given the branch 0-100 with rule 1, inserting rule 2 at 50-70 first cuts off
// 0-49 for rule 1, then makes 50-70 with both rules, and leaves 71-100 with the old child. Rule 2
// is missing from the middle part only if rule 1 dominates it.
void RuleSetTree::InsertInterval(const IntervalIntf* interval, Rule* rule, BranchMap& map,
                                 const std::vector<int>& candidates)
{
    struct Piece {
        IntervalIntf* interval;
        RuleSetTree* child;
    };
    // New branches are collected here and enter the map after the walk, so that the loop does not
    // meet its own results.
    std::vector<Piece> pieces;
    // The interval is cloned because the map owns its keys, while the original stays with the
    // rule.
    auto alone = [this, rule](const IntervalIntf* span) {
        return Piece{span->Clone(), new RuleSetTree(*this, rule)};
    };

    // Split passes a null interval only when the map has entries, so the interval can be used
    // here.
    if (map.empty()) {
        Piece piece = alone(interval);
        map.emplace(piece.interval, Branch{piece.child, true});
        return;
    }
    std::unique_ptr<IntervalIntf> work;
    BranchMap::iterator it;
    if (interval) {
        work.reset(interval->Clone());
        // Finds the first branch that reaches up to the interval. Branches before it lie wholly
        // below; if this one is disjoint, the later ones start even higher, and the interval
        // becomes a branch of its own.
        it = std::find_if(map.begin(), map.end(), [interval](const BranchMap::value_type& b) {
            return b.first->CompareBound(interval, true, false) >= 0;
        });
        if (it == map.end() || it->first->IsDisjoint(interval)) {
            Piece piece = alone(interval);
            map.emplace(piece.interval, Branch{piece.child, true});
            return;
        }
    } else {
        work.reset(map.begin()->first->NewInterval(kBoundSpaceMin, kBoundSpaceMax));
        it = map.begin();
    }

    // A branch reaching below the work interval keeps its lower part without the rule.
    if (it->first->StartsBelow(work.get())) {
        IntervalIntf* lower = it->first->Clone();
        lower->EndBefore(work.get());
        // Copying the rule list is enough, as children have no branches of their own during a
        // split.
        pieces.push_back({lower, new RuleSetTree(*this, it->second.child->m_rules)});
        it->first->TakeLow(work.get());  // the high bound, the map's order, stays
    }

    while (it != map.end() && work->IsValid()) {
        IntervalIntf* branch = it->first;
        RuleSetTree* child = it->second.child;
        // What is left of the work interval lies in front of this branch and overlaps nothing.
        if (branch->IsDisjoint(work.get())) {
            pieces.push_back(alone(work.get()));
            break;
        }
        // With work 10-50 and branch 30-40, the gap 10-29 gets the rule alone and work shrinks to
        // 30-50. The same branch is then visited again and covered in full, which leaves 41-50 for
        // the next round.
        if (work->StartsBelow(branch)) {
            IntervalIntf* gap = work->Clone();
            gap->EndBefore(branch);
            pieces.push_back({gap, new RuleSetTree(*this, rule)});
            work->TakeLow(branch);
            continue;
        }
        // The work ends inside the branch, so the branch is cut in two: the lower part gets a copy
        // of the rules plus the new one, and the upper part keeps the old child.
        if (work->EndsBelow(branch)) {
            IntervalIntf* lower = branch->Clone();
            lower->TakeHigh(work.get());
            IntervalIntf* upper = branch->Clone();
            upper->StartAfter(work.get());
            RuleSetTree* with_rule = new RuleSetTree(*this, child->m_rules);
            with_rule->AddRule(rule, candidates);
            pieces.push_back({lower, with_rule});
            pieces.push_back({upper, child});
            // The key leaves the map before it is deleted, because later insertions compare the
            // keys that are in it.
            map.erase(it);
            delete branch;
            break;
        }
        // The whole branch lies within the work interval. AddRule may still turn the rule down
        // when a listed one dominates it.
        child->AddRule(rule, candidates);
        // The branch ends at the field's highest value, so there is no next value from which the
        // work could go on.
        if (!branch->CanExtendUp())
            break;
        work->StartAfter(branch);
        if (!work->IsValid())
            break;
        ++it;
        if (it == map.end())
            pieces.push_back(alone(work.get()));
    }
    for (const Piece& piece : pieces)
        map.emplace(piece.interval, Branch{piece.child, true});
}

void RuleSetTree::FinishLeaf()
{
    // Keeps the candidates that at least one rule constrains. Fields split on above are no longer
    // candidates: a rule is in this node only because it accepts the branch's values.
    m_order.clear();
    for (int id : m_candidates) {
        bool used = std::any_of(m_rules.begin(), m_rules.end(),
                                [id](const Rule* r) { return !r->Predicate(id).empty(); });
        if (used)
            m_order.push_back(id);
    }
}

void RuleSetTree::Prune()
{
    for (auto it = m_branches.begin(); it != m_branches.end();) {
        RuleSetTree* child = it->second.child;
        // Without a filter nothing can accept a packet here, so under a default of deny MatchRules
        // would refuse it whatever service rule matched. A missing branch can stand for that
        // answer.
        if (child->m_rules.empty() || (child->m_filters == 0 && !m_default_allow)) {
            delete child;
            delete it->first;
            it = m_branches.erase(it);
        } else {
            ++it;
        }
    }
}

void RuleSetTree::MergeAndBuildChildren(int predicate, const std::vector<int>& preset,
                                        const std::vector<int>& candidates)
{
    struct Entry {
        IntervalIntf* interval;
        RuleSetTree* child;
        std::vector<int> ids;
    };
    // The pointers move into this list, so clearing the map below frees nothing.
    std::vector<Entry> entries;
    for (const auto& branch : m_branches)
        entries.push_back({branch.first, branch.second.child, branch.second.child->GetRuleIds()});
    m_branches.clear();
    // Sorting puts children with equal rule ids side by side, so a comparison with the last kept
    // child finds them. Ids {1}, {1,2}, {1} become {1}, {1}, {1,2}, and the second can share the
    // first.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.ids < b.ids; });

    RuleSetTree* kept = nullptr;
    const std::vector<int>* kept_ids = nullptr;
    for (Entry& entry : entries) {
        RuleSetTree* child = entry.child;
        const IntervalIntf* interval = entry.interval;
        // These facts are set before the comparison, because children with the same rules still
        // need different processors when family or protocol differ. A branch for the single
        // protocol value 6 also opens the port fields for splitting below it.
        if (IsIPv4Address(predicate))
            child->m_ipv6 = false;
        else if (predicate == kPredSrcIPv6 || predicate == kPredDestIPv6)
            child->m_ipv6 = true;
        else if (predicate == kPredProtocol && interval->IsSingle())
            child->m_protocol = static_cast<int>(static_cast<const Interval32*>(interval)->Low());
        else if (predicate == kPredIsIPv6 && interval->IsSingle())
            child->m_ipv6 = static_cast<const Interval32*>(interval)->Low() != 0;

        if (kept && *kept_ids == entry.ids && kept->m_ipv6 == child->m_ipv6 &&
            kept->m_protocol == child->m_protocol) {
            // Marked as not owned, so that the shared child is deleted once, through the branch
            // that built it.
            m_branches.emplace(entry.interval, Branch{kept, false});
            delete child;
            continue;
        }
        // BuildNode edits both vectors, so every child starts from fresh copies.
        std::vector<int> child_preset = preset;
        std::vector<int> child_candidates = candidates;
        child->BuildNode(child_preset, child_candidates);
        m_branches.emplace(entry.interval, Branch{child, true});
        kept = child;
        // The pointer stays valid because entries no longer grows or moves.
        kept_ids = &entry.ids;
    }
}

uint64_t RuleSetTree::CoveredValues() const
{
    uint64_t covered = 0;
    for (const auto& branch : m_branches) {
        // 128-bit intervals report the largest count, which keeps them over the limit for a hash.
        if (branch.first->ValueSize() != 4)
            return UINT64_MAX;
        const Interval32* interval = static_cast<const Interval32*>(branch.first);
        // Summed in 64 bits: a single range over all 32-bit values already counts 2^32.
        covered += uint64_t(interval->High()) - interval->Low() + 1;
    }
    return covered;
}

void RuleSetTree::BuildIndex(int predicate)
{
    MssgProcessor* fast = ProcessorTable::Get(predicate, m_protocol, m_ipv6, true);
    const bool wide = m_processor->GetValueKind() == kValueIPv6;
    const uint64_t covered = CoveredValues();
    // Tested before the entries are added, so the last index allowed may carry the total over the
    // limit.
    const bool budget_left = s_budget_used < kIndexBudget;

    if (fast && !wide && m_processor->Highest() < 256 && budget_left) {
        // One slot for each value from 0 to the highest, so a highest value of 63 gives 64 slots.
        // Null means that no branch holds the value.
        m_direct.assign(m_processor->Highest() + 1, nullptr);
        for (const auto& branch : m_branches) {
            const Interval32* interval = static_cast<const Interval32*>(branch.first);
            for (uint64_t v = interval->Low(); v <= interval->High() && v < m_direct.size(); ++v)
                m_direct[v] = branch.second.child;
        }
        s_budget_used += static_cast<long>(m_direct.size());
        // Replaced together with m_fast, so that the processor and the kind of index it reads stay
        // in step.
        m_processor = fast;
        m_fast = true;
        return;
    }
    // A fast variant that reads the direct table cannot use a hash: it gets the ordered
    // index instead.
    const bool reads_hash = fast && fast->GetFastIndexKind() == MssgProcessor::kHashIndex;
    // A hash stores one entry per covered value, not per branch, hence the limit on the covered
    // count.
    if (reads_hash && covered <= kMaxHashValues &&
        (m_branches.size() >= 4 || (!budget_left && !wide))) {
        m_hash.reserve(kHashBuckets);
        for (const auto& branch : m_branches) {
            const Interval32* interval = static_cast<const Interval32*>(branch.first);
            // The counter has 64 bits, so the loop also ends when the high bound is 0xFFFFFFFF.
            for (uint64_t v = interval->Low(); v <= interval->High(); ++v)
                m_hash[static_cast<uint32_t>(v)] = branch.second.child;
        }
        s_budget_used += static_cast<long>(m_hash.size());
        m_processor = fast;
        m_fast = true;
        return;
    }
    // The key is a branch's high bound. As branches are disjoint, the first key not below a value
    // names the only branch that can hold it, and the stored low bound reveals a gap: with 10-20
    // and 30-40, value 25 finds key 40, but 25 is below 30.
    m_fast = false;
    m_index32.clear();
    m_index128.clear();
    for (const auto& branch : m_branches) {
        if (wide) {
            const Interval128* interval = static_cast<const Interval128*>(branch.first);
            m_index128[interval->High()] =
                IndexEntry<UInt128>{branch.second.child, interval->Low()};
        } else {
            const Interval32* interval = static_cast<const Interval32*>(branch.first);
            m_index32[interval->High()] =
                IndexEntry<uint32_t>{branch.second.child, interval->Low()};
        }
    }
}

RuleSetTree* RuleSetTree::FindExact(uint32_t value) const
{
    // Null for a value that no branch covers.
    auto it = m_hash.find(value);
    return it == m_hash.end() ? nullptr : it->second;
}

void RuleSetTree::DeleteBranches(BranchMap& map)
{
    for (auto& branch : map) {
        // A child shared by several branches is freed only through its owner.
        if (branch.second.owned)
            delete branch.second.child;
        delete branch.first;
    }
    map.clear();
}

void RuleSetTree::Clear(bool delete_rules)
{
    for (auto& branch : m_branches) {
        if (branch.second.owned)
            delete branch.second.child;  // its destructor clears below it
        delete branch.first;
    }
    m_branches.clear();
    // Must run before the tables are cleared, as it reads their sizes. A node fills at most one of
    // the two.
    s_budget_used -= static_cast<long>(m_direct.empty() ? m_hash.size() : m_direct.size());
    m_direct.clear();
    m_hash.clear();
    m_index32.clear();
    m_index128.clear();
    m_fast = false;
    m_processor = nullptr;
    // The children are already gone here, so no node below still points to the rules being
    // deleted.
    if (delete_rules)
        for (Rule* rule : m_rules)
            delete rule;
    m_rules.clear();
    m_filters = 0;
}

// ---------------------------------------------------------------------------------------
// Texts

void RuleSetTree::Dump(Writable* out) const
{
    s_dump_indent += "    ";
    // A leaf prints nothing itself; its rule ids appear in the line that its parent writes for the
    // branch.
    if (!m_branches.empty() && m_processor) {
        const char* name = PredicateDisplayName(m_processor->GetPredicateId());
        const int count = static_cast<int>(m_branches.size());
        if (count == 1)
            out->Printf("%s %s (%d branch)\n", s_dump_indent.c_str(), name, count);
        else if (m_fast)
            out->Printf("%s %s (%d branches in %lu hash)\n", s_dump_indent.c_str(), name, count,
                        static_cast<unsigned long>(CoveredValues()));
        else
            out->Printf("%s %s (%d branches in bst)\n", s_dump_indent.c_str(), name, count);
        for (const auto& branch : m_branches) {
            DumpBranch(out, branch.first, branch.second);
            // A shared child is printed again under each branch that leads to it.
            branch.second.child->Dump(out);
        }
    }
    s_dump_indent.resize(s_dump_indent.size() - 4);
}

void RuleSetTree::DumpBranch(Writable* out, const IntervalIntf* interval,
                             const Branch& branch) const
{
    const RuleSetTree* child = branch.child;
    std::string text = s_dump_indent + " + " + interval->ToString().Text() + " -> {";
    bool first = true;
    for (int id : child->GetRuleIds()) {
        text += (first ? "" : " ") + std::to_string(id);
        first = false;
    }
    text += "} ";
    const char* protocol = child->m_protocol == kProtocolTcp   ? "tcp "
                           : child->m_protocol == kProtocolUdp ? "udp "
                                                               : "";
    // The word "shared" marks a branch that reuses the child of another one.
    out->Printf("%s %s%s%s\n", text.c_str(), protocol, child->m_ipv6 ? "ipv6 " : "",
                branch.owned ? "" : "shared ");
}

void RuleSetTree::DumpRules(Writable* out) const
{
    for (const Rule* rule : m_rules)
        out->Printf("%s\n", rule->ToString().Text());
}

void RuleSetTree::SetTrace(Writable* out, const char* names, bool on)
{
    auto wanted = [names](const MssgProcessor* processor) {
        // A display name must occur in full, with matching case, somewhere in names; a '*' selects
        // all fields.
        return processor && (strchr(names, '*') ||
                             strstr(names, PredicateDisplayName(processor->GetPredicateId())));
    };
    // Processors belong to ProcessorTable and not to this node, so switching the trace affects all
    // nodes that use the same one.
    if (wanted(m_processor))
        m_processor->SetMemberTrace(out, on);
    if (!m_branches.empty()) {
        for (auto& branch : m_branches)
            branch.second.child->SetTrace(out, names, on);
        return;
    }
    // A leaf has no split processor, so the trace goes to its candidate fields, looked up in the
    // same way as Evaluate does.
    for (int id : m_candidates) {
        MssgProcessor* processor = ProcessorTable::Get(id, m_protocol, m_ipv6, m_fast);
        if (wanted(processor))
            processor->SetMemberTrace(out, on);
    }
}

}  // namespace Corvane
