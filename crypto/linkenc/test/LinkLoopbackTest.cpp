// The link encryption of a remote and its hub end to end: on each side the link encryption
// layer (key target 0) above the session controller and the TRANSEC key-roll manager
// (targets 2 to 4) with recording TRANSEC controllers; the two controllers' lower layers
// hand every frame to the other side. Once in channel, packets cross both ways encrypted.
// One case runs on the real event loop and clock instead of the fake ones.
#include "crypto/linkenc/test/SessionFixtures.h"

#include "console/Command.h"
#include "console/test/MemorySession.h"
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
    // The index is the key's slot in its ring. A later write to a slot replaces the earlier bytes,
    // so the record shows the last key each slot was given, not a history.
    std::vector<uint8_t> keys[4];
    std::vector<uint8_t> acc_keys[4];
    // -1 stands for no slot chosen since construction or the last Reset(), which keeps that state
    // apart from a choice of slot 0.
    int active = -1;
    bool active_valid = false;
    int active_acc = -1;
    // Only the receive recorder writes valid and only the transmit recorder writes iv_valid; on
    // the other kind the array stays false.
    bool valid[4] = {false, false, false, false};
    bool iv_valid[4] = {false, false, false, false};
};

// The key writes of either controller kind.
template <class Kind>
class Recording : public Kind {
public:
    // Copies the n bytes, so a test can compare them after the caller's buffer is gone. The slot
    // indexes an array of four and must lie in 0 to 3.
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
    // Forgets everything at once, so what a test reads was written after the last reset of the
    // controller.
    void Reset() override { record = ControllerRecord(); }
    ControllerRecord record;
};

// The transmit side works with one active slot at a time, so its record keeps an index and one
// validity flag next to the keys. Each setter reports success, so the manager never sees a
// controller failure here.
class RecordingTx : public Recording<TransecCtrlTx> {
public:
    // The comma operator stores the slot first and then yields true. Returning the assignment
    // alone would turn slot 0 into false, a reported failure.
    bool SetActiveKeyId(int slot) override { return record.active = slot, true; }
    bool SetActiveKeyValid(bool valid) override { return record.active_valid = valid, true; }
    bool SetActiveAccKeyId(int slot) override { return record.active_acc = slot, true; }
    // Accepted but not recorded: a test can see which ACC slot is active, not whether it was
    // marked valid.
    bool SetActiveAccKeyValid(bool) override { return true; }
    bool SetIVKeyValid(int slot, bool valid) override { return record.iv_valid[slot] = valid, true; }
    bool SetIvSeed(const uint8_t*) override { return true; }
};

// The receive side keeps a validity bit for each slot instead of one active index, so several
// slots can be valid together.
class RecordingRx : public Recording<TransecCtrlRx> {
public:
    bool SetKeyIdValid(int slot, bool valid) override { return record.valid[slot] = valid, true; }
    bool SetAccKeyIdValid(int, bool) override { return true; }
};

