// Fuzzes the board calibration loaders: arbitrary XML into each family's tree loader, then
// every lookup on whatever was loaded. Lookups must never fault, whatever the records hold
// (equal keys, extreme values, empty sets); the Ostro step count stays within 0..47 and
// Pellam's second attenuator within 0..63 under the second algorithm.
#include <cstdarg>
#include <cstdint>
#include <string>

#include "config/xml/TreeOptions.h"
#include "fuzz/FuzzCheck.h"
#include "runtime/Print.h"
#include "tx/calibration/OstroBoardCalibration.h"
#include "tx/calibration/PellamBoardCalibration.h"
#include "tx/calibration/ZentaBoardCalibration.h"

using namespace Corvane;

namespace {

// Drops the output of the Print calls below, which would otherwise be repeated for each input.
int Silent(int, const char*, va_list)
{
    return 0;
}

// Covers both ends of the unsigned range and 1049999999, one below a round 50 MHz step, to hit the
// edges between neighbouring records.
const unsigned kFrequencies[] = {0u,          950000000u,  1000000000u, 1049999999u,
                                 1650000000u, 2000000000u, 4294967295u};
const double kPowers[] = {-100.0, -10.0, 0.0, 7.5, 40.0};

// The result of Load is not looked at, so the lookups also run on a set that stayed empty. Their
// answers are ignored: this pass only shows that they return.
void Zenta(const TreeOptions* tree)
{
    ZentaBoardCalibration cal;
    cal.Load(tree);
    cal.Print();
    for (unsigned f : kFrequencies) {
        for (bool high : {false, true}) {
            int q = 0, i = 0, alc = 0, atten = 0, max = 0, min = 0, phase = 0, gain = 0;
            cal.ComputeCarrierSuppression(f, &q, &i, high);
            cal.FindAlcDac(f, high);
            cal.InterpolateFloatAtFrequency(f, high);
            cal.GetBracketingValues(f, high, &max, &min);
            cal.ComputePhaseGainImbalance(f, &phase, &gain);
            for (double p : kPowers) {
                cal.ComputeAtten(f, p, &alc, &atten, false, high, 8);
                cal.ComputeAtten(f, p, &alc, &atten, true, high, 0);
                cal.ComputeAlcAtten(f, p, &alc, &atten, false, high);
                cal.ComputeAlcAtten(f, p, &alc, &atten, true, high);
                // The power is passed here as an integer in hundredths: 7.5 becomes 750 and -100.0
                // becomes -10000.
                cal.InterpolateAtFrequency(f, static_cast<int>(p * 100), high);
                cal.LookupPowerSetting(f, high, static_cast<int>(p * 100), 0);
            }
        }
    }
}

// The plain carrier-suppression and phase/gain lookups (Pellam and Ostro).
void PlainLookups(BCalibration& cal, unsigned f)
{
    // These outputs are short, while the Zenta lookup of the same name fills ints.
    short q = 0, i = 0;
    int phase = 0, gain = 0;
    cal.ComputeCarrierSuppression(f, &q, &i);
    cal.ComputePhaseGainImbalance(f, &phase, &gain);
}

void Pellam(const TreeOptions* tree)
{
    PellamBoardCalibration cal;
    cal.Load(tree);
    cal.Print();
    // Both algorithms run on the same loaded records; only the switch changes between passes.
    for (bool algorithm2 : {false, true}) {
        cal.SetCalAlgo(algorithm2);
        for (unsigned f : kFrequencies) {
            PlainLookups(cal, f);
            for (double p : kPowers) {
                for (int mod : {0, 2, 6, 9}) {
                    int a1 = 0, a2 = 0;
                    cal.ComputeAtten(f, p, &a1, &a2, mod);
                    // The bound holds for the second algorithm only, so the first passes whatever
                    // a2 is. The first attenuator a1 is not checked in either case.
                    Check(!algorithm2 || (a2 >= 0 && a2 <= 63));
                }
            }
        }
    }
    cal.GetModError(2);
}

void Ostro(const TreeOptions* tree)
{
    OstroBoardCalibration cal;
    cal.Load(tree);
    for (unsigned f : kFrequencies) {
        PlainLookups(cal, f);
        for (double p : kPowers) {
            for (int band : {0, 1, 2}) {
                // Starting at 0 keeps the range check valid when a lookup finds nothing and leaves
                // the output alone.
                int steps = 0;
                bool half = false;
                cal.ComputeAtten(static_cast<double>(f), p, &steps, &half, 2, band);
                Check(steps >= 0 && steps <= 47);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The comma expression installs the hook once, on the first input, and yields true for the
    // static.
    static bool quiet = (SetPrintLevelHook(Silent), true);
    (void)quiet;
    std::string text(reinterpret_cast<const char*>(data), size);
    TreeOptions tree;
    string error;
    // Going through c_str() cuts the text at its first NUL byte, so bytes after it do not reach
    // the XML parser.
    if (!ParseXmlText(&tree, string(text.c_str()), error))
        return 0;
    // All three families read the same tree through a const pointer, so each also meets records
    // meant for another.
    Zenta(&tree);
    Pellam(&tree);
    Ostro(&tree);
    return 0;
}
