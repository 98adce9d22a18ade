// The "encs" console command: statistics, parameters, the session state and certificates,
// trace output, and the operator's levers (bounce, renegotiate, rotate, HDLC address,
// TRANSEC state).
#include <cstring>

#include "config/PVDID.h"
#include "console/Session.h"
#include "crypto/KeyrollMgr.h"
#include "crypto/linkenc/EncLayerConsole.h"
#include "crypto/linkenc/V3EncryptionSessionController.h"
#include "pki/AsymLink.h"
#include "pki/CredentialSets.h"
#include "runtime/NumberParse.h"

namespace Corvane {

namespace {

// Printed for a missing or unknown word, and handed to EncDebugCommand for a "debug" line with too
// many words.
const char kUsage[] =
    "EncControlCommand\nusage: stats|params|state|debug [level|on|off]|bounce "
    "[keepcache]|bounce_cert|dump_cert|update|rotate|transec_up|transec_down\n";
const char kDumpCertUsage[] = "usage: dump_cert local|remote|*";
const char kHdlcUsage[] = "encs hdlc subcommand:\nShow HDLC address:  encs hdlc\nChange HDLC "
                          "address: encs hdlc set 0x1234\n";

// Any value other than the two named states reads as "Undef".
const char* TransecStateName(int state)
{
    return state == V3EncryptionSessionController::kTransecUp     ? "Up"
           : state == V3EncryptionSessionController::kTransecDown ? "Down"
                                                                  : "Undef";
}

// Tests the pointer before the certificate, so callers may pass null and may use the certificate
// after a true result.
bool HasHostCredentials(const HostCert* host)
{
    return host && !host->m_certificate.IsEmpty();
}

}  // namespace

// Console callback: context must point to a V3EncryptionSessionController, since the cast cannot
// check it. A null context or session does nothing, and the result is 0 in every case.
int V3EncryptionSessionController::Command(void* context, Console::Session* session, int argc,
                                           char** argv)
{
    V3EncryptionSessionController* self = static_cast<V3EncryptionSessionController*>(context);
    if (self && session)
        self->EncControlCommand(session, argc, argv);
    return 0;
}

void V3EncryptionSessionController::EncControlCommand(Console::Session* session, int argc,
                                                      char** argv)
{
    // Stands before the dispatch, so every word below, including those that only display, needs
    // this permission.
    if (!session->RequireCSP())
        return;
    const char* word = argc > 1 ? argv[1] : "";
    // As in "enc", rest counts the words after the subcommand, and words may be read only when it
    // is above 0. Handlers that receive argc and argv count from the command name instead.
    const int rest = argc > 2 ? argc - 2 : 0;
    char** words = argv + 2;
    if (std::strcmp(word, "stats") == 0) {
        // These two are live state, not counters, so they are written into the statistics just
        // before each display.
        m_stats.SetValue("CurrentState", ParamValue(OverallStateName(m_overall_state)));
        m_stats.SetValue("RetxTimerRunning", ParamValue(m_retx_timer.IsActive() ? "Yes" : "No"));
        m_stats.Command(session, rest, words);
    } else if (std::strcmp(word, "params") == 0) {
        m_params.Command(session, rest, words);
    } else if (std::strcmp(word, "bounce") == 0) {
        ConsoleBounce(session, argc, argv);
    } else if (std::strcmp(word, "dump_cert") == 0) {
        ConsoleDumpCert(session, argc, argv);
    } else if (std::strcmp(word, "bounce_cert") == 0) {
        string subject;
        // The subject is fetched while the certificate still counts as held; after the flag drops
        // below, it could not be named.
        if (m_have_peer_cert && m_peer_cert.GetSubjectName(subject))
            session->Printf("Forgetting CERT:\"%s\"\n", subject.Text());
        m_reload_keys = true;
        // Only the flag is lowered. The next solicitation then reports no certificate, which makes
        // the peer present it again, and ProcessCertificate accepts it as new instead of as a
        // repeat.
        m_have_peer_cert = false;
    } else if (std::strcmp(word, "update") == 0) {
        ConsoleUpdate(session);
    } else if (std::strcmp(word, "rotate") == 0) {
        if (!LinkMode()) {
            session->Printf("V3Enc(%u) Link Encryption not enabled, cannot rotate keys\n", MyDid());
            return;
        }
        session->Printf("V3Enc(%u) Forcing link encryption key rotation\n", MyDid());
        // The pending timer is cancelled first, then its handler is run by hand, so a forced
        // rotation takes the same path as a timed one and the old expiry does not follow it with a
        // second.
        CancelKeyRotateTimer();
        OnKeyRotateTimerExpire();
    } else if (std::strcmp(word, "state") == 0) {
        ConsoleState(session);
    } else if (std::strcmp(word, "debug") == 0) {
        EncDebugCommand(m_trace, session, argc, argv, kUsage);
    } else if (std::strcmp(word, "hdlc") == 0) {
        ConsoleHdlc(session, argc, argv);
    } else if (std::strcmp(word, "transec_up") == 0) {
        SetTransecState(kTransecUp);
    } else if (std::strcmp(word, "transec_down") == 0) {
        SetTransecState(kTransecDown);
    } else {
        session->Printf("%s", kUsage);
    }
}

// A null certificate gives the fallback text alone. Otherwise the id is appended even if the
// subject cannot be read: "unit7" with id 1234 gives "unit7 (1234)".
string V3EncryptionSessionController::CertText(Certificate* certificate, uint32_t id,
                                               const char* none)
{
    if (!certificate)
        return string(none);
    string subject;
    if (!certificate->GetSubjectName(subject))
        subject = "!FAILEDTOGETSUBJECT";
    subject.AppendFormat(" (%lu)", static_cast<unsigned long>(id));
    return subject;
}

void V3EncryptionSessionController::ConsoleState(Console::Session* session)
{
    session->Printf("V3 enc session MODE: %s DID:%s, peer DID:%s\n", ModeText().Text(),
                    DidText(MyDid()).Text(), DidText(PeerDid()).Text());
    // The address is formed only after HasHostCredentials has ruled out a null host pointer; an
    // empty certificate is shown as "NONE" as well.
    string host = CertText(HasHostCredentials(m_host_cert) ? &m_host_cert->m_certificate : nullptr,
                           m_host_cert_id, "NONE");
    string peer = CertText(m_have_peer_cert ? &m_peer_cert : nullptr, m_peer_cert_id, "NOT RX'd");
    session->Printf(" HOST cert: %s, PEER cert: %s\n", host.Text(), peer.Text());
    session->Printf("   tx session id: %u, rx session id %u\n   peer tx session id: %u, peer rx "
                    "session id %u\n",
                    m_tx_session_id, m_rx_session_id, m_peer_tx_session_id, m_peer_rx_session_id);
    session->Printf("   Overall State: %s\n", OverallStateName(m_overall_state));
    session->Printf("   Transec State: %s\n", TransecStateName(m_transec_state));
    session->Printf("   tx session state: %s\t", AsymLink::LinkStateName(m_tx_state));
    session->Printf("   rx session state: %s\n", AsymLink::LinkStateName(m_rx_state));
    session->Printf("   peer tx session state: %s\t", AsymLink::LinkStateName(m_peer_tx_state));
    session->Printf("   peer rx session state: %s\n", AsymLink::LinkStateName(m_peer_rx_state));
    session->Printf("   KeyrollMap State\n");
    for (int index = 0; index < kKeyTargets; ++index) {
        // Targets without a current key ring are left out, so the list shows only the slots in
        // use.
        if (!CurrentRing(index))
            continue;
        session->Printf("   \t%s %s\n", TargetName(index),
                        CachedAndUnchanged(index) ? "cached" : "");
    }
}

void V3EncryptionSessionController::ConsoleDumpCert(Console::Session* session, int argc,
                                                    char** argv)
{
    const char* which = argc > 2 ? argv[2] : "";
    // "*" sets both flags, so the two blocks below are independent and not alternatives. A missing
    // or unknown word sets neither and prints the usage text.
    const bool local = std::strcmp(which, "local") == 0 || std::strcmp(which, "*") == 0;
    const bool remote = std::strcmp(which, "remote") == 0 || std::strcmp(which, "*") == 0;
    if (!local && !remote) {
        session->Printf("%s", kDumpCertUsage);
        return;
    }
    string text;
    if (local) {
        if (!HasHostCredentials(m_host_cert))
            session->Printf("No cert configured\n");
        else if (m_host_cert->m_certificate.Print(text))
            session->Printf("Host Cert %u:\n%s\n", m_host_cert_id, text.Text());
        else
            session->Printf("Failed to format CERT\n");
    }
    if (remote) {
        if (!m_have_peer_cert)
            session->Printf("No cert received from peer\n");
        else if (m_peer_cert.Print(text))
            session->Printf("Peer Cert %u:\n%s\n", m_peer_cert_id, text.Text());
        else
            session->Printf("Failed to format CERT\n");
    }
}

// Starts a new transmit session in every mode, then does the work particular to the mode.
// ConsoleBounce ends here too, after its reset.
void V3EncryptionSessionController::ConsoleUpdate(Console::Session* session)
{
    session->Printf("V3Enc(%u) Provoking renegotiation\n", MyDid());
    NewTxSession(true);
    CancelKeyrollDelayTimer("V3EncryptionSessionController::update");
    if (LinkMode()) {
        // Link mode goes back to DOWN, the only state from which SolicitationTxSide sets up the
        // algorithm and channel again.
        m_tx_state = AsymLink::kLinkDown;
        need_open_channel();
    }
    // The rest needs all three network key targets. The null tests come first because the master
    // branch below calls IsReady on each of them; without the targets the command ends here and
    // the send timer is not started from this method.
    if (!(TransecMode() || FastPathMode()) || !m_map[TRANSEC_MASTER_TX_NETKEY].target ||
        !m_map[TRANSEC_MASTER_RX_NETKEY].target || !m_map[TRANSEC_MASTER_ACC_NETKEY].target)
        return;
    if (IsMaster()) {
        // A master needs all three rings ready before it goes on. If one is not, it stops here,
        // with the new transmit session already begun.
        if (!m_map[TRANSEC_MASTER_TX_NETKEY].target->IsReady() ||
            !m_map[TRANSEC_MASTER_RX_NETKEY].target->IsReady() ||
            !m_map[TRANSEC_MASTER_ACC_NETKEY].target->IsReady())
            return;
        WantSolicit(true);
        // The side enters OPENING only if encryption is ready, but the rotation is counted either
        // way.
        if (EncryptionReady())
            m_tx_state = AsymLink::kLinkOpening;
        m_stats.Increment(kKeyRotateCount);
    } else {
        WantSolicit(true);
    }
    StartSendTimer("bounce from console command");
}

void V3EncryptionSessionController::ConsoleBounce(Console::Session* session, int argc, char** argv)
{
    // Looks at the last word. EncControlCommand calls this only after matching argv[1], so argc is
    // at least 2; a plain "encs bounce" ends in "bounce" and clears the cache.
    const bool zero_cache = std::strcmp(argv[argc - 1], "keepcache") != 0;
    session->Printf("V3Enc(%u) Resetting state variable(zeroSentKeyrollCache = %s). \n", MyDid(),
                    zero_cache ? "Yes" : "No");
    KeyrollMgr* link = m_map[LINKENC_TX_UNICAST].target;
    if (LinkMode() && link) {
        link->ClearTx();
        link->ClearRx();
        // In link mode both key directions have just been cleared, so the peer is told through
        // flag 0 to clear its caches, even if "keepcache" was given.
        m_keep_cache = 0;
    }
    // The reset must come before the update, which starts the new session from the cleared state.
    ResetSession(zero_cache);
    ConsoleUpdate(session);
}

void V3EncryptionSessionController::ConsoleHdlc(Console::Session* session, int argc, char** argv)
{
    if (argc == 2) {
        session->Printf("HDLC Address: 0x%04X\n", m_hdlc_address);
        return;
    }
    // A value that is not a whole number is a wrong form, not address 0.
    const char* end = nullptr;
    const uint32_t value = argc == 4 ? ScanUnsigned32(argv[3], 0, &end) : 0;
    // The count is tested first: with any other argc, end is still null and argv[2] or argv[3] may
    // not exist. An end at the start means no digits were read, and one short of the terminator
    // means trailing characters, as in "0x12G".
    if (argc != 4 || std::strcmp(argv[2], "set") != 0 || end == argv[3] || *end != '\0') {
        session->Printf("%s", kHdlcUsage);
        return;
    }
    const uint16_t address = uint16_t(value);
    session->Printf("Changing HDLC Address: 0x%04X to 0x%04X\n", m_hdlc_address, address);
    m_hdlc_address = address;
}

}  // namespace Corvane
