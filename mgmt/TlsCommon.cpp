/*
 * Holds one process-wide server context with its parameter table and trace, plus the session
 * handling that each TLS connection builds on. CreateContext has to come before Attach, which
 * makes a session from the context; EndSession undoes Attach and does nothing when repeated.
 * During a handshake the context's verification callback passes the peer's certificate to the
 * customer trust material, and check_cert can compare its name afterwards. The library queues its
 * errors per thread, not per connection, so CollectErrors drains the queue and EndSession clears
 * it. The console command acts on the same parameters and trace.
 */
#include "mgmt/TlsCommon.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <strings.h>

#include "config/Options.h"
#include "console/Command.h"
#include "console/Session.h"
#include "pki/Certificate.h"
#include "pki/CredentialSets.h"
#include "runtime/NumberParse.h"
#include "runtime/Print.h"

namespace Corvane {

namespace {

// Up to TLS 1.2 the server's order decides: forward-secret AES-GCM suites first; the two
// suites an NMS speaking TLS 1.0 knows come last. TLS 1.3 takes the library's suites (all
// AEAD).
const char kCipherList[] =
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-AES128-GCM-SHA256:"
    "ECDHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384:DHE-RSA-AES128-GCM-SHA256:"
    "DHE-RSA-AES256-SHA:AES256-SHA";
// The level that "tls debug on" joins with.
const int kDefaultDebugLevel = 3;
const int kErrorTextSize = 128;

// Values are read by index, so the rows must keep the order of TlsParamIndex: the last row is the
// one read as kTlsMinVersion.
const ParamDefinition kTlsDefinitions[kTlsParamCount] = {
    {"tls_debug_level", ParamValue::Integer(0)},
    {"tls_server_has_private_key", ParamValue::Integer(0)},
    {"tls_server_auth_client", ParamValue::Integer(0)},
    {"tls_client_auth_server", ParamValue::Integer(0)},
    {"tls_min_version", ParamValue::Integer(10)},
};
ParamValue s_tls_values[kTlsParamCount];

// Stays set once made, even if loading the settings or the key then fails; non-null therefore
// means created, not fully loaded.
SSL_CTX* s_context = nullptr;

// Serialises enabling and disabling of the lock bookkeeping.
std::recursive_mutex& GlobalTlsMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}
bool s_thread_safety = false;

// Applies the protocol, option and cipher settings; false (errors collected) when the
// cipher list is refused.
bool ApplySettings(SSL_CTX* context, string& error)
{
    // The highest version both sides speak; the lowest accepted is set per session
    // ("tls_min_version"). Level 0 keeps TLS 1.0 and its SHA-1 signatures possible.
    SSL_CTX_set_min_proto_version(context, TLS1_VERSION);
    // 0 stands for the highest version the library supports.
    SSL_CTX_set_max_proto_version(context, 0);
    SSL_CTX_set_options(context, SSL_OP_NO_SSLv3 | SSL_OP_CIPHER_SERVER_PREFERENCE);
    SSL_CTX_set_security_level(context, 0);
    SSL_CTX_set_dh_auto(context, 1);
    // The send queue's buffers are written in place; a retried write may see its buffer
    // grown behind the part already handed over.
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // The library skips names it does not know and fails only when no usable suite is left.
    if (SSL_CTX_set_cipher_list(context, kCipherList) != 1) {
        TlsCommon::CollectErrors(error);
        return false;
    }
    return true;
}

}  // namespace

ParamSet& TlsParams()
{
    static ParamSet params(kTlsParamCount, s_tls_values, kTlsDefinitions);
    return params;
}

int TlsMinimumVersion()
{
    // Attach reads this for each new session, so a change through the console leaves open sessions
    // as they are.
    switch (TlsParams().GetWord(kTlsMinVersion)) {
    case 11:
        return TLS1_1_VERSION;
    case 12:
        return TLS1_2_VERSION;
    case 13:
        return TLS1_3_VERSION;
    default:
        return TLS1_VERSION;
    }
}

long TlsServerAuthClient()
{
    return TlsParams().GetWord(kTlsServerAuthClient);
}

