#include "hw/fpga/BDRing.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "hw/CharDevice.h"
#include "runtime/ByteOrder.h"
#include "runtime/Print.h"

namespace Corvane {

using namespace Fpga;

bool BDRing::Setup(CharDevice& device, uint32_t kind, const BDRingInfo& info)
{
    m_buffer_size = info.buffer_size;
    m_count = info.descriptor_count;
    BDMapRequest request{kind, 0, 0, 0, 0};
    if (device.Ioctl(IOCTL_RX_MAP_REQUEST, &request) < 0) {
        PrintLevel(0, "Error Mmapping ring \n");
        return false;
    }
    size_t length = kind == kMapDescriptors
                        ? size_t(info.descriptor_count) * info.ring_count * kDescBytes
                        : size_t(info.buffer_size) * info.descriptor_count;
    errno = 0;
    void* address = length ? device.Map(length, off_t(request.offset)) : nullptr;
    if (address == nullptr) {
        if (errno)
            PrintLevel(0, "MMAP Error: %s\n", strerror(errno));
        else
            PrintLevel(0, "Error Mmapping ring \n");
        return false;
    }
    m_owned = true;
    if (kind == kMapDescriptors) {
        m_descriptors = address;
        m_descriptors_length = length;
        m_read_index = 0;
    } else {
        m_buffers = address;
        m_buffers_length = length;
    }
    return true;
}

void BDRing::Release(CharDevice& device)
{
    if (m_owned && m_buffers && device.Unmap(m_buffers, m_buffers_length) != 0)
        PrintLevel(0, " \n Failed to unmap the buffers \n ");
    if (m_owned && m_descriptors && device.Unmap(m_descriptors, m_descriptors_length) != 0)
        PrintLevel(0, " \n Failed to unmap the bds \n ");
    m_descriptors = m_buffers = nullptr;
    m_descriptors_length = m_buffers_length = 0;
    m_owned = false;
    m_read_index = 0;
}

void BDRing::Attach(void* descriptors, size_t descriptors_length, void* buffers,
                    size_t buffers_length, uint16_t buffer_size, uint16_t count)
{
    m_descriptors = descriptors;
    m_descriptors_length = descriptors_length;
    m_buffers = buffers;
    m_buffers_length = buffers_length;
    m_owned = false;
    m_buffer_size = buffer_size;
    m_count = count;
    m_read_index = 0;
}

volatile uint32_t* BDRing::Descriptor(uint32_t index) const
{
    if (m_descriptors == nullptr || index >= m_count ||
        size_t(index + 1) * kDescBytes > m_descriptors_length)
        return nullptr;
    return static_cast<volatile uint32_t*>(m_descriptors) + size_t(index) * kDescWords;
}

bool BDRing::Ready() const
{
    volatile uint32_t* descriptor = Descriptor(m_read_index);
    return descriptor && (descriptor[kDescStatus] & kDescReadyBits) == kDescReadyBits;
}

void BDRing::GiveBack(volatile uint32_t* descriptor, uint32_t status, uint32_t length_word)
{
    descriptor[kDescLength] = (length_word & ~kDescLengthMask) | m_buffer_size;
    std::atomic_thread_fence(std::memory_order_release);
    descriptor[kDescStatus] = (status & ~kDescReadyBits) | kDescGivenBack;
    m_read_index = m_read_index + 1 >= m_count ? 0 : m_read_index + 1;
}

int BDRing::RingRead(uint8_t* destination, uint32_t capacity)
{
    volatile uint32_t* descriptor = Descriptor(m_read_index);
    if (descriptor == nullptr)
        return 0;
    uint32_t status = descriptor[kDescStatus];
    if ((status & kDescReadyBits) != kDescReadyBits)
        return 0;
    std::atomic_thread_fence(std::memory_order_acquire);
    uint32_t length_word = descriptor[kDescLength];
    uint32_t buffer_word = descriptor[kDescBuffer];

    uint32_t n = length_word & kDescLengthMask;
    if (n > capacity)
        n = capacity;
    uint32_t base = uint32_t(reinterpret_cast<uintptr_t>(m_buffers));
    uint32_t offset = buffer_word - base;  // modulo 2^32
    if (m_buffers == nullptr || offset > m_buffers_length || n > m_buffers_length - offset) {
        GiveBack(descriptor, status, length_word);
        return kRefused;
    }
    StoreBe32(destination, n);
    memcpy(destination + 4, static_cast<const uint8_t*>(m_buffers) + offset, n);
    GiveBack(descriptor, status, length_word);
    return int(n + 4);
}

}  // namespace Corvane
