/*
 * Checks the key classes and the key-roll command down to single bytes: storage rules, wire form,
 * cipher schedules and the refusal of unfit DES keys. Fill gives a key a recognisable run of
 * bytes, and Encode and Decode pass it through a CXDR over a memory buffer, so a test can compare
 * the wire with literal bytes and read it back. The tests share only these helpers and constant
 * AES data, so they can run in any order.
 */
#include "crypto/core/EncryptionKey.h"
#include "crypto/core/KeyRollCommandMssg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "messages/CXDR.h"
#include "runtime/test/TextSink.h"

namespace Corvane {
namespace {

// A failed encode is recorded as a test failure but does not stop the caller, which then gets
// whatever was written. The 256 bytes are ample for the keys used here, the longest being 32 bytes
// plus the length word.
std::vector<uint8_t> Encode(EncryptionKey& key)
{
    uint8_t buffer[256];
    CXDR xdr(CXDR::XDR_ENCODE, buffer, sizeof buffer);
    EXPECT_TRUE(key.Xdr(&xdr));
    return std::vector<uint8_t>(buffer, buffer + xdr.GetPosition());
}

bool Decode(EncryptionKey& key, const std::vector<uint8_t>& bytes)
{
    // The codec takes a writable pointer in both directions, hence the cast on the const input.
    CXDR xdr(CXDR::XDR_DECODE, const_cast<uint8_t*>(bytes.data()),
             static_cast<uint32_t>(bytes.size()));
    return key.Xdr(&xdr);
}

// Writes first, first + 1 and so on: Fill(key, 3, 1) gives 1, 2, 3. The ASSERT leaves only this
// helper, not the test that called it.
void Fill(EncryptionKey& key, uint32_t n, uint8_t first)
{
    ASSERT_TRUE(key.SetLength(n));
    for (uint32_t i = 0; i < n; ++i)
        key.GetData()[i] = static_cast<uint8_t>(first + i);
}

TEST(EncryptionKeyTest, LengthAndDataRules)
{
    EncryptionKey key;
    EXPECT_EQ(0u, key.GetLength());
    EXPECT_EQ(nullptr, key.GetData());
    Fill(key, 5, 1);
    ASSERT_TRUE(key.SetLength(5));  // the same length keeps the bytes
    EXPECT_EQ(0, memcmp(key.GetData(), "\1\2\3\4\5", 5));
    // Data of another length than the key's is refused, and the five bytes stay.
    EXPECT_FALSE(key.SetData(4, "abcd"));
    EXPECT_EQ(0, memcmp(key.GetData(), "\1\2\3\4\5", 5));
    key.Zero();
    EXPECT_EQ(5u, key.GetLength());
    EXPECT_EQ(0, memcmp(key.GetData(), "\0\0\0\0\0", 5));

    EncryptionKey a;
    EncryptionKey b;
    Fill(a, 4, 7);
    Fill(b, 5, 7);
    EXPECT_FALSE(a.Equals(b));  // equal leading bytes, other length
    ASSERT_TRUE(b.Assign(a));
    EXPECT_TRUE(a.Equals(b));
    EncryptionKey copy(a);
    EXPECT_TRUE(copy.Equals(a));
    // Equal contents at different addresses: the copy has its own buffer, so wiping one key cannot
    // touch the other.
    EXPECT_NE(copy.GetData(), a.GetData());
}

TEST(EncryptionKeyTest, XdrIsLengthAndBytesUnpadded)
{
    EncryptionKey key;
    Fill(key, 5, 0x10);
    std::vector<uint8_t> wire = Encode(key);
    // Nine bytes, 4 of length and 5 of key. Standard XDR opaque data would be padded to a multiple
    // of four, giving 12.
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 5, 0x10, 0x11, 0x12, 0x13, 0x14}), wire);

    // Every shorter input fails, and a too-long length is refused before any resize.
    for (size_t n = 1; n < wire.size(); ++n) {
        EncryptionKey target;
        // Length and bytes differ from those on the wire, so even a partial store into the target
        // would show.
        Fill(target, 3, 0x70);
        if (n >= 4) {
            EXPECT_FALSE(Decode(target, std::vector<uint8_t>(wire.begin(), wire.begin() + n))) << n;
            EXPECT_EQ(3u, target.GetLength()) << n;
            EXPECT_EQ(0x70, target.GetData()[0]) << n;
        }
    }
    EncryptionKey target;
    ASSERT_TRUE(Decode(target, wire));
    EXPECT_TRUE(target.Equals(key));
    // A decoded length of 0 leaves the key as it was.
    ASSERT_TRUE(Decode(target, {0, 0, 0, 0}));
    EXPECT_TRUE(target.Equals(key));
    EncryptionKey huge;
    // The length claims 4294967280 bytes with only two behind it; the key must stay empty.
    EXPECT_FALSE(Decode(huge, {0xff, 0xff, 0xff, 0xf0, 1, 2}));
    EXPECT_EQ(0u, huge.GetLength());
}

