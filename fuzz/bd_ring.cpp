// BDRing::RingRead over descriptor words a device could leave: arbitrary status, length and
// buffer words (the buffer word taken relative to the buffer area, so in-range, edge and
// wrapped-around addresses all occur). A record never exceeds the capacity plus its length
// word, states its own length, and nothing outside the buffer area is read.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "hw/fpga/BDRing.h"
#include "runtime/ByteOrder.h"

using namespace Corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr uint16_t kCount = 4;
    constexpr uint16_t kBufferSize = 64;
    if (size < 2)
        return 0;
    uint32_t capacity = data[0];
    uint16_t count = uint16_t(1 + data[1] % kCount);
    data += 2;
    size -= 2;

    std::vector<uint32_t> descriptors(size_t(kCount) * Fpga::kDescWords, 0);
    std::vector<uint8_t> buffers(size_t(kBufferSize) * kCount, 0xA5);
    uint32_t base = uint32_t(reinterpret_cast<uintptr_t>(buffers.data()));
    for (size_t i = 0; i < descriptors.size() && (i + 1) * 4 <= size; ++i) {
        uint32_t word = LoadBe32(data + i * 4);
        descriptors[i] = (i % Fpga::kDescWords == Fpga::kDescBuffer) ? base + word : word;
    }
    BDRing ring;
    ring.Attach(descriptors.data(), size_t(count) * Fpga::kDescBytes, buffers.data(),
                buffers.size(), kBufferSize, count);
    std::vector<uint8_t> out(capacity + 4);
    for (int pass = 0; pass <= count; ++pass) {
        int n = ring.RingRead(out.data(), capacity);
        Check(n == 0 || n == BDRing::kRefused || (n >= 4 && uint32_t(n) <= capacity + 4));
        if (n >= 4)
            Check(LoadBe32(out.data()) == uint32_t(n - 4));
        Check(ring.ReadIndex() < count);
    }
    return 0;
}
