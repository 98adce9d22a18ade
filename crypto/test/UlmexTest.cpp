/*
 * Checks the Ulmex packet engines for AES and 3DES against outside references: the openssl tool
 * for whole packets and OpenSSL's EVP calls for the bare modes. Engine creates an engine by name,
 * fills its transmit ring with random keys and copies that ring to the receive side, so one object
 * can encrypt a packet and decrypt it again. Packet owns the message buffer, which encryption and
 * decryption change in place. Further tests cover damaged packets, packet numbers, static keys,
 * rollover and refused keys.
 */
#include "crypto/UlmexInterface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "crypto/core/Digest.h"
#include "crypto/Ulmex3DesOpenssl.h"
#include "crypto/UlmexOsslAes.h"
#include "messages/MssgBuf.h"
#include "pki/test/OpenSslTool.h"
#include "runtime/Radix64.h"

namespace Corvane {
namespace {

using testing_support::Hex;
using testing_support::OpenSslTool;

// Byte i is i * 7 + seed modulo 256, so seed 3 gives 3, 10, 17. As 7 is odd, the values repeat
// only after 256 bytes, and a shifted or swapped block shows up.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed = 3)
{
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + seed);
    return bytes;
}

// Owns one buffer and releases it at the end of the scope, also when an ASSERT leaves the test
// early. It must not be copied, since both copies would release the same buffer.
class Packet {
public:
    explicit Packet(const std::vector<uint8_t>& payload, uint32_t headroom = 128)
        : m_buf(MssgBuf::Allocate("UlmexTest", headroom))
    {
        uint8_t* at = m_buf->AddTrailer(static_cast<uint32_t>(payload.size()));
        // An empty vector may return a null pointer, which memcpy must not be given.
        if (!payload.empty())
            memcpy(at, payload.data(), payload.size());
    }
    ~Packet() { MssgBuf::Release(m_buf, "UlmexTest"); }
    MssgBuf* operator->() { return m_buf; }
    MssgBuf* Get() { return m_buf; }
    // A copy, so it keeps the encrypted form after the buffer has been decrypted in place.
    std::vector<uint8_t> Bytes() const
    {
        return std::vector<uint8_t>(m_buf->Data(), m_buf->Data() + m_buf->m_length);
    }

private:
    MssgBuf* m_buf;
};

std::unique_ptr<UlmexInterface> Engine(const char* name, const char* mode)
{
    string error;
    std::unique_ptr<UlmexInterface> engine(CreateUlmexEngineByName(name, nullptr, mode, error));
    EXPECT_TRUE(engine) << error.Text();
    if (engine) {
        EXPECT_TRUE(engine->InitKeyring(&engine->GetTxKeyring()));
        // Copied after InitKeyring, so decryption finds the same key under the same slot number;
        // the other way round the receive ring would stay empty.
        engine->GetRxKeyring() = engine->GetTxKeyring();
    }
    return engine;
}

std::string KeyHex(UlmexInterface& engine, int slot)
{
    const EncryptionKey* key = engine.GetTxKeyring().GetKey(slot);
    return Hex(key->GetData(), key->GetLength());
}

// Each mode's packet opens with the openssl tool: header, the random first block, payload and
// padding as laid down.
TEST(UlmexTest, EnginePacketsOpenWithTheOpensslTool)
{
    struct Case {
        const char* engine;
        const char* mode;
        const char* tool_cipher;
        // Two bytes hold the mark with mode and slot, and the pad count. CTR has five: the first
        // byte and a four-byte packet number.
        uint32_t header;
        uint32_t block;  // random first block
        bool padded;
    } cases[] = {
        {"AES", "CBC", "aes-256-cbc", 2, 16, true},
        {"AES_SW", "CFB", "aes-256-cfb", 2, 16, false},
        {"AES", "CTR", "aes-256-ctr", 5, 0, false},
        {"3DES", "CBC", "des-ede3-cbc", 2, 8, true},
    };
    OpenSslTool tool;
    for (const Case& c : cases) {
        std::unique_ptr<UlmexInterface> engine = Engine(c.engine, c.mode);
        ASSERT_TRUE(engine);
        // Runs on across the payload sizes, because engine and key stay the same for the whole
        // row.
        uint32_t sent = 0;
        // The sizes sit around the block edge: nothing, one byte, one short of a block, a whole
        // block and one over.
        for (size_t n : {0, 1, 15, 16, 17, 100, 1400}) {
            std::vector<uint8_t> payload = Pattern(n);
            Packet packet(payload);
            ASSERT_TRUE(engine->EncryptPacket(packet.Get(), 1)) << c.mode << " " << n;
            std::vector<uint8_t> wire = packet.Bytes();
            uint32_t b = engine->GetBlockSize();
            // Padding is 1 to b bytes, so a full last block gets another block: with 16-byte
            // blocks, n = 15 gives 1 and n = 16 gives 16.
            uint32_t pad = c.padded ? b - n % b : 0;
            // For AES CBC and 100 bytes: the pad is 12, and 2 + 16 + 100 + 12 makes 130 bytes.
            ASSERT_EQ(c.header + c.block + n + pad, wire.size()) << c.mode << " " << n;
            // GetPadLength counts the random first block as well as the padding.
            EXPECT_EQ(c.block + pad, engine->GetPadLength(static_cast<uint32_t>(n)));
            int mode = engine->GetCipherMode();
            // The top bit is the mark, the mode sits above the two slot bits, and the slot is 1.
            // The shift binds tighter than the bitwise or.
            EXPECT_EQ(0x80 | mode << 2 | 1, wire[0]) << c.mode;
            // CBC and CFB start from a zero IV, as the random first block inside the packet is
            // what makes equal payloads differ. Two hex digits per byte.
            std::string iv(2 * b, '0');
            if (mode == UlmexInterface::kModeCtr) {
                // The key's packets are numbered from 0.
                EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, static_cast<uint8_t>(sent++)}),
                          std::vector<uint8_t>(wire.begin() + 1, wire.begin() + 5));
                // The counter block is eight zero bytes, the packet number and a block counter
                // starting at 1: the third packet uses number 00000002 followed by 00000001.
                iv = "0000000000000000" + Hex(&wire[1], 4) + "00000001";
            } else {
                EXPECT_EQ(pad, wire[1]);
            }
            // The header travels in the clear, so the tool is given what follows it.
            tool.WriteFile("body.bin", std::vector<uint8_t>(wire.begin() + c.header, wire.end()));
            // With -nopad the tool leaves the padding in its output, where it is checked below.
            // The key is that of slot 1, the slot asked for in EncryptPacket.
            ASSERT_TRUE(tool.Run(std::string("enc -d -nopad -") + c.tool_cipher + " -K " +
                                 KeyHex(*engine, 1) + " -iv " + iv +
                                 " -in body.bin -out plain.bin"));
            std::vector<uint8_t> plain = tool.ReadFile("plain.bin");
            ASSERT_EQ(c.block + n + pad, plain.size());
            EXPECT_EQ(payload,
                      std::vector<uint8_t>(plain.begin() + c.block, plain.begin() + c.block + n))
                << c.mode << " " << n;
            for (uint32_t i = 0; i < pad; ++i)
                EXPECT_EQ(pad, plain[c.block + n + i]);

