// The hub's side of a remote's link encryption.
#include "sim/hubsim/HubLinkEnc.h"

#include <openssl/crypto.h>
#include <openssl/x509.h>

#include <cstdio>

#include "messages/MssgBuf.h"
#include "pki/AsymLink.h"
#include "runtime/ByteOrder.h"
#include "runtime/Callback.h"
#include "runtime/FileUtil.h"

namespace Corvane {

namespace {

typedef V3EncryptionSessionController Ctl;

constexpr uint32_t kControlMask = 0x7FFC0000u;  // bits 30 to 18 of the control word
constexpr long kIssuedDays = 3650;
// The fast path's network keys: AES-256 (CBC, as the TRANSEC key-roll manager's).
constexpr int kFastPathAlgorithm = 507;
constexpr uint32_t kFastPathKeyBytes = 32;

const char* StateName(int state)
{
    return AsymLink::LinkStateName(state);
}

// -1 stands for no key ring, so the state lines can print a number in either case.
int ActiveKey(Keyring* ring)
{
    return ring ? ring->GetActiveIndex() : -1;
}

// A serial for the operator's lines; an empty certificate and one whose serial cannot be read both
// give "none".
std::string SerialText(Certificate& certificate)
{
    string serial;
    if (certificate.IsEmpty() || !certificate.GetSerialText(serial))
        return "none";
    return serial.Text();
}

}  // namespace

// Watches the frames going up to the session and remembers the remote's certificates. m_presented
// is the last one that decoded, whatever the session made of it; m_held is the one the session
// accepted. Revoke works on the second, IssueCert on the first.
bool HubLinkEnc::CertTap::PushUp(MssgBuf* buf)
{
    const uint32_t header = Ctl::kHeaderLength;
    bool presented = false;
    // The length test covers the message type word that follows the header; the certificate
    // message itself starts four bytes later.
    if (buf->m_length >= header + 4 &&
        (LoadBe32(buf->Data() + 2) & kControlMask) == Ctl::kControlWord &&
        int32_t(LoadBe32(buf->Data() + header)) == AsymLink::kV3CertificatePresentation) {
        AsymLink::V3_Certificate_Presentation presentation;
        presented = presentation.Decode(buf->Data() + header + 4, buf->m_length - header - 4) > 0;
        if (presented)
            m_owner->m_presented = presentation.GetCertificate();
    }
    // The certificate is read out before this push, because the buffer may be gone once the
    // session has taken it.
    const bool taken = Protocol::PushUp(buf);
    // The controller took this one: it is the certificate the session holds.
    uint32_t id = 0;
    // HasPeerCert alone is not enough: the session may still hold an earlier certificate, so the
    // fingerprint must match the one just presented.
    V3EncryptionSessionController& session = m_owner->m_session;
    if (presented && session.HasPeerCert() && m_owner->m_presented.GetSha1Fingerprint(id) &&
        id == session.GetPeerCertId())
        m_owner->m_held = m_owner->m_presented;
    return taken;
}

// Links the tap below the session and tells the session where each kind of key goes: link keys to
// m_enc, network keys to m_fastpath. Certificates and keys come later, in Start.
HubLinkEnc::HubLinkEnc(Timer::Manager* timers, const std::string& authority, uint32_t hub_did,
                       uint32_t remote_did, uint16_t remote_hdlc, int mode)
    : m_tap(this), m_directory(authority), m_hub_did(hub_did), m_remote_did(remote_did),
      m_mode(mode), m_group("ENC")
{
    m_session.SetLower(&m_tap);
    m_tap.SetUpper(&m_session);
    m_session.SetTimerGroup(timers);
    m_session.SetHdlcAddress(remote_hdlc);
    m_session.SetKeyConsumer(Ctl::LINKENC_TX_UNICAST, &m_enc);
    if (NetworkKeys()) {
        m_session.SetKeyConsumer(Ctl::TRANSEC_MASTER_TX_NETKEY, &m_fastpath);
        m_session.SetKeyConsumer(Ctl::TRANSEC_MASTER_RX_NETKEY, &m_fastpath);
        if (AccKey())
            m_session.SetKeyConsumer(Ctl::TRANSEC_MASTER_ACC_NETKEY, &m_fastpath);
    }
    // The encryption layer asks for a key through these: a missing transmit key makes the session
    // open a channel, a missing receive key is reported to it.
    m_enc.SetTxKeyMissingCallback(MakeCallback(&m_session, &Ctl::need_open_channel));
    m_enc.SetRxKeyMissingCallback(MakeCallback(&m_session, &Ctl::notify_decrypt_keynotfound));
    // Certificate events have no NMS here: they are the hub's own lines.
    m_session.SetEventSender(
        [](uint32_t did, const char* text) { printf("enc event %u %s", did, text); });
}

// Unlinks the session and the tap from each other, then wipes the authority's private key and
// clears the host's copy of it.
HubLinkEnc::~HubLinkEnc()
{
    m_session.SetLower(nullptr);
    m_tap.SetUpper(nullptr);
    m_key.Zeroize();
    m_host.m_key.Clear();
}

// Reads the authority's private key from its directory and gives it to the host certificate too,
// since the hub presents the authority's own certificate.
bool HubLinkEnc::LoadKey()
{
    string text, error;
    if (!ReadFileToString(string((m_directory + "/ca_private_key").c_str()), text, error)) {
        m_error = std::string("the authority's key: ") + error.Text();
        return false;
    }
    const bool loaded = m_key.LoadPrivatePem(text.Text());
    // The PEM text is overwritten before it is released, and before the result is tested, so a key
    // that did not load is wiped as well.
    if (char* bytes = text.GetBuffer(false))
        OPENSSL_cleanse(bytes, size_t(text.Length()));
    text.Clear();
    if (!loaded || !m_host.m_key.FromRSAkey(kLocalPrivateKeyName, m_key)) {
        m_error = std::string("the authority's key: ") + m_key.GetLastError().Text();
        return false;
    }
    return true;
}

// The order matters: the authority and its key first, then the host certificate and checker the
// session uses, then the network keys, and last the settings that bring the layer and the session
// up. The first failure ends it, with the reason in m_error.
bool HubLinkEnc::Start()
{
    if (!m_authority.Open(string(m_directory.c_str()), nullptr)) {
        m_error = std::string("the authority: ") + m_authority.GetLastError().Text();
        return false;
    }
    if (!LoadKey())
        return false;
    // The authority's certificate is the hub's and the one trusted.
    m_host.m_certificate = m_authority.GetCertificate();
    m_host.m_flags = HostCert::kKeyLoaded | HostCert::kCertificateLoaded;
    // Emptied first, so a second Start does not add to what an earlier one trusted.
    m_checker.m_verifier.Reset();
    m_checker.m_loaded = m_checker.m_verifier.AddTrusted(m_authority.GetCertificate());
    // Loading the authority's list here keeps certificates revoked in an earlier run refused; a
    // new authority may have none.
    if (!m_authority.GetRevocationList().IsEmpty())
        m_checker.m_verifier.AddCrl(m_authority.GetRevocationList());
    m_session.set_host_cert(&m_host);
    m_session.SetCertChecker(&m_checker);
    // Generated before the session is reloaded, so the keys exist by the time it has to deliver
    // them.
    if (NetworkKeys()) {
        string error;
        if (!m_fastpath.Init(kFastPathAlgorithm, kFastPathKeyBytes, error, nullptr) ||
            !m_fastpath.GenerateTx() || !m_fastpath.GenerateRx() ||
            (AccKey() && !m_fastpath.GenerateAcc())) {
            m_error = std::string("the network keys: ") + error.Text();
            return false;
        }
    }

    // These strings must be named locals: the table below keeps plain pointers into them until the
    // values are set.
    const std::string mode = std::to_string(m_mode);
    const std::string me = std::to_string(m_hub_did);
    const std::string peer = std::to_string(m_remote_did);
    // Master in link encryption; the remote's certificate verified and naming its DID.
    const char* values[][2] = {{"enc_layer_enabled", LinkKeys() ? "1" : "0"},
                               {"enc_algorithm", "dynamic"},
                               {"enc_enabled", "1"},
                               {"enc_mode", mode.c_str()},
                               {"peer_mode", "0"},
                               {"auth_level_required", "3"},
                               {"my_did", me.c_str()},
                               {"peer_did", peer.c_str()}};
    for (const auto& kv : values)
        m_group.SetValue(kv[0], kv[1]);
    // The layer and the session read the same group, so their mode and DIDs agree.
    if (!m_enc.Reload(&m_group)) {
        m_error = std::string("the encryption layer: ") + m_enc.GetLastError().Text();
        return false;
    }
    if (!m_session.Reload(&m_group)) {
        m_error = std::string("the session: ") + m_session.GetLastError().Text();
        return false;
    }
    return true;
}

// One line for the operator with both ends' states and the active key numbers. The network keys
// are appended after the fixed buffer, so its size does not cut them off.
std::string HubLinkEnc::StateLine()
{
    char line[256];
    // The serial's temporary string lives until the end of this whole call, so its c_str() is
    // still valid when it is printed. m_held may outlast the session's certificate, hence the
    // HasPeerCert test.
    snprintf(line, sizeof line,
             "enc state %s tx %s rx %s peer_tx %s peer_rx %s peer_cert %s tx_key %d rx_key %d",
             Ctl::OverallStateName(m_session.GetOverallState()), StateName(m_session.GetTxState()),
             StateName(m_session.GetRxState()), StateName(m_session.GetPeerTxState()),
             StateName(m_session.GetPeerRxState()),
             m_session.HasPeerCert() ? SerialText(m_held).c_str() : "none",
             ActiveKey(m_enc.GetTxKeyRoll()), ActiveKey(m_enc.GetRxKeyRoll()));
    return line + NetworkKeyIds();
}

// Starts with a space because it is appended to other lines, for example " net_tx_key 1 net_rx_key
// 0 acc_key -1", where -1 means there is no such ring. Empty when network keys are not in use.
std::string HubLinkEnc::NetworkKeyIds()
{
    if (!NetworkKeys())
        return "";
    return " net_tx_key " + std::to_string(ActiveKey(m_fastpath.GetTxKeyRoll())) + " net_rx_key " +
           std::to_string(ActiveKey(m_fastpath.GetRxKeyRoll())) + " acc_key " +
           std::to_string(ActiveKey(m_fastpath.GetAccKeyRoll()));
}

// Counters of the encryption layer first, then two of the session: certificates received and key
// updates sent.
std::string HubLinkEnc::StatsLine()
{
    char line[256];
    snprintf(line, sizeof line,
             "enc stats encrypted %ld decrypted %ld failed_encrypt %ld failed_decrypt %ld "
             "refused %ld rx_cert %ld tx_keyroll %ld",
             m_enc.GetStat(EncLayer::kEncrypted), m_enc.GetStat(EncLayer::kDecrypted),
             m_enc.GetStat(EncLayer::kFailedToEncrypt), m_enc.GetStat(EncLayer::kFailedToDecrypt),
             m_enc.GetStat(EncLayer::kPushThruRefused), m_session.Count(Ctl::kRxCert),
             m_session.Count(Ctl::kTxUpdateCmmd));
    return line;
}

// Rolls keys only in an open channel, since the new ones must reach the remote over it. The
// network keys roll one after another, and a failure stops there with the earlier ones already
// rolled.
std::string HubLinkEnc::KeyRoll()
{
    if (m_session.GetOverallState() != Ctl::IN_CHANNEL)
        return "enc keyroll refused: not in channel";
    // The network keys roll with the link key; a new transmit session delivers them all.
    if (NetworkKeys() && (!m_fastpath.RolloverTx() || !m_fastpath.RolloverRx() ||
                          (AccKey() && !m_fastpath.RolloverAcc())))
        return std::string("enc keyroll refused: ") + m_fastpath.GetLastError().Text();
    if (LinkKeys()) {
        // Runs the timer's own handler now. The pending timer is cancelled first, or it would roll
        // the key a second time soon after.
        m_session.CancelKeyRotateTimer();
        m_session.OnKeyRotateTimerExpire();
    } else {
        // With no link key to roll, the session is told of the update directly, so that the new
        // network keys still go out.
        m_session.key_update_occurred(true, 1);
    }
    return "enc keyroll tx_key " + std::to_string(ActiveKey(m_enc.GetTxKeyRoll())) +
           NetworkKeyIds();
}

// Drops the keys of both directions before the session is reset, so nothing more is encrypted or
// decrypted with them.
void HubLinkEnc::EndSession()
{
    m_enc.ClearTx();
    m_enc.ClearRx();
    m_session.ResetSession(true);
    // As the operator's "encs bounce": the reset hub tells the remote at once, so that the
    // remote's session ends too and it presents its certificate again (refused while revoked).
    m_session.need_open_channel();
}

// Revokes the certificate the session holds and makes the running session act on it. It needs both
// the session's certificate and the tap's copy, because the authority works from the copy.
std::string HubLinkEnc::Revoke()
{
    if (!m_session.HasPeerCert() || m_held.IsEmpty())
        return "enc revoke refused: no certificate held";
    const std::string serial = SerialText(m_held);
    // Marking the certificate is not enough: the verifier reads the list, so a new one must be
    // issued before it is loaded below.
    if (!m_authority.Revoke(m_held) || !m_authority.IssueCrl())
        return std::string("enc revoke refused: ") + m_authority.GetLastError().Text();
    m_checker.m_verifier.AddCrl(m_authority.GetRevocationList());
    m_checker.NoteUpdate();
    // Comes after the new list is in the verifier, so that the session checks its certificate
    // against it.
    m_session.on_crl(nullptr);
    // The held certificate no longer verifies: the keys it brought go with it.
    if (!m_session.HasPeerCert())
        EndSession();
    return "enc revoked " + serial + ": session ended";
}

// Makes a certificate for the remote's own name and key, signed by the authority, and writes it to
// a file; nothing is sent to the remote. It works from the last certificate presented, so it also
// serves a remote whose certificate the session no longer accepts.
std::string HubLinkEnc::IssueCert()
{
    if (m_presented.IsEmpty())
        return "enc cert refused: no certificate from the remote";
    unsigned long serial = 0;
    if (!m_authority.NextSerial(serial))
        return std::string("enc cert refused: ") + m_authority.GetLastError().Text();
    X509* cert = X509_new();
    X509* presented = m_presented.Get();
    // The first failing step ends the chain. Version 2 is how X.509 writes v3. The issuer must be
    // the authority's subject name, or the verifier could not match the two. Validity starts a
    // minute back, which allows for a clock slightly behind, and runs 3650 * 86400 = 315360000
    // seconds.
    const bool made = cert && X509_set_version(cert, 2) == 1 &&
                      ASN1_INTEGER_set_uint64(X509_get_serialNumber(cert), serial) == 1 &&
                      X509_set_subject_name(cert, X509_get_subject_name(presented)) == 1 &&
                      X509_set_issuer_name(
                          cert, X509_get_subject_name(m_authority.GetCertificate().Get())) == 1 &&
                      X509_gmtime_adj(X509_getm_notBefore(cert), -60) &&
                      X509_gmtime_adj(X509_getm_notAfter(cert), kIssuedDays * 86400L) &&
                      X509_set_pubkey(cert, X509_get0_pubkey(presented)) == 1 &&
                      X509_sign(cert, m_key.Get(), EVP_sha1()) > 0;
    Certificate issued;
    string pem, error;
    const bool ok = made && issued.Set(cert) && issued.ToPem(pem);
    // Done on both outcomes, before ok is tested; X509_free accepts the null of a failed X509_new.
    X509_free(cert);
    if (!ok)
        return "enc cert refused: the certificate could not be made";
    // Serial 12 gives issued-12.pem in the authority's directory, so each serial has its own file.
    const std::string path = m_directory + "/issued-" + std::to_string(serial) + ".pem";
    if (!WriteStringToFile(string(path.c_str()), pem, error))
        return std::string("enc cert refused: ") + error.Text();
    return "enc cert " + std::to_string(serial) + " " + path;
}

// An empty result means the words are not a command of this class, while a refused command still
// answers with a line that says why.
std::vector<std::string> HubLinkEnc::Command(const std::vector<std::string>& words)
{
    if (words.size() != 2)
        return {};
    if (words[1] == "state")
        return {StateLine()};
    if (words[1] == "stats")
        return {StatsLine()};
    if (words[1] == "keyroll")
        return {KeyRoll()};
    if (words[1] == "revoke")
        return {Revoke()};
    if (words[1] == "cert")
        return {IssueCert()};
    return {};
}

// Reports what differs from the last call, so it is meant to be called regularly. A change that is
// undone between two calls gives no line.
std::vector<std::string> HubLinkEnc::Changes()
{
    std::vector<std::string> lines;
    const int state = m_session.GetOverallState();
    if (state != m_reported_state) {
        m_reported_state = state;
        lines.push_back(std::string("enc session ") + Ctl::OverallStateName(state));
    }
    const bool cert = m_session.HasPeerCert();
    if (cert != m_reported_cert) {
        m_reported_cert = cert;
        // The tap sets m_held as soon as the session accepts a certificate, so the serial printed
        // is that of the new one.
        lines.push_back(cert ? "enc peer_cert accepted " + SerialText(m_held)
                             : std::string("enc peer_cert dropped"));
    }
    return lines;
}

}  // namespace Corvane
