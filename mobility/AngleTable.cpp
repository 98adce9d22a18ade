#include "mobility/AngleTable.h"

#include <cstdio>

#include "config/Options.h"
#include "runtime/Saturate.h"

namespace Corvane {

namespace {

// Keys at or below this value stand for "no entry".
constexpr int kNoEntry = -1000;

}  // namespace

AngleTable::AngleTable(const char* group, const char* prefix, int largest_index)
    : m_group(group), m_prefix(prefix), m_largest_index(largest_index)
{}

void AngleTable::Load(Options* options)
{
    Group* group = options ? options->GetGroup(m_group.c_str()) : nullptr;
    if (!group)
        return;
    std::vector<Entry> entries;
    for (int i = 0; i <= m_largest_index; ++i) {
        char key[64];
        snprintf(key, sizeof key, "%s%d", m_prefix.c_str(), i);
        int value = kNoEntry;
        GetOptionInt(group, key, &value, kNoEntry);
        if (value > kNoEntry)
            entries.insert(entries.begin(), Entry{static_cast<float>(i), static_cast<float>(value)});
    }
    m_entries.swap(entries);
}

bool AngleTable::Lookup(int angle, float& value, float& mid_value) const
{
    if (m_entries.empty())
        return false;
    const float a = static_cast<float>(angle);
    const float first = m_entries.front().value;
    float lower = 0.0f, lower_value = first;
    float upper = 90.0f, upper_value = first;
    int smallest = SaturatingCast<int>(first);
    int largest = smallest;
    for (const Entry& entry : m_entries) {
        if (entry.angle >= lower && entry.angle <= a) {
            lower = entry.angle;
            lower_value = entry.value;
        }
        if (entry.angle <= upper && entry.angle >= a) {
            upper = entry.angle;
            upper_value = entry.value;
        }
        const int whole = SaturatingCast<int>(entry.value);
        if (entry.value < smallest)
            smallest = whole;
        if (entry.value > largest)
            largest = whole;
    }
    // A collapsed bracket (U = L) would divide by zero: the lower value stands.
    if (upper == lower)
        value = lower_value;
    else
        value = (upper_value - lower_value) * (a - lower) / (upper - lower) + lower_value;
    mid_value = static_cast<float>(smallest + (largest - smallest) / 2);
    return true;
}

}  // namespace Corvane
