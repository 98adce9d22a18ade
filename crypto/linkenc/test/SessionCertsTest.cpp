// Certificates and solicitations: which presented certificates are taken, the device
// identifier checks, the certificate status reports and the rx identifier timer.
#include "crypto/linkenc/test/SessionFixtures.h"

namespace Corvane {
namespace session_test {
namespace {

class SessionCerts : public PairTest {
protected:
    // A presentation of the named test certificate, pushed up to the side.
    bool Present(Side& to, const std::string& name)
    {
        AsymLink::V3_Certificate_Presentation presentation;
        EXPECT_TRUE(TestPki::Get().LoadCert(name, presentation.GetCertificate()));
        to.trace.Take();
        return to.controller.PushUp(ControlFrame(presentation));
    }
    // A solicitation from the peer announcing the named certificate's identifier (plus
    // ident_delta: another certificate's).
    void Announce(Side& to, const std::string& name, uint32_t did = kMasterDid,
                  uint32_t ident_delta = 0)
    {
        Certificate certificate;
        uint32_t id = 0;
        ASSERT_TRUE(TestPki::Get().LoadCert(name, certificate));
        ASSERT_TRUE(certificate.GetSha1Fingerprint(id));
        AsymLink::V3_Solicitation solicitation;
        solicitation.SetDid(did);
        solicitation.SetHostIdent(id + ident_delta);
        solicitation.SetTxDown();
        solicitation.SetRxDown();
        EXPECT_TRUE(to.controller.PushUp(ControlFrame(solicitation)));
    }
    bool Refused(Side& side) { return side.trace.text.find("ERROR processsing message") != std::string::npos; }
};

TEST_F(SessionCerts, APresentationIsTakenOnlyAfterItsAnnouncement)
{
    ASSERT_TRUE(slave->Load(Ctl::MODE_TRANSEC));
    EXPECT_TRUE(Present(*slave, "master"));
    EXPECT_TRUE(Refused(*slave));
    EXPECT_NE(std::string::npos, slave->trace.text.find("but I am expecting a cert with id 0\n"));
    EXPECT_FALSE(slave->controller.HasPeerCert());

    Announce(*slave, "master");
    EXPECT_TRUE(Present(*slave, "master"));
    EXPECT_FALSE(Refused(*slave)) << slave->trace.text;
    EXPECT_TRUE(slave->controller.HasPeerCert());
    EXPECT_NE(std::string::npos, slave->trace.text.find("cert accepted"));

    // The same again: an unneeded retransmission, not a failure.
    EXPECT_TRUE(Present(*slave, "master"));
    EXPECT_FALSE(Refused(*slave));
    EXPECT_NE(std::string::npos, slave->trace.text.find("Received unneeded RETX of cert CN = DID_1001!!"));
    EXPECT_EQ(3, slave->controller.Count(Ctl::kRxCert));
}

TEST_F(SessionCerts, AStrangersCertificateIsRefusedUnlessChecksAreOff)
{
    struct Case {
        int auth;             // -1: the default
        bool checker;
        bool accepted;
        const char* trace;
    };
    const Case cases[] = {
        {-1, true, false, "does not check out: "},
        {1, true, false, "does not check out: "},
        {1, false, false, "does not check out: NULL checker"},
        {0, true, true, "cert accepted"},
        {2, true, true, "cert accepted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.auth);
        TearDown();
        SetUp();
        if (!c.checker)
            master->controller.SetCertChecker(nullptr);
        ASSERT_TRUE(master->Load(Ctl::MODE_TRANSEC, c.auth));
        Announce(*master, "stranger", kSlaveDid);
        Present(*master, "stranger");
        EXPECT_EQ(c.accepted, master->controller.HasPeerCert());
        EXPECT_NE(std::string::npos, master->trace.text.find(c.trace)) << master->trace.text;
    }
    // The default is the check.
    EXPECT_EQ(1, master->controller.Params().DefaultValue(Ctl::kAuthLevelRequired).GetInteger());
}

TEST_F(SessionCerts, DeviceIdentifiersAreCheckedOnlyWhenAsked)
{
    // auth 3: the solicitation's DID and the certificate's common name must be peer_did.
    ASSERT_TRUE(slave->Load(Ctl::MODE_TRANSEC, 3));
    Announce(*slave, "master", 77);
    EXPECT_EQ(0u, slave->controller.GetExpectedPeerCertId());
    EXPECT_NE(std::string::npos, slave->trace.text.find("Ignoring solicit from 77"));
    Announce(*slave, "master", kMasterDid);
    EXPECT_NE(0u, slave->controller.GetExpectedPeerCertId());

    // The slave's own certificate names DID 1002, not the expected 1001.
    Present(*slave, "slave");
    EXPECT_FALSE(slave->controller.HasPeerCert());
    EXPECT_NE(std::string::npos, slave->trace.text.find("\"CN = DID_1002\" has DID ")) << slave->trace.text;

    // Without bit 1 another DID is processed.
    ASSERT_TRUE(slave->Load(Ctl::MODE_TRANSEC, 1));
    Announce(*slave, "master", 77);
    EXPECT_NE(0u, slave->controller.GetExpectedPeerCertId());
}

TEST_F(SessionCerts, TheMasterReportsCertificateStatusRateLimited)
{
    ASSERT_TRUE(master->Load(Ctl::MODE_TRANSEC));
    Certificate short_lived, good, stranger;
    ASSERT_TRUE(TestPki::Get().LoadCert("short", short_lived));
    ASSERT_TRUE(TestPki::Get().LoadCert("slave", good));
    ASSERT_TRUE(TestPki::Get().LoadCert("stranger", stranger));
    string date;
    ASSERT_TRUE(short_lived.GetValidityText(date, true));

    EXPECT_TRUE(master->controller.ReportCertificateStatus(short_lived));
    ASSERT_EQ(1u, master->events.size());
    EXPECT_EQ(std::string("1002:certificate will expire on ") + date.Text() + "\n", master->events[0]);
    master->trace.Take();
    EXPECT_TRUE(master->controller.ReportCertificateStatus(short_lived));
    EXPECT_EQ(1u, master->events.size());
    EXPECT_NE(std::string::npos, master->trace.text.find("V3EncryptionSessionController::NmsReport ignored("));

    struct Step {
        uint32_t advance_s;
        Certificate* certificate;
        const char* event;  // null: nothing sent
    };
    const Step steps[] = {
        {299, &good, nullptr},
        {2, &good, "1002:certificate is valid\n"},
        {301, &stranger, "1002:certificate is invalid\n"},
    };
    for (const Step& s : steps) {
        tick.Advance(s.advance_s * 1000);
        const size_t before = master->events.size();
        EXPECT_TRUE(master->controller.ReportCertificateStatus(*s.certificate));
        if (!s.event) {
            EXPECT_EQ(before, master->events.size());
        } else {
            ASSERT_EQ(before + 1, master->events.size());
            EXPECT_EQ(s.event, master->events.back());
        }
    }
    // Without a checker nothing can be reported; a slave never reports.
    master->controller.SetCertChecker(nullptr);
    tick.Advance(400000);
    EXPECT_FALSE(master->controller.ReportCertificateStatus(good));
    ASSERT_TRUE(slave->Load(Ctl::MODE_TRANSEC));
    EXPECT_TRUE(slave->controller.ReportCertificateStatus(short_lived));
    EXPECT_TRUE(slave->events.empty());
}

TEST_F(SessionCerts, RxIdentifierAdvancesAndTheHeldCertificateIsRechecked)
{
    ASSERT_TRUE(slave->Load(Ctl::MODE_TRANSEC));
    Announce(*slave, "master");
    Present(*slave, "master");
    ASSERT_TRUE(slave->controller.HasPeerCert());
    const uint32_t rx = slave->controller.GetRxSessionId();
    slave->controller.OnRxidTimerExpire(GetTick());
    EXPECT_EQ(rx + 1, slave->controller.GetRxSessionId());
    EXPECT_TRUE(slave->controller.HasPeerCert());

    // The trust material changes: the next due re-check drops the certificate, an earlier
    // one does not look.
    ASSERT_TRUE(TestPki::Get().LoadChecker(slave->checker, "stranger_ca"));
    slave->controller.OnRxidTimerExpire(GetTick() + 1000);
    EXPECT_TRUE(slave->controller.HasPeerCert());
    slave->controller.OnRxidTimerExpire(GetTick() + 1440u * 60000u);
    EXPECT_FALSE(slave->controller.HasPeerCert());
    EXPECT_EQ(rx + 3, slave->controller.GetRxSessionId());

    // A revocation-list change re-checks at once.
    ASSERT_TRUE(TestPki::Get().LoadChecker(slave->checker));
    Announce(*slave, "master");
    Present(*slave, "master");
    ASSERT_TRUE(slave->controller.HasPeerCert());
    ASSERT_TRUE(TestPki::Get().LoadChecker(slave->checker, "stranger_ca"));
    slave->controller.on_crl(nullptr);
    EXPECT_FALSE(slave->controller.HasPeerCert());
}

TEST_F(SessionCerts, FlagWordZeroClearsTheCachesOnlyForTheHeldCertificate)
{
    for (bool same : {true, false}) {
        SCOPED_TRACE(same);
        TearDown();
        SetUp();
        master->PresetTransecKeys();
        ASSERT_TRUE(master->Load(Ctl::MODE_TRANSEC));
        ASSERT_TRUE(slave->Load(Ctl::MODE_TRANSEC));
        slave->controller.need_open_channel();
        ASSERT_TRUE(RunUntil(30000, [this] { return BothInChannel(); }));
        ASSERT_TRUE(master->controller.IsCached(4));

        Announce(*master, "slave", kSlaveDid, same ? 0 : 1);
        // Another identifier drops the certificate and keeps the caches.
        EXPECT_EQ(!same, master->controller.IsCached(4));
        EXPECT_EQ(same, master->controller.HasPeerCert());
    }
}

// A master opening new link keys goes back down when the slave's solicitation lists none of
// its algorithms.
TEST_F(SessionCerts, AnOpeningMasterGoesDownWhenThePeerListsNotItsAlgorithm)
{
    UpInMode(Ctl::MODE_LINKENC);
    master->Console("rotate");
    ASSERT_EQ(AsymLink::kLinkOpening, master->controller.GetTxState());
    Announce(*master, "slave", kSlaveDid);
    EXPECT_EQ(AsymLink::kLinkDown, master->controller.GetTxState()) << master->trace.text;
}

// In a link mode the slave opens its transmit side on the master's solicitation.
TEST_F(SessionCerts, ALinkSlaveOpensItsTransmitSideOnTheMastersSolicitation)
{
    ASSERT_TRUE(slave->Load(Ctl::MODE_LINKENC));
    EXPECT_EQ(AsymLink::kLinkDown, slave->controller.GetTxState());
    Announce(*slave, "master");
    EXPECT_EQ(AsymLink::kLinkOpening, slave->controller.GetTxState()) << slave->trace.text;
}

}  // namespace
}  // namespace session_test
}  // namespace Corvane
