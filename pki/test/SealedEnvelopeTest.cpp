// The sealed key-roll payload: its layout, sealing and unsealing between two key pairs, the
// openssl tool as the peer in both directions, and each failure's text.
#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <cstring>
#include <string>
#include <vector>

#include "messages/CXDR.h"
#include "pki/AsymLink.h"
#include "pki/Certificate.h"
#include "pki/KeyRecord.h"
#include "pki/RSAkey.h"
#include "pki/RsaIf.h"
#include "pki/test/OpenSslTool.h"

namespace Corvane {
namespace AsymLink {
namespace {

using testing_support::OpenSslTool;

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Two transport commands, each a key-roll command of two 32-byte keys.
void FillPayload(V3KeyrollPayload& payload, uint32_t commands = 2, uint32_t key_bytes = 32)
{
    payload.m_tx_session = 0x11223344;
    payload.m_peer_rx_session = 0x55667788;
    for (uint32_t c = 0; c < commands; ++c) {
        V3TransportCmmd& item = payload.Add();
        item.m_transport = static_cast<int32_t>(c + 2);
        item.m_algorithm = 507;
        item.m_command.m_active_index = static_cast<int32_t>(c);
        item.m_command.m_roll_time = 1000 + c;
        for (int slot = 0; slot < 2; ++slot) {
            // With 32-byte keys the four keys hold 0 to 31, 32 to 63, 64 to 95 and 96 to 127, so
            // no two share a value and a swapped slot or command is noticed.
            std::vector<uint8_t> key(key_bytes);
            for (uint32_t i = 0; i < key_bytes; ++i)
                key[i] = static_cast<uint8_t>(c * 64 + slot * 32 + i);
            KeyRollCommand entry;
            EXPECT_TRUE(entry.Set(slot, true, key.data(), key_bytes));
            EXPECT_TRUE(item.m_command.Add(entry));
        }
    }
}

// Encodes into a buffer larger than any payload used here and cuts it to the bytes written. The
// payload is not const because the same Xdr method also decodes into it.
std::vector<uint8_t> Coded(V3KeyrollPayload& payload)
{
    std::vector<uint8_t> buffer(2048);
    CXDR xdr(CXDR::XDR_ENCODE, buffer.data(), static_cast<uint32_t>(buffer.size()));
    EXPECT_TRUE(payload.Xdr(&xdr));
    buffer.resize(xdr.GetPosition());
    return buffer;
}

void ExpectSamePayload(V3KeyrollPayload& a, V3KeyrollPayload& b)
{
    // Comparing the encodings covers what travels on the wire; a member that is not encoded, such
    // as m_flag, is left out of the comparison.
    EXPECT_EQ(Coded(a), Coded(b));
}

// Holds key and certificate files made once for the suite, since generating three key pairs is
// slow. Tests load them into new RsaIf objects, so keys loaded by one test do not carry over to
// another. In the tests own is the sender, peer the receiver, and other a receiver the command was
// not sealed for.
class SealedEnvelope : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        tool = new OpenSslTool();
        for (const char* name : {"own", "peer", "other"})
            ASSERT_TRUE(tool->Run(std::string("genrsa -traditional -out ") + name + ".pem 2048"));
        // Run supplies the program name for the first command only, so a command chained after &&
        // has to name openssl itself.
        ASSERT_TRUE(tool->Run("rsa -in own.pem -pubout -out own.pub && "
                              "openssl rsa -in peer.pem -pubout -out peer.pub"));
        // Self-signed certificates, so each one carries the public key that belongs to the pem
        // file of the same name.
        ASSERT_TRUE(tool->Run("req -x509 -new -key peer.pem -subj /CN=DID_7 -days 2 -out peer.crt"
                              " && openssl req -x509 -new -key own.pem -subj /CN=DID_8 -days 2"
                              " -out own.crt"));
    }
    static void TearDownTestSuite() { delete tool; }

