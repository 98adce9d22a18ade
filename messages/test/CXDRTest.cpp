#include "messages/CXDR.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/Mem.h"

using Corvane::MemFree;
using Corvane::string;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes Encoded(const CXDR& xdr)
{
    return Bytes(xdr.GetBuffer(), xdr.GetBuffer() + xdr.GetPosition());
}

// Encodes value with the primitive and expects `wire`; decodes `wire` back and expects
// `decoded`; then decodes every shorter prefix and expects a failure that leaves the
// value untouched and the position at `kept` (0 unless the item consumed its length word).
template <typename T, typename Eq>
void CheckPrimitive(bool (CXDR::*code)(T*), T value, const Bytes& wire, T decoded, T sentinel,
                    Eq equal, uint32_t kept = 0)
{
    uint8_t buffer[64] = {};
    CXDR enc(CXDR::XDR_ENCODE, buffer, sizeof buffer);
    T in = value;
    ASSERT_TRUE((enc.*code)(&in));
    EXPECT_EQ(Encoded(enc), wire);

    Bytes bytes = wire;
    CXDR dec(CXDR::XDR_DECODE, bytes.data(), static_cast<uint32_t>(bytes.size()));
    T out = sentinel;
    ASSERT_TRUE((dec.*code)(&out));
    EXPECT_TRUE(equal(out, decoded));
    EXPECT_EQ(dec.GetRemaining(), 0u);

    for (size_t n = 0; n < wire.size(); ++n) {
        Bytes cut(wire.begin(), wire.begin() + n);
        CXDR short_dec(CXDR::XDR_DECODE, cut.data(), static_cast<uint32_t>(n));
        T untouched = sentinel;
        EXPECT_FALSE((short_dec.*code)(&untouched)) << "prefix of " << n << " bytes";
        EXPECT_TRUE(equal(untouched, sentinel)) << "prefix of " << n << " bytes";
        EXPECT_EQ(short_dec.GetPosition(), n >= 4 ? kept : 0u) << "prefix of " << n;
    }
}

template <typename T>
void CheckPrimitive(bool (CXDR::*code)(T*), T value, const Bytes& wire, T decoded, T sentinel)
{
    CheckPrimitive(code, value, wire, decoded, sentinel, [](T a, T b) { return a == b; });
}

bool SameText(const string& a, const string& b)
{
    return strcmp(a.Text(), b.Text()) == 0;
}

TEST(CXDRTest, WordPrimitivesAreBigEndianAndDecodeBack)
{
    CheckPrimitive<int32_t>(&CXDR::XdrInt, -2, {0xff, 0xff, 0xff, 0xfe}, -2, 7);
    CheckPrimitive<uint32_t>(&CXDR::XdrUInt, 0x01020304, {1, 2, 3, 4}, 0x01020304, 7);
    CheckPrimitive<int32_t>(&CXDR::XdrLong, 0x7fffffff, {0x7f, 0xff, 0xff, 0xff}, 0x7fffffff, 7);
    CheckPrimitive<uint32_t>(&CXDR::XdrULong, 0xdeadbeef, {0xde, 0xad, 0xbe, 0xef}, 0xdeadbeef, 7);
    CheckPrimitive<int32_t>(&CXDR::XdrEnum, 3, {0, 0, 0, 3}, 3, 7);
    CheckPrimitive<int16_t>(&CXDR::XdrShort, -2, {0xff, 0xff, 0xff, 0xfe}, -2, 7);
    CheckPrimitive<uint16_t>(&CXDR::XdrUShort, 65534, {0, 0, 0xff, 0xfe}, 65534, 7);
    CheckPrimitive<char>(&CXDR::XdrChar, static_cast<char>(0xe9), {0, 0, 0, 0xe9},
                         static_cast<char>(0xe9), 'x');
    CheckPrimitive<unsigned char>(&CXDR::XdrUChar, 0x41, {0, 0, 0, 0x41}, 0x41, 'x');
    CheckPrimitive<bool>(&CXDR::XdrBool, true, {0, 0, 0, 1}, true, false);
    CheckPrimitive<bool>(&CXDR::XdrBool, false, {0, 0, 0, 0}, false, true);
}