MemberSet& TlsTrace()
{
    static MemberSet trace;
    return trace;
}

SSL_CTX* TlsContext()
{
    return s_context;
}

void TlsHandShakeTimer::OnTimeout(uint32_t)
{
    m_callback.Invoke();
}

bool tls_verify_cert(X509* x509)
{
    Certificate certificate(x509);
    if (!x509 || certificate.IsEmpty()) {
        TracePrintf(&TlsTrace(), 2, "tls_verify_cert() failed: no cert\n");
        return false;
    }
    if (VerifyWithCustomerCerts(certificate, time(nullptr))) {
        TracePrintf(&TlsTrace(), 3, "tls_verify_cert(), certificate chain valid\n");
        return true;
    }
    // The reason comes from the customer verifier, which keeps the error of its last check.
    string reason = GetCustomerCert().m_verifier.GetLastError();
    TracePrintf(&TlsTrace(), 2, "tls_verify_cert(), cert failed to check out: %s\n",
                reason.Text() ? reason.Text() : "");
    return false;
}

int TlsVerifyCallback(X509_STORE_CTX* store, void*)
{
    if (!store) {
        Print("tls_verify_cert(), store_ctx NULL!\n");
        return 0;
    }
    // The get0 call only lends the certificate; the store keeps ownership, so it must not be freed
    // here.
    if (!tls_verify_cert(X509_STORE_CTX_get0_cert(store))) {
        // Returning 0 alone would give no reason; the code stored here is what the library reports
        // for the failed handshake.
        X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
        return 0;
    }
    return 1;
}

TlsCommon::TlsCommon()
    : m_session(nullptr), m_handshake_pending(true), m_handshake_timeout_ms(kHandshakeTimeoutMs),
      m_handshake_timer("tls_handshake"), m_shutdown_pending(false)
{
    m_cipher_description[0] = '\0';
    m_peer_name[0] = '\0';
    // The result is dropped: the call only makes sure the mutex has been constructed.
    GlobalTlsMutex();
    m_handshake_timer.m_callback = MakeCallback(this, &TlsCommon::HandshakeTimeout);
}

TlsCommon::~TlsCommon()
{
    EndSession();
    m_handshake_timer.m_callback.Reset();
}

void TlsCommon::CollectErrors(string& error)
{
    // Any earlier text is discarded, so the result holds only the errors still queued at this
    // call, oldest first.
    error = string();
    unsigned long code;
    while ((code = ERR_get_error()) != 0) {
        char text[kErrorTextSize];
        // Cuts a long message to the buffer and still terminates it.
        ERR_error_string_n(code, text, sizeof text);
        error.AppendFormat("Rsaif Error: %s  ", text);
    }
}

bool TlsCommon::CreateContext(const char* key_file, const char* cert_file, string& error,
                              int (*password_callback)(char*, int, int, void*))
{
    // Puts the [TLS] parameters back to their defaults, so LoadParams has to run after this call,
    // not before it.
    TlsParams().Reset();
    if (!s_context) {
        OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
        s_context = SSL_CTX_new(TLS_server_method());
        if (!s_context) {
            PrintLevel(1, "Fail to create g_ctx\n");
            CollectErrors(error);
            return false;
        }
    }
    // Must be in place before the key file is read, because an encrypted key asks for its pass
    // phrase during loading.
    if (password_callback)
        SSL_CTX_set_default_passwd_cb(s_context, password_callback);
    error = string();
    // The security level first: at the library's default a certificate that an authority
    // signed with SHA-1 (as the hub's does) would be refused.
    if (!ApplySettings(s_context, error))
        return false;
    // A failure here only fills the error text. The call can thus return true with a non-empty
    // error, which the caller should take as a warning.
    if (SSL_CTX_use_certificate_file(s_context, cert_file, SSL_FILETYPE_PEM) != 1)
        CollectErrors(error);
    // Loaded after the certificate, so the library also compares the two and refuses a key that
    // does not belong to the certificate already set.
    if (SSL_CTX_use_PrivateKey_file(s_context, key_file, SSL_FILETYPE_PEM) != 1) {
        CollectErrors(error);
        return false;
    }
    SSL_CTX_set_cert_verify_callback(s_context, TlsVerifyCallback, nullptr);
    return true;
}

