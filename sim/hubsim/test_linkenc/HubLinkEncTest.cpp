// The hub's link encryption master against a remote's session controller (the slave, with
// in-memory key targets) on one fake clock: the hub network authority made by the openssl
// tool, the operator's commands and what they do to both ends.
#include "sim/hubsim/HubLinkEnc.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "crypto/linkenc/test/SessionFixtures.h"
#include "pki/CertVerifier.h"

namespace Corvane {
namespace {

using session_test::ManualTimers;
using session_test::Side;
using session_test::Wire;

constexpr uint32_t kHubDid = 1;
// This number also names the unit in its certificate: the request below carries the common name
// DID_27042066, and the last test expects the same name in the certificate the hub issues.
constexpr uint32_t kRemoteDid = 27042066;
constexpr uint16_t kHdlc = 0x123;

// The authority's directory and a unit's credentials, made once: "unit" issued by the
// authority, "stranger" by another one.
class Authority {
public:
    // The object is made on the first call and never deleted, so the three 2048-bit keys are
    // generated once per process and the files stay readable for each later test.
    static Authority& Get()
    {
        static Authority* made = new Authority();
        return *made;
    }
    bool Ok() const { return m_ok; }
    std::string Directory() const { return m_tool.Path("ca"); }
    std::string Text(const std::string& name) const
    {
        std::vector<uint8_t> bytes = m_tool.ReadFile(name);
        return std::string(bytes.begin(), bytes.end());
    }

private:
    // Each step needs the files of the steps before it, and the && chain stops at the first
    // failure, leaving m_ok false. The one request unit.csr is signed twice, by each authority,
    // with serial 10 both times. So unit.crt and stranger.crt share key, name and serial and
    // differ in their issuer, which is what the refusal test relies on.
    Authority()
    {
        const std::string unit = " -subj /CN=DID_" + std::to_string(kRemoteDid);
        m_ok = mkdir(m_tool.Path("ca").c_str(), 0700) == 0 &&
               m_tool.Run("genrsa -traditional -out ca/ca_private_key 2048") &&
               m_tool.Run("req -x509 -sha1 -new -key ca/ca_private_key -subj /CN=HubCA -days 60 "
                          "-out ca/ca_local_cert") &&
               m_tool.Run("genrsa -traditional -out other.key 2048") &&
               m_tool.Run("req -x509 -sha1 -new -key other.key -subj /CN=OtherCA -days 60 "
                          "-out other.crt") &&
               m_tool.Run("genrsa -traditional -out unit.pem 2048") &&
               m_tool.Run("req -new -key unit.pem" + unit + " -out unit.csr") &&
               m_tool.Run("x509 -req -sha1 -in unit.csr -CA ca/ca_local_cert -CAkey "
                          "ca/ca_private_key -set_serial 10 -days 60 -out unit.crt") &&
               m_tool.Run("x509 -req -sha1 -in unit.csr -CA other.crt -CAkey other.key "
                          "-set_serial 10 -days 60 -out stranger.crt");
        // The serial file starts at 10, the serial already given to unit.crt, so the next
        // certificate issued from a copy of this directory is number 11.
        m_tool.WriteFile("ca/ca_serial", {'1', '0', '\n'});
    }
    testing_support::OpenSslTool m_tool;
    bool m_ok = false;
};

// Joins the hub under test to a slave session controller. Neither end calls the other: each sends
// into its own Wire, and Carry moves the buffers across while RunUntil advances the fake clock. A
// test starts the hub, loads the remote with a certificate, runs until a condition holds, and then
// compares the key rolls of both ends.
class HubLinkEncTest : public PoolBooksTest {
protected:
    void SetUp() override
    {
        PoolBooksTest::SetUp();
        ASSERT_TRUE(Authority::Get().Ok());
        // Each test's own copy: revocations and serials stay in it.
        for (const char* name : {"ca_private_key", "ca_local_cert", "ca_serial"}) {
            const std::string text = Authority::Get().Text(std::string("ca/") + name);
            std::ofstream(m_dir / name) << text;
        }
        // Mode() is virtual and is called here rather than in a constructor, so the override of a
        // derived fixture decides the mode.
        hub.reset(new HubLinkEnc(&timers, m_dir.Path(), kHubDid, kRemoteDid, kHdlc, Mode()));
        hub->ControlBottom().SetLower(&hub_wire);
        remote.reset(
            new Side(kRemoteDid, kHubDid, V3EncryptionSessionController::PEER_SLAVE, timers));
    }
    // Buffers still on the hub's wire are drained and the hub is unhooked from it before either
    // end is destroyed. The base class comes last, when both ends are gone.
    void TearDown() override
    {
        hub_wire.Drain();
        hub->ControlBottom().SetLower(nullptr);
        remote.reset();
        hub.reset();
        PoolBooksTest::TearDown();
    }
    virtual int Mode() const { return V3EncryptionSessionController::MODE_LINKENC; }
    // The remote with the certificate "name" and the authority's certificate trusted.
    void LoadRemote(const std::string& name)
    {
        RSAkey rsa;
        ASSERT_TRUE(
            remote->host.m_certificate.LoadPem(Authority::Get().Text(name + ".crt").c_str()));
        // The key is unit.pem whichever certificate was asked for: both were made from the same
        // request, so it matches "stranger" as well.
        ASSERT_TRUE(rsa.LoadPrivatePem(Authority::Get().Text("unit.pem").c_str()));
        ASSERT_TRUE(remote->host.m_key.FromRSAkey(kLocalPrivateKeyName, rsa));
        Certificate root;
        ASSERT_TRUE(root.LoadPem(Authority::Get().Text("ca/ca_local_cert").c_str()));
        // The verifier is emptied first, so the hub's authority is the one root this remote
        // trusts, even when its own certificate comes from the other authority.
        remote->checker.m_verifier.Reset();
        remote->checker.m_loaded = remote->checker.m_verifier.AddTrusted(root);
        // Credentials and trusted root are in place before the controller is loaded, and the
        // channel is asked for last.
        remote->controller.set_host_cert(&remote->host);
        ASSERT_TRUE(remote->Load(Mode()));
        remote->controller.need_open_channel();
    }
    // Repeats until a whole pass moves nothing, because a message taken at one end can put an
    // answer on the other wire at once. A buffer that PushUp does not take still belongs to this
    // loop and is released here.
    void Carry()
    {
        for (bool moved = true; moved;) {
            moved = false;
            while (MssgBuf* buf = hub_wire.Take()) {
                moved = true;
                if (!remote->controller.PushUp(buf))
                    MssgBuf::Release(buf, "not taken");
            }
            while (MssgBuf* buf = remote->wire.Take()) {
                moved = true;
                if (!hub->ControlBottom().PushUp(buf))
                    MssgBuf::Release(buf, "not taken");
            }
        }
    }
    // The time limit is in milliseconds of the fake clock, not real time. Tests that expect
    // nothing to happen pass a condition that is never true and ignore the result, so the full
    // time runs.
    template <class Done>
    bool RunUntil(uint32_t ms, Done done)
    {
        return session_test::RunClock(
            tick, timers, ms, [this] { Carry(); }, done);
    }
    // Both ends in channel and nothing more to send.
    bool Settled()
    {
        // The state alone is not enough: an end can be in channel while a message is still waiting
        // to be sent or repeated, so all four timers must be idle too.
        return hub->Session().GetOverallState() == V3EncryptionSessionController::IN_CHANNEL &&
               remote->controller.GetOverallState() == V3EncryptionSessionController::IN_CHANNEL &&
               !hub->Session().IsRetxTimerRunning() && !remote->controller.IsRetxTimerRunning() &&
               !hub->Session().IsSendTimerRunning() && !remote->controller.IsSendTimerRunning();
    }
    // Splits the line at white space as an operator's words and gives back the first line of the
    // answer. A command that yields no answer gives an empty string.
    std::string Ask(const std::string& line)
    {
        std::vector<std::string> words;
        std::istringstream in(line);
        for (std::string word; in >> word;)
            words.push_back(word);
        std::vector<std::string> answer = hub->Command(words);
        return answer.empty() ? std::string() : answer[0];
    }
    // The remote holds the hub's active transmit key as its active receive key.
    bool RemoteOnHubKey()
    {
        return session_test::SameActiveKey(hub->Layer().GetTxKeyRoll(),
                                           remote->link.GetRxKeyRoll());
    }

