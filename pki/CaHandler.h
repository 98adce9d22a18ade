// CaHandler: the terminal's side of the certificate-authority protocol with the hub's CA
// tool. It owns, in the certificate directory, the terminal's RSA key pair and certificate
// and the trust material the CA sends (trusted and untrusted certificates, revocation
// lists), makes sure at start-up that a key pair and a matching certificate exist (a new
// key and a self-signed certificate when needed), answers the CA's CCDPMsg requests, keeps
// the credential sets (pki/CredentialSets.h) in step with the files and tells the link
// encryption session controller, through its callbacks, when the credentials or the
// revocation lists change.
//
// Store files of the directory, each mode 0600 in a directory created 0700:
// "x509_local_key.txt", "x509_local_cert.txt", "x509_trusted_cert.txt",
// "x509_untrusted_cert.txt", "x509_crl.txt". Their names (the second line) hold the name of
// the CA that supplied them, their numbers its version number.
//
// Key regeneration on a solicitation (or the console's "key_gen") runs in a forked child
// that writes the key and local-certificate files; KeyGenStatusCollector reads the child's
// standard error through a pipe, and only once the child has ended is the deferred answer
// sent, through the reply stream, on the management connection the solicitation came from.
// Anything the child writes counts as failure. The child writes its log lines only to that
// pipe (never to the parent's consoles) and leaves without exit handlers.
//
// The certificate console "x509" and the listings are CaHandler's too (CaHandlerConsole.cpp);
// the console layer registers the command (pki/console/X509Command.h).
//
// There is one handler in the process (GetCaHandler). Everything runs on the event-loop
// thread.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

#include "config/OptionFileWriter.h"
#include "crypto/core/Zeroize.h"
#include "pki/CCDPMsg.h"
#include "pki/CredentialSets.h"
#include "pki/X509DiskStore.h"
#include "runtime/Callback.h"
#include "runtime/FileDescriptorHandler.h"
#include "runtime/MemberSet.h"
#include "runtime/Timer.h"

typedef struct X509_req_st X509_REQ;

namespace Corvane {

class CaHandler;
class EventLoop;
class Writable;

// Where answers produced later are sent: the management server, by connection id.
class CaReplyStream {
public:
    virtual ~CaReplyStream() {}
    // Sends the message (not taken over) on the connection of that id.
    virtual void SendData(Message* message, int connect_id) = 0;
};

// A new PKCS#10 request (version 0, SHA-1, no attributes) with the single subject entry
// CN = common name, or null with the reason in error ("invalid key", "Must have a private
// keypair to create a certificate request").
X509_REQ* CreateCertRequest(const RSAkey* key, const char* common_name, string& error);

// Reads the key-generation child's pipe.
class KeyGenStatusCollector : public FileDescriptorHandler {
public:
    static constexpr int kReadSize = 120;

    KeyGenStatusCollector(CaHandler* handler, EventLoop* loop);
    ~KeyGenStatusCollector() override;

    // Empties the output, takes the read end and registers with the loop; false without a
    // loop or when registration fails (the descriptor is not taken then).
    bool Attach(int fd);
    // Unregisters, closes the descriptor and sets it to -1.
    void Detach();
    void read() override;
    void write() override {}

    void SetChild(pid_t child) { m_child = child; }
    pid_t GetChild() const { return m_child; }
    const string& GetOutput() const { return m_output; }

private:
    // The child's end: waits for it and judges its status.
    bool JudgeChild();

    string m_output;
    CaHandler* m_handler;
    pid_t m_child = -1;
};

// The sync timer: a one-shot that hands the sync flag to its callback; and the callbacks
// the handler calls when the credentials change.
class CaHandlerTimer : public Timer::Oneshot {
public:
    static constexpr uint32_t kSyncDelayMs = 1000;

    CaHandlerTimer();
    void OnTimeout(uint32_t now) override;
    // Only with a timer manager: a running timer is restarted (its flag kept), an idle one
    // starts with the flag cleared; the start's result (true when nothing is done).
    bool RestartSync();

    CallbackRef<CallbackBuffer1<bool>> m_sync_callback;
    CallbackRef<CallbackBuffer1<HostCert*>> m_host_cert_callback;
    CallbackRef<CallbackBuffer1<const X509DiskStore<RevocationList>*>> m_crl_callback;
    Timer::Manager* m_timer_manager = nullptr;
    bool m_sync = false;
};

class CaHandler : public CaHandlerTimer {
public:
    static constexpr long kValidityAllowance = 300;
    enum ClearType { kClearTrusted = 1, kClearUntrusted = 2, kClearLocal = 4 };

    // No file is read. loop null means the process-wide event loop.
    CaHandler(const char* directory, const char* common_name, EventLoop* loop = nullptr);
    ~CaHandler() override;
    CaHandler(const CaHandler&) = delete;
    CaHandler& operator=(const CaHandler&) = delete;

