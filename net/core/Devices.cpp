// The forwarding half of the packet driver framework.
#include "net/core/Devices.h"

namespace Corvane {
namespace Devices {

int Driver::HandleMask(uint32_t)
{
    return 0;
}

uint8_t* Driver::AllocateRxBuffer(uint32_t size, uint32_t alignment, uint32_t offset)
{
    return m_interface ? m_interface->AllocateRxBuffer(size, alignment, offset) : nullptr;
}

void Driver::FreeRxBuffer(uint8_t* data)
{
    if (m_interface)
        m_interface->FreeRxBuffer(data);
}

void Driver::ReceivePacket(uint8_t* data, uint32_t length)
{
    if (m_interface)
        m_interface->ReceivePacket(data, length);
}

uint8_t* Driver::DequeueTxPacket(PullRequest* request, uint32_t* length)
{
    return m_interface ? m_interface->DequeueTxPacket(request, length) : nullptr;
}

void Interface::EnableDriverWrite(int value)
{
    if (m_driver)
        m_driver->EnableWrite(value);
}

}  // namespace Devices
}  // namespace Corvane