    static bool Record(const char* name, KeyRecord& record)
    {
        // The pem text is parsed into an RSAkey first, and the record is then filled from that; a
        // failure in either step gives false.
        RSAkey key;
        return key.LoadPrivatePem(Text(tool->ReadFile(std::string(name) + ".pem")).c_str()) &&
               record.FromRSAkey(name, key);
    }
    static bool Pair(const char* name, RsaIf& rsa)
    {
        KeyRecord record;
        return Record(name, record) && record.ApplyTo(rsa);
    }
    static bool PublicOnly(const char* name, RsaIf& rsa)
    {
        // The public half is exported from a temporary pair and imported as bytes, so rsa ends up
        // without the private numbers and with status 1, which the failure tests rely on.
        RsaIf pair;
        EncryptionKey bytes;
        return Pair(name, pair) && pair.ExportPublicKey(bytes) && rsa.ImportPublicKey(bytes);
    }
    static bool LoadCert(const char* name, Certificate& cert)
    {
        return cert.LoadPem(Text(tool->ReadFile(std::string(name) + ".crt")).c_str());
    }

    // A command sealed from own to peer.
    void SealFromOwn(V3_Keyroll_Command& command, V3KeyrollPayload& payload)
    {
        // Sealing encrypts with the receiver's public key and signs with the sender's private key.
        // The two null arguments are the certificate and key record, not needed because both
        // objects already hold their keys.
        RsaIf own, peer;
        ASSERT_TRUE(Pair("own", own));
        ASSERT_TRUE(PublicOnly("peer", peer));
        string error;
        ASSERT_TRUE(command.Seal(&own, &peer, &payload, nullptr, nullptr, error)) << error.Text();
    }

    // Unseals at the peer: its own pair, the sender's public key.
    bool UnsealAtPeer(V3_Keyroll_Command& command, V3KeyrollPayload& out, string& error,
                      const char* receiver = "peer")
    {
        // The roles are reversed here: the receiver's pair decrypts and the sender's public key
        // checks the signature. Passing another receiver name leaves the signature valid but makes
        // the decryption fail.
        RsaIf own, sender;
        EXPECT_TRUE(Pair(receiver, own));
        EXPECT_TRUE(PublicOnly("own", sender));
        return command.Unseal(&own, &sender, &out, nullptr, nullptr, error);
    }

    static OpenSslTool* tool;
};

OpenSslTool* SealedEnvelope::tool = nullptr;

TEST_F(SealedEnvelope, PayloadLayout)
{
    V3KeyrollPayload payload;
    FillPayload(payload);
    payload.m_flag = true;  // never travels
    std::vector<uint8_t> coded = Coded(payload);
    // Two session numbers and the count take 12 bytes, each transport command 108 with its two
    // 32-byte keys, and a last word 4: 12 + 2 * 108 + 4 = 232.
    ASSERT_EQ(232u, coded.size());
    // In big-endian order: the two sessions, the count 2, then the first command's transport 2 and
    // algorithm 507, which is 0x01fb.
    const uint8_t head[20] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0, 0, 0, 2,
                              0, 0, 0, 2, 0, 0, 0x01, 0xfb};
    EXPECT_EQ(0, std::memcmp(head, coded.data(), sizeof head));
    EXPECT_EQ(std::vector<uint8_t>(4, 0), std::vector<uint8_t>(coded.end() - 4, coded.end()));

    // Decoding replaces the list; every cut fails; a count of zero or less is an empty list.
    V3KeyrollPayload back;
    // An entry is added beforehand so that a decoder which appended to the list would give 3
    // entries instead of 2.
    back.Add();
    CXDR decoder(CXDR::XDR_DECODE, coded.data(), static_cast<uint32_t>(coded.size()));
    ASSERT_TRUE(back.Xdr(&decoder));
    ASSERT_EQ(2u, back.Count());
    EXPECT_EQ(3, back[1].m_transport);
    EXPECT_EQ(coded, Coded(back));
    // Tries each length from 0 to 231, so even the last word may not be missing.
    for (size_t n = 0; n < coded.size(); ++n) {
        V3KeyrollPayload cut;
        CXDR short_decoder(CXDR::XDR_DECODE, coded.data(), static_cast<uint32_t>(n));
        EXPECT_FALSE(cut.Xdr(&short_decoder)) << n;
    }
    // The count 0xfffffffe is -2 when read as signed. Taken as unsigned it would ask for over four
    // billion entries. The word after it is the payload's last one, so the decoding still
    // succeeds.
    const uint8_t negative[16] = {0, 0, 0, 1, 0, 0, 0, 2, 0xff, 0xff, 0xff, 0xfe, 0, 0, 0, 1};
    V3KeyrollPayload empty;
    empty.Add();
    CXDR negative_decoder(CXDR::XDR_DECODE, const_cast<uint8_t*>(negative), sizeof negative);
    ASSERT_TRUE(empty.Xdr(&negative_decoder));
    EXPECT_EQ(0u, empty.Count());
}

