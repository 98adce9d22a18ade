// The SCPC return remote on a programmed SCPC board: the real modem-control interface with
// scripted devices answering the SCPC transmit, LFO and receive events and recording what
// they are told; the hub's SI tables and link-maintenance messages as they arrive in
// broadcast packets.
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <memory>

#include "config/FileOptions.h"
#include "console/Command.h"
#include "console/test/MemorySession.h"
#include "crypto/lock/RmtLockInt.h"
#include "hw/Leds.h"
#include "hw/TxMuteOwners.h"
#include "hw/carrier/test/CarrierBoard.h"
#include "messages/FctRcsMsg.h"
#include "messages/LinkMaintenanceMsg_14_0.h"
#include "messages/MssgBuf.h"
#include "messages/SctRcsMsg.h"
#include "messages/TctRcsMsg.h"
#include "net/core/test/LayerFixtures.h"
#include "oob/RemoteStateNotifier.h"
#include "oob/layer/RemoteStack.h"
#include "oob/layer/ScpcRtnRemote.h"
#include "crypto/TransecLayer.h"
#include "runtime/ByteOrder.h"
#include "runtime/Print.h"

namespace Corvane {
namespace {

std::string g_printed;

int CapturePrint(const char* fmt, va_list args)
{
    char text[1024];
    int n = vsnprintf(text, sizeof text, fmt, args);
    g_printed += text;
    return n;
}

int CapturePrintLevel(int, const char* fmt, va_list args)
{
    return CapturePrint(fmt, args);
}

class OpenLock : public RmtLockInt {
public:
    bool Init(uint32_t) override { return true; }
    void SetTimerManager(Timer::Manager*) override {}
    bool VerifyNetKey(const char*) override { return true; }
    bool IsEngaged() override { return false; }
    void Command(Writable*, int, char**) override {}
};

class TestScpc : public OOB::ScpcRtnRemote {
public:
    explicit TestScpc(uint32_t* state_word) : ScpcRtnRemote(state_word) {}
    using ScpcRtnRemote::CorrectFrequency;
    using ScpcRtnRemote::CorrectPower;
    ExtIntf* ext = nullptr;

protected:
    ExtIntf* GetExt() override { return ext; }
};

// Refuses every prefix.
class FailingTransec : public TransecLayer {
public:
    bool InsertPrefix(MssgBuf*) override { return false; }
};

// What the SCPC transmit control and the receiver answer.
struct ScpcAnswers {
    bool demod_locked = true;
    bool lfo_available = true;
    bool power_busy = false;
    bool freq_busy = false;
    double power_tenths = -100.0;  // the transmit power, tenths of a dB
    uint32_t modulation = 1;
    uint32_t symbol_rate = 1000000;
};

constexpr uint32_t kDid = 4711;
constexpr uint16_t kGroup = 3;
constexpr uint16_t kCarrier = 1;
constexpr uint16_t kHdlc = 0x123;
constexpr uint8_t kVersion = 5;

class ScpcRtnRemoteTest : public CarrierBoard {
protected:
    void SetUp() override
    {
        CarrierBoard::SetUp();
        OOB::Base::ResetSchedule();
        OOB::Remote::ResetProcessState();
        OOB::ScpcRtnRemote::ResetScpcProcessState();
        RemoteStateNotifier::Instance().ResetForTest();
        SetRmtLockMaker([](uint32_t) { return std::make_unique<OpenLock>(); });
        RmtLockInt::DestroyInstance();
        g_printed.clear();
        m_print = SetPrintHook(CapturePrint);
        m_print_level = SetPrintLevelHook(CapturePrintLevel);
        MakeDirs("/etc/corvane/sorvik/");
        MakeDirs("/tmp/");
    }
    void TearDown() override
    {
        remote.reset();
        OOB::ScpcRtnRemote::ResetScpcProcessState();
        OOB::Remote::ResetProcessState();
        SetRmtLockMaker(nullptr);
        RmtLockInt::DestroyInstance();
        SetPrintHook(m_print);
        SetPrintLevelHook(m_print_level);
        CarrierBoard::TearDown();
    }

