/*
 * Drives the whole-item entry points of CEncodableItem with an item that codes the bytes 1, 2, 3
 * and so on, so results can be checked by count and value. A framed allocation puts the body
 * length in front as four bytes, most significant first, and the returned length includes them: 12
 * body bytes give 16. The caller releases the buffer with MemFree, even after a failed encode.
 */
#include "messages/CEncodableItem.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/Mem.h"

using Corvane::MemFree;
using Bytes = std::vector<uint8_t>;

namespace {

// An item that codes a given number of bytes, to drive the whole-item entry points.
class Filler : public CEncodableItem {
public:
    explicit Filler(uint32_t n, bool ok = true) : m_n(n), m_ok(ok) {}
    bool XdrProc(CXDR* xdr) override
    {
        for (uint32_t i = 0; i < m_n; ++i) {
            uint32_t v = i + 1;
            if (!xdr->XdrPacked8(&v))
                return false;
        }
        // A false result comes only after the bytes are coded, so the failure strikes with a
        // buffer already in use.
        return m_ok;
    }

private:
    uint32_t m_n;
    bool m_ok;
};

TEST(CEncodableItemTest, FramedAllocationOfATwelveByteItem)
{
    Filler item(12);
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(item.EncodeAlloc(&buffer, &length, true));
    ASSERT_EQ(length, 16u);
    EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{0, 0, 0, 0x0c}));
    EXPECT_EQ(buffer[4], 1);
    EXPECT_EQ(buffer[15], 12);
    MemFree(buffer);

    ASSERT_TRUE(item.EncodeAlloc(&buffer, &length, false));
    EXPECT_EQ(length, 12u);
    EXPECT_EQ(buffer[0], 1);
    MemFree(buffer);

    Filler large(600);  // beyond the first 512 bytes
    ASSERT_TRUE(large.EncodeAlloc(&buffer, &length, true));
    EXPECT_EQ(length, 604u);
    EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{0, 0, 0x02, 0x58}));
    MemFree(buffer);
}

TEST(CEncodableItemTest, FailedAllocationEncodeStillHandsBackTheBuffer)
{
    Filler failing(3, false);
    uint8_t* buffer = nullptr;
    uint32_t length = 77;
    EXPECT_FALSE(failing.EncodeAlloc(&buffer, &length, true));
    EXPECT_NE(buffer, nullptr);
    EXPECT_EQ(length, 77u);
    MemFree(buffer);
}

TEST(CEncodableItemTest, EncodeDecodeAndXdrAt)
{
    Filler item(5);
    uint8_t buffer[8];
    // One byte short of the five needed; size is set again before the retry because it carries the
    // capacity in and the length out.
    uint32_t size = 4;
    EXPECT_FALSE(item.Encode(buffer, &size));
    size = sizeof buffer;
    ASSERT_TRUE(item.Encode(buffer, &size));
    EXPECT_EQ(size, 5u);

    EXPECT_TRUE(item.Decode(buffer, 5));
    EXPECT_FALSE(item.Decode(buffer, 4));

    uint32_t position = 99;
    EXPECT_FALSE(item.XdrAt(nullptr, &position));
    EXPECT_EQ(position, 0u);
    CXDR dec(CXDR::XDR_DECODE, buffer, 5);
    ASSERT_TRUE(item.XdrAt(&dec, &position));
    EXPECT_EQ(position, 5u);
}

}  // namespace