TEST(CXDRTest, HyperAndDoubleAreEightBytesMostSignificantFirst)
{
    CheckPrimitive<int64_t>(&CXDR::XdrHyper, -2, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe},
                            -2, 7);
    CheckPrimitive<uint64_t>(&CXDR::XdrUHyper, 0x0102030405060708ull, {1, 2, 3, 4, 5, 6, 7, 8},
                             0x0102030405060708ull, 7);
    CheckPrimitive<double>(&CXDR::XdrDouble, -1.5, {0xbf, 0xf8, 0, 0, 0, 0, 0, 0}, -1.5, 0.0);
}

TEST(CXDRTest, PackedPrimitivesTakeTheirOwnWidth)
{
    CheckPrimitive<uint32_t>(&CXDR::XdrPacked8, 0x1ff, {0xff}, 0xff, 7);
    CheckPrimitive<uint32_t>(&CXDR::XdrPackedChar, 0x41, {0x41}, 0x41, 7);
    CheckPrimitive<uint32_t>(&CXDR::XdrPacked16, 0x12345678, {0x56, 0x78}, 0x5678, 7);
    CheckPrimitive<uint32_t>(&CXDR::XdrPacked24, 0xab123456, {0x12, 0x34, 0x56}, 0x123456, 7);
    CheckPrimitive<uint8_t>(&CXDR::XdrPacked8, 0x80, {0x80}, 0x80, 7);
    CheckPrimitive<uint16_t>(&CXDR::XdrPacked16, 0xbeef, {0xbe, 0xef}, 0xbeef, 7);
    CheckPrimitive<bool>(&CXDR::XdrPackedBool, true, {1}, true, false);
}

TEST(CXDRTest, NonZeroFlagsDecodeAsTrue)
{
    uint8_t word[] = {0, 0, 0, 2};
    CXDR dec(CXDR::XDR_DECODE, word, sizeof word);
    bool flag = false;
    ASSERT_TRUE(dec.XdrBool(&flag));
    EXPECT_TRUE(flag);

    uint8_t byte[] = {0x80};
    CXDR dec8(CXDR::XDR_DECODE, byte, sizeof byte);
    flag = false;
    ASSERT_TRUE(dec8.XdrPackedBool(&flag));
    EXPECT_TRUE(flag);
}

TEST(CXDRTest, DecodingKeepsTheLowBitsOfTheWord)
{
    uint8_t wire[] = {0x12, 0x34, 0xff, 0xfe, 0x12, 0x34, 0x56, 0xe9};
    CXDR dec(CXDR::XDR_DECODE, wire, sizeof wire);
    int16_t s = 0;
    char c = 0;
    ASSERT_TRUE(dec.XdrShort(&s));
    ASSERT_TRUE(dec.XdrChar(&c));
    EXPECT_EQ(s, -2);
    EXPECT_EQ(static_cast<unsigned char>(c), 0xe9);
}

TEST(CXDRTest, StringsAreCountedAndFilled)
{
    string sentinel("sentinel");
    CheckPrimitive<string>(&CXDR::XdrString, string("abc"), {0, 0, 0, 3, 'a', 'b', 'c', 0},
                           string("abc"), sentinel, SameText, 4);
    CheckPrimitive<string>(&CXDR::XdrStringUnpadded, string("abc"), {0, 0, 0, 3, 'a', 'b', 'c'},
                           string("abc"), sentinel, SameText, 4);
    CheckPrimitive<string>(&CXDR::XdrString, string(), {0, 0, 0, 0}, string(), sentinel, SameText,
                           4);
    CheckPrimitive<string>(&CXDR::XdrString, string("abcd"), {0, 0, 0, 4, 'a', 'b', 'c', 'd'},
                           string("abcd"), sentinel, SameText, 4);
}

