// The port and switch console commands on arbitrary words, on the simulated board: every
// handler must answer without crashing, and the chip's VLAN table must keep VLAN 1 and only
// ids 1..4095.
//
// Input: a port count byte, then commands: a byte choosing the handler, a byte giving the
// word count, then words of up to 15 bytes (a length byte, the bytes).
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "console/test/MemorySession.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzReader.h"
#include "runtime/MiiRegisterTable.h"
#include "sim/smi/SmiBoardMii.h"
#include "switch/PortCtrl.h"
#include "switch/SwitchCtrl.h"

using namespace Corvane;
using namespace Corvane::Marvell;

namespace {

struct Board {
    Board()
    {
        setenv("SORVIK_SYSROOT", "/nonexistent-fuzz-board", 1);
        mii = std::make_unique<SmiBoardMii>(SimulatedMii());
        mii->Install(nullptr);
        port = std::make_unique<PortCtrl>("ixp0");
        port->Init();
    }
    std::unique_ptr<SmiBoardMii> mii;
    std::unique_ptr<PortCtrl> port;
};

using Handler = int (*)(void*, Console::Session*, int, char**);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Board board;
    FuzzReader in(data, size);
    SwitchCtrl control(in.U8() % 13, "ixp1");
    const bool up = control.Init();
    Console::MemorySession session;
    void* const portContext = board.port.get();
    const struct {
        Handler handler;
        void* context;
    } handlers[] = {
        {PortCtrl::StatusCommand, portContext}, {PortCtrl::SetCommand, portContext},
        {PortCtrl::ResetCommand, portContext},  {SwitchCtrl::StatusCommand, &control},
        {SwitchCtrl::VlansCommand, &control},   {SwitchCtrl::PvidCommand, &control},
        {SwitchCtrl::FwmapCommand, &control},   {SwitchCtrl::PowerCommand, &control},
        {SwitchCtrl::ParamsCommand, &control},
    };
    for (int step = 0; in.More() && step < 32; ++step) {
        const auto& h = handlers[in.U8() % 9];
        const int count = 1 + in.U8() % 5;
        std::vector<std::string> words;
        for (int w = 0; w < count; ++w) {
            std::string word;
            for (int n = in.U8() % 16; n > 0; --n)
                word.push_back(static_cast<char>(in.U8() | 1));  // no NUL inside a word
            words.push_back(word);
        }
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(&word[0]);
        h.handler(h.context, &session, count, argv.data());
        session.Take();
    }
    if (up) {
        uint16_t vid = 0;
        char letters[16];
        bool hasOne = false;
        while (control.GetSwitch()->GetNextVlan(&vid, letters) == 0) {
            Check(vid >= 1 && vid <= 4095);
            hasOne |= vid == 1;
        }
        Check(hasOne);
    }
    return 0;
}
