// Fuzzes the transmit control's console commands ("tx/cli", "tx/freq", "tx/symrate", "tx/pn",
// "tx/cw", "tx/enable", "tx/power", "tx/fsd", "offline", "online", "tx/mod", "tx/ssb",
// "tx/refclk") of each board family on arbitrary argument words. Input: a family byte, then
// commands: a command byte, a word count (0 to 3) and per word a length byte and its bytes.
// The register files live in memory. Nothing may crash or convert out of range; the power
// stays a number within its limits, and a frequency command that prints its usage leaves
// the frequency as it was.
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "FuzzReader.h"
#include "TxFuzzBoard.h"
#include "config/Options.h"
#include "hw/ValueFile.h"
#include "hw/Wait.h"
#include "runtime/Print.h"
#include "runtime/Writable.h"
#include "tx/txconfig/TxConfig.h"
#include "tx/txctrl/OstroTdmaTxCtrl.h"
#include "tx/txctrl/PellamTdmaTxCtrl.h"
#include "tx/txctrl/ZentaTdmaTxCtrl.h"

using namespace Corvane;

namespace {

const char* const kCommands[] = {"tx/cli",    "tx/freq",  "tx/symrate", "tx/pn",   "tx/cw",
                                 "tx/enable", "tx/power", "tx/fsd",     "offline", "online",
                                 "tx/mod",    "tx/ssb",   "tx/refclk"};
constexpr size_t kCommandCount = sizeof kCommands / sizeof kCommands[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = (QuietTxFuzz(), true);
    (void)quiet;
    static Options* options = [] {
        auto* o = new Options();
        o->Parse("[OPTIONS_FILE]\nupstream_product_mode = corvane_tdma\n", true);
        return o;
    }();
    MemoryValueFiles files;
    ValueFiles* previous = SetValueFiles(&files);
    FuzzReader in(data, size);
    {
        uint8_t family = in.U8() % 3;
        std::unique_ptr<TxConfig> config;
        std::unique_ptr<TdmaTxCtrl> control;
        if (family == 0) {
            config = std::make_unique<ZentaTxConfig>(2);
            control = std::make_unique<ZentaTdmaTxCtrl>(nullptr, 31);
        } else if (family == 1) {
            config = std::make_unique<PellamTxConfig>(2);
            control = std::make_unique<PellamTdmaTxCtrl>(nullptr, 31);
        } else {
            config = std::make_unique<OstroTxConfig>(2);
            control = std::make_unique<OstroTdmaTxCtrl>(nullptr, 31);
        }
        control->SetConfig(config.get());
        control->Init();
        control->Reload(options);
        control->AddConsoleCommands();
        CountingSink out;
        for (int round = 0; round < 32 && in.More(); ++round) {
            const char* command = kCommands[in.U8() % kCommandCount];
            ConsoleWords words(in, command, 4);
            int argc = words.Argc();
            char** argv = words.Argv();
            uint32_t frequency = control->GetFrequency();
            size_t before = static_cast<size_t>(out.text_length);
            if (words.Word(0) == "tx/cli") {
                control->CliCommand(out, argc, argv);
            } else if (words.Word(0) == "tx/refclk") {
                if (auto* ostro = dynamic_cast<OstroTdmaTxCtrl*>(control.get()))
                    ostro->RefClkCommand(out, argc, argv);
            } else {
                Check(control->RunCommand(command, out, argc, argv));
            }
            double power = control->GetCurrentPower();
            Check(!std::isnan(power));
            // Within the limits, or the parking power below them while a Zenta control waits.
            Check((power >= control->GetMinPower() && power <= control->GetMaxPower()) ||
                  (family == 0 && power == ZentaTdmaTxCtrl::kParkedPower));
            if (words.Word(0) == "tx/freq" && argc > 1 &&
                static_cast<size_t>(out.text_length) - before == 27)
                Check(control->GetFrequency() == frequency);  // "Usage: tx freq <freq(MHz)>\n"
        }
    }
    SetValueFiles(previous);
    return 0;
}
