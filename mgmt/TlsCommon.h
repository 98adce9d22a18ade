// The common half of the management channel's TLS layer: one process-wide server context
// and the per-connection session state.
//
// The context is made once by TlsCommon::CreateContext from the terminal's own key and
// certificate files and is never freed. It speaks exactly TLSv1 with the ciphers
// "DHE-RSA-AES256-SHA:AES256-SHA" (SSLv3 off); the library's security level is 0 (at the
// default levels OpenSSL 3.0 refuses a TLSv1 hello with an internal-error alert) and the DH
// parameters are chosen automatically (without them no DHE suite is ever picked). A client
// certificate is asked for only when [TLS] tls_server_auth_client is above 0; it must then
// pass the customer trust material (VerifyWithCustomerCerts), else the library fails the
// handshake with "certificate rejected" (28).
//
// TlsCommon holds one connection's session: attached to a socket descriptor (a socket BIO
// that does not close it), ended with EndSession (one TLS shutdown, then freed). Its
// handshake timer ends a handshake that has not finished 12000 ms after its first
// incomplete step; the owner (TlsServer) runs the handshake itself.
//
// Messages "to the TLS trace" go to TlsTrace with their level; the console command "tls"
// joins a session to it. OpenSSL 3.0 locks internally: the thread-safety operations keep
// their bookkeeping and messages and install nothing in the library.
//
// Everything runs on the event-loop thread.
#pragma once

#include <cstdint>
#include <ctime>

#include "config/ParamSet.h"
#include "runtime/Callback.h"
#include "runtime/MemberSet.h"
#include "runtime/String.h"
#include "runtime/Timer.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct x509_st X509;
typedef struct x509_store_ctx_st X509_STORE_CTX;

namespace Corvane {

class Options;
class Group;

namespace Console {
class Session;
}

// The [TLS] parameter table: tls_debug_level, tls_server_has_private_key,
// tls_server_auth_client, tls_client_auth_server, all integers with default 0, and
// tls_min_version, the lowest TLS version a session accepts: 10 (TLS 1.0, the default, what
// every NMS speaks), 11, 12 or 13; any other value counts as 10.
enum TlsParamIndex {
    kTlsDebugLevel = 0,
    kTlsServerHasPrivateKey,
    kTlsServerAuthClient,
    kTlsClientAuthServer,
    kTlsMinVersion,
    kTlsParamCount
};
ParamSet& TlsParams();
// The value of tls_server_auth_client.
long TlsServerAuthClient();
// The protocol version tls_min_version names (TLS1_VERSION ... TLS1_3_VERSION).
int TlsMinimumVersion();

// The TLS trace set.
MemberSet& TlsTrace();

// The process-wide context, or null before the first successful CreateContext.
SSL_CTX* TlsContext();

// The context's certificate check (it replaces the library's chain building): the
// certificate under verification against the customer trust material at the current time.
bool tls_verify_cert(X509* certificate);
int TlsVerifyCallback(X509_STORE_CTX* store, void* argument);

// The one-shot timer of a handshake; its expiry invokes the callback when one is set.
class TlsHandShakeTimer : public Timer::Oneshot {
public:
    explicit TlsHandShakeTimer(const char* name) : Timer::Oneshot(name) {}
    void OnTimeout(uint32_t now) override;

    CallbackRef<CallbackBuffer> m_callback;
};

// The root of TlsCommon: nothing but a virtual destructor.
class TlsConsole {
public:
    virtual ~TlsConsole() {}
};

class TlsCommon : public TlsConsole {
public:
    static constexpr int kTextSize = 256;
    static constexpr int kMaxPeerName = 249;
    static constexpr int32_t kHandshakeTimeoutMs = 12000;

    // Timer "tls_handshake" bound to HandshakeTimeout, handshake pending, no session.
    TlsCommon();
    // Ends the session.
    ~TlsCommon() override;

    TlsCommon(const TlsCommon&) = delete;
    TlsCommon& operator=(const TlsCommon&) = delete;

    // Makes (once) and loads the process-wide context: the certificate file (a failure is
    // collected and start-up goes on), the key file (a failure is fatal: false), then the
    // protocol, option and cipher settings and the verification callback. A later call
    // loads key, certificate and settings into the existing context again. The error text
    // collects the library's errors.
    static bool CreateContext(const char* key_file, const char* cert_file, string& error,
                              int (*password_callback)(char*, int, int, void*) = nullptr);
    // Resets TlsParams and loads the [TLS] group.
    static void LoadParams(Options* options);
    static void LoadParamsFromGroup(const Group* group);
    // The context's default pass-phrase callback; false without a context or a callback.
    static bool SetPasswordCallback(int (*callback)(char*, int, int, void*));
    // Every error of the library's queue as "Rsaif Error: %s  " (the queue is emptied).
    static void CollectErrors(string& error);

    static bool EnableThreadSafety();
    static void DisableThreadSafety();
    static bool IsThreadSafetyEnabled();

    // A session for the descriptor (any previous one ended first); false for a negative
    // descriptor or without a context ("g_ctx not initialized\n").
    virtual bool Attach(int fd);
    // One TLS shutdown, the session freed, handshake pending again; nothing without one.
    virtual void EndSession();
    // Called by the handshake timer.
    virtual void HandshakeTimeout() = 0;

    // The expected common name of a client certificate (at most 249 characters).
    void SetPeerName(const char* name);
    // The peer certificate's common name equals the expected peer name (case ignored).
    bool check_cert();
    // The peer's public key size in bits, -1 without a peer certificate.
    int PeerKeyBits();
    // The negotiated cipher's one-line description into m_cipher_description.
    void CipherDescription();

    SSL* GetSession() const { return m_session; }
    bool IsHandshakePending() const { return m_handshake_pending; }
    const char* GetCipherDescription() const { return m_cipher_description; }
    TlsHandShakeTimer& GetHandshakeTimer() { return m_handshake_timer; }

protected:
    // Invokes the failure observer when there is one.
    void NotifyFailure();

    char m_cipher_description[kTextSize];
    SSL* m_session;
    char m_peer_name[kTextSize];
    bool m_handshake_pending;
    int32_t m_handshake_timeout_ms;
    TlsHandShakeTimer m_handshake_timer;
    bool m_shutdown_pending;
    CallbackRef<CallbackBuffer> m_failure_observer;
};

// The console command "tls": "params ..." runs the parameter table's command ("set" and
// "reset" need the admin level), "debug [on|off|level]" joins or leaves TlsTrace.
int TlsConsoleCommand(void* context, Console::Session* session, int argc, char** argv);
// Registers "tls" ("tls control") for every level (the stack manager registers it itself).
void RegisterTlsConsoleCommand();

}  // namespace Corvane
