// The remote's out-of-band layer on a programmed board: the real modem-control interface
// with scripted devices, the hub's commands as they arrive in broadcast packets, the start
// and receive-only handling, the key check, the uptime file, the periodic work, the LEDs and
// the console.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>

#include "config/FileOptions.h"
#include "console/Command.h"
#include "console/test/MemorySession.h"
#include "hw/Leds.h"
#include "link/core/LinkLayer.h"
#include "hw/carrier/test/CarrierBoard.h"
#include "messages/external/CertifiedMessage.h"
#include "messages/FctRcsMsg.h"
#include "messages/SctRcsMsg.h"
#include "messages/TctRcsMsg.h"
#include "net/core/RouterMulticast.h"
#include "qos/core/DemandScheduler.h"
#include "messages/HubBroadcastMsgs.h"
#include "messages/HubCommandMsgs.h"
#include "messages/TransmitControlMsgs.h"
#include "net/core/test/LayerFixtures.h"
#include "oob/layer/OOBRemote.h"
#include "oob/layer/RemoteStack.h"
#include "oob/RemoteStateNotifier.h"
#include "crypto/lock/RmtLockInt.h"
#include "oob/layer/UptimeRecord.h"
#include "runtime/ByteOrder.h"
#include "runtime/Print.h"
#include "runtime/SystemRoot.h"

namespace Corvane {
namespace {

std::string g_printed;

template <typename A>
class LambdaCallback1 : public CallbackBuffer1<A> {
public:
    explicit LambdaCallback1(std::function<void(A)> f) : m_f(std::move(f)) {}
    void Invoke(A a) override { m_f(a); }

private:
    std::function<void(A)> m_f;
};

int CapturePrint(const char* fmt, va_list args)
{
    char text[512];
    int n = vsnprintf(text, sizeof text, fmt, args);
    g_printed += text;
    return n;
}

int CapturePrintLevel(int, const char* fmt, va_list args)
{
    return CapturePrint(fmt, args);
}

// The stack manager as the layer sees it: what it was asked.
class FakeStack : public OOB::RemoteStack {
public:
    void OSLevelReset(int) override { ++resets; }
    bool CheckSystemTime(int64_t seconds) override
    {
        clock_set.push_back(seconds);
        return true;
    }
    void SetTimeReceived(bool received) override { time_received = received; }
    FileOptions* GetOptions(bool) override { return options; }
    void SetHubOffsetFlag(bool flag) override { hub_offset = flag; }
    bool IsPowerAwake() override { return awake; }
    void PowerSleep() override
    {
        ++sleeps;
        awake = false;
    }
    void PowerWakeup() override
    {
        ++wakeups;
        awake = true;
    }
    void SetPowerEnabled(bool on) override { power_enabled = on; }
    void SetPowerNetworkUp(bool up) override { network_up = up ? 1 : 0; }

    int resets = 0;
    std::vector<int64_t> clock_set;
    bool time_received = false;
    FileOptions* options = nullptr;
    bool hub_offset = false;
    bool awake = true;
    int sleeps = 0;
    int wakeups = 0;
    int power_enabled = -1;
    int network_up = -1;
};

// A lock the test engages: it accepts only the key "right".
class TestLock : public RmtLockInt {
public:
    TestLock(bool engaged, bool init_ok) : m_engaged(engaged), m_init_ok(init_ok)
    {
        m_error = "no lock record";
    }
    bool Init(uint32_t) override { return m_init_ok; }
    void SetTimerManager(Timer::Manager*) override {}
    bool VerifyNetKey(const char* key) override { return strcmp(key, "right") == 0; }
    bool IsEngaged() override { return m_engaged; }
    void Command(Writable*, int, char**) override {}

private:
    bool m_engaged;
    bool m_init_ok;
};

// The smallest remote: the transmit side does nothing; the modem control, the uptime
// clocks and the remote's protected state are the test's.
class TestRemote : public OOB::Remote {
public:
    explicit TestRemote(uint32_t* state_word, Demand::Scheduler* demand = nullptr,
                        Router::MulticastFilter* filter = nullptr)
        : Remote(state_word, demand, filter)
    {}

    bool PushDown(MssgBuf* buf) override
    {
        MssgBuf::Release(buf, "test");
        return true;
    }
    MssgBuf* PullDown(PullRequest*) override { return nullptr; }
    void AppendDemandWord(MssgBuf*) override {}

    using Remote::OnTimePlan;
    uint32_t SniffId() const { return m_sniff_id; }
    uint32_t SniffCount() const { return m_sniff_count; }
    void SetLinkUp(bool up) { m_link_up = up; }
    void SelectSnapshot(uint32_t frame, uint32_t version)
    {
        m_snapshot_frame = frame;
        m_snapshot_si_version = version;
    }
    const OOB::CarrierSnapshot& Snapshot() const { return m_carrier_snapshot; }
    void SetVrId(uint16_t id) { m_vr_id = id; }

