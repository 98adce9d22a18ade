// Fuzzes the STV0900 demodulator control's measurement and lock events over arbitrary
// register values: every file the control reads answers the next four input bytes as an
// unsigned number (0 once the input runs out). The initialisation takes its chip id, symbol
// rate, roll-off and clock divider from the input too, so the master clock may be any value
// (or 0 when no initialisation ran). Nothing may overflow, divide by zero or convert out of
// range; the answers that have a fixed range are checked.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "FuzzCheck.h"
#include "config/Options.h"
#include "config/PVDID.h"
#include "hw/EventBlock.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"
#include "hw/ValueFile.h"
#include "hw/Wait.h"
#include "runtime/Print.h"
#include "rx/stv0900/Stv0900Config.h"
#include "rx/stv0900/Stv0900Ctrl.h"
#include "rx/stv0900/Stv0900Events.h"

using namespace Corvane;

namespace {

// Value files held in memory: reads take the input, writes are kept and read back.
class InputFiles : public ValueFiles {
public:
    InputFiles(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    int Read(const char* path, void* buffer, size_t size) override
    {
        std::string text;
        auto it = m_written.find(path);
        if (it != m_written.end()) {
            text = it->second;
        } else {
            uint32_t value = 0;
            for (int i = 0; i < 4 && m_at < m_size; ++i)
                value = (value << 8) | m_data[m_at++];
            text = std::to_string(value);
        }
        size_t n = text.size() < size ? text.size() : size;
        memcpy(buffer, text.data(), n);
        return static_cast<int>(n);
    }
    int Write(const char* path, const void* data, size_t size, bool) override
    {
        // The chip's own state files keep changing: only what the program sets as a
        // configuration is read back (the clock divider), so the rest stays fuzzed.
        if (strstr(path, "M_DIV"))
            m_written[path] = std::string(static_cast<const char*>(data), size);
        return static_cast<int>(size);
    }
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
    std::map<std::string, std::string> m_written;
};

int Quiet(int, const char*, va_list)
{
    return 0;
}
void NoWait(unsigned) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = (SetPrintLevelHook(Quiet), SetWaitHook(NoWait), true);
    (void)quiet;
    InputFiles files(data, size);
    ValueFiles* previous = SetValueFiles(&files);
    {
        Stv0900Config config(43, "/proc/stv0900/rx1/", "/proc/stv0900/aa/");
        Stv0900Ctrl ctrl(nullptr, 43, 6);
        ctrl.SetConfig(&config);
        ctrl.Init();
        uint8_t mode = files.Byte();
        // Half the inputs run with both filters (the Ostro family's default).
        static Options* ostro = [] {
            auto* options = new Options();
            std::string text = "[OPTIONS_FILE]\ndid = " +
                               std::to_string(static_cast<int>(PVDID(41234, 146).getDID())) + "\n";
            options->Parse(text.c_str(), true);
            return options;
        }();
        static Options* other = [] {
            auto* options = new Options();
            options->Parse("[MODEM_PARAMETERS]\nrx_symrate = 1000000\n", true);
            return options;
        }();
        ctrl.Reload(mode & 2 ? ostro : other);
        if (mode & 1) {
            EventBlock init;
            uint32_t rate = 0;
            for (int i = 0; i < 4; ++i)
                rate = (rate << 8) | files.Byte();
            init.Set(StvInitEvent::kSymbolRate, static_cast<int32_t>(rate));
            init.Set(StvInitEvent::kAcm, files.Byte());
            uint32_t bits = 0;
            for (int i = 0; i < 4; ++i)
                bits = (bits << 8) | files.Byte();
            float rolloff;
            memcpy(&rolloff, &bits, sizeof rolloff);
            init.Set(StvInitEvent::kRollOff, rolloff);
            ctrl.HandleEvent(E_Event_FESTV0900Init, init.Data());
        }
        const int events[] = {
            E_Event_GetCarFreq2Val,      E_Event_GetCarFreq1Val,  E_Event_SetCarFreq1Val,
            E_Event_GetDemodLockTime,    E_Event_FESTV0900Status, E_Event_FESTV0900CarrierGetSNR,
            E_Event_FESTV0900GetSymRate, E_Event_GetPLFrameLock,
        };
        for (int round = 0; round < 4; ++round) {
            for (int event : events) {
                EventBlock block;
                uint32_t in = 0;
                for (int i = 0; i < 4; ++i)
                    in = (in << 8) | files.Byte();
                block.Set(Slots::kWord0, in);
                Check(ctrl.HandleEvent(event, block.Data()));
                if (event == E_Event_FESTV0900Status || event == E_Event_GetPLFrameLock)
                    Check(block.Get(Slots::kByte0) <= 1);
                if (event == E_Event_FESTV0900CarrierGetSNR && ctrl.Chipset()) {
                    int32_t cn = block.Get(StvSnrEvent::kCn);
                    Check(cn >= -100 && cn <= 1000);
                }
            }
        }
    }
    SetValueFiles(previous);
    return 0;
}
