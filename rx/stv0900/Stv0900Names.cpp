#include "rx/stv0900/Stv0900Names.h"

#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

namespace Corvane {
namespace {

const char* const kNames[kStvEntryCount] = {
#include "rx/stv0900/Stv0900Names.inc"
};

ProcEntry* Entries()
{
    // Built on first use and kept for the whole process (never destroyed: the records may
    // be reached from other static destructors' logs).
    static ProcEntry* entries = [] {
        auto* table = static_cast<ProcEntry*>(::operator new(sizeof(ProcEntry) * kStvEntryCount));
        for (int i = 0; i < kStvEntryCount; ++i)
            new (&table[i]) ProcEntry(kNames[i]);
        return table;
    }();
    return entries;
}

const std::unordered_map<std::string, int>& ChipIndex()
{
    static const auto* index = [] {
        auto* map = new std::unordered_map<std::string, int>;
        for (int i = 0; i < kStvChipEntries; ++i) {
            const char* slash = strchr(kNames[i], '/');
            map->emplace(slash ? slash + 1 : kNames[i], i);
        }
        return map;
    }();
    return *index;
}

}  // namespace

const char* StvEntryName(int index)
{
    return index >= 0 && index < kStvEntryCount ? kNames[index] : "";
}

ProcEntry* StvEntry(int index)
{
    return index >= 0 && index < kStvEntryCount ? &Entries()[index] : nullptr;
}

int StvIndexOf(const char* chip_name)
{
    if (!chip_name)
        return -1;
    const auto& index = ChipIndex();
    auto it = index.find(chip_name);
    return it == index.end() ? -1 : it->second;
}

}  // namespace Corvane
