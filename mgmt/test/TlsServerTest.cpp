#include "mgmt/TlsServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <string>
#include <vector>

#include "console/Command.h"
#include "console/Session.h"
#include "mgmt/test/MgmtTestSupport.h"
#include "mgmt/test/TlsTestPeer.h"
#include "pki/CredentialSets.h"
#include "runtime/test/FakeTick.h"
#include "runtime/test/LogCapture.h"
#include "runtime/test/RealTimeLoop.h"
#include "runtime/test/TempDir.h"
#include "runtime/test/TextSink.h"

namespace Corvane {
namespace {

using testing_support::ConsoleSink;
using testing_support::ManualManager;
using testing_support::StoreFileText;
using testing_support::TestCredential;
using testing_support::TlsTestPeer;
using testing_support::WriteText;

// The terminal's key and certificate store files of credential in dir (key.txt, cert.txt).
void WriteStores(const TempDir& dir, const TestCredential& credential)
{
    WriteText(dir / "key.txt", StoreFileText("local private key", credential.KeyPem()));
    WriteText(dir / "cert.txt", StoreFileText("local cert", credential.CertPem()));
}

// The process's TLS context from the stores WriteStores left in dir.
bool CreateContextFrom(const TempDir& dir, string& error)
{
    return TlsCommon::CreateContext((dir / "key.txt").c_str(), (dir / "cert.txt").c_str(), error);
}

class TlsServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        signal(SIGPIPE, SIG_IGN);
        s_ca = new TestCredential("Customer CA");
        s_server = new TestCredential("DID_1234");
        s_dir = new TempDir();
        // The terminal's key and certificate are store files: header lines, then PEM.
        WriteStores(*s_dir, *s_server);
        WriteText(*s_dir / kTrustedCertStore, StoreFileText("trusted", s_ca->CertPem()));
        string error;
        ASSERT_TRUE(CreateContextFrom(*s_dir, error)) << error.Text();
        ASSERT_TRUE(GetCustomerCert().LoadFromDisk(s_dir->Path().c_str()));
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        delete s_server;
        delete s_ca;
    }
    void SetUp() override
    {
        TlsParams().Reset();
        m_server.Timer::Group::SetManager(&m_timers);
        TlsTrace().AddMember(7, &m_trace);
    }
    void TearDown() override
    {
        TlsTrace().RemoveMember(&m_trace);
        TlsParams().Reset();
    }

    // A connection for the server end of the peer's socket pair, as the accept path makes it.
    TlsServer* Accept(TlsTestPeer& peer)
    {
        TlsServer* connection = new TlsServer(peer.fds[0], &m_server, &m_loop);
        m_server.m_clients.AddTail(connection);
        connection->m_closed_callback = MakeCallback(this, &TlsServerTest::OnClosed);
        connection->m_connected_callback = MakeCallback(this, &TlsServerTest::OnConnected);
        m_loop.AddHandler(connection);
        return connection;
    }
    // Runs the loop and the client's handshake until both are done (or the connection is
    // gone); the client's last step result.
    int Handshake(TlsTestPeer& peer, TlsServer* connection)
    {
        int step = 0;
        m_loop.RunUntil([&] {
            step = peer.Step();
            return m_closed > 0 || step < 0 || (step == 1 && !connection->IsHandshakePending());
        });
        return step;
    }
    void OnClosed() { ++m_closed; }
    void OnConnected() { ++m_connected; }

    static TestCredential* s_ca;
    static TestCredential* s_server;
    static TempDir* s_dir;

    RealTimeLoop m_loop{10, 200};
    ManualManager m_timers;
    TlsStreamServer m_server{&m_loop};
    TextSink m_trace;
    int m_closed = 0;
    int m_connected = 0;
};

TestCredential* TlsServerTest::s_ca = nullptr;
TestCredential* TlsServerTest::s_server = nullptr;
TempDir* TlsServerTest::s_dir = nullptr;