    ExtIntf* ext = nullptr;
    int uptime = 0;
    int process_start = 0;

protected:
    ExtIntf* GetExt() override { return ext; }
    int ReadUptimeJiffies() override { return uptime; }
    int ReadProcessStartJiffies() override { return process_start; }
};

// Remembers the last value of every LED and every write.
class RecordingLeds : public LedObject {
public:
    void SetState(int index, int value) override { Note(index, value); }
    void SetStateTemporary(int index, int value) override { Note(index, value); }
    void WriteState(int index, int value) override { Note(index, value); }
    int GetState(int index) override { return values[index]; }
    void SetManager(Timer::Manager*) override {}
    void Note(int index, int value)
    {
        values[index] = value;
        writes.emplace_back(index, value);
    }
    static std::map<int, int> values;
    static std::vector<std::pair<int, int>> writes;
};
std::map<int, int> RecordingLeds::values;
std::vector<std::pair<int, int>> RecordingLeds::writes;

Bytes Encoded(CEncodableItem& message)
{
    uint8_t area[2048];
    uint32_t size = sizeof area;
    EXPECT_TRUE(message.Encode(area, &size));
    return Bytes(area, area + size);
}

Bytes Broadcast(const Bytes& message)
{
    Bytes packet(6 + message.size(), 0);
    StoreBe16(packet.data(), OOB::kAddressBroadcast);
    for (size_t i = 0; i < message.size(); ++i)
        packet[6 + i] = message[i];
    return packet;
}

class OOBRemoteStateTest : public CarrierBoard {
protected:
    void SetUp() override
    {
        CarrierBoard::SetUp();
        OOB::Base::ResetSchedule();
        OOB::Remote::ResetProcessState();
        RemoteStateNotifier::Instance().ResetForTest();
        // A lock that reads and is never engaged, unless a test installs its own.
        SetRmtLockMaker([](uint32_t) { return std::make_unique<TestLock>(false, true); });
        RmtLockInt::DestroyInstance();
        SetMobilityControlHooks({});
        RecordingLeds::values.clear();
        RecordingLeds::writes.clear();
        RegisterLedObjectMaker([] { return std::make_unique<RecordingLeds>(); });
        CreateLedObject();
        SetLedTestMode(false);
        g_printed.clear();
        m_print = SetPrintHook(CapturePrint);
        m_print_level = SetPrintLevelHook(CapturePrintLevel);
        MakeDirs("/etc/corvane/sorvik/");
    }
    void TearDown() override
    {
        remote.reset();
        SetRmtLockMaker(nullptr);
        RmtLockInt::DestroyInstance();
        SetMobilityControlHooks({});
        DestroyLedObject();
        RegisterLedObjectMaker(nullptr);
        SetPrintHook(m_print);
        SetPrintLevelHook(m_print_level);
        CarrierBoard::TearDown();
    }

    // A board of the model, the remote on it, started and reloaded.
    void Begin(int model = 128, const std::string& options_text = "", bool init = true)
    {
        Start(model, options_text);
        remote = std::make_unique<TestRemote>(&state_word);
        remote->ext = ext;
        remote->SetManager(&manager);
        remote->SetStackMgr(&stack);
        if (init) {
            ASSERT_TRUE(remote->Init());
        }
        ASSERT_TRUE(remote->Reload(options, 85));
        // Not 0, so that the commands for every remote are told apart.
        did = 4711;
        remote->SetDid(did);
        // The carrier group mutes until it has carriers; these tests start unmuted.
        ext->GetMuteOwners()->ResetMask();
        Reports().clear();
    }

    void Answer(int event, std::function<void(void*)> handler)
    {
        for (auto& entry : devices)
            entry.second->On(event, handler);
    }
    // The event answers *value (read at each call) in its first byte.
    void AnswerFlag(int event, const bool* value)
    {
        Answer(event, [value](void* d) { EventBlock::Write(d, Slots::kByte0, uint8_t(*value)); });
    }

