#include "hw/fpga/BDRing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/ioctl.h>
#include <vector>

#include "hw/fpga/test/FpgaTestShim.h"
#include "runtime/ByteOrder.h"
#include "runtime/test/LogCapture.h"

namespace Corvane {
namespace {

using namespace Fpga;

// The request words are those of the Linux encoding of ('q', number, size).
TEST(FpgaIoctlTest, RequestWordsAreTheLinuxEncoding)
{
    struct Case {
        uint32_t word;
        unsigned long linux_word;
    } cases[] = {
        {IOCTL_TX_QUEUE_DEPTH, _IOC(_IOC_READ, 'q', 1, 4)},
        {IOCTL_TX_TDMA_INFO, _IOC(_IOC_READ, 'q', 3, 72)},
        {IOCTL_TX_GATHER_COUNT, _IOC(_IOC_WRITE, 'q', 5, 4)},
        {IOCTL_RX_MAP_REQUEST, _IOC(_IOC_WRITE, 'q', 9, 20)},
        {IOCTL_RX_RING_INFO, _IOC(_IOC_READ, 'q', 11, 8)},
        {IOCTL_TX_CONTROL, _IOC(_IOC_WRITE, 'q', 12, 4)},
        {FASTPATH_IOCTL_IFINDEX_ADD, _IOC(_IOC_WRITE, 'q', 13, 4)},
        {FASTPATH_IOCTL_STATS, _IOC(_IOC_WRITE, 'q', 14, 4)},
        {FASTPATH_IOCTL_STATS_RESET, _IOC(_IOC_WRITE, 'q', 16, 4)},
        {IOCTL_MCD_GET_MASK, _IOC(_IOC_READ, 'q', 17, 4)},
        {IOCTL_MCD_SET_MASK, _IOC(_IOC_WRITE, 'q', 18, 4)},
        {IOCTL_TX_WAKEUP_TIME, _IOC(_IOC_WRITE, 'q', 19, 4)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.word, c.linux_word) << std::hex << c.word;
}

// A ring over memory the test owns: count descriptors, buffers of size bytes.
class RingFixture : public ::testing::Test {
protected:
    static constexpr uint16_t kCount = 4;
    static constexpr uint16_t kSize = 64;

    RingFixture() : descriptors(kCount * kDescWords), buffers(kCount * kSize)
    {
        ring.Attach(descriptors.data(), descriptors.size() * 4, buffers.data(), buffers.size(),
                    kSize, kCount);
    }
    uint32_t* Descriptor(int i) { return &descriptors[size_t(i) * kDescWords]; }
    uint32_t BufferWord(size_t offset)
    {
        return uint32_t(reinterpret_cast<uintptr_t>(buffers.data() + offset));
    }
    // The device hands descriptor i over with length bytes of value fill at offset.
    void Fill(int i, uint32_t length, uint8_t fill, size_t offset, uint32_t status = 0x5)
    {
        memset(buffers.data() + offset, fill, std::min<size_t>(length, buffers.size() - offset));
        uint32_t* d = Descriptor(i);
        d[kDescStatus] = status;
        d[kDescLength] = 0xABCD0000u | length;
        d[kDescBuffer] = BufferWord(offset);
    }

    std::vector<uint32_t> descriptors;
    std::vector<uint8_t> buffers;
    BDRing ring;
};

TEST_F(RingFixture, RecordsGiveBackAndCut)
{
    struct Case {
        const char* what;
        uint32_t status;
        uint32_t length;
        uint32_t capacity;
        int result;
        uint32_t record_length;
    } cases[] = {
        {"ready", 0x5, 10, 64, 14, 10},
        {"ready with other bits", 0xF5, 10, 64, 14, 10},
        {"bit 0 only", 0x1, 10, 64, 0, 0},
        {"bit 2 only", 0x4, 10, 64, 0, 0},
        {"cut to the capacity", 0x5, 60, 20, 24, 20},
        {"empty packet", 0x5, 0, 64, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ring.Attach(descriptors.data(), descriptors.size() * 4, buffers.data(), buffers.size(),
                    kSize, kCount);
        Fill(0, c.length, 0x3C, 0, c.status);
        std::vector<uint8_t> out(c.capacity + 4, 0);
        EXPECT_EQ(ring.RingRead(out.data(), c.capacity), c.result);
        if (c.result == 0) {
            EXPECT_EQ(ring.ReadIndex(), 0u);
            EXPECT_EQ(Descriptor(0)[kDescStatus], c.status);
            continue;
        }
        EXPECT_EQ(LoadBe32(out.data()), c.record_length);
        for (uint32_t i = 0; i < c.record_length; ++i)
            ASSERT_EQ(out[4 + i], 0x3C);
        EXPECT_EQ(Descriptor(0)[kDescStatus], (c.status & ~0x5u) | 0x9u);
        EXPECT_EQ(Descriptor(0)[kDescLength], 0xABCD0000u | kSize);
        EXPECT_EQ(ring.ReadIndex(), 1u);
    }
}

TEST_F(RingFixture, IndexWrapsAtTheCount)
{
    std::vector<uint8_t> out(68);
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < kCount; ++i) {
            Fill(i, 8, uint8_t(i + 1), size_t(i) * kSize);
            ASSERT_EQ(ring.RingRead(out.data(), 64), 12);
            EXPECT_EQ(out[4], uint8_t(i + 1));
        }
        EXPECT_EQ(ring.ReadIndex(), 0u);
    }
}

// A buffer word outside the buffer mapping, or a length running past it, is refused: the
// descriptor is given back and skipped, and nothing is read from outside the mapping.
TEST_F(RingFixture, BufferOutsideTheMappingIsRefused)
{
    struct Case {
        const char* what;
        int64_t offset;  // from the mapping's start
        uint32_t length;
        int result;
    } cases[] = {
        {"last buffer, whole", int64_t(buffers.size()) - 64, 64, 68},
        {"one byte past the end", int64_t(buffers.size()) - 63, 64, BDRing::kRefused},
        {"at the end, empty", int64_t(buffers.size()), 0, 4},
        {"beyond the end", int64_t(buffers.size()) + 1, 0, BDRing::kRefused},
        {"before the start", -16, 8, BDRing::kRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ring.Attach(descriptors.data(), descriptors.size() * 4, buffers.data(), buffers.size(),
                    kSize, kCount);
        uint32_t* d = Descriptor(0);
        d[kDescStatus] = 0x5;
        d[kDescLength] = c.length;
        d[kDescBuffer] = BufferWord(0) + uint32_t(c.offset);
        std::vector<uint8_t> out(68 + 4);
        EXPECT_EQ(ring.RingRead(out.data(), 64), c.result);
        EXPECT_EQ(d[kDescStatus], 0x9u);
        EXPECT_EQ(ring.ReadIndex(), 1u);
    }
}

class RingSetupTest : public SimFpgaTest {};

TEST_F(RingSetupTest, MapsDescriptorsAndBuffersAtTheDeviceOffsets)
{
    fpga.AddReceive("/dev/fpga-rx1", 128, 8);
    auto device = OpenCharDevice("/dev/fpga-rx1", 0);
    ASSERT_TRUE(device);
    BDRingInfo info{};
    ASSERT_EQ(device->Ioctl(IOCTL_RX_RING_INFO, &info), 0);
    EXPECT_EQ(info.buffer_size, 128);
    EXPECT_EQ(info.descriptor_count, 8);
    BDRing ring;
    ASSERT_TRUE(ring.Setup(*device, kMapDescriptors, info));
    ASSERT_TRUE(ring.Setup(*device, kMapBuffers, info));
    EXPECT_TRUE(ring.IsMapped());
    ASSERT_TRUE(fpga.Deliver("/dev/fpga-rx1", std::vector<uint8_t>(5, 0x77)));
    std::vector<uint8_t> out(132);
    EXPECT_EQ(ring.RingRead(out.data(), 128), 9);
    EXPECT_EQ(out[8], 0x77);
    ring.Release(*device);
    EXPECT_EQ(fpga.Find("/dev/fpga-rx1")->unmaps, 2u);
    ring.Release(*device);  // nothing left to unmap
    EXPECT_EQ(fpga.Find("/dev/fpga-rx1")->unmaps, 2u);
}

TEST_F(RingSetupTest, FailedMappingIsReported)
{
    fpga.AddReceive("/dev/fpga-rx1", 128, 8);
    fpga.Find("/dev/fpga-rx1")->fail_map = true;
    auto device = OpenCharDevice("/dev/fpga-rx1", 0);
    ASSERT_TRUE(device);
    LogCapture log;
    BDRing ring;
    EXPECT_FALSE(ring.Setup(*device, kMapDescriptors, BDRingInfo{128, 8, 1, 0}));
    EXPECT_TRUE(log.HasPart("MMAP Error: ")) << log.Text();
    EXPECT_FALSE(ring.IsMapped());

    // The driver refuses a map request of a kind it does not know.
    EXPECT_FALSE(ring.Setup(*device, kMapBuffers + 1, BDRingInfo{128, 8, 1, 0}));
    EXPECT_TRUE(log.HasPart("Error Mmapping ring")) << log.Text();
    EXPECT_FALSE(ring.IsMapped());
}

}  // namespace
}  // namespace Corvane