TEST_F(SealedEnvelope, SealedBlockOpensWithTheToolAndWithUs)
{
    V3KeyrollPayload payload;
    FillPayload(payload);
    V3_Keyroll_Command command;
    SealFromOwn(command, payload);
    ASSERT_EQ(256u, command.Block().Length());
    std::vector<uint8_t> block(command.Block().Data(), command.Block().Data() + 256);

    // The tool opens the block with the receiver's key to the coded payload, and recovers
    // from the signature the SHA-1 digest of the cipher block.
    tool->WriteFile("block.bin", block);
    const EncryptionKey& signature = command.Signature().GetSignature();
    tool->WriteFile("block.sig",
                    std::vector<uint8_t>(signature.GetData(), signature.GetData() + signature.GetLength()));
    ASSERT_TRUE(tool->Run("pkeyutl -decrypt -inkey peer.pem -in block.bin -out plain.bin"));
    EXPECT_EQ(Coded(payload), tool->ReadFile("plain.bin"));
    // Recovers the bare 20 digest bytes, which shows that the signature covers the cipher block,
    // not the plain text, and that no digest structure is wrapped around the hash.
    ASSERT_TRUE(tool->Run("pkeyutl -verifyrecover -pubin -inkey own.pub -in block.sig "
                          "-out digest.bin"));
    uint8_t digest[SHA_DIGEST_LENGTH];
    SHA1(block.data(), block.size(), digest);
    EXPECT_EQ(std::vector<uint8_t>(digest, digest + sizeof digest), tool->ReadFile("digest.bin"));

    // The command crosses the wire and is unsealed at the peer.
    std::vector<uint8_t> wire(1024);
    uint32_t n = command.Encode(wire.data(), static_cast<uint32_t>(wire.size()));
    // Decode begins after the first 4 bytes that Encode wrote and must consume exactly the
    // remaining n - 4.
    ASSERT_GT(n, 4u + 4 + 256 + 8);
    V3_Keyroll_Command received;
    ASSERT_EQ(n - 4, received.Decode(wire.data() + 4, n - 4));
    V3KeyrollPayload out;
    string error;
    ASSERT_TRUE(UnsealAtPeer(received, out, error)) << error.Text();
    ExpectSamePayload(payload, out);
}

TEST_F(SealedEnvelope, BlockSealedByTheToolUnseals)
{
    V3KeyrollPayload payload;
    // One command with 16-byte keys codes to 12 + 108 - 32 + 4 = 92 bytes, well within the 245
    // that a padded block can carry.
    FillPayload(payload, 1, 16);
    tool->WriteFile("payload.bin", Coded(payload));
    // The order matters: the hash is taken over the finished cipher block and then signed. pkeyutl
    // gets no digest option, so it signs the 20 bytes as they are, the same form that Seal
    // produces.
    ASSERT_TRUE(tool->Run("pkeyutl -encrypt -pubin -inkey peer.pub -in payload.bin -out sealed.bin"
                          " && openssl dgst -sha1 -binary sealed.bin > sealed.dgst && "
                          "openssl pkeyutl -sign -inkey own.pem -in sealed.dgst -out sealed.sig"));
    std::vector<uint8_t> block = tool->ReadFile("sealed.bin");
    std::vector<uint8_t> sig = tool->ReadFile("sealed.sig");
    ASSERT_EQ(256u, block.size());
    V3_Keyroll_Command command;
    // The command is put together by hand from the tool's output: block, signature type and
    // signature bytes, so Seal takes no part in this test.
    ASSERT_TRUE(command.Block().Resize(256));
    std::memcpy(command.Block().WritableData(), block.data(), 256);
    command.Signature().m_type = kSigTypeSha1;
    ASSERT_TRUE(command.Signature().GetSignature().SetLength(256));
    std::memcpy(command.Signature().GetSignature().GetData(), sig.data(), 256);
    V3KeyrollPayload out;
    string error;
    ASSERT_TRUE(UnsealAtPeer(command, out, error)) << error.Text();
    ExpectSamePayload(payload, out);
}

