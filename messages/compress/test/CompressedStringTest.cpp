/*
 * Checks CompressedString from text to wire bytes and back, and its handling of forged lengths.
 * The helpers wrap a CXDR around byte vectors, so a test can compare the encoded form exactly or
 * put chosen words in front of a real zlib stream. Failures are expected in two places: XdrProc
 * rejects an impossible stored length, while GetText rejects a plain length or a stream it cannot
 * use.
 */
#include "messages/compress/CompressedString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messages/CXDR.h"
#include "runtime/Mem.h"

using namespace Corvane;

namespace {

using Bytes = std::vector<uint8_t>;

// The codec starts with no buffer and provides its own, so the result is read through GetBuffer
// and has to be freed here.
Bytes Encode(CompressedString& compressed)
{
    uint8_t* buffer = nullptr;
    CXDR xdr(CXDR::XDR_ENCODE, &buffer, 0);
    EXPECT_TRUE(compressed.XdrProc(&xdr));
    Bytes bytes(xdr.GetBuffer(), xdr.GetBuffer() + xdr.GetPosition());
    MemFree(xdr.GetBuffer());
    return bytes;
}

// The bytes are a copy that ends with this call. GetText still works afterwards because XdrProc
// reads them into memory the string owns.
bool Decode(CompressedString& compressed, Bytes bytes)
{
    CXDR xdr(CXDR::XDR_DECODE, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return compressed.XdrProc(&xdr);
}

void PutWord(Bytes& bytes, uint32_t word)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<uint8_t>(word >> shift));
}

// The group lines differ only in their numbers, so zlib shrinks the text well below the quarter
// expected later.
std::string OptionsText()
{
    std::string text;
    for (int i = 0; i < 200; ++i)
        text +=
            "[GROUP_" + std::to_string(i) + "]\n\tkey = value " + std::to_string(i * 3) + "\n\n";
    return text;
}

TEST(CompressedStringTest, ShortTextTravelsAsItIs)
{
    CompressedString compressed;
    ASSERT_TRUE(compressed.SetText(string("abc")));
    EXPECT_EQ(0u, compressed.GetAlgorithm());
    EXPECT_EQ(3u, compressed.GetStoredLength());
    // Algorithm 0, stored length 3 and plain length 3 are followed by the text, with no fourth
    // byte to fill the word.
    EXPECT_EQ((Bytes{0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 3, 'a', 'b', 'c'}), Encode(compressed));

    CompressedString received;
    ASSERT_TRUE(Decode(received, Encode(compressed)));
    string text;
    ASSERT_TRUE(received.GetText(text));
    EXPECT_STREQ("abc", text.Text());
}

TEST(CompressedStringTest, LongTextIsCompressedAndRestored)
{
    std::string plain = OptionsText();
    CompressedString compressed;
    ASSERT_TRUE(compressed.SetText(string(plain.c_str())));
    EXPECT_EQ(1u, compressed.GetAlgorithm());
    EXPECT_EQ(plain.size(), compressed.GetPlainLength());
    EXPECT_LT(compressed.GetStoredLength(), plain.size() / 4);
    Bytes wire = Encode(compressed);
    // The 12 is the three leading words of four bytes each.
    EXPECT_EQ(12 + compressed.GetStoredLength(), wire.size()) << "no filling behind the bytes";

    CompressedString received;
    ASSERT_TRUE(Decode(received, wire));
    string text;
    ASSERT_TRUE(received.GetText(text));
    EXPECT_EQ(plain, text.Text());
}

TEST(CompressedStringTest, EmptyText)
{
    CompressedString compressed;
    ASSERT_TRUE(compressed.SetText(string()));
    // An empty text is just the three words, all zero, with no bytes behind them.
    EXPECT_EQ(Bytes(12, 0), Encode(compressed));
    CompressedString received;
    ASSERT_TRUE(Decode(received, Bytes(12, 0)));
    // Starting from a filled string shows that GetText clears the target rather than leaving it
    // alone.
    string text("old");
    ASSERT_TRUE(received.GetText(text));
    EXPECT_STREQ("", text.Text());
}

TEST(CompressedStringTest, WireLengthsAreCheckedBeforeAnythingIsAllocated)
{
    CompressedString source;
    ASSERT_TRUE(source.SetText(string(OptionsText().c_str())));
    Bytes good = Encode(source);
    // Dropping the first 12 bytes leaves the bare zlib stream, which each row puts behind its own
    // words.
    Bytes body(good.begin() + 12, good.end());

    // The stored lengths are tried far beyond and just one past the available bytes. A false plain
    // length still decodes, because XdrProc does not judge it: 0x7fffffff is stopped by the limit
    // in GetText, and 100 gives zlib too little room. Algorithm 3 succeeds because GetText treats
    // each nonzero value as zlib.
    struct Case {
        const char* what;
        uint32_t algorithm, stored, plain;
        bool decodes;
        const char* error;  // of the decode, or of GetText when it decodes
    } cases[] = {
        {"stored length beyond the bytes", 1, 0xfffffff0u, source.GetPlainLength(), false,
         "improbable size given"},
        {"stored length one past the bytes", 1, static_cast<uint32_t>(body.size()) + 1,
         source.GetPlainLength(), false, "improbable size given"},
        {"plain length above the limit", 1, static_cast<uint32_t>(body.size()), 0x7fffffffu, true,
         "improbable size given"},
        {"plain length short of the text", 1, static_cast<uint32_t>(body.size()), 100, true,
         "failed to uncompress buffer"},
        {"any other algorithm is zlib", 3, static_cast<uint32_t>(body.size()),
         source.GetPlainLength(), true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes wire;
        PutWord(wire, c.algorithm);
        PutWord(wire, c.stored);
        PutWord(wire, c.plain);
        wire.insert(wire.end(), body.begin(), body.end());
        CompressedString received;
        ASSERT_EQ(c.decodes, Decode(received, wire));
        if (!c.decodes) {
            EXPECT_STREQ(c.error, received.GetError().Text());
            // A refused decode must also reset the lengths, so that no length remains without its
            // bytes.
            EXPECT_EQ(0u, received.GetStoredLength());
            continue;
        }
        string text;
        EXPECT_EQ(c.error == nullptr, received.GetText(text));
        if (c.error) {
            EXPECT_STREQ(c.error, received.GetError().Text());
        }
    }

    CompressedString truncated;
    // Eight bytes hold two of the three words, so reading the plain length fails.
    EXPECT_FALSE(Decode(truncated, Bytes(8, 0)));
}

}  // namespace
