// Fuzzes the beam selector over fuzzed maps and positions: the input is a latitude and a
// longitude (big-endian micro-degrees, any value) followed by a map text. The selector is
// reloaded with three beams named as the maps usually name theirs, the map installed, the
// fix given (the check runs), then the gain and cell-value queries and a check out of the
// network. Nothing may read outside the map, and a gain answer must come from the map's
// own power range.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzQuiet.h"
#include "fuzz/FuzzReader.h"
#include "mobility/BeamSelector.h"
#include "mobility/GPS.h"
#include "mobility/MapHandler.h"
#include "mobility/core/BeamMap.h"
#include "runtime/EventReport.h"
#include "runtime/ModemReset.h"

using namespace Corvane;

namespace {

const char kOptions[] =
    "[MOBILE]\nis_mobile = 1\n[BEAMS]\nmaxbeam = 3\nbeam_1 = a\nbeam_2 = b\nbeam_3 = c\n"
    "[Satellite:1]\nlongitude = 0\n[Satellite:2]\nlongitude = 90\n[Satellite:3]\n"
    "longitude = 270\n";

Options* FuzzOptions()
{
    static Options* options = [] {
        SilenceLogs();
        SetReportEventSink([](int, int, const char*, va_list) {});
        SetModemResetHandler([](int) {});
        // Switches write the beam state file: keep it in a directory of our own.
        static char dir[] = "/tmp/fuzz-beam-XXXXXX";
        Check(mkdtemp(dir) != nullptr);
        setenv("CORVANE_ROOT", dir, 1);
        Options* parsed = new Options();
        Check(parsed->Parse(kOptions, true));
        GetBeamSelector().Init(nullptr);
        return parsed;
    }();
    return options;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Options* options = FuzzOptions();
    FuzzReader reader(data, size);
    const int latitude = reader.I32();
    const int longitude = reader.I32();
    const std::string text(reinterpret_cast<const char*>(data) + (size < 8 ? size : 8),
                           size < 8 ? 0 : size - 8);

    BeamSelector& selector = GetBeamSelector();
    selector.ResetForTest();
    selector.SetMapRequester([](int, int, int, int) {});
    GetGPS().ResetForTest();
    unlink(BeamStatePath().c_str());
    selector.Reload(options);
    selector.ReloadConsolidated(false);

    BeamMap* map = BeamMap::ParseText(text);
    delete MapHandler::s_CurrentMap;
    MapHandler::s_CurrentMap = map;
    BeamMap::SetLastWholeMap(map);
    if (map)
        map->ComputeInnerBounds(400);
    selector.OnMapAvailable();
    GetGPS().SetGPS(latitude, longitude, 0, 0, true);

    int map_gain = 0, mid_gain = 0;
    float gain = 0.0f, mid = 0.0f;
    if (selector.GetMapGain(map_gain, mid_gain, gain, mid)) {
        Check(map != nullptr);
        Check(mid_gain == map->MidGain());
    }
    for (int n = 1; n <= 2; ++n) {
        const int value = selector.GetMapCellValue(n);
        Check(value >= 0 && value <= 256);
    }
    selector.CheckBeam(true);
    Check(selector.SatelliteElevation(static_cast<float>(latitude / 1e6),
                                      static_cast<float>(longitude / 1e6)) <= 90);

    MapHandler::s_CurrentMap = nullptr;
    BeamMap::SetLastWholeMap(nullptr);
    delete map;
    return 0;
}
