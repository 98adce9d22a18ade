#include "config/InitReload.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/Print.h"

namespace Corvane {

namespace {

// Head of the registry. A plain pointer is zero before any constructor runs, so objects
// may register during static initialisation.
InitReload* s_head = nullptr;

void PrintObjects(const std::vector<InitReload*>& objects)
{
    for (InitReload* object : objects) {
        const char* dependencies = object->GetDependencies();
        PrintLevel(0, "Class %s Depends on :%s\n", object->GetName(),
                   dependencies ? dependencies : "");
    }
}

}  // namespace

InitReload::InitReload(const char* name, const char* dependencies)
    : m_next(s_head), m_name(name), m_dependencies(dependencies)
{
    s_head = this;
}

InitReload::~InitReload()
{
    for (InitReload** link = &s_head; *link; link = &(*link)->m_next) {
        if (*link == this) {
            *link = m_next;
            break;
        }
    }
}

bool InitReload::Init(Timer::Manager*)
{
    return true;
}

bool InitReload::Reload(Options*)
{
    return true;
}

bool InitReload::ReloadConsolidated(bool)
{
    return true;
}

InitReload* InitReload::First()
{
    return s_head;
}

bool InitReload::DependenciesMet(InitReload* const* resolved, unsigned count) const
{
    const char* name = m_dependencies;
    for (;;) {
        const char* comma = strchr(name, ',');
        size_t length = comma ? static_cast<size_t>(comma - name) : strlen(name);
        bool found = false;
        for (unsigned i = 0; i < count && !found; ++i) {
            const char* other = resolved[i]->m_name;
            found = other && strlen(other) == length && memcmp(other, name, length) == 0;
        }
        if (!found)
            return false;
        if (!comma)
            return true;
        name = comma + 1;
    }
}

bool InitReload::InitAll(Timer::Manager* manager)
{
    std::vector<InitReload*> pending;
    for (InitReload* object = s_head; object; object = object->m_next)
        pending.push_back(object);

    std::vector<InitReload*> resolved;
    resolved.reserve(pending.size());
    while (!pending.empty()) {
        size_t before = resolved.size();
        std::vector<InitReload*> waiting;
        for (InitReload* object : pending) {
            if (!object->m_dependencies ||
                object->DependenciesMet(resolved.data(), resolved.size()))
                resolved.push_back(object);
            else
                waiting.push_back(object);
        }
        std::reverse(waiting.begin(), waiting.end());
        pending.swap(waiting);
        if (resolved.size() == before && !pending.empty())
            break;
    }

    // The registry becomes the resolved order (without the unresolved objects on failure).
    s_head = nullptr;
    for (auto it = resolved.rbegin(); it != resolved.rend(); ++it) {
        (*it)->m_next = s_head;
        s_head = *it;
    }
    for (InitReload* object : pending)
        object->m_next = nullptr;

    if (!pending.empty()) {
        PrintLevel(0, "FATAL:missing or circular dependencies!\n"
                      " Dependencies were successfully resolved for the following:\n");
        PrintObjects(resolved);
        PrintLevel(0, "Missing or Circular dependencies among the following:\n");
        PrintObjects(pending);
        return false;
    }

    for (InitReload* object = s_head; object; object = object->m_next) {
        if (!object->Init(manager)) {
            PrintLevel(0, "Failed to initialize %s", object->m_name);
            return false;
        }
    }
    return true;
}

bool InitReload::ReloadAll(Options* options, bool flag)
{
    for (InitReload* object = s_head; object; object = object->m_next) {
        if (!object->Reload(options)) {
            PrintLevel(0, "Failed to Reload %s", object->m_name);
            return false;
        }
    }
    for (InitReload* object = s_head; object; object = object->m_next) {
        if (!object->ReloadConsolidated(flag)) {
            PrintLevel(0, "Failed to Reload Consolidated%s", object->m_name);
            return false;
        }
    }
    return true;
}

}  // namespace Corvane