// The server's suites that the installed library offers, in the server's order: a library
// built or configured without finite-field DHE knows only AES256-SHA.
static std::vector<std::string> OfferedServerCiphers()
{
    std::vector<std::string> offered;
    for (const char* name : {"DHE-RSA-AES256-SHA", "AES256-SHA"}) {
        SSL_CTX* probe = SSL_CTX_new(TLS_method());
        if (probe && SSL_CTX_set_cipher_list(probe, name) == 1)
            offered.push_back(name);
        SSL_CTX_free(probe);
    }
    ERR_clear_error();
    return offered;
}

TEST_F(TlsServerTest, HandshakeWithoutClientCertificateThenQueuedBytesFlow)
{
    TlsTestPeer peer;
    TlsServer* connection = Accept(peer);
    ASSERT_EQ(4, connection->write_socket("abcd", 4)) << "queued before the handshake";
    ASSERT_EQ(1, Handshake(peer, connection));
    EXPECT_EQ(1, m_connected);
    const std::vector<std::string> offered = OfferedServerCiphers();
    ASSERT_FALSE(offered.empty());
    EXPECT_EQ(offered.front(), SSL_get_cipher_name(peer.ssl)) << "the first suite both know";
    EXPECT_EQ(TLS1_VERSION, SSL_version(peer.ssl));
    EXPECT_NE(std::string::npos, m_trace.text.find("Client didn't provide a certificate\n"));
    std::string got;
    m_loop.RunUntil([&] {
        got += peer.ReadAvailable();
        return got.size() >= 4;
    });
    EXPECT_EQ("abcd", got);
}

TEST_F(TlsServerTest, RecordLargerThanABufferArrivesInOrderedBuffers)
{
    TlsTestPeer peer;
    TlsServer* connection = Accept(peer);
    ASSERT_EQ(1, Handshake(peer, connection));
    std::string data;
    for (int i = 0; i < 4000; ++i)
        data += static_cast<char>('a' + i % 26);
    ASSERT_TRUE(peer.Write(data));
    m_loop.RunUntil([&] { return connection->RxQueue().Count() >= 3; });
    std::vector<uint32_t> sizes;
    std::string joined;
    for (MssgBuf* buf = connection->RxQueue().Oldest(); buf;
         buf = connection->RxQueue().Newer(buf)) {
        sizes.push_back(buf->m_length);
        joined.append(reinterpret_cast<const char*>(buf->Data()), buf->m_length);
    }
    EXPECT_EQ((std::vector<uint32_t>{1628, 1628, 744}), sizes);
    EXPECT_EQ(data, joined);
}