TEST(EncryptionKeyTest, FromBuffersTakesThePartsInOrder)
{
    EncryptionKey a, b, c;
    Fill(a, 3, 1);
    Fill(b, 2, 10);
    Fill(c, 4, 20);
    // The list holds pointers, so the three keys must outlive it. Together they have 3 + 2 + 4 = 9
    // bytes: asking for 4 takes all of a and one byte of b, 9 takes everything, and 10 is one too
    // many.
    Dlist<EncryptionKey*> parts;
    parts.AddTail(&a);
    parts.AddTail(&b);
    parts.AddTail(&c);
    struct Case {
        uint32_t n;
        bool ok;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {4, true, {1, 2, 3, 10}},
        {9, true, {1, 2, 3, 10, 11, 20, 21, 22, 23}},
        {10, false, {}},
    };
    for (const Case& k : cases) {
        EncryptionKey key;
        EXPECT_EQ(k.ok, key.FromBuffers(k.n, parts)) << k.n;
        if (k.ok) {
            EXPECT_EQ(k.bytes, std::vector<uint8_t>(key.GetData(), key.GetData() + k.n));
        }
    }
}

TEST(EncryptionKeyTest, DumpShowsLengthAndHex)
{
    EncryptionKey key;
    Fill(key, 2, 0xab);
    TextSink sink;
    key.Dump(&sink);
    // Position 0 means nothing may precede the heading, while the hex line may stand anywhere
    // after it.
    EXPECT_EQ(0u, sink.text.find("EncryptionKey: length 2 data:\n"));
    EXPECT_NE(std::string::npos, sink.text.find("0000: AB AC")) << sink.text;
}

