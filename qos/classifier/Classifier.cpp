#include "qos/classifier/Classifier.h"

#include <cstdlib>
#include <string>

#include "messages/MssgBuf.h"
#include "qos/classifier/DTClassifier.h"
#include "runtime/Writable.h"

namespace Corvane {

namespace {

constexpr int kTraceLevel = 5;
const char* const kOwner = "Classifier";

const ParamDefinition kStatsDefinitions[] = {
    {"filtered_dpackets", ParamValue::Integer(0)},
};

}  // namespace

Classifier::Classifier() : ::Protocol(string(kOwner)), m_stats(1, m_stats_values, kStatsDefinitions)
{
    m_stats.Reset();
}

Classifier::~Classifier()
{
    if (ClassifierPool* pool = ClassifierPool::Instance(false))
        ClassifierPool::Release(pool, &m_entry);
}

bool Classifier::Reload(Options* options)
{
    m_stats.Reset();
    m_hits.clear();
    m_default_hits = 0;
    ClassifierPool* pool = ClassifierPool::Instance(true);
    if (!ClassifierPool::DTClassifierPtr::GetClassifier(pool, &m_entry, options))
        return false;
    TracePrintf(&m_trace, kTraceLevel, "Get classifier 0X%lX(%d)\n",
                AddressNumber(m_entry.classifier), m_entry.count);
    return true;
}

bool Classifier::PushDown(MssgBuf* buf)
{
    if (!buf)
        return false;
    if (DTClassifier* classifier = m_entry.classifier) {
        int carrier = 0;
        ServiceLevel* level = classifier->Classify(buf, &carrier);
        if (!level) {
            TracePrintf(&m_trace, kTraceLevel, "packet denied\n");
            m_stats.Increment(0);
            MssgBuf::Release(buf, kOwner);
            return true;
        }
        level->CountHit();
        auto hits = m_hits.try_emplace(carrier).first;  // zeroed on the carrier's first packet
        ++hits->second[level->ServiceId()];
        if (!m_trace.IsEmpty())
            m_trace.PrintfLevel(kTraceLevel, "Matched service level \n %s\n",
                                level->ToString().Text());
        level->Apply(buf);
    } else {
        ServiceLevel::ApplyNone(buf);
        ++m_default_hits;
    }
    if (!m_lower)
        return false;
    return m_lower->PushDown(buf);
}

void Classifier::Command(Writable* out, int argc, const char* const* argv)
{
    const std::string word = argc > 0 ? argv[0] : "";
    if (word == "rules")
        ShowRules(out);
    else if (word == "dtree")
        ShowTree(out);
    else if (word == "dtrace")
        SwitchTrace(out, argc - 1, argv + 1);
    else if (word == "reset")
        ResetCounters();
    else if (word == "pool")
        ShowPool(out, argc - 1, argv + 1);
    else
        out->Printf("Usage: rules|dtree|dtrace {* | mssg proc's names}|reset|pool");
}

void Classifier::ShowRules(Writable* out)
{
    out->Printf("Filtered packets: %d\r\n\n", static_cast<int>(FilteredPackets()));
    DTClassifier* classifier = m_entry.classifier;
    if (!classifier) {
        out->Printf("Classifier has not been built yet. Default service level is used and hit "
                    "by %u times\n",
                    m_default_hits);
        return;
    }
    out->Printf("%s", classifier->ServiceLevelReport(&m_hits).Text());
    out->Printf("QoS Rules (Default Allow: %s)\n",
                classifier->DefaultAllow() ? "Accept" : "Reject");
    for (const Rule* rule : classifier->Root().Rules())
        out->Printf("%s\n", rule->ToString().Text());
}

void Classifier::ShowTree(Writable* out)
{
    DTClassifier* classifier = m_entry.classifier;
    if (!classifier) {
        out->Printf("classification tree has not been created yet\n");
        return;
    }
    out->Printf("classifier at @0X%lX with reference count: %d\n", AddressNumber(classifier),
                m_entry.count);
    if (classifier->Root().HasBranches())
        classifier->Root().Dump(out);
    else
        classifier->Root().DumpRules(out);
}

void Classifier::SwitchTrace(Writable* out, int argc, const char* const* argv)
{
    std::string names = argc > 0 ? "" : "*";
    for (int i = 0; i < argc; ++i)
        names += (i > 0 ? " " : "") + std::string(argv[i]);
    bool on = false;
    if (m_trace.FindMember(out)) {
        m_trace.RemoveMember(out);
        out->Printf("classifier trace off\n");
    } else {
        m_trace.AddMember(kTraceLevel, out);
        out->Printf("classifier trace on\n");
        on = true;
    }
    if (DTClassifier* classifier = m_entry.classifier)
        classifier->Root().SetTrace(out, names.c_str(), on);
    else
        out->Printf("classification tree has not been created yet\n");
}

void Classifier::ResetCounters()
{
    m_stats.Reset();
    if (DTClassifier* classifier = m_entry.classifier)
        classifier->ResetCounters();
    m_hits.clear();
    m_default_hits = 0;
}

void Classifier::ShowPool(Writable* out, int argc, const char* const* argv)
{
    ClassifierPool* pool = ClassifierPool::Instance(true);
    if (argc != 1) {
        out->Printf("list | num");
        return;
    }
    auto line = [out](int number, const ClassifierPool::DTClassifierPtr& entry) {
        out->Printf("Classifier %d: Address at 0X%lX,  Reference Count = %d\n", number,
                    AddressNumber(entry.classifier), entry.count);
    };
    const std::string word = argv[0];
    if (word == "list") {
        int number = 0;
        for (const auto& entry : pool->Entries())
            line(number++, entry.second);
        return;
    }
    const int wanted = atoi(argv[0]);
    int number = 0;
    for (const auto& entry : pool->Entries()) {
        if (number == wanted) {
            line(number, entry.second);
            out->Printf("Classifier is built from: \n%s\n", entry.first.c_str());
            return;
        }
        ++number;
    }
    out->Printf("Classifier %d does not exists\n", wanted);
}

}  // namespace Corvane
