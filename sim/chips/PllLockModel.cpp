/*
 * Turns writes of the reset file into the value of the lock file, with m_in_reset remembering the
 * last state.
 */
#include "sim/chips/PllLockModel.h"

#include "hw/ProcEntry.h"

namespace Corvane {

PllLockModel::PllLockModel(std::string directory) : m_directory(std::move(directory)) {}

void PllLockModel::AfterWrite(SimulatedValueFiles& files, const std::string& path,
                              const std::string& text)
{
    if (path != m_directory + "reset")
        return;
    uint32_t value = 0;
    if (!ParseValueText(text.c_str(), &value))
        return;
    // Taken before m_in_reset is overwritten, so a 0 without a reset before it changes nothing.
    bool was_in_reset = m_in_reset;
    m_in_reset = value != 0;
    if (m_in_reset)
        files.Store(m_directory + "lock", "0");
    else if (was_in_reset && m_reference)
        files.Store(m_directory + "lock", "1");
}

}  // namespace Corvane
