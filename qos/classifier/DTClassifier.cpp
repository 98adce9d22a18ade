#include "qos/classifier/DTClassifier.h"

#include <new>

#include "config/Options.h"
#include "messages/MssgBuf.h"
#include "runtime/Print.h"

namespace Corvane {

DTClassifier::DTClassifier() = default;

DTClassifier::~DTClassifier()
{
    DeleteAll();
}

void DTClassifier::DeleteAll()
{
    m_levels.clear();
    PredicateRegistry::Clear();
    m_root.Clear(true);
}

bool DTClassifier::Reload(Options* options)
{
    if (!options) {
        PrintLevel(2, "DTClassifier::Reload(), options is null!\n");
        return false;
    }
    DeleteAll();
    m_default_allow = true;
    m_next_rule_id = 1;
    if (const Group* qos = options->GetGroup("QOS")) {
        unsigned int allow = 1;
        GetOptionUInt(qos, "default_allow", &allow, 1);
        m_default_allow = allow != 0;
    }
    if (!ReloadRules(options, "FILTER_RULE", Rule::kFilter) ||
        !ReloadRules(options, "RULE", Rule::kService) || !ReloadServiceLevels(options))
        return false;
    m_root.SetDefaultAllow(m_default_allow);
    m_root.Build();
    return true;
}

bool DTClassifier::ReloadRules(Options* options, const char* prefix, int kind)
{
    for (int n = 1; n <= kMaxRulesPerKind; ++n) {
        string name = string::Format("%s_%d", prefix, n);
        const Group* group = options->GetGroup(name.Text());
        if (!group)
            return true;
        Rule* rule = new (std::nothrow) Rule(kind, m_next_rule_id++);
        if (!rule) {
            PrintLevel(0, "DTClassifier::ReloadRules(%s), new Rule failed!\n", name.Text());
            return false;
        }
        if (!rule->Reload(group)) {
            delete rule;
            PrintLevel(0, "DTClassifier::ReloadRules(%s) failed!\n", name.Text());
            return false;
        }
        // A Deny filter lets packets through to later rules when an earlier Accept filter
        // can take some of the packets it matches.
        if (rule->IsFilter() && rule->GetAction() == Rule::kDeny && rule->AbsoluteReject()) {
            for (const Rule* listed : m_root.Rules()) {
                if (listed->IsFilter() && listed->GetAction() == Rule::kAccept &&
                    listed->Id() < rule->Id() && !listed->IsDisjoint(*rule)) {
                    rule->ClearAbsoluteReject();
                    break;
                }
            }
        }
        if (!m_root.AddRule(rule, PredicateRegistry::Ids(), true)) {
            PrintLevel(0, "Rule [%s] is not reachable\n", name.Text());
            delete rule;
        }
    }
    return true;
}

bool DTClassifier::ReloadServiceLevels(Options* options)
{
    Dlist<Group*> groups;
    options->FindGroups("SERVICE_LEVEL", groups, true, false);
    for (Group* group : groups) {
        std::unique_ptr<ServiceLevel> level(new (std::nothrow) ServiceLevel);
        if (!level) {
            PrintLevel(0, "DTClassifier::Reload(), new ServiceLevel failed!\n");
            return false;
        }
        if (!level->Reload(group)) {
            PrintLevel(0, "DTClassifier::Reload [%s] ServiceLevel failed!\n", group->GetName());
            return false;
        }
        const int carrier = level->CarrierId();
        if (carrier < 0) {
            PrintLevel(0, "DTClassifier::Reload [%s], carrier_id = %d < 0\n", group->GetName(),
                       carrier);
            return false;
        }
        std::unique_ptr<ServiceLevel>& slot = m_levels[carrier][level->ServiceId()];
        if (slot) {
            PrintLevel(2,
                       "DTClassifier::Reload [%s], duplicate service level for carrier_id = %d, "
                       "sl_id = %d\n",
                       group->GetName(), carrier, level->ServiceId());
            return false;
        }
        slot = std::move(level);
    }
    std::unique_ptr<ServiceLevel>& fallback = m_levels[0][0];
    if (!fallback) {
        fallback.reset(new (std::nothrow) ServiceLevel);
        if (!fallback) {
            PrintLevel(0, "DTClassifier::Reload(), new ServiceLevel failed\n");
            return false;
        }
    }
    return true;
}

ServiceLevel* DTClassifier::DefaultLevel()
{
    auto carrier = m_levels.find(0);
    return carrier == m_levels.end() ? nullptr : carrier->second[0].get();
}

ServiceLevel* DTClassifier::Classify(const MssgBuf* buf, int* carrier)
{
    *carrier = 0;
    RuleSetTree* node = &m_root;
    while (node->HasBranches()) {
        MssgProcessor* processor = node->Processor();
        RuleSetTree* child = processor->Extract(buf) ? processor->GetChild(node) : nullptr;
        if (!child)
            return m_default_allow ? DefaultLevel() : nullptr;  // no branch takes the packet
        node = child;
    }
    bool denied = false;
    const Rule* rule = node->MatchRules(buf, m_default_allow, &denied);
    if (!rule)
        return denied ? nullptr : DefaultLevel();
    const int level = rule->ServiceLevelId();
    const int lookup = rule->StarLookup() ? 0 : buf->m_carrier_id;
    auto levels = m_levels.find(lookup);
    if (levels != m_levels.end() && levels->second[level]) {
        *carrier = lookup;
        return levels->second[level].get();
    }
    return DefaultLevel();
}

string DTClassifier::ServiceLevelReport(const ServiceLevelHits* hits) const
{
    auto local = [hits](int carrier, int slot) {
        if (!hits)
            return -1;
        auto it = hits->find(carrier);
        return it == hits->end() ? 0 : it->second[slot];
    };
    auto records = [&local](string& text, int carrier, const ServiceLevelArray& levels) {
        for (int slot = 0; slot < ServiceLevel::kLevels; ++slot) {
            if (!levels[slot])
                continue;
            text.Append(levels[slot]->ToString().Text());
            int count = local(carrier, slot);
            if (count >= 0)
                text.AppendFormat("\t\tlocal number of hits: %d\n", count);
        }
    };
    string text("Star Service Levels:\r\n");
    auto star = m_levels.find(0);
    if (star != m_levels.end())
        records(text, 0, star->second);
    for (const auto& carrier : m_levels) {
        if (carrier.first == 0)
            continue;
        bool any = false;
        for (const auto& level : carrier.second)
            any = any || level;
        if (!any)
            continue;
        text.Append("\nMesh Service Levels:\r\n");
        text.AppendFormat("Carrier id %d Service levels:\r\n", carrier.first);
        records(text, carrier.first, carrier.second);
    }
    return text;
}

void DTClassifier::ResetCounters()
{
    for (auto& carrier : m_levels)
        for (auto& level : carrier.second)
            if (level)
                level->ResetHits();
    m_root.ResetMatches();
}

}  // namespace Corvane
