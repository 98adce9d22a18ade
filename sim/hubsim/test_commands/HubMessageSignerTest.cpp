#include "sim/hubsim/HubMessageSigner.h"

#include <gtest/gtest.h>
#include <cstdlib>

#include "crypto/core/FipsMode.h"
#include "messages/external/CertifiedMessage.h"
#include "messages/test/WireFixture.h"
#include "pki/CertifiedMessageProvider.h"
#include "pki/CredentialSets.h"
#include "pki/X509DiskStore.h"
#include "runtime/test/TempDir.h"
#include "sim/hubsim/HubNetKeyCommand.h"

namespace Corvane {
namespace {

std::string Fixture(const char* name)
{
    return std::string(getenv("SORVIK_SOURCE_DIR")) + "/pki/test/fixtures/" + name;
}

// A FIPS unit's side: the certificates' provider and a customer store that trusts the test
// corporate certificate, as the FIPS unit's test board does; FIPS mode while it decodes (the
// hub's side codes its messages itself, in a process outside FIPS mode).
class FipsUnit : public testing::Test {
protected:
    void SetUp() override
    {
        Certificate trusted;
        ASSERT_TRUE(trusted.LoadPem(CorporateCertificatePem()));
        {
            X509DiskStore<Certificate> store(m_dir.Path().c_str(), kTrustedCertStore, false);
            ASSERT_EQ(0, store.Add(&trusted, true));
        }
        ASSERT_TRUE(GetCustomerCert().LoadFromDisk(m_dir.Path().c_str()));
        InstallCertifiedMessageCrypto();
        std::string error;
        ASSERT_TRUE(m_signer.Load(Fixture("corporate_key.pem"), Fixture("corporate_cert.pem"),
                                  &error))
            << error;
    }
    void TearDown() override
    {
        SetFipsMode(false);
        GetCustomerCert().m_loaded = false;
    }

    // The unit's verdict on the netkey or time line, signed by the hub; what the check
    // printed.
    template <class Message>
    bool Verdict(const std::vector<std::string>& words, Message* message, std::string* printed)
    {
        std::vector<uint8_t> body;
        std::string error;
        EXPECT_TRUE(words[0] == "time" ? MakeTimeMessage(words, &body, &error, &m_signer)
                                       : MakeNetKeyCommand(words, &body, &error, &m_signer))
            << error;
        PrintCapture capture(PrintCapture::kPrint);
        SetFipsMode(true);
        EXPECT_TRUE(message->Decode(body.data(), uint32_t(body.size())));
        const bool verified = message->Verify();
        SetFipsMode(false);
        *printed = PrintCapture::Text();
        return verified;
    }

    TempDir m_dir;
    HubMessageSigner m_signer;
};

// The hub's signature, made with OpenSSL alone, passes the unit's checks of the customer
// store and the signature; a body that is not what was signed and a signature by another
// key are refused with the signature's reason, a certificate the store does not trust with
// the store's.
TEST_F(FipsUnit, TheHubsSignatureIsTakenAndASpoiltOneRefused)
{
    struct Case {
        const char* fault;
        bool verified;
        const char* printed;  // after "Failed <message>::VerifySignature " when it starts "["
    } cases[] = {
        {nullptr, true, ""},
        {"altered", false, "[Signed hash is incorrect]\nInvalid signature\n"},
        {"wrongkey", false, "[Rsaif Error: "},
        {"stranger", false, "failed CustomerCert::Check : "},
    };
    for (const Case& c : cases) {
        const char* fault = c.fault ? c.fault : "good";
        std::string expected = c.printed;
        if (c.printed[0] == '[')
            expected = "Failed NetKeyMsg::VerifySignature " + expected;
        std::vector<std::string> words{"command", "netkey", "net-key-1", "2000000000"};
        if (c.fault)
            words.push_back(c.fault);
        NetKeyMsg message;
        std::string printed;
        EXPECT_EQ(c.verified, Verdict(words, &message, &printed)) << printed;
        EXPECT_STREQ("net-key-1", message.GetNetKey().Text());
        EXPECT_EQ(2000000000, message.GetTimestamp());
        EXPECT_EQ(0u, printed.find(expected)) << fault << ": " << printed;

        // The time of day, signed over its 8 bytes alone.
        if (c.printed[0] == '[')
            expected = std::string("Failed TimestampMsg::VerifySignature ") + c.printed;
        words = {"time", "192.0.2.1", "2000000001"};
        if (c.fault)
            words.push_back(c.fault);
        TimestampMsg stamp;
        EXPECT_EQ(c.verified, Verdict(words, &stamp, &printed)) << printed;
        EXPECT_EQ(2000000001, stamp.GetTimestamp());
        EXPECT_EQ(0u, printed.find(expected)) << "time " << fault << ": " << printed;
        if (c.printed[0] == '[') {
            EXPECT_NE(std::string::npos, printed.find("Invalid signature\n")) << printed;
        }
    }
}

// In FIPS mode the unit decodes no unsigned network key, and a store that does not trust
// the hub's certificate refuses the signed one.
TEST_F(FipsUnit, UnsignedOrUntrustedIsRefused)
{
    std::vector<uint8_t> body;
    std::string error;
    ASSERT_TRUE(MakeNetKeyCommand({"command", "netkey", "k", "2000000000"}, &body, &error));
    NetKeyMsg unsigned_key;
    SetFipsMode(true);
    EXPECT_FALSE(unsigned_key.Decode(body.data(), uint32_t(body.size())));
    SetFipsMode(false);

    GetCustomerCert().m_loaded = false;
    NetKeyMsg message;
    std::string printed;
    EXPECT_FALSE(Verdict({"command", "netkey", "k", "2000000000"}, &message, &printed));
    EXPECT_EQ("failed CustomerCert::Check : customer certificates not loaded, \n", printed);
}

// The signer loads only a key pair whose certificate it has; the fault words need a signer.
TEST(HubMessageSignerTest, LoadsOnlyAMatchingPairAndFaultsNeedIt)
{
    HubMessageSigner signer;
    std::string error;
    EXPECT_FALSE(signer.Load(Fixture("none.pem"), Fixture("corporate_cert.pem"), &error));
    EXPECT_FALSE(error.empty());
    error.clear();
    EXPECT_FALSE(signer.Load(Fixture("corporate_cert.pem"), Fixture("corporate_cert.pem"),
                             &error));
    EXPECT_FALSE(error.empty());
    std::vector<uint8_t> body;
    EXPECT_FALSE(signer.Sign({0, 0, 0, 254}, {1}, &body, &error));
    EXPECT_EQ("no signing key", error);
    EXPECT_FALSE(MakeNetKeyCommand({"command", "netkey", "k", "1", "altered"}, &body, &error));
    ASSERT_TRUE(signer.Load(Fixture("corporate_key.pem"), Fixture("corporate_cert.pem"), &error))
        << error;
    EXPECT_FALSE(
        MakeNetKeyCommand({"command", "netkey", "k", "1", "forged"}, &body, &error, &signer));
    EXPECT_TRUE(
        MakeNetKeyCommand({"command", "netkey", "k", "1", "wrongkey"}, &body, &error, &signer));
}

}  // namespace
}  // namespace Corvane