TEST(CXDRTest, OpaqueIsFilledRawIsNot)
{
    uint8_t buffer[16];
    CXDR enc(CXDR::XDR_ENCODE, buffer, sizeof buffer);
    uint8_t five[5] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(enc.XdrOpaque(five, 5));
    ASSERT_TRUE(enc.XdrRaw(five, 3));
    EXPECT_EQ(Encoded(enc), (Bytes{1, 2, 3, 4, 5, 0, 0, 0, 1, 2, 3}));

    // Decoding needs the filling bytes, whatever their value.
    uint8_t wire[] = {9, 8, 7, 0xaa, 0xbb, 0xcc, 0xdd, 0xee};
    uint8_t out[3] = {};
    CXDR dec(CXDR::XDR_DECODE, wire, 3);
    EXPECT_FALSE(dec.XdrOpaque(out, 3));
    EXPECT_EQ(dec.GetPosition(), 0u);
    CXDR dec4(CXDR::XDR_DECODE, wire, 4);
    ASSERT_TRUE(dec4.XdrOpaque(out, 3));
    EXPECT_EQ(Bytes(out, out + 3), (Bytes{9, 8, 7}));
    EXPECT_EQ(dec4.GetRemaining(), 0u);
}

TEST(CXDRTest, AnnouncedLengthBeyondTheBytesFailsBehindTheLengthWord)
{
    const uint32_t lengths[] = {5, 0x7fffffff, 0xfffffffc, 0xffffffff};
    for (uint32_t length : lengths) {
        uint8_t wire[8] = {static_cast<uint8_t>(length >> 24),
                           static_cast<uint8_t>(length >> 16),
                           static_cast<uint8_t>(length >> 8),
                           static_cast<uint8_t>(length),
                           'a',
                           'b',
                           'c',
                           'd'};
        string s("kept");
        CXDR dec(CXDR::XDR_DECODE, wire, sizeof wire);
        EXPECT_FALSE(dec.XdrString(&s)) << length;
        EXPECT_EQ(dec.GetPosition(), 4u);
        EXPECT_STREQ(s.Text(), "kept");

        char* text = nullptr;
        CXDR cdec(CXDR::XDR_DECODE, wire, sizeof wire);
        EXPECT_FALSE(cdec.XdrCString(&text, 0xffffffff)) << length;
        EXPECT_EQ(text, nullptr);
    }
}

TEST(CXDRTest, CStringRespectsItsMaximum)
{
    uint8_t buffer[16];
    char hello[] = "hello";
    char* text = hello;
    CXDR enc(CXDR::XDR_ENCODE, buffer, sizeof buffer);
    EXPECT_FALSE(enc.XdrCString(&text, 4));
    EXPECT_EQ(enc.GetPosition(), 4u);  // the length word is written before the check

    CXDR enc_ok(CXDR::XDR_ENCODE, buffer, sizeof buffer);
    ASSERT_TRUE(enc_ok.XdrCString(&text, 5));
    EXPECT_EQ(Encoded(enc_ok), (Bytes{0, 0, 0, 5, 'h', 'e', 'l', 'l', 'o', 0, 0, 0}));

    Bytes wire = Encoded(enc_ok);
    char* made = nullptr;
    CXDR dec_short(CXDR::XDR_DECODE, wire.data(), static_cast<uint32_t>(wire.size()));
    EXPECT_FALSE(dec_short.XdrCString(&made, 4));
    EXPECT_EQ(made, nullptr);

    CXDR dec(CXDR::XDR_DECODE, wire.data(), static_cast<uint32_t>(wire.size()));
    ASSERT_TRUE(dec.XdrCString(&made, 5));
    EXPECT_STREQ(made, "hello");
    MemFree(made);

    char into[6] = "xxxxx";
    char* into_ptr = into;
    CXDR dec_into(CXDR::XDR_DECODE, wire.data(), static_cast<uint32_t>(wire.size()));
    ASSERT_TRUE(dec_into.XdrCString(&into_ptr, 5));
    EXPECT_EQ(into_ptr, into);
    EXPECT_STREQ(into, "hello");
}

