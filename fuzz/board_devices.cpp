// Fuzzes the board's housekeeping devices and the front-panel LED object: a board of a model
// the input picks (103, 128, 139, 132 or 146) and its serial number; then a run of events,
// each to one of the controls (fan, HDLC address, antenna pointer, both outdoor units,
// transmit power, both PLLs, both crypt blocks, SCPC return LFO and FLL, group-delay
// monitor) with a block of input bytes or none, and LED operations. Every register file reads
// the next input word (the LNB regulator's vsel within its 4 bits) until the program writes
// it. Properties: a control answers exactly its own events; flags answer 0 or 1; the LNB
// voltage is 0 or 12 to 27 V; the LFO offset moves by at most its limit and the clock error
// stays within +-65536 ppb; the HDLC address fits 16 bits, the LNB select 4 bits, a PLL
// select 1 bit; an LED reads back the value last written.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "FuzzReader.h"
#include "config/BoardIdentity.h"
#include "devices/CommonDevices.h"
#include "devices/CpldLedObject.h"
#include "devices/CryptDevice.h"
#include "devices/GdCompMonitorDevice.h"
#include "devices/OduDevice.h"
#include "devices/PllDevice.h"
#include "devices/ScpcDevices.h"
#include "devices/TxPowerDevice.h"
#include "hw/DeviceIds.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"
#include "hw/ValueFile.h"
#include "hw/Wait.h"
#include "runtime/Print.h"
#include "runtime/Timer.h"

using namespace Corvane;

namespace {

// Register files in memory: a file not yet written reads the next input word (as a number,
// or as 16 raw bytes for the known-answer texts); a written one reads back what was written.
class InputFiles : public ValueFiles {
public:
    explicit InputFiles(FuzzReader& in) : m_in(in) {}

    int Read(const char* path, void* buffer, size_t size) override
    {
        std::string text;
        auto it = m_written.find(path);
        if (it != m_written.end()) {
            text = it->second;
        } else if (strstr(path, "kat-text")) {
            for (int i = 0; i < 16; ++i)
                text.push_back(static_cast<char>(m_in.U8()));
        } else if (strstr(path, "0-0008/vsel")) {
            text = std::to_string(m_in.U32() & 0xF);  // the regulator's 4-bit field
        } else {
            text = std::to_string(m_in.U32());
        }
        size_t n = std::min(text.size(), size);
        memcpy(buffer, text.data(), n);
        return static_cast<int>(n);
    }
    int Write(const char* path, const void* data, size_t size, bool) override
    {
        std::string text(static_cast<const char*>(data), size);
        std::string name(path);
        auto ends = [&](const char* tail) {
            size_t n = strlen(tail);
            return name.size() >= n && name.compare(name.size() - n, n, tail) == 0;
        };
        if (ends("/hdlc/address"))
            Check(std::stoul(text) <= 0xFFFF);
        if (ends("0-0008/vsel"))
            Check(std::stoul(text) <= 15);
        if (ends("/select"))
            Check(text == "0" || text == "1");
        m_written[name] = text;
        return static_cast<int>(size);
    }

private:
    FuzzReader& m_in;
    std::map<std::string, std::string> m_written;
};

class FuzzManager : public Timer::Manager {
public:
    FuzzManager() : Manager("fuzz", 2) {}
    bool Reschedule() override { return true; }
};

int Quiet(int, const char*, va_list)
{
    return 0;
}
void NoWait(unsigned) {}

const char* const kIdentityItems[] = {"model_number", "serial_number", "sub_functional_id"};
std::string s_root;

void RemoveRoot()
{
    for (const char* item : kIdentityItems)
        unlink((s_root + "/proc/board_info/" + item).c_str());
    rmdir((s_root + "/proc/board_info").c_str());
    rmdir((s_root + "/proc").c_str());
    rmdir(s_root.c_str());
}

// The board's identity files under a system root of this run's own, removed at exit.
void LoadIdentity(int model, uint32_t serial)
{
    if (s_root.empty()) {
        char dir[] = "/tmp/fuzz-board-devices-XXXXXX";
        Check(mkdtemp(dir) != nullptr);
        s_root = dir;
        setenv("SORVIK_SYSROOT", dir, 1);
        mkdir((s_root + "/proc").c_str(), 0755);
        mkdir((s_root + "/proc/board_info").c_str(), 0755);
        atexit(RemoveRoot);
    }
    const std::string& root = s_root;
    auto put = [](const std::string& path, const std::string& text) {
        FILE* f = fopen(path.c_str(), "w");
        Check(f != nullptr);
        fputs(text.c_str(), f);
        fclose(f);
    };
    put(root + "/proc/board_info/model_number", std::to_string(model) + "\n");
    put(root + "/proc/board_info/serial_number", std::to_string(serial) + "\n");
    put(root + "/proc/board_info/sub_functional_id", model == 146 ? "1\n" : "0\n");
    LoadBoardIdentity();
}

struct Control {
    int id;
    std::vector<int> events;  // empty: the crypt block's catalogue
    std::unique_ptr<Interface> control;
};

bool Listed(const Control& c, int event)
{
    if (c.events.empty())
        return CryptCtrl::Handles(event);
    return std::find(c.events.begin(), c.events.end(), event) != c.events.end();
}

// The LEDs the object keeps: the seven with a file, the second receiver and the board power.
bool LedKept(int index)
{
    return (index >= 0 && index <= 6) || index == kLedSecondRx || index == kLedBoardPower;
}

const int kFlagAnswers[] = {
    E_Event_IsFanOk,          E_Event_AreAllFansOk,  E_Event_GetTxIflDC,
    E_Event_GetRxIflDC,       E_Event_GetRxIfl10MHz, E_Event_GetTxExternalDisable,
    E_Event_GetTxIfl10MHz,    E_Event_GetLnbTone,    E_Event_GetTxAccSyncEnable,
    E_Event_ScpcGtLFOAvbility};
const int kKeyExports[] = {82, 83, 84, 169, 348, 442, 443};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = (SetPrintLevelHook(Quiet), SetWaitHook(NoWait), true);
    (void)quiet;
    FuzzReader in(data, size);
    const int models[] = {103, 128, 139, 132, 146};
    int model = models[in.U8() % 5];
    LoadIdentity(model, in.U32() & 0x3FFFF);
    int board = PlatformFamilyOfModel(model);

