/*
 * Keeps bit 31 of the two count files in step with m_started: a read in the directory before the
 * first start strips the bit, and the write that starts a measurement sets it. Nothing puts
 * m_started back to false, so one start lasts for the model's life.
 */
#include "sim/chips/FastFllModel.h"

#include "hw/ProcEntry.h"

namespace Corvane {
namespace {

constexpr uint32_t kCountMask = 0x3FFFFFFFu;
const char* const kCounters[] = {"fast-fll-ref-count", "fast-fll-fro-count"};

}  // namespace

void FastFllModel::MarkCounts(SimulatedValueFiles& files, bool valid)
{
    for (const char* name : kCounters) {
        const std::string counter = std::string(kDirectory) + name;
        uint32_t count = 0;
        if (!ParseValueText(files.Load(counter).c_str(), &count))
            continue;
        // Bit 30 is dropped either way: a stored 0x80001000 becomes 4096 while not valid.
        files.Store(counter, std::to_string((count & kCountMask) | (valid ? kValid : 0)));
    }
}

void FastFllModel::AfterWrite(SimulatedValueFiles& files, const std::string& path,
                              const std::string& text)
{
    uint32_t value = 0;
    if (path != std::string(kDirectory) + "fast-fll-measure-en" ||
        !ParseValueText(text.c_str(), &value) || value != 1)
        return;
    m_started = true;
    MarkCounts(files, true);
}

void FastFllModel::BeforeRead(SimulatedValueFiles& files, const std::string& path)
{
    if (!m_started && path.compare(0, path.rfind('/') + 1, kDirectory) == 0 &&
        path != std::string(kDirectory) + "fast-fll-measure-en")
        MarkCounts(files, false);
}

}  // namespace Corvane