    // Members are initialised in this order, so the authority and its certificates exist before
    // the tick below reads the wall clock. Read the other way round, the fake time could lie
    // before the start of the certificates' validity.
    bool m_made = Authority::Get().Ok();
    TempDir m_dir;
    FakeTick tick{1000, session_test::WallClockMs()};
    ManualTimers timers;
    Wire hub_wire;
    // Both ends hold pointers to the timers, and the hub to its wire, so they are declared after
    // them and destroyed before them.
    std::unique_ptr<HubLinkEnc> hub;
    std::unique_ptr<Side> remote;
};

TEST_F(HubLinkEncTest, KeyRollsReachTheRemoteUnderItsIssuedCertificate)
{
    ASSERT_TRUE(hub->Start()) << hub->GetError();
    LoadRemote("unit");
    ASSERT_TRUE(RunUntil(60000, [this] { return Settled(); })) << Ask("enc state");
    // Serial 10 is that of unit.crt, and both directions start on key index 0.
    EXPECT_EQ("enc state IN_CHANNEL tx UP rx UP peer_tx UP peer_rx UP peer_cert 10 tx_key 0 "
              "rx_key 0",
              Ask("enc state"));
    EXPECT_TRUE(RemoteOnHubKey());
    const std::vector<std::string> changes = hub->Changes();
    EXPECT_NE(changes.end(),
              std::find(changes.begin(), changes.end(), "enc peer_cert accepted 10"));
    // The index counts modulo 4, so the three rolls give 1, 2 and 3. Each round waits until both
    // ends are settled before the next roll, since a roll is refused out of channel.
    for (int roll = 1; roll <= 3; ++roll) {
        SCOPED_TRACE(roll);
        EXPECT_EQ("enc keyroll tx_key " + std::to_string(roll % 4), Ask("enc keyroll"));
        ASSERT_TRUE(RunUntil(60000, [this] { return Settled() && RemoteOnHubKey(); }))
            << Ask("enc state");
    }
    // The key delivered when the channel opened is not counted as a rotation.
    EXPECT_EQ(3, hub->Session().Count(V3EncryptionSessionController::kKeyRotateCount));
}

TEST_F(HubLinkEncTest, ARevokedCertificateEndsTheSessionAndStaysRefused)
{
    ASSERT_TRUE(hub->Start()) << hub->GetError();
    LoadRemote("unit");
    ASSERT_TRUE(RunUntil(60000, [this] { return Settled(); }));
    // Discards the changes reported while the channel opened, so that the list read after the
    // revocation holds just what came later.
    hub->Changes();
    EXPECT_EQ("enc revoked 10: session ended", Ask("enc revoke"));
    EXPECT_EQ(V3EncryptionSessionController::CHANNEL_CLOSED, hub->Session().GetOverallState());
    // A negative index means no key is active.
    EXPECT_GT(0, hub->Layer().GetRxKeyRoll()->GetActiveIndex()) << "the remote's key stays";
    const std::vector<std::string> changes = hub->Changes();
    EXPECT_NE(changes.end(), std::find(changes.begin(), changes.end(), "enc peer_cert dropped"));
    // A packet for the remote finds no key: the hub opens again, the remote presents the same
    // certificate again and again, never taken.
    const long presented = hub->Session().Count(V3EncryptionSessionController::kRxCert);
    MssgBuf* packet = MssgBuf::Allocate("test packet", MssgBuf::kDefaultHeadroom);
    packet->AddTrailer(20);
    // The refused packet stays with the caller, which is why the test releases it itself.
    EXPECT_FALSE(hub->Layer().PushDown(packet));
    MssgBuf::Release(packet, "test packet");
    RunUntil(30000, [] { return false; });
    EXPECT_GT(hub->Session().Count(V3EncryptionSessionController::kRxCert), presented);
    EXPECT_FALSE(hub->Session().HasPeerCert());
    EXPECT_NE(V3EncryptionSessionController::IN_CHANNEL, hub->Session().GetOverallState());
    // The first revocation dropped the certificate and none was accepted since, so there is
    // nothing left to revoke.
    EXPECT_EQ("enc revoke refused: no certificate held", Ask("enc revoke"));
}

TEST_F(HubLinkEncTest, AStrangersCertificateIsRefused)
{
    ASSERT_TRUE(hub->Start()) << hub->GetError();
    LoadRemote("stranger");
    RunUntil(30000, [] { return false; });
    // More than one arrival shows that the remote kept trying and was refused each time, not that
    // its certificate failed to arrive.
    EXPECT_GT(hub->Session().Count(V3EncryptionSessionController::kRxCert), 1);
    EXPECT_FALSE(hub->Session().HasPeerCert());
    // No key update may go out to a peer whose certificate was not accepted.
    EXPECT_EQ(0, hub->Session().Count(V3EncryptionSessionController::kTxUpdateCmmd));
    EXPECT_NE(V3EncryptionSessionController::IN_CHANNEL, hub->Session().GetOverallState());
}

TEST_F(HubLinkEncTest, TheIssuedCertificateCarriesThePresentedKey)
{
    ASSERT_TRUE(hub->Start()) << hub->GetError();
    // The refused certificate is enough here: the command works from what the remote presented, so
    // the test waits for its arrival and not for a channel.
    LoadRemote("stranger");
    ASSERT_TRUE(RunUntil(30000, [this] {
        return hub->Session().Count(V3EncryptionSessionController::kRxCert) > 0;
    }));
    const std::string answer = Ask("enc cert");
    const std::string path = m_dir.Path() + "/issued-11.pem";
    ASSERT_EQ("enc cert 11 " + path, answer);
    Certificate issued, root;
    ASSERT_TRUE(issued.LoadPem(testing_support::ReadTextFile(path).c_str()));
    ASSERT_TRUE(root.LoadPem(Authority::Get().Text("ca/ca_local_cert").c_str()));
    CertVerifier verifier;
    ASSERT_TRUE(verifier.AddTrusted(root));
    // The new certificate must verify under the hub's own authority, although the presented one
    // does not.
    EXPECT_TRUE(verifier.Verify(issued, 0)) << verifier.GetLastError().Text();
    EVP_PKEY* presented = remote->host.m_certificate.GetRsaPublicKey();  // ours to free
    EXPECT_TRUE(issued.MatchesRsaKey(presented));
    EVP_PKEY_free(presented);
    // This is the project's own string class, read through Text(), not std::string.
    string name;
    ASSERT_TRUE(issued.GetSubjectCommonName(name));
    EXPECT_STREQ(("DID_" + std::to_string(kRemoteDid)).c_str(), name.Text());
}

class HubLinkEncFastPathTest : public HubLinkEncTest {
protected:
    // Reached from the base SetUp, so the inherited fixture builds both ends in this mode.
    int Mode() const override { return V3EncryptionSessionController::MODE_FASTPATH_PLUS_LINKENC; }
};

using session_test::SameActiveKey;

// With the fast path the hub delivers its two network keys with the link key: its transmit
// key is the remote's receive key, its receive key the remote's IV key.
TEST_F(HubLinkEncFastPathTest, TheNetworkKeysGoWithTheLinkKey)
{
    ASSERT_TRUE(hub->Start()) << hub->GetError();
    LoadRemote("unit");
    ASSERT_TRUE(RunUntil(60000, [this] { return Settled(); })) << Ask("enc state");
    EXPECT_TRUE(RemoteOnHubKey());
    KeyrollMgr* fastpath = &hub->FastPathKeys();
    EXPECT_TRUE(SameActiveKey(fastpath->GetTxKeyRoll(), remote->transec.GetRxKeyRoll()));
    EXPECT_TRUE(SameActiveKey(fastpath->GetRxKeyRoll(), remote->transec.GetIvKeyRoll()));
    // Comparing the whole list also fixes the order, Rx before IV, and shows that no other key was
    // applied.
    EXPECT_EQ((std::vector<std::string>{"Rx", "IV"}), remote->transec.applied);
}

// TRANSEC (1) and TRANSEC with link encryption (3): the hub also delivers its ACC key, and
// its key roll rolls the network keys and the ACC key, which the remote then holds.
class HubLinkEncTransecTest : public HubLinkEncTest, public testing::WithParamInterface<int> {
protected:
    int Mode() const override { return GetParam(); }
    // Transmit and receive are crossed between the ends. Unlike in the fast path mode, the hub's
    // receive key is matched with the remote's transmit key and not with its IV key.
    bool RemoteOnNetworkKeys()
    {
        KeyrollMgr* hub_keys = &hub->FastPathKeys();
        return SameActiveKey(hub_keys->GetTxKeyRoll(), remote->transec.GetRxKeyRoll()) &&
               SameActiveKey(hub_keys->GetRxKeyRoll(), remote->transec.GetTxKeyRoll()) &&
               SameActiveKey(hub_keys->GetAccKeyRoll(), remote->transec.GetAccKeyRoll());
    }
};

TEST_P(HubLinkEncTransecTest, TheRolledNetworkAndAccKeysReachTheRemote)
{
    ASSERT_TRUE(hub->Start()) << hub->GetError();
    LoadRemote("unit");
    ASSERT_TRUE(RunUntil(60000, [this] { return Settled(); })) << Ask("enc state");
    EXPECT_TRUE(RemoteOnNetworkKeys());
    // Without link encryption the remote must not end up on the hub's link key, so the comparison
    // is expected to fail in that mode, both here and after each roll.
    const bool link = GetParam() == V3EncryptionSessionController::MODE_TRANSEC_PLUS_LINKENC;
    EXPECT_EQ(link, RemoteOnHubKey());
    for (int roll = 1; roll <= 3; ++roll) {
        const std::string ids = " net_tx_key " + std::to_string(roll % 4) + " net_rx_key " +
                                std::to_string(roll % 4) + " acc_key " + std::to_string(roll % 4);
        // With TRANSEC alone there is no link key and its index reads -1: the second roll answers
        // "enc keyroll tx_key -1 net_tx_key 2 net_rx_key 2 acc_key 2".
        EXPECT_EQ("enc keyroll tx_key " + std::to_string(link ? roll % 4 : -1) + ids,
                  Ask("enc keyroll"));
        ASSERT_TRUE(RunUntil(60000, [this] { return Settled() && RemoteOnNetworkKeys(); }))
            << Ask("enc state");
        EXPECT_EQ(link, RemoteOnHubKey());
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, HubLinkEncTransecTest,
                         testing::Values(V3EncryptionSessionController::MODE_TRANSEC,
                                         V3EncryptionSessionController::MODE_TRANSEC_PLUS_LINKENC));

TEST_F(HubLinkEncTest, CommandsWithoutAPeerAreRefused)
{
    // The directory "none" is never created, so Start has no authority to read and must fail with
    // an error that begins with the given words.
    HubLinkEnc missing(&timers, m_dir.Path() + "/none", kHubDid, kRemoteDid, kHdlc);
    EXPECT_FALSE(missing.Start());
    EXPECT_EQ(0u, missing.GetError().find("the authority: ")) << missing.GetError();
    ASSERT_TRUE(hub->Start()) << hub->GetError();
    struct Case {
        const char* line;
        const char* answer;
    };
    // The hub is started but the remote is never loaded, so no channel opens and no certificate
    // arrives. Known commands answer with a refusal or the idle state, where -1 stands for no key.
    // An incomplete or unknown command, or one with a word too many, gets no answer.
    const Case cases[] = {
        {"enc keyroll", "enc keyroll refused: not in channel"},
        {"enc revoke", "enc revoke refused: no certificate held"},
        {"enc cert", "enc cert refused: no certificate from the remote"},
        {"enc state", "enc state CHANNEL_CLOSED tx DOWN rx DOWN peer_tx DOWN peer_rx DOWN "
                      "peer_cert none tx_key -1 rx_key -1"},
        {"enc", ""},
        {"enc rotate", ""},
        {"enc state now", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.answer, Ask(c.line)) << c.line;
}

}  // namespace
}  // namespace Corvane