// What a side adds to the in-memory fixture: the real layer and manager.
struct LinkParts {
    // Rewires an existing side so that frames pass controller, enc and top in that order on the
    // way up and the reverse on the way down. The side keeps raw pointers to the members of this
    // object, so it must outlive the object and be unhooked by the destructor.
    explicit LinkParts(Side& side) : side(side)
    {
        EXPECT_TRUE(krm.Init(nullptr, side.my_did));
        krm.SetTransecCtrls(&tx, &rx1, nullptr);
        side.controller.SetKeyConsumer(Ctl::LINKENC_TX_UNICAST, &enc);
        // Both ends are included, so targets 2, 3 and 4 go to the manager; this relies on the
        // three constants being consecutive.
        for (int index = Ctl::TRANSEC_MASTER_TX_NETKEY; index <= Ctl::TRANSEC_MASTER_ACC_NETKEY;
             ++index)
            side.controller.SetKeyConsumer(index, &krm);
        // The encryption layer above the controller, the test's top above it.
        side.controller.SetUpper(&enc);
        // Each object holds its own pointer to its neighbour, so the upward link set on the
        // controller needs this matching downward one.
        enc.SetLower(&side.controller);
        enc.SetUpper(&side.top);
        // This callback lets traffic start the exchange: a packet pushed down without a transmit
        // key makes the layer call need_open_channel().
        enc.SetTxKeyMissingCallback(MakeCallback(&side.controller, &Ctl::need_open_channel));
        enc.SetRxKeyMissingCallback(
            MakeCallback(&side.controller, &Ctl::notify_decrypt_keynotfound));
    }
    // Runs before enc and krm are destroyed and takes back the pointers the controller holds to
    // them. The side is then as usable as before, with its own top directly above the controller;
    // the consumer slots are left null.
    ~LinkParts()
    {
        side.controller.SetUpper(&side.top);
        for (int index = 0; index < Ctl::kKeyTargets; ++index)
            side.controller.SetKeyConsumer(index, nullptr);
    }
    // Loads both the session mode and the layer's switch, since neither follows from the other: a
    // link mode with the layer disabled would be accepted here. The -1 leaves the authentication
    // level at its default.
    bool Load(int mode, bool layer_enabled)
    {
        // The layer first, as the stack manager reloads them.
        if (!side.Load(mode, -1, {{"enc_layer_enabled", layer_enabled ? "1" : "0"},
                                  {"link_algid", "509"}}))
            return false;
        // The && stops at the first failure, so the controller is not reloaded when the layer
        // refuses its parameters.
        return enc.Reload(side.group.get()) && side.controller.Reload(side.group.get());
    }
    // Calls the command handler directly, past the console tree, so user levels and debug mode
    // play no part. Enc("debug 1 2") arrives as four arguments: enc, debug, 1 and 2.
    std::string Enc(const std::string& words)
    {
        const std::string line = "enc " + words;
        // strtok writes terminators into its input, so it needs a writable copy ending in a zero
        // byte. The argv pointers lead into this buffer, which therefore has to live until the
        // command returns.
        std::vector<char> text(line.begin(), line.end());
        text.push_back('\0');
        std::vector<char*> argv;
        for (char* word = std::strtok(text.data(), " "); word; word = std::strtok(nullptr, " "))
            argv.push_back(word);
        // Discards earlier output, so the text returned below is this command's answer alone.
        side.session.Take();
        EncLayerCommand(&enc, &side.session, int(argv.size()), argv.data());
        return side.session.Take();
    }

    // Not owned. In the fixture the side belongs to the base class, in the real-loop case to the
    // test body.
    Side& side;
    EncLayer enc;
    SorvikKeyrollMgr krm;
    RecordingTx tx;
    RecordingRx rx1;
};

// Copies the active key out of a ring. A null ring and a ring without an active key both give an
// empty vector, so two absent keys compare equal; a caller that needs a real key has to check for
// emptiness as well.
std::vector<uint8_t> ActiveKey(Keyring* ring)
{
    const EncryptionKey* key = ring ? ring->GetActiveKey() : nullptr;
    if (!key)
        return {};
    return std::vector<uint8_t>(key->GetData(), key->GetData() + key->GetLength());
}

class LinkLoopback : public PairTest {
protected:
    // The base comes first because it provides the two sides the parts are built on. Net keys are
    // generated on the master only, so a match found later in the slave's rings must have come
    // over the wire.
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
    // The parts go before the base's teardown, because their destructors still call into the
    // sides. The test bodies that loop also call this together with SetUp() to start each round
    // from a fresh pair.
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
        // Taken before the first push, because the top may already hold packets from an earlier
        // call; the result counts this call's arrivals only.
        const size_t before = to.side.top.received.size();
        for (int i = 0; i < n; ++i) {
            // Length and contents both depend on i: packet 0 has 40 bytes starting at 0, packet 1
            // has 41 starting at 7. A truncated or swapped packet therefore fails the comparison.
            std::vector<uint8_t> packet(40 + i);
            for (size_t b = 0; b < packet.size(); ++b)
                packet[b] = uint8_t(i * 7 + b);
            const size_t arrived = to.side.top.received.size();
            // The layer takes over the buffer when it returns true. On false it stays with the
            // caller, as the refused first packet in the test below shows.
            EXPECT_TRUE(from.enc.PushDown(BytesFrame(packet)));
            Carry();
            // A packet that does not arrive is no failure here; it lowers the returned count,
            // which the caller compares with n.
            if (to.side.top.received.size() > arrived) {
                EXPECT_EQ(packet, to.side.top.received.back());
            }
        }
        return to.side.top.received.size() - before;
    }
    std::unique_ptr<LinkParts> m_parts;
    std::unique_ptr<LinkParts> s_parts;
};