    void Receive(CEncodableItem& message)
    {
        EXPECT_TRUE(remote->PushUp(BufferWith(Broadcast(Encoded(message)))));
    }
    bool Reported(const std::string& text) const
    {
        for (const std::string& r : Reports())
            if (r.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::string Console(const std::vector<std::string>& words)
    {
        std::vector<std::string> copy = words;
        std::vector<char*> argv;
        for (std::string& w : copy)
            argv.push_back(&w[0]);
        remote->OobCommand(&session, static_cast<int>(argv.size()), argv.data());
        return session.Take();
    }
    std::string Show(void (OOB::Remote::*command)(Writable*))
    {
        (remote.get()->*command)(&session);
        return session.Take();
    }
    void SetLocked(bool on)
    {
        remote->Stats().SetValue("rx_lock_status", ParamValue::Integer(on ? 1 : 0));
    }

    uint32_t state_word = 0;
    FakeStack stack;
    std::unique_ptr<TestRemote> remote;
    uint32_t did = 0;
    Console::MemorySession session;

private:
    PrintHook m_print = nullptr;
    PrintLevelHook m_print_level = nullptr;
};

TEST_F(OOBRemoteStateTest, HubCommandsActOnTheirOwnRemote)
{
    Begin();
    struct Case {
        const char* what;
        std::function<std::unique_ptr<Message>(uint32_t did)> make;
        int state;
        bool awake;
        const char* report;  // "" for none
        int resets;
        int sleeps;
    };
    auto panic = [](uint32_t target) { return std::make_unique<PanicMsg>(target); };
    auto reset = [](uint32_t target) { return std::make_unique<ResetMsg>(int32_t(target)); };
    auto power = [](float value) {
        return [value](uint32_t d) { return std::make_unique<TxPowerMsg>(int32_t(d), value); };
    };
    auto mgmt = [](int32_t request) {
        return [request](uint32_t d) { return std::make_unique<PowerMgmtMsg>(d, request); };
    };
    const Case cases[] = {
        {"panic for every remote", [&](uint32_t) { return panic(0); }, 0, true,
         "4/11:Resetting Modem (OTA Command) (firmware support failed)", 1, 0},
        {"panic for this remote", panic, 0, true, "(firmware support failed)", 1, 0},
        {"panic for another", [&](uint32_t d) { return panic(d + 1); }, 0, true, "", 0, 0},
        {"reset with DID 0 resets none", [&](uint32_t) { return reset(0); }, 0, true, "", 0, 0},
        {"reset for this remote", reset, 0, true, "4/11:Resetting Modem (OTA Command)", 1, 0},
        {"power while sweeping", power(125), 1, true,
         "0/11:Set reference carrier power to 12.50: success", 0, 0},
        {"power in network", power(125), 3, true,
         "0/11:Set reference carrier power to 12.50: ignored while in Acquired state", 0, 0},
        {"power in mesh", power(-33), 4, true,
         "Set reference carrier power to -3.30: ignored while in Mesh state", 0, 0},
        {"power for another", [](uint32_t d) { return std::make_unique<TxPowerMsg>(d + 1, 125); },
         1, true, "", 0, 0},
        {"sleep out of network", mgmt(0), 0, true,
         "4/11:PowerMgmtMsg received with request type SLEEP - Remote is not acquired, "
         "discarding PowerMgmtMsg",
         0, 0},
        {"sleep in network", mgmt(0), 3, true,
         "4/11:PowerMgmtMsg received with request type SLEEP", 0, 1},
        {"sleep asleep", mgmt(0), 4, false,
         "SLEEP - Remote is already in sleep mode", 0, 0},
        {"wake awake", mgmt(1), 0, true, "WAKEUP - Remote is already in wakeup mode", 0, 0},
        {"no such request", mgmt(7), 0, true, "4/11:Error: Mode is not specified", 0, 0},
        {"flash for another", [](uint32_t d) { return std::make_unique<FlashDACMsg>(d + 1); },
         0, true, "Ignore FlashDACMsg, id = ", 0, 0},
        {"flash before the window is stable",
         [](uint32_t d) { return std::make_unique<FlashDACMsg>(d); }, 0, true,
         "FLL/DAC Flash Not Allowed", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reports().clear();
        stack.resets = stack.sleeps = 0;
        stack.awake = c.awake;
        state_word = c.state;
        std::unique_ptr<Message> message = c.make(did);
        Receive(*message);
        if (c.report[0]) {
            EXPECT_TRUE(Reported(c.report)) << (Reports().empty() ? "" : Reports()[0]);
        } else {
            EXPECT_TRUE(Reports().empty()) << Reports()[0];
        }
        EXPECT_EQ(c.resets, stack.resets);
        EXPECT_EQ(c.sleeps, stack.sleeps);
        EXPECT_EQ(0, remote->StatValue(OOB::kStatRxDropped));
    }
}

TEST_F(OOBRemoteStateTest, AnUndecodableCommandIsReportedAndChangesNothing)
{
    Begin();
    state_word = 1;
    TxPowerMsg message(int32_t(did), 125);
    Bytes body = Encoded(message);
    body.resize(body.size() - 2);
    EXPECT_TRUE(remote->PushUp(BufferWith(Broadcast(body))));
    ASSERT_EQ(1u, Reports().size());
    EXPECT_EQ("0/11:ERROR Decoding TxPowerMsg", Reports()[0]);
    EXPECT_EQ(1, remote->StatValue(OOB::kStatRxPackets));
    EXPECT_EQ(0, remote->StatValue(OOB::kStatRxDropped));
}

// An ENC message is decoded and changes nothing; without a stack manager it says so.
TEST_F(OOBRemoteStateTest, AnEncMessageNeedsAStackToApplyTo)
{
    Begin();
    ENCMsg message(true);
    g_printed.clear();
    Receive(message);
    EXPECT_EQ(std::string::npos, g_printed.find("ENCMsg")) << g_printed;
    remote->SetStackMgr(nullptr);
    Receive(message);
    remote->SetStackMgr(&stack);
    EXPECT_NE(std::string::npos, g_printed.find("ERROR Applying ENCMsg: no stack to apply to\n"))
        << g_printed;
    EXPECT_EQ(0, remote->StatValue(OOB::kStatRxDropped));
}

TEST_F(OOBRemoteStateTest, OduSupplyIsSetAgainWithoutAReportWhenAlreadyInForce)
{
    Begin();
    bool dc_on = true;
    AnswerFlag(E_Event_GetTxIflDC, &dc_on);
    int sets = 0;
    Answer(E_Event_SetTxIflDC, [&](void*) { ++sets; });
    TxODUMsg same(did, TxODUMsg::kDcSupply, true);
    Receive(same);
    EXPECT_EQ(1, sets);
    EXPECT_TRUE(Reports().empty());
    TxODUMsg change(did, TxODUMsg::kDcSupply, false);
    Receive(change);
    EXPECT_EQ(2, sets);
    EXPECT_TRUE(Reported("0/11:Tx IFL DC Changed to Off because TxODUMsg Received"));
    TxODUMsg other(did + 1, TxODUMsg::kDcSupply, false);
    Receive(other);
    EXPECT_EQ(2, sets);
}

TEST_F(OOBRemoteStateTest, StopTxLeavesTheNetworkEvenWithTheSameTransmitFlag)
{
    Begin();
    int tx_on = 0, tx_off = 0;
    Answer(E_Event_TxOn, [&](void*) { ++tx_on; });
    Answer(E_Event_TxOff, [&](void*) { ++tx_off; });
    std::vector<bool> told;
    remote->SetNetworkListener(CallbackRef<CallbackBuffer1<bool>>::Adopt(
                                   new LambdaCallback1<bool>([&](bool up) { told.push_back(up); }))
                                   .Get());
    state_word = 3;
    StopTxMsg stop(int32_t(did), false);  // the transmitter is already off
    Receive(stop);
    EXPECT_EQ(0, tx_on + tx_off);
    EXPECT_EQ(0u, state_word);
    EXPECT_EQ(0, stack.network_up);
    EXPECT_EQ(std::vector<bool>{false}, told);
    EXPECT_TRUE(Reported("0/11:STOP_TX cmd ---- t:"));

    StopTxMsg start(int32_t(did), true);
    Receive(start);
    EXPECT_EQ(1, tx_on);
    EXPECT_TRUE(remote->IsTxEnabled());
}

TEST_F(OOBRemoteStateTest, CrossPolCarrierStartsOnTheSecondTickWhileLockedAndStopsOnLockLoss)
{
    Begin(128, "[OOB_PARAMS]\ncross_pol_test_timeout = 3\n");
    int cw_on = 0, cw_off = 0;
    Answer(E_Event_SetCW, [&](void*) { ++cw_on; });
    Answer(E_Event_UnsetCW, [&](void*) { ++cw_off; });
    std::vector<int> cli;
    Answer(E_Event_SetTxCLIEna, [&](void* data) { cli.push_back(*static_cast<uint8_t*>(data)); });
    state_word = 3;
    CrossPolTestMsg start(CrossPolTestMsg::kStart, did, 14250, 55,
                          CrossPolTestMsg::kContinuousWave, 256);
    Receive(start);
    EXPECT_EQ(OOB::kCpWaveRequested, remote->CrossPolState());
    EXPECT_TRUE(Reported("CrossPolTestMsg: Start Cont. Wave Power 5.500000 Freq 14250.000000 "
                         "MHz Symrate 256000"));
    EXPECT_EQ(3, remote->CrossPolCountdown());

    // Unlocked: armed on the first tick, never started.
    remote->OnTick500ms();
    remote->OnTick500ms();
    EXPECT_EQ(0, cw_on);
    SetLocked(true);
    remote->OnTick500ms();
    EXPECT_EQ(1, cw_on);
    EXPECT_EQ(OOB::kCpWaveRunning, remote->CrossPolState());

    // A frequency of 0 leaves the running test alone.
    CrossPolTestMsg wrong(CrossPolTestMsg::kStop, did, 0, 0, CrossPolTestMsg::kContinuousWave, 0);
    Receive(wrong);
    EXPECT_EQ(OOB::kCpWaveRunning, remote->CrossPolState());
    EXPECT_NE(std::string::npos, g_printed.find("Received wrong frequency 0.000000 for cross pol."));

    remote->OnTick1s();
    EXPECT_EQ(2, remote->CrossPolCountdown());
    SetLocked(false);
    remote->OnTick1s();
    EXPECT_EQ(1, cw_off);
    EXPECT_EQ(OOB::kCpIdle, remote->CrossPolState());
    EXPECT_TRUE(Reported("4/11:CrossPolTestMsg: Stopped Cont. Wave- Rx Unlocked :UnsetCW"));
    // The test's transmit console goes back, or the remote would ignore its timeplans.
    EXPECT_EQ((std::vector<int>{1, 0}), cli);
}

TEST_F(OOBRemoteStateTest, CrossPolCarrierEndsWhenItsCountdownRunsOut)
{
    Begin(128, "[OOB_PARAMS]\ncross_pol_test_timeout = 2\n");
    int ber_off = 0;
    Answer(E_Event_UnsetBER, [&](void*) { ++ber_off; });
    std::vector<int> cli;
    Answer(E_Event_SetTxCLIEna, [&](void* data) { cli.push_back(*static_cast<uint8_t*>(data)); });
    state_word = 4;
    SetLocked(true);
    CrossPolTestMsg start(CrossPolTestMsg::kStart, did, 12000, 0,
                          CrossPolTestMsg::kModulated, 64);
    Receive(start);
    remote->OnTick500ms();
    EXPECT_EQ(OOB::kCpModulatedRequested, remote->CrossPolState()) << "not on the first tick";
    remote->OnTick500ms();
    EXPECT_EQ(OOB::kCpModulatedRunning, remote->CrossPolState());
    remote->OnTick1s();
    EXPECT_EQ(0, ber_off);
    EXPECT_EQ(std::vector<int>{1}, cli);
    remote->OnTick1s();
    EXPECT_EQ(1, ber_off);
    EXPECT_EQ(OOB::kCpIdle, remote->CrossPolState());
    EXPECT_TRUE(Reported("CrossPolTestMsg: Timer Expired, Stopped Modul. Carrier"));
    EXPECT_EQ((std::vector<int>{1, 0}), cli);
}

TEST_F(OOBRemoteStateTest, NetKeyIsCheckedAndTheClockFollowsOnlyAValidTimestamp)
{
    SetRmtLockMaker([](uint32_t) { return std::make_unique<TestLock>(true, true); });
    Begin();
    struct Case {
        const char* what;
        const char* key;
        int64_t timestamp;
        bool valid;
        const char* printed;
        size_t clock_sets;
    };
    const int64_t now = time(nullptr);
    const Case cases[] = {
        {"right key, far timestamp", "right", now - 3600, true, "", 1},
        {"right key, timestamp close to the clock", "right", now + 5, true, "", 0},
        {"timestamp beyond the range", "right", 2147483647, true,
         "NetKey message is not valid: timestamp is (2147483647)\n", 0},
        {"wrong key", "wrong", now - 3600, false, "This Remote CANNOT operate in this network!\n",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_printed.clear();
        stack.clock_set.clear();
        NetKeyMsg message(c.key, uint32_t(uint64_t(c.timestamp) >> 32), uint32_t(c.timestamp));
        Receive(message);
        EXPECT_EQ(c.valid, remote->IsNetKeyValid());
        EXPECT_STREQ(c.key, remote->GetNetKey().Text()) << "kept, also when invalid";
        if (c.printed[0]) {
            EXPECT_NE(std::string::npos, g_printed.find(c.printed)) << g_printed;
        }
        EXPECT_EQ(std::string::npos, g_printed.find(c.key)) << "the key itself is never printed";
        EXPECT_EQ(c.clock_sets, stack.clock_set.size());
    }
}

TEST_F(OOBRemoteStateTest, KeyCheckWithoutARenewedKeyInvalidatesAnEngagedLock)
{
    SetRmtLockMaker([](uint32_t) { return std::make_unique<TestLock>(true, true); });
    Begin();
    NetKeyMsg message("right", 0, 100);
    Receive(message);
    remote->OnTick20min();
    EXPECT_TRUE(remote->IsNetKeyValid());
    EXPECT_EQ(std::string::npos, g_printed.find("Net key does NOT match"));
    remote->OnTick20min();  // no key for 20 minutes
    EXPECT_FALSE(remote->IsNetKeyValid());
    EXPECT_NE(std::string::npos,
              g_printed.find("Remote cannot operate in this network. Net key does NOT match.\n"));
    OOB::Remote::s_return_mode = OOB::kReturnScpc;
    EXPECT_FALSE(remote->OnTimePlan(nullptr, 0)) << "timeplans ignored without a valid key";
}

TEST_F(OOBRemoteStateTest, InitFailsWithoutAUsableLock)
{
    struct Case {
        const char* what;
        RmtLockMaker maker;
        const char* printed;
    };
    const Case cases[] = {
        {"no lock", [](uint32_t) { return std::unique_ptr<RmtLockInt>(); },
         "Remote lock init failed: cannot allocate.\n"},
        {"lock unreadable", [](uint32_t) { return std::make_unique<TestLock>(false, false); },
         "Remote lock init failed: no lock record\n"},
    };
    Begin(128, "", false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RmtLockInt::DestroyInstance();
        SetRmtLockMaker(c.maker);
        g_printed.clear();
        TestRemote layer(&state_word);
        layer.ext = ext;
        layer.SetManager(&manager);
        EXPECT_FALSE(layer.Init());
        EXPECT_NE(std::string::npos, g_printed.find(c.printed)) << g_printed;
        EXPECT_FALSE(layer.IsNetKeyValid());
    }
}

TEST_F(OOBRemoteStateTest, ReceiveOnlyAtInitStopsTheTransmitterTwoSecondsLater)
{
    Start(128, "");
    int tx_off = 0;
    Answer(E_Event_TxOff, [&](void*) { ++tx_off; });
    // Another subscriber makes the mode ready; the remote replaces it.
    RxOnlyMode::Instance().Subscribe(CallbackRef<CallbackBuffer1<bool>>::Adopt(
                                         new LambdaCallback1<bool>([](bool) {}))
                                         .Get());
    RxOnlyMode::Instance().Enter(RXONLY_OWNER_BEAM_SELECTOR);
    ASSERT_TRUE(RxOnlyMode::Instance().IsOn());
    remote = std::make_unique<TestRemote>(&state_word);
    remote->ext = ext;
    remote->SetManager(&manager);
    ASSERT_TRUE(remote->Init());
    EXPECT_TRUE(remote->IsRxOnly());
    EXPECT_TRUE(Reported("4/0:Remote goes into RxOnly Mode"));
    Advance(1999);
    EXPECT_EQ(0, tx_off);
    EXPECT_EQ(0u, GetTxDisableMask());
    Advance(1);
    EXPECT_EQ(1, tx_off);
    EXPECT_NE(0u, GetTxDisableMask()) << "the layer's owner holds the transmitter off";

    // The transmitter comes back when the mode ends, through the remote's callback.
    int tx_on = 0;
    Answer(E_Event_TxOn, [&](void*) { ++tx_on; });
    RxOnlyMode::Instance().Leave(RXONLY_OWNER_BEAM_SELECTOR);
    EXPECT_FALSE(remote->IsRxOnly());
    EXPECT_EQ(1, tx_on);
    EXPECT_EQ(0u, GetTxDisableMask());
    EXPECT_TRUE(Reported("4/0:Remote exits from  RxOnly Mode"));
}

TEST_F(OOBRemoteStateTest, TheDestroyedLayerGivesBackItsOwnersAndCallback)
{
    Begin();
    RxOnlyMode::Instance().Enter(RXONLY_OWNER_BEAM_SELECTOR);
    ASSERT_TRUE(remote->IsRxOnly());
    Advance(2000);
    ASSERT_NE(0u, GetTxDisableMask());
    TxMuteOwners* owners = ext->GetMuteOwners();
    remote->UpdateFrameStartDelay();  // no modem control: nothing muted
    remote.reset();
    EXPECT_EQ(0u, GetTxDisableMask()) << "a dead owner would hold the transmitter off";
    char names[32][kTxDisableNameSize];
    EXPECT_EQ(0, ListTxDisableOwners(names));
    EXPECT_FALSE(owners->IsMuted());
    // The mode no longer calls the dead layer.
    RxOnlyMode::Instance().Leave(RXONLY_OWNER_BEAM_SELECTOR);
    RxOnlyMode::Instance().Enter(RXONLY_OWNER_BEAM_SELECTOR);
}

TEST_F(OOBRemoteStateTest, ExternalTxDisableInputOnModel129)
{
    bool input = false;
    Begin(129);
    AnswerFlag(E_Event_GetTxExternalDisable, &input);
    ASSERT_EQ(0u, GetTxDisableMask());
    input = true;
    remote->CheckExternalTxDisable();
    EXPECT_NE(0u, GetTxDisableMask()) << "the owner bit follows the input";
    input = false;
    remote->CheckExternalTxDisable();
    EXPECT_EQ(0u, GetTxDisableMask());

    // With the beam selector's receive-only option the input drives receive-only mode.
    MobilityControlHooks hooks;
    hooks.rx_only_option = [] { return true; };
    SetMobilityControlHooks(hooks);
    input = true;
    remote->CheckExternalTxDisable();
    EXPECT_TRUE(remote->IsRxOnly());
    EXPECT_EQ(RXONLY_OWNER_TX_DISABLE_INPUT, RxOnlyMode::Instance().GetOwners());
    remote->CheckExternalTxDisable();
    EXPECT_TRUE(remote->IsRxOnly());
}

TEST_F(OOBRemoteStateTest, UptimeFileRoundTripsAndOverflowWritesMinusOne)
{
    Begin();
    struct Case {
        const char* what;
        const char* stored;  // null: no file
        int uptime;
        int start;
        const char* written;
        int32_t seconds;
    };
    const Case cases[] = {
        {"no file", nullptr, 12345, 100, "12345", 123},
        {"added to the stored value", "1000", 500, 100, "1500", 15},
        {"above 2^31 shows negative", "2147483647", 1, 0, "-2147483648", -21474836},
        {"the sum would pass 2^32 - 1", "4294967290", 10, 0, "-1", 0},
        {"uptime below the process start", "50", 10, 20, "-1", 0},
        {"a stored -1 stays -1", "-1", 10, 0, "-1", 0},
    };
    std::string path = SystemPath(OOB::Remote::UptimePath());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unlink(path.c_str());
        if (c.stored) {
            std::ofstream(path) << c.stored;
        }
        OOB::Remote::ResetProcessState();
        remote->uptime = c.uptime;
        remote->process_start = c.start;
        remote->LoadUptime();
        remote->SaveUptime();
        std::ifstream in(path, std::ios::binary);
        std::string record((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(OOB::kUptimeRecordSize, record.size());
        EXPECT_STREQ(c.written, record.c_str());
        EXPECT_EQ(std::string(OOB::kUptimeRecordSize - strlen(c.written), '\0'),
                  record.substr(strlen(c.written)));
        EXPECT_EQ(c.seconds, OOB::Remote::GetStoredUptime());
    }
}

TEST_F(OOBRemoteStateTest, OptionsBackupIsRewrittenOnlyWhenDifferent)
{
    Begin();
    std::string options_path = SystemPath("/etc/corvane/sorvik/sorvik.opt");
    std::string backup_path = SystemPath("/etc/corvane/sorvik/sorvik.opt.bak");
    EXPECT_EQ(-1, remote->SaveOptionsBackup()) << "no options file";
    std::ofstream(options_path) << "[OOB]\npassthru = 1\n";
    FileOptions current(options_path.c_str(), false);
    stack.options = &current;
    EXPECT_EQ(1, remote->SaveOptionsBackup());
    struct stat first;
    ASSERT_EQ(0, stat(backup_path.c_str(), &first));
    std::ofstream(backup_path, std::ios::app) << "# same options, other text\n";
    struct stat touched;
    ASSERT_EQ(0, stat(backup_path.c_str(), &touched));
    EXPECT_EQ(0, remote->SaveOptionsBackup()) << "equal options: not rewritten";
    struct stat again;
    ASSERT_EQ(0, stat(backup_path.c_str(), &again));
    EXPECT_EQ(touched.st_ino, again.st_ino);
    EXPECT_EQ(touched.st_size, again.st_size);
    current.SetValue("OOB", "passthru", "0");
    EXPECT_EQ(1, remote->SaveOptionsBackup());
    FileOptions backup(backup_path.c_str(), false);
    EXPECT_TRUE(backup.IsEqual(current));
}

TEST_F(OOBRemoteStateTest, LedPicture)
{
    Begin();
    bool fans = false, demod = true, ncr = true;
    AnswerFlag(E_Event_AreAllFansOk, &fans);
    AnswerFlag(E_Event_GetDmdLckStatus, &demod);
    AnswerFlag(E_Event_GetNCRLockStatus, &ncr);
    std::vector<bool> up_told;
    RemoteStateNotifier::Instance().Subscribe(
        CallbackRef<CallbackBuffer1<bool>>::Adopt(
            new LambdaCallback1<bool>([&](bool up) { up_told.push_back(up); }))
            .Get());

    // The first two seconds show the fans good whatever they report.
    std::vector<int> fan_led;
    for (int i = 0; i < 3; ++i) {
        remote->UpdateLeds();
        fan_led.push_back(RecordingLeds::values[kLedFan]);
    }
    EXPECT_EQ((std::vector<int>{kLedOn, kLedOn, kLedError}), fan_led);
    EXPECT_EQ(kLedOn, RecordingLeds::values[kLedStatus]);

    struct Case {
        const char* what;
        bool locked;
        int state;
        bool muted;
        bool rx_only;
        int rx, tx, network;
        bool up;
        bool link_opening = false;  // a link layer set and not yet established
    };
    const Case cases[] = {
        {"in network", true, 3, false, false, kLedOn, kLedOn, kLedOn, true},
        {"detected", true, 2, false, false, kLedOn, kLedOn, kLedOn, false},
        {"sweeping", true, 1, false, false, kLedOn, kLedOff, kLedOn, false},
        {"in network, link opening", true, 3, false, false, kLedOn, kLedOn, kLedOn, false, true},
        {"locked, muted", true, 3, true, false, kLedOn, kLedWarning, kLedOff, false},
        {"locked, muted, receive-only", true, 3, true, true, kLedOn, kLedWarning, kLedOff, true},
        {"unlocked", false, 0, false, false, kLedWarning, kLedOff, kLedWarning, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetLocked(c.locked);
        state_word = c.state;
        RxOnlyMode::Instance().ResetForTest();
        if (c.rx_only) {
            RxOnlyMode::Instance().Subscribe(CallbackRef<CallbackBuffer1<bool>>::Adopt(
                                                 new LambdaCallback1<bool>([](bool) {}))
                                                 .Get());
        }
        remote->OnRxOnlyChange(c.rx_only);
        ext->GetMuteOwners()->ResetMask();
        uint32_t owner = AllocateTxDisableOwner("test");
        SetTxDisableOwner(c.muted, owner);
        Link::Layer link(&manager);
        remote->SetLinkLayer(c.link_opening ? &link : nullptr);
        // Twice: a blinking network LED would be off at one of the two.
        remote->UpdateLeds();
        EXPECT_EQ(c.network, RecordingLeds::values[kLedNetwork]);
        remote->UpdateLeds();
        remote->SetLinkLayer(nullptr);
        FreeTxDisableOwner(owner);
        EXPECT_EQ(c.rx, RecordingLeds::values[kLedRx]);
        EXPECT_EQ(c.tx, RecordingLeds::values[kLedTx]);
        EXPECT_EQ(c.network, RecordingLeds::values[kLedNetwork]);
        EXPECT_EQ(c.up, RemoteStateNotifier::Instance().Get());
    }
    EXPECT_EQ((std::vector<bool>{true, false, true, false}), up_told) << "changes only";
}

TEST_F(OOBRemoteStateTest, LedTestRunsFiveStepsAndEndsByItself)
{
    Begin();
    OOB::Remote::TestLedsCommand();
    ASSERT_TRUE(GetLedTestMode());
    std::vector<int> steps;
    for (int i = 0; i < 6 && GetLedTestMode(); ++i) {
        RecordingLeds::writes.clear();
        remote->UpdateLeds();
        ASSERT_EQ(9u, RecordingLeds::writes.size());
        steps.push_back(RecordingLeds::writes[0].second);
        if (i == 1) {
            OOB::Remote::TestLedsCommand();  // a running test goes on unchanged
        }
    }
    EXPECT_EQ((std::vector<int>{2, 3, 1, 5, 0}), steps);
    EXPECT_FALSE(GetLedTestMode());
}

TEST_F(OOBRemoteStateTest, OobConsole)
{
    Begin();
    const std::string usage =
        "Usage:\t stats|params|msgstats|demand <fast|slow>|timeplan [on|off|toggle|sniff "
        "<on|off|id [count]>]|sequence [on|off|toggle]\r\n";
    struct Case {
        std::vector<std::string> words;
        std::string output;
    };
    const Case cases[] = {
        {{"oob"}, usage},
        {{"oob", "sequence"}, "Sequence dumping is ON\r\n"},
        {{"oob", "sequence"}, "Sequence dumping is OFF\r\n"},
        {{"oob", "sequence", "on"}, "Sequence dumping is ON\r\n"},
        {{"oob", "sequence", "bogus"}, usage},
        {{"oob", "timeplan", "off"}, "Show Timeplan = OFF\r\n"},
        {{"oob", "timeplan"}, "Show Timeplan = ON\r\n"},
        {{"oob", "timeplan", "bogus"}, usage},
        {{"oob", "demand"}, usage},
        {{"oob", "demand", "a", "b"}, usage},
        {{"oob", "nothing"}, usage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.size() > 1 ? c.words[1] : "");
        EXPECT_EQ(c.output, Console(c.words));
    }

    Console({"oob", "timeplan", "sniff", "7"});
    EXPECT_EQ(7u, remote->SniffId());
    EXPECT_EQ(10u, remote->SniffCount());
    Console({"oob", "timeplan", "sniff", "7", "3"});
    EXPECT_EQ(3u, remote->SniffCount());
    Console({"oob", "timeplan", "sniff", "x"});
    EXPECT_EQ(7u, remote->SniffId()) << "an unknown word changes nothing";
    Console({"oob", "timeplan", "sniff", "off"});
    EXPECT_EQ(0u, remote->SniffId());

    // SCPC return: no timeplan word.
    OOB::Remote::s_return_mode = OOB::kReturnScpc;
    EXPECT_EQ("Usage:\t stats|params|msgstats|demand <fast|slow>|sequence [on|off|toggle]\r\n",
              Console({"oob", "timeplan"}));
}

TEST_F(OOBRemoteStateTest, ConsoleCommandsGoWithTheLayer)
{
    Begin();
    const char* const names[] = {"oob", "remotestate", "txstate", "testleds"};
    remote->AddConsoleCommands();
    for (const char* name : names)
        EXPECT_NE(nullptr, Console::RootCommand()->FindChild(name)) << name;
    remote.reset();
    for (const char* name : names)
        EXPECT_EQ(nullptr, Console::RootCommand()->FindChild(name)) << "a dead layer's " << name;
}

TEST_F(OOBRemoteStateTest, StatsResetKeepsTheStatusValues)
{
    Begin();
    EXPECT_TRUE(remote->PushUp(BufferWith(Bytes{1, 2})));  // too short: dropped
    SetLocked(true);
    remote->Stats().SetValue("btp_enable", ParamValue::Integer(0));
    remote->Stats().SetValue("tx_bytes", ParamValue::Unsigned(99));
    std::string shown = Console({"oob", "stats", "reset"});
    EXPECT_NE(std::string::npos, shown.find("rx_packets")) << shown;
    EXPECT_EQ(0, remote->StatValue(OOB::kStatRxPackets));
    EXPECT_EQ(0, remote->StatValue(OOB::kStatRxDropped));
    EXPECT_EQ(0, remote->StatValue(OOB::kStatTxBytes));
    EXPECT_EQ(1, remote->StatValue(OOB::kStatRxLockStatus));
    EXPECT_EQ(0, remote->StatValue(OOB::kStatBtpEnable));
    EXPECT_EQ(-1, remote->StatValue(OOB::kStatLmStaleCount));
}

TEST_F(OOBRemoteStateTest, RemoteStateNamesTheWaitWhileUnlocked)
{
    Begin();
    for (int mode : {OOB::kReturnTdma, OOB::kReturnScpc}) {
        SCOPED_TRACE(mode);
        OOB::Remote::s_return_mode = mode;
        state_word = 0;
        SetLocked(false);
        std::string shown = Show(&OOB::Remote::RemoteStateCommand);
        EXPECT_NE(std::string::npos, shown.find("  Modem State:      Waiting for RXer Lock\n"))
            << shown;
        EXPECT_NE(std::string::npos, shown.find("  RXer Lock:        UNLOCKED\n"));
        SetLocked(true);
        shown = Show(&OOB::Remote::RemoteStateCommand);
        EXPECT_NE(std::string::npos,
                  shown.find(mode == OOB::kReturnScpc ? "Waiting for Authorization\n"
                                                      : "Waiting for Acquisition\n"));
    }
    state_word = 3;
    stack.awake = false;
    std::string shown = Show(&OOB::Remote::RemoteStateCommand);
    EXPECT_NE(std::string::npos, shown.find("  Modem State:      In Network  (In Sleep mode)\n"))
        << shown;
}

TEST_F(OOBRemoteStateTest, TxStateListsEveryMuteCause)
{
    Begin();
    uint32_t owner = AllocateTxDisableOwner("beam");
    SetTxDisableOwner(true, owner);
    std::string shown = Show(&OOB::Remote::TxStateCommand);
    EXPECT_NE(std::string::npos, shown.find("Upstream Mode\t\t: corvane_tdma\n")) << shown;
    EXPECT_NE(std::string::npos, shown.find(" beam[M]")) << shown;
    EXPECT_NE(std::string::npos, shown.find("Network Key\t\t: Valid\n"));
    EXPECT_NE(std::string::npos, shown.find("Operating Mode Mismatch\t: False\n"));
    FreeTxDisableOwner(owner);
}

TEST_F(OOBRemoteStateTest, OnceASecondAgeing)
{
    Begin(128, "[OOB]\ninroute_map_ttl_sec = 2\nlm_ttl_sec = 2\nsi_ttl_sec = 1\n");
    remote->RestartInrouteMap();
    remote->Stats().SetValue("lm_stale_count", ParamValue::Integer(0));
    remote->Stats().SetValue("lm_allocated", ParamValue::Integer(1));
    remote->Stats().SetValue("si_stale_count", ParamValue::Integer(0));
    remote->Stats().SetValue("si_allocated", ParamValue::Integer(1));
    struct Step {
        int32_t map_age;
        long lm_stale, lm_allocated, si_stale, si_allocated;
    };
    const Step steps[] = {
        {1, 1, 1, 1, 1},
        {2, -1, 0, -1, 0},
        {2, -1, 0, -1, 0},
    };
    for (const Step& s : steps) {
        remote->OnTick1s();
        EXPECT_EQ(s.map_age, remote->InrouteMapAge());
        EXPECT_EQ(s.lm_stale, remote->StatValue(OOB::kStatLmStaleCount));
        EXPECT_EQ(s.lm_allocated, remote->StatValue(OOB::kStatLmAllocated));
        EXPECT_EQ(s.si_stale, remote->StatValue(OOB::kStatSiStaleCount));
        EXPECT_EQ(s.si_allocated, remote->StatValue(OOB::kStatSiAllocated));
    }
}

TEST_F(OOBRemoteStateTest, CarrierSnapshotTakesOnlyAnScpcFirstTimeslot)
{
    Begin();
    bool done = true;
    AnswerFlag(E_Event_IsFreqPwrInitDone, &done);
    remote->GetSiParser().SetInrouteGroup(3);
    struct Step {
        const char* what;
        uint8_t version;
        uint32_t mode;
        uint32_t symbol_rate;
        bool changed;
    };
    const Step steps[] = {
        {"an SCPC carrier", 5, TctRcs::kScpc, 256000, true},
        {"the same carrier again", 5, TctRcs::kScpc, 256000, false},
        {"another symbol rate", 6, TctRcs::kScpc, 512000, true},
        {"a TDMA first timeslot", 7, TctRcs::kTdma, 1024000, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        SctRcs sct;
        FctRcs fct;
        TctRcs tct;
        for (SiTableHeader* h : std::initializer_list<SiTableHeader*>{&sct, &fct, &tct}) {
            h->SetInrouteGroupId(3);
            h->SetVersion(s.version);
        }
        sct.AddId(1);
        TctRcs::Entry slot;
        slot.upstream_mode_type = s.mode;
        slot.symbol_rate = s.symbol_rate;
        tct.FindMatchingEntry(slot);
        FctRcs::Frame frame;
        frame.frame_id = 1;
        frame.centre_frequency = 1400000;
        frame.entries.push_back({0, 0});
        fct.AddFrame(frame);
        SctRcsMsg sct_msg(&sct);
        FctRcsMsg fct_msg(&fct);
        TctRcsMsg tct_msg(&tct);
        ASSERT_EQ(1u, tct_msg.BuildSegments());
        tct_msg.SetSegment(0);
        Receive(sct_msg);
        Receive(fct_msg);
        Receive(tct_msg);
        ASSERT_EQ(s.version, remote->GetSiParser().GetSiVersion());
        remote->SelectSnapshot(1, s.version);
        EXPECT_EQ(s.changed, remote->UpdateCarrierSnapshot());
        EXPECT_EQ(s.mode == TctRcs::kScpc ? s.symbol_rate : 512000u,
                  remote->Snapshot().symbol_rate)
            << "a refused carrier keeps the old snapshot";
        EXPECT_EQ(140000000.0, remote->Snapshot().centre_frequency);
    }
    remote->SelectSnapshot(2, 7);
    EXPECT_FALSE(remote->UpdateCarrierSnapshot()) << "no such frame";
}

TEST_F(OOBRemoteStateTest, InitialTxPowerFromTheBeamMap)
{
    Begin(128, "[MOBILE]\nis_mobile = 1\ninit_tx_power_offset = -2.07\n");
    std::vector<double> powers;
    Answer(E_Event_SetPwrLvl,
           [&](void* d) { powers.push_back(EventBlock::Read(d, PowerLevelEvent::kPower)); });
    remote->ApplyInitialTxPower();  // no map: fails, the power as it is
    EXPECT_NE(std::string::npos, g_printed.find("REMOTE::Failed to read init power from map\n"));
    MobilityControlHooks hooks;
    hooks.get_map_gain = [](int* map_power, int* gain) {
        *map_power = 1299;  // hundredths of a dB, cut to 12
        *gain = 30;
        return true;
    };
    SetMobilityControlHooks(hooks);
    g_printed.clear();
    remote->ApplyInitialTxPower();
    EXPECT_NE(std::string::npos, g_printed.find("\nMap tx power : 1299 db, antenna gain : 30 db\n"));
    EXPECT_NE(std::string::npos,
              g_printed.find("\nInitial tx power due to map and antenna : -33 db\n"));
    EXPECT_EQ((std::vector<double>{0.0, -20.0 - 300.0 - 12.0}), powers);
}

// A scheduler with one VR's demand and flags.
class OneDemand : public Demand::Scheduler {
public:
    int32_t GetDemand(uint16_t vr_id, uint8_t* flag_a, int32_t*, uint8_t* flag_b) override
    {
        asked = vr_id;
        *flag_a = 1;
        *flag_b = 3;
        return 700;
    }
    uint16_t asked = 0;
};

TEST_F(OOBRemoteStateTest, DemandWordAndItsTrace)
{
    Start(128, "");
    OneDemand demand;
    remote = std::make_unique<TestRemote>(&state_word, &demand);
    remote->ext = ext;
    remote->SetVrId(0x25);
    Demand::Quantizer quantizer;
    quantizer.SetDefaultRange();
    int told = 0;
    Answer(E_Event_SetMetricData, [&](void*) { ++told; });
    remote->Params().SetValue("show_demand", ParamValue::Integer(1));
    for (int i = 0; i < 101; ++i)
        remote->ComputeDemandWord();
    EXPECT_EQ(0x25u, demand.asked);
    uint16_t word = uint16_t(0x8000 | 0x4000 | (0x25 << 8 & 0x7FFF) | quantizer.Encode(700));
    EXPECT_EQ(word, remote->DemandWord());
    char line[80];
    snprintf(line, sizeof line, "VRID <37> Demand <700> FLAG <Y> => <<< %04X >>>\r\n", word);
    EXPECT_NE(std::string::npos, g_printed.find(line)) << g_printed.substr(0, 200);
    EXPECT_EQ(0, remote->Param("show_demand")) << "cleared after 101 prints";
    g_printed.clear();
    remote->ComputeDemandWord();
    EXPECT_EQ("", g_printed);
    EXPECT_EQ(102, told) << "every word goes to the modem control";
}

TEST_F(OOBRemoteStateTest, MulticastFilterFollowsTheNetworkState)
{
    Start(128, "");
    Router::MulticastFilter filter(nullptr, nullptr, "t51-filter");
    remote = std::make_unique<TestRemote>(&state_word, nullptr, &filter);
    for (uint32_t state : {3u, 2u, 4u, 0u}) {
        state_word = state;
        remote->OnTick100ms();
        EXPECT_EQ(state == 3 || state == 4, filter.IsInNetwork()) << state;
    }
}

}  // namespace
}  // namespace Corvane