TEST_F(SealedEnvelope, UnsealingFailures)
{
    V3KeyrollPayload payload;
    FillPayload(payload);

    // A block cut or padded by one byte fails on its size.
    for (uint32_t size : {255u, 257u}) {
        V3_Keyroll_Command command;
        SealFromOwn(command, payload);
        ASSERT_TRUE(command.Block().Resize(size));
        V3KeyrollPayload out;
        string error;
        EXPECT_FALSE(UnsealAtPeer(command, out, error));
        EXPECT_EQ("Failed to verify signature: expected length 256 obj, not " +
                      std::to_string(size),
                  error.Text());
    }
    {
        // A command that was never sealed has an empty block and fails on the same size check.
        V3_Keyroll_Command command;
        V3KeyrollPayload out;
        string error;
        EXPECT_FALSE(UnsealAtPeer(command, out, error));
        EXPECT_STREQ("Failed to verify signature: expected length 256 obj, not 0", error.Text());
    }

    // Any changed block byte fails the signature before the private key is used: a receiver
    // without keys reports the signature, not the missing key.
    for (uint32_t at : {0u, 128u, 255u}) {
        V3_Keyroll_Command command;
        SealFromOwn(command, payload);
        command.Block().WritableData()[at] ^= 0x01;
        // The receiver has no keys at all. If decryption came before the signature check, the
        // error would speak of the missing private key instead.
        RsaIf no_keys, sender;
        ASSERT_TRUE(PublicOnly("own", sender));
        V3KeyrollPayload out;
        string error;
        EXPECT_FALSE(command.Unseal(&no_keys, &sender, &out, nullptr, nullptr, error));
        EXPECT_EQ(0, std::strncmp("Failed to verify signature: ", error.Text(), 28)) << error.Text();
        // A reason must follow the 28 characters of the prefix, so the prefix alone is not
        // accepted.
        EXPECT_STRNE("Failed to verify signature: ", error.Text());
    }

    // Sealed for another receiver: the signature holds, the decryption fails with the
    // library's reason.
    {
        V3_Keyroll_Command command;
        SealFromOwn(command, payload);
        V3KeyrollPayload out;
        string error;
        EXPECT_FALSE(UnsealAtPeer(command, out, error, "other"));
        // sizeof counts the terminating zero, hence the - 1 both in the comparison and in the
        // check that a reason follows.
        const char prefix[] = "Failed to rsa decrypt payload: ";
        EXPECT_EQ(0, std::strncmp(prefix, error.Text(), sizeof prefix - 1)) << error.Text();
        EXPECT_GT(error.Length(), static_cast<int>(sizeof prefix - 1));
    }

    // A receiver holding only a public key.
    {
        V3_Keyroll_Command command;
        SealFromOwn(command, payload);
        RsaIf public_only, sender;
        ASSERT_TRUE(PublicOnly("peer", public_only));
        ASSERT_TRUE(PublicOnly("own", sender));
        V3KeyrollPayload out;
        string error;
        EXPECT_FALSE(command.Unseal(&public_only, &sender, &out, nullptr, nullptr, error));
        EXPECT_STREQ("Private key required for decryption, asymif status: 1", error.Text());
    }
}

TEST_F(SealedEnvelope, SealingFailures)
{
    RsaIf own, peer, public_only;
    ASSERT_TRUE(Pair("own", own));
    ASSERT_TRUE(PublicOnly("peer", peer));
    ASSERT_TRUE(PublicOnly("own", public_only));
    V3_Keyroll_Command command;
    string error;

    V3KeyrollPayload payload;
    FillPayload(payload);
    EXPECT_FALSE(command.Seal(nullptr, &peer, &payload, nullptr, nullptr, error));
    EXPECT_STREQ("invalid arguments", error.Text());
    EXPECT_FALSE(command.Seal(&own, &peer, nullptr, nullptr, nullptr, error));
    EXPECT_STREQ("invalid arguments", error.Text());
    EXPECT_FALSE(command.Seal(&public_only, &peer, &payload, nullptr, nullptr, error));
    EXPECT_STREQ("Private key required for signing, asymif status: 1", error.Text());

    // Payload sizes around the block: up to 245 bytes seal, 246 to 256 fail in the
    // encryption, more than 256 in the coding. The first key's length tunes the size.
    struct Case {
        uint32_t first_key_bytes;
        uint32_t coded;
        const char* error;  // the error text or its prefix; null: seals
        bool whole;         // the error is the whole text
    };
    // With 32-byte keys the payload codes to 232 bytes, so a first key of 45 bytes gives 232 + 13
    // = 245. 246 and 256 still fit the 256-byte coding space but exceed the 245 bytes that padding
    // leaves; 257 no longer fits the space. Lengths that are no multiple of 4 work because keys
    // are coded without filling.
    const Case cases[] = {
        {45, 245, nullptr, false},
        {46, 246, "Failed to rsa encrypt payload: ", false},
        {56, 256, "Failed to rsa encrypt payload: ", false},
        {57, 257, "Failed to XDR payload into 256 byte space", true},
    };
    for (const Case& c : cases) {
        V3KeyrollPayload sized;
        FillPayload(sized);
        // Lengthening one key changes the coded size byte for byte. The contents of the added
        // bytes do not matter, as only the size decides these cases.
        ASSERT_TRUE(sized[1].m_command.m_entries.First()->Value().m_key.SetLength(c.first_key_bytes));
        ASSERT_EQ(c.coded, Coded(sized).size());
        V3_Keyroll_Command sealed;
        bool ok = sealed.Seal(&own, &peer, &sized, nullptr, nullptr, error);
        EXPECT_EQ(c.error == nullptr, ok) << c.coded << " " << error.Text();
        if (c.error && c.whole) {
            EXPECT_STREQ(c.error, error.Text());
        } else if (c.error) {
            EXPECT_EQ(0, std::strncmp(c.error, error.Text(), std::strlen(c.error)))
                << error.Text();
        }
    }
}