// Follows the keys the whole way, from the master's rings over the wire into the slave's rings and
// on to its recorders, before any packet is counted. The second round repeats this with lost
// frames.
TEST_F(LinkLoopback, TransecAndLinkKeysReachTheRemoteAndPacketsCrossEncrypted)
{
    for (unsigned drop : {0u, 3u}) {
        SCOPED_TRACE(drop);
        // The framework has already run SetUp() once, so it is undone first. Fresh layers also
        // restart their counters, which the exact statistics at the end of each round depend on.
        TearDown();
        SetUp();
        ASSERT_TRUE(m_parts->Load(Ctl::MODE_TRANSEC_PLUS_LINKENC, true));
        ASSERT_TRUE(s_parts->Load(Ctl::MODE_TRANSEC_PLUS_LINKENC, true));
        drop_every = drop;
        // The first packet the remote tries to send finds no key and opens the channel.
        MssgBuf* first = BytesFrame({1, 2, 3, 4});
        // The refused buffer still belongs to the test and is released on the next line.
        EXPECT_FALSE(s_parts->enc.PushDown(first));
        MssgBuf::Release(first, "test");
        ASSERT_TRUE(Settle(120000)) << slave->Console("state") << master->Console("state");
        // Loss is meant for the key exchange alone. A data packet lost now would break the
        // expected counts of 5 and 4.
        drop_every = 0;

        for (Side* side : {master.get(), slave.get()}) {
            const std::string state = side->Console("state");
            EXPECT_NE(std::string::npos, state.find("   Overall State: IN_CHANNEL\n")) << state;
            EXPECT_NE(std::string::npos, state.find("   Transec State: Up\n")) << state;
        }
        // The master's net keys: 2 in the remote's Rx ring, 3 in its Tx ring, 4 in ACC.
        SorvikKeyrollMgr& remote = s_parts->krm;
        SorvikKeyrollMgr& hub = m_parts->krm;
        // Without this check the next comparison would also pass with two empty keys.
        ASSERT_FALSE(ActiveKey(hub.GetTxKeyRoll()).empty());
        EXPECT_EQ(ActiveKey(hub.GetTxKeyRoll()), ActiveKey(remote.GetRxKeyRoll()));
        // The directions cross over: what the hub receives with is what the remote transmits with.
        EXPECT_EQ(ActiveKey(hub.GetRxKeyRoll()), ActiveKey(remote.GetTxKeyRoll()));
        EXPECT_EQ(ActiveKey(hub.GetAccKeyRoll()), ActiveKey(remote.GetAccKeyRoll()));
        // ... and its controllers got them.
        const int rx_active = remote.GetRxKeyRoll()->GetActiveIndex();
        const int tx_active = remote.GetTxKeyRoll()->GetActiveIndex();
        const int acc_active = remote.GetAccKeyRoll()->GetActiveIndex();
        // The hub's key is compared with the bytes in the remote's recorder, at the slot the
        // remote's own ring calls active. This covers the last step, from the ring to the
        // controller.
        EXPECT_EQ(ActiveKey(hub.GetTxKeyRoll()), s_parts->rx1.record.keys[rx_active]);
        EXPECT_TRUE(s_parts->rx1.record.valid[rx_active]);
        EXPECT_EQ(ActiveKey(hub.GetRxKeyRoll()), s_parts->tx.record.keys[tx_active]);
        EXPECT_EQ(tx_active, s_parts->tx.record.active);
        EXPECT_TRUE(s_parts->tx.record.active_valid);
        // The ACC key is the one net key that goes to both the transmit and the receive
        // controller.
        EXPECT_EQ(ActiveKey(hub.GetAccKeyRoll()), s_parts->tx.record.acc_keys[acc_active]);
        EXPECT_EQ(ActiveKey(hub.GetAccKeyRoll()), s_parts->rx1.record.acc_keys[acc_active]);
        EXPECT_EQ(acc_active, s_parts->tx.record.active_acc);

        // Link keys both ways, in CTR as the remote proposed.
        EXPECT_EQ(509, m_parts->enc.GetAlgorithm());
        // Five packets go up to the hub and four come back. The differing counts show in the
        // statistics if a side mixes up its directions.
        EXPECT_EQ(509, s_parts->enc.GetAlgorithm());
        EXPECT_EQ(5u, SendPackets(*s_parts, *m_parts, 5));
        EXPECT_EQ(4u, SendPackets(*m_parts, *s_parts, 4));
        // The refused opening packet is not counted as encrypted, hence 5 and not 6. The newline
        // in the pattern keeps 50 or 51 from matching.
        EXPECT_NE(std::string::npos, s_parts->Enc("stats").find("Encrypted = 5\n"));
        EXPECT_NE(std::string::npos, s_parts->Enc("stats").find("Decrypted = 4\n"));
        EXPECT_NE(std::string::npos, m_parts->Enc("stats").find("Decrypted = 5\n"));
    }
}

