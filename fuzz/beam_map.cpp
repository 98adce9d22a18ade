// Fuzzes the beam map parser: the input, split at NUL bytes, is a whole map followed by
// maplet texts (or further whole maps, each replacing the one before). Every text parses
// or is refused without reading outside it or leaking; each accepted map answers lookups
// over a spread of positions (filling the maplet cache), and every entry a lookup returns
// names a beam.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "mobility/core/BeamMap.h"

using namespace Corvane;

namespace {

void Probe(BeamMap& map)
{
    for (int lat = -90000; lat <= 90000; lat += 7500) {
        for (int lng = -180000; lng <= 180000; lng += 15000) {
            map.latitude = lat;
            map.longitude = lng;
            int found = map.Locate();
            Check(found == 0 || found == 1);
            Check(map.entry_count >= 0 && size_t(map.entry_count) <= map.entries.size());
            if (found)
                for (int i = 0; i < map.entry_count; ++i)
                    Check(map.entries[i].beam != 0);
        }
    }
    map.ComputeInnerBounds(400);
    Check(map.inner_lat_low <= map.inner_lat_high || map.header.lat_end < map.header.lat_start);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> texts(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            texts.emplace_back();
        else
            texts.back() += char(data[i]);
    }
    BeamMap* map = BeamMap::ParseText(texts[0]);
    if (!map)
        return 0;
    Probe(*map);
    for (size_t t = 1; t < texts.size(); ++t) {
        // A maplet gives the map back; a further whole map replaces it.
        BeamMap* next = BeamMap::ParseText(texts[t]);
        if (next && next != map) {
            delete map;
            map = next;
        }
        Probe(*map);
    }
    delete map;
    return 0;
}