            // Last, because it turns the packet back into the payload in place.
            ASSERT_EQ(UlmexInterface::kDecrypted, engine->DecryptPacket(packet.Get()));
            EXPECT_EQ(payload, packet.Bytes()) << c.mode << " " << n;
        }
    }
}

// Each damaged row spoils a copy of one good packet. Its 40 bytes take 8 bytes of padding, so the
// packet is 2 + 16 + 48 = 66 bytes long.
TEST(UlmexTest, DecryptPacketSaysWhatIsWrong)
{
    std::unique_ptr<UlmexInterface> engine = Engine("AES", "CBC");
    std::vector<uint8_t> payload = Pattern(40);
    Packet good(payload);
    ASSERT_TRUE(engine->EncryptPacket(good.Get(), 0));
    std::vector<uint8_t> wire = good.Bytes();
    // Header faults are told apart from a missing key and from a failed decryption. The row with
    // one block only has 18 bytes, the header and the random block, and so lacks the block that
    // must hold padding.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int result;
    } cases[] = {
        {"empty", {}, UlmexInterface::kBadHeader},
        {"one byte", {0x84}, UlmexInterface::kBadHeader},
        {"no mark",
         [&] {
             auto b = wire;
             // Clears the mark bit and leaves mode and slot as they were.
             b[0] &= 0x7f;
             return b;
         }(),
         UlmexInterface::kBadHeader},
        {"another mode",
         [&] {
             auto b = wire;
             // Carries mode 2, while this CBC engine expects mode 1, as in 0x84.
             b[0] = 0x88;
             return b;
         }(),
         UlmexInterface::kBadHeader},
        {"a slot without key",
         [&] {
             auto b = wire;
             // Turns slot 0 into slot 3. InitKeyring fills two slots, so the receive ring has no
             // key there.
             b[0] |= 3;
             return b;
         }(),
         UlmexInterface::kNoKey},
        {"cut by a block", std::vector<uint8_t>(wire.begin(), wire.end() - 16),
         UlmexInterface::kDecryptFailed},
        {"not whole blocks", std::vector<uint8_t>(wire.begin(), wire.end() - 1),
         UlmexInterface::kDecryptFailed},
        {"one block only", std::vector<uint8_t>(wire.begin(), wire.begin() + 18),
         UlmexInterface::kDecryptFailed},
        {"pad count 0",
         [&] {
             auto b = wire;
             // CBC adds at least one byte, so 0 is as wrong as the 17 further down, which exceeds
             // a block.
             b[1] = 0;
             return b;
         }(),
         UlmexInterface::kDecryptFailed},
        {"pad count 17",
         [&] {
             auto b = wire;
             b[1] = 17;
             return b;
         }(),
         UlmexInterface::kDecryptFailed},
        {"another pad count",
         [&] {
             auto b = wire;
             // Turns the count 8 into 9, a permitted value, so the refusal has to come from
             // comparing the padding bytes themselves.
             b[1] ^= 1;
             return b;
         }(),
         UlmexInterface::kDecryptFailed},
        {"last block changed",
         [&] {
             auto b = wire;
             // One changed bit garbles the whole last block when decrypted, and with it the
             // padding.
             b.back() ^= 1;
             return b;
         }(),
         UlmexInterface::kDecryptFailed},
        {"intact", wire, UlmexInterface::kDecrypted},
    };
    for (const Case& c : cases) {
        // A new buffer for each row, as decryption works in place. The intact row at the end shows
        // that the other failures come from the damage.
        Packet packet(c.bytes);
        EXPECT_EQ(c.result, engine->DecryptPacket(packet.Get())) << c.what;
    }
}