TEST_F(SealedEnvelope, CertificatesAndKeyRecordsAndTheOneKeyForms)
{
    Certificate peer_cert, own_cert;
    ASSERT_TRUE(LoadCert("peer", peer_cert));
    ASSERT_TRUE(LoadCert("own", own_cert));
    KeyRecord own_key, peer_key;
    ASSERT_TRUE(Record("own", own_key));
    ASSERT_TRUE(Record("peer", peer_key));
    V3KeyrollPayload payload;
    FillPayload(payload);
    string error;

    // Two-key forms with the certificate and key record loaded on the way.
    {
        // Both objects start without keys: Seal loads the certificate's public key into peer and
        // the key record's pair into own before it encrypts and signs.
        RsaIf own, peer;
        V3_Keyroll_Command command;
        ASSERT_TRUE(command.Seal(&own, &peer, &payload, &peer_cert, &own_key, error))
            << error.Text();
        RsaIf receiver, sender;
        V3KeyrollPayload out;
        // Unsealing needs the opposite halves, the sender's certificate to check the signature and
        // the receiver's record to decrypt.
        ASSERT_TRUE(command.Unseal(&receiver, &sender, &out, &own_cert, &peer_key, error))
            << error.Text();
        ExpectSamePayload(payload, out);
    }
    // One-key forms: one AsymIf in both roles.
    {
        // One object has to serve as both the public and the private side, so the two keys cannot
        // be loaded in advance. This is why the certificate and key record are required here,
        // while the two-key forms accept null for them.
        RsaIf asym;
        V3_Keyroll_Command command;
        ASSERT_TRUE(SealAsymPayload(&command, &asym, &payload, &peer_cert, &own_key, error))
            << error.Text();
        RsaIf other;
        V3KeyrollPayload out;
        ASSERT_TRUE(UnsealAsymPayload(&command, &other, &out, &own_cert, &peer_key, error))
            << error.Text();
        ExpectSamePayload(payload, out);
        EXPECT_FALSE(UnsealAsymPayload(&command, &other, &out, &own_cert, nullptr, error));
        EXPECT_STREQ("invalid arguments", error.Text());
        EXPECT_FALSE(SealAsymPayload(&command, &asym, &payload, nullptr, &own_key, error));
        EXPECT_STREQ("invalid arguments", error.Text());
    }
    // A certificate that holds nothing.
    {
        RsaIf own, peer;
        Certificate empty;
        V3_Keyroll_Command command;
        // An empty certificate stops the call although the key record is valid. Sealing and
        // unsealing word the error differently: the second says peer asymif, because there the
        // certificate belongs to the sender.
        EXPECT_FALSE(command.Seal(&own, &peer, &payload, &empty, &own_key, error));
        EXPECT_EQ(0, std::strncmp("Failed to apply certificate public key to asymif",
                                  error.Text(), 48)) << error.Text();
        EXPECT_FALSE(command.Unseal(&own, &peer, &payload, &empty, &own_key, error));
        EXPECT_EQ(0, std::strncmp("Failed to apply certificate public key to peer asymif: ",
                                  error.Text(), 55)) << error.Text();
    }
}

}  // namespace
}  // namespace AsymLink
}  // namespace Corvane
