// The link encryption of a remote and its hub end to end: on each side the link encryption
// layer (key target 0) above the session controller and the TRANSEC key-roll manager
// (targets 2 to 4) with recording TRANSEC controllers; the two controllers' lower layers
// hand every frame to the other side. Once in channel, packets cross both ways encrypted.
// One case runs on the real event loop and clock instead of the fake ones.
#include "crypto/linkenc/test/SessionFixtures.h"

#include "console/Command.h"
#include "crypto/SorvikKeyrollMgr.h"
#include "crypto/linkenc/EncLayer.h"
#include "crypto/linkenc/EncLayerConsole.h"
#include "hw/TransecCtrl.h"
#include "runtime/EventLoop.h"
#include "runtime/test/LoopDrivenManager.h"
#include "runtime/test/RealTimeLoop.h"

namespace Corvane {
namespace session_test {
namespace {

// The keys and validity bits a TRANSEC controller was given, slot by slot.
struct ControllerRecord {
    std::vector<uint8_t> keys[4];
    std::vector<uint8_t> acc_keys[4];
    int active = -1;
    bool active_valid = false;
    int active_acc = -1;
    bool valid[4] = {false, false, false, false};
    bool iv_valid[4] = {false, false, false, false};
};

// The key writes of either controller kind.
template <class Kind>
class Recording : public Kind {
public:
    bool SetKey(int slot, const uint8_t* key, uint32_t n) override
    {
        record.keys[slot].assign(key, key + n);
        return true;
    }
    bool SetAccKey(int slot, const uint8_t* key, uint32_t n) override
    {
        record.acc_keys[slot].assign(key, key + n);
        return true;
    }
    void Reset() override { record = ControllerRecord(); }
    ControllerRecord record;
};

class RecordingTx : public Recording<TransecCtrlTx> {
public:
    bool SetActiveKeyId(int slot) override { return record.active = slot, true; }
    bool SetActiveKeyValid(bool valid) override { return record.active_valid = valid, true; }
    bool SetActiveAccKeyId(int slot) override { return record.active_acc = slot, true; }
    bool SetActiveAccKeyValid(bool) override { return true; }
    bool SetIVKeyValid(int slot, bool valid) override { return record.iv_valid[slot] = valid, true; }
    bool SetIvSeed(const uint8_t*) override { return true; }
};

class RecordingRx : public Recording<TransecCtrlRx> {
public:
    bool SetKeyIdValid(int slot, bool valid) override { return record.valid[slot] = valid, true; }
    bool SetAccKeyIdValid(int, bool) override { return true; }
};

// What a side adds to the in-memory fixture: the real layer and manager.
struct LinkParts {
    explicit LinkParts(Side& side) : side(side)
    {
        EXPECT_TRUE(krm.Init(nullptr, side.my_did));
        krm.SetTransecCtrls(&tx, &rx1, nullptr);
        side.controller.SetKeyConsumer(Ctl::LINKENC_TX_UNICAST, &enc);
        for (int index = Ctl::TRANSEC_MASTER_TX_NETKEY; index <= Ctl::TRANSEC_MASTER_ACC_NETKEY;
             ++index)
            side.controller.SetKeyConsumer(index, &krm);
        // The encryption layer above the controller, the test's top above it.
        side.controller.SetUpper(&enc);
        enc.SetLower(&side.controller);
        enc.SetUpper(&side.top);
        enc.SetTxKeyMissingCallback(MakeCallback(&side.controller, &Ctl::need_open_channel));
        enc.SetRxKeyMissingCallback(
            MakeCallback(&side.controller, &Ctl::notify_decrypt_keynotfound));
    }
    ~LinkParts()
    {
        side.controller.SetUpper(&side.top);
        for (int index = 0; index < Ctl::kKeyTargets; ++index)
            side.controller.SetKeyConsumer(index, nullptr);
    }
    bool Load(int mode, bool layer_enabled)
    {
        // The layer first, as the stack manager reloads them.
        if (!side.Load(mode, -1, {{"enc_layer_enabled", layer_enabled ? "1" : "0"},
                                  {"link_algid", "509"}}))
            return false;
        return enc.Reload(side.group.get()) && side.controller.Reload(side.group.get());
    }
    std::string Enc(const std::string& words)
    {
        const std::string line = "enc " + words;
        std::vector<char> text(line.begin(), line.end());
        text.push_back('\0');
        std::vector<char*> argv;
        for (char* word = std::strtok(text.data(), " "); word; word = std::strtok(nullptr, " "))
            argv.push_back(word);
        side.session.Take();
        EncLayerCommand(&enc, &side.session, int(argv.size()), argv.data());
        return side.session.Take();
    }

