// Fixtures of the session controller tests: test certificates made once per test program by
// the openssl tool (a CA, a host certificate per side signed by it, a stranger's and a
// short-lived one), a side (controller, its credentials, in-memory key targets, a wire
// below it that keeps what is sent), and a pair of sides wired back to back on one fake
// clock, with an optional loss of every n-th frame.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/Options.h"
#include "console/test/MemorySession.h"
#include "crypto/KeyrollMgr.h"
#include "crypto/linkenc/V3EncryptionSessionController.h"
#include "messages/MssgBuf.h"
#include "net/core/test/PoolBooks.h"
#include "pki/CredentialSets.h"
#include "pki/KeyRecord.h"
#include "pki/RSAkey.h"
#include "pki/AsymLink.h"
#include "pki/RsaIf.h"
#include "runtime/ByteOrder.h"
#include "pki/test/OpenSslTool.h"
#include "runtime/Clock.h"
#include "runtime/test/FakeTick.h"
#include "runtime/test/TextSink.h"

namespace Corvane {
namespace session_test {

typedef V3EncryptionSessionController Ctl;

constexpr uint32_t kMasterDid = 1001;
constexpr uint32_t kSlaveDid = 1002;

// The test certificates, made once.
class TestPki {
public:
    static TestPki& Get()
    {
        // An object of the process, so that its directory of keys goes at exit.
        static TestPki pki;
        return pki;
    }

    // The PEM text of a made file ("ca.crt", "master.crt", "master.pem", ...).
    std::string Text(const std::string& name) const
    {
        std::vector<uint8_t> bytes = m_tool.ReadFile(name);
        return std::string(bytes.begin(), bytes.end());
    }
    bool Ok() const { return m_ok; }

    // Host credentials from "<name>.crt" and the key "<key>.pem".
    bool LoadHost(const std::string& name, const std::string& key, HostCert& host) const
    {
        RSAkey rsa;
        host.m_key.Clear();
        return host.m_certificate.LoadPem(Text(name + ".crt").c_str()) &&
               rsa.LoadPrivatePem(Text(key + ".pem").c_str()) &&
               host.m_key.FromRSAkey(kLocalPrivateKeyName, rsa);
    }
    bool LoadCert(const std::string& name, Certificate& certificate) const
    {
        return certificate.LoadPem(Text(name + ".crt").c_str());
    }
    // A checker trusting the test CA (or the stranger's CA).
    bool LoadChecker(CustomerCert& checker, const std::string& ca = "ca") const
    {
        Certificate root;
        checker.m_verifier.Reset();
        checker.m_loaded =
            root.LoadPem(Text(ca + ".crt").c_str()) && checker.m_verifier.AddTrusted(root);
        return checker.m_loaded;
    }

private:
    TestPki()
    {
        const std::string v3 = " -addext basicConstraints=critical,CA:true";
        m_ok = m_tool.Run("genrsa -traditional -out ca.pem 2048") &&
               m_tool.Run("genrsa -traditional -out master.pem 2048") &&
               m_tool.Run("genrsa -traditional -out slave.pem 2048") &&
               m_tool.Run("req -x509 -sha1 -new -key ca.pem -subj /CN=TestCA -days 60 -out ca.crt" +
                          v3) &&
               m_tool.Run("genrsa -traditional -out stranger_ca.pem 2048") &&
               m_tool.Run("req -x509 -sha1 -new -key stranger_ca.pem -subj /CN=OtherCA -days 60 "
                          "-out stranger_ca.crt" +
                          v3) &&
               Issue("master", "master", kMasterDid, "ca", 60) &&
               Issue("slave", "slave", kSlaveDid, "ca", 60) &&
               Issue("stranger", "slave", kSlaveDid, "stranger_ca", 60) &&
               Issue("short", "slave", kSlaveDid, "ca", 10);
    }
    // "<name>.crt" for CN=DID_<did> over the key "<key>.pem", signed by ca.
    bool Issue(const std::string& name, const std::string& key, uint32_t did, const std::string& ca,
               int days)
    {
        const std::string subject = "/CN=DID_" + std::to_string(did);
        return m_tool.Run("req -new -key " + key + ".pem -subj " + subject + " -out " + name +
                          ".csr") &&
               m_tool.Run("x509 -req -sha1 -in " + name + ".csr -CA " + ca + ".crt -CAkey " + ca +
                          ".pem -set_serial " + std::to_string(did * 100 + days) + " -days " +
                          std::to_string(days) + " -out " + name + ".crt");
    }