// Runs the four modes the previous test leaves out, each on a fresh pair, and checks only what the
// mode provides: net keys outside MODE_LINKENC, IV keys on the fast path, packets where the link
// layer is enabled.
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
        // Asks for the channel directly instead of through a packet, so the modes with the layer
        // disabled start in the same way as the others.
        slave->controller.need_open_channel();
        ASSERT_TRUE(Settle(120000)) << slave->Console("state");
        // Expected in all four modes, including MODE_LINKENC, which has no net keys to compare.
        EXPECT_EQ(Ctl::kTransecUp, slave->controller.GetTransecState());
        if (mode != Ctl::MODE_LINKENC) {
            EXPECT_EQ(ActiveKey(m_parts->krm.GetTxKeyRoll()), ActiveKey(s_parts->krm.GetRxKeyRoll()));
        }
        if (mode == Ctl::MODE_FASTPATH) {
            // Fast path: the master's receive key arrives as IV keys.
            const int active = s_parts->krm.GetTxKeyRoll()->GetActiveIndex();
            // The index is negative when the ring has no active key; stopping here keeps it from
            // being used on the array below.
            ASSERT_GE(active, 0);
            EXPECT_TRUE(s_parts->tx.record.iv_valid[active]);
        }
        if (link) {
            EXPECT_EQ(3u, SendPackets(*s_parts, *m_parts, 3));
        }
    }
}

// The first half runs with only the master loaded and no exchange started, so no cipher engine
// exists yet. The second half brings the channel up and looks at the rings.
TEST_F(LinkLoopback, EncConsole)
{
    ASSERT_TRUE(m_parts->Load(Ctl::MODE_LINKENC, true));
    // With no words the handler gets just its own name and answers with the usage, as it does for
    // a surplus argument after debug.
    EXPECT_EQ("Usage: stats|params|key|debug [level|on|off]\n", m_parts->Enc(""));
    EXPECT_EQ("Usage: stats|params|key|debug [level|on|off]\n", m_parts->Enc("debug 1 2"));
    // Without an engine there are no rings to show.
    EXPECT_EQ("", m_parts->Enc("key"));
    EXPECT_NE(std::string::npos, m_parts->Enc("stats").find("CurrentEncryptor = \"none\""));
    // A bare debug means level 3. The words on and off are accepted in any case, as the next line
    // shows with Off.
    EXPECT_EQ("Enabling Encryption debug output (DebugLevel:3)\n", m_parts->Enc("debug"));
    EXPECT_EQ("Quenching Encryption debug output\n", m_parts->Enc("debug Off"));
    // The static key never shows.
    ASSERT_TRUE(m_parts->enc.GetConfig().SetValue("enc_key", ParamValue("c2VjcmV0a2V5")));
    const std::string params = m_parts->Enc("params");
    EXPECT_EQ(std::string::npos, params.find("c2VjcmV0a2V5")) << params;
    // Shows that the listing has content, so the absence of the key above does not merely come
    // from an empty answer.
    EXPECT_NE(std::string::npos, params.find("enc_layer_enabled"));

    ASSERT_TRUE(s_parts->Load(Ctl::MODE_LINKENC, true));
    slave->controller.need_open_channel();
    ASSERT_TRUE(Settle(120000));
    const std::string keys = m_parts->Enc("key");
    // Position 0 means the answer begins with this text. After the exchange the transmit ring
    // holds two valid keys, with key 0 active.
    EXPECT_EQ(0u, keys.find("\nTx key:\nKeyroll: active key = 0\nKey 0, VALID\nKey 1, VALID\n"))
        << keys;
    EXPECT_NE(std::string::npos, keys.find("\nRx key:\nKeyroll: active key = 0\n"));
}