// A peer faster than the connection's owner: reading stops once the queue is at its limit
// and a record is complete, and goes on as the owner takes; every byte arrives in order.
TEST_F(TlsServerTest, AFullReceiveQueueHoldsThePeerBackUntilTheOwnerTakes)
{
    TlsTestPeer peer;
    TlsServer* connection = Accept(peer);
    ASSERT_EQ(1, Handshake(peer, connection));
    connection->m_rx_limit = 8;
    std::string text(2 << 20, '\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>((i * 7 + i / 4096) & 0xff);
    constexpr size_t kChunk = 4096;  // one record each: three buffers
    size_t sent = 0;
    uint32_t most = 0;
    auto push = [&] {
        while (sent < text.size()) {
            const int n =
                SSL_write(peer.ssl, text.data() + sent, int(std::min(kChunk, text.size() - sent)));
            if (n <= 0)
                break;  // the socket is full: the same bytes again next time
            sent += size_t(n);
        }
        most = std::max(most, connection->RxQueue().Count());
    };
    m_loop.RunUntil([&] {
        push();
        return connection->IsReadSuspended();
    });
    ASSERT_TRUE(connection->IsReadSuspended());
    // A few more passes: nothing more is read.
    const uint32_t queued = connection->RxQueue().Count();
    int passes = 0;
    m_loop.RunUntil([&] {
        push();
        return ++passes >= 5;
    });
    EXPECT_EQ(queued, connection->RxQueue().Count());
    EXPECT_LT(sent, text.size()) << "the peer was not held back";

    std::string got;
    char chunk[1000];
    while (got.size() < text.size()) {
        auto ready = [&] {
            return connection->IsReadSuspended() ||
                   (sent == text.size() && connection->RxQueue().Count() > 0);
        };
        m_loop.RunUntil([&] {
            push();
            return ready();
        });
        ASSERT_TRUE(ready()) << got.size() << " of " << text.size();
        for (int n; (n = connection->read_data(chunk, sizeof chunk)) > 0;)
            got.append(chunk, size_t(n));
        EXPECT_FALSE(connection->IsReadSuspended());
    }
    EXPECT_TRUE(got == text);
    EXPECT_LE(most, 8u + 2u);
    EXPECT_EQ(0, m_closed);
}

TEST_F(TlsServerTest, PeerCloseNotifyEndsTheSession)
{
    TlsTestPeer peer;
    TlsServer* connection = Accept(peer);
    ASSERT_EQ(1, Handshake(peer, connection));
    SSL_shutdown(peer.ssl);
    m_loop.RunUntil([&] { return m_closed > 0; });
    EXPECT_EQ(1, m_closed);
    EXPECT_NE(std::string::npos, m_trace.text.find("Tls client shutdown\n"));
}

// A write that fails for good ends the session and closes the stream, instead of keeping
// its buffer and the write interest for ever.
TEST_F(TlsServerTest, FailedWriteEndsTheSession)
{
    LogCapture log;
    TlsTestPeer peer;
    TlsServer* connection = Accept(peer);
    ASSERT_EQ(1, Handshake(peer, connection));
    peer.CloseClient();
    ASSERT_EQ(5, connection->write_socket("hello", 5));
    connection->write();
    EXPECT_TRUE(connection->IsClosing());
    EXPECT_TRUE(log.Has("2:Tls write error\n")) << log.Text();
    m_loop.RunUntil([&] { return m_closed > 0; });
    EXPECT_EQ(1, m_closed);
}

TEST_F(TlsServerTest, SilentPeerIsShutDownTwelveSecondsAfterTheFirstStep)
{
    FakeTick tick(5000);
    TlsTestPeer peer;
    TlsServer* connection = Accept(peer);
    connection->read();  // the first step finds nothing to read
    EXPECT_TRUE(connection->GetHandshakeTimer().IsActive());
    tick.Advance(11999);
    m_timers.FireExpired();
    EXPECT_FALSE(connection->IsClosing());
    tick.Advance(1);
    m_timers.FireExpired();
    EXPECT_NE(std::string::npos, m_trace.text.find("Tls Handshake Timeout\n"));
    EXPECT_TRUE(connection->IsClosing());
    m_loop.RunUntil([&] { return m_closed > 0; });
}

// With tls_server_auth_client 1 a client certificate must pass the customer trust material;
// with 2 its common name must also be the expected peer name (none is set here).
TEST_F(TlsServerTest, ClientCertificates)
{
    TestCredential trusted("nms-1", s_ca, 7);
    TestCredential stranger("nms-2");
    TestCredential empty_name("", s_ca, 8);
    struct Case {
        long auth;
        const TestCredential* credential;
        bool established;
    };
    const Case cases[] = {
        {1, &trusted, true},  {1, &stranger, false},  {0, &stranger, true},
        {2, &trusted, false}, {2, &empty_name, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.auth) + " " + std::to_string(&c - cases));
        TlsParams().SetValue("tls_server_auth_client", ParamValue::Integer(c.auth));
        m_closed = 0;
        m_connected = 0;
        TlsTestPeer peer(c.credential);
        TlsServer* connection = Accept(peer);
        Handshake(peer, connection);
        // A refusal after the handshake (peer name) closes the stream in the next passes.
        m_loop.RunUntil([&] { return m_closed > 0 || (m_connected > 0 && peer.Step() == 1); });
        EXPECT_EQ(c.established, m_closed == 0) << m_trace.Take();
        if (m_closed == 0)
            connection->close();
    }
}