void TlsCommon::LoadParams(Options* options)
{
    // Resetting first returns a parameter that the new options leave out to its default instead of
    // keeping its old value; null options give all defaults.
    TlsParams().Reset();
    if (options)
        TlsParams().LoadGroup(options, "TLS");
}

void TlsCommon::LoadParamsFromGroup(const Group* group)
{
    TlsParams().Reset();
    if (group)
        TlsParams().Load(group);
}

bool TlsCommon::SetPasswordCallback(int (*callback)(char*, int, int, void*))
{
    if (!s_context || !callback)
        return false;
    SSL_CTX_set_default_passwd_cb(s_context, callback);
    return true;
}

bool TlsCommon::EnableThreadSafety()
{
    std::lock_guard<std::recursive_mutex> lock(GlobalTlsMutex());
    // A second enabling changes nothing and returns false, which tells the caller that someone
    // else already holds the setting.
    if (s_thread_safety) {
        PrintLevel(0, "TlsCommon : Tls ThreadLock already enabled.\n");
        return false;
    }
    s_thread_safety = true;
    // In OpenSSL 3.0 CRYPTO_num_locks is a macro with the constant value 1, so the number serves
    // the message only.
    PrintLevel(5, "TlsCommon : ThreadSafetyEnabled for %d locks\n", CRYPTO_num_locks());
    return true;
}

void TlsCommon::DisableThreadSafety()
{
    std::lock_guard<std::recursive_mutex> lock(GlobalTlsMutex());
    if (!s_thread_safety)
        return;
    s_thread_safety = false;
    PrintLevel(5, "TlsCommon : TlsThreadSafety disabled.\n");
}

bool TlsCommon::IsThreadSafetyEnabled()
{
    return s_thread_safety;
}

bool TlsCommon::Attach(int fd)
{
    if (fd < 0)
        return false;
    if (!s_context) {
        PrintLevel(5, "g_ctx not initialized\n");
        return false;
    }
    // Comes after the checks above: a negative descriptor or a missing context leaves the present
    // session untouched.
    EndSession();
    BIO* bio = BIO_new_socket(fd, BIO_NOCLOSE);
    if (!bio)
        return false;
    m_session = SSL_new(s_context);
    if (!m_session) {
        // Until SSL_set_bio the BIO belongs to this method, so it has to be freed here.
        BIO_free(bio);
        return false;
    }
    // One BIO serves both directions. The session owns it from here on and SSL_free releases it.
    SSL_set_bio(m_session, bio, bio);
    // Overrides the lower limit inherited from the context, for this session alone.
    SSL_set_min_proto_version(m_session, TlsMinimumVersion());
    return true;
}

void TlsCommon::EndSession()
{
    if (!m_session)
        return;
    if (m_handshake_timer.IsActive()) {
        TracePrintf(&TlsTrace(), 5, "Deactivate Tls Handshake timer\n");
        m_handshake_timer.Deactivate();
    }
    // The next session attached to this object must start with a handshake again.
    m_handshake_pending = true;
    // Read before SSL_shutdown, which changes these flags by sending our own close_notify.
    int state = SSL_get_shutdown(m_session);
    if ((state & SSL_RECEIVED_SHUTDOWN) && !(state & SSL_SENT_SHUTDOWN))
        TracePrintf(&TlsTrace(), 5, "shut down because of received close_notify\n");
    // Called once with the result ignored: the peer's answer is not waited for.
    SSL_shutdown(m_session);
    if (m_handshake_timer.IsActive())
        m_handshake_timer.Deactivate();
    SSL_free(m_session);
    // Errors left by the shutdown would otherwise be found by the next SSL_get_error on this
    // thread, perhaps for another connection.
    ERR_clear_error();
    m_session = nullptr;
}

void TlsCommon::SetPeerName(const char* name)
{
    // The size of 250 leaves 249 characters and the terminator; a longer name is cut, and null
    // clears the name.
    snprintf(m_peer_name, kMaxPeerName + 1, "%s", name ? name : "");
}