// FIPS-197 appendix C.3.
const uint8_t kAesKey[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                             16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
const uint8_t kAesPlain[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                               0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
const uint8_t kAesCipher[16] = {0x8e, 0xa2, 0xb7, 0xca, 0x51, 0x67, 0x45, 0xbf,
                                0xea, 0xfc, 0x49, 0x90, 0x4b, 0x49, 0x60, 0x89};

TEST(EncryptionKeyTest, AesKeySchedulesFollowTheBytes)
{
    SAESeKey key;
    EXPECT_EQ(8, key.GetKeyType());
    ASSERT_TRUE(key.SetLength(32));
    EXPECT_FALSE(key.Schedule()->IsReady());  // sizing alone computes nothing
    ASSERT_TRUE(key.SetData(32, kAesKey));
    uint8_t block[16];
    ASSERT_TRUE(key.Schedule()->Encrypt(kAesPlain, block, 16));
    EXPECT_EQ(0, memcmp(block, kAesCipher, 16));
    // Source and destination are the same buffer, so this also covers decryption in place.
    ASSERT_TRUE(key.Schedule()->Decrypt(block, block, 16));
    EXPECT_EQ(0, memcmp(block, kAesPlain, 16));

    // A decoded key brings its schedules; a copy too; a zeroed one has none.
    std::vector<uint8_t> wire = Encode(key);
    SAESeKey decoded;
    ASSERT_TRUE(Decode(decoded, wire));
    ASSERT_TRUE(decoded.Schedule()->Encrypt(kAesPlain, block, 16));
    EXPECT_EQ(0, memcmp(block, kAesCipher, 16));
    SAESeKey copy(key);
    ASSERT_TRUE(copy.Schedule()->Encrypt(kAesPlain, block, 16));
    EXPECT_EQ(0, memcmp(block, kAesCipher, 16));
    // The detour through a plain EncryptionKey carries bytes only, so the schedule of assigned
    // must have been computed from them.
    EncryptionKey plain;
    ASSERT_TRUE(plain.Assign(key));
    SAESeKey assigned;
    ASSERT_TRUE(assigned.Assign(plain));
    EXPECT_TRUE(assigned.Schedule()->IsReady());
    key.Zero();
    EXPECT_FALSE(key.Schedule()->IsReady());
    EXPECT_FALSE(key.Schedule()->Encrypt(kAesPlain, block, 16));
    // Another length makes no schedule.
    SAESeKey short_key;
    // Sixteen bytes are accepted as data, yet no schedule comes of them: a true SetData alone does
    // not mean the key can encrypt.
    ASSERT_TRUE(short_key.SetLength(16));
    ASSERT_TRUE(short_key.SetData(16, kAesKey));
    EXPECT_FALSE(short_key.RebuildSchedules());
}

TEST(EncryptionKeyTest, TripleDesKeyRefusesBadParityAndWeakKeys)
{
    uint8_t good[24];
    for (int i = 0; i < 24; ++i)
        good[i] = static_cast<uint8_t>(0x23 + 5 * i);
    // The low bit of each DES key byte is its parity bit. 0x23 has three bits set and stays; the
    // next byte, 0x28, has two and becomes 0x29.
    TripleDesKey::SetOddParity(good, sizeof good);
    // The replacement blocks consist of 0x01 (one bit set) and 0xfe (seven), so they pass the
    // parity check and can be refused only for being weak or semi-weak.
    struct Case {
        const char* what;
        int part;  // which 8 bytes are replaced (-1 none)
        std::vector<uint8_t> with;
        int flip;  // a byte whose low bit is flipped (-1 none)
        bool ok;
    } cases[] = {
        {"good", -1, {}, -1, true},
        {"even parity in the last byte", -1, {}, 23, false},
        {"even parity in the first byte", -1, {}, 0, false},
        {"weak key first", 0, {1, 1, 1, 1, 1, 1, 1, 1}, -1, false},
        {"weak key last", 2, {0xfe, 0xfe, 0xfe, 0xfe, 0xfe, 0xfe, 0xfe, 0xfe}, -1, false},
        {"semi-weak key", 1, {0x01, 0xfe, 0x01, 0xfe, 0x01, 0xfe, 0x01, 0xfe}, -1, false},
    };
    for (const Case& c : cases) {
        // A weak DES key right behind the 24 bytes is not part of them.
        uint8_t bytes[32];
        memset(bytes + 24, 0x01, 8);
        memcpy(bytes, good, 24);
        // Part 0, 1 or 2 selects one of the three DES keys: part 2 overwrites bytes 16 to 23.
        if (c.part >= 0)
            memcpy(bytes + 8 * c.part, c.with.data(), 8);
        // Flipping the parity bit makes the count of set bits even and leaves the 56 effective key
        // bits alone.
        if (c.flip >= 0)
            bytes[c.flip] ^= 1;
        TripleDesKey key;
        ASSERT_TRUE(key.SetLength(24));
        // Gives the key known contents. Byte 5 of the input is nonzero in every refused case, so
        // reading 0 there afterwards proves that nothing was stored.
        key.Zero();
        EXPECT_EQ(c.ok, key.SetData(24, bytes)) << c.what;
        EXPECT_EQ(c.ok, key.Schedule()->IsReady()) << c.what;
        if (!c.ok) {
            EXPECT_EQ(0, key.GetData()[5]) << c.what;  // unchanged
        }
        // A plain key takes the bytes without judging them, so the same bad key also reaches the
        // checks behind Assign and Decode.
        EncryptionKey plain;
        plain.SetLength(24);
        plain.SetData(24, bytes);
        TripleDesKey assigned;
        EXPECT_EQ(c.ok, assigned.Assign(plain)) << c.what;
        TripleDesKey decoded;
        EXPECT_EQ(c.ok, Decode(decoded, Encode(plain))) << c.what;
    }
}

TEST(EncryptionKeyTest, StaticKeyWorksOnItsCallersBytes)
{
    uint8_t iv[4] = {9, 8, 7, 6};
    {
        // The inner scope makes the destructor run before iv is examined.
        StaticEncryptionKey key(iv, sizeof iv);
        EXPECT_EQ(1, key.GetKeyType());
        EXPECT_EQ(iv, key.GetData());
        EXPECT_FALSE(key.SetLength(8));
        ASSERT_TRUE(key.SetData(4, "\1\2\3\4"));
        // Called right before destruction, so the comparison after the scope covers both Zero and
        // the destructor: either one wiping iv would fail it.
        key.Zero();
    }
    // Written through, never wiped.
    EXPECT_EQ(0, memcmp(iv, "\1\2\3\4", 4));
}

TEST(EncryptionKeyTest, KeyRollCommandSetAndCopy)
{
    KeyRollCommand entry;
    EXPECT_EQ(0, entry.m_index);
    EXPECT_FALSE(entry.m_present);
    ASSERT_TRUE(entry.Set(2, true, "abc", 3));
    EXPECT_EQ(3u, entry.m_key.GetLength());
    // Index and presence are still taken over; only the key bytes are ignored.
    ASSERT_TRUE(entry.Set(3, false, "zzzzz", 5));  // absent: the key stays
    EXPECT_EQ(3, entry.m_index);
    EXPECT_EQ(0, memcmp(entry.m_key.GetData(), "abc", 3));
    KeyRollCommand other;
    // Starts with a longer key than entry has, so the assignment must replace the length as well
    // as the bytes.
    other.Set(1, true, "12345678", 8);
    other = entry;
    EXPECT_EQ(3, other.m_index);
    EXPECT_TRUE(other.m_key.Equals(entry.m_key));
}

// The key-roll command body in its field order, neighbours distinct. It starts with the active
// index, not a message header: it travels inside the key-exchange requests and the key
// checkpoint as a body, and Encode writes the same bytes.
TEST(EncryptionKeyTest, KeyRollCommandMessageFieldOrder)
{
    // Forty bytes: 12 for the leading fields, 16 for the present entry and 12 for the absent one,
    // which still writes its zero length word.
    const uint8_t expect[] = {
        0x00, 0x00, 0x00, 0x03, 0x5f, 0x00, 0xaa, 0x01, 0x00, 0x00, 0x00, 0x02,  // index, time, count
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,                          // slot 0, present
        0x00, 0x00, 0x00, 0x04, 0x10, 0x20, 0x30, 0x40,                          // 4-byte key
        0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // slot 2, absent
    };
    KeyRollCommandMssg command;
    command.m_active_index = 3;
    command.m_roll_time = 0x5f00aa01;
    KeyRollCommand first, second;
    ASSERT_TRUE(first.Set(0, true, "\x10\x20\x30\x40", 4));
    ASSERT_TRUE(second.Set(2, false, nullptr, 0));
    ASSERT_TRUE(command.Add(first) && command.Add(second));
    uint8_t buffer[64];
    CXDR xdr(CXDR::XDR_ENCODE, buffer, sizeof buffer);
    ASSERT_TRUE(command.Xdr(&xdr));
    EXPECT_EQ(std::vector<uint8_t>(expect, expect + sizeof expect),
              std::vector<uint8_t>(buffer, buffer + xdr.GetPosition()));
    // Goes in as the buffer's capacity and comes back as the number of bytes written.
    uint32_t size = sizeof buffer;
    ASSERT_TRUE(command.Encode(buffer, &size));
    EXPECT_EQ(std::vector<uint8_t>(expect, expect + sizeof expect),
              std::vector<uint8_t>(buffer, buffer + size));

    KeyRollCommandMssg back;
    ASSERT_TRUE(back.Decode(expect, sizeof expect));
    EXPECT_EQ(3, back.m_active_index);
    EXPECT_EQ(0x5f00aa01u, back.m_roll_time);
    // Must stop the test on a wrong count, since First and Last are dereferenced next.
    ASSERT_EQ(2, back.m_entries.Count());
    const KeyRollCommand& one = back.m_entries.First()->Value();
    const KeyRollCommand& two = back.m_entries.Last()->Value();
    EXPECT_EQ(0, one.m_index);
    EXPECT_TRUE(one.m_present);
    // Also fatal on failure, because the comparison below reads four bytes of the key.
    ASSERT_EQ(4u, one.m_key.GetLength());
    EXPECT_EQ(0, memcmp("\x10\x20\x30\x40", one.m_key.GetData(), 4));
    EXPECT_EQ(2, two.m_index);
    EXPECT_FALSE(two.m_present);
    EXPECT_EQ(0u, two.m_key.GetLength());
}

}  // namespace
}  // namespace Corvane
