// FPGA receive buffers into the receive shim: the input is the byte run the driver
// delivers (records of a 4-byte big-endian length and the packet). Every record delivered
// must be one of the input's, in order; no buffer may be lost.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "messages/MssgBuf.h"
#include "net/core/DeviceShim.h"
#include "runtime/ByteOrder.h"
#include "runtime/Print.h"

using namespace Corvane;

namespace {

int Silent(int, const char*, va_list)
{
    return 0;
}
int SilentPlain(const char*, va_list)
{
    return 0;
}

uint32_t Allocated()
{
    return MssgBuf::TotalCount() - MssgBuf::FreeCount();
}

// Compares what comes up with the records of the input, in order.
class Checker : public ::Protocol {
public:
    Checker(const uint8_t* data, size_t size)
        : Protocol(string("checker", false)), m_data(data), m_size(size)
    {}
    bool PushUp(MssgBuf* buf) override
    {
        if (m_at + 4 > m_size)
            abort();
        uint32_t n = LoadBe32(m_data + m_at);
        if (n != buf->m_length || m_at + 4 + n > m_size ||
            memcmp(buf->Data(), m_data + m_at + 4, n) != 0)
            abort();
        m_at += 4 + n;
        MssgBuf::Release(buf, "checker");
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

constexpr uint32_t kHeadroom = 64;
constexpr uint32_t kAlignment = 16;
// The most a receive buffer holds whatever its address: the driver never delivers more.
constexpr size_t kLargestDelivery = MssgBuf::kDataSize - kHeadroom - (kAlignment - 1);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetPrintHook(SilentPlain);
    SetPrintLevelHook(Silent);
    if (size > kLargestDelivery)
        return 0;
    uint32_t before = Allocated();
    {
        FPGAShim shim("sat0-rx1", kHeadroom, 128);
        Checker checker(data, size);
        shim.SetUpper(&checker);
        uint8_t* area = shim.AllocateRxBuffer(uint32_t(size), kAlignment, 0);
        if (!area)
            abort();
        memcpy(area, data, size);
        shim.ReceivePacket(area, uint32_t(size));
    }
    if (Allocated() != before) {
        fprintf(stderr, "fpga_records: a buffer was lost\n");
        abort();
    }
    return 0;
}