    testing_support::OpenSslTool m_tool;
    bool m_ok = false;
};

// A layer below the controller that keeps what is pushed down.
class Wire : public ::Protocol {
public:
    Wire() : ::Protocol("wire") {}
    ~Wire() override { Drain(); }
    bool PushDown(MssgBuf* buf) override
    {
        if (refuse)
            return false;
        sent.push_back(buf);
        return true;
    }
    bool CanPushDown(MssgBuf*) override { return !refuse; }
    MssgBuf* Take()
    {
        if (sent.empty())
            return nullptr;
        MssgBuf* buf = sent.front();
        sent.pop_front();
        return buf;
    }
    std::vector<uint8_t> TakeBytes()
    {
        MssgBuf* buf = Take();
        if (!buf)
            return {};
        std::vector<uint8_t> bytes(buf->Data(), buf->Data() + buf->m_length);
        MssgBuf::Release(buf, "wire");
        return bytes;
    }
    void Drain()
    {
        while (MssgBuf* buf = Take())
            MssgBuf::Release(buf, "wire");
    }

    std::deque<MssgBuf*> sent;
    bool refuse = false;
};

// A layer above the controller that keeps what comes up.
class Top : public ::Protocol {
public:
    Top() : ::Protocol("top") {}
    bool PushUp(MssgBuf* buf) override
    {
        received.push_back(std::vector<uint8_t>(buf->Data(), buf->Data() + buf->m_length));
        MssgBuf::Release(buf, "top");
        return true;
    }
    std::vector<std::vector<uint8_t>> received;
};

class ManualTimers : public Timer::Manager {
public:
    ManualTimers() : Manager("session test", 2) {}
    bool Reschedule() override { return true; }
};

// A recording TRANSEC listener.
struct Listener {
    void OnTransec(bool up) { calls.push_back(up); }
    std::vector<bool> calls;
};

// The type word and body of the first request in a sent frame.
inline int32_t FrameType(const std::vector<uint8_t>& frame)
{
    if (frame.size() < 10)
        return -1;
    return int32_t(uint32_t(frame[6]) << 24 | uint32_t(frame[7]) << 16 | uint32_t(frame[8]) << 8 |
                   frame[9]);
}

// In-memory rings that also take IV keys and record which apply operation ran.
class RecordingKeyrollMgr : public MemoryKeyrollMgr {
public:
    bool ApplyTx(const KeyRollCommandMssg& command) override { return Record("Tx", m_tx, command); }
    bool ApplyRx(const KeyRollCommandMssg& command) override { return Record("Rx", m_rx, command); }
    bool ApplyAcc(const KeyRollCommandMssg& command) override
    {
        return Record("Acc", m_acc, command);
    }
    bool ApplyIV(const KeyRollCommandMssg& command) override
    {
        if (m_iv.GetKeyLength() == 0)
            m_iv.SetUp(m_tx.GetKeyLength(), m_tx.GetKeyKind());
        return Record("IV", m_iv, command);
    }
    Keyring* GetIvKeyRoll() { return &m_iv; }

    std::vector<std::string> applied;

private:
    bool Record(const char* name, Keyring& ring, const KeyRollCommandMssg& command)
    {
        applied.push_back(name);
        return Apply(ring, command);
    }
    Keyring m_iv;
};

// One end of the link: the controller, its credentials and in-memory key targets.
struct Side {
    Side(uint32_t did, uint32_t peer_did, int role, ManualTimers& timers)
        : my_did(did), peer_did(peer_did), role(role)
    {
        string error;
        link.Init(508, 32, error, nullptr);
        transec.Init(507, 32, error, nullptr);
        controller.SetLower(&wire);
        wire.SetUpper(&controller);
        controller.SetUpper(&top);
        controller.SetTimerGroup(&timers);
        controller.SetKeyConsumer(Ctl::LINKENC_TX_UNICAST, &link);
        for (int index = Ctl::TRANSEC_MASTER_TX_NETKEY; index <= Ctl::TRANSEC_MASTER_ACC_NETKEY;
             ++index)
            controller.SetKeyConsumer(index, &transec);
        controller.SetCertChecker(&checker);
        controller.SetTransecListener(MakeCallback(&listener, &Listener::OnTransec).Get());
        controller.SetEventSender([this](uint32_t device, const char* text) {
            events.push_back(std::to_string(device) + ":" + text);
        });
        controller.Trace().AddMember(9, &trace);
    }