// "enc" and "encs" typed through the console tree as the remote stack registers them
// (administrators, debug mode): every subcommand and its wrong forms, the trace level each
// form leaves (the session starts each line in the trace set at level 7), and the refusals.
TEST_F(LinkLoopback, EncAndEncsThroughTheTree)
{
    // Loaded but never settled: the expected answers below rely on there being no cipher engine
    // and no peer certificate.
    ASSERT_TRUE(m_parts->Load(Ctl::MODE_TRANSEC_PLUS_LINKENC, true));
    Side& side = *master;
    Console::AddCommand(Console::kLevelAdmin, EncLayerCommand, &m_parts->enc, "enc",
                        "Remote encryption control", true);
    Console::AddCommand(Console::kLevelAdmin, &Ctl::Command, &side.controller, "encs",
                        "Remote encryption-session control", true);
    Console::MemorySession& admin = side.session;
    admin.SetUserLevel(Console::kLevelAdmin);
    admin.StartDebugMode();
    // A second session at the lower level. To it the commands look nonexistent: the answer is the
    // unknown-command text, not a refusal.
    Console::MemorySession user;
    user.SetUserLevel(Console::kLevelUser);
    // The hdlc lines in the encs table start from this address and expect 0x0001.
    side.controller.SetHdlcAddress(1);

    const std::string enc_usage = "Usage: stats|params|key|debug [level|on|off]\n";
    const std::string encs_usage =
        "EncControlCommand\nusage: stats|params|state|debug [level|on|off]|bounce "
        "[keepcache]|bounce_cert|dump_cert|update|rotate|transec_up|transec_down\n";
    const std::string hdlc_usage = "encs hdlc subcommand:\nShow HDLC address:  encs hdlc\nChange "
                                   "HDLC address: encs hdlc set 0x1234\n";
    const std::string set_usage = "usage:\n show ...\n set ...\n reset ...\n";
    const std::string on = "Enabling Encryption debug output (DebugLevel:3)\n";
    const std::string off = "Quenching Encryption debug output\n";
    // One typed line with its answer and its effect on tracing. As the session starts at level 7,
    // a 7 afterwards means the line left the trace set alone.
    struct Case {
        Console::MemorySession* session;
        const char* line;
        std::string answer;  // the whole answer, or its start when prefix
        bool prefix;
        int level;  // -1: not in the trace set afterwards
    };
    // Subcommand names are case sensitive, so Stats and KEY give the usage, while ON and OFF are
    // not. For "debug 10" the answer names 10 but 9 is expected, because the probe below starts at
    // 9.
    const Case enc[] = {
        {&admin, "enc", enc_usage, false, 7},
        {&admin, "enc bogus", enc_usage, false, 7},
        {&admin, "enc Stats", enc_usage, false, 7},
        {&admin, "enc KEY", enc_usage, false, 7},
        {&admin, "enc key", "", false, 7},  // no cipher engine before the keys come
        {&admin, "enc stats show CurrentEncryptor", "CurrentEncryptor = \"none\"\n", false, 7},
        {&admin, "enc stats show nope", "show: value \"nope\" not found in map\n", false, 7},
        {&admin, "enc stats bogus", "bogus: unknown command\n" + set_usage, false, 7},
        {&admin, "enc params set enc_layer_enabled", "usage: set key value\n", false, 7},
        {&admin, "enc params bogus", "bogus: unknown command\n" + set_usage, false, 7},
        {&admin, "enc params", "enc_layer_enabled = ", true, 7},
        {&admin, "enc debug", on, false, 3},
        {&admin, "enc debug ON", on, false, 3},
        {&admin, "enc debug 9", "Enabling Encryption debug output (DebugLevel:9)\n", false, 9},
        {&admin, "enc debug 10", "Enabling Encryption debug output (DebugLevel:10)\n", false, 9},
        {&admin, "enc debug OFF", off, false, -1},
        {&admin, "enc debug 1 2", enc_usage, false, 7},
        {&user, "enc stats", "Unknown Command: 'enc'\n", false, 7},
    };
    // The order matters for hdlc: the malformed set lines come before the good one, whose answer
    // still names 0x0001 as the old address. An unreadable debug level counts as 0, which keeps
    // the session in the trace set.
    const Case encs[] = {
        {&admin, "encs", encs_usage, false, 7},
        {&admin, "encs bogus", encs_usage, false, 7},
        {&admin, "encs State", encs_usage, false, 7},
        {&admin, "encs state", "V3 enc session MODE: MODE_TRANSEC_PLUS_LINKENC-", true, 7},
        {&admin, "encs stats show CurrentState", "CurrentState = \"", true, 7},
        {&admin, "encs params show enc_mode", "enc_mode = 3\n", false, 7},
        {&admin, "encs params show a b", "show: bad args\nusage: show [key]\n", false, 7},
        {&admin, "encs dump_cert", "usage: dump_cert local|remote|*", false, 7},
        {&admin, "encs dump_cert peer", "usage: dump_cert local|remote|*", false, 7},
        {&admin, "encs dump_cert remote", "No cert received from peer\n", false, 7},
        {&admin, "encs bounce_cert", "", false, 7},
        {&admin, "encs hdlc", "HDLC Address: 0x0001\n", false, 7},
        {&admin, "encs hdlc show", hdlc_usage, false, 7},
        {&admin, "encs hdlc set", hdlc_usage, false, 7},
        {&admin, "encs hdlc set 0x10 more", hdlc_usage, false, 7},
        {&admin, "encs hdlc set 0x1zz", hdlc_usage, false, 7},
        {&admin, "encs hdlc set none", hdlc_usage, false, 7},
        {&admin, "encs hdlc set 0x10", "Changing HDLC Address: 0x0001 to 0x0010\n", false, 7},
        {&admin, "encs debug", on, false, 3},
        {&admin, "encs debug 9", "Enabling Encryption debug output (DebugLevel:9)\n", false, 9},
        {&admin, "encs debug words", "Enabling Encryption debug output (DebugLevel:0)\n", false, 0},
        {&admin, "encs debug Off", off, false, -1},
        {&admin, "encs debug on 3", encs_usage, false, 7},
        {&user, "encs state", "Unknown Command: 'encs'\n", false, 7},
        {&user, "encs hdlc set 0x20", "Unknown Command: 'encs'\n", false, 7},
    };
    // Runs one line and then finds the session's trace level by experiment. The caller passes the
    // set of the object whose command is typed, since the enc layer and the controller each have
    // their own.
    auto check = [](MemberSet& trace, const Case& c) {
        trace.AddMember(7, c.session);
        c.session->Take();
        // Copies the line with its terminator into writable memory, as Execute() takes a non-const
        // pointer.
        std::vector<char> line(c.line, c.line + strlen(c.line) + 1);
        Console::RootCommand()->Execute(c.session->GetUserLevel(), c.session, line.data());
        const std::string out = c.session->Take();
        if (c.prefix) {
            EXPECT_EQ(0u, out.find(c.answer)) << c.line << ": " << out;
        } else {
            EXPECT_EQ(c.answer, out) << c.line;
        }
        int level = -1;
        // Tries levels from 9 downwards and stops at the first one whose text reaches the session.
        // With a member at level 3, probes 9 to 4 print nothing and 3 does. A session no longer in
        // the set skips the loop and leaves -1.
        for (int probe = 9; level < 0 && probe >= 0 && trace.FindMember(c.session); --probe) {
            TracePrintf(&trace, probe, ".");
            if (!c.session->Take().empty())
                level = probe;
        }
        EXPECT_EQ(c.level, level) << c.line;
        // Puts the set back for the next line. It also ensures that no pointer to the local user
        // session stays in a set that outlives it.
        trace.RemoveMember(c.session);
    };
    for (const Case& c : enc)
        check(m_parts->enc.GetTrace(), c);
    for (const Case& c : encs)
        check(side.controller.Trace(), c);
    // The static key shows in no form of "params show".
    ASSERT_TRUE(m_parts->enc.GetConfig().SetValue("enc_key", ParamValue("c2VjcmV0a2V5")));
    for (const char* line : {"enc params", "enc params show", "enc params show enc_key"}) {
        std::vector<char> text(line, line + strlen(line) + 1);
        Console::RootCommand()->Execute(admin.GetUserLevel(), &admin, text.data());
        const std::string out = admin.Take();
        // The parameter is listed, with a placeholder for its value. This tells a hidden key from
        // one that was never set.
        EXPECT_NE(std::string::npos, out.find("enc_key = \"<hidden>\"")) << line << ": " << out;
        EXPECT_EQ(std::string::npos, out.find("c2VjcmV0a2V5")) << line;
    }
    // Neither the user's line nor the wrong forms moved the address.
    EXPECT_EQ(0x0010, side.controller.GetHdlcAddress());

    // An administrator outside debug mode does not reach them.
    admin.StopDebugMode();
    const std::string locked =
        "-- Command not accessible (use start_debug_mode to access restricted commands) \r\n";
    // The second line would change the address if it ran, so the check after the loop proves that
    // the refusal came before the handler.
    for (const char* line : {"enc stats", "encs hdlc set 0x30"}) {
        std::vector<char> text(line, line + strlen(line) + 1);
        Console::RootCommand()->Execute(admin.GetUserLevel(), &admin, text.data());
        EXPECT_EQ(locked, admin.Take()) << line;
    }
    EXPECT_EQ(0x0010, side.controller.GetHdlcAddress());
}

