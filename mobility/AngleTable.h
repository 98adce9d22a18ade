// AngleTable: whole-number values by angle, 0 to a largest index (90 for every table
// here), read from the numbered keys <prefix><i> of one option group, with linear
// interpolation between the defined angles.
//
// Load reads every key as a decimal integer; a key that is absent or holds -1000 or less
// makes no entry, and a group without any of the keys empties the table. An absent group
// leaves the table as it was.
//
// Lookup (angle): between two defined angles the value is interpolated; above the largest
// defined angle it is that angle's value; below the smallest it is interpolated between
// (0, value of the largest angle) and the smallest entry; when the bracket collapses to
// one angle (an angle below 0 with an entry at 0) the lower value stands. midValue is the
// middle of the smallest and the largest value, in whole numbers. False on an empty table.
//
// Main thread only.
#pragma once

#include <string>
#include <vector>

namespace Corvane {

class Options;

class AngleTable {
public:
    AngleTable(const char* group, const char* prefix, int largest_index);

    void Load(Options* options);
    bool Lookup(int angle, float& value, float& mid_value) const;

    bool IsEmpty() const { return m_entries.empty(); }
    int Count() const { return static_cast<int>(m_entries.size()); }

private:
    struct Entry {
        float angle;
        float value;
    };

    std::string m_group;
    std::string m_prefix;
    int m_largest_index;
    std::vector<Entry> m_entries;  // descending angle
};

}  // namespace Corvane