    // The [ENC] group of these values and Reload.
    bool Load(int mode, int auth = -1,
              const std::vector<std::pair<std::string, std::string>>& more = {})
    {
        group.reset(new Group("ENC"));
        group->SetValue("enc_enabled", "1");
        group->SetValue("enc_mode", std::to_string(mode).c_str());
        group->SetValue("peer_mode", std::to_string(role).c_str());
        group->SetValue("my_did", std::to_string(my_did).c_str());
        group->SetValue("peer_did", std::to_string(peer_did).c_str());
        if (auth >= 0)
            group->SetValue("auth_level_required", std::to_string(auth).c_str());
        for (const auto& kv : more)
            group->SetValue(kv.first.c_str(), kv.second.c_str());
        return controller.Reload(group.get());
    }
    // Sets a value and reloads the same group.
    bool Set(const char* key, const std::string& value)
    {
        group->SetValue(key, value.c_str());
        return controller.Reload(group.get());
    }
    // Master TRANSEC rings with keys.
    void PresetTransecKeys()
    {
        transec.GenerateTx();
        transec.GenerateRx();
        transec.GenerateAcc();
    }
    // Runs "encs <line>" and returns what it printed.
    std::string Console(const std::string& words)
    {
        const std::string line = "encs " + words;
        std::vector<char> text(line.begin(), line.end());
        text.push_back('\0');
        std::vector<char*> argv;
        for (char* word = std::strtok(text.data(), " "); word; word = std::strtok(nullptr, " "))
            argv.push_back(word);
        session.Take();
        controller.EncControlCommand(&session, int(argv.size()), argv.data());
        return session.Take();
    }

    uint32_t my_did;
    uint32_t peer_did;
    int role;
    Wire wire;
    Top top;
    Ctl controller;
    MemoryKeyrollMgr link;
    RecordingKeyrollMgr transec;
    HostCert host;
    CustomerCert checker;
    Listener listener;
    std::vector<std::string> events;
    TextSink trace;
    Console::MemorySession session;
    std::unique_ptr<Group> group;
};

// The time of day, ms: a fake clock set to it keeps the test certificates valid.
inline int64_t WallClockMs()
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    return int64_t(now.tv_sec) * 1000 + now.tv_usec / 1000;
}

// Runs the clock in 5 ms steps for up to ms, carrying frames, until done () holds.
template <class Carry, class Done>
bool RunClock(FakeTick& tick, ManualTimers& timers, uint32_t ms, Carry carry, Done done)
{
    for (uint32_t t = 0; t <= ms; t += 5) {
        carry();
        if (done())
            return true;
        tick.Advance(5);
        timers.FireExpired();
    }
    carry();
    return done();
}

// Both rings have the same active slot holding the same key.
inline bool SameActiveKey(Keyring* a, Keyring* b)
{
    if (!a || !b || a->GetActiveIndex() < 0 || a->GetActiveIndex() != b->GetActiveIndex())
        return false;
    const EncryptionKey* ka = a->GetActiveKey();
    const EncryptionKey* kb = b->GetActiveKey();
    return ka && kb && ka->GetLength() == kb->GetLength() &&
           std::memcmp(ka->GetData(), kb->GetData(), ka->GetLength()) == 0;
}

// Two sides back to back on one fake clock set to the real time of day (the certificates
// are valid now).
class PairTest : public PoolBooksTest {
protected:
    void SetUp() override
    {
        PoolBooksTest::SetUp();
        ASSERT_TRUE(TestPki::Get().Ok());
        master.reset(new Side(kMasterDid, kSlaveDid, Ctl::PEER_MASTER, timers));
        slave.reset(new Side(kSlaveDid, kMasterDid, Ctl::PEER_SLAVE, timers));
        ASSERT_TRUE(TestPki::Get().LoadHost("master", "master", master->host));
        ASSERT_TRUE(TestPki::Get().LoadHost("slave", "slave", slave->host));
        ASSERT_TRUE(TestPki::Get().LoadChecker(master->checker));
        ASSERT_TRUE(TestPki::Get().LoadChecker(slave->checker));
        master->controller.set_host_cert(&master->host);
        slave->controller.set_host_cert(&slave->host);
    }
    void TearDown() override
    {
        master.reset();
        slave.reset();
        PoolBooksTest::TearDown();
    }