bool TlsCommon::check_cert()
{
    X509* peer = m_session ? SSL_get1_peer_certificate(m_session) : nullptr;
    if (!peer) {
        TracePrintf(&TlsTrace(), 2, "Tls peer didn't provide a certificate\n");
        return false;
    }
    char name[kTextSize] = "";
    // The subject belongs to the certificate, so the name is copied out before the reference taken
    // above is released.
    X509_NAME_get_text_by_NID(X509_get_subject_name(peer), NID_commonName, name, sizeof name);
    X509_free(peer);
    if (strcasecmp(name, m_peer_name) == 0)
        return true;
    TracePrintf(&TlsTrace(), 2, "TlsCommon::check_cert(): peer CommonName mismatch! (%s != %s)\n",
                name, m_peer_name);
    return false;
}

int TlsCommon::PeerKeyBits()
{
    X509* peer = m_session ? SSL_get1_peer_certificate(m_session) : nullptr;
    if (!peer)
        return -1;
    // The key is lent by the certificate, so its size is read before X509_free. A key that cannot
    // be decoded gives -1 too, the same as no certificate.
    EVP_PKEY* key = X509_get0_pubkey(peer);
    int bits = key ? EVP_PKEY_get_bits(key) : -1;
    X509_free(peer);
    return bits;
}

void TlsCommon::CipherDescription()
{
    // Without a session the previous description is kept; with a session that has no cipher yet it
    // is cleared.
    if (!m_session) {
        PrintLevel(0, "Tls session does not exist!\n");
        return;
    }
    const SSL_CIPHER* cipher = SSL_get_current_cipher(m_session);
    if (!cipher) {
        m_cipher_description[0] = '\0';
        return;
    }
    // The library ends this text with a newline, so it can be traced with a bare "%s".
    SSL_CIPHER_description(cipher, m_cipher_description, sizeof m_cipher_description);
}

void TlsCommon::NotifyFailure()
{
    m_failure_observer.Invoke();
}

int TlsConsoleCommand(void*, Console::Session* session, int argc, char** argv)
{
    if (!session->RequireCSP())
        return 0;
    if (argc >= 2 && strcmp(argv[1], "params") == 0) {
        // Changing a parameter needs the admin level; showing it does not.
        bool changes = argc >= 3 && (strcmp(argv[2], "set") == 0 || strcmp(argv[2], "reset") == 0);
        if (!changes || (session->GetUserLevel() & Console::kLevelAdmin)) {
            // Drops "tls params" from the arguments: "tls params set a 1" has five words and
            // passes on three, starting with "set".
            TlsParams().Command(session, argc - 2, argv + 2);
            return 0;
        }
    } else if (argc >= 3 && strcmp(argv[1], "debug") == 0 &&
               (session->GetUserLevel() & Console::kLevelAdmin)) {
        // Debug output is the administrator's to set.
        int level = kDefaultDebugLevel;
        if (argc == 3 && strcasecmp(argv[2], "off") == 0) {
            session->Printf("Quenching Tls Debug output\n");
            TlsTrace().RemoveMember(session);
            return 0;
        }
        // One word after "debug" is "on" or a level; a word that is neither is a wrong form.
        if (argc > 3 || strcasecmp(argv[2], "on") == 0 || ParseDecimal(argv[2], &level)) {
            // "debug on" gives level 3 and "debug 5" gives 5. With further words after the level
            // the number is not parsed, so the level stays 3.
            session->Printf("Enabling tls Debug output (DebugLevel:%d)\n", level);
            TlsTrace().AddMember(level, session);
            return 0;
        }
    }
    // Also reached when the user lacks the admin level for "set", "reset" or "debug": there is no
    // separate refusal text.
    session->Printf("Usage: params|debug [level|on|off]\n");
    return 0;
}

void RegisterTlsConsoleCommand()
{
    // No context: the command reaches only the process-wide TLS trace and parameters, so it
    // may stay for the life of the process.
    Console::AddCommand(Console::kMaskAnyLevel, TlsConsoleCommand, nullptr, "tls", "tls control",
                        false);
}

}  // namespace Corvane
