#include "devices/CpldLedObject.h"

#include "hw/ProcEntry.h"

namespace Corvane {
namespace {

constexpr char kFrontDir[] = "/proc/cpld/led/front/";
const char* const kFiles[CpldLedObject::kLeds] = {
    "tx",  "rx1",   "status", "crypto", "network", "temperature",
    "fan", nullptr, nullptr,  nullptr,  nullptr,
};

}  // namespace

const char* CpldLedObject::FileOf(int index)
{
    return Valid(index) ? kFiles[index] : nullptr;
}

void CpldLedObject::SetState(int index, int value)
{
    if (!Valid(index))
        return;
    m_override[index] = false;
    m_stored[index] = value;
    WriteState(index, value);
}

void CpldLedObject::SetStateTemporary(int index, int value)
{
    if (!Valid(index))
        return;
    WriteState(index, value);
    m_override[index] = true;
}

void CpldLedObject::WriteState(int index, int value)
{
    if (!Valid(index))
        return;
    m_written[index] = value;
    if (const char* file = kFiles[index])
        ProcEntry(file).Set(kFrontDir, static_cast<uint32_t>(value));
}

int CpldLedObject::GetState(int index)
{
    return Valid(index) ? m_written[index] : 0;
}

bool CpldLedObject::IsOverridden(int index) const
{
    return Valid(index) && m_override[index];
}

int CpldLedObject::GetStoredState(int index) const
{
    return Valid(index) ? m_stored[index] : 0;
}

}  // namespace Corvane
