// Fuzzes the "rx/" console commands of the DVB-S2 receive control over arbitrary argument
// words, on a Pellam or an Ostro control whose events are answered from the input. Each
// step picks a command, a session (level, debug mode) and up to four words of up to 15
// bytes. The pointing latch may only be 0 or 1 and the state must stay one of the six;
// nothing may overflow or convert out of range.
#include <cstdint>
#include <string>
#include <vector>

#include "RxFuzzControl.h"
#include "runtime/Writable.h"

using namespace Corvane;

namespace {

class NullSink : public Writable {
public:
    int write(const char*, int len) override { return len; }
};

template <class Ctrl>
struct Steps {
    static void Run(FuzzInput& input);
};

template <class Ctrl>
void Steps<Ctrl>::Run(FuzzInput& input)
{
    FuzzRxRig<Ctrl> rig(&input);
    Ctrl& ctrl = rig.ctrl;
    NullSink out;
    int allow = 0;
    static const char* const kWords[] = {"freq", "symrate", "enable", "groundelay", "pointing",
                                         "demod", "snr", "flm", "filters"};
    while (input.More()) {
        uint8_t pick = input.Byte();
        uint8_t session = input.Byte();
        bool admin = session & 1, debug = session & 2;
        std::vector<std::string> words{kWords[pick % 9]};
        int count = input.Byte() % 5;
        for (int i = 0; i < count; ++i) {
            std::string word;
            int length = input.Byte() % 16;
            for (int j = 0; j < length; ++j) {
                char c = static_cast<char>(input.Byte());
                word += c ? c : ' ';
            }
            words.push_back(word);
        }
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(&w[0]);
        int argc = static_cast<int>(argv.size());
        switch (pick % 9) {
        case 0:
            ctrl.FreqCommand(out, argc, argv.data(), admin);
            break;
        case 1:
            ctrl.SymrateCommand(out, argc, argv.data());
            break;
        case 2:
            ctrl.EnableCommand(out, argc, argv.data());
            break;
        case 3:
            ctrl.GroundDelayCommand(out, argc, argv.data());
            break;
        case 4:
            ctrl.PointingCommand(out, argc, argv.data(), allow);
            Check(allow == 0 || allow == 1);
            break;
        case 5:
            ctrl.DemodCommand(out, argc, argv.data(), admin, debug);
            break;
        case 6:
            ctrl.SnrCommand(out, argc, argv.data());
            break;
        case 7:
            ctrl.FlmCommand(out, argc, argv.data());
            break;
        default:
            ctrl.FiltersCommand(out, argc, argv.data());
            break;
        }
        Check(ctrl.GetAcqState() >= DEMOD_INIT && ctrl.GetAcqState() <= NCR_LOCK);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzEitherFamily<Steps>(data, size);
}
