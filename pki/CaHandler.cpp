#include "pki/CaHandler.h"

#include <cerrno>
#include <cstdint>
#include <new>
#include <csignal>
#include <cstring>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "config/PVDID.h"
#include "pki/CertificateAuthority.h"
#include "pki/CryptoBio.h"
#include "runtime/EventLoop.h"
#include "runtime/FileUtil.h"
#include "runtime/Print.h"
#include "runtime/SystemRoot.h"

namespace Corvane {

namespace {

const char kCertDirectory[] = "/etc/corvane/certs";
const char kNoKey[] = "CaHandler.m_rsa_key not created\n";
const int kChildFailure = 255;

bool SameText(const string& a, const string& b)
{
    return strcmp(a.Text(), b.Text()) == 0;
}

bool IsSelfSigned(Certificate& certificate)
{
    return certificate.IsSelfIssued();
}

}  // namespace

X509_REQ* CreateCertRequest(const RSAkey* key, const char* common_name, string& error)
{
    if (!key || key->IsEmpty()) {
        error = "invalid key";
        return nullptr;
    }
    X509_NAME* name = X509_NAME_new();
    if (!name || X509_NAME_add_entry_by_NID(
                     name, NID_commonName, MBSTRING_ASC,
                     reinterpret_cast<const unsigned char*>(common_name ? common_name : ""), -1,
                     -1, 0) != 1) {
        X509_NAME_free(name);
        SetCryptoError(error, "failed to allocate memory");
        return nullptr;
    }
    X509_REQ* request = MakeCertRequest(key, name, error);
    X509_NAME_free(name);
    return request;
}

// --- KeyGenStatusCollector ------------------------------------------------------------

KeyGenStatusCollector::KeyGenStatusCollector(CaHandler* handler, EventLoop* loop)
    : FileDescriptorHandler("KeyGenStatusCollector", READ, loop), m_handler(handler)
{}

KeyGenStatusCollector::~KeyGenStatusCollector()
{
    Detach();
    m_output.Release();
}

bool KeyGenStatusCollector::Attach(int fd)
{
    m_output.Clear();
    if (!m_event_loop)
        return false;
    m_fd = fd;
    if (!m_event_loop->AddHandler(this)) {
        m_fd = -1;
        return false;
    }
    return true;
}

void KeyGenStatusCollector::Detach()
{
    if (m_event_loop)
        m_event_loop->RemoveHandler(this);
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
}

void KeyGenStatusCollector::read()
{
    char buffer[kReadSize];
    ssize_t count = ::read(m_fd, buffer, sizeof buffer);
    if (count > 0) {
        for (ssize_t i = 0; i < count; ++i)
            m_output.AppendChar(buffer[i]);
        m_handler->OnKeyGenOutput();
        return;
    }
    if (count < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    Detach();
    m_handler->OnKeyGenEnded(JudgeChild());
}

bool KeyGenStatusCollector::JudgeChild()
{
    int status = 0;
    pid_t result;
    do {
        result = waitpid(m_child, &status, WUNTRACED);
    } while (result < 0 && errno == EINTR);
    m_child = -1;
    if (result < 0) {
        Print("Key re-generation failed\n");
        return false;
    }
    if (WIFSIGNALED(status)) {
        Print("Key-gen process killed by signal %d\n", WTERMSIG(status));
        return false;
    }
    if (WIFSTOPPED(status)) {
        Print("Key-gen process stoped by signal %d\n", WSTOPSIG(status));
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        Print("Key re-generation failed\n");
        return false;
    }
    Print("Key re-generated successfully\n");
    return true;
}

// --- CaHandlerTimer -------------------------------------------------------------------

CaHandlerTimer::CaHandlerTimer() : Oneshot("CaHandler Timer") {}

void CaHandlerTimer::OnTimeout(uint32_t)
{
    PrintLevel(5, m_sync ? "CaHandlerTimer::OnTimeout, sync-qelvo\n"
                         : "CaHandlerTimer::OnTimeout, no sync-qelvo\n");
    if (m_sync_callback)
        m_sync_callback->Invoke(m_sync);
}

bool CaHandlerTimer::RestartSync()
{
    if (!m_timer_manager)
        return true;
    if (IsActive())
        Deactivate();
    else
        m_sync = false;
    return Start(kSyncDelayMs);
}

// --- CaHandler ------------------------------------------------------------------------

CaHandler::CaHandler(const char* directory, const char* common_name, EventLoop* loop)
    : m_directory(directory ? directory : ""), m_local_cn(common_name ? common_name : ""),
      m_untrusted_store(m_directory.Text(), kUntrustedCertStore, false),
      m_crl_store(m_directory.Text(), kCrlStore, false),
      m_key_store(m_directory.Text(), kLocalKeyStore, false),
      m_local_store(m_directory.Text(), kLocalCertStore, false),
      m_trusted_store(m_directory.Text(), kTrustedCertStore, false),
      m_zeroize("CaHandler", MakeCallback(this, &CaHandler::Zeroize).Get()),
      m_collector(this, loop)
{}

CaHandler::~CaHandler()
{
    X509_REQ_free(m_pending_request);
    m_pending_request = nullptr;
    m_waiting_sessions.Clear();
}

string CaHandler::GetDeviceIdText()
{
    return string::Format("%d", static_cast<int>(GetDeviceDIDNumber()));
}

string CaHandler::GetDeviceCommonName()
{
    return string::Format("DID_%s", GetDeviceIdText().Text());
}

bool CaHandler::LocalCertIsSelfSigned()
{
    return m_local_cert && IsSelfSigned(*m_local_cert);
}

void CaHandler::TakeLocalCert(Certificate* certificate)
{
    m_local_cert = certificate;
    m_state &= static_cast<uint8_t>(~(CCDPMsg::kHasLocalCert | CCDPMsg::kSelfSigned));
    if (!certificate)
        return;
    certificate->GetSubjectCommonName(m_local_cn);
    m_state |= CCDPMsg::kHasLocalCert;
    if (LocalCertIsSelfSigned())
        m_state |= CCDPMsg::kSelfSigned;
}

bool CaHandler::InitLocalCredentials(Timer::Manager* manager, CallbackBuffer1<bool>* sync)
{
    m_timer_manager = manager;
    if (manager) {
        SetManager(manager);
        m_sync_callback = CallbackRef<CallbackBuffer1<bool>>(sync);
    }

    struct stat info;
    if (stat(m_directory.Text(), &info) != 0) {
        if (mkdir(m_directory.Text(), 0700) != 0) {
            PrintLevel(0, "Failed creating dir: %s\n", m_directory.Text());
            return false;
        }
    } else {
        string error;
        if (!CheckDirectory(m_directory, error)) {
            PrintLevel(0, "Can not open dir: %s\n", m_directory.Text());
            return false;
        }
    }

    if (CheckLocalKeyAndCert())
        return true;

    if (!m_rsa_key) {
        PrintLevel(0, "Generating RSA Keypair. This may take minutes ... ");
        RSAkey key;
        if (!key.Generate()) {
            PrintLevel(0, "Failed\n");
            return false;
        }
        PrintLevel(0, "Succeeded\n");
        m_key_store.Clear(false);
        int added = m_key_store.Add(&key, true);
        key.Zeroize();
        if (added != 0) {
            PrintLevel(0, "Add key failed\n");
            return false;
        }
        m_rsa_key = m_key_store.GetFirst();
        m_state |= CCDPMsg::kHasKey;
    }

    TakeLocalCert(nullptr);
    PrintLevel(0, "Generating Self-signed Certificate ...");
    m_local_cn = GetDeviceCommonName();
    if (CreateSelfSignedCert(m_local_cn.Text())) {
        PrintLevel(0, "Succeeded\n");
        return CheckLocalKeyAndCert();
    }
    PrintLevel(0, "Failed\n");
    m_local_cn.Clear();
    return false;
}

bool CaHandler::CheckLocalKeyAndCert()
{
    m_local_cert = nullptr;
    m_rsa_key = nullptr;
    m_state = 0;
    m_local_store.Clear(false);
    m_trusted_store.Clear(false);
    m_untrusted_store.Clear(false);
    m_crl_store.Clear(false);
    m_key_store.Clear(false);

    m_key_store.Reload();
    m_rsa_key = m_key_store.GetFirst();
    if (!m_rsa_key) {
        PrintLevel(0, "RSA Keypair not found.\n");
        return false;
    }
    m_state |= CCDPMsg::kHasKey;

    m_local_store.Reload();
    Certificate* local = m_local_store.GetFirst();
    if (!local)
        return false;
    if (!local->MatchesRsaKey(m_rsa_key->Get())) {
        PrintLevel(0, "Local Cert does not match Local RSA Key\n");
        m_local_store.Clear(true);
        return false;
    }
    TakeLocalCert(local);
    m_trusted_store.Reload();
    if (!m_trusted_store.IsEmpty())
        m_state |= CCDPMsg::kHasTrustedCert;
    m_untrusted_store.Reload();
    m_crl_store.Reload();
    return true;
}

bool CaHandler::CreateSelfSignedCert(const char* common_name)
{
    if (!m_rsa_key)
        return false;
    CaSubject subject;
    subject.common_name = common_name ? common_name : "";
    string error;
    X509* cert = CertificateAuthority::MakeSelfSignedCertificate(m_rsa_key->Get(), subject, error);
    if (!cert)
        return false;
    Certificate certificate(cert);
    X509_free(cert);
    return SetLocalCert(&certificate);
}

bool CaHandler::SetLocalCert(const Certificate* certificate, const char* ca_name)
{
    if (!certificate)
        return false;
    if (!m_rsa_key) {
        PrintLevel(0, "local key is empty\n");
        return false;
    }
    Certificate copy(*certificate);
    if (!copy.MatchesRsaKey(m_rsa_key->Get())) {
        PrintLevel(0, "Local cert does not match local key\n");
        return false;
    }
    if (m_local_cert && *m_local_cert == *certificate)
        return false;
    m_local_store.Clear(true);
    TakeLocalCert(nullptr);
    if (m_local_store.Add(certificate, true) != 0)
        return false;
    if (ca_name)
        m_local_store.m_name = ca_name;
    TakeLocalCert(m_local_store.GetFirst());
    return true;
}

bool CaHandler::AddTrustedCert(const Certificate* certificate)
{
    if (!certificate)
        return false;
    Certificate copy(*certificate);
    string text;
    if (!copy.ToPem(text))
        return false;
    if (!IsSelfSigned(copy)) {
        PrintLevel(0, "Received trusted cert not self-signed! discarded\n");
        return false;
    }
    if (m_trusted_store.Add(certificate, true) != 0)
        return false;
    m_state |= CCDPMsg::kHasTrustedCert;
    return true;
}

bool CaHandler::AddUntrusted(const Certificate* certificate)
{
    return m_untrusted_store.Add(certificate, true) == 0;
}

bool CaHandler::AddCrl(const RevocationList* list)
{
    return m_crl_store.Add(list, true) == 0;
}

bool CaHandler::DelUntrusted(const Certificate* certificate)
{
    return m_untrusted_store.Del(certificate, true) == 0;
}

bool CaHandler::DelUntrustedByName(const char* common_name)
{
    Certificate* last = nullptr;
    for (Certificate* item : m_untrusted_store.Items()) {
        string name;
        if (item->GetSubjectCommonName(name) && strcmp(name.Text(), common_name) == 0)
            last = item;
    }
    return last && m_untrusted_store.Del(last, true) == 0;
}

bool CaHandler::ClearTrusted()
{
    m_trusted_store.Clear(true);
    m_state &= static_cast<uint8_t>(~CCDPMsg::kHasTrustedCert);
    return true;
}

bool CaHandler::ClearUntrusted()
{
    m_untrusted_store.Clear(true);
    return true;
}

bool CaHandler::ClearCrl(bool save)
{
    m_crl_store.Clear(save);
    return true;
}

bool CaHandler::ClearLocalCert()
{
    m_local_store.Clear(true);
    TakeLocalCert(nullptr);
    return true;
}

bool CaHandler::ClearByType(int type, bool save)
{
    switch (type) {
    case kClearTrusted:
        m_trusted_store.Clear(save);
        m_state &= static_cast<uint8_t>(~CCDPMsg::kHasTrustedCert);
        return true;
    case kClearUntrusted:
        m_untrusted_store.Clear(save);
        return true;
    case kClearLocal:
        m_local_cert = nullptr;
        m_state &= CCDPMsg::kHasKey;
        m_local_store.Clear(save);
        m_trusted_store.Clear(save);
        m_untrusted_store.Clear(save);
        return true;
    default:
        return false;
    }
}

bool CaHandler::ClearAll(bool save)
{
    m_local_store.Clear(save);
    m_trusted_store.Clear(save);
    m_untrusted_store.Clear(save);
    m_crl_store.Clear(save);
    m_rsa_key = nullptr;
    m_local_cert = nullptr;
    m_state = 0;
    m_key_store.Clear(save);
    return true;
}

bool CaHandler::SaveAll()
{
    bool ok = m_key_store.Save() == 0;
    ok = m_local_store.Save() == 0 && ok;
    ok = m_trusted_store.Save() == 0 && ok;
    ok = m_untrusted_store.Save() == 0 && ok;
    ok = m_crl_store.Save() == 0 && ok;
    return ok;
}

Certificate* CaHandler::FindUntrustedBySubject(const char* common_name)
{
    for (Certificate* item : m_untrusted_store.Items()) {
        string name;
        if (item->GetSubjectCommonName(name) && strcmp(name.Text(), common_name) == 0)
            return item;
    }
    return nullptr;
}

void CaHandler::Zeroize()
{
    PrintLevel(1, "\tzerozing RSA key...\n");
    m_key_store.Zeroize();
    PrintLevel(1, "\tzerozing local cert...\n");
    m_local_store.Zeroize();
    PrintLevel(1, "\tzerozing trusted cert...\n");
    m_trusted_store.Zeroize();
    PrintLevel(1, "\tzerozing untrusted cert...\n");
    m_untrusted_store.Zeroize();
    PrintLevel(1, "\tzerozing CRL...\n");
    m_crl_store.Zeroize();
}

void CaHandler::ReloadTrustSets(bool corporate)
{
    GetCustomerCert().LoadFromDisk(m_directory.Text());
    if (corporate)
        GetCorporateCert().LoadFromDisk(m_directory.Text());
    GetCustomerCert().NoteUpdate();
    if (corporate)
        GetCorporateCert().NoteUpdate();
}

CCDPMsg* CaHandler::NewReply(const CCDPMsg* request, uint8_t kind)
{
    CCDPMsg* reply = new (std::nothrow) CCDPMsg();
    if (!reply)
        return nullptr;
    reply->m_request_id = request->m_request_id;
    reply->m_kind = kind;
    return reply;
}

CCDPMsg* CaHandler::ProcessCCDPMsg(CCDPMsg* message)
{
    if (!message)
        return nullptr;
    CCDPMsg* reply = nullptr;
    switch (message->m_kind) {
    case CCDPMsg::CA_TRUSTED_CERT:
    case CCDPMsg::CA_UNTRUSTED_CERT:
    case CCDPMsg::CA_LOCAL_CERT:
        reply = ProcessCertMsg(message);
        if (reply && reply->m_kind == CCDPMsg::CA_OK) {
            RestartSync();
            if (message->m_kind == CCDPMsg::CA_LOCAL_CERT)
                m_sync = true;
        }
        return reply;
    case CCDPMsg::CA_HELLO:
        return ProcessCAHello(message);
    case CCDPMsg::CA_SOLICITATION:
        return ProcessCASolicitation(message);
    case CCDPMsg::CA_LIST_CERTS:
    case CCDPMsg::CA_LIST_CHAIN:
        reply = NewReply(message, CCDPMsg::CA_TEXT_RSP);
        if (!reply) {
            PrintLevel(0, "Error new CCDPMsg in CaHandler::ProcessCAHello()\n");
            return nullptr;
        }
        if (message->m_kind == CCDPMsg::CA_LIST_CERTS)
            ListCerts(reply->m_body, false);
        else
            ListChain(reply->m_body);
        return reply;
    case CCDPMsg::CA_CRL:
        reply = ProcessCrlMsg(message);
        if (reply && reply->m_kind == CCDPMsg::CA_OK)
            RestartSync();
        return reply;
    case CCDPMsg::CA_IGNORED:
        return nullptr;
    default:
        PrintLevel(5, "unknow CCDP message received\n");
        return nullptr;
    }
}

CCDPMsg* CaHandler::ProcessCertMsg(CCDPMsg* message)
{
    if (!message)
        return nullptr;
    CCDPMsg* reply = NewReply(message, CCDPMsg::CA_FAIL);
    if (!reply)
        return nullptr;
    auto fail = [reply](int level, const char* text) {
        PrintLevel(level, "%s", text);
        reply->m_kind = CCDPMsg::CA_FAIL;
        return reply;
    };
    if (!m_rsa_key)
        return fail(0, kNoKey);

    Certificate certificate;
    bool has_cert = message->m_body.Length() > 0;
    string common_name;
    if (has_cert) {
        if (!certificate.LoadPem(message->m_body.Text()) ||
            !certificate.GetSubjectCommonName(common_name))
            return fail(3, "not a valid CCDP certificate message\n");
        string problem;
        if (!certificate.CheckValidity(problem, 0, kValidityAllowance, false)) {
            reply->m_body = problem;
            PrintLevel(3, " %s", problem.Text());
        }
    }

    switch (message->m_kind) {
    case CCDPMsg::CA_TRUSTED_CERT:
        if (message->m_flags & CCDPMsg::kReplaceFlag)
            ClearTrusted();
        if (has_cert && !AddTrustedCert(&certificate))
            return fail(2, "AddTrustedCert() failed\n");
        m_trusted_store.m_name = message->m_name1;
        m_trusted_store.m_number = message->m_value1;
        m_trusted_store.Save();
        ReloadTrustSets(false);
        break;
    case CCDPMsg::CA_UNTRUSTED_CERT:
        if (message->m_flags & CCDPMsg::kReplaceFlag)
            ClearUntrusted();
        if (has_cert && !AddUntrusted(&certificate))
            PrintLevel(2, "AddUntrusted() failed\n");
        m_untrusted_store.m_name = message->m_name1;
        m_untrusted_store.m_number = message->m_value1;
        m_untrusted_store.Save();
        ReloadTrustSets(true);
        break;
    case CCDPMsg::CA_LOCAL_CERT:
        if (!has_cert)
            return fail(3, "received CA_LOCAL_CERT does not contain a cert\n");
        if (!SameText(common_name, GetDeviceCommonName()))
            return fail(3, "received CA_LOCAL_CERT does not match local DID\n");
        if (!certificate.MatchesRsaKey(m_rsa_key->Get()))
            return fail(3, "received CA_LOCAL_CERT does not match local Key\n");
        if (!SetLocalCert(&certificate))
            return fail(2, "SetLocalCert() failed\n");
        m_local_store.m_name = message->m_name1;
        m_local_store.Save();
        GetHostCert().LoadFromDisk(m_directory.Text());
        if (m_host_cert_callback)
            m_host_cert_callback->Invoke(&GetHostCert());
        break;
    default:
        return fail(3, "Unknow certificate type\n");
    }
    reply->m_kind = CCDPMsg::CA_OK;
    return reply;
}

CCDPMsg* CaHandler::ProcessCrlMsg(CCDPMsg* message)
{
    if (!message)
        return nullptr;
    CCDPMsg* reply = NewReply(message, CCDPMsg::CA_FAIL);
    if (!reply)
        return nullptr;
    if (!m_rsa_key) {
        PrintLevel(0, "%s", kNoKey);
        return reply;
    }
    RevocationList list;
    bool has_list = message->m_body.Length() > 0;
    if (has_list && !list.LoadPem(message->m_body.Text())) {
        PrintLevel(3, "not a valid CCDP CA_CRL message\n");
        return reply;
    }
    if (message->m_flags & CCDPMsg::kReplaceFlag)
        m_crl_store.Clear(true);
    if (has_list) {
        string problem;
        if (!list.CheckLastUpdate(problem, 0, kValidityAllowance)) {
            reply->m_body = problem;
            PrintLevel(3, " %s", problem.Text());
        }
        if (!AddCrl(&list))
            PrintLevel(4, "Add() failed\n");
    }
    m_crl_store.m_name = message->m_name1;
    m_crl_store.m_number = message->m_value1;
    m_crl_store.Save();
    ReloadTrustSets(true);
    if (m_crl_callback)
        m_crl_callback->Invoke(&m_crl_store);
    reply->m_kind = CCDPMsg::CA_OK;
    return reply;
}

CCDPMsg* CaHandler::ProcessCAHello(CCDPMsg* message)
{
    if (!message)
        return nullptr;
    CCDPMsg* reply = NewReply(message, CCDPMsg::CA_HELLO_RSP);
    if (!reply) {
        PrintLevel(0, "Error new CCDPMsg in CaHandler::ProcessCAHello()\n");
        return nullptr;
    }
    reply->m_flags = m_state;
    reply->m_name1 = m_trusted_store.m_name;
    reply->m_value1 = m_trusted_store.m_number;
    reply->m_name2 = m_untrusted_store.m_name;
    reply->m_value2 = m_untrusted_store.m_number;
    reply->m_name3 = m_crl_store.m_name;
    reply->m_value3 = m_crl_store.m_number;
    reply->m_name4 = m_local_store.m_name;
    reply->m_value4 = -1;
    long serial = 0;
    if (m_local_cert && !LocalCertIsSelfSigned() && m_local_cert->GetSerial(serial) &&
        serial <= INT32_MAX)
        reply->m_value4 = static_cast<int32_t>(serial);
    return reply;
}

CCDPMsg* CaHandler::ProcessCASolicitation(CCDPMsg* message)
{
    if (!message)
        return nullptr;
    if (m_rsa_key && !(message->m_flags & CCDPMsg::kReplaceFlag))
        return nullptr;
    if (!m_rsa_key) {
        PrintLevel(0, "%s", kNoKey);
    } else if (m_pending_request_id < 0) {
        m_pending_connection_id = message->m_connection_id;
        m_pending_request_id = static_cast<int32_t>(message->m_request_id);
        if (m_keygen_running) {
            PrintLevel(4, "CaSolicitation msg from CA-Tarnwick \"%s\", ignored!\n",
                       message->m_name1.Text());
            return nullptr;
        }
        Print("Key-Gen process started by CA-Tarnwick \"%s\"\n", message->m_name1.Text());
        if (StartKeyGeneration())
            return nullptr;
        m_pending_request_id = -1;
    }
    // Refused: no key, a solicitation already pending, or no child could be started.
    CCDPMsg* reply = NewReply(message, CCDPMsg::CA_FAIL);
    if (!reply)
        PrintLevel(0, "CaHandler failed to new CCDPMsg\n");
    return reply;
}

bool CaHandler::StartKeyGeneration()
{
    int ends[2];
    if (pipe(ends) != 0)
        return false;
    if (!m_collector.Attach(ends[0])) {
        close(ends[0]);
        close(ends[1]);
        return false;
    }
    pid_t child = fork();
    if (child < 0) {
        m_collector.Detach();
        close(ends[1]);
        return false;
    }
    if (child == 0) {
        close(ends[0]);
        dup2(ends[1], STDERR_FILENO);
        close(ends[1]);
        // The child's log lines go to the pipe only, never to the parent's consoles.
        SetPrintHook(nullptr);
        SetPrintLevelHook(nullptr);
        bool ok = RegenerateKeyAndCert();
        if (ok)
            close(STDERR_FILENO);
        _exit(ok ? 0 : kChildFailure);
    }
    close(ends[1]);
    m_collector.SetChild(child);
    m_keygen_running = true;
    return true;
}

bool CaHandler::RegenerateKeyAndCert()
{
    RSAkey key;
    if (!key.Generate()) {
        PrintLevel(0, "Failed\n");
        return false;
    }
    m_key_store.Clear(false);
    if (m_key_store.Add(&key, true) != 0) {
        PrintLevel(2, "Add key failed\n");
        return false;
    }
    m_rsa_key = m_key_store.GetFirst();
    m_state |= CCDPMsg::kHasKey;
    TakeLocalCert(nullptr);
    m_local_cn = GetDeviceCommonName();
    if (CreateSelfSignedCert(m_local_cn.Text()))
        return true;
    PrintLevel(0, "Failed\n");
    return false;
}

void CaHandler::OnKeyGenOutput()
{
    SendSolicitationRsp(false);
    m_keygen_running = false;
}

void CaHandler::OnKeyGenEnded(bool success)
{
    if (success) {
        PrintLevel(5, "  Reload host cert and key\n");
        CheckLocalKeyAndCert();
        GetHostCert().LoadFromDisk(m_directory.Text());
        PrintLevel(5, "  Re-hash local cert\n");
        if (m_host_cert_callback)
            m_host_cert_callback->Invoke(&GetHostCert());
        if (m_timer_manager) {
            PrintLevel(5, "  Sync qelvo\n");
            RestartSync();
            m_sync = true;
        }
    }
    SendSolicitationRsp(success);
    m_keygen_running = false;
}

void CaHandler::SendSolicitationRsp(bool success)
{
    if (m_pending_request_id < 0)
        return;
    CCDPMsg* reply = nullptr;
    bool send = false;
    if (!m_rsa_key) {
        PrintLevel(0, "%s", kNoKey);
    } else if (!(reply = new (std::nothrow) CCDPMsg())) {
        PrintLevel(0, "CaHandler::SendSolicitationRsp(), failed to new CCDPMsg\n");
    } else {
        reply->m_request_id = static_cast<uint32_t>(m_pending_request_id);
        if (success) {
            reply->m_kind = CCDPMsg::CA_SOLICITATION_RSP;
            string error;
            m_pending_request = CreateCertRequest(m_rsa_key, GetDeviceCommonName().Text(), error);
            if (!m_pending_request) {
                PrintLevel(0, "Failed to create X509_REQ: %s\n", error.Text());
            } else {
                BIO* bio = NewStringBio(&reply->m_body);
                if (!bio)
                    PrintLevel(0, "Failed to alloc bio\n");
                else
                    send = PEM_write_bio_X509_REQ(bio, m_pending_request) == 1;
                FreeBio(bio);
            }
        } else {
            reply->m_kind = CCDPMsg::CA_FAIL;
            send = true;
        }
    }
    if (send && m_stream) {
        PrintLevel(5, "  Send SolicitRSP to ca tarnwick\n");
        m_stream->SendData(reply, m_pending_connection_id);
    }
    m_pending_request_id = -1;
    X509_REQ_free(m_pending_request);
    m_pending_request = nullptr;
    delete reply;
}

void CaHandler::SetDirectory(const char* directory)
{
    m_directory = directory ? directory : "";
    m_rsa_key = nullptr;
    m_local_cert = nullptr;
    m_state = 0;
    m_untrusted_store.Clear(false);
    m_crl_store.Clear(false);
    m_key_store.Clear(false);
    m_local_store.Clear(false);
    m_trusted_store.Clear(false);
    m_untrusted_store.SetPath(m_directory.Text(), kUntrustedCertStore);
    m_crl_store.SetPath(m_directory.Text(), kCrlStore);
    m_key_store.SetPath(m_directory.Text(), kLocalKeyStore);
    m_local_store.SetPath(m_directory.Text(), kLocalCertStore);
    m_trusted_store.SetPath(m_directory.Text(), kTrustedCertStore);
}

std::string CaCertDirectory()
{
    return SystemPath(kCertDirectory);
}

CaHandler& GetCaHandler()
{
    static CaHandler handler(CaCertDirectory().c_str(), "");
    return handler;
}

}  // namespace Corvane
