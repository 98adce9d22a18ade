// The CA protocol handler on a scratch certificate directory: start-up credentials, the CA's
// requests and their answers, key regeneration in a child process, the listings and the
// "x509" console, with the openssl tool as the hub's CA.
#include <gtest/gtest.h>
#include <csignal>
#include <cstdarg>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "config/PVDID.h"
#include "pki/CaHandler.h"
#include "pki/CertificateAuthority.h"
#include "pki/test/OpenSslTool.h"
#include "runtime/test/FakeTick.h"
#include "runtime/test/LogCapture.h"
#include "runtime/EventLoop.h"
#include "runtime/Print.h"
#include "runtime/test/RealTimeLoop.h"
#include "runtime/test/TempDir.h"
#include "runtime/test/TextSink.h"

namespace Corvane {
namespace {

using testing_support::OpenSslTool;
using testing_support::ReadTextFile;

// The number and the common name below belong together: the handler builds its subject from the
// device DID that SetUp installs, and the tests compare it with the text.
const uint32_t kDid = 4660;
const char kCn[] = "DID_4660";

// The print hooks are plain functions with no context argument, so what they capture has to live
// at file scope. SetUp clears it for each test.
std::string s_log;

// Appends to the log in call order, so a test can look for text that several prints built up. One
// call contributes at most 1023 characters; the rest is cut off.
int CapturePrint(const char* fmt, va_list args)
{
    char text[1024];
    vsnprintf(text, sizeof text, fmt, args);
    s_log += text;
    return 0;
}
// The level is dropped here. A test that has to check the level uses LogCapture instead.
int CapturePrintLevel(int, const char* fmt, va_list args)
{
    return CapturePrint(fmt, args);
}

// A path that cannot be examined gives mode 0, so a missing file fails the comparison with 0600 or
// 0700.
mode_t ModeOf(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Counts the handler's change callbacks.
struct Counter {
    void OnHost(HostCert*) { ++calls; }
    void OnCrl(const X509DiskStore<RevocationList>*) { ++calls; }
    int calls = 0;
};

// A console session that stops the main loop when it is written to.
class StoppingSink : public TextSink {
public:
    int write(const char* data, int len) override
    {
        // Setting the flag from inside the write lets a test call Run on the main loop and get
        // control back once the console answer has arrived.
        MainEventLoop()->m_stop = 1;
        return TextSink::write(data, len);
    }
};

// The management server as the handler sees it: the answers it was given.
class RecordingStream : public CaReplyStream {
public:
    void SendData(Message* message, int connect_id) override
    {
        // The fields are copied out during the call and no pointer to the message is kept. The
        // four vectors grow together, so one index describes one answer in all of them.
        CCDPMsg* reply = static_cast<CCDPMsg*>(message);
        kinds.push_back(reply->m_kind);
        ids.push_back(reply->m_request_id);
        connections.push_back(connect_id);
        bodies.push_back(reply->m_body.Text());
    }
    std::vector<int> kinds;
    std::vector<uint32_t> ids;
    std::vector<int> connections;
    std::vector<std::string> bodies;
};

// The connection id is left out here because Ask sets it. The default name and value suit requests
// whose test does not look at them.
CCDPMsg Request(uint8_t kind, uint32_t id, uint8_t flags = 0, const std::string& body = "",
                const char* name = "hub CA", int32_t value = 0)
{
    CCDPMsg message;
    message.m_kind = kind;
    message.m_request_id = id;
    message.m_flags = flags;
    message.m_body = body.c_str();
    message.m_name1 = name;
    message.m_value1 = value;
    return message;
}

// The openssl tool as the hub's CA: a self-signed SHA-1 root, and a key pair made once that
// every fresh certificate directory starts with (key generation is slow).
class CaHandlerTest : public ::testing::Test {
protected:
    // The two roots have unrelated keys, which makes other.pem a certificate that does not fit the
    // handler's key. The keys are written without a passphrase so that the tool can sign without
    // prompting. The suite's own key is made by RSAkey and kept as plain PEM, the form
    // LoadPrivatePem reads in Start.
    static void SetUpTestSuite()
    {
        tool = new OpenSslTool();
        ASSERT_TRUE(tool->Run("req -x509 -sha1 -newkey rsa:2048 -nodes -keyout hub.key -subj "
                              "/CN=Hub_CA -days 3650 -out hub.pem"));
        ASSERT_TRUE(tool->Run("req -x509 -sha1 -newkey rsa:2048 -nodes -keyout other.key -subj "
                              "/CN=Other_CA -days 3650 -out other.pem"));
        key_pem = new string();
        RSAkey key;
        ASSERT_TRUE(key.Generate());
        ASSERT_TRUE(key.PrivateToPemPlain(*key_pem));
    }
    static void TearDownTestSuite()
    {
        delete tool;
        delete key_pem;
    }

    // The old DID and hooks are saved because they are global to the process. The certificate path
    // is only composed here; the directory does not exist until Start or the handler makes it.
    void SetUp() override
    {
        m_old_did = GetDeviceDID();
        SetDeviceDID(PVDID(kDid));
        s_log.clear();
        m_old_print = SetPrintHook(CapturePrint);
        m_old_level = SetPrintLevelHook(CapturePrintLevel);
        m_certs = m_dir / "certs";
    }
    void TearDown() override
    {
        // The handler goes first, while the DID and the print hooks of the test are still in
        // place.
        m_handler.reset();
        SetPrintHook(m_old_print);
        SetPrintLevelHook(m_old_level);
        SetDeviceDID(m_old_did);
    }

    // A handler on a directory that holds the suite's key (or nothing).
    CaHandler& Start(bool with_key = true, Timer::Manager* timers = nullptr,
                     CallbackBuffer1<bool>* sync = nullptr)
    {
        // Only the key is put in the store, so the handler finds no local certificate and issues a
        // self-signed one. Without the key the directory is not even created, and the handler has
        // to make that as well.
        if (with_key) {
            mkdir(m_certs.c_str(), 0700);
            X509DiskStore<RSAkey> store(m_certs.c_str(), kLocalKeyStore, false);
            RSAkey key;
            EXPECT_TRUE(key.LoadPrivatePem(key_pem->Text()));
            store.Add(&key, true);
        }
        m_handler.reset(new CaHandler(m_certs.c_str(), "", &m_loop));
        m_handler->SetStream(&m_stream);
        // Both timer arguments may be null; the handler then starts normally but its sync timer
        // never becomes active.
        EXPECT_TRUE(m_handler->InitLocalCredentials(timers, sync)) << s_log;
        return *m_handler;
    }

    // The reply to one request (null: none), kept for the test.
    CCDPMsg* Ask(CCDPMsg request)
    {
        // A fixed connection id for each request: an answer sent later through the stream must
        // carry this 5 again.
        request.m_connection_id = 5;
        // The test owns the reply. Keeping it in m_replies lets a test hold several replies at
        // once: when the vector grows it moves the unique_ptrs, not the messages. A null reply is
        // stored too and returned as null.
        m_replies.emplace_back(m_handler->ProcessCCDPMsg(&request));
        return m_replies.back().get();
    }

    // The handler's request signed by a CA of the tool, as PEM.
    std::string SignedLocalCert(const char* ca, int serial, const char* subject = nullptr)
    {
        // The same file name appears literally in both tool commands below, so all three have to
        // change together.
        std::string csr_name = "req.csr";
        if (subject) {
            // A request of the suite's key for another subject.
            tool->WriteFile("own.key", std::vector<uint8_t>(key_pem->Text(),
                                                            key_pem->Text() + key_pem->Length()));
            EXPECT_TRUE(
                tool->Run(std::string("req -new -key own.key -subj ") + subject + " -out req.csr"));
        } else {
            // The request uses the key the handler holds at this moment and the device's own name,
            // so the signed certificate fits both. After a key regeneration an earlier certificate
            // would no longer match.
            string error;
            X509_REQ* request = CreateCertRequest(m_handler->GetRsaKey(), kCn, error);
            EXPECT_NE(nullptr, request) << error.Text();
            FILE* f = fopen(tool->Path(csr_name).c_str(), "w");
            PEM_write_X509_REQ(f, request);
            fclose(f);
            X509_REQ_free(request);
        }
        // The CA argument names a pair of files: "hub" stands for hub.pem and hub.key. The serial
        // is passed in decimal, and local.pem is overwritten on each call.
        EXPECT_TRUE(tool->Run(std::string("x509 -req -sha1 -in req.csr -CA ") + ca +
                              ".pem -CAkey " + ca + ".key -set_serial " + std::to_string(serial) +
                              " -days 30 -out local.pem"));
        return ReadTextFile(tool->Path("local.pem"));
    }

    static std::string ToolText(const std::string& name) { return ReadTextFile(tool->Path(name)); }

    void RunUntilAnswered(size_t answers)
    {
        // Both conditions are needed, since the tests look at the handler's state as well as at
        // the answer. Callers still assert the count afterwards, before they index the recorded
        // vectors.
        m_loop.RunUntil(
            [&] { return m_stream.kinds.size() >= answers && !m_handler->IsKeyGenRunning(); });
    }

    // The tool and its directory are shared by the whole suite, so files written by one test are
    // still there for the next.
    static OpenSslTool* tool;
    static string* key_pem;
    TempDir m_dir;
    std::string m_certs;
    RealTimeLoop m_loop{50, 1200};
    RecordingStream m_stream;
    // Declared after the loop and the stream it is given pointers to, because members are
    // destroyed in reverse order.
    std::unique_ptr<CaHandler> m_handler;
    std::vector<std::unique_ptr<CCDPMsg>> m_replies;
    PVDID m_old_did;
    PrintHook m_old_print = nullptr;
    PrintLevelHook m_old_level = nullptr;
};

OpenSslTool* CaHandlerTest::tool = nullptr;
string* CaHandlerTest::key_pem = nullptr;

TEST_F(CaHandlerTest, FirstStartMakesKeyAndSelfSignedCertificate)
{
    CaHandler& handler = Start(false);
    EXPECT_EQ(0700u, ModeOf(m_certs));
    for (const char* file : {kLocalKeyStore, kLocalCertStore})
        EXPECT_EQ(0600u, ModeOf(m_certs + "/" + file)) << file;
    // The flags are a bit set, here 8 + 2 + 1. The other tests show what moves: a trusted
    // certificate adds 4, and a local certificate issued by a CA takes the 8 away.
    EXPECT_EQ(11, handler.GetStateFlags());
    EXPECT_STREQ(kCn, handler.GetLocalCommonName().Text());
    // The two steps are matched as one text, which also fixes their order: the certificate can
    // only be signed once the key exists.
    EXPECT_NE(std::string::npos, s_log.find("Generating RSA Keypair. This may take minutes ... "
                                            "Succeeded\nGenerating Self-signed Certificate ..."
                                            "Succeeded\n"));
    std::string pem;
    {
        string text;
        ASSERT_TRUE(handler.GetLocalCert()->ToPem(text));
        pem = text.Text();
    }
    // The certificate is handed to the openssl tool, so that it is judged by something other than
    // the code that made it.
    tool->WriteFile("self.pem", std::vector<uint8_t>(pem.begin(), pem.end()));
    std::string out;
    ASSERT_TRUE(tool->Run("x509 -in self.pem -noout -subject -issuer -serial -text", &out));
    EXPECT_NE(std::string::npos, out.find("subject=CN = DID_4660\nissuer=CN = DID_4660"));
    EXPECT_NE(std::string::npos, out.find("serial=00"));
    EXPECT_NE(std::string::npos, out.find("sha256WithRSAEncryption"));
    ASSERT_TRUE(tool->Run("x509 -in self.pem -noout -dates", &out));
    // 3650 days: ten years minus the two or three leap days.
    int from = atoi(out.substr(out.find("notBefore=") + 26, 4).c_str());
    // The year follows the label and 16 characters of month, day and time, as in "Jan  5 12:00:00
    // ". That gives 10 + 16 = 26 for "notBefore=" and 9 + 16 = 25 for "notAfter=".
    int to = atoi(out.substr(out.find("notAfter=") + 25, 4).c_str());
    EXPECT_EQ(10, to - from) << out;

    CCDPMsg* hello = Ask(Request(CCDPMsg::CA_HELLO, 77));
    ASSERT_NE(nullptr, hello);
    EXPECT_EQ(CCDPMsg::CA_HELLO_RSP, hello->m_kind);
    EXPECT_EQ(77u, hello->m_request_id);
    EXPECT_EQ(11, hello->m_flags);
    // A self-signed local certificate is reported with -1 in place of a serial number, although
    // the certificate itself has serial 0.
    EXPECT_EQ(-1, hello->m_value4);
}

TEST_F(CaHandlerTest, MismatchingLocalCertificateIsReplaced)
{
    // A certificate of another key in the local store.
    mkdir(m_certs.c_str(), 0700);
    {
        X509DiskStore<Certificate> store(m_certs.c_str(), kLocalCertStore, false);
        Certificate foreign;
        ASSERT_TRUE(foreign.LoadPem(ToolText("other.pem").c_str()));
        store.Add(&foreign, true);
    }
    // Start adds the suite's key beside the foreign certificate, so the handler finds two stores
    // that are each readable but do not belong together.
    CaHandler& handler = Start(true);
    EXPECT_NE(std::string::npos, s_log.find("Local Cert does not match Local RSA Key\n"));
    // The key is the part that is kept. Only the certificate is made anew, which the comparison
    // with the suite's key confirms.
    EXPECT_EQ(std::string::npos, s_log.find("Generating RSA Keypair"));
    RSAkey original;
    ASSERT_TRUE(original.LoadPrivatePem(key_pem->Text()));
    EXPECT_TRUE(*handler.GetRsaKey() == original);
    ASSERT_NE(nullptr, handler.GetLocalCert());
    EXPECT_TRUE(handler.GetLocalCert()->MatchesRsaKey(original.Get()));
    EXPECT_TRUE(handler.GetLocalCert()->IsSelfIssued());
}

TEST_F(CaHandlerTest, TrustedAndUntrustedCertificates)
{
    CaHandler& handler = Start();
    // A trusted certificate must be self-signed; the replace flag empties the store anyway.
    ASSERT_EQ(CCDPMsg::CA_OK, Ask(Request(0, 1, 0, ToolText("hub.pem"), "hub", 3))->m_kind);
    // The stored root adds 4 to the 11 of a fresh start.
    EXPECT_EQ(15, handler.GetStateFlags());
    std::string leaf = SignedLocalCert("hub", 20);
    // The leaf is signed by the hub, so its subject and issuer differ and it is refused. The
    // replace flag has emptied the store all the same, and the state falls from 15 back to 11.
    EXPECT_EQ(CCDPMsg::CA_FAIL, Ask(Request(0, 2, 1, leaf))->m_kind);
    EXPECT_TRUE(handler.GetTrustedStore().IsEmpty());
    EXPECT_EQ(11, handler.GetStateFlags());

    // With the replace flag an empty body is a valid request to clear the store. The name and
    // number are still taken over, and the next hello answer reports them as its first pair.
    CCDPMsg* emptied = Ask(Request(0, 3, 1, "", "hub two", 9));
    EXPECT_EQ(CCDPMsg::CA_OK, emptied->m_kind);
    EXPECT_EQ(3u, emptied->m_request_id);
    CCDPMsg* hello = Ask(Request(CCDPMsg::CA_HELLO, 4));
    EXPECT_STREQ("hub two", hello->m_name1.Text());
    EXPECT_EQ(9, hello->m_value1);

    // Untrusted: stored and named; a bad body fails.
    EXPECT_EQ(CCDPMsg::CA_OK, Ask(Request(1, 5, 0, ToolText("other.pem"), "inter", 2))->m_kind);
    EXPECT_EQ(1u, handler.GetUntrustedStore().Items().size());
    EXPECT_EQ(CCDPMsg::CA_FAIL, Ask(Request(1, 6, 0, "not a certificate"))->m_kind);
    // A second store object on the same file shows that the change reached the disk. It still
    // reads "inter" and 2, so the failed request 6, which came with another name and value, has
    // altered neither.
    X509DiskStore<Certificate> reread(m_certs.c_str(), kUntrustedCertStore, true);
    EXPECT_STREQ("inter", reread.m_name.Text());
    EXPECT_EQ(2, reread.m_number);
    EXPECT_EQ(0600u, ModeOf(m_certs + "/" + kUntrustedCertStore));
}

// A certificate message whose body is no certificate fails, named at level 3, for both
// stores.
TEST_F(CaHandlerTest, ABodyThatIsNoCertificateFailsWithItsLine)
{
    CaHandler& handler = Start();
    // The loop variable serves directly as the message kind: 0 is a trusted certificate, 1 an
    // untrusted one.
    for (int store : {0, 1}) {
        // A new capture in each round keeps the line of the first kind from satisfying the check
        // for the second.
        LogCapture log;
        EXPECT_EQ(CCDPMsg::CA_FAIL, Ask(Request(store, 7, 0, "not a certificate"))->m_kind);
        EXPECT_TRUE(log.Has("3:not a valid CCDP certificate message\n")) << log.Text();
    }
    EXPECT_TRUE(handler.GetUntrustedStore().IsEmpty());
}

TEST_F(CaHandlerTest, FutureCertificateIsStoredWithItsValidityReport)
{
    Start();
    // A self-signed certificate whose not-before lies ten minutes ahead.
    RSAkey key;
    ASSERT_TRUE(key.LoadPrivatePem(key_pem->Text()));
    CaSubject subject;
    subject.common_name = "Later_CA";
    string error;
    X509* cert = CertificateAuthority::MakeSelfSignedCertificate(key.Get(), subject, error);
    ASSERT_NE(nullptr, cert);
    // The signature covers the validity dates, so the certificate has to be signed again after the
    // not-before is moved 600 seconds ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert), 600);
    ASSERT_GT(X509_sign(cert, key.Get(), EVP_sha1()), 0);
    Certificate later(cert);
    X509_free(cert);
    string pem;
    ASSERT_TRUE(later.ToPem(pem));
    CCDPMsg* reply = Ask(Request(0, 8, 0, pem.Text()));
    EXPECT_EQ(CCDPMsg::CA_OK, reply->m_kind);
    // Success does not mean an empty body: the reply is CA_OK and carries the validity report as
    // its text.
    EXPECT_NE(nullptr, strstr(reply->m_body.Text(), "Certificate not yet valid"))
        << reply->m_body.Text();
    EXPECT_EQ(1u, m_handler->GetTrustedStore().Items().size());
}

TEST_F(CaHandlerTest, LocalCertificateFromTheCa)
{
    CaHandler& handler = Start();
    // This certificate has the right key and a proper CA signature. Only its subject, DID_4661, is
    // wrong, so the refusal must come from the name check.
    std::string foreign = SignedLocalCert("hub", 30, "/CN=DID_4661");
    CCDPMsg* reply = Ask(Request(2, 9, 0, foreign));
    EXPECT_EQ(CCDPMsg::CA_FAIL, reply->m_kind);
    EXPECT_NE(std::string::npos, s_log.find("received CA_LOCAL_CERT does not match local DID\n"));
    // For the local certificate an empty body is a failure, unlike the clearing request for
    // trusted certificates.
    EXPECT_EQ(CCDPMsg::CA_FAIL, Ask(Request(2, 10, 0, ""))->m_kind);

    std::string own = SignedLocalCert("hub", 0x1234);
    reply = Ask(Request(2, 11, 0, own, "hub CA"));
    EXPECT_EQ(CCDPMsg::CA_OK, reply->m_kind) << s_log;
    // The 8 of the self-signed certificate is gone, leaving 2 + 1. The hub's root is not stored
    // until further down, so acceptance does not depend on a trusted certificate and the 4 is
    // absent.
    EXPECT_EQ(3, handler.GetStateFlags());
    CCDPMsg* hello = Ask(Request(CCDPMsg::CA_HELLO, 12));
    // The serial given to the tool comes back as the fourth value, where a self-signed certificate
    // gives -1. The fourth name is the one the request carried.
    EXPECT_EQ(0x1234, hello->m_value4);
    EXPECT_STREQ("hub CA", hello->m_name4.Text());
    EXPECT_TRUE(GetHostCert().m_certificate == *handler.GetLocalCert());
    // Without a timer manager the timer never runs, yet the new certificate asks for a sync.
    EXPECT_FALSE(handler.IsActive());
    // Called by hand in place of a timer expiry, to make the pending sync flag visible in the log.
    handler.OnTimeout(0);
    EXPECT_NE(std::string::npos, s_log.find("CaHandlerTimer::OnTimeout, sync-qelvo\n"));
    // The same certificate again is refused.
    EXPECT_EQ(CCDPMsg::CA_FAIL, Ask(Request(2, 13, 0, own))->m_kind);

    // Listings: the CA-issued certificate, then its chain up to the trusted root.
    ASSERT_EQ(CCDPMsg::CA_OK, Ask(Request(0, 14, 0, ToolText("hub.pem"), "root", 1))->m_kind);
    string listing;
    handler.ListCerts(listing, false);
    EXPECT_STREQ("local cert generated by CA \"hub CA\":\n"
                 "  Subject:DID_4660, Issuer:Hub_CA\n\n"
                 "trusted cert generated by CA \"root\":\n"
                 "  Subject:Hub_CA, Issuer:Hub_CA\n\n"
                 "untrusted cert not set\n",
                 listing.Text());
    // The string still holds the certificate listing and the whole text is compared, so ListChain
    // has to replace what it is given and not append to it.
    handler.ListChain(listing);
    EXPECT_STREQ("Subject:DID_4660, Issuer:Hub_CA\nSubject:Hub_CA, Issuer:Hub_CA\n",
                 listing.Text());
    CCDPMsg* text = Ask(Request(CCDPMsg::CA_LIST_CHAIN, 15));
    EXPECT_EQ(CCDPMsg::CA_TEXT_RSP, text->m_kind);
    EXPECT_STREQ(listing.Text(), text->m_body.Text());
}

// Reschedule reports success without arming a real timer. Expiry happens only when the test
// advances the tick and calls FireExpired.
class ManualTimers : public Timer::Manager {
public:
    ManualTimers() : Manager("test", 2) {}
    bool Reschedule() override { return true; }
};

struct SyncRecorder {
    void OnSync(bool sync) { calls.push_back(sync); }
    std::vector<bool> calls;
};

// With a timer manager every accepted certificate restarts the one-second sync timer, whose
// expiry hands the sync flag to the callback. A local certificate sets the flag, and a
// restart while the timer runs keeps it; a restart after the expiry clears it.
TEST_F(CaHandlerTest, SyncTimerHandsTheFlagToItsCallback)
{
    FakeTick tick(1000);
    ManualTimers timers;
    SyncRecorder sync;
    // The handler is handed a bare pointer to this callback, so the reference is held in a local
    // for as long as the timer can still expire.
    CallbackRef<CallbackBuffer1<bool>> callback = MakeCallback(&sync, &SyncRecorder::OnSync);
    CaHandler& handler = Start(true, &timers, callback.Get());
    // Time moves first and the expired timers run afterwards, so a step of 999 followed by a step
    // of 1 pins the expiry to exactly 1000 ms.
    auto run = [&](uint32_t ms) {
        tick.Advance(ms);
        timers.FireExpired();
    };
    ASSERT_EQ(CCDPMsg::CA_OK, Ask(Request(0, 1, 0, ToolText("hub.pem"), "hub", 3))->m_kind);
    EXPECT_TRUE(handler.IsActive());
    run(999);
    EXPECT_TRUE(sync.calls.empty());
    run(1);
    // A trusted certificate starts the timer but does not set the flag, so the callback gets
    // false.
    EXPECT_EQ(std::vector<bool>{false}, sync.calls);

    ASSERT_EQ(CCDPMsg::CA_OK, Ask(Request(2, 2, 0, SignedLocalCert("hub", 0x77)))->m_kind);
    run(500);
    // This restart comes 500 ms after the local certificate. The timer would have expired at 1000
    // ms; now it is due at 1500, and at 1499 the callback has still seen only the first call.
    ASSERT_EQ(CCDPMsg::CA_OK, Ask(Request(0, 3, 1, "", "hub two", 9))->m_kind);
    run(999);
    EXPECT_EQ(std::vector<bool>{false}, sync.calls) << "the restart moved the expiry";
    run(1);
    // The flag set by the local certificate has outlived the restart by a trusted one, so the sync
    // is not lost when several certificates arrive close together.
    EXPECT_EQ((std::vector<bool>{false, true}), sync.calls);

    ASSERT_EQ(CCDPMsg::CA_OK, Ask(Request(0, 4, 1, "", "hub three", 9))->m_kind);
    run(1000);
    EXPECT_EQ((std::vector<bool>{false, true, false}), sync.calls);
    // The handler lives until TearDown, longer than the local timer manager, so its timer must
    // have stopped by the end of this test.
    EXPECT_FALSE(handler.IsActive());
}

TEST_F(CaHandlerTest, RevocationLists)
{
    CaHandler& handler = Start();
    // A minimal configuration for the tool's "ca" command. The empty index makes a list without
    // revoked certificates, which is enough to store and to print.
    const char* config = "[ca]\ndefault_ca=t\n[t]\ndatabase=index.txt\ncrlnumber=crlnumber\n"
                         "default_md=sha1\ndefault_crl_days=30\n";
    tool->WriteFile("ca.cnf", std::vector<uint8_t>(config, config + strlen(config)));
    tool->WriteFile("index.txt", {});
    tool->WriteFile("crlnumber", {'0', '1', '\n'});
    ASSERT_TRUE(tool->Run("ca -config ca.cnf -keyfile hub.key -cert hub.pem -gencrl -out hub.crl"));
    Counter counter;
    handler.m_crl_callback = MakeCallback(&counter, &Counter::OnCrl);
    EXPECT_EQ(CCDPMsg::CA_FAIL, Ask(Request(22, 1, 0, "garbage"))->m_kind);
    // No trusted certificate has been stored in this test, so the list is accepted without its
    // issuer being known.
    CCDPMsg* reply = Ask(Request(22, 2, 0, ToolText("hub.crl"), "crl ca", 4));
    EXPECT_EQ(CCDPMsg::CA_OK, reply->m_kind);
    EXPECT_STREQ("", reply->m_body.Text());
    // One call for two requests: the garbage before it did not reach the callback.
    EXPECT_EQ(1, counter.calls);
    string listing;
    handler.ListCrl(listing);
    // Only the first 60 characters are compared, because the date that follows changes from run to
    // run.
    EXPECT_EQ(0, strncmp("CRL generated by CA \"crl ca\":\n  Issuer:Hub_CA, Last Updated: ",
                         listing.Text(), 60))
        << listing.Text();
    // The flag with an empty body clears the list but keeps the store's name. The listing
    // therefore says "CRL empty" under that name, while a store that was never filled is listed as
    // "CRL not set".
    EXPECT_EQ(CCDPMsg::CA_OK, Ask(Request(22, 3, 1, "", "crl ca", 5))->m_kind);
    listing.Clear();
    handler.ListCrl(listing);
    EXPECT_STREQ("CRL generated by CA \"crl ca\":\n  CRL empty\n\n", listing.Text());
}

TEST_F(CaHandlerTest, KindsWithoutAnswer)
{
    Start();
    // Null means that no reply is produced at all, which differs from a CA_FAIL. Kind 4 is the
    // hello answer, which the handler sends but does not answer.
    for (uint8_t kind : {4, 6, 9, 40, 41, 99}) {
        EXPECT_EQ(nullptr, Ask(Request(kind, 1))) << static_cast<int>(kind);
    }
    // A solicitation without its flag starts nothing.
    EXPECT_EQ(nullptr, Ask(Request(CCDPMsg::CA_SOLICITATION, 2, 0)));
    EXPECT_FALSE(m_handler->IsKeyGenRunning());
    // The value -1 stands for no pending request, since 0 is a usable id.
    EXPECT_EQ(-1, m_handler->GetPendingRequestId());
}

TEST_F(CaHandlerTest, SolicitationIsAnsweredWithARequestForTheNewKey)
{
    CaHandler& handler = Start();
    Counter counter;
    // Attached after Start, so the start-up credentials are not counted and the single call
    // expected below belongs to the regeneration.
    handler.m_host_cert_callback = MakeCallback(&counter, &Counter::OnHost);
    // There is no direct reply because the key is still being made in the child. The answer
    // follows through the stream once the child has finished.
    EXPECT_EQ(nullptr, Ask(Request(CCDPMsg::CA_SOLICITATION, 41, 1)));
    EXPECT_TRUE(handler.IsKeyGenRunning());
    // A second one meanwhile is refused at once; the first stays pending.
    CCDPMsg* second = Ask(Request(CCDPMsg::CA_SOLICITATION, 42, 1));
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(CCDPMsg::CA_FAIL, second->m_kind);
    EXPECT_EQ(42u, second->m_request_id);
    EXPECT_EQ(41, handler.GetPendingRequestId());

    RunUntilAnswered(1);
    ASSERT_EQ(1u, m_stream.kinds.size()) << s_log;
    EXPECT_EQ(CCDPMsg::CA_SOLICITATION_RSP, m_stream.kinds[0]);
    EXPECT_EQ(41u, m_stream.ids[0]);
    // The answer goes to the connection that asked, so the handler has to remember the 5 set by
    // Ask, together with the request id, while the child runs.
    EXPECT_EQ(5, m_stream.connections[0]);
    EXPECT_EQ(-1, handler.GetPendingRequestId());
    EXPECT_NE(std::string::npos, s_log.find("Key re-generated successfully\n"));
    EXPECT_EQ(1, counter.calls);

    tool->WriteFile("answer.csr",
                    std::vector<uint8_t>(m_stream.bodies[0].begin(), m_stream.bodies[0].end()));
    std::string out;
    // The -verify option checks the request's signature against the key inside it. The redirection
    // brings the tool's error output into the same text.
    ASSERT_TRUE(tool->Run("req -in answer.csr -verify -noout -subject -text 2>&1", &out));
    EXPECT_NE(std::string::npos, out.find("subject=CN = DID_4660"));
    EXPECT_NE(std::string::npos, out.find("sha1WithRSAEncryption"));
    EXPECT_NE(std::string::npos, out.find("Version: 1 (0x0)"));
    // The new key is the handler's and the host credentials'.
    RSAkey original;
    ASSERT_TRUE(original.LoadPrivatePem(key_pem->Text()));
    EXPECT_FALSE(*handler.GetRsaKey() == original);
    // The regeneration has to renew the key and the certificate together; a new key beside the old
    // certificate would be a mismatching pair. The flags are again those of a self-signed
    // certificate.
    EXPECT_TRUE(GetHostCert().m_certificate.MatchesRsaKey(handler.GetRsaKey()->Get()));
    EXPECT_EQ(11, handler.GetStateFlags());
}

// Request id 0 is a pending request like any other: a second solicitation meanwhile is refused.
TEST_F(CaHandlerTest, ASolicitationOfIdZeroStaysPending)
{
    CaHandler& handler = Start();
    EXPECT_EQ(nullptr, Ask(Request(CCDPMsg::CA_SOLICITATION, 0, 1)));
    ASSERT_TRUE(handler.IsKeyGenRunning());
    // An id of 0 must not be taken for "nothing pending", so the handler has to compare with -1
    // and not test for zero.
    EXPECT_EQ(0, handler.GetPendingRequestId());
    CCDPMsg* second = Ask(Request(CCDPMsg::CA_SOLICITATION, 42, 1));
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(CCDPMsg::CA_FAIL, second->m_kind);
    EXPECT_EQ(0, handler.GetPendingRequestId());
    RunUntilAnswered(1);
    ASSERT_EQ(1u, m_stream.ids.size());
    EXPECT_EQ(0u, m_stream.ids[0]);
}

TEST_F(CaHandlerTest, KilledChildAnswersFail)
{
    CaHandler& handler = Start();
    EXPECT_EQ(nullptr, Ask(Request(CCDPMsg::CA_SOLICITATION, 50, 1)));
    // This has to stop the test when there is no child: kill with 0 or a negative number signals a
    // group of processes, the test itself included.
    ASSERT_GT(handler.GetCollector().GetChild(), 0);
    kill(handler.GetCollector().GetChild(), SIGKILL);
    RunUntilAnswered(1);
    ASSERT_EQ(1u, m_stream.kinds.size());
    // The requester is told of the failure under its own id. A child that dies must neither leave
    // the request open nor keep the handler in its running state.
    EXPECT_EQ(CCDPMsg::CA_FAIL, m_stream.kinds[0]);
    EXPECT_EQ(50u, m_stream.ids[0]);
    EXPECT_NE(std::string::npos, s_log.find("Key-gen process killed by signal 9\n"));
    EXPECT_FALSE(handler.IsKeyGenRunning());
}

TEST_F(CaHandlerTest, WithoutStreamNothingIsSent)
{
    CaHandler& handler = Start();
    // Start always attaches the recording stream, so it is taken away again here. The stream
    // object stays alive and can show that nothing reached it.
    handler.SetStream(nullptr);
    TextSink console;
    char arg0[] = "x509", arg1[] = "key_gen";
    char* argv[] = {arg0, arg1};
    handler.ConsoleCommand(&console, 2, argv);
    EXPECT_EQ("This will overwrite the current RSAkey and HostCert\n"
              "Key-Gen process started by console\n\n",
              console.Take());
    handler.ConsoleCommand(&console, 2, argv);
    EXPECT_EQ("Another Key-Gen process is running. Try again later\n", console.Take());
    // A solicitation meanwhile is answered by that generation's end - here: to nobody.
    EXPECT_EQ(nullptr, Ask(Request(CCDPMsg::CA_SOLICITATION, 60, 1)));
    // The generation was started from the console and had no request attached, so this one is
    // accepted as pending although a child is running. A solicitation is refused when another one
    // is already waiting.
    EXPECT_EQ(60, handler.GetPendingRequestId());
    // RunUntilAnswered would not fit here, as it waits for an answer that never comes; only the
    // end of the child is awaited.
    m_loop.RunUntil([&] { return !handler.IsKeyGenRunning(); });
    EXPECT_EQ(-1, handler.GetPendingRequestId());
    EXPECT_TRUE(m_stream.kinds.empty());
}

// The console: usage texts, the fresh listing, and the request files.
TEST_F(CaHandlerTest, Console)
{
    CaHandler& handler = Start();
    struct Case {
        std::vector<std::string> words;
        const char* answer;
    };
    // The words are case-sensitive, so "LIST" gets the usage text. An unknown word after "list" is
    // met with silence, whereas "csr" repeats its usage.
    const Case cases[] = {
        {{"x509"}, "Usage: x509 < list | clear | key_gen | csr >\n\n"},
        {{"x509", "LIST", "certs"}, "Usage: x509 < list | clear | key_gen | csr >\n\n"},
        {{"x509", "list"}, "Usage: x509 list < certs [-v: verbose] | crl | chain >\n\n"},
        {{"x509", "list", "other"}, ""},
        {{"x509", "clear"}, "Usage: x509 clear < trusted | untrusted | crl >\n\n"},
        {{"x509", "csr"}, "Usage: x509 csr < print | save >\n\n"},
        {{"x509", "csr", "show"}, "Usage: x509 csr < print | save >\n\n"},
        {{"x509", "list", "certs"},
         "local cert self-signed:\n  Subject:DID_4660, Issuer:DID_4660\n\n"
         "trusted cert not set\n\nuntrusted cert not set\n\n"},
        {{"x509", "list", "crl", "-v"}, "CRL not set\n\n\n"},
        {{"x509", "list", "chain"}, "Subject:DID_4660, Issuer:DID_4660\n\n"},
        {{"x509", "clear", "crl"}, ""},
    };
    TextSink console;
    for (const Case& c : cases) {
        // The pointers refer to the strings of the table row, which outlive the call. The cast is
        // needed because ConsoleCommand takes a non-const argv.
        std::vector<char*> argv;
        for (const std::string& word : c.words)
            argv.push_back(const_cast<char*>(word.c_str()));
        handler.ConsoleCommand(&console, static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(c.answer, console.Take()) << c.words.back();
    }

    char a0[] = "x509", a1[] = "list", a2[] = "certs", a3[] = "-v";
    char* verbose[] = {a0, a1, a2, a3};
    handler.ConsoleCommand(&console, 4, verbose);
    std::string detail = console.Take();
    // Only the beginning is compared, since the certificate dump that follows contains the key and
    // dates of this run.
    EXPECT_EQ(0u, detail.find("local cert self-signed:\n  Subject:DID_4660, Issuer:DID_4660\n\n"
                              "Certificate:\n"))
        << detail;

    char c1[] = "csr", c2[] = "print";
    char* print[] = {a0, c1, c2};
    handler.ConsoleCommand(&console, 3, print);
    std::string pem = console.Take();
    tool->WriteFile("printed.csr", std::vector<uint8_t>(pem.begin(), pem.end()));
    std::string out;
    ASSERT_TRUE(tool->Run("req -in printed.csr -verify -noout -subject 2>&1", &out)) << pem;
    EXPECT_NE(std::string::npos, out.find("subject=CN = DID_4660"));

    // "csr save" answers once the file is written, on the board's tmp.
    setenv("SORVIK_SYSROOT", m_dir.Path().c_str(), 1);
    // The sysroot now points at the scratch directory, which has no tmp of its own yet, and the
    // request file is written there.
    mkdir((m_dir / "tmp").c_str(), 0755);
    StoppingSink saver;
    char s2[] = "save";
    char* save[] = {a0, c1, s2};
    handler.ConsoleCommand(&saver, 3, save);
    // The command returns before the file is written. The answer is delivered by the main loop,
    // which has not run yet.
    EXPECT_EQ("", saver.text);
    // The stop flag has to be cleared before Run, as an earlier stop would otherwise still be set.
    // The sink sets it again when its answer arrives.
    MainEventLoop()->m_stop = 0;
    MainEventLoop()->Run();
    unsetenv("SORVIK_SYSROOT");
    std::string answer = saver.Take();
    std::string prefix = "CSR saved to " + m_dir.Path() + "/tmp/csr_";
    ASSERT_EQ(0u, answer.find(prefix)) << answer;
    std::string name = answer.substr(prefix.size());
    // The rest of the answer is a seven-character suffix and the newline, 8 in all. The same seven
    // characters after "csr_" give the name of the file that is read back below.
    ASSERT_EQ(8u, name.size()) << name;
    EXPECT_EQ('\n', name[7]);
    EXPECT_EQ(std::string::npos, name.find('/'));
    std::string saved = ReadTextFile(m_dir / ("tmp/csr_" + name.substr(0, 7)));
    EXPECT_EQ(0u, saved.find("-----BEGIN CERTIFICATE REQUEST-----\n"));

    // A session that closed before the write ends gets nothing.
    StoppingSink waiter;
    StoppingSink* gone = new StoppingSink();
    // The session that goes away asks first and is deleted before the loop runs, so its write ends
    // with nobody to tell. The second session's answer is what stops the loop.
    handler.ConsoleCommand(gone, 3, save);
    handler.ConsoleCommand(&waiter, 3, save);
    delete gone;
    MainEventLoop()->m_stop = 0;
    MainEventLoop()->Run();
    // The sysroot variable is no longer set at this point, so only the fixed start of the answer
    // is compared and not the path.
    EXPECT_EQ(0u, waiter.Take().find("CSR saved to "));
}

// Two untrusted certificates that issue each other are listed once each.
TEST_F(CaHandlerTest, ChainCycleStops)
{
    CaHandler& handler = Start();
    ASSERT_TRUE(tool->Run("req -new -newkey rsa:2048 -nodes -keyout a.key -subj /CN=A -out a.csr"));
    ASSERT_TRUE(tool->Run("req -new -newkey rsa:2048 -nodes -keyout b.key -subj /CN=B -out b.csr"));
    // A issued by B and B issued by A: sign each with the other's key and subject.
    ASSERT_TRUE(tool->Run("req -x509 -sha1 -key b.key -subj /CN=B -days 2 -out bself.pem"));
    ASSERT_TRUE(tool->Run("req -x509 -sha1 -key a.key -subj /CN=A -days 2 -out aself.pem"));
    // The issuer name is taken from the CA file's subject. Signing A's request with bself.pem
    // therefore gives subject A and issuer B, and the next command gives the reverse.
    ASSERT_TRUE(tool->Run("x509 -req -sha1 -in a.csr -CA bself.pem -CAkey b.key -set_serial 2 "
                          "-days 2 -out a.pem"));
    ASSERT_TRUE(tool->Run("x509 -req -sha1 -in b.csr -CA aself.pem -CAkey a.key -set_serial 3 "
                          "-days 2 -out b.pem"));
    Certificate a, b;
    ASSERT_TRUE(a.LoadPem(ToolText("a.pem").c_str()));
    ASSERT_TRUE(b.LoadPem(ToolText("b.pem").c_str()));
    ASSERT_TRUE(handler.AddUntrusted(&a));
    ASSERT_TRUE(handler.AddUntrusted(&b));
    // The local certificate's issuer is A.
    handler.ClearLocalCert();
    // SignedLocalCert derives both file names from one word, so the key that belongs to aself.pem
    // has to exist under the name aself.key as well.
    tool->WriteFile("aself.key", tool->ReadFile("a.key"));
    // The returned text is not needed, because the call leaves the certificate in local.pem, which
    // is loaded below.
    SignedLocalCert("aself", 7);
    Certificate local;
    ASSERT_TRUE(local.LoadPem(ToolText("local.pem").c_str()));
    ASSERT_TRUE(handler.SetLocalCert(&local));
    string chain;
    handler.ListChain(chain);
    // The walk goes from the local certificate to A and on to B. B names A as its issuer, which is
    // already listed, so the chain ends after three lines instead of going round again.
    EXPECT_STREQ("Subject:DID_4660, Issuer:A\nSubject:A, Issuer:B\nSubject:B, Issuer:A\n",
                 chain.Text());

    // An untrusted certificate goes by its exact common name.
    EXPECT_FALSE(handler.DelUntrustedByName("C"));
    // The comparison is case-sensitive: "a" does not remove the certificate of "A".
    EXPECT_FALSE(handler.DelUntrustedByName("a"));
    EXPECT_TRUE(handler.DelUntrustedByName("A"));
    // Exactly one certificate is left after one successful and two refused deletions, and its name
    // shows that the right one was removed.
    ASSERT_EQ(1u, handler.GetUntrustedStore().Items().size());
    string left;
    ASSERT_TRUE(handler.GetUntrustedStore().Items().front()->GetSubjectCommonName(left));
    EXPECT_STREQ("B", left.Text());
}

}  // namespace
}  // namespace Corvane