TEST(UlmexTest, EncryptPacketPicksItsKeyAndRefusesWhatDoesNotFit)
{
    std::unique_ptr<UlmexInterface> engine = Engine("AES", "CBC");
    Keyring& tx = engine->GetTxKeyring();
    ASSERT_EQ(0, tx.GetActiveIndex());
    // An invalid or out-of-range slot falls back to the active key.
    for (int slot : {-1, 2, 7}) {
        Packet packet(Pattern(10));
        ASSERT_TRUE(engine->EncryptPacket(packet.Get(), slot));
        // 0x84 is the mark, CBC and slot 0: the header names the slot really used, not the one
        // asked for.
        EXPECT_EQ(0x84, packet->Data()[0]) << slot;
    }
    // The largest payload that fits: 2 + 16 + n + pad <= 1756 (pad 1 to 16).
    {
        Packet fits(Pattern(1727, 1), 0);  // no headroom: the data moves
        ASSERT_TRUE(engine->EncryptPacket(fits.Get(), 0)) << engine->GetLastError().Text();
        // 1727 bytes are one short of 108 blocks, so the pad is 1 and the total 2 + 16 + 1727 + 1
        // = 1746.
        EXPECT_EQ(1746u, fits->m_length);
        ASSERT_EQ(UlmexInterface::kDecrypted, engine->DecryptPacket(fits.Get()));
        EXPECT_EQ(Pattern(1727, 1), fits.Bytes());
    }
    {
        // One byte more fills the last block and brings 16 bytes of padding: 2 + 16 + 1728 + 16 =
        // 1762, over the limit of 1756.
        Packet too_long(Pattern(1728), 0);
        EXPECT_FALSE(engine->EncryptPacket(too_long.Get(), 0));
        // A refused packet keeps its contents, so the caller still has the clear payload.
        EXPECT_EQ(Pattern(1728), too_long.Bytes());
    }
    tx.Invalidate();
    Packet no_key(Pattern(10));
    EXPECT_FALSE(engine->EncryptPacket(no_key.Get(), 0));
    EXPECT_STREQ("no valid transmit key", engine->GetLastError().Text());
    EXPECT_EQ(Pattern(10), no_key.Bytes());
}

