// The management message handlers of a connection: which types answer what, the checks
// before a handler acts (decoding, the session's level, the DID), and what reaches the stack
// manager. The connection's answers are taken from its send path; the stack manager is a
// recording stand-in.
#include <gtest/gtest.h>
#include <cmath>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "config/Options.h"
#include "console/Command.h"
#include "config/PVDID.h"
#include "messages/CXDR.h"
#include "messages/ModemControlMsgs.h"
#include "messages/ModemParamsMsg.h"
#include "messages/NmsNRDMeshDebugRequestMsg.h"
#include "messages/NmsInfoRequestDataMsg.h"
#include "messages/OduControlMsgs.h"
#include "messages/OptionsDataMsg.h"
#include "messages/ServiceActionRequest.h"
#include "messages/TransmitControlMsgs.h"
#include "mgmt/MncStackAccess.h"
#include "mgmt/SorvikNmsTlsStreamServer.h"
#include "mgmt/TlsCommon.h"
#include "mgmt/packages/test/SessionMessages.h"
#include "mgmt/test/TlsTestPeer.h"
#include "runtime/test/LogCapture.h"
#include "runtime/test/TempDir.h"

namespace Corvane {
namespace {

using testing_support::StoreFileText;
using testing_support::TestCredential;
using testing_support::WriteText;

const uint32_t kDid = 0x01020304;

// The stack manager's side, recorded.
class RecordingAccess : public MncStackAccess {
public:
    Options* GetOptions(SorvikStackMgr*, bool file_options) override
    {
        return file_options ? &file : &running;
    }
    void OnRxOptionsPackage(SorvikStackMgr*, Options* options, bool* written) override
    {
        calls.push_back("options");
        stored = options->Format(false).Text();
        *written = write_ok;
    }
    void OSLevelReset(SorvikStackMgr*) override { calls.push_back("os"); }
    void ServiceLevelReset(SorvikStackMgr*) override { calls.push_back("service"); }
    void RestartWithBeam(SorvikStackMgr*) override { calls.push_back("beam"); }
    bool ControlService(const char* service, const char* action, string& error) override
    {
        calls.push_back(std::string("service ") + service + " " + action);
        error = "should be cleared";
        return true;
    }
    std::vector<std::string> calls;
    std::string stored;
    bool write_ok = true;
    Options file;
    Options running;
};

// A connection whose answers land in a list instead of the TLS stream.
class TestClient : public SorvikNmsTlsStreamClient {
public:
    TestClient(int fd, SorvikNmsTlsStreamServer* server, uint32_t level)
        : SorvikNmsTlsStreamClient(fd, server, 1)
    {
        m_authenticated = true;
        m_level = level;
    }
    bool SendMessage(Message* message, bool delete_after) override
    {
        uint8_t* bytes = nullptr;
        uint32_t length = 0;
        EXPECT_TRUE(message->EncodeAlloc(&bytes, &length, false));
        sent.emplace_back(bytes, bytes + length);
        free(bytes);
        if (delete_after)
            delete message;
        return true;
    }
    void close_socket() override { ++closed; }
    std::vector<int32_t> RegisteredTypes() const
    {
        std::vector<int32_t> types;
        for (const CbkRegistration& entry : m_registry)
            types.push_back(entry.type);
        return types;
    }
    std::vector<std::vector<uint8_t>> sent;
    int closed = 0;
};

std::vector<uint8_t> Encode(Message& message)
{
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    EXPECT_TRUE(message.EncodeAlloc(&bytes, &length, false));
    std::vector<uint8_t> out(bytes, bytes + length);
    free(bytes);
    return out;
}

std::vector<uint8_t> Encode(Message&& message)
{
    return Encode(message);
}

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<uint8_t>(w >> shift));
    return out;
}

class HandlerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        signal(SIGPIPE, SIG_IGN);
        s_credential = new TestCredential("DID_1");
        s_dir = new TempDir();
        WriteText(*s_dir / "key.txt", StoreFileText("key", s_credential->KeyPem()));
        WriteText(*s_dir / "cert.txt", StoreFileText("cert", s_credential->CertPem()));
        string error;
        ASSERT_TRUE(TlsCommon::CreateContext((*s_dir / "key.txt").c_str(),
                                             (*s_dir / "cert.txt").c_str(), error));
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        delete s_credential;
    }
    void SetUp() override
    {
        m_old_did = GetDeviceDID();
        SetDeviceDID(PVDID(kDid));
        m_old_access = SetMncStackAccess(&m_access);
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, m_fds));
        m_server.reset(new SorvikNmsTlsStreamServer(0, Manager(), nullptr));
    }
    void TearDown() override
    {
        m_client.reset();
        m_server.reset();
        close(m_fds[1]);
        SetMncStackAccess(m_old_access);
        SetDeviceDID(m_old_did);
    }
    static SorvikStackMgr* Manager()
    {
        static int stand_in;
        return reinterpret_cast<SorvikStackMgr*>(&stand_in);
    }
    TestClient& Client(uint32_t level = Console::kLevelAdmin)
    {
        m_client.reset(new TestClient(m_fds[0], m_server.get(), level));
        return *m_client;
    }
    // The answers to one body.
    std::vector<std::vector<uint8_t>> Send(const std::vector<uint8_t>& body)
    {
        m_client->sent.clear();
        m_client->Dispatch(body.data(), static_cast<uint32_t>(body.size()));
        return m_client->sent;
    }

    static TestCredential* s_credential;
    static TempDir* s_dir;
    RecordingAccess m_access;
    MncStackAccess* m_old_access = nullptr;
    PVDID m_old_did;
    int m_fds[2] = {-1, -1};
    std::unique_ptr<SorvikNmsTlsStreamServer> m_server;
    std::unique_ptr<TestClient> m_client;
};

TestCredential* HandlerTest::s_credential = nullptr;
TempDir* HandlerTest::s_dir = nullptr;