    InputFiles files(in);
    ValueFiles* previous = SetValueFiles(&files);
    {
        FuzzManager manager;
        std::vector<Control> controls;
        auto add = [&](int id, std::vector<int> events, std::unique_ptr<Interface> control) {
            control->Init();
            control->Reload(nullptr);
            controls.push_back({id, std::move(events), std::move(control)});
        };
        const std::vector<int> odu = {376, 377, 378, 379, 380, 381, 382, 383, 384, 385,
                                      386, 387, 388, 407, 412, 413, 426, 427, 428};
        add(DEV_COMMON_FAN, {16, 238, 239, 240}, std::make_unique<FanCtrl>(nullptr, 11, board));
        add(DEV_COMMON_HDLC, {396, 397}, std::make_unique<HdlcCtrl>(nullptr, 12, board));
        add(DEV_COMMON_ANTENNA, {16, 398},
            std::make_unique<AntennaPointerCtrl>(nullptr, 13, board));
        add(DEV_TX_ODU, odu, std::make_unique<OduCtrl>(nullptr, DEV_TX_ODU, board));
        add(DEV_RX1_ODU, odu, std::make_unique<OduCtrl>(nullptr, DEV_RX1_ODU, board));
        add(DEV_TX_POWER, {123, 313, 314, 315, 340},
            std::make_unique<TxPowerCtrl>(nullptr, DEV_TX_POWER, board));
        add(DEV_TX_PLL, {53, 93, 119, 120}, std::make_unique<PllCtrl>(nullptr, DEV_TX_PLL, board));
        add(DEV_RX1_PLL, {53, 93, 119, 120},
            std::make_unique<PllCtrl>(nullptr, DEV_RX1_PLL, board));
        add(DEV_TX_CRYPT, {}, std::make_unique<CryptCtrl>(nullptr, DEV_TX_CRYPT, board));
        add(DEV_RX1_CRYPT, {}, std::make_unique<CryptCtrl>(nullptr, DEV_RX1_CRYPT, board));
        add(DEV_TX_LFO, {299, 300, 301, 308, 336, 337},
            std::make_unique<ScpcRtnLFOCtrl>(nullptr, DEV_TX_LFO, board));
        add(DEV_TX_SCPCFLL, {16},
            std::make_unique<SoftwareScpcFllCtrl>(nullptr, DEV_TX_SCPCFLL, board));
        add(DEV_RX1_GDC, {16, 266},
            std::make_unique<GdCompMonitorCtrl>(nullptr, DEV_RX1_GDC, board));
        auto* lfo = static_cast<ScpcRtnLFOCtrl*>(controls[10].control.get());
        int32_t limit = -1;

        CpldLedObject leds;
        int written[CpldLedObject::kLeds] = {};
        uint8_t key[512];

        for (int step = 0; step < 64 && in.More(); ++step) {
            uint8_t kind = in.U8();
            if (kind % 8 == 7) {  // an LED operation
                int index = static_cast<int8_t>(in.U8()) % 13;
                int value = in.I32();
                switch (kind / 8 % 3) {
                case 0:
                    leds.SetState(index, value);
                    break;
                case 1:
                    leds.SetStateTemporary(index, value);
                    break;
                default:
                    leds.WriteState(index, value);
                    break;
                }
                if (LedKept(index))
                    written[index] = value;
                for (int i = -1; i <= 12; ++i)
                    Check(leds.GetState(i) == (LedKept(i) ? written[i] : 0));
                continue;
            }
            Control& c = controls[in.U8() % controls.size()];
            int event;
            if (kind & 1) {
                event = static_cast<int>(in.U32() % (kMaxEventId + 2));
            } else if (c.events.empty()) {
                do
                    event = static_cast<int>(in.U32() % (kMaxEventId + 1));
                while (!CryptCtrl::Handles(event) && in.More());
            } else {
                event = c.events[in.U8() % c.events.size()];
            }
            EventBlock block;
            uint8_t* raw = static_cast<uint8_t*>(block.Data());
            for (size_t i = 0; i < EventBlock::kSize; ++i)
                raw[i] = in.U8();
            // Pointer slots carry what a sender puts there: the manager, or a key buffer
            // at least as long as any length the crypt block takes.
            if (event == E_Event_SetMgr)
                block.Set(ManagerEvent::kManager,
                          kind & 2 ? static_cast<Timer::Manager*>(&manager) : nullptr);
            if (std::find(std::begin(kKeyExports), std::end(kKeyExports), event) !=
                std::end(kKeyExports)) {
                for (uint8_t& b : key)
                    b = in.U8();
                block.Set(KeyExport::kKey, static_cast<const uint8_t*>(key));
            }
            bool with_block = kind & 4;  // else no block, which reads as zeros
            if (c.id == DEV_TX_LFO && event == E_Event_ScpcSetLFOlimit)
                limit = with_block ? block.Get(Slots::kInt0) : 0;
            int32_t before = lfo->GetOffset();
            bool handled = c.control->HandleEvent(event, with_block ? block.Data() : nullptr);
            Check(handled == Listed(c, event));
            if (!handled || !with_block)
                continue;
            if (std::find(std::begin(kFlagAnswers), std::end(kFlagAnswers), event) !=
                std::end(kFlagAnswers))
                Check(block.Get(Slots::kByte0) <= 1);
            if (event == E_Event_GetLnbVoltage) {
                uint32_t volts = block.Get(Slots::kWord0);
                Check(volts == 0 || (volts >= 12 && volts <= 27));
            }
            if (c.id == DEV_TX_LFO && event == E_Event_ScpcCalculteLocalOff) {
                int64_t moved = static_cast<int64_t>(lfo->GetOffset()) - before;
                Check(limit < 0 || (moved <= limit && moved >= -static_cast<int64_t>(limit)));
                Check(block.Get(Slots::kInt2) == lfo->GetOffset());
            }
            Check(lfo->GetPpb() >= -ScpcRtnLFOCtrl::kMaxPpb &&
                  lfo->GetPpb() <= ScpcRtnLFOCtrl::kMaxPpb);
        }
    }
    SetValueFiles(previous);
    return 0;
}