// The number is part of the counter block, so repeating one under the same key would repeat the
// key stream. Counting per key keeps the numbers apart and lets a new key begin at 0.
TEST(UlmexTest, CtrPacketNumbersCountPerKey)
{
    std::unique_ptr<UlmexInterface> engine = Engine("AES", "CTR");
    auto number = [&](int slot) {
        Packet packet(Pattern(5));
        EXPECT_TRUE(engine->EncryptPacket(packet.Get(), slot));
        const uint8_t* d = packet->Data();
        // Big-endian from bytes 1 to 4; the casts come before the shifts, so a high first byte
        // cannot overflow an int.
        return uint32_t(d[1]) << 24 | uint32_t(d[2]) << 16 | uint32_t(d[3]) << 8 | d[4];
    };
    EXPECT_EQ(0u, number(0));
    EXPECT_EQ(1u, number(0));
    EXPECT_EQ(0u, number(1));
    // Slot 0 goes on where it stopped; the packet sent with slot 1 in between did not use up one
    // of its numbers.
    EXPECT_EQ(2u, number(0));
    // A new key in slot 0 counts from 0 again.
    std::unique_ptr<EncryptionKey> key(engine->NewKey());
    ASSERT_TRUE(engine->GetTxKeyring().RandomKey(key.get()));
    ASSERT_TRUE(engine->GetTxKeyring().SetSlot(0, *key));
    EXPECT_EQ(0u, number(0));
}

// Encodes the key followed by the first four bytes of its SHA-1 digest: 32 + 4 = 36 bytes become
// 48 characters. With spoil set, one bit of the check bytes is wrong while the key is intact.
std::string ChecksumText(const std::vector<uint8_t>& key, bool spoil = false)
{
    Sha1Context sha;
    uint8_t digest[20];
    Sha1Init(&sha);
    Sha1Update(&sha, key.data(), key.size());
    Sha1Final(&sha, digest);
    std::vector<uint8_t> bytes = key;
    bytes.insert(bytes.end(), digest, digest + 4);
    if (spoil)
        bytes.back() ^= 1;
    char text[128];
    Radix64Encode(text, bytes.data(), sizeof text, bytes.size());
    return text;
}

TEST(UlmexTest, StaticKeyFromCheckedText)
{
    std::vector<uint8_t> key = Pattern(32, 9);
    UlmexOsslAes engine;
    // The 31-byte key carries a correct checksum, so its length is what gets it refused. The last
    // row swaps the final one of 48 characters for one outside the radix-64 alphabet.
    struct Case {
        std::string text;
        bool ok;
    } cases[] = {
        {ChecksumText(key), true},
        {ChecksumText(key, true), false},
        {ChecksumText(Pattern(31)), false},
        {"", false},
        {ChecksumText(key).substr(0, 47) + "*", false},
    };
    for (const Case& c : cases) {
        // Without this a refused row would still show the active index 0 of an earlier success.
        engine.ClearKeyrings();
        EXPECT_EQ(c.ok, engine.SetKeyWithChksum(c.text.c_str())) << c.text;
        // Success makes slot 0 active in both rings; a refusal leaves both without an active key.
        EXPECT_EQ(c.ok ? 0 : -1, engine.GetTxKeyring().GetActiveIndex());
        EXPECT_EQ(c.ok ? 0 : -1, engine.GetRxKeyring().GetActiveIndex());
    }
    ASSERT_TRUE(engine.SetKeyWithChksum(ChecksumText(key).c_str()));
    EXPECT_EQ(0, memcmp(engine.GetTxKeyring().GetKey(0)->GetData(), key.data(), 32));
    // A static key never runs in CTR, in either order.
    EXPECT_EQ(0, engine.SetCipherModeByName("CTR"));
    UlmexOsslAes ctr;
    ASSERT_EQ(1, ctr.SetCipherModeByName("CTR"));
    EXPECT_FALSE(ctr.SetKeyWithChksum(ChecksumText(key).c_str()));

    std::vector<uint8_t> des(24);
    for (int i = 0; i < 24; ++i)
        des[i] = static_cast<uint8_t>(0x31 + 9 * i);
    // The 3DES engine accepts keys with an odd number of one bits in each byte, so the parity is
    // set before the checksum is made.
    TripleDesKey::SetOddParity(des.data(), des.size());
    Ulmex3DesOpenssl triple;
    EXPECT_TRUE(triple.SetKeyWithChksum(ChecksumText(des).c_str()));
    des[3] ^= 1;  // even parity: the text checks out, the key does not
    EXPECT_FALSE(triple.SetKeyWithChksum(ChecksumText(des).c_str()));
}

