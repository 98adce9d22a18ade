// The "encs" console command.
#include "crypto/linkenc/test/SessionFixtures.h"

#include "console/Command.h"

namespace Corvane {
namespace session_test {
namespace {

// Types console commands into one side of a connected pair and checks both the exact answer and
// what the command did to the controller. Some tests load a single side and only look at texts;
// the others first bring the pair into its channel with UpInMode(), give a command that disturbs
// it, and in several cases let the exchange run again to show that it recovers. Commands act on
// the live state, so their order within a test matters. Tests that go through several cases
// rebuild the pair where one case would spoil the next.
class SessionConsole : public PairTest {};

// Compared as a whole, so a new or renamed subcommand has to be entered here as well.
const char kUsage[] = "EncControlCommand\nusage: stats|params|state|debug [level|on|off]|bounce "
                      "[keepcache]|bounce_cert|dump_cert|update|rotate|transec_up|transec_down\n";

TEST_F(SessionConsole, UsageHdlcAndDebug)
{
    ASSERT_TRUE(slave->Load(Ctl::MODE_TRANSEC));
    slave->controller.SetHdlcAddress(1);
    const std::string hdlc_usage = "encs hdlc subcommand:\nShow HDLC address:  encs hdlc\nChange "
                                   "HDLC address: encs hdlc set 0x1234\n";
    struct Case {
        const char* words;
        std::string out;
    };
    // The hdlc rows build on each other: each set names the address the previous one left.
    // 0x12345678 keeps its low 16 bits, 0x5678, and 010 is read as octal, giving 8.
    const Case cases[] = {
        {"", kUsage},
        {"nonsense", kUsage},
        {"debug on 3", kUsage},
        {"hdlc", "HDLC Address: 0x0001\n"},
        {"hdlc set 0x1234", "Changing HDLC Address: 0x0001 to 0x1234\n"},
        {"hdlc set 0x12345678", "Changing HDLC Address: 0x1234 to 0x5678\n"},
        {"hdlc set 010", "Changing HDLC Address: 0x5678 to 0x0008\n"},
        {"hdlc show", hdlc_usage},
        {"hdlc set", hdlc_usage},
        {"debug", "Enabling Encryption debug output (DebugLevel:3)\n"},
        {"debug ON", "Enabling Encryption debug output (DebugLevel:3)\n"},
        {"debug 9", "Enabling Encryption debug output (DebugLevel:9)\n"},
        {"debug words", "Enabling Encryption debug output (DebugLevel:0)\n"},
        {"debug OFF", "Quenching Encryption debug output\n"},
        {"dump_cert", "usage: dump_cert local|remote|*"},
        {"dump_cert peer", "usage: dump_cert local|remote|*"},
        {"dump_cert remote", "No cert received from peer\n"},
        {"rotate", "V3Enc(1002) Link Encryption not enabled, cannot rotate keys\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.out, slave->Console(c.words)) << c.words;
    EXPECT_EQ(0x0008, slave->controller.GetHdlcAddress());
    // The table's last debug line was OFF, which must remove the session that the earlier debug
    // lines put into the trace set.
    EXPECT_EQ(nullptr, slave->controller.Trace().FindMember(&slave->session));
    slave->Console("debug 4");
    EXPECT_NE(nullptr, slave->controller.Trace().FindMember(&slave->session));

    // Alone, "encs" through the command tree as registered.
    Console::ResetCommandTree();
    Console::AddCommand(Console::kMaskAdmin, &Ctl::Command, &slave->controller, "encs",
                        "Remote encryption-session control", true);
    std::vector<char> line{'e', 'n', 'c', 's', '\0'};
    slave->session.SetUserLevel(Console::kLevelAdmin);
    slave->session.StartDebugMode();
    // Drops anything the session has printed so far, so that the usage text is the whole of what
    // is compared.
    slave->session.Take();
    Console::RootCommand()->Execute(Console::kLevelAdmin, &slave->session, line.data());
    EXPECT_EQ(kUsage, slave->session.Take());
    Console::ResetCommandTree();
}

TEST_F(SessionConsole, StateStatsAndCertificates)
{
    UpInMode(Ctl::MODE_TRANSEC_PLUS_LINKENC);
    const std::string state = slave->Console("state");
    EXPECT_EQ(0u, state.find("V3 enc session MODE: MODE_TRANSEC_PLUS_LINKENC-PEER_SLAVE DID:"));
    EXPECT_NE(std::string::npos, state.find(" HOST cert: CN = DID_1002 ("));
    EXPECT_NE(std::string::npos, state.find(", PEER cert: CN = DID_1001 ("));
    EXPECT_NE(std::string::npos, state.find("   Overall State: IN_CHANNEL\n   Transec State: Up\n"));
    EXPECT_NE(std::string::npos, state.find("   tx session state: UP\t   rx session state: UP\n"));
    // The slave's line ends right after the target name, while the master's, checked below without
    // the newline, may go on and also lists the ACC net key.
    EXPECT_NE(std::string::npos, state.find("   KeyrollMap State\n   \tLINKENC_TX_UNICAST \n"));
    const std::string master_state = master->Console("state");
    EXPECT_NE(std::string::npos,
              master_state.find("   KeyrollMap State\n   \tLINKENC_TX_UNICAST ")) << master_state;
    EXPECT_NE(std::string::npos, master_state.find("   \tTRANSEC_MASTER_ACC_NETKEY ")) << master_state;

    const std::string stats = slave->Console("stats");
    EXPECT_NE(std::string::npos, stats.find("CurrentState = \"IN_CHANNEL\"")) << stats;
    EXPECT_NE(std::string::npos, slave->Console("stats show RetxTimerRunning").find("RetxTimerRunning = "));
    EXPECT_NE(std::string::npos, slave->Console("params show enc_mode").find("enc_mode = 3"));

    const std::string certs = slave->Console("dump_cert *");
    EXPECT_EQ(0u, certs.find("Host Cert "));
    EXPECT_NE(std::string::npos, certs.find("Peer Cert "));
    EXPECT_NE(std::string::npos, certs.find("DID_1001"));
    // Only the peer's certificate is forgotten. It has to be presented again, which the update and
    // the second Settle() below bring about.
    EXPECT_EQ("Forgetting CERT:\"CN = DID_1001\"\n", slave->Console("bounce_cert"));
    EXPECT_FALSE(slave->controller.HasPeerCert());
    EXPECT_EQ("No cert received from peer\n", slave->Console("dump_cert remote"));
    // The next exchange brings a new presentation.
    slave->Console("update");
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(slave->controller.HasPeerCert());
}

TEST_F(SessionConsole, BounceKeepsOrClearsTheCaches)
{
    struct Case {
        const char* words;
        bool keeps;
    };
    // Only the exact word keepcache spares the caches; an unknown word such as now acts like a
    // plain bounce.
    const Case cases[] = {{"bounce keepcache", true}, {"bounce", false}, {"bounce now", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        TearDown();
        SetUp();
        UpInMode(Ctl::MODE_TRANSEC);
        const std::string out = master->Console(c.words);
        EXPECT_EQ(0u, out.find(std::string("V3Enc(1001) Resetting state variable(zeroSentKeyrollCache = ") +
                               (c.keeps ? "No" : "Yes") + "). \n"));
        // Target 4 is the ACC net key, cached as sent once the channel was up; it stands for the
        // caches as a whole.
        EXPECT_EQ(c.keeps, master->controller.IsCached(4));
        // TRANSEC stays up through the reset and the listener is never left at false.
        EXPECT_EQ(Ctl::kTransecUp, master->controller.GetTransecState());
        ASSERT_TRUE(RunUntil(30000, [this] { return BothInChannel(); }));
        EXPECT_TRUE(master->listener.calls.back());
    }
}

// "update" checks the cached peer certificate again: one that no longer verifies is dropped.
TEST_F(SessionConsole, UpdateChecksTheCachedCertificateAgain)
{
    UpInMode(Ctl::MODE_TRANSEC);
    ASSERT_TRUE(master->controller.HasPeerCert());
    // The first update runs with unchanged trust and must keep the certificate. Only then is the
    // checker replaced, so the later drop is due to the new trust material and not to the command
    // itself.
    master->Console("update");
    EXPECT_TRUE(master->controller.HasPeerCert());
    ASSERT_TRUE(TestPki::Get().LoadChecker(master->checker, "stranger_ca"));
    master->Console("update");
    EXPECT_FALSE(master->controller.HasPeerCert());
}

// In a link mode a bounce drops the link keys, and with them the keep-cache flag, whatever
// its word.
TEST_F(SessionConsole, ALinkModeBounceClearsTheKeepCacheFlag)
{
    UpInMode(Ctl::MODE_LINKENC);
    // Sets the keep-cache flag, so that the bounce has something to clear.
    EXPECT_EQ("", master->Console("transec_up"));
    ASSERT_EQ(1u, master->controller.GetKeepCache());
    master->Console("bounce keepcache");
    EXPECT_EQ(0u, master->controller.GetKeepCache());
    ASSERT_TRUE(Settle());
}

TEST_F(SessionConsole, RotateAndTransecLevers)
{
    UpInMode(Ctl::MODE_LINKENC);
    // A copy by value: the rotation changes the live ring, and a reference would then be compared
    // with itself.
    const Keyring before = *master->link.GetTxKeyRoll();
    EXPECT_EQ("V3Enc(1001) Forcing link encryption key rotation\n", master->Console("rotate"));
    EXPECT_NE(before.GetActiveIndex(), master->link.GetTxKeyRoll()->GetActiveIndex());
    // The new key is not in use by both sides yet. After Settle() the slave's receive ring has
    // followed to the same active index.
    EXPECT_EQ(AsymLink::kLinkOpening, master->controller.GetTxState());
    EXPECT_EQ(1, master->controller.Count(Ctl::kKeyRotateCount));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(master->link.GetTxKeyRoll()->GetActiveIndex(),
              slave->link.GetRxKeyRoll()->GetActiveIndex());

    // transec_up while up changes only the keep-cache flag.
    ASSERT_EQ(Ctl::kTransecUp, slave->controller.GetTransecState());
    // The counter and the listener's calls are noted first, because the channel's own start has
    // already added to both.
    const long changes = slave->controller.Count(Ctl::kTransecStateChange);
    const size_t told = slave->listener.calls.size();
    EXPECT_EQ("", slave->Console("transec_up"));
    EXPECT_EQ(1u, slave->controller.GetKeepCache());
    EXPECT_EQ(changes, slave->controller.Count(Ctl::kTransecStateChange));
    EXPECT_EQ(told, slave->listener.calls.size());
    slave->Console("transec_down");
    EXPECT_EQ(Ctl::kTransecDown, slave->controller.GetTransecState());
    EXPECT_FALSE(slave->listener.calls.back());
    // Exactly one change since the baseline: transec_up added none and transec_down added one.
    EXPECT_EQ(changes + 1, slave->controller.Count(Ctl::kTransecStateChange));
}

}  // namespace
}  // namespace session_test
}  // namespace Corvane