    // An SCPC board of the model with the options, the layer on it, started and reloaded.
    void Begin(int model = 128, const std::string& options_text = "")
    {
        std::string text = std::string(kScpcOptions) + options_text;
        Program(model, text.c_str());
        ScriptTx();
        ScriptScpc();
        remote = std::make_unique<TestScpc>(&state_word);
        remote->ext = ext;
        remote->SetManager(&manager);
        remote->SetStackMgr(&stack);
        ASSERT_TRUE(remote->Init());
        ASSERT_TRUE(remote->Reload(options, 85));
        remote->SetDid(kDid);
        remote->SetLower(&lower);
        g_printed.clear();
    }

    void Answer(int event, std::function<void(void*)> handler)
    {
        for (auto& entry : devices)
            entry.second->On(event, handler);
    }
    void ScriptScpc()
    {
        auto flag = [this](int event, const bool* value) {
            Answer(event, [value](void* d) { EventBlock::Write(d, Slots::kByte0, uint8_t(*value)); });
        };
        static const bool kTrue = true;
        flag(E_Event_IsFreqPwrInitDone, &kTrue);
        flag(E_Event_GetDmdLckStatus, &answers.demod_locked);
        flag(E_Event_ScpcGtLFOAvbility, &answers.lfo_available);
        flag(E_Event_ScpcGetPwrOCS, &answers.power_busy);
        flag(E_Event_ScpcGetFreqOCS, &answers.freq_busy);
        Answer(E_Event_GetPwrLvl,
               [this](void* d) { EventBlock::Write(d, Slots::kDouble0, answers.power_tenths); });
        Answer(E_Event_GetModScpc,
               [this](void* d) { EventBlock::Write(d, Slots::kWord0, answers.modulation); });
        Answer(E_Event_GetTxSR,
               [this](void* d) { EventBlock::Write(d, Slots::kWord0, answers.symbol_rate); });
        for (int told : {E_Event_ScpcSetPwrCrr, E_Event_ScpcSetFrqCrr, E_Event_SetFrqStpAmt,
                         E_Event_ScpcSetMteBTP, E_Event_SetPwrLvl, E_Event_ScpcSetMxmPwr,
                         E_Event_ScpcAplyFrqTx, E_Event_ScpcUpdtFrmeInfo})
            Answer(told, [](void*) {});
    }
    // Every event `event` the devices received.
    std::vector<ReceivedEvent> Sent(int event) const
    {
        std::vector<ReceivedEvent> found;
        for (const auto& entry : devices)
            for (const ReceivedEvent& e : entry.second->events)
                if (e.event == event)
                    found.push_back(e);
        return found;
    }
    void ClearEvents()
    {
        for (auto& entry : devices)
            entry.second->events.clear();
    }

    void Receive(CEncodableItem& message)
    {
        uint8_t area[2048];
        uint32_t size = sizeof area;
        ASSERT_TRUE(message.Encode(area, &size));
        Bytes packet(6 + size, 0);
        StoreBe16(packet.data(), OOB::kAddressBroadcast);
        memcpy(packet.data() + 6, area, size);
        EXPECT_TRUE(remote->PushUp(BufferWith(packet)));
    }
    // SCT, FCT and TCT of the version for the group: frame kCarrier on an SCPC timeslot.
    // The parser takes the tables of the group that a link-maintenance message named.
    void ReceiveSi(uint8_t version = kVersion, uint32_t mode = TctRcs::kScpc)
    {
        remote->GetSiParser().SetInrouteGroup(kGroup);
        SctRcs sct;
        FctRcs fct;
        TctRcs tct;
        for (SiTableHeader* h : std::initializer_list<SiTableHeader*>{&sct, &fct, &tct}) {
            h->SetInrouteGroupId(kGroup);
            h->SetVersion(version);
        }
        sct.AddId(kCarrier);
        TctRcs::Entry slot;
        slot.upstream_mode_type = mode;
        slot.symbol_rate = answers.symbol_rate;
        tct.FindMatchingEntry(slot);
        FctRcs::Frame frame;
        frame.frame_id = kCarrier;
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
    }
    struct Lm {
        bool authorised = true;
        bool in_network = false;
        int32_t init_power = -100;  // tenths of dBm
        int32_t max_power = 50;
        uint16_t carrier = kCarrier;
        bool ucp = false;
        int32_t fo = 0;
        int16_t po = 0;
        uint8_t version = kVersion;
    };
    void ReceiveLm(const Lm& lm)
    {
        LinkMaintenanceMsg_14_0 message;
        message.SetSiVersions(lm.version, lm.version, lm.version);
        message.SetInrouteGroup(kGroup);
        if (lm.authorised)
            message.AddLinkAuthorization(kDid, lm.carrier, kHdlc, lm.init_power, lm.max_power,
                                         lm.in_network, false);
        if (lm.ucp)
            message.AddUcpInfo(lm.fo, lm.po, kDid);
        Receive(message);
    }
    // The remote in the network on kCarrier, with the frequency limits of its carrier.
    void InNetwork()
    {
        ReceiveSi();
        ReceiveLm(Lm{});
        Lm in;
        in.in_network = true;
        ReceiveLm(in);
        ASSERT_EQ(uint32_t{OOB::kStateInNetwork}, state_word);
        ClearEvents();
        g_printed.clear();
    }
    std::string Console(const std::vector<std::string>& words)
    {
        std::vector<std::string> copy = words;
        std::vector<char*> argv;
        for (std::string& w : copy)
            argv.push_back(&w[0]);
        remote->ScpcCommand(&session, static_cast<int>(argv.size()), argv.data());
        return session.Take();
    }
    bool Printed(const char* text) const { return g_printed.find(text) != std::string::npos; }

