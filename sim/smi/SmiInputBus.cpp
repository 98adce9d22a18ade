#include "sim/smi/SmiInputBus.h"

#include "runtime/ByteOrder.h"

namespace Corvane {

bool SmiInputBus::Read(uint8_t, uint8_t, uint32_t* value)
{
    ++m_reads;
    if (m_size - m_offset < 2)
        return false;
    *value = LoadBe16(m_data + m_offset);
    m_offset += 2;
    return true;
}

bool SmiInputBus::Write(uint8_t, uint8_t, uint16_t)
{
    ++m_writes;
    return true;
}

}  // namespace Corvane