    // Moves every frame sent by one side to the other; with drop_every n, every n-th frame
    // (counted over both directions) is lost.
    void Carry()
    {
        bool moved = true;
        while (moved) {
            moved = false;
            for (int i = 0; i < 2; ++i) {
                Side& from = i ? *slave : *master;
                Side& to = i ? *master : *slave;
                while (MssgBuf* buf = from.wire.Take()) {
                    moved = true;
                    ++frames;
                    if ((drop_every && frames % drop_every == 0) ||
                        (intercept && !intercept(from, buf))) {
                        MssgBuf::Release(buf, "lost");
                        continue;
                    }
                    if (!to.controller.PushUp(buf))
                        MssgBuf::Release(buf, "not taken");
                }
            }
        }
    }
    // Runs the clock in 5 ms steps for up to ms, carrying frames, until done () holds.
    template <class Done>
    bool RunUntil(uint32_t ms, Done done)
    {
        return RunClock(
            tick, timers, ms, [this] { Carry(); }, done);
    }
    // Master keys preset, both sides loaded in the mode, the slave asks, both in channel.
    void UpInMode(int mode)
    {
        master->PresetTransecKeys();
        ASSERT_TRUE(master->Load(mode));
        ASSERT_TRUE(slave->Load(mode));
        slave->controller.need_open_channel();
        ASSERT_TRUE(Settle());
    }
    // Runs until both sides are in channel and neither has anything left to send.
    bool Settle(uint32_t ms = 60000)
    {
        return RunUntil(ms, [this] {
            return BothInChannel() && !master->controller.IsRetxTimerRunning() &&
                   !slave->controller.IsRetxTimerRunning() &&
                   !master->controller.IsSendTimerRunning() &&
                   !slave->controller.IsSendTimerRunning();
        });
    }
    bool BothInChannel()
    {
        return master->controller.GetOverallState() == Ctl::IN_CHANNEL &&
               slave->controller.GetOverallState() == Ctl::IN_CHANNEL;
    }

    // The certificates are made first: the clock starts after their validity does.
    bool m_pki_made = TestPki::Get().Ok();
    FakeTick tick{1000, WallClockMs()};
    ManualTimers timers;
    std::unique_ptr<Side> master;
    std::unique_ptr<Side> slave;
    unsigned frames = 0;
    unsigned drop_every = 0;
    // Sees every frame before it is carried; false loses it.
    std::function<bool(Side& from, MssgBuf* buf)> intercept;
};

// A frame of the session-control side channel holding the request.
inline MssgBuf* ControlFrame(AsymLink::Request& request, uint32_t word = Ctl::kControlWord)
{
    MssgBuf* buf = MssgBuf::Allocate("test frame", MssgBuf::kDefaultHeadroom);
    uint8_t* header = buf->AddTrailer(Ctl::kHeaderLength);
    header[0] = 0x80;
    header[1] = 0x01;
    StoreBe32(header + 2, word);
    uint32_t n = request.Encode(buf->Data() + Ctl::kHeaderLength, buf->Tailroom());
    EXPECT_NE(0u, n);
    buf->AddTrailer(n);
    return buf;
}

inline MssgBuf* BytesFrame(const std::vector<uint8_t>& bytes)
{
    MssgBuf* buf = MssgBuf::Allocate("test frame", MssgBuf::kDefaultHeadroom);
    if (!bytes.empty())
        std::memcpy(buf->AddTrailer(uint32_t(bytes.size())), bytes.data(), bytes.size());
    return buf;
}

// A key-roll command sealed by the side "from" (its test key) for the side "to", under the
// identifiers "to" expects now.
inline MssgBuf* SealedFrame(const std::string& from_key, Side& to,
                            AsymLink::V3KeyrollPayload& payload)
{
    RsaIf own, peer;
    KeyRecord record;
    RSAkey rsa;
    EXPECT_TRUE(rsa.LoadPrivatePem(TestPki::Get().Text(from_key + ".pem").c_str()));
    EXPECT_TRUE(record.FromRSAkey("k", rsa));
    EXPECT_TRUE(record.ApplyTo(own));
    string error;
    EXPECT_TRUE(ImportCertPublicKey(peer, to.host.m_certificate, error)) << error.Text();
    payload.m_tx_session = to.controller.GetPeerTxSessionId();
    payload.m_peer_rx_session = to.controller.GetRxSessionId();
    AsymLink::V3_Keyroll_Command command;
    EXPECT_TRUE(command.Seal(&own, &peer, &payload, nullptr, nullptr, error)) << error.Text();
    return ControlFrame(command);
}

}  // namespace session_test
}  // namespace Corvane
