#include "qos/classifier/ClassifierPool.h"

#include <cstdint>
#include <new>

#include "config/Options.h"
#include "qos/classifier/DTClassifier.h"
#include "runtime/Print.h"

namespace Corvane {

namespace {

constexpr int kTraceLevel = 5;
constexpr size_t kBuckets = 193;
constexpr size_t kTextRoom = 2000;

// The keys of a service level that change what classification writes into a packet.
const char* const kServiceLevelKeys =
    "service_level_id\ncarrier_id\nvirtual_remote_id\nTOS_MARK\naccelerate\nstar_only\n"
    "trigger_wakeup\nfast_path_address\n";

void AppendGroups(std::string& text, Options* options, const char* prefix, const char* filter)
{
    Dlist<Group*> groups;
    options->FindGroups(prefix, groups, true, false);
    for (const Group* group : groups) {
        string formatted;
        group->Format(formatted, filter, "\n");
        text += formatted.Text();
    }
}

}  // namespace

unsigned long AddressNumber(const void* object)
{
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(object));
}

ClassifierPool::DTClassifierPtr::~DTClassifierPtr() = default;

size_t ClassifierPool::TextHash::operator()(const std::string& text) const
{
    size_t h = 0;
    for (unsigned char c : text)
        h = h * 5 + c;
    return h;
}

ClassifierPool::ClassifierPool() : m_entries(kBuckets) {}

ClassifierPool* ClassifierPool::Instance(bool create)
{
    static ClassifierPool* pool = nullptr;
    if (!pool && create)
        pool = new ClassifierPool;
    return pool;
}

std::string ClassifierPool::OptionsText(Options* options)
{
    std::string text;
    text.reserve(kTextRoom);
    unsigned int allow = 1;
    GetOptionUInt(options->GetGroup("QOS"), "default_allow", &allow, 1);
    text += string::Format("[%s]\n%s = %d\n", "QOS", "default_allow", allow != 0 ? 1 : 0).Text();
    AppendGroups(text, options, "FILTER_RULE", nullptr);
    AppendGroups(text, options, "RULE", nullptr);
    AppendGroups(text, options, "SERVICE_LEVEL", kServiceLevelKeys);
    return text;
}

void ClassifierPool::Release(ClassifierPool* pool, ClassifierPoolEntry* entry)
{
    auto it = pool->m_entries.find(entry->text);
    if (it == pool->m_entries.end())
        return;
    if (--it->second.count <= 0) {
        delete it->second.classifier;
        pool->m_entries.erase(it);
    }
    *entry = ClassifierPoolEntry();
}

bool ClassifierPool::DTClassifierPtr::GetClassifier(ClassifierPool* pool,
                                                    ClassifierPoolEntry* entry, Options* options)
{
    std::string text = OptionsText(options);
    if (text == entry->text) {
        TracePrintf(&pool->m_trace, kTraceLevel, "Reuse classifiers\n");
        return true;
    }
    TracePrintf(&pool->m_trace, kTraceLevel, "Option changed\n");
    Release(pool, entry);

    auto found = pool->m_entries.find(text);
    if (found != pool->m_entries.end()) {
        DTClassifierPtr& shared = found->second;
        ++shared.count;
        TracePrintf(&pool->m_trace, kTraceLevel, "reuse classifier 0X%lX(%d)\n",
                    AddressNumber(shared.classifier), shared.count);
        *entry = ClassifierPoolEntry{text, shared.classifier, shared.count};
        return true;
    }

    DTClassifier* classifier = new (std::nothrow) DTClassifier;
    if (!classifier) {
        Print("DTClassifierPtr::GetClassifier: no enough memory\n");
        return false;
    }
    if (!classifier->Reload(options)) {
        Print("DTClassifierPtr::GetClassifier: failed to Reload\n");
        delete classifier;
        return false;
    }
    auto inserted = pool->m_entries.emplace(text, DTClassifierPtr());
    if (!inserted.second) {
        delete classifier;
        return false;
    }
    DTClassifierPtr& added = inserted.first->second;
    added.classifier = classifier;
    added.count = 1;
    TracePrintf(&pool->m_trace, kTraceLevel, "Insert new classifier 0X%lX(%d)\n",
                AddressNumber(classifier), 1);
    *entry = ClassifierPoolEntry{text, classifier, 1};
    return true;
}

}  // namespace Corvane