    uint32_t state_word = 0;
    ScpcAnswers answers;
    Recorder lower{"scpc-lower"};
    std::unique_ptr<TestScpc> remote;
    Console::MemorySession session;

private:
    struct Stack : OOB::RemoteStack {
        void OSLevelReset(int) override {}
        bool CheckSystemTime(int64_t) override { return true; }
        void SetTimeReceived(bool) override {}
        FileOptions* GetOptions(bool) override { return nullptr; }
        void SetHubOffsetFlag(bool) override {}
        bool IsPowerAwake() override { return true; }
        void PowerSleep() override {}
        void PowerWakeup() override {}
        void SetPowerEnabled(bool) override {}
        void SetPowerNetworkUp(bool) override {}
    } stack;
    PrintHook m_print = nullptr;
    PrintLevelHook m_print_level = nullptr;
};

TEST_F(ScpcRtnRemoteTest, StepIntervalsAreClampedAndTheirWordsSaturate)
{
    struct Case {
        int model;
        const char* option;  // "" for absent
        long interval;
        uint16_t word;
    };
    const Case cases[] = {
        {132, "", 250, 6591},                                 // absent: the minimum
        {132, "freq_corr_step_interval = 100\n", 250, 6591},  // raised
        {132, "freq_corr_step_interval = 3000\n", 2240, 59062},
        {128, "freq_corr_step_interval = 3000\n", 2486, 65535},  // 65549 does not fit
        {128, "freq_corr_step_interval = 1000\n", 1000, 26367},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.model) + " " + c.option);
        remote.reset();
        Begin(c.model, std::string("[UCP]\n") + c.option);
        EXPECT_EQ(c.interval, remote->Param("freq_corr_step_interval"));
        EXPECT_EQ(c.word, remote->FreqIntervalWord());
    }
    remote.reset();
    Begin(128, "[UCP]\npower_corr_step_interval = 10\n");
    EXPECT_EQ(32, remote->Param("power_corr_step_interval")) << "absent or low: 32";
    EXPECT_EQ(843, remote->PowerIntervalWord());
    EXPECT_TRUE(remote->IsMuted()) << "a reload mutes the transmitter";
}

