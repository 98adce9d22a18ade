// Fuzzes the SCPC transmit control's console commands ("tx/channel-config" first, then
// "tx/freq", "tx/symrate", "tx/pn", "tx/cw", "tx/enable", "tx/iqoffset", "tx/power",
// "tx/stats", "tx/tpcblocks", "inroute_list", the Zenta "tx/band", "tx/alcdac", "tx/atten",
// "tx/powermode\t", "tx/ssb", and "tx/cli") of each board family on arbitrary words.
// Input: a family byte, then commands: a command byte, a word count (0 to 15) and per word
// a length byte and its bytes. The register files live in memory. Nothing may crash or
// convert out of range; the power stays within its limits, and a frequency command that
// prints its usage leaves the frequency as it was.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "FuzzReader.h"
#include "TxFuzzBoard.h"
#include "config/Options.h"
#include "hw/ModemRole.h"
#include "hw/ValueFile.h"
#include "hw/Wait.h"
#include "runtime/Print.h"
#include "runtime/Writable.h"
#include "tx/txconfig/TxConfig.h"
#include "tx/txctrl/OstroScpcTxCtrl.h"
#include "tx/txctrl/PellamScpcTxCtrl.h"
#include "tx/txctrl/ZentaScpcTxCtrl.h"

using namespace Corvane;

namespace {

class Transmitting : public ModemRoleSource {
public:
    bool HasAlc() const override { return true; }
    bool IsTransmitRole() const override { return true; }
};

const char* const kCommands[] = {"tx/channel-config", "tx/freq",   "tx/symrate",    "tx/pn",
                                 "tx/cw",             "tx/enable", "tx/iqoffset",   "tx/power",
                                 "tx/stats",          "tx/tpcblocks", "inroute_list", "tx/band",
                                 "tx/alcdac",         "tx/atten",  "tx/powermode\t", "tx/ssb",
                                 "tx/cli"};
constexpr size_t kCommandCount = sizeof kCommands / sizeof kCommands[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Transmitting role;
    static bool quiet = (QuietTxFuzz(), SetModemRoleSource(&role), true);
    (void)quiet;
    static Options* options = [] {
        auto* o = new Options();
        o->Parse("[OPTIONS_FILE]\nupstream_product_mode = corvane_scpc\n", true);
        return o;
    }();
    MemoryValueFiles files;
    ValueFiles* previous = SetValueFiles(&files);
    FuzzReader in(data, size);
    {
        uint8_t family = in.U8() % 3;
        std::unique_ptr<TxConfig> config;
        std::unique_ptr<ScpcTxCtrl> control;
        if (family == 0) {
            config = std::make_unique<ZentaTxConfig>(1);
            control = std::make_unique<ZentaScpcTxCtrl>(nullptr, 31);
        } else if (family == 1) {
            config = std::make_unique<PellamTxConfig>(1);
            control = std::make_unique<PellamScpcTxCtrl>(nullptr, 31);
        } else {
            config = std::make_unique<OstroTxConfig>(1);
            control = std::make_unique<OstroScpcTxCtrl>(nullptr, 31);
        }
        control->SetConfig(config.get());
        control->Init();
        control->Reload(options);
        control->AddConsoleCommands();
        CountingSink out;
        for (int round = 0; round < 32 && in.More(); ++round) {
            const char* command = kCommands[in.U8() % kCommandCount];
            ConsoleWords words(in, command, 16);
            int argc = words.Argc();
            char** argv = words.Argv();
            uint32_t frequency = control->GetFrequency();
            size_t before = static_cast<size_t>(out.text_length);
            if (words.Word(0) == "tx/cli")
                control->CliCommand(out, argc, argv);
            else
                control->RunCommand(command, out, argc, argv);
            double power = control->GetTxPower();
            Check(!std::isnan(power));
            // Within the limits, or the parking power below them while a Zenta control waits.
            Check((power >= control->GetMinPower() && power <= control->GetConfiguredMaxPower()) ||
                  (family == 0 && power == ZentaScpcTxCtrl::kParkedPower));
            if (words.Word(0) == "tx/freq" && argc > 1 &&
                static_cast<size_t>(out.text_length) - before == 27)
                Check(control->GetFrequency() == frequency);  // "Usage: tx freq <freq(MHz)>\n"
        }
    }
    SetValueFiles(previous);
    return 0;
}