// The same exchange on the real event loop and clock.
TEST(LinkLoopbackRealLoop, ReachesTheChannel)
{
    ASSERT_TRUE(TestPki::Get().Ok());
    // The loop and the timer manager are declared before the sides, so they are destroyed after
    // the controllers that use them.
    RealTimeLoop loop(5, 4000);
    LoopDrivenManager timers(&loop, "link loopback");
    // Only satisfies the constructor of Side; both controllers are moved to the loop's timers
    // before anything is started.
    ManualTimers unused;
    Side master(kMasterDid, kSlaveDid, Ctl::PEER_MASTER, unused);
    Side slave(kSlaveDid, kMasterDid, Ctl::PEER_SLAVE, unused);
    master.controller.SetTimerGroup(&timers);
    slave.controller.SetTimerGroup(&timers);
    // This case has no PairTest fixture, so it loads the host certificates and checkers itself and
    // hands them to the controllers.
    ASSERT_TRUE(TestPki::Get().LoadHost("master", "master", master.host));
    ASSERT_TRUE(TestPki::Get().LoadHost("slave", "slave", slave.host));
    ASSERT_TRUE(TestPki::Get().LoadChecker(master.checker));
    ASSERT_TRUE(TestPki::Get().LoadChecker(slave.checker));
    master.controller.set_host_cert(&master.host);
    slave.controller.set_host_cert(&slave.host);
    {
        // The inner scope ends the parts while both sides still exist, as their destructors
        // require.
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
                // Empties the master's wire first, then the slave's. Replies the slave writes
                // during the first pass still travel in the same run; the master's replies wait
                // for the next tick.
                for (Side* from : {a, b}) {
                    Side* to = from == a ? b : a;
                    // An empty wire gives null and ends the loop. A frame the receiver does not
                    // take still belongs to the carrier, which has to release it.
                    while (MssgBuf* buf = from->wire.Take())
                        if (!to->controller.PushUp(buf))
                            MssgBuf::Release(buf, "not taken");
                }
            }
        } carry{&master, &slave};
        // The callback and the manager are set before Start(), so the first tick already has a
        // target and a loop to run on.
        carrier.m_callback = MakeCallback(&carry, &Carrier::Run);
        carrier.SetManager(&timers);
        carrier.Start(2);
        slave.controller.need_open_channel();
        loop.RunUntil([&] {
            return master.controller.GetOverallState() == Ctl::IN_CHANNEL &&
                   slave.controller.GetOverallState() == Ctl::IN_CHANNEL;
        });
        // carry was declared after the timer and is destroyed first, so the timer must stop before
        // its callback loses its target.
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