// AES and AES_SW lead to the same engine, as do 3DES and 3DES_SW. A null or empty mode means CBC,
// and engine names are case-sensitive.
TEST(UlmexTest, FactoryModesAndAlgorithmNumbers)
{
    struct Case {
        const char* name;
        const char* mode;
        const char* engine;  // null: refused
        // Depends on the mode too: the AES engine has 507, 508 and 509 for CBC, CFB and CTR.
        int algorithm;
    } cases[] = {
        {"AES", nullptr, "AES_SW", 507},      {"AES", "CBC", "AES_SW", 507},
        {"AES_SW", "CFB", "AES_SW", 508},     {"AES", "CTR", "AES_SW", 509},
        {"3DES", "CBC", "3DES_OPENSSL", 500}, {"3DES_SW", "", "3DES_OPENSSL", 500},
        {"3DES", "CFB", nullptr, 0},          {"AES", "OFB", nullptr, 0},
        {"AES", "ECB", nullptr, 0},           {"3DES_HIFN", "CBC", nullptr, 0},
        {"DES", "CBC", nullptr, 0},           {"aes", "CBC", nullptr, 0},
    };
    for (const Case& c : cases) {
        string error;
        std::unique_ptr<UlmexInterface> engine(
            CreateUlmexEngineByName(c.name, nullptr, c.mode, error));
        if (!c.engine) {
            EXPECT_FALSE(engine) << c.name << " " << c.mode;
            // A refusal must come with a text for the caller to show.
            EXPECT_GT(error.Length(), 0) << c.name;
            continue;
        }
        ASSERT_TRUE(engine) << c.name << " " << error.Text();
        EXPECT_STREQ(c.engine, engine->GetName());
        EXPECT_EQ(c.algorithm, SymAlgorithmOf(engine.get()));
        EXPECT_STREQ(c.mode && *c.mode ? c.mode : "CBC", engine->GetCipherModeName());
    }
    EXPECT_EQ(-1, SymAlgorithmOf(nullptr));
    UlmexOsslAes aes;
    EXPECT_STREQ("AES", aes.GetCipherName());
    // NewKey hands over ownership, so the temporary pointer frees the key at the end of the
    // statement.
    EXPECT_EQ(EncryptionKey::kAesKey, std::unique_ptr<EncryptionKey>(aes.NewKey())->GetKeyType());
    Ulmex3DesOpenssl triple;
    EXPECT_STREQ("3DES", triple.GetCipherName());
    EXPECT_EQ(EncryptionKey::kTripleDesKey,
              std::unique_ptr<EncryptionKey>(triple.NewKey())->GetKeyType());
}

