// The copy-on-write byte and word arrays and their codecs.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "messages/CXDR.h"
#include "pki/SharedBytes.h"

namespace Corvane {
namespace {

TEST(SharedBytes, CopiesShareUntilOneWrites)
{
    SharedBytes a;
    ASSERT_TRUE(a.Resize(4));
    std::memcpy(a.WritableData(), "abcd", 4);
    SharedBytes b = a;
    EXPECT_TRUE(a.IsShared());
    EXPECT_EQ(a.Data(), b.Data());
    SharedBytes assigned;
    ASSERT_TRUE(assigned.Resize(1));
    assigned = a;
    EXPECT_EQ(a.Data(), assigned.Data());
    EXPECT_EQ(4u, assigned.Length());
    assigned = SharedBytes();

    // Growing the copy gives it a private body that starts with the old bytes.
    ASSERT_TRUE(b.Resize(6));
    EXPECT_FALSE(a.IsShared());
    EXPECT_NE(a.Data(), b.Data());
    EXPECT_EQ(0, std::memcmp(b.Data(), "abcd", 4));
    b.WritableData()[0] = 'X';
    EXPECT_EQ('a', a.Data()[0]);
    EXPECT_EQ(4u, a.Length());

    // Shrinking keeps the first bytes; a sole owner with room keeps its allocation.
    const uint8_t* before = b.Data();
    ASSERT_TRUE(b.Resize(2));
    EXPECT_EQ(before, b.Data());
    EXPECT_EQ(0, std::memcmp(b.Data(), "Xb", 2));

    // A borrowed run is copied before anything writes to it.
    uint8_t borrowed[3] = {1, 2, 3};
    SharedBytes c;
    ASSERT_TRUE(c.Wrap(borrowed, 3));
    EXPECT_EQ(borrowed, c.Data());
    ASSERT_TRUE(c.MakeWritable());
    EXPECT_NE(borrowed, c.Data());
    c.WritableData()[0] = 9;
    EXPECT_EQ(1, borrowed[0]);

    SharedBytes empty;
    ASSERT_TRUE(empty.MakeWritable());
    EXPECT_TRUE(empty.HasBody());
    EXPECT_EQ(0u, empty.Length());
}

TEST(SharedBytes, CodecRoundTripsAndRefusesALengthBeyondTheStream)
{
    SharedBytes bytes;
    ASSERT_TRUE(bytes.Resize(5));
    std::memcpy(bytes.WritableData(), "hello", 5);
    uint8_t buffer[16] = {};
    CXDR encoder(CXDR::XDR_ENCODE, buffer, sizeof buffer);
    ASSERT_TRUE(XdrSharedBytes(&encoder, &bytes));
    EXPECT_EQ(9u, encoder.GetPosition());  // length word and the raw bytes, no padding
    const uint8_t expect[9] = {0, 0, 0, 5, 'h', 'e', 'l', 'l', 'o'};
    EXPECT_EQ(0, std::memcmp(expect, buffer, 9));

    for (uint32_t n = 0; n <= 9; ++n) {
        SharedBytes back;
        CXDR decoder(CXDR::XDR_DECODE, buffer, n);
        EXPECT_EQ(n == 9, XdrSharedBytes(&decoder, &back)) << n;
        if (n == 9) {
            EXPECT_EQ(0, std::memcmp(back.Data(), "hello", 5));
        }
    }

    // A forged length fails before any allocation is attempted.
    uint8_t forged[6] = {0xff, 0xff, 0xff, 0xf0, 1, 2};
    SharedBytes back;
    CXDR decoder(CXDR::XDR_DECODE, forged, sizeof forged);
    EXPECT_FALSE(XdrSharedBytes(&decoder, &back));
    EXPECT_FALSE(back.HasBody());

    // No body encodes as length 0.
    SharedBytes none;
    CXDR encoder2(CXDR::XDR_ENCODE, buffer, sizeof buffer);
    ASSERT_TRUE(XdrSharedBytes(&encoder2, &none));
    EXPECT_EQ(4u, encoder2.GetPosition());
}

TEST(SharedArray, ElementsCopyOnWriteAndDecodeAgainstTheStream)
{
    SharedArray a;
    ASSERT_TRUE(a.Resize(2));
    *a.At(0) = 9;
    *a.At(1) = 12;
    EXPECT_EQ(0u, a.Get(2));
    EXPECT_EQ(nullptr, a.At(2));
    SharedArray b = a;
    *b.At(0) = 1;
    EXPECT_EQ(9u, a.Get(0));
    EXPECT_EQ(1u, b.Get(0));

    uint8_t buffer[12];
    CXDR encoder(CXDR::XDR_ENCODE, buffer, sizeof buffer);
    ASSERT_TRUE(XdrSharedArray(&encoder, &a, &CXDR::XdrULong));
    const uint8_t expect[12] = {0, 0, 0, 2, 0, 0, 0, 9, 0, 0, 0, 12};
    EXPECT_EQ(0, std::memcmp(expect, buffer, 12));
    for (uint32_t n = 0; n <= 12; ++n) {
        SharedArray back;
        CXDR decoder(CXDR::XDR_DECODE, buffer, n);
        EXPECT_EQ(n == 12, XdrSharedArray(&decoder, &back, &CXDR::XdrULong)) << n;
    }
    uint8_t forged[8] = {0x40, 0, 0, 0, 0, 0, 0, 1};
    SharedArray back;
    CXDR decoder(CXDR::XDR_DECODE, forged, sizeof forged);
    EXPECT_FALSE(XdrSharedArray(&decoder, &back, &CXDR::XdrULong));
}

}  // namespace
}  // namespace Corvane
