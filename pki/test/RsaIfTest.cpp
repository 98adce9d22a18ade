/*
 * Tests an RSA key object through its whole life: generating, importing and exporting a pair,
 * block operations with padding and raw, the pairwise consistency check, and generation on a
 * thread. Tests that need a ready pair import the bytes of one shared pair into an object of their
 * own, since generation is slow. Results are compared with the openssl command line through key
 * and block files, or by round trips within the class. A subclass with selectable faults shows
 * that the consistency check rejects broken keys.
 */
#include "pki/RsaIf.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <string>
#include <vector>

#include "crypto/core/EncryptionKey.h"
#include "pki/RsaKeyBytes.h"
#include "pki/test/OpenSslTool.h"

namespace Corvane {
namespace {

using testing_support::OpenSslTool;

// One generated 2048-bit pair for the file; each test imports it into its own object.
const EncryptionKey& PairBytes()
{
    static EncryptionKey bytes;
    // An empty buffer means no pair has been made yet. If generation fails it stays empty, so the
    // next caller tries again and the test's own import reports the failure.
    if (bytes.GetLength() == 0) {
        RsaIf rsa;
        if (rsa.GenerateKey(2048))
            rsa.ExportPrivateKey(bytes);
    }
    return bytes;
}

void WritePem(const OpenSslTool& tool, const RsaIf& rsa)
{
    FILE* file = fopen(tool.Path("key.pem").c_str(), "w");
    ASSERT_NE(nullptr, file);
    PEM_write_PrivateKey(file, const_cast<EVP_PKEY*>(rsa.GetKey()), nullptr, nullptr, 0, nullptr,
                         nullptr);
    fclose(file);
    ASSERT_TRUE(tool.Run("pkey -in key.pem -pubout -out pub.pem"));
}

// The pattern runs 1, 14, 27 and so on modulo 256. As 13 is odd, no value repeats within 256
// bytes, so shifted bytes show up. Index 59 gives 13 * 59 + 1 = 768, a zero byte, so longer
// messages also prove that a zero in the data survives unpadding.
std::vector<uint8_t> Message(size_t n)
{
    std::vector<uint8_t> m(n);
    for (size_t i = 0; i < n; ++i)
        m[i] = static_cast<uint8_t>(i * 13 + 1);
    return m;
}

TEST(RsaIfTest, GeneratedPairHasTheSizesOf2048Bits)
{
    RsaIf rsa;
    // With no key the block size is 0 and the 11 bytes of padding are still subtracted, so a
    // caller can meet a negative plain size.
    EXPECT_EQ(0, rsa.GetBlockSize());
    EXPECT_EQ(-11, rsa.GetMaxPlainSize());
    ASSERT_TRUE(rsa.GenerateKey(2048)) << rsa.GetLastError().Text();
    EXPECT_EQ(RsaIf::kKeyPair, rsa.GetStatus());
    EXPECT_EQ(256, rsa.GetBlockSize());
    EXPECT_EQ(245, rsa.GetMaxPlainSize());
    rsa.m_raw_mode = true;
    EXPECT_EQ(256, rsa.GetMaxPlainSize());
    EncryptionKey pub;
    ASSERT_TRUE(rsa.ExportPublicKey(pub));
    // Two length-prefixed numbers: 4 + 257 bytes for the modulus, which needs a leading zero
    // because its top bit is set, and 4 + 3 bytes for the exponent 65537.
    EXPECT_EQ(268u, pub.GetLength());
    rsa.ClearKeys();
    EXPECT_EQ(RsaIf::kNoKeys, rsa.GetStatus());
    EXPECT_FALSE(rsa.ExportPublicKey(pub));
}

// Each direction against the openssl tool: what one side encrypts the other opens.
TEST(RsaIfTest, BlocksInteroperateWithTheOpensslTool)
{
    RsaIf rsa;
    ASSERT_TRUE(rsa.ImportPrivateKey(PairBytes())) << rsa.GetLastError().Text();
    OpenSslTool tool;
    WritePem(tool, rsa);
    std::vector<uint8_t> message = Message(245);
    std::vector<uint8_t> block(256);

    ASSERT_EQ(256, rsa.PublicEncrypt(245, message.data(), block.data()));
    tool.WriteFile("enc.bin", block);
    ASSERT_TRUE(tool.Run("pkeyutl -decrypt -inkey key.pem -in enc.bin -out dec.bin"));
    EXPECT_EQ(message, tool.ReadFile("dec.bin"));

    // The private operation pads the bytes without wrapping a digest structure around them, so
    // verifyrecover must return exactly the 100 bytes put in.
    ASSERT_EQ(256, rsa.PrivateEncrypt(100, message.data(), block.data()));
    tool.WriteFile("sig.bin", block);
    ASSERT_TRUE(tool.Run("pkeyutl -verifyrecover -pubin -inkey pub.pem -in sig.bin -out rec.bin"));
    EXPECT_EQ(std::vector<uint8_t>(message.begin(), message.begin() + 100),
              tool.ReadFile("rec.bin"));

    tool.WriteFile("plain.bin", std::vector<uint8_t>(message.begin(), message.begin() + 32));
    ASSERT_TRUE(tool.Run("pkeyutl -encrypt -pubin -inkey pub.pem -in plain.bin -out tool.bin"));
    std::vector<uint8_t> from_tool = tool.ReadFile("tool.bin");
    // Input and output are the same buffer, so decryption in place has to work; the 32 plain bytes
    // land at its front.
    ASSERT_EQ(32, rsa.PrivateDecrypt(256, from_tool.data(), from_tool.data()));
    EXPECT_EQ(0, memcmp(from_tool.data(), message.data(), 32));

    ASSERT_TRUE(tool.Run("pkeyutl -sign -inkey key.pem -in plain.bin -out toolsig.bin"));
    std::vector<uint8_t> signature = tool.ReadFile("toolsig.bin");
    ASSERT_EQ(32, rsa.PublicDecrypt(256, signature.data(), block.data()));
    EXPECT_EQ(0, memcmp(block.data(), message.data(), 32));

    // A public key alone verifies and encrypts; it cannot sign or decrypt.
    RsaIf public_only;
    EncryptionKey pub;
    ASSERT_TRUE(rsa.ExportPublicKey(pub));
    ASSERT_TRUE(public_only.ImportPublicKey(pub));
    EXPECT_EQ(RsaIf::kPublicKey, public_only.GetStatus());
    EXPECT_EQ(32, public_only.PublicDecrypt(256, signature.data(), block.data()));
    EXPECT_EQ(-1, public_only.PrivateEncrypt(32, message.data(), block.data()));
    EXPECT_STREQ("Private Key Unavaliable", public_only.GetLastError().Text());
    EncryptionKey pair;
    EXPECT_FALSE(public_only.ExportPrivateKey(pair));
}

TEST(RsaIfTest, BlockFailuresCarryTheLibraryErrors)
{
    RsaIf rsa;
    std::vector<uint8_t> message = Message(256);
    std::vector<uint8_t> block(256);
    EXPECT_EQ(-1, rsa.PublicEncrypt(10, message.data(), block.data()));
    EXPECT_STREQ("Public Key Unavaliable", rsa.GetLastError().Text());
    ASSERT_TRUE(rsa.ImportPrivateKey(PairBytes()));
    EXPECT_EQ(-1, rsa.PublicEncrypt(246, message.data(), block.data()));
    EXPECT_EQ(0, strncmp("Rsaif Error: ", rsa.GetLastError().Text(), 13))
        << rsa.GetLastError().Text();
    // A block that is no type 2 padding.
    EXPECT_EQ(-1, rsa.PrivateDecrypt(256, message.data(), block.data()));
    EXPECT_EQ(0, strncmp("Rsaif Error: ", rsa.GetLastError().Text(), 13));
}

TEST(RsaIfTest, RawModeRoundTripsAWholeBlockAndTheCheckStillPasses)
{
    RsaIf rsa;
    ASSERT_TRUE(rsa.ImportPrivateKey(PairBytes()));
    rsa.m_raw_mode = true;
    std::vector<uint8_t> block = Message(256);
    // Unpadded RSA treats the block as a number that must be smaller than the modulus. A 2048-bit
    // modulus starts with a byte of at least 0x80, so a leading 0 ensures this.
    block[0] = 0;  // below the modulus
    std::vector<uint8_t> cipher(256);
    ASSERT_EQ(256, rsa.PublicEncrypt(256, block.data(), cipher.data()));
    ASSERT_EQ(256, rsa.PrivateDecrypt(256, cipher.data(), cipher.data()));
    EXPECT_EQ(block, cipher);
    EXPECT_TRUE(rsa.PairwiseConsistencyCheck());
    EXPECT_TRUE(rsa.m_raw_mode);
}

// The check's buffers hold one 2048-bit block: a longer modulus fails it (every key of the
// system is 2048 bits), and nothing is written past them.
TEST(RsaIfTest, AModulusLongerThanTheCheckBuffersFailsTheCheck)
{
    RsaIf rsa;
    // 2056 bits make a 257-byte block, one byte more than the buffers hold. GenerateKey reports it
    // because generation includes the pairwise check; no library error follows the prefix.
    EXPECT_FALSE(rsa.GenerateKey(2056));
    EXPECT_STREQ("Pairwise Consistency Check failed: ", rsa.GetLastError().Text());
}

// The pairwise check fails a key whose encryption leaves the block as it was or whose
// decryption does not give the block back, and restores the raw mode it found.
class FaultyRsa : public RsaIf {
public:
    enum Fault { kNone, kEncryptCopies, kDecryptFlipsAByte, kDecryptShort, kNoCipherAtAll };
    int PublicEncrypt(int length, const uint8_t* in, uint8_t* out) override
    {
        // The real encryption runs first, so n is a genuine result and a failed call is passed on
        // unchanged. The check reaches these overrides because the methods are virtual.
        int n = RsaIf::PublicEncrypt(length, in, out);
        if ((fault == kEncryptCopies || fault == kNoCipherAtAll) && n > 0)
            memcpy(out, in, static_cast<size_t>(length));
        return n;
    }
    int PrivateDecrypt(int length, const uint8_t* in, uint8_t* out) override
    {
        if (fault == kNoCipherAtAll) {  // hands the block back as it came
            // A 256-byte block comes back as 245 bytes, the largest padded message. Together with
            // the copying encryption, such a message would return intact, so comparing the
            // decrypted text is not enough; the check must also see that the cipher text differs
            // from the plain text.
            memmove(out, in, static_cast<size_t>(length - 11));
            return length - 11;
        }
        int n = RsaIf::PrivateDecrypt(length, in, out);
        if (fault == kDecryptFlipsAByte && n > 0)
            out[n - 1] ^= 1;
        return fault == kDecryptShort && n > 0 ? n - 1 : n;
    }
    Fault fault = kNone;
};

TEST(RsaIfTest, PairwiseCheckFailsAFaultyKey)
{
    const struct {
        FaultyRsa::Fault fault;
        bool passes;
    } cases[] = {{FaultyRsa::kNone, true},
                 {FaultyRsa::kEncryptCopies, false},
                 {FaultyRsa::kDecryptFlipsAByte, false},
                 {FaultyRsa::kDecryptShort, false},
                 {FaultyRsa::kNoCipherAtAll, false}};
    for (const auto& c : cases) {
        for (bool raw : {false, true}) {
            FaultyRsa rsa;
            ASSERT_TRUE(rsa.ImportPrivateKey(PairBytes()));
            // The fault is set after the import because ImportPrivateKey runs the consistency
            // check itself and would refuse the key.
            rsa.fault = c.fault;
            rsa.m_raw_mode = raw;
            EXPECT_EQ(c.passes, rsa.PairwiseConsistencyCheck()) << c.fault << " raw " << raw;
            EXPECT_EQ(raw, rsa.m_raw_mode) << c.fault;
        }
    }
}

TEST(RsaIfTest, ImportsCheckTheirBytes)
{
    RsaIf rsa;
    EncryptionKey short_key;
    // Two 4-byte length fields are the least a public key can have, so 7 bytes is one short of
    // that.
    short_key.SetLength(7);
    short_key.Zero();
    EXPECT_FALSE(rsa.ImportPublicKey(short_key));
    EXPECT_EQ(RsaIf::kNoKeys, rsa.GetStatus());
    EXPECT_FALSE(rsa.ImportPrivateKey(short_key));
    EXPECT_EQ(RsaIf::kNoKeys, rsa.GetStatus());

    // A pair whose private numbers do not match the public ones fails the check (d and
    // d mod (p-1) both: the library recomputes a CRT result that does not verify with d).
    EncryptionKey bad(PairBytes());
    // Finds where each of the eight numbers starts: a 4-byte big-endian length, then the body.
    // With a 257-byte modulus and a 3-byte exponent the first starts are 0, 261 and 268, the last
    // being d.
    uint32_t at = 0;
    uint32_t starts[8];
    for (int i = 0; i < 8; ++i) {
        starts[i] = at;
        const uint8_t* p = bad.GetData() + at;
        at += 4 + (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
    }
    // Offset 10 passes the 4 length bytes and hits the seventh byte of the number. The lengths
    // stay right, so the bytes still parse and the failure has to come from the consistency check.
    bad.GetData()[starts[2] + 10] ^= 0x40;
    bad.GetData()[starts[5] + 10] ^= 0x40;
    EXPECT_FALSE(rsa.ImportPrivateKey(bad));
    EXPECT_EQ(RsaIf::kNoKeys, rsa.GetStatus());
    EXPECT_EQ(0, strncmp("Pairwise Consistency Check failed: ", rsa.GetLastError().Text(), 35));
}

// The library's PKCS#1 decryption works on a modulus that is not a whole number of bytes.
TEST(RsaIfTest, OddSizedModulusDecrypts)
{
    RsaIf rsa;
    ASSERT_TRUE(rsa.GenerateKey(2047)) << rsa.GetLastError().Text();
    // 2047 bits round up to 256 bytes, so the block is as long as that of a 2048-bit key.
    EXPECT_EQ(256, rsa.GetBlockSize());
    std::vector<uint8_t> message = Message(200);
    std::vector<uint8_t> block(256);
    ASSERT_EQ(256, rsa.PublicEncrypt(200, message.data(), block.data()));
    ASSERT_EQ(200, rsa.PrivateDecrypt(256, block.data(), block.data()));
    EXPECT_EQ(0, memcmp(block.data(), message.data(), 200));
    EncryptionKey key;
    key.SetLength(32);
    memcpy(key.GetData(), message.data(), 32);
    // CryptKey replaces the key's contents in place: 32 bytes become a 256-byte block, and
    // decrypting restores both bytes and length.
    ASSERT_TRUE(rsa.CryptKey(key, true));
    EXPECT_EQ(256u, key.GetLength());
    ASSERT_TRUE(rsa.CryptKey(key, false));
    ASSERT_EQ(32u, key.GetLength());
    EXPECT_EQ(0, memcmp(key.GetData(), message.data(), 32));

    // Without a key nothing is ciphered and the bytes stay.
    RsaIf none;
    EXPECT_FALSE(none.CryptKey(key, true));
    ASSERT_EQ(32u, key.GetLength());
    EXPECT_EQ(0, memcmp(key.GetData(), message.data(), 32));
}

TEST(RsaIfTest, ThreadedGenerationIsPolledAndRefusesWorkMeanwhile)
{
    RsaIf rsa;
    ASSERT_TRUE(rsa.GenerateKeyInThread(2048));
    std::vector<uint8_t> block(256);
    // A quick generation may have ended by this poll, and then there is nothing left to refuse.
    if (rsa.GetThreadState() != RsaIf::kIdle) {
        EXPECT_STREQ("Thread Operation, call this function later!", rsa.GetLastError().Text());
        EXPECT_EQ(-1, rsa.PublicEncrypt(10, block.data(), block.data()));
        EXPECT_FALSE(rsa.GenerateKey(2048));
        EXPECT_FALSE(rsa.GenerateKeyInThread(2048));
    }
    EXPECT_EQ(RsaIf::kKeyPair, rsa.WaitForKey());
    EXPECT_EQ(RsaIf::kIdle, rsa.GetThreadState());
    EXPECT_EQ(256, rsa.GetBlockSize());
    EXPECT_FALSE(rsa.CancelKeyGeneration());
}

TEST(RsaIfTest, CancelAbandonsALongGeneration)
{
    RsaIf rsa;
    // The time covers both start and cancellation, so a cancel that waited for the finished key
    // would exceed the limit. A steady clock is not moved by changes to the system time.
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(rsa.GenerateKeyInThread(15360));
    EXPECT_EQ(RsaIf::kGenerating, rsa.GetStatus());
    EXPECT_TRUE(rsa.CancelKeyGeneration());
    auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
            .count();
    EXPECT_LT(seconds, 30);  // a 15360-bit generation runs for minutes
    EXPECT_EQ(RsaIf::kNoKeys, rsa.GetStatus());
    EXPECT_EQ(nullptr, rsa.GetKey());
    EXPECT_EQ(RsaIf::kIdle, rsa.GetThreadState());
    // The object is usable again.
    EXPECT_TRUE(rsa.ImportPrivateKey(PairBytes()));
}

// Asymmetric and symmetric algorithms are numbered separately: 500 is RSA in one table and 3DES in
// CBC mode in the other. A number without a name yields a fixed error text.
TEST(RsaIfTest, NamesOfStatusesAndAlgorithms)
{
    struct Case {
        string got;
        const char* want;
    } cases[] = {
        {AsymIf::StatusName(0), "STATUS_NOKEYS"},
        {AsymIf::StatusName(3), "STATUS_GENERATING"},
        {AsymIf::StatusName(4), "invalid status"},
        {AsymIf::AlgorithmName(500), "RSA"},
        {AsymIf::AlgorithmName(507), "error"},
        {SymAlgorithmName(500), "ALG_3DES_CBC"},
        {SymAlgorithmName(509), "ALG_AES_CTR"},
        {SymAlgorithmName(501), "error"},
        {SymCipherName(508), "AES"},
        {SymCipherName(500), "3DES"},
        {SymCipherModeName(508), "CFB"},
        {SymCipherModeName(500), "CBC"},
        {SymCipherModeName(0), "error"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.want, c.got.Text());
}

}  // namespace
}  // namespace Corvane