    bool InitLocalCredentials(Timer::Manager* manager, CallbackBuffer1<bool>* sync);
    // Points the handler and its five stores at another directory (the stores emptied, no
    // file read), so that the process's handler follows the board's system root.
    void SetDirectory(const char* directory);
    bool CheckLocalKeyAndCert();

    // The answer (the caller sends and deletes it) or null.
    CCDPMsg* ProcessCCDPMsg(CCDPMsg* message);
    CCDPMsg* ProcessCertMsg(CCDPMsg* message);
    CCDPMsg* ProcessCrlMsg(CCDPMsg* message);
    CCDPMsg* ProcessCAHello(CCDPMsg* message);
    CCDPMsg* ProcessCASolicitation(CCDPMsg* message);

    bool StartKeyGeneration();
    // Runs in the child.
    bool RegenerateKeyAndCert();
    void SendSolicitationRsp(bool success);
    // The collector's report: the child's outcome.
    void OnKeyGenOutput();
    void OnKeyGenEnded(bool success);

    // The device identifier in decimal; the terminal's common name is "DID_" and it.
    static string GetDeviceIdText();
    static string GetDeviceCommonName();
    bool CreateSelfSignedCert(const char* common_name);
    void Zeroize();

    bool SetLocalCert(const Certificate* certificate, const char* ca_name = nullptr);
    bool AddTrustedCert(const Certificate* certificate);
    bool AddUntrusted(const Certificate* certificate);
    bool AddCrl(const RevocationList* list);
    bool DelUntrusted(const Certificate* certificate);
    bool DelUntrustedByName(const char* common_name);
    bool ClearTrusted();
    bool ClearUntrusted();
    bool ClearCrl(bool save);
    bool ClearLocalCert();
    bool ClearByType(int type, bool save);
    bool ClearAll(bool save);
    bool SaveAll();
    Certificate* FindUntrustedBySubject(const char* common_name);

    // Listings (CaHandlerConsole.cpp).
    void ListCerts(string& out, bool detail);
    void ListChain(string& out);
    void ListCrl(string& out);
    // "x509 ..." with the output to session (a console session, also the key of the
    // waiting sessions); the console layer checks access before.
    int ConsoleCommand(Writable* session, int argc, char** argv);
    void ConsoleCsr(Writable* session, bool save);
    void OnCsrSaved(EvtLoop_WriteFile2_result result);

    void SetStream(CaReplyStream* stream) { m_stream = stream; }
    CaReplyStream* GetStream() const { return m_stream; }
    const string& GetDirectory() const { return m_directory; }
    const string& GetLocalCommonName() const { return m_local_cn; }
    uint8_t GetStateFlags() const { return m_state; }
    RSAkey* GetRsaKey() const { return m_rsa_key; }
    Certificate* GetLocalCert() const { return m_local_cert; }
    bool IsKeyGenRunning() const { return m_keygen_running; }
    int32_t GetPendingRequestId() const { return m_pending_request_id; }
    int32_t GetPendingConnectionId() const { return m_pending_connection_id; }
    KeyGenStatusCollector& GetCollector() { return m_collector; }
    X509DiskStore<Certificate>& GetUntrustedStore() { return m_untrusted_store; }
    X509DiskStore<RevocationList>& GetCrlStore() { return m_crl_store; }
    X509DiskStore<RSAkey>& GetKeyStore() { return m_key_store; }
    X509DiskStore<Certificate>& GetLocalStore() { return m_local_store; }
    X509DiskStore<Certificate>& GetTrustedStore() { return m_trusted_store; }

private:
    CCDPMsg* NewReply(const CCDPMsg* request, uint8_t kind);
    void TakeLocalCert(Certificate* certificate);
    void ReloadTrustSets(bool corporate);
    bool LocalCertIsSelfSigned();

    int32_t m_pending_connection_id = 0;
    int32_t m_pending_request_id = -1;
    bool m_keygen_running = false;
    CaReplyStream* m_stream = nullptr;
    string m_directory;
    string m_local_cn;
    RSAkey* m_rsa_key = nullptr;
    Certificate* m_local_cert = nullptr;
    X509DiskStore<Certificate> m_untrusted_store;
    X509DiskStore<RevocationList> m_crl_store;
    X509_REQ* m_pending_request = nullptr;
    X509DiskStore<RSAkey> m_key_store;
    X509DiskStore<Certificate> m_local_store;
    X509DiskStore<Certificate> m_trusted_store;
    uint8_t m_state = 0;
    ZeroizeCallback m_zeroize;
    MemberSet m_waiting_sessions;
    KeyGenStatusCollector m_collector;
};

// The process's handler on the board's "/etc/corvane/certs" (made on first use; the
// start of a stack points it at the board's directory again before it initialises it).
CaHandler& GetCaHandler();
// The board's certificate directory ("/etc/corvane/certs" under the system root).
std::string CaCertDirectory();

}  // namespace Corvane
