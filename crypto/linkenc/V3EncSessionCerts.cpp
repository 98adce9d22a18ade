// Certificates and solicitations: presenting and accepting certificates, the solicitation
// exchange that drives the session states, and the periodic certificate re-checks.
#include "config/PVDID.h"
#include "crypto/KeyrollMgr.h"
#include "crypto/linkenc/V3EncryptionSessionController.h"
#include "messages/MssgBuf.h"
#include "pki/AsymLink.h"
#include "pki/CredentialSets.h"
#include "runtime/Print.h"

namespace Corvane {

namespace {

// Linear search that compares each entry as an int, the type of the algorithm number passed in. An
// empty list gives false, which SolicitationTxSide treats as no match.
bool ListHas(const SharedArray& list, int value)
{
    for (uint32_t i = 0; i < list.Count(); ++i) {
        if (int(list.Get(i)) == value)
            return true;
    }
    return false;
}

}  // namespace

// Returns true only once the message has been sent and counted. With no host certificate, or an
// empty copy of it, nothing goes out.
bool V3EncryptionSessionController::SendCertificate()
{
    if (!m_host_cert) {
        TracePrintf(&m_trace, 2, "EncSession(%d)::SendCertificate i have no cert to send\n",
                    int(MyDid()));
        return false;
    }
    AsymLink::V3_Certificate_Presentation presentation;
    presentation.GetCertificate() = m_host_cert->m_certificate;
    if (presentation.GetCertificate().IsEmpty()) {
        TracePrintf(&m_trace, 2, "EncSession(%d)::SendCertificate failed to dup cert\n",
                    int(MyDid()));
        return false;
    }
    TracePrintf(&m_trace, 2, "EncSession(%d): Sending certificate to 0x%hX\n", int(MyDid()),
                m_hdlc_address);
    if (!SendEncSessionControlMessage(presentation))
        return false;
    m_stats.Increment(kTxCert);
    return true;
}

// Runs the checks in order and changes session state only after the last one passes: decode,
// subject name, the checks chosen by kAuthLevelRequired, fingerprint, then the announced id. A
// certificate refused by any of them leaves the one already held in place.
bool V3EncryptionSessionController::ProcessCertificate(MssgBuf* buf)
{
    AsymLink::V3_Certificate_Presentation presentation;
    if (presentation.Decode(buf->Data(), buf->m_length) == 0) {
        TracePrintf(&m_trace, 1, "v3EncSession(%u): Rxd Certificate, failed to decode cert: %s\n",
                    MyDid(), presentation.GetLastError().Text());
        return false;
    }
    Certificate& certificate = presentation.GetCertificate();
    string subject;
    if (!certificate.GetSubjectName(subject)) {
        TracePrintf(&m_trace, 1, "v3EncSession(%u): Rxd Certificate, failed to get subject: %s\n",
                    MyDid(), certificate.GetLastError().Text());
        return false;
    }
    // A bit mask: 2 compares the DID in the common name with PeerDid(), 1 runs VerifyPeer. A value
    // of 3 demands both and 0 neither, but the match against the announced id further down applies
    // at every level.
    const long auth = Value(kAuthLevelRequired);
    if (auth & 2) {
        long did = 0;
        if (!certificate.GetDidFromCommonName(did)) {
            TracePrintf(&m_trace, 1, "v3EncSession(%u): Certificate \"%s\" does not have a DID: %s\n",
                        MyDid(), subject.Text(), certificate.GetLastError().Text());
            return false;
        }
        if (uint32_t(did) != PeerDid()) {
            TracePrintf(&m_trace, 1, "v3EncSession(%u): Certificate \"%s\" has DID %s, expected %s\n",
                        MyDid(), subject.Text(), DidText(uint32_t(did)).Text(),
                        DidText(PeerDid()).Text());
            return false;
        }
    }
    if (auth & 1) {
        string why;
        if (!VerifyPeer(certificate, why)) {
            ReportCertificateStatus(certificate);
            TracePrintf(&m_trace, 1, "v3EncSession(%u): Certificate %s does not check out: %s\n",
                        MyDid(), subject.Text(), why.Text());
            return false;
        }
    }
    uint32_t id = 0;
    if (!certificate.GetSha1Fingerprint(id)) {
        TracePrintf(&m_trace, 1, "v3EncSession(%u): Failed to extract cert %s hash: %s\n", MyDid(),
                    subject.Text(), certificate.GetLastError().Text());
        return false;
    }
    // ProcessSolicitation stores the id the peer announces, so a certificate is accepted only if
    // it is the one announced last. One that arrives ahead of its announcement is refused and has
    // to be sent again.
    if (id != m_expected_peer_cert_id) {
        TracePrintf(&m_trace, 1,
                    "v3EncSession(%u): Received cert with id %lu, but I am expecting a cert with "
                    "id %lu\n",
                    MyDid(), static_cast<unsigned long>(id),
                    static_cast<unsigned long>(m_expected_peer_cert_id));
        return false;
    }
    if (m_have_peer_cert) {
        // A repeat of the held certificate counts as success but touches nothing: no key reload,
        // no cleared key ring and no new solicitation.
        if (id == m_peer_cert_id) {
            TracePrintf(&m_trace, 1, "v3EncSession(%u): Received unneeded RETX of cert %s!!\n",
                        MyDid(), subject.Text());
            return true;
        }
        // Keys already set up for sending belong to the exchange with the previous certificate, so
        // the link's transmit ring is cleared before the new one takes over.
        if (LinkMode()) {
            TracePrintf(&m_trace, 1, "v3EncSession(%u): Clearing keyroll for new cert\n", MyDid());
            if (m_map[LINKENC_TX_UNICAST].target)
                m_map[LINKENC_TX_UNICAST].target->ClearTx();
        }
        WantSolicit(false);
    }
    // Lowered before the copy and raised only after it succeeds. If the copy comes out empty, the
    // session holds no peer certificate instead of pairing the old id with lost contents.
    m_have_peer_cert = false;
    m_reload_keys = true;
    m_peer_cert = certificate;
    if (m_peer_cert.IsEmpty()) {
        TracePrintf(&m_trace, 1, "v3EncSession(%u): Failed to stash copy of cert %s: %s\n",
                    MyDid(), subject.Text(), m_peer_cert.GetLastError().Text());
        return false;
    }
    m_have_peer_cert = true;
    m_peer_cert_id = id;
    TracePrintf(&m_trace, 3, "v3EncSession(%u): cert accepted %lu\n", MyDid(),
                static_cast<unsigned long>(id));
    // The solicitation requested here carries m_peer_cert_id, which is how the peer learns that
    // its certificate arrived and can stop offering it.
    WantSolicit(true);
    StartSendTimer("ProcessCertificate");
    return true;
}

// Packs this side's whole view into one message: both link states with their session ids, the
// certificate held, the own certificate id and the key ranges received. ProcessSolicitation is its
// counterpart and reads the same fields from the other end's viewpoint.
bool V3EncryptionSessionController::SendSolicitation()
{
    using namespace AsymLink;
    V3_Solicitation solicitation;
    solicitation.SetDid(MyDid());
    // A value of 0 makes a receiver that holds this unit's current certificate call ClearCaches,
    // so resetting m_keep_cache here reaches the peer's caches too.
    solicitation.SetFlags(int32_t(m_keep_cache));
    // UP names both transmit sessions, OPENING only the own one, and DOWN none.
    if (m_tx_state == kLinkUp)
        solicitation.SetTxUp(m_tx_session_id, m_peer_tx_session_id);
    else if (m_tx_state == kLinkOpening)
        solicitation.SetTxOpening(m_tx_session_id);
    else
        solicitation.SetTxDown();
    solicitation.SetRd(m_rx_session_id);
    if (m_rx_state == kLinkUp)
        solicitation.SetRxUp(m_peer_tx_session_id);
    else if (m_rx_state == kLinkOpening)
        solicitation.SetRxOpening(m_peer_tx_session_id);
    else
        solicitation.SetRxDown();
    // Without a certificate the field is cleared explicitly; the receiver then sets m_need_cert
    // and knows it must present its own.
    if (m_have_peer_cert)
        solicitation.SetRxCert(m_peer_cert_id);
    else
        solicitation.ClearRxCert();
    solicitation.SetHostIdent(m_host_cert_id);
    // The slave offers its link algorithm in every solicitation: a master whose transmit side
    // reopens checks its algorithm against the list, and an empty one would take it down.
    if (!IsMaster() && LinkMode()) {
        // The entry is written only if the list could be resized and made writable, since At(0)
        // needs an element that exists and may be changed.
        SharedArray& ids = solicitation.IdList();
        if (ids.Resize(1) && ids.MakeWritable())
            *ids.At(0) = uint32_t(Value(kLinkAlgid));
    }
    // These ranges are the acknowledgement: the receiver copies them into its m_acked_set and
    // compares them with what it needs confirmed.
    CopyRanges(solicitation.RangeList(), m_rx_set);
    // The error text travels with a single solicitation; releasing it here keeps the next one from
    // repeating it.
    solicitation.SetText(m_last_error);
    m_last_error.Release();

    TracePrintf(&m_trace, 2, "EncSession(%d): Sending solicitation to 0x%hX %s\n", int(MyDid()),
                m_hdlc_address, V3_Solicitation::Describe(solicitation).Text());
    if (!SendEncSessionControlMessage(solicitation))
        return false;
    // Counted after the send succeeds, so the statistic leaves out failed attempts.
    m_stats.Increment(kTxSolc);
    return true;
}

// Settles the certificate questions first, then records the peer's link states, and only then
// moves the two state machines, because both of them read the members set here. A solicitation
// that fails to decode, or that comes from the wrong DID while bit 2 is required, changes nothing.
bool V3EncryptionSessionController::ProcessSolicitation(MssgBuf* buf)
{
    using namespace AsymLink;
    V3_Solicitation solicitation;
    if (solicitation.Decode(buf->Data(), buf->m_length) == 0) {
        TracePrintf(&m_trace, 1, "v3EncSession(%u): failed to decode solicit\n", MyDid());
        return false;
    }
    if ((Value(kAuthLevelRequired) & 2) && solicitation.GetDid() != PeerDid()) {
        TracePrintf(&m_trace, 1, "v3EncSession(%d): Ignoring solicit from %lu\n", int(MyDid()),
                    static_cast<unsigned long>(solicitation.GetDid()));
        return false;
    }
    TracePrintf(&m_trace, 3, "EncSession: Rx solicitation: %s\n",
                V3_Solicitation::Describe(solicitation).Text());
    if (solicitation.GetText().Length() > 0)
        TracePrintf(&m_trace, 2, "v3EncSession(%d): RX'd solicit with message: %s\n", int(MyDid()),
                    solicitation.GetText().Text());

    // The peer's certificate as announced.
    m_expected_peer_cert_id = solicitation.GetHostIdent();
    if (!m_have_peer_cert) {
        WantSolicit(false);
    } else if (m_peer_cert_id == solicitation.GetHostIdent()) {
        // Only a peer whose certificate is unchanged can ask for the caches to be cleared; with
        // another certificate the branch below drops the held one instead.
        if (solicitation.GetFlags() == 0)
            ClearCaches();
    } else {
        TracePrintf(&m_trace, 6, "v3EncSession: cert cache doesnt match, i have %lu, his is %lu\n",
                    static_cast<unsigned long>(m_peer_cert_id),
                    static_cast<unsigned long>(solicitation.GetHostIdent()));
        // The held certificate no longer matches the announced one. Lowering the flag makes the
        // next solicitation report no certificate, which prompts the peer to present the new one.
        m_have_peer_cert = false;
        WantSolicit(true);
    }

    // This unit's certificate at the peer.
    if (solicitation.GetRxCertState() == kHaveRdxCert) {
        const uint32_t rc = solicitation.GetRxCertSubjectIdent();
        // The peer may hold an older certificate of this unit, so having one is not enough: its id
        // must equal m_host_cert_id. m_need_cert and m_peer_has_my_cert are set as opposites in
        // all three outcomes.
        if (rc == m_host_cert_id) {
            m_peer_has_my_cert = true;
            m_need_cert = false;
            // A confirmed certificate starts the count of keyroll attempts afresh.
            m_keyroll_attempts = 0;
        } else {
            TracePrintf(&m_trace, 6, "v3EncSession: cert cache doesnt match, mine is %lu, he has %lu\n",
                        static_cast<unsigned long>(m_host_cert_id), static_cast<unsigned long>(rc));
            m_need_cert = true;
            m_peer_has_my_cert = false;
        }
    } else {
        m_need_cert = true;
        m_peer_has_my_cert = false;
    }

    m_peer_rx_state = solicitation.GetRxState();
    m_peer_tx_state = solicitation.GetTxState();
    m_peer_rx_session_id = solicitation.GetRd();
    // Evaluated only while the peer's receive side is OPENING or UP; when it is DOWN the earlier
    // value stays. If the own session id is 8 and the peer names 7, the result is false and an UP
    // transmit side falls back to OPENING.
    if (m_peer_rx_state != kLinkDown)
        m_peer_acked_tx_id = solicitation.GetPtd() == m_tx_session_id;

    // The transmit side must go first. On a link master it can force the receive side DOWN, and
    // SolicitationRxSide may then reopen it from the same message.
    SolicitationTxSide(solicitation);
    SolicitationRxSide(solicitation);
    StartSendTimer("ProcessSolicitation");
    return true;
}

// Moves the transmit side by at most one state for each solicitation: DOWN to OPENING, OPENING to
// UP once the needed keys are acknowledged, and from UP back when the peer loses the session.
// Outside link mode a DOWN transmit side is not raised here.
void V3EncryptionSessionController::SolicitationTxSide(const AsymLink::V3_Solicitation& solicitation)
{
    using namespace AsymLink;
    const bool master_link = IsMaster() && LinkMode();
    if (m_tx_state == kLinkDown) {
        if (master_link) {
            // The peer's list must offer a usable algorithm. Without one the master stays DOWN and
            // can try again with the next solicitation.
            if (!SetupSymmetric(solicitation.IdList())) {
                TracePrintf(&m_trace, 0,
                            "V3Enc (%d) cannot setup symmetric because no common algorithms!\n",
                            int(MyDid()));
            } else {
                TracePrintf(&m_trace, 6, "V3EncState TX OPENING\n");
                // Readiness holds back only the transmit side; the receive side is reset below in
                // either case, so that it starts over with the new setup.
                if (EncryptionReady()) {
                    m_tx_state = kLinkOpening;
                    UpdateOverallState();
                } else {
                    TracePrintf(&m_trace, 3,
                                "EncSession(%d)::procsolicit: Cannot enter opening state until link "
                                "transec is ready\n",
                                int(MyDid()));
                }
                TracePrintf(&m_trace, 6, "V3EncState RX DOWN\n");
                m_rx_state = kLinkDown;
                m_rx_set.Clear();
            }
            WantSolicit(false);
        } else if (!IsMaster() && LinkMode() && StartOpeningChannel()) {
            TracePrintf(&m_trace, 6, "V3EncState TX OPENING\n");
            m_tx_state = kLinkOpening;
            UpdateOverallState();
            WantSolicit(false);
        }
        return;
    }
    if (m_tx_state == kLinkOpening) {
        if (master_link) {
            KeyrollMgr* target = m_map[LINKENC_TX_UNICAST].target;
            // The algorithm in use must still be on the peer's list. A missing key ring or an
            // empty list counts as a mismatch and takes both directions down, so that setup starts
            // again from DOWN.
            if (!target || !ListHas(solicitation.IdList(), target->GetAlgorithm())) {
                TracePrintf(&m_trace, 1, "V3Enc(%d) Returning to down state to re-setup link encryption\n",
                            int(MyDid()));
                TracePrintf(&m_trace, 6, "V3EncState TX,RX DOWN\n");
                m_rx_state = m_tx_state = kLinkDown;
                m_rx_set.Clear();
                WantSolicit(false);
                if (target) {
                    target->ClearTx();
                    target->ClearRx();
                    // Makes the next solicitation carry flag 0, so that the peer drops its caches
                    // as this side has just cleared its keys.
                    m_keep_cache = 0;
                }
                UpdateOverallState();
                return;
            }
        }
        if (m_peer_rx_state == kLinkUp) {
            // Acknowledgements count only after both certificates are settled; until then the
            // state stays OPENING.
            if (!CertExchangeComplete())
                return;
            CopyRanges(m_acked_set, solicitation.RangeList());
            RangeList needed;
            BuildNeededAckSet(needed);
            // Extra acknowledged entries do no harm, but a missing one does: with 1 to 4 needed, 0
            // to 5 acknowledged leads to UP, while 1 to 3 keeps the side OPENING and requests
            // another update.
            if (RangeList::Contains(m_acked_set, needed)) {
                TracePrintf(&m_trace, 6, "V3EncState TX UP, keyroll tx was fully acked\n");
                if (IsMaster()) {
                    int index = 0;
                    for (int from = -1; m_acked_set.NextMember(from, &index); from = index + 1) {
                        // The indexes come from the peer's message, so each is checked against the
                        // table before use. Only entries sent in the current transmit session
                        // become cached; an acknowledgement must not vouch for keys of an earlier
                        // one.
                        if (index >= 0 && index < kKeyTargets &&
                            m_map[index].sent_tx_session == m_tx_session_id)
                            m_map[index].cached = true;
                    }
                }
                m_need_update = false;
                m_tx_state = kLinkUp;
                UpdateOverallState();
                // The peer last heard this side's transmit session OPENING: tell it UP, or
                // its view stays OPENING until the next session.
                WantSolicit(true);
            } else {
                TracePrintf(&m_trace, 6,
                            "V3EncState TX UP, keyroll tx was partially acked: (%s) acked of (%s)\n",
                            m_acked_set.ToString().Text(), m_tx_set.ToString().Text());
                WantSolicit(true);
                m_need_update = true;
            }
        } else if (m_peer_rx_state == kLinkOpening) {
            // The peer has begun to receive but is not done. Its progress is recorded, and an
            // update is requested once the certificates are settled.
            CopyRanges(m_acked_set, solicitation.RangeList());
            if (CertExchangeComplete()) {
                TracePrintf(&m_trace, 7, "V3Enc, Send Update to peer rx opening\n");
                m_need_update = true;
            }
        } else {
            WantSolicit(false);
        }
        return;
    }
    // UP
    if (m_peer_rx_state != kLinkUp || !m_peer_acked_tx_id) {
        if (EncryptionReady()) {
            TracePrintf(&m_trace, 6, "V3EncState TX OPENING\n");
            m_tx_state = kLinkOpening;
        } else {
            TracePrintf(&m_trace, 5, "V3EncState TX DOWN because cannot go to opening\n");
            m_tx_state = kLinkDown;
        }
        UpdateOverallState();
        // Replaces the old acknowledgements, so that the repeated update is measured against what
        // the peer holds now.
        CopyRanges(m_acked_set, solicitation.RangeList());
        if (CertExchangeComplete()) {
            TracePrintf(&m_trace, 7, "V3Enc, RE-Send Update to peer rx opening\n");
            m_need_update = true;
        }
    }
}

// Lets the receive side follow the peer's transmit side. It enters OPENING or DOWN here but is
// never raised to UP by this method, and m_rx_set is emptied at each such change because its
// ranges acknowledge keys of one session only.
void V3EncryptionSessionController::SolicitationRxSide(const AsymLink::V3_Solicitation& solicitation)
{
    using namespace AsymLink;
    const uint32_t td = solicitation.GetTd();
    if (m_peer_tx_state == kLinkDown) {
        TracePrintf(&m_trace, 6, "V3EncState RX DOWN\n");
        m_rx_state = kLinkDown;
        m_rx_set.Clear();
        UpdateOverallState();
        if (!IsMaster() && LinkMode())
            WantSolicit(true);
    } else if (m_rx_state == kLinkDown) {
        // While encryption is not ready the side stays DOWN and the peer's session id is not
        // recorded, so a later solicitation can open it.
        if (EncryptionReady()) {
            m_peer_tx_session_id = td;
            TracePrintf(&m_trace, 6, "V3EncState RX OPENING from DOWN\n");
            m_rx_state = kLinkOpening;
            m_rx_set.Clear();
            UpdateOverallState();
            WantSolicit(true);
        }
    } else if (m_rx_state == kLinkOpening) {
        // Must be compared before the new id is stored two statements below, or a changed session
        // would go unnoticed.
        if (td != m_peer_tx_session_id)
            m_force_solicit = true;
        WantSolicit(false);
        m_peer_tx_session_id = td;
    } else if (m_peer_tx_state == kLinkOpening && td != m_peer_tx_session_id) {
        m_peer_tx_session_id = td;
        TracePrintf(&m_trace, 6, "V3EncState RX OPENING from UP\n");
        m_rx_state = kLinkOpening;
        m_rx_set.Clear();
        UpdateOverallState();
        WantSolicit(true);
    }
}

void V3EncryptionSessionController::on_crl(const X509DiskStore<RevocationList>*)
{
    if (!Enabled())
        return;
    Print("V3EncryptionSessionController::on_crl is called\n");
    // Without a held certificate, or with bit 1 of the level clear, there is nothing that a new
    // revocation list could overturn.
    if (!m_have_peer_cert || (Value(kAuthLevelRequired) & 1) == 0)
        return;
    string why;
    if (!VerifyPeer(m_peer_cert, why))
        DropPeerCert();
}

// Does two jobs on one timer: it re-verifies the peer certificate when the period has passed, and
// advances the receive session id on every expiry.
void V3EncryptionSessionController::OnRxidTimerExpire(uint32_t now)
{
    TracePrintf(&m_trace, 5, "V3EncSessionControl::OnRxidTimerExpire\n");
    const long minutes = Value(kRecheckCertInMin);
    // Minutes become milliseconds in 64 bits: 5 gives 300000, and 71583 gives 4294980000, which 32
    // bits would wrap to 12704. A negative setting counts as 0 and means a check at every expiry.
    const uint64_t period = uint64_t(minutes < 0 ? 0 : minutes) * 60000u;
    if (m_have_peer_cert && (Value(kAuthLevelRequired) & 1) &&
        uint64_t(uint32_t(now - m_last_cert_recheck)) >= period) {
        string why;
        if (!VerifyPeer(m_peer_cert, why)) {
            DropPeerCert();
            ReportCertificateStatus(m_peer_cert);
        }
        // Set whether the check passed or failed, so the next one is a full period away.
        m_last_cert_recheck = now;
    }
    ++m_rx_session_id;
    // The timer is renewed only while the receive side is OPENING or UP; in DOWN the cycle ends
    // here.
    if (m_rx_state != AsymLink::kLinkDown)
        StartRxidTimer();
}

void V3EncryptionSessionController::OnTransecMonitorTimerExpire(uint32_t)
{
    if (!Enabled())
        return;
    // Renewed before the work, so monitoring goes on whichever path follows. A disabled session
    // returns above and does not renew it.
    StartTransecMonitorTimer();
    const uint32_t now = NowSeconds();
    TracePrintf(&m_trace, 3, "V3EncSession::OnTransecMornitorTimerExpire(): now_secs = %u\n", now);
    const int32_t freq = int32_t(Value(kTransecMonitorFreqInSec));
    // A divisor of 0 (a frequency of -8 to -1) gives no jitter.
    const uint32_t divisor = uint32_t((freq >> 3) + 1);
    // Spreads the reports of different links over time. For a frequency of 80 the divisor is 11;
    // with session id 5 and peer DID 12 the XOR is 9, so the jitter is 9 and a report is due after
    // more than 89 seconds.
    const uint32_t jitter = divisor == 0 ? 0 : (m_tx_session_id ^ PeerDid()) % divisor;
    if (uint32_t(now - m_last_transec_monitor) > uint32_t(freq) + jitter) {
        // Moved forward even when no peer certificate is held, so one that arrives later waits for
        // the next due time.
        m_last_transec_monitor = now;
        if (m_have_peer_cert)
            ReportCertificateStatus(m_peer_cert);
        TracePrintf(&m_trace, 3,
                    "V3EncSession::OnTransecMonitorTimerExpire(): m_last_transec_monitor = %u, %s\n",
                    m_last_transec_monitor, m_have_peer_cert ? "has peer cert" : "no peer cert yet");
    }
}

}  // namespace Corvane