// A unit brought into its network holds a certificate its authority signed with SHA-1: the
// context takes it whatever level a fresh library context starts at.
TEST(TlsCommonTest, ContextTakesACertificateAnAuthoritySigned)
{
    TempDir dir;
    TestCredential authority("Hub CA");
    TestCredential unit("DID_6", &authority, 11);
    TestCredential before("DID_7");
    WriteStores(dir, before);
    string error;
    ASSERT_TRUE(CreateContextFrom(dir, error));
    // The level a new library context has.
    SSL_CTX_set_security_level(TlsContext(), 1);
    WriteStores(dir, unit);
    ASSERT_TRUE(CreateContextFrom(dir, error)) << error.Text();
    X509* held = SSL_CTX_get0_certificate(TlsContext());
    ASSERT_NE(nullptr, held);
    EXPECT_EQ(0, X509_cmp(held, unit.cert)) << error.Text();
    EXPECT_EQ(nullptr, strstr(error.Text() ? error.Text() : "", "Rsaif Error: ")) << error.Text();
}

TEST(TlsCommonTest, ContextNeedsTheKeyButNotTheCertificate)
{
    TempDir dir;
    TestCredential credential("DID_5");
    WriteStores(dir, credential);
    string error;
    ASSERT_TRUE(CreateContextFrom(dir, error)) << error.Text();
    SSL_CTX* context = TlsContext();
    ASSERT_NE(nullptr, context);
    // A second call keeps the context; a missing certificate file alone does not fail it.
    EXPECT_TRUE(
        TlsCommon::CreateContext((dir / "key.txt").c_str(), (dir / "missing-cert").c_str(), error));
    EXPECT_EQ(context, TlsContext());
    EXPECT_NE(nullptr, strstr(error.Text() ? error.Text() : "", "Rsaif Error: ")) << "collected";
    EXPECT_FALSE(
        TlsCommon::CreateContext((dir / "missing-key").c_str(), (dir / "cert.txt").c_str(), error));
    EXPECT_NE(nullptr, strstr(error.Text() ? error.Text() : "", "Rsaif Error: "));
    EXPECT_EQ(context, TlsContext());
    STACK_OF(SSL_CIPHER)* ciphers = SSL_CTX_get_ciphers(context);
    std::string names;
    for (int i = 0; i < sk_SSL_CIPHER_num(ciphers); ++i)
        names += std::string(i ? ":" : "") + SSL_CIPHER_get_name(sk_SSL_CIPHER_value(ciphers, i));
    // Forward-secret AES-GCM first, the TLS 1.0 suites last.
    std::string legacy;
    for (const std::string& name : OfferedServerCiphers())
        legacy += ":" + name;
    ASSERT_GT(names.size(), legacy.size());
    EXPECT_EQ(legacy, names.substr(names.size() - legacy.size())) << names;
    EXPECT_LT(names.find("ECDHE-RSA-AES256-GCM-SHA384"), names.find(legacy)) << names;
    EXPECT_EQ(std::string::npos, names.find("CBC3")) << names;
    EXPECT_EQ(TLS1_VERSION, SSL_CTX_get_min_proto_version(context));
    EXPECT_EQ(0, SSL_CTX_get_max_proto_version(context));
    EXPECT_NE(0u, SSL_CTX_get_options(context) & SSL_OP_NO_SSLv3);
    EXPECT_NE(0u, SSL_CTX_get_options(context) & SSL_OP_CIPHER_SERVER_PREFERENCE);
    EXPECT_EQ(0, SSL_CTX_get_security_level(context));
}

// The lock bookkeeping is off at start, turns on once (a second enable is refused) and off.
TEST(TlsCommonTest, ThreadSafetyTurnsOnOnceAndOff)
{
    EXPECT_FALSE(TlsCommon::IsThreadSafetyEnabled());
    EXPECT_TRUE(TlsCommon::EnableThreadSafety());
    EXPECT_TRUE(TlsCommon::IsThreadSafetyEnabled());
    EXPECT_FALSE(TlsCommon::EnableThreadSafety());
    EXPECT_TRUE(TlsCommon::IsThreadSafetyEnabled());
    TlsCommon::DisableThreadSafety();
    EXPECT_FALSE(TlsCommon::IsThreadSafetyEnabled());
    EXPECT_TRUE(TlsCommon::EnableThreadSafety());
    TlsCommon::DisableThreadSafety();
}