    Side& side;
    EncLayer enc;
    SorvikKeyrollMgr krm;
    RecordingTx tx;
    RecordingRx rx1;
};

std::vector<uint8_t> ActiveKey(Keyring* ring)
{
    const EncryptionKey* key = ring ? ring->GetActiveKey() : nullptr;
    if (!key)
        return {};
    return std::vector<uint8_t>(key->GetData(), key->GetData() + key->GetLength());
}

class LinkLoopback : public PairTest {
protected:
    void SetUp() override
    {
        PairTest::SetUp();
        Console::ResetCommandTree();
        m_parts.reset(new LinkParts(*master));
        s_parts.reset(new LinkParts(*slave));
        m_parts->krm.GenerateTx();
        m_parts->krm.GenerateRx();
        m_parts->krm.GenerateAcc();
    }
    void TearDown() override
    {
        m_parts.reset();
        s_parts.reset();
        Console::ResetCommandTree();
        PairTest::TearDown();
    }
    // Sends n packets from one side's top through its layer; returns those that arrived,
    // which must be the packets sent.
    size_t SendPackets(LinkParts& from, LinkParts& to, int n)
    {
        const size_t before = to.side.top.received.size();
        for (int i = 0; i < n; ++i) {
            std::vector<uint8_t> packet(40 + i);
            for (size_t b = 0; b < packet.size(); ++b)
                packet[b] = uint8_t(i * 7 + b);
            const size_t arrived = to.side.top.received.size();
            EXPECT_TRUE(from.enc.PushDown(BytesFrame(packet)));
            Carry();
            if (to.side.top.received.size() > arrived) {
                EXPECT_EQ(packet, to.side.top.received.back());
            }
        }
        return to.side.top.received.size() - before;
    }
    std::unique_ptr<LinkParts> m_parts;
    std::unique_ptr<LinkParts> s_parts;
};

TEST_F(LinkLoopback, TransecAndLinkKeysReachTheRemoteAndPacketsCrossEncrypted)
{
    for (unsigned drop : {0u, 3u}) {
        SCOPED_TRACE(drop);
        TearDown();
        SetUp();
        ASSERT_TRUE(m_parts->Load(Ctl::MODE_TRANSEC_PLUS_LINKENC, true));
        ASSERT_TRUE(s_parts->Load(Ctl::MODE_TRANSEC_PLUS_LINKENC, true));
        drop_every = drop;
        // The first packet the remote tries to send finds no key and opens the channel.
        MssgBuf* first = BytesFrame({1, 2, 3, 4});
        EXPECT_FALSE(s_parts->enc.PushDown(first));
        MssgBuf::Release(first, "test");
        ASSERT_TRUE(Settle(120000)) << slave->Console("state") << master->Console("state");
        drop_every = 0;

        for (Side* side : {master.get(), slave.get()}) {
            const std::string state = side->Console("state");
            EXPECT_NE(std::string::npos, state.find("   Overall State: IN_CHANNEL\n")) << state;
            EXPECT_NE(std::string::npos, state.find("   Transec State: Up\n")) << state;
        }
        // The master's net keys: 2 in the remote's Rx ring, 3 in its Tx ring, 4 in ACC.
        SorvikKeyrollMgr& remote = s_parts->krm;
        SorvikKeyrollMgr& hub = m_parts->krm;
        ASSERT_FALSE(ActiveKey(hub.GetTxKeyRoll()).empty());
        EXPECT_EQ(ActiveKey(hub.GetTxKeyRoll()), ActiveKey(remote.GetRxKeyRoll()));
        EXPECT_EQ(ActiveKey(hub.GetRxKeyRoll()), ActiveKey(remote.GetTxKeyRoll()));
        EXPECT_EQ(ActiveKey(hub.GetAccKeyRoll()), ActiveKey(remote.GetAccKeyRoll()));
        // ... and its controllers got them.
        const int rx_active = remote.GetRxKeyRoll()->GetActiveIndex();
        const int tx_active = remote.GetTxKeyRoll()->GetActiveIndex();
        const int acc_active = remote.GetAccKeyRoll()->GetActiveIndex();
        EXPECT_EQ(ActiveKey(hub.GetTxKeyRoll()), s_parts->rx1.record.keys[rx_active]);
        EXPECT_TRUE(s_parts->rx1.record.valid[rx_active]);
        EXPECT_EQ(ActiveKey(hub.GetRxKeyRoll()), s_parts->tx.record.keys[tx_active]);
        EXPECT_EQ(tx_active, s_parts->tx.record.active);
        EXPECT_TRUE(s_parts->tx.record.active_valid);
        EXPECT_EQ(ActiveKey(hub.GetAccKeyRoll()), s_parts->tx.record.acc_keys[acc_active]);
        EXPECT_EQ(ActiveKey(hub.GetAccKeyRoll()), s_parts->rx1.record.acc_keys[acc_active]);
        EXPECT_EQ(acc_active, s_parts->tx.record.active_acc);

        // Link keys both ways, in CTR as the remote proposed.
        EXPECT_EQ(509, m_parts->enc.GetAlgorithm());
        EXPECT_EQ(509, s_parts->enc.GetAlgorithm());
        EXPECT_EQ(5u, SendPackets(*s_parts, *m_parts, 5));
        EXPECT_EQ(4u, SendPackets(*m_parts, *s_parts, 4));
        EXPECT_NE(std::string::npos, s_parts->Enc("stats").find("Encrypted = 5\n"));
        EXPECT_NE(std::string::npos, s_parts->Enc("stats").find("Decrypted = 4\n"));
        EXPECT_NE(std::string::npos, m_parts->Enc("stats").find("Decrypted = 5\n"));
    }
}

TEST_F(LinkLoopback, EveryModeByItsStateRule)
{
    const int modes[] = {Ctl::MODE_TRANSEC, Ctl::MODE_LINKENC, Ctl::MODE_FASTPATH,
                         Ctl::MODE_FASTPATH_PLUS_LINKENC};
    for (int mode : modes) {
        SCOPED_TRACE(mode);
        TearDown();
        SetUp();
        const bool link = mode == Ctl::MODE_LINKENC || mode == Ctl::MODE_FASTPATH_PLUS_LINKENC;
        ASSERT_TRUE(m_parts->Load(mode, link));
        ASSERT_TRUE(s_parts->Load(mode, link));
        slave->controller.need_open_channel();
        ASSERT_TRUE(Settle(120000)) << slave->Console("state");
        EXPECT_EQ(Ctl::kTransecUp, slave->controller.GetTransecState());
        if (mode != Ctl::MODE_LINKENC) {
            EXPECT_EQ(ActiveKey(m_parts->krm.GetTxKeyRoll()), ActiveKey(s_parts->krm.GetRxKeyRoll()));
        }
        if (mode == Ctl::MODE_FASTPATH) {
            // Fast path: the master's receive key arrives as IV keys.
            const int active = s_parts->krm.GetTxKeyRoll()->GetActiveIndex();
            ASSERT_GE(active, 0);
            EXPECT_TRUE(s_parts->tx.record.iv_valid[active]);
        }
        if (link) {
            EXPECT_EQ(3u, SendPackets(*s_parts, *m_parts, 3));
        }
    }
}

TEST_F(LinkLoopback, EncConsole)
{
    ASSERT_TRUE(m_parts->Load(Ctl::MODE_LINKENC, true));
    EXPECT_EQ("Usage: stats|params|key|debug [level|on|off]\n", m_parts->Enc(""));
    EXPECT_EQ("Usage: stats|params|key|debug [level|on|off]\n", m_parts->Enc("debug 1 2"));
    // Without an engine there are no rings to show.
    EXPECT_EQ("", m_parts->Enc("key"));
    EXPECT_NE(std::string::npos, m_parts->Enc("stats").find("CurrentEncryptor = \"none\""));
    EXPECT_EQ("Enabling Encryption debug output (DebugLevel:3)\n", m_parts->Enc("debug"));
    EXPECT_EQ("Quenching Encryption debug output\n", m_parts->Enc("debug Off"));
    // The static key never shows.
    ASSERT_TRUE(m_parts->enc.GetConfig().SetValue("enc_key", ParamValue("c2VjcmV0a2V5")));
    const std::string params = m_parts->Enc("params");
    EXPECT_EQ(std::string::npos, params.find("c2VjcmV0a2V5")) << params;
    EXPECT_NE(std::string::npos, params.find("enc_layer_enabled"));

    ASSERT_TRUE(s_parts->Load(Ctl::MODE_LINKENC, true));
    slave->controller.need_open_channel();
    ASSERT_TRUE(Settle(120000));
    const std::string keys = m_parts->Enc("key");
    EXPECT_EQ(0u, keys.find("\nTx key:\nKeyroll: active key = 0\nKey 0, VALID\nKey 1, VALID\n"))
        << keys;
    EXPECT_NE(std::string::npos, keys.find("\nRx key:\nKeyroll: active key = 0\n"));
}

// The same exchange on the real event loop and clock.
TEST(LinkLoopbackRealLoop, ReachesTheChannel)
{
    ASSERT_TRUE(TestPki::Get().Ok());
    RealTimeLoop loop(5, 4000);
    LoopDrivenManager timers(&loop, "link loopback");
    ManualTimers unused;
    Side master(kMasterDid, kSlaveDid, Ctl::PEER_MASTER, unused);
    Side slave(kSlaveDid, kMasterDid, Ctl::PEER_SLAVE, unused);
    master.controller.SetTimerGroup(&timers);
    slave.controller.SetTimerGroup(&timers);
    ASSERT_TRUE(TestPki::Get().LoadHost("master", "master", master.host));
    ASSERT_TRUE(TestPki::Get().LoadHost("slave", "slave", slave.host));
    ASSERT_TRUE(TestPki::Get().LoadChecker(master.checker));
    ASSERT_TRUE(TestPki::Get().LoadChecker(slave.checker));
    master.controller.set_host_cert(&master.host);
    slave.controller.set_host_cert(&slave.host);
    {
        LinkParts m(master), s(slave);
        m.krm.GenerateTx();
        m.krm.GenerateRx();
        m.krm.GenerateAcc();
        ASSERT_TRUE(m.Load(Ctl::MODE_TRANSEC_PLUS_LINKENC, true));
        ASSERT_TRUE(s.Load(Ctl::MODE_TRANSEC_PLUS_LINKENC, true));
        // The wires are carried from the loop's activity: a periodic timer of its own.
        Timer::CallbackPeriodicTimer carrier("carrier");
        struct Carrier {
            Side* a;
            Side* b;
            void Run(unsigned int, void*)
            {
                for (Side* from : {a, b}) {
                    Side* to = from == a ? b : a;
                    while (MssgBuf* buf = from->wire.Take())
                        if (!to->controller.PushUp(buf))
                            MssgBuf::Release(buf, "not taken");
                }
            }
        } carry{&master, &slave};
        carrier.m_callback = MakeCallback(&carry, &Carrier::Run);
        carrier.SetManager(&timers);
        carrier.Start(2);
        slave.controller.need_open_channel();
        loop.RunUntil([&] {
            return master.controller.GetOverallState() == Ctl::IN_CHANNEL &&
                   slave.controller.GetOverallState() == Ctl::IN_CHANNEL;
        });
        carrier.Deactivate();
        EXPECT_EQ(Ctl::IN_CHANNEL, slave.controller.GetOverallState()) << slave.Console("state");
        EXPECT_EQ(Ctl::IN_CHANNEL, master.controller.GetOverallState());
        EXPECT_EQ(ActiveKey(m.krm.GetAccKeyRoll()), ActiveKey(s.krm.GetAccKeyRoll()));
        Console::ResetCommandTree();
    }
}

}  // namespace
}  // namespace session_test
}  // namespace Corvane
