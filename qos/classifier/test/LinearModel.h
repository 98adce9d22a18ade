// The plain model of a classifier for differential tests: the rules exactly as configured
// (none dropped as unreachable), tested one after the other in id order with the general
// field processors, under the filter and service-rule decision. It reads the service levels
// from the classifier it is compared with.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "config/Options.h"
#include "messages/MssgBuf.h"
#include "qos/classifier/DTClassifier.h"
#include "qos/classifier/ProcessorTable.h"
#include "qos/classifier/Rule.h"

namespace Corvane {

class LinearModel {
public:
    bool Load(Options* options)
    {
        m_default_allow = true;
        if (const Group* qos = options->GetGroup("QOS")) {
            unsigned int allow = 1;
            GetOptionUInt(qos, "default_allow", &allow, 1);
            m_default_allow = allow != 0;
        }
        int id = 1;
        for (const char* prefix : {"FILTER_RULE", "RULE"}) {
            for (int n = 1; n <= 63; ++n) {
                const Group* group =
                    options->GetGroup((std::string(prefix) + "_" + std::to_string(n)).c_str());
                if (!group)
                    break;
                m_rules.emplace_back(
                    new Rule(prefix[0] == 'F' ? Rule::kFilter : Rule::kService, id++));
                if (!m_rules.back()->Reload(group))
                    return false;
            }
        }
        return true;
    }

    // The rule that decides (null: none), and whether the packet is denied.
    const Rule* Decide(const MssgBuf* buf, bool* denied) const
    {
        bool accepted = false;
        for (const auto& rule : m_rules) {
            if (!Matches(*rule, buf))
                continue;
            if (rule->IsFilter()) {
                if (rule->GetAction() == Rule::kAccept)
                    accepted = true;
                else if (!accepted) {
                    *denied = true;
                    return nullptr;
                }
                continue;
            }
            *denied = !accepted && !m_default_allow;
            return *denied ? nullptr : rule.get();
        }
        *denied = !accepted && !m_default_allow;
        return nullptr;
    }

    // The service level, by the classifier's own table, and its carrier.
    const ServiceLevel* Classify(const DTClassifier& classifier, const MssgBuf* buf,
                                 int* carrier) const
    {
        *carrier = 0;
        bool denied = false;
        const Rule* rule = Decide(buf, &denied);
        if (denied)
            return nullptr;
        const ServiceLevelTable& table = classifier.ServiceLevels();
        const ServiceLevel* fallback = table.at(0)[0].get();
        if (!rule)
            return fallback;
        int lookup = rule->StarLookup() ? 0 : buf->m_carrier_id;
        auto levels = table.find(lookup);
        if (levels == table.end() || !levels->second[rule->ServiceLevelId()])
            return fallback;
        *carrier = lookup;
        return levels->second[rule->ServiceLevelId()].get();
    }

private:
    static bool Matches(const Rule& rule, const MssgBuf* buf)
    {
        for (int id = 0; id < kPredicateCount; ++id) {
            const Rule::IntervalList& intervals = rule.Predicate(id);
            if (intervals.empty())
                continue;
            MssgProcessor* processor = ProcessorTable::Get(id, 0, false, false);
            if (!processor->Extract(buf))
                return false;
            bool any = false;
            for (const auto& interval : intervals)
                any = any || processor->Evaluate(buf, interval.get());
            if (!any)
                return false;
        }
        return true;
    }

    std::vector<std::unique_ptr<Rule>> m_rules;
    bool m_default_allow = true;
};

}  // namespace Corvane