// Requests and the exact answer bytes (none: no answer).
TEST_F(HandlerTest, AnswersByType)
{
    Client();
    struct Case {
        const char* name;
        std::vector<uint8_t> body;
        std::vector<std::vector<uint8_t>> answers;
    };
    const Case cases[] = {
        {"status", Words({2}), {Encode(ModemParamsMsg(Words({1}).data(), 4))}},
        {"ignored 1", Words({1}), {}},
        {"ignored 54", Words({54, 0, 0}), {}},
        {"ignored 181", Words({181}), {}},
        {"ignored 1351", Words({1351}), {}},
        {"not registered", Words({62}), {}},
        {"odu power word 2", Words({176, 2, 1}), {Words({177, 0})}},
        {"odu power rx", Words({176, 0, 1}), {Words({177, 1})}},
        {"odu 10 MHz tx", Words({179, 1, 0}), {Words({180, 1})}},
        {"odu 10 MHz word 5", Words({179, 5, 0}), {Words({180, 0})}},
        {"enable rx", Words({5}), {Words({17, 1})}},
        {"disable rx", Words({6}), {Words({18, 1})}},
        {"enable tx", Words({3}), {}},
        {"cw", Words({171, 0}), {Words({172, 1})}},
        {"modulate", Words({173, 0}), {Words({174, 1})}},
        {"symbol rate", Words({361, 5000000}), {Words({362, 1})}},
        {"offline", Words({65}), {Words({66, 1})}},
        {"pointing", Words({170, 0}), {}},
        {"frequency 12.5", Words({308, 0x41480000}), {Words({356, 1})}},
        {"frequency negative", Words({308, 0xC1480000}), {Words({356, 0})}},
        {"frequency NaN", Words({308, 0x7FC00000}), {Words({356, 0})}},
        {"frequency too large", Words({308, 0x45863F00}), {Words({356, 0})}},
        {"service",
         Encode(ServiceActionRequest(string("sshd"), string("start"))),
         {Encode(ServiceActionResponse(true, string("")))}},
        {"query", Words({117}), {Words({118, 0})}},
        {"notification status", Words({395}), {Words({397, 2, 30, 1, 74, 0})}},
        {"truncated reset", Words({151, kDid}), {}},
        // Without a program's access the peer debugging is not offered (status 1).
        {"mesh debug",
         Encode(NmsNRDMeshDebugRequestMsg(kDid, 5, 0x0a000001, 7, true)),
         {Encode(NmsNRDMeshDebugRspMsg(kDid, 5, false, 1))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.answers, Send(c.body));
    }
    // An information request nobody provides: result 1, no entries, its words echoed.
    std::vector<std::vector<uint8_t>> info =
        Send(Encode(NmsInfoRequestDataMsg(1, 2, 48, 7, 3, 4, true, 5)));
    ASSERT_EQ(1u, info.size());
    NmsInfoRequestRspMsg answer(info[0].data(), static_cast<uint32_t>(info[0].size()));
    EXPECT_EQ(1, answer.GetStatus());
    EXPECT_EQ(48, answer.GetRequestType());
    EXPECT_EQ(7, answer.GetCorrelation());
    EXPECT_EQ(nullptr, answer.GetEntries());
}

TEST_F(HandlerTest, FrequencyLimits)
{
    struct Case {
        float mhz;
        bool ok;
        uint32_t hz;
    };
    const Case cases[] = {
        {12.5f, true, 12500000u}, {0.0f, true, 0u},    {4294.9670f, true, 4294966796u},
        {4294.9678f, false, 0},   {-0.001f, false, 0}, {INFINITY, false, 0},
        {NAN, false, 0},
    };
    for (const Case& c : cases) {
        uint32_t hz = 0;
        EXPECT_EQ(c.ok, SorvikNmsTlsStreamClient::FrequencyToHz(c.mhz, &hz)) << c.mhz;
        if (c.ok) {
            EXPECT_EQ(c.hz, hz) << c.mhz;
        }
    }
}

TEST_F(HandlerTest, ChecksBeforeActing)
{
    LogCapture log;
    Client();
    EXPECT_TRUE(Send(Words({62})).empty());
    EXPECT_TRUE(log.Has("1:NmsTlsStreamClient: XdrMsgHandler_base::ProcessData -- msg type 62 not "
                        "registered\n") ||
                log.Has("1:sorvik: XdrMsgHandler_base::ProcessData -- msg type 62 not "
                        "registered\n"));
    // A body that stops short is dropped before any handler acts.
    Send(Words({151, kDid}));
    EXPECT_TRUE(log.Has("1:SorvikNmsTlsStreamClient: undecodable message type 151\n"));
    Send(Words({308}));
    EXPECT_TRUE(log.Has("1:SorvikNmsTlsStreamClient: undecodable message type 308\n"));
    EXPECT_TRUE(m_access.calls.empty());

    // The DID and the reset levels.
    Send(Words({151, kDid + 1, 2}));
    EXPECT_TRUE(log.Has("print:Incorrect DID in ProcessVariableResetRequestMsg: expected:16909060 "
                        "got:16909061\n"));
    EXPECT_TRUE(m_access.calls.empty());
    Send(Words({151, kDid, 3}));
    EXPECT_TRUE(log.Has("print:ProcessVariableResetRequestMsg: no action for level == 3\n"));
    for (uint32_t level : {0u, 1u, 2u})
        EXPECT_TRUE(Send(Words({151, kDid, level})).empty());
    EXPECT_EQ((std::vector<std::string>{"beam", "service", "os"}), m_access.calls);

    // The modem reset reboots and closes, without an answer.
    m_access.calls.clear();
    EXPECT_TRUE(Send(Words({7})).empty());
    EXPECT_EQ(std::vector<std::string>{"os"}, m_access.calls);
    EXPECT_EQ(1, m_client->closed);
}

TEST_F(HandlerTest, BelowAdminOnlyReadOnlyRequests)
{
    LogCapture log;
    Client(Console::kLevelUser);
    EXPECT_TRUE(Send(Words({151, kDid, 2})).empty());
    EXPECT_TRUE(Send(Words({7})).empty());
    EXPECT_TRUE(Send(Words({308, 0x41480000})).empty());
    EXPECT_TRUE(m_access.calls.empty());
    EXPECT_EQ(0, m_client->closed);
    EXPECT_TRUE(
        log.Has("1:SorvikNmsTlsStreamClient: message type 151 refused below admin level\n"));
    EXPECT_EQ(1u, Send(Words({2})).size());
    EXPECT_EQ(1u, Send(Words({600})).size());
    EXPECT_EQ(1u, Send(Words({160})).size());
}

// Below admin only the read-only types are answered; every other registered type is refused
// with its line, and nothing of it runs.
TEST_F(HandlerTest, EveryTypeBelowAdminByItsAccessRule)
{
    const int32_t read_only[] = {113, 117, 600, 2, 1, 395, 396, 160, 181, 54, 1351};
    const int32_t changing[] = {25,  27,  28,  151, 7,   158, 3,   4,   5,   6,  170, 308,
                                307, 171, 152, 65,  176, 179, 173, 950, 119, 67, 42,  361};
    Client(Console::kLevelUser);
    for (int32_t type : read_only) {
        LogCapture log;
        Send(Words({static_cast<uint32_t>(type)}));
        EXPECT_FALSE(log.HasPart("refused below admin level")) << type;
    }
    for (int32_t type : changing) {
        LogCapture log;
        m_access.calls.clear();
        EXPECT_TRUE(Send(Words({static_cast<uint32_t>(type)})).empty()) << type;
        EXPECT_TRUE(log.Has("1:SorvikNmsTlsStreamClient: message type " + std::to_string(type) +
                            " refused below admin level\n"))
            << type;
        EXPECT_TRUE(m_access.calls.empty()) << type;
    }
    EXPECT_EQ(0, m_client->closed);
}

TEST_F(HandlerTest, OptionsDownloadAndUpload)
{
    Client();
    ASSERT_TRUE(m_access.file.Parse("[NMS]\nserver_ip = 10.0.0.1\n", true));
    OptionsDataMsg download;
    download.SetText("[A]\nkey = value # comment\n");
    EXPECT_EQ(std::vector<std::vector<uint8_t>>{Words({26, 3})}, Send(Encode(download)));
    EXPECT_EQ("[A]\n\tkey = value\n\n", m_access.stored);
    m_access.write_ok = false;
    EXPECT_EQ(std::vector<std::vector<uint8_t>>{Words({26, 4})}, Send(Encode(download)));
    // Text that does not parse: nothing written, no answer.
    m_access.calls.clear();
    download.SetText("[A\nbroken");
    EXPECT_TRUE(Send(Encode(download)).empty());
    EXPECT_TRUE(m_access.calls.empty());

    std::vector<std::vector<uint8_t>> upload = Send(Words({27}));
    ASSERT_EQ(1u, upload.size());
    OptionsDataMsg text(upload[0].data(), static_cast<uint32_t>(upload[0].size()));
    EXPECT_STREQ("[NMS]\nserver_ip = 10.0.0.1\n", text.GetText());
}

TEST_F(HandlerTest, CaMessagesNeedAStackManager)
{
    LogCapture log;
    m_server.reset(new SorvikNmsTlsStreamServer(0, nullptr, nullptr));
    Client();
    std::vector<uint8_t> hello = Words({950, 3, 9, 0});
    EXPECT_TRUE(Send(hello).empty());
    EXPECT_TRUE(log.Has("0:SorvikNmsTlsStreamClient::ProcessCCDPMsg(), stackcfg==NULL\n"));
    // Geographic location and mesh debug answer all the same.
    EXPECT_EQ(std::vector<std::vector<uint8_t>>{Words({68, 0})},
              Send(Words({67, 0x41200000, 0x41200000})));
}

// Package sessions inside type 28: the default credential 27182 is taken, another refused;
// the completion goes back as a type-28 answer on the connection.
TEST_F(HandlerTest, PackageSessionsOverTheConnection)
{
    LogCapture log;
    Client();
    auto wrapped = [](const std::vector<uint8_t>& session) {
        std::vector<uint8_t> body = Words({28, static_cast<uint32_t>(session.size())});
        body.insert(body.end(), session.begin(), session.end());
        body.resize(8 + (session.size() + 3) / 4 * 4);
        return body;
    };
    using namespace MCAST;
    EXPECT_TRUE(
        Send(wrapped(Announce(kAnnounceAddresses, 3, 0x3B9D, 3, {0, 0}, "pkg", 27183))).empty());
    EXPECT_TRUE(Send(wrapped(DataMsg(3, 0, "abc"))).empty());
    EXPECT_TRUE(Send(wrapped(EndMsg(3))).empty());

    EXPECT_TRUE(
        Send(wrapped(Announce(kAnnounceAddresses, 1, 0x3B9D, 3, {0, 0}, "pkg", 27182))).empty());
    EXPECT_TRUE(Send(wrapped(DataMsg(1, 0, "abc"))).empty());
    std::vector<std::vector<uint8_t>> answers = Send(wrapped(EndMsg(1)));
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ(Words({28, 8, 0x2210DDEE, 0x00010000}), answers[0]);
}

TEST_F(HandlerTest, RegistersThirtyFiveTypes)
{
    TestClient& client = Client();
    EXPECT_EQ(35u, client.RegisteredTypes().size());
    const int32_t order[] = {25,  27,  113, 117, 600, 28,  2,   1,   395, 396, 151, 7,
                             158, 3,   4,   5,   6,   170, 308, 307, 171, 152, 65,  1351,
                             176, 179, 160, 181, 173, 950, 119, 67,  42,  54,  361};
    EXPECT_EQ(std::vector<int32_t>(std::begin(order), std::end(order)), client.RegisteredTypes());
}

}  // namespace
}  // namespace Corvane