TEST(UlmexTest, KeyringsInitRollAndInvalidate)
{
    UlmexOsslAes engine;
    Keyring& ring = engine.GetTxKeyring();
    ASSERT_TRUE(engine.InitKeyring(&ring));
    EXPECT_EQ(0, ring.GetActiveIndex());
    // An initialised ring holds the active key and the next one, so a later rollover has a key to
    // move to.
    EXPECT_EQ(2, ring.CountValidSlots());
    EXPECT_FALSE(ring.GetKey(0)->Equals(*ring.GetKey(1)));
    SAESeKey first;
    // A copy is needed: GetKey returns a pointer into the ring, which would otherwise be compared
    // with itself.
    first.Assign(*ring.GetKey(0));
    ASSERT_TRUE(engine.InitKeyring(&ring));  // an active ring stays
    EXPECT_TRUE(ring.GetKey(0)->Equals(first));
    ASSERT_TRUE(engine.RolloverKeyring(&ring));
    EXPECT_EQ(1, ring.GetActiveIndex());
    // The rollover made slot 1 active and put a new key in slot 2, while the previous key in slot
    // 0 stays valid.
    EXPECT_TRUE(ring.IsValid(0) && ring.IsValid(1) && ring.IsValid(2) && !ring.IsValid(3));
    ASSERT_TRUE(engine.RolloverKeyring(&ring));
    EXPECT_EQ(2, ring.GetActiveIndex());
    // The next rollover fills slot 3 and retires slot 0, so previous, active and next key remain
    // valid.
    EXPECT_TRUE(!ring.IsValid(0) && ring.IsValid(1) && ring.IsValid(2) && ring.IsValid(3));
    engine.InvalidateKeyrings();
    EXPECT_EQ(-1, ring.GetActiveIndex());
    EXPECT_EQ(0, ring.CountValidSlots());
    // Invalidating clears the validity marks and the active index, not the key bytes; Zero is what
    // wipes a key.
    EXPECT_NE(0, ring.GetKey(2)->GetData()[0] | ring.GetKey(2)->GetData()[1]);  // kept
    EXPECT_FALSE(engine.RolloverKeyring(&ring));
}

TEST(UlmexTest, AesBlockOperationsCheckTheirKey)
{
    UlmexOsslAes engine;
    EncryptionKey plain;
    // The length is right for AES, so the refusal is about the kind of key.
    plain.SetLength(32);
    uint8_t data[32] = {};
    EXPECT_FALSE(engine.EncryptECB(plain, data, 32));
    EXPECT_STREQ("Invalid EncryptionKey passed to UlmexOsslAes::EncryptECB",
                 engine.GetLastError().Text());
    SAESeKey key;
    key.SetLength(32);
    key.SetData(32, Pattern(32).data());
    // 20 is not a multiple of the 16-byte block.
    EXPECT_FALSE(engine.EncryptECB(key, data, 20));
    EXPECT_STREQ("Invalid buffer length 20 passed to UlmexOsslAes::EncryptECB",
                 engine.GetLastError().Text());
    uint8_t one[16];
    ASSERT_TRUE(engine.EncryptECB(key, data, 32));
    key.Schedule()->Encrypt(data + 16, one, 0);
    EXPECT_EQ(0, memcmp(data, data + 16, 16));  // ECB: equal blocks, equal cipher blocks
    EXPECT_TRUE(engine.ValidateRandomKey(&key));
    EXPECT_FALSE(engine.ValidateRandomKey(&plain));
    // CTR through the key-object interface is its own inverse.
    uint8_t counter[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 1};
    StaticEncryptionKey counter_key(counter, 16);
    std::vector<uint8_t> text = Pattern(45);
    std::vector<uint8_t> copy = text;
    // 45 bytes are two blocks and 13 bytes over; CTR needs no whole blocks.
    ASSERT_TRUE(engine.EncryptCTR(key, counter_key, copy.data(), 45));
    EXPECT_NE(text, copy);
    // The same counter object is passed again, so encryption must have left it unchanged.
    ASSERT_TRUE(engine.DecryptCTR(key, counter_key, copy.data(), 45));
    EXPECT_EQ(text, copy);
    // A zeroized key ciphers nothing: every block mode refuses and leaves the text clear.
    key.Zero();
    const CipherSchedule& zeroized = *key.Schedule();
    uint8_t iv[16] = {};
    copy = Pattern(32);
    EXPECT_FALSE(UlmexInterface::EncryptCbcBlocks(zeroized, iv, copy.data(), 32));
    EXPECT_FALSE(UlmexInterface::DecryptCbcBlocks(zeroized, iv, copy.data(), 32));
    EXPECT_FALSE(UlmexInterface::EncryptCfb(zeroized, iv, copy.data(), 32));
    EXPECT_FALSE(UlmexInterface::DecryptCfb(zeroized, iv, copy.data(), 32));
    EXPECT_FALSE(UlmexInterface::CryptCtr(zeroized, iv, copy.data(), 32));
    // One comparison covers all five calls: had one of them touched the buffer before refusing,
    // the text would differ here.
    EXPECT_EQ(Pattern(32), copy);
}

