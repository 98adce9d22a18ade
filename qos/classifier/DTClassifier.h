// DTClassifier: one compiled classifier: the root of its rule set tree (which owns the
// rules), the "default_allow" switch and the service levels per carrier. Built from the
// options by Reload (filter rules, then service rules, then service levels, then the tree);
// Classify gives the service level of a packet, or none when it is denied.
//
// Rules are read from the groups FILTER_RULE_1, FILTER_RULE_2, ... and RULE_1, RULE_2, ...
// (at most 63 of each; each scan stops at the first missing number). Every rule gets the
// next id of the build (filters first); a rule that an earlier one makes unreachable is
// dropped with "Rule [<group>] is not reachable".
//
// Main thread only; the predicate registry is emptied at the start of every build and when
// a classifier is deleted.
#pragma once

#include "qos/classifier/RuleSetTree.h"
#include "qos/classifier/ServiceLevel.h"
#include "runtime/String.h"

namespace Corvane {

struct MssgBuf;
class Options;

class DTClassifier {
public:
    static constexpr int kMaxRulesPerKind = 63;

    DTClassifier();
    ~DTClassifier();
    DTClassifier(const DTClassifier&) = delete;
    DTClassifier& operator=(const DTClassifier&) = delete;

    // Rebuilds from the options; false (message logged) on the first bad rule or service
    // level, leaving what was loaded so far.
    bool Reload(Options* options);
    bool ReloadRules(Options* options, const char* prefix, int kind);
    bool ReloadServiceLevels(Options* options);

    // The service level for the packet, with its carrier in *carrier (0 unless a mesh rule
    // looked the level up in the packet's carrier); null when the packet is denied.
    ServiceLevel* Classify(const MssgBuf* buf, int* carrier);

    // "Star Service Levels:" and the records of carrier 0, then each other carrier's
    // ("Mesh Service Levels:"), each with its local count when hits is given.
    string ServiceLevelReport(const ServiceLevelHits* hits) const;
    // Every service level's hits and every rule's matches to 0.
    void ResetCounters();

    RuleSetTree& Root() { return m_root; }
    const RuleSetTree& Root() const { return m_root; }
    bool DefaultAllow() const { return m_default_allow; }
    const ServiceLevelTable& ServiceLevels() const { return m_levels; }

private:
    ServiceLevel* DefaultLevel();
    void DeleteAll();

    RuleSetTree m_root;
    bool m_default_allow = true;
    ServiceLevelTable m_levels;
    int m_next_rule_id = 1;
};

}  // namespace Corvane