TEST(CXDRTest, FreeOperationFailsExceptForEmptyAndPackedItems)
{
    CXDR none;
    int32_t i = 0;
    string s;
    EXPECT_FALSE(none.XdrInt(&i));
    EXPECT_FALSE(none.XdrString(&s));
    EXPECT_TRUE(none.XdrRaw(nullptr, 0));
    EXPECT_TRUE(none.XdrOpaque(nullptr, 0));

    uint8_t buffer[8] = {};
    CXDR free_op(CXDR::XDR_FREE, buffer, sizeof buffer);
    uint64_t h = 1;
    uint8_t raw[4] = {};
    EXPECT_FALSE(free_op.XdrInt(&i));
    EXPECT_FALSE(free_op.XdrUHyper(&h));
    EXPECT_FALSE(free_op.XdrRaw(raw, 4));
    EXPECT_FALSE(free_op.XdrOpaque(raw, 4));
    uint32_t packed = 0x5a;
    EXPECT_TRUE(free_op.XdrPacked8(&packed));  // packed forms code as encode
    EXPECT_EQ(buffer[0], 0x5a);
}

TEST(CXDRTest, FixedBufferNeverGrows)
{
    uint8_t buffer[6];
    CXDR enc(CXDR::XDR_ENCODE, buffer, sizeof buffer);
    uint32_t v = 1;
    EXPECT_TRUE(enc.XdrUInt(&v));
    EXPECT_FALSE(enc.XdrUInt(&v));
    EXPECT_EQ(enc.GetPosition(), 4u);
    EXPECT_EQ(enc.GetBuffer(), buffer);
}

TEST(CXDRTest, GrowableCodecGrowsFrom0To128To256)
{
    uint8_t* initial = nullptr;
    CXDR enc(CXDR::XDR_ENCODE, &initial, 0);
    EXPECT_EQ(enc.GetRemaining(), 0u);
    uint8_t byte = 0x11;
    ASSERT_TRUE(enc.PutBytes(&byte, 1));
    EXPECT_EQ(enc.GetPosition() + enc.GetRemaining(), 128u);
    std::vector<uint8_t> more(127, 0x22);
    ASSERT_TRUE(enc.PutBytes(more.data(), 127));
    EXPECT_EQ(enc.GetRemaining(), 0u);
    ASSERT_TRUE(enc.PutBytes(&byte, 1));
    EXPECT_EQ(enc.GetPosition(), 129u);
    EXPECT_EQ(enc.GetPosition() + enc.GetRemaining(), 256u);
    EXPECT_EQ(enc.GetBuffer()[0], 0x11);
    EXPECT_EQ(enc.GetBuffer()[127], 0x22);
    MemFree(enc.GetBuffer());
}

TEST(CXDRTest, GrowingDoublesUntilTheItemFits)
{
    uint8_t* initial = nullptr;
    CXDR enc(CXDR::XDR_ENCODE, &initial, 100);
    EXPECT_EQ(enc.GetRemaining(), 100u);
    std::vector<uint8_t> big(700, 0x33);
    ASSERT_TRUE(enc.XdrOpaque(big.data(), 700));
    EXPECT_EQ(enc.GetPosition() + enc.GetRemaining(), 800u);
    MemFree(enc.GetBuffer());
}

TEST(CXDRTest, ReservableCountIsBoundedByBytesAndLimit)
{
    uint8_t wire[40] = {};
    CXDR dec(CXDR::XDR_DECODE, wire, sizeof wire);
    EXPECT_EQ(dec.ReservableCount(0xffffffff, 8, 1000), 5u);
    EXPECT_EQ(dec.ReservableCount(0xffffffff, 8, 3), 3u);
    EXPECT_EQ(dec.ReservableCount(2, 8, 1000), 2u);
    EXPECT_EQ(dec.ReservableCount(100, 0, 1000), 40u);

    uint8_t buffer[4];
    CXDR enc(CXDR::XDR_ENCODE, buffer, sizeof buffer);
    EXPECT_EQ(enc.ReservableCount(50, 8, 1000), 50u);  // encoding codes what it holds
}

}  // namespace