// Any open socket can carry a session, descriptor 0 too (a daemon without standard input
// gets it from accept); a negative one cannot. Without a peer certificate there are no key
// bits.
TEST(TlsCommonTest, AttachTakesDescriptorZero)
{
    struct Bare : TlsCommon {
        void HandshakeTimeout() override {}
    };
    TempDir dir;
    TestCredential credential("DID_5");
    WriteStores(dir, credential);
    string error;
    ASSERT_TRUE(CreateContextFrom(dir, error)) << error.Text();
    int pair[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
    int saved = dup(0);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(0, dup2(pair[0], 0));
    Bare tls;
    EXPECT_EQ(-1, tls.PeerKeyBits());
    bool attached = tls.Attach(0);
    EXPECT_EQ(-1, tls.PeerKeyBits());
    tls.EndSession();
    dup2(saved, 0);
    close(saved);
    close(pair[0]);
    close(pair[1]);
    EXPECT_TRUE(attached);
    EXPECT_FALSE(tls.Attach(-1));
}

// The highest version both sides speak; "tls_min_version" refuses older peers.
TEST_F(TlsServerTest, NegotiatesTheHighestCommonVersionAboveTheMinimum)
{
    struct Case {
        long min_version;  // tls_min_version
        int client_max;
        int version;  // negotiated, 0 when refused
    };
    const Case cases[] = {
        {10, TLS1_VERSION, TLS1_VERSION},     {10, TLS1_2_VERSION, TLS1_2_VERSION},
        {10, TLS1_3_VERSION, TLS1_3_VERSION}, {12, TLS1_VERSION, 0},
        {12, TLS1_2_VERSION, TLS1_2_VERSION}, {13, TLS1_2_VERSION, 0},
    };
    for (const Case& c : cases) {
        TlsParams().SetValue("tls_min_version", ParamValue::Integer(c.min_version));
        m_closed = 0;
        TlsTestPeer peer;
        SSL_set_max_proto_version(peer.ssl, c.client_max);
        SSL_set_cipher_list(peer.ssl, "DEFAULT@SECLEVEL=0");
        TlsServer* connection = Accept(peer);
        int step = Handshake(peer, connection);
        if (c.version == 0) {
            EXPECT_NE(1, step) << c.min_version << " " << c.client_max;
        } else {
            ASSERT_EQ(1, step) << c.min_version << " " << c.client_max;
            EXPECT_EQ(c.version, SSL_version(peer.ssl));
            if (c.version == TLS1_2_VERSION) {
                EXPECT_EQ(std::string("ECDHE-RSA-AES256-GCM-SHA384"),
                          SSL_get_cipher_name(peer.ssl));
            }
            connection->shutdown();
        }
        m_loop.RunUntil([&] { return m_closed > 0; });
    }
    TlsParams().Reset();
}

TEST(TlsConsoleTest, Words)
{
    ConsoleSink session;
    auto run = [](ConsoleSink& sink, const char* line) {
        return sink.Run(TlsConsoleCommand, nullptr, line);
    };
    EXPECT_EQ("Usage: params|debug [level|on|off]\n", run(session, "tls"));
    EXPECT_EQ("Usage: params|debug [level|on|off]\n", run(session, "tls debug"));
    EXPECT_EQ("Enabling tls Debug output (DebugLevel:5)\n", run(session, "tls debug 5"));
    session.text.clear();
    TracePrintf(&TlsTrace(), 5, "five\n");
    TracePrintf(&TlsTrace(), 6, "six\n");
    EXPECT_EQ("five\n", session.text);
    EXPECT_EQ("Enabling tls Debug output (DebugLevel:3)\n", run(session, "tls debug ON"));
    EXPECT_EQ("Quenching Tls Debug output\n", run(session, "tls debug Off"));
    EXPECT_EQ(nullptr, TlsTrace().FindMember(&session));

    // Changing a parameter needs the admin level; showing it does not.
    ConsoleSink user(Console::kLevelUser);
    EXPECT_EQ("Usage: params|debug [level|on|off]\n",
              run(user, "tls params set tls_server_auth_client 2"));
    EXPECT_EQ(0, TlsServerAuthClient());
    run(session, "tls params set tls_server_auth_client 2");
    EXPECT_EQ(2, TlsServerAuthClient());
    TlsParams().Reset();
}

}  // namespace
}  // namespace Corvane
