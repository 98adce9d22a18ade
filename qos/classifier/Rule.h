// Classification rules. A rule constrains up to thirteen packet fields (predicate ids, see
// MssgProcessor.h), each to a list of intervals; a packet matches a field when its value
// lies in any of the field's intervals, and matches the rule when it matches every field the
// rule constrains. A filter rule (kind 1) accepts or denies; a service rule (kind 0) names
// the service level of the packets it matches.
//
// Option form of one predicate key: "<operator> <items> [<mask>]", operator EQUAL or
// NOT_EQUAL, items separated by commas: numbers (base detection) or ranges "a-b" of an
// integer field; dotted IPv4 addresses (or "INET;<address>[;<port>]") of an address field.
// A mask applies to every item. The items of an integer field must ascend with gaps; NOT_EQUAL
// takes the complement within the field's range.
//
// Reachability: Dominates says whether one rule makes another unreachable; the loader drops
// a dominated rule. A Deny filter dominates a service rule it covers only while its absolute
// reject byte is set; the loader clears that byte when an earlier Accept filter can match a
// packet the Deny filter matches (they are not disjoint), since such a packet is accepted
// before the Deny filter is reached.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qos/classifier/Interval.h"
#include "qos/classifier/MssgProcessor.h"
#include "runtime/String.h"

namespace Corvane {

class Group;

// The display names of the predicates, by id ("Src Port"); "" out of range.
const char* PredicateDisplayName(int id);

// The set of predicate ids used by the rules loaded since the start of the current
// classifier build, in ascending order. One per process.
class PredicateRegistry {
public:
    static void Clear();
    static void Add(int id);
    static std::vector<int> Ids();
};

class Rule {
public:
    enum Kind { kService = 0, kFilter = 1 };
    enum Action { kDeny = 0, kAccept = 1, kNotMatch = 2, kMatch = 3, kUndefined = 4 };
    using IntervalList = std::vector<std::unique_ptr<IntervalIntf>>;

    Rule(int kind, int id);
    Rule(const Rule&) = delete;
    Rule& operator=(const Rule&) = delete;

    // Loads the rule from its group: "service_level" (service rules, 0..31), the predicate
    // keys in id order through the general processors, "allow" (filter rules). False, with
    // the message logged, when anything is wrong or the rule constrains nothing.
    bool Reload(const Group* group);

    // Adds an interval under a predicate, merging it with an overlapping or adjacent last
    // interval. On success the rule owns the interval; on failure the caller still does.
    bool AddPredicate(int id, IntervalIntf* interval, int kind);
    // Replaces the id's intervals by their complement within the field's range (a list of
    // masked intervals stays: they carry their own sense).
    bool InvertIntervals(int id);

    // For every id listed, this rule's intervals cover the other's (an empty list covers
    // anything).
    bool Covers(const Rule& other, const std::vector<int>& ids) const;
    // Whether this rule makes the other unreachable, judged over the listed ids.
    bool Dominates(const Rule& other, const std::vector<int>& ids) const;
    // Whether no packet can match both rules: some field that both constrain has no value
    // that both accept. Masked intervals count as overlapping anything.
    bool IsDisjoint(const Rule& other) const;

    // The rule's dump ("\trule(filter) id: 1\r\n" ...).
    string ToString() const;

    int Kind() const { return m_kind; }
    bool IsFilter() const { return m_kind == kFilter; }
    int Id() const { return m_id; }
    int GetAction() const { return m_action; }
    int ServiceLevelId() const { return m_service_level; }
    bool StarLookup() const { return m_star_lookup; }
    bool AbsoluteReject() const { return m_absolute_reject; }
    void ClearAbsoluteReject() { m_absolute_reject = false; }
    uint32_t UsedPredicates() const { return m_used; }
    uint32_t Matches() const { return m_matches; }
    void CountMatch() { ++m_matches; }
    void ResetMatches() { m_matches = 0; }
    const IntervalList& Predicate(int id) const { return m_predicates[id]; }

private:
    IntervalList m_predicates[kPredicateCount];
    uint32_t m_used = 0;
    int m_kind;
    int m_id;
    int m_action = kUndefined;
    int m_service_level = -1;
    bool m_star_lookup = true;
    bool m_absolute_reject = true;
    uint32_t m_matches = 0;
};

// Turns the text of one predicate key into intervals of a rule.
class PredicateParser {
public:
    enum Expression { kEqual, kNotEqual, kMalformed, kWrongMask };
    enum Step { kEnd = 0, kItemDone = 1, kSyntaxError = 3 };

    // Splits the text (its first 399 characters, at blanks, tabs and newlines, into at most
    // three words) and classifies it; forgets any previous item.
    Expression Init(const char* text, int kind, MssgProcessor* processor);
    // Converts the next item and adds its interval to the rule.
    int Next(Rule* rule);
    // NOT_EQUAL: the rule's intervals of this predicate are inverted. Always true.
    bool PostProcess(Rule* rule);

private:
    int NextUnsigned(Rule* rule, const char* item);
    int NextIPv4(Rule* rule, const char* item);
    int NextIPv6(Rule* rule, const char* item);
    int Add(Rule* rule, IntervalIntf* interval);

    Expression m_expression = kMalformed;
    int m_kind = 0;
    MssgProcessor* m_processor = nullptr;
    std::vector<std::string> m_items;
    size_t m_next = 0;
    bool m_has_mask = false;
    uint32_t m_mask = 0;
    UInt128 m_mask128;
    bool m_have_previous = false;
    uint32_t m_previous_end = 0;
};

}  // namespace Corvane
