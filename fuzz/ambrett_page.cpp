// Fuzzes the decoder's statistics page ("rx/ambrett") and its counter events over
// arbitrary register values: every register file read answers the next four input bytes
// as an unsigned number, a MODCOD file the next 20 input bytes as they are (0 once the input
// runs out). The page must always run to its last section, whatever the values.
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzCheck.h"
#include "FuzzQuiet.h"
#include "hw/EventBlock.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"
#include "hw/ValueFile.h"
#include "hw/Wait.h"
#include "runtime/Print.h"
#include "runtime/Writable.h"
#include "rx/ambrett/AmbrettConfig.h"
#include "rx/ambrett/AmbrettCtrl.h"

using namespace Corvane;

namespace {

class InputFiles : public ValueFiles {
public:
    InputFiles(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    int Read(const char* path, void* buffer, size_t size) override
    {
        if (strstr(path, "/mc/")) {
            size_t n = 0;
            for (; n < size && m_at < m_size; ++n)
                static_cast<uint8_t*>(buffer)[n] = m_data[m_at++];
            return static_cast<int>(n);
        }
        uint32_t value = 0;
        for (int i = 0; i < 4 && m_at < m_size; ++i)
            value = (value << 8) | m_data[m_at++];
        std::string text = std::to_string(value);
        size_t n = text.size() < size ? text.size() : size;
        memcpy(buffer, text.data(), n);
        return static_cast<int>(n);
    }
    int Write(const char*, const void*, size_t size, bool) override { return static_cast<int>(size); }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// Keeps the page's text.
class PageSink : public Writable {
public:
    int write(const char* data, int len) override
    {
        text.append(data, static_cast<size_t>(len));
        return len;
    }
    std::string text;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = (SilenceLogs(), SetWaitHook([](unsigned) {}), true);
    (void)quiet;
    InputFiles files(data, size);
    ValueFiles* previous = SetValueFiles(&files);
    {
        ZentaAmbrettConfig config(36);
        ZentaAmbrettCtrl ctrl(nullptr, 36);
        ctrl.SetAmbrettConfig(&config);
        ctrl.Init();
        PageSink out;
        const char* words[] = {"ambrett"};
        ctrl.PrintStatistics(out, 1, const_cast<char**>(words));
        Check(out.text.find("\n-- PCI --\r\n") != std::string::npos);
        for (int i = 0; i < 20; ++i)
            ctrl.PeriodicWork();
        EventBlock block;
        Check(ctrl.HandleEvent(E_Event_GetAmbrCrcErrCnt, block.Data()));
        Check(ctrl.HandleEvent(E_Event_GetAmbrettNcr, block.Data()));
        Check(block.Get(Slots::kByte0) == 1);
    }
    SetValueFiles(previous);
    return 0;
}