// The reference: a fresh OpenSSL context of the mode, one call for the whole buffer.
std::vector<uint8_t> Reference(const EVP_CIPHER* cipher, const uint8_t* key, const uint8_t* iv,
                               const std::vector<uint8_t>& in, bool encrypt)
{
    // The spare 32 bytes leave room for what OpenSSL may write beyond the input length; the vector
    // is cut to the real length at the end.
    std::vector<uint8_t> out(in.size() + 32);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0, tail = 0;
    EXPECT_EQ(1, EVP_CipherInit_ex(ctx, cipher, nullptr, key, iv, encrypt ? 1 : 0));
    // Without padding the output is as long as the input, and a CBC input must then be whole
    // blocks or the final call fails.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EXPECT_EQ(1, EVP_CipherUpdate(ctx, out.data(), &n, in.data(), int(in.size())));
    EXPECT_EQ(1, EVP_CipherFinal_ex(ctx, out.data() + n, &tail));
    EVP_CIPHER_CTX_free(ctx);
    out.resize(size_t(n + tail));
    return out;
}

// The packet modes agree with OpenSSL at every length, one packet after another on the same
// key (each call starts from its own IV or counter), a counter's carry included; 3DES CBC and
// the engines' block-loop forms (3DES CTR) too.
TEST(UlmexTest, ModesMatchOpensslAtEveryLength)
{
    SAESeKey aes;
    ASSERT_TRUE(aes.SetLength(32) && aes.SetData(32, Pattern(32, 9).data()));
    std::vector<uint8_t> des_bytes = Pattern(24, 1);
    TripleDesKey::SetOddParity(des_bytes.data(), des_bytes.size());
    TripleDesKey des;
    ASSERT_TRUE(des.SetLength(24) && des.SetData(24, des_bytes.data()));
    uint8_t counter[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 1};
    // The low eight bytes end in fe, so the first two blocks use up their range and the third
    // carries into byte 7, which goes from 1 to 2. Lengths from 33 bytes on reach that carry.
    uint8_t carry[16] = {0, 0, 0, 0, 0, 0, 0, 1, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe};
    uint8_t iv[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe, 1, 2, 3, 4, 5, 6, 7, 8};
    // Runs past the packet limit of 1756 bytes, and the seed changes the text with the length.
    for (size_t n = 0; n <= 2000; ++n) {
        const std::vector<uint8_t> text = Pattern(n, uint8_t(n));
        for (const uint8_t* start : {counter, carry}) {
            // A fresh copy for each start value, since CryptCtr works in place.
            std::vector<uint8_t> data = text;
            ASSERT_TRUE(UlmexInterface::CryptCtr(*aes.Schedule(), start, data.data(), uint32_t(n)));
            ASSERT_EQ(data, Reference(EVP_aes_256_ctr(), aes.GetData(), start, text, true)) << n;
        }
        std::vector<uint8_t> data = text;
        ASSERT_TRUE(UlmexInterface::CryptCtr(*des.Schedule(), counter, data.data(), uint32_t(n)));
        // OpenSSL has no 3DES CTR to compare with, so a second pass with the same counter has to
        // restore the text.
        ASSERT_TRUE(UlmexInterface::CryptCtr(*des.Schedule(), counter, data.data(), uint32_t(n)));
        ASSERT_EQ(data, text) << n;
        struct {
            const EncryptionKey& key;
            const EVP_CIPHER* cipher;
            size_t block;
        } cbcs[] = {{aes, EVP_aes_256_cbc(), 16}, {des, EVP_des_ede3_cbc(), 8}};
        for (const auto& c : cbcs) {
            // CBC takes whole blocks, so a length such as 24 tests 3DES alone and 32 tests both.
            if (n % c.block != 0)
                continue;
            data = text;
            ASSERT_TRUE(
                UlmexInterface::EncryptCbcBlocks(*c.key.Schedule(), iv, data.data(), uint32_t(n)));
            ASSERT_EQ(data, Reference(c.cipher, c.key.GetData(), iv, text, true)) << n;
            // Decrypts the result just compared, with the same IV array, which encryption must
            // therefore leave as it was.
            ASSERT_TRUE(
                UlmexInterface::DecryptCbcBlocks(*c.key.Schedule(), iv, data.data(), uint32_t(n)));
            ASSERT_EQ(data, text) << n;
        }
    }
}

}  // namespace
}  // namespace Corvane
