#include "runtime/Profiling.h"

#include <map>
#include <new>

#include "runtime/Print.h"
#include "runtime/String.h"
#include "runtime/Tick.h"
#include "runtime/Writable.h"

namespace Corvane {
namespace Profiling {

namespace {

struct NameOrder {
    bool operator()(const string& a, const string& b) const { return CStrLess(a.Text(), b.Text()); }
};

using RecordTable = std::map<string, Record*, NameOrder>;

struct State {
    bool enabled = false;
    uint32_t period_start = 0;
    uint32_t period_end = 0;
    RecordTable records;

    ~State() { Clear(); }

    void Clear()
    {
        for (auto& entry : records)
            delete entry.second;
        records.clear();
    }
};

State& TheState()
{
    static State state;
    return state;
}

}  // namespace

void Enable()
{
    State& state = TheState();
    state.enabled = true;
    state.Clear();
    state.period_start = GetTick();
    state.period_end = 0;
}

void Disable()
{
    State& state = TheState();
    state.enabled = false;
    state.period_end = GetTick();
}

void Start(const char* name)
{
    State& state = TheState();
    if (!state.enabled || !name)
        return;
    uint32_t now = GetTick();
    auto it = state.records.find(string(name, false));
    if (it != state.records.end()) {
        Record* record = it->second;
        if (record->m_start_tick != 0) {
            PrintLevel(1, "START ERROR! %s start_tick = %u (re-entry?)\n", name,
                       record->m_start_tick);
            return;
        }
        record->m_start_tick = now;
        return;
    }
    Record* record = new (std::nothrow) Record(now);
    string key(name);  // the table keeps its own copy of the name
    if (!record || (name[0] != '\0' && key.Length() == 0)) {
        delete record;
        PrintLevel(1, "START ERROR: Fail to create record for %s\n", name);
        return;
    }
    state.records.emplace(key, record);
}

void End(const char* name)
{
    State& state = TheState();
    if (!state.enabled || !name)
        return;
    uint32_t now = GetTick();
    auto it = state.records.find(string(name, false));
    if (it == state.records.end()) {
        PrintLevel(1, "END ERROR! No record for %s\n", name);
        return;
    }
    Record* record = it->second;
    if (record->m_start_tick == 0) {
        PrintLevel(1, "END ERROR! Start tick is zero for %s\n", name);
        return;
    }
    uint32_t elapsed = now - record->m_start_tick;
    record->m_total_ms += elapsed;
    record->m_runs += 1;
    if (elapsed > record->m_max_ms)
        record->m_max_ms = elapsed;
    record->m_start_tick = 0;
}

void Report(Writable* sink)
{
    if (!sink)
        return;
    const State& state = TheState();
    uint32_t period =
        state.period_start < state.period_end ? state.period_end - state.period_start : 0;
    if (period != 0)
        sink->Printf("For past %u [msec]\n", period);
    for (const auto& entry : state.records) {
        const Record* record = entry.second;
        sink->Printf("%s: %u [run] %u [max msec] %u [total msec] ", entry.first.Text(),
                     record->m_runs, record->m_max_ms, record->m_total_ms);
        if (period != 0)
            sink->Printf("%.2f%s", record->m_total_ms * 100.0 / period, "%");
        sink->Printf("\n");
    }
}

}  // namespace Profiling
}  // namespace Corvane