TEST_F(ScpcRtnRemoteTest, PowerOffsetsAreStepsClampedToTheLimits)
{
    Begin(128, "[UCP]\nmax_power_level_in_db = 7.0\n");
    struct Case {
        const char* what;
        double power_tenths;
        int32_t po;
        bool busy;
        bool sent;
        double value;
        int16_t steps;  // as the first word carries it: minus the step count
    };
    const Case cases[] = {
        {"0.4 dB is ignored", -100, 4, false, false, 0, 0},
        {"-0.4 dB is ignored", -100, -4, false, false, 0, 0},
        {"2.5 dB up from -10", -100, 25, false, true, -7.5, -5},
        {"0.5 dB down", -100, -5, false, true, -10.5, 1},
        {"past the maximum: clamped to 7", 50, 200, false, true, 7.0, -4},
        {"at the maximum: nothing left", 70, 30, false, false, 0, 0},
        {"a correction in progress", -100, 25, true, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearEvents();
        answers.power_tenths = c.power_tenths;
        answers.power_busy = c.busy;
        remote->CorrectPower(c.po);
        std::vector<ReceivedEvent> sent = Sent(E_Event_ScpcSetPwrCrr);
        ASSERT_EQ(c.sent ? 1u : 0u, sent.size());
        if (!c.sent)
            continue;
        EXPECT_DOUBLE_EQ(c.value, Read(sent[0], PowerCorrectionEvent::kValue));
        EXPECT_EQ(uint16_t(c.steps), Read(sent[0], PowerCorrectionEvent::kFirst));
        EXPECT_EQ(remote->PowerIntervalWord(), Read(sent[0], PowerCorrectionEvent::kSecond));
    }
    EXPECT_TRUE(Printed("Could not apply PO correction as previous PO correction is in progress.\n"));
}

TEST_F(ScpcRtnRemoteTest, LinkMaintenanceTakesTheRemoteIntoTheNetwork)
{
    Begin();
    std::vector<uint16_t> addresses;
    struct AddressSink {
        std::vector<uint16_t>* seen;
        void On(uint16_t address) { seen->push_back(address); }
    } sink{&addresses};
    OOB::Remote& layer = *remote;
    layer.SetAddressCallback(MakeCallback(&sink, &AddressSink::On).Get());
    ReceiveLm(Lm{});
    EXPECT_EQ(uint32_t{OOB::kStateSweeping}, state_word) << "the group's tables are not yet in";
    EXPECT_TRUE(Printed("Moving to STATE_SWEEPING, SI is not allocated\n"));
    ReceiveSi();
    g_printed.clear();
    ReceiveLm(Lm{});
    EXPECT_EQ(uint32_t{OOB::kStateDetected}, state_word) << g_printed;
    EXPECT_TRUE(Printed("Moving to STATE_SWEEPING, Change in Carrier info\n"));
    EXPECT_TRUE(Printed("Moving to STATE_DETECTED, Waiting for Network Status\n"));
    EXPECT_EQ(kHdlc, remote->GetAssignedAddress());
    EXPECT_EQ(-10, remote->InitPowerDbm());
    EXPECT_FALSE(remote->IsMuted());
    ASSERT_EQ(1u, Sent(E_Event_ScpcAplyFrqTx).size());
    ASSERT_FALSE(Sent(E_Event_SetPwrLvl).empty());
    EXPECT_DOUBLE_EQ(-10.0, Read(Sent(E_Event_SetPwrLvl).back(), PowerLevelEvent::kPower));
    EXPECT_DOUBLE_EQ(5.0, Read(Sent(E_Event_ScpcSetMxmPwr).back(), Slots::kDouble0));
    EXPECT_EQ(1, remote->StatValue(OOB::kStatLmAllocated));
    EXPECT_EQ(1, remote->StatValue(OOB::kStatSiAllocated));

    // Keep-alives go in state 2: one per second, sequence words 1, 2, 3.
    for (uint32_t expected = 1; expected <= 3; ++expected) {
        remote->OnTick1s();
        MssgBuf* buf = remote->PullDown(nullptr);
        ASSERT_NE(nullptr, buf);
        ASSERT_EQ(2u + 6u + 4u, buf->m_length);
        const uint8_t* d = buf->Data();
        EXPECT_EQ(remote->DemandWord(), LoadBe16(d));
        EXPECT_EQ(0x8000u | kHdlc, LoadBe16(d + 2));
        EXPECT_EQ(OOB::ScpcRtnRemote::kKeepAliveCode, LoadBe32(d + 4));
        EXPECT_EQ(expected, LoadBe32(d + 8));
        EXPECT_NE(0u, buf->m_flags & MssgBuf::kFlagClearText);
        MssgBuf::Release(buf, "test");
        EXPECT_EQ(nullptr, remote->PullDown(nullptr)) << "one per pending flag";
    }

    g_printed.clear();
    Lm in;
    in.in_network = true;
    ReceiveLm(in);
    EXPECT_EQ(uint32_t{OOB::kStateInNetwork}, state_word);
    EXPECT_TRUE(Printed("\nACQ!: In Network\n"));
    EXPECT_EQ(1, remote->StatValue(OOB::kStatNetworkStatus));

    // The DID leaves the authorisations.
    Lm gone;
    gone.authorised = false;
    ReceiveLm(gone);
    EXPECT_EQ(uint32_t{OOB::kStateSweeping}, state_word);
    EXPECT_TRUE(remote->IsMuted());
    EXPECT_EQ(0, remote->GetAssignedAddress());
    EXPECT_TRUE(Printed("Received LM msg but DID is not available 0\n"));
    // Told once per new address: the first authorisation, then the withdrawal.
    EXPECT_EQ(std::vector<uint16_t>({kHdlc, 0}), addresses);
    // Only the first message of the five syncs the LFO and tells the demodulator.
    EXPECT_EQ(1u, Sent(E_Event_SetTimeSyncLFO).size());
    EXPECT_EQ(1u, Sent(E_Event_NotifyStv0900).size());
}

// The carrier's timeslot must be an SCPC one: a TDMA inroute in the tables is not joined,
// and the same carrier on an SCPC timeslot is.
TEST_F(ScpcRtnRemoteTest, OnlyACarrierOnAnScpcTimeslotIsJoined)
{
    Begin();
    ReceiveSi(kVersion, TctRcs::kTdma);
    g_printed.clear();
    ReceiveLm(Lm{});
    EXPECT_EQ(uint32_t{OOB::kStateSweeping}, state_word) << g_printed;
    EXPECT_TRUE(Printed("carrier 1 is not an SCPC carrier\n")) << g_printed;
    EXPECT_EQ(OOB::ScpcRtnRemote::kNoPower, remote->InitPowerDbm());
    EXPECT_TRUE(Sent(E_Event_ScpcAplyFrqTx).empty());

    ReceiveSi(kVersion + 1, TctRcs::kScpc);
    Lm scpc;
    scpc.version = kVersion + 1;
    ReceiveLm(scpc);
    EXPECT_EQ(uint32_t{OOB::kStateDetected}, state_word) << g_printed;
}

TEST_F(ScpcRtnRemoteTest, DetectionWaitsForTheLfo)
{
    Begin();
    answers.lfo_available = false;
    ReceiveSi();
    ReceiveLm(Lm{});
    EXPECT_EQ(uint32_t{OOB::kStateSweeping}, state_word);
    EXPECT_TRUE(Printed("Waiting for LFO\n"));
    remote->OnTick1s();
    EXPECT_EQ(uint32_t{OOB::kStateSweeping}, state_word);
    answers.lfo_available = true;
    remote->OnTick1s();
    EXPECT_EQ(uint32_t{OOB::kStateDetected}, state_word);
    EXPECT_EQ(1u, Sent(E_Event_ScpcAplyFrqTx).size()) << "the pending carrier change applies";
}

TEST_F(ScpcRtnRemoteTest, RefusedMessagesChangeNothing)
{
    Begin();
    ReceiveSi();
    struct Case {
        const char* what;
        std::function<void(Lm&)> edit;
        const char* trace;
    };
    const Case cases[] = {
        {"initial power below the minimum", [](Lm& m) { m.init_power = -360; },
         "Waiting for Valid Initial tx power\n"},
        {"initial power above the maximum", [](Lm& m) { m.init_power = 71; },
         "Waiting for Valid Initial tx power\n"},
        {"carrier 0", [](Lm& m) { m.carrier = 0; }, "Error: inroute id 0 hdlc 291\n"},
        {"SI of another version", [](Lm& m) { m.version = 9; },
         "Moving to STATE_SWEEPING, SI is not allocated\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_printed.clear();
        Lm lm;
        c.edit(lm);
        ReceiveLm(lm);
        EXPECT_TRUE(Printed(c.trace)) << g_printed;
        EXPECT_NE(uint32_t{OOB::kStateDetected}, state_word);
        EXPECT_EQ(OOB::ScpcRtnRemote::kNoPower, remote->InitPowerDbm());
    }
    g_printed.clear();
    LinkMaintenanceMsg_14_0 whole;
    whole.AddLinkAuthorization(kDid, kCarrier, kHdlc, -100, 50, false, false);
    uint8_t area[256];
    uint32_t size = sizeof area;
    ASSERT_TRUE(whole.Encode(area, &size));
    Bytes cut(6, 0);
    StoreBe16(cut.data(), OOB::kAddressBroadcast);
    cut.insert(cut.end(), area, area + size - 3);
    EXPECT_TRUE(remote->PushUp(BufferWith(cut)));
    EXPECT_TRUE(Printed("ERROR Decoding LM Message\n")) << g_printed;
}

TEST_F(ScpcRtnRemoteTest, UcpFrequencyCorrectionsSkipTheOneAfterAnIssuedOne)
{
    Begin();
    InNetwork();
    // 1 MBd at modulation 1: the step is the LFO limit 0.7 Hz, one synthesiser step.
    EXPECT_EQ(1, remote->Param("freq_corr_step_amt"));
    Lm ucp;
    ucp.in_network = true;
    ucp.ucp = true;
    ucp.fo = 1000;
    ReceiveLm(ucp);
    std::vector<ReceivedEvent> sent = Sent(E_Event_ScpcSetFrqCrr);
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(2485u, Read(sent[0], FreqCorrectionEvent::kFirst));
    EXPECT_EQ(remote->FreqIntervalWord(), Read(sent[0], FreqCorrectionEvent::kSecond));
    EXPECT_EQ(1u, Read(Sent(E_Event_SetFrqStpAmt)[0], Slots::kWord0));
    ReceiveLm(ucp);
    EXPECT_EQ(1u, Sent(E_Event_ScpcSetFrqCrr).size()) << "the second is skipped while pending";
    ReceiveLm(ucp);
    EXPECT_EQ(2u, Sent(E_Event_ScpcSetFrqCrr).size());

    ucp.fo = -1000;
    ReceiveLm(ucp);  // pending: skipped
    ReceiveLm(ucp);
    sent = Sent(E_Event_ScpcSetFrqCrr);
    ASSERT_EQ(3u, sent.size());
    EXPECT_EQ(2485u, Read(sent[2], FreqCorrectionEvent::kFirst)) << "the sign is the amount's";
    EXPECT_EQ(uint16_t(-1), Read(Sent(E_Event_SetFrqStpAmt).back(), Slots::kWord0));

    answers.freq_busy = true;
    ReceiveLm(ucp);
    answers.freq_busy = false;
    ReceiveLm(ucp);
    EXPECT_EQ(3u, Sent(E_Event_ScpcSetFrqCrr).size()) << "busy, then the pending one skipped";

    ucp.fo = 0;
    ReceiveLm(ucp);
    EXPECT_EQ(3u, Sent(E_Event_ScpcSetFrqCrr).size()) << "0 Hz";
}

TEST_F(ScpcRtnRemoteTest, UcpCorrectionFollowsTheConsoleSwitch)
{
    Begin();
    InNetwork();
    Lm ucp;
    ucp.in_network = true;
    ucp.ucp = true;
    ucp.fo = 1000;
    ReceiveLm(ucp);
    ASSERT_EQ(1u, Sent(E_Event_ScpcSetFrqCrr).size());

    remote->SetUcpEnabled(false);
    for (int i = 0; i < 3; ++i)
        ReceiveLm(ucp);
    EXPECT_EQ(1u, Sent(E_Event_ScpcSetFrqCrr).size()) << "disabled: no correction";

    remote->SetUcpEnabled(true);
    ReceiveLm(ucp);  // the pending one from before is skipped first
    ReceiveLm(ucp);
    EXPECT_EQ(2u, Sent(E_Event_ScpcSetFrqCrr).size());
}

TEST_F(ScpcRtnRemoteTest, NoFrequencyStepMeansNoCorrection)
{
    answers.modulation = 3;  // no step factor: the step amount is 0
    Begin();
    InNetwork();
    EXPECT_EQ(0, remote->Param("freq_corr_step_amt"));
    EXPECT_FALSE(remote->CorrectFrequency(1000, OOB::ScpcRtnRemote::kCorrectionUcp));
    EXPECT_TRUE(Sent(E_Event_ScpcSetFrqCrr).empty());
    EXPECT_TRUE(Sent(E_Event_SetFrqStpAmt).empty());
}

TEST_F(ScpcRtnRemoteTest, LocalOscillatorDriftIsCorrectedInSteps)
{
    Begin();
    InNetwork();
    int32_t lfo = 1020;
    Answer(E_Event_isLFOEnabled, [](void* d) { EventBlock::Write(d, Slots::kByte0, uint8_t{1}); });
    Answer(E_Event_ScpcGetLFOAlgo, [](void* d) { EventBlock::Write(d, Slots::kWord1, 1u); });
    Answer(E_Event_GetTxFreq, [](void* d) { EventBlock::Write(d, Slots::kWord0, 1400000000u); });
    Answer(E_Event_ScpcRefLO, [](void* d) { EventBlock::Write(d, Slots::kInt0, int32_t{1000}); });
    Answer(E_Event_ScpcCalculteLocalOff,
           [&lfo](void* d) { EventBlock::Write(d, Slots::kInt2, lfo); });
    auto seconds = [&](int n) {
        for (int i = 0; i < n; ++i)
            remote->OnTick1s();
    };
    seconds(5);
    EXPECT_TRUE(Sent(E_Event_ScpcSetFrqCrr).empty()) << "every 6 s";
    seconds(1);
    // 20 Hz from the reference: 49 steps of 0.402 Hz; the rest (0.29 Hz) is below a step.
    std::vector<ReceivedEvent> sent = Sent(E_Event_ScpcSetFrqCrr);
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(49u, Read(sent[0], FreqCorrectionEvent::kFirst));
    EXPECT_NEAR(-19.71, remote->CumulativeFo(), 0.01);
    seconds(6);
    EXPECT_EQ(1u, Sent(E_Event_ScpcSetFrqCrr).size()) << "the new reference: nothing to do";
    lfo = 1120;  // 100 Hz in 6 s: beyond the 35 Hz upper threshold of a 140 MHz carrier
    seconds(6);
    EXPECT_EQ(1u, Sent(E_Event_ScpcSetFrqCrr).size());
    EXPECT_TRUE(Printed("LFO Delta too large, Cur delta 100 (prev LFO: 1020 cur LFO: 1120)"));
}

// A new detection takes the LFO of that moment as the reference.
TEST_F(ScpcRtnRemoteTest, DetectionRetakesTheLfoReference)
{
    Begin();
    InNetwork();
    int32_t lfo = 1000;
    Answer(E_Event_isLFOEnabled, [](void* d) { EventBlock::Write(d, Slots::kByte0, uint8_t{1}); });
    Answer(E_Event_ScpcGetLFOAlgo, [](void* d) { EventBlock::Write(d, Slots::kWord1, 1u); });
    Answer(E_Event_GetTxFreq, [](void* d) { EventBlock::Write(d, Slots::kWord0, 1400000000u); });
    Answer(E_Event_ScpcRefLO, [&lfo](void* d) { EventBlock::Write(d, Slots::kInt0, lfo); });
    Answer(E_Event_ScpcCalculteLocalOff,
           [&lfo](void* d) { EventBlock::Write(d, Slots::kInt2, lfo); });
    for (int i = 0; i < 6; ++i)
        remote->OnTick1s();
    ReceiveLm(Lm{});
    ASSERT_EQ(uint32_t{OOB::kStateDetected}, state_word);
    lfo = 1100;  // 100 Hz from the old reference, the new one's own
    g_printed.clear();
    for (int i = 0; i < 6; ++i)
        remote->OnTick1s();
    EXPECT_FALSE(Printed("LFO Delta too large")) << g_printed;
    EXPECT_TRUE(Sent(E_Event_ScpcSetFrqCrr).empty());
}

TEST_F(ScpcRtnRemoteTest, DemodulatorUnlockForTheToleranceLeavesTheNetwork)
{
    Begin();
    InNetwork();
    answers.demod_locked = false;
    for (int tick = 1; tick < 60; ++tick)
        remote->OnTick250ms();
    EXPECT_EQ(uint32_t{OOB::kStateInNetwork}, state_word) << "59 ticks: 14750 ms";
    answers.demod_locked = true;
    remote->OnTick250ms();
    answers.demod_locked = false;
    for (int tick = 1; tick < 60; ++tick)
        remote->OnTick250ms();
    EXPECT_EQ(uint32_t{OOB::kStateInNetwork}, state_word) << "a lock restarts the count";
    remote->OnTick250ms();
    EXPECT_EQ(uint32_t{OOB::kStateOutOfNetwork}, state_word);
    EXPECT_EQ(0, remote->StatValue(OOB::kStatLmAllocated));
    EXPECT_EQ(0, remote->StatValue(OOB::kStatSiAllocated));
    EXPECT_EQ(OOB::ScpcRtnRemote::kNoPower, remote->InitPowerDbm());
}

TEST_F(ScpcRtnRemoteTest, MissingUcpTakesTheRemoteSweeping)
{
    Begin(128, "[OOB]\nucp_out_of_network_count = 3\n");
    InNetwork();
    Lm ucp;
    ucp.in_network = true;
    ucp.ucp = true;
    for (int second = 0; second < 5; ++second) {
        ReceiveLm(ucp);
        remote->UpdateLeds();
    }
    EXPECT_EQ(uint32_t{OOB::kStateInNetwork}, state_word);
    remote->UpdateLeds();
    remote->UpdateLeds();
    EXPECT_EQ(uint32_t{OOB::kStateInNetwork}, state_word);
    remote->UpdateLeds();
    EXPECT_EQ(uint32_t{OOB::kStateSweeping}, state_word);
    EXPECT_TRUE(Printed("Moving to STATE_SWEEPING, Non-Reception of UCP\n"));
}

TEST_F(ScpcRtnRemoteTest, LinkMaintenanceMutesTheBurstPathOnce)
{
    Begin();
    InNetwork();
    remote->OnTick1s();
    remote->OnTick1s();
    std::vector<ReceivedEvent> sent = Sent(E_Event_ScpcSetMteBTP);
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(1u, Read(sent[0], Slots::kByte0));
    EXPECT_EQ(0, remote->StatValue(OOB::kStatBtpEnable));
}

TEST_F(ScpcRtnRemoteTest, PushDownSendsOnlyInTheNetworkAndNeverReleasesTwice)
{
    Begin();
    MssgBuf* buf = BufferWith(Bytes{1, 2, 3});
    EXPECT_FALSE(remote->PushDown(buf)) << "out of the network: the caller keeps it";
    MssgBuf::Release(buf, "test");
    InNetwork();
    EXPECT_TRUE(remote->PushDown(BufferWith(Bytes{1, 2, 3})));
    ASSERT_EQ(1u, lower.seen.size());
    EXPECT_EQ(5u, lower.seen[0].data.size());
    EXPECT_EQ(1, remote->StatValue(OOB::kStatTxPackets));

    FailingTransec transec;
    remote->SetTransecLayer(&transec);
    uint32_t free_before = MssgBuf::FreeCount();
    buf = BufferWith(Bytes{1, 2, 3});
    EXPECT_TRUE(remote->PushDown(buf)) << "released here: taken";
    EXPECT_EQ(free_before, MssgBuf::FreeCount());
    EXPECT_TRUE(Printed("TransecLayer:InsertPrefix failed\n"));
    EXPECT_EQ(1, remote->StatValue(OOB::kStatTxPackets));
    EXPECT_EQ(1u, lower.seen.size());
}

TEST_F(ScpcRtnRemoteTest, ConsoleWords)
{
    Begin();
    ReceiveSi();
    struct Case {
        std::vector<std::string> words;
        const char* output;  // a part of it
    };
    const Case cases[] = {
        {{"scpc"}, "usage: scpc si|lm\r\n"},
        {{"scpc", "what"}, "usage: scpc si|lm\r\n"},
        {{"scpc", "si"}, "usage: scpc si <all|sct|fct|tct|info>\r\n"},
        {{"scpc", "si", "other"}, "usage: scpc si <all|sct|fct|tct|info>\r\n"},
        {{"scpc", "lm"}, "usage: scpc lm toggle\r\n"},
        {{"scpc", "lm", "on"}, "usage: scpc lm toggle\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.output, Console(c.words));
    for (const char* table : {"all", "sct", "fct", "tct", "info"}) {
        const std::string dump = Console({"scpc", "si", table});
        EXPECT_FALSE(dump.empty()) << table;
        EXPECT_EQ(std::string::npos, dump.find("usage")) << table;
    }
    EXPECT_FALSE(remote->IsLmTraceOn());
    Console({"scpc", "lm", "toggle"});
    EXPECT_TRUE(remote->IsLmTraceOn());
    ASSERT_NE(nullptr, Console::RootCommand()->FindChild("scpc"));
}

}  // namespace
}  // namespace Corvane
