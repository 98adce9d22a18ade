// A TDMA remote acquiring from the hub simulator's TDMA hub over the simulated FPGA, and in
// the network reporting its receiver's SNR to it (ACM status messages): the
// out-of-band layer wired to the real FPGA transmit, start-of-frame and receive drivers and
// their shims as the TDMA stack wires them, the board's controls answering from a table
// (ground delay 1000, timing word = modulus), the hub in this process on the hub socket.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <time.h>

#include "config/FileOptions.h"
#include "console/Server.h"
#include "console/test/MemorySession.h"
#include "crypto/lock/RmtLockInt.h"
#include "hw/ExtIntf.h"
#include "hw/MdmCtrl.h"
#include "hw/fpga/RxFPGADriver.h"
#include "hw/fpga/SignalDrivers.h"
#include "hw/fpga/TxFPGADriver.h"
#include "hw/fpga/test/FpgaTestShim.h"
#include "hw/test/HwTestBoard.h"
#include "hw/test/TableControls.h"
#include "link/DfoeLayer.h"
#include "link/FeaturesController.h"
#include "link/core/LinkLayer.h"
#include "net/oobc/Oobc.h"
#include "net/core/DeviceShim.h"
#include "net/core/test/LayerFixtures.h"
#include "oob/AcqTrace.h"
#include "oob/layer/ACMRemote.h"
#include "oob/layer/RemoteStack.h"
#include "oob/layer/TdmaRemote.h"
#include "qos/OpportunisticSending.h"
#include "qos/core/DistributorCore.h"
#include "qos/core/PacketIdMgr.h"
#include "runtime/ByteOrder.h"
#include "runtime/EventReport.h"
#include "runtime/Print.h"
#include "runtime/test/RealTimeLoop.h"
#include "runtime/test/TempDir.h"
#include "sim/fpga/HubMessage.h"
#include "sim/fpga/SimulatedFpgaBoard.h"
#include "sim/hubsim/AcmReport.h"
#include "sim/hubsim/HubDataEnd.h"
#include "sim/hubsim/HubTdmaHost.h"

namespace Corvane {
namespace {

// The remote's burst payload with its default options (the hub scenario's default too).
constexpr uint32_t kBurstPayload = 98;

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

std::vector<std::string> g_events;

void CaptureEvent(int level, int code, const char* fmt, va_list args)
{
    char text[512];
    vsnprintf(text, sizeof text, fmt, args);
    g_events.push_back(std::to_string(level) + "/" + std::to_string(code) + ":" + text);
}

// What the consoles are told.
class ConsoleText : public Console::Server {
public:
    int write(const char* data, int len) override
    {
        text.append(data, size_t(len));
        return len;
    }
    std::string text;
};

class NoLock : public RmtLockInt {
public:
    bool Init(uint32_t) override { return true; }
    void SetTimerManager(Timer::Manager*) override {}
    bool VerifyNetKey(const char*) override { return true; }
    bool IsEngaged() override { return false; }
    void Command(Writable*, int, char**) override {}
};

class Stack : public OOB::RemoteStack {
public:
    void OSLevelReset(int) override {}
    bool CheckSystemTime(int64_t) override { return true; }
    void SetTimeReceived(bool) override {}
    FileOptions* GetOptions(bool) override { return options; }
    void SetHubOffsetFlag(bool) override {}
    bool IsPowerAwake() override { return true; }
    void PowerSleep() override {}
    void PowerWakeup() override {}
    void SetPowerEnabled(bool) override {}
    void SetPowerNetworkUp(bool) override {}
    FileOptions* options = nullptr;
};

class Group : public CarrierGroupLink {
public:
    void SetFllOffset(int32_t) override {}
    bool IsTxMutedForFll() override { return false; }
    bool SetReferenceCarrierPower(float) override { return true; }
    void SetUcpFrequencyOffset(int32_t) override {}
    uint32_t ApplyUcpCorrection(float, int32_t, int32_t, uint32_t) override { return 0; }
    uint32_t ApplyCarrierCorrection(uint32_t, float, int32_t, uint32_t) override { return 0; }
    uint8_t GetPowerHeadroom() override { return headroom; }
    int32_t GetAppliedLfo() override { return 0; }
    uint16_t GetLfoAlgorithm() override { return 0; }
    uint8_t headroom = 0;
};

// The layer above the out-of-band layer as the pull engine is to it: each slot's pull takes
// an opportunistic message when one waits.
class OpportunisticUpper : public ::Protocol {
public:
    explicit OpportunisticUpper(OpportunisticSending::Manager* manager)
        : Protocol(string("t58h-upper", false)), m_manager(manager)
    {}
    MssgBuf* PullDown(PullRequest*) override { return m_manager->GetOpportunisticMessage(); }

private:
    OpportunisticSending::Manager* m_manager;
};

class ScenarioRemote : public OOB::TdmaRemote {
public:
    explicit ScenarioRemote(uint32_t* state_word) : TdmaRemote(state_word, nullptr, nullptr) {}
    ExtIntf* ext = nullptr;

protected:
    ExtIntf* GetExt() override { return ext; }
};

// The TDMA stack's wiring of the out-of-band layer: the layer between the transmit shim
// and (here) nothing above; the transmit driver takes its burst tables, the start-of-frame
// driver tells it each frame, the receive shim hands it the hub's packets, and the slot and
// state callbacks reach the transmit driver.
class TdmaTestStack : public ModemLockListener {
public:
    TdmaTestStack(EventLoop* loop, uint32_t* state_word)
        : tx(TxFPGADriver::kModeTdma, loop), sof(loop), rx(loop), remote(state_word)
    {}

    bool Wire(ExtIntf* ext, Timer::Manager* timers, OOB::RemoteStack* stack, Options* options)
    {
        tx.SetInterface(&tx_shim);
        tx_shim.Devices::Interface::SetDriver(&tx);
        tx_shim.SetStreamClient(&tx);
        rx.SetInterface(&rx_shim);
        rx_shim.Devices::Interface::SetDriver(&rx);
        rx_shim.SetDriver(static_cast<Devices::RxControl*>(&rx));
        auto tx_group = MakeGroup("TX", {{"device_name", "tx"}});
        auto rx_group = MakeGroup("RX1", {{"device_name", "rx1"}});
        auto sof_group = MakeGroup("TX_SOF", {});
        if (!tx.Configure(tx_group.get()) || !rx.Configure(rx_group.get()) ||
            !sof.Configure(sof_group.get()))
            return false;

        remote.ext = ext;
        remote.SetManager(timers);
        remote.SetStackMgr(stack);
        remote.SetMaxSlotsCallback(MakeCallback(this, &TdmaTestStack::OnMaxSlots).Get());
        remote.SetNominalSlotsCallback(MakeCallback(this, &TdmaTestStack::OnNominalSlots).Get());
        remote.SetStateCallback(MakeCallback(this, &TdmaTestStack::OnState).Get());
        if (!remote.Init())
            return false;
        remote.SetLower(&tx_shim);
        remote.SetLowerLayerRef(&tx_shim);
        tx_shim.SetUpper(&remote);
        rx_shim.SetUpper(&remote);
        tx.SetTimeplanSource(MakeCallback(this, &TdmaTestStack::OnTimeplan).Get());
        sof.SetCallback(MakeCallback(this, &TdmaTestStack::OnSof).Get());
        ext->SetListener(this);
        // As the stack manager reloads it: the burst payload and the burst's two tail bytes.
        return remote.Reload(options, kBurstPayload + 2);
    }
    void Unwire(ExtIntf* ext)
    {
        ext->SetListener(nullptr);
        tx.SetTimeplanSource(nullptr);
        sof.SetCallback(nullptr);
        tx_shim.SetUpper(nullptr);
        rx_shim.SetUpper(nullptr);
        remote.SetLower(nullptr);
        remote.SetLowerLayerRef(nullptr);
    }

    // The lock notifications of the modem-control interface reach the layer.
    void OnModemLocked(void*) override { remote.IndicateRxLocked(); }
    void OnModemUnlocked(void*) override { remote.IndicateRxUnlocked(); }

    void OnMaxSlots(uint32_t slots) { tx.SetMaxSlots(slots, 125); }
    void OnNominalSlots(uint32_t slots) { tx.SetNominalSlots(slots, 125); }
    void OnState(int state)
    {
        tx.SetRemoteState(state);
        states.push_back(state);
    }
    void OnTimeplan(uint8_t* table) { remote.GetTimeplan(table); }
    void OnSof() { remote.OnTxSOF(); }

    TxFPGADriver tx;
    TxSOFDriver sof;
    RxFPGADriver rx;
    TDMAShim tx_shim{"t55c-tx", MssgBuf::kDefaultHeadroom, 64};
    FPGAShim rx_shim{"t55c-rx1", MssgBuf::kDefaultHeadroom, 64};
    ScenarioRemote remote;
    std::vector<int> states;
};

uint64_t NowMs()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000;
}

class TdmaScenarioTest : public HwTestBoard {
protected:
    void SetUp() override
    {
        HwTestBoard::SetUp();
        OOB::Base::ResetSchedule();
        OOB::Remote::ResetProcessState();
        OOB::TdmaRemote::ResetTdmaProcessState();
        OOB::ResetAcqTraces();
        SetRmtLockMaker([](uint32_t) { return std::make_unique<NoLock>(); });
        RmtLockInt::DestroyInstance();
        g_printed.clear();
        m_print = SetPrintHook(CapturePrint);
        m_print_level = SetPrintLevelHook(CapturePrintLevel);
        MakeDirs("/dev/");
        MakeDirs("/proc/fpga/pci/btp/");
        MakeDirs("/etc/corvane/sorvik/");
        std::ofstream(m_root + "/proc/fpga/pci/btp/sync-msg-word-offset").flush();
        const char kOptionsText[] = "[OPTIONS_FILE]\nproduct_mode = dvbs2\n"
                                    "[OOB]\nucp_out_of_network_count = 3\n";
        std::ofstream(m_root + "/etc/corvane/sorvik/sorvik.opt") << kOptionsText;
        file_options.reset(
            new FileOptions((m_root + "/etc/corvane/sorvik/sorvik.opt").c_str(), false));
        remote_stack.options = file_options.get();
        g_events.clear();
        m_sink = SetReportEventSink(CaptureEvent);

        table.Set(E_Event_RxGetGndDelay, 1000);
        table.Set(E_Event_GetTdmaTimingWord, 3375000);
        RegisterTableControls(&table);
        board = BoardCtrl::Acquire(nullptr);
        options = MakeOptions(kOptionsText);
        ASSERT_TRUE(board->ProgramDevices(options));
        ext = board->GetExtIntf();
        ASSERT_NE(nullptr, ext);
        ASSERT_TRUE(ext->Reload(options));
        ext->SetCarrierGroup(&group);
        ext->GetMuteOwners()->ResetMask();
        modem = MdmCtrl::Acquire();
        ASSERT_NE(nullptr, modem);
        modem->SetExtIntf(ext);

        ASSERT_TRUE(InstallSimulatedFpgaBoard());
        SetSimulatedFpgaBoardLoop(&loop);
        stack.reset(new TdmaTestStack(&loop, &state_word));
        ASSERT_TRUE(stack->Wire(ext, &timers, &remote_stack, options));
        stack->remote.SetDid(kDid);
        ASSERT_TRUE(SendModemLocked(board));

        scenario.did = kDid;
        ASSERT_TRUE(hub.Connect(m_root + FpgaHub::kHubSocketPath, 2000));
        host.reset(new HubTdmaHost(&hub, scenario));
        host->SetBurstListener([this](const TdmaBurst& burst) {
            if (burst.kind == TdmaBurst::kAcqResponse && responses.empty())
                responses.push_back(burst);
        });
        host->Start(NowMs());
    }
    void TearDown() override
    {
        host.reset();
        hub.Close();
        if (stack)
            stack->Unwire(ext);
        stack.reset();
        if (modem) {
            modem->SetExtIntf(nullptr);
            while (MdmCtrl* m = MdmCtrl::Instance())
                m->Release();
        }
        ResetSimulatedFpgaBoard();
        SetRmtLockMaker(nullptr);
        RmtLockInt::DestroyInstance();
        SetPrintHook(m_print);
        SetPrintLevelHook(m_print_level);
        SetReportEventSink(m_sink);
        HwTestBoard::TearDown();
    }

    // Runs the board's loop in real time, the hub and the layer's timers at every pass,
    // until done holds or limit_ms have passed.
    bool Until(std::function<bool()> done, uint32_t limit_ms)
    {
        uint64_t end = NowMs() + limit_ms;
        // The loop also stops after its pass limit: run it again until the time is up.
        while (!done() && NowMs() <= end) {
            loop.RunUntil([&] {
                hub.Receive();
                host->Advance(NowMs());
                timers.FireExpired();
                return done() || NowMs() > end;
            });
        }
        return done();
    }
    std::string RemoteState()
    {
        stack->remote.RemoteStateCommand(&session);
        return session.Take();
    }
    bool StateShows(const std::string& text)
    {
        return RemoteState().find("  Modem State:      " + text) != std::string::npos;
    }

    static constexpr uint32_t kDid = 0x00C0FFEE;
    AnswerTable table;
    BoardCtrl* board = nullptr;
    Options* options = nullptr;
    ExtIntf* ext = nullptr;
    MdmCtrl* modem = nullptr;
    Group group;
    Stack remote_stack;
    ManualTimers timers;
    RealTimeLoop loop{5, 1000000};
    uint32_t state_word = 0;
    std::unique_ptr<TdmaTestStack> stack;
    struct Quiet : HubSimHandler {
        void OnFrameFromRemote(const RemoteFrame&) override {}
    } quiet;
    HubSim hub{&quiet};
    TdmaHubScenario scenario;
    std::unique_ptr<HubTdmaHost> host;
    std::vector<TdmaBurst> responses;
    Console::MemorySession session;
    ConsoleText console;
    std::unique_ptr<FileOptions> file_options;

private:
    ReportEventSink m_sink = nullptr;
    PrintHook m_print = nullptr;
    PrintLevelHook m_print_level = nullptr;
};

TEST_F(TdmaScenarioTest, AcquiresJoinsAndLeavesOnSilence)
{
    EXPECT_TRUE(StateShows("Waiting for Acquisition")) << RemoteState();
    ASSERT_TRUE(Until([&] { return state_word == 2; }, 5000)) << RemoteState() << g_printed;
    EXPECT_TRUE(StateShows("Detected"));
    EXPECT_NE(std::string::npos,
              console.text.find("HDLC Address Updated to 291, VR-ID: [100-103] [100]\r\n"))
        << console.text;
    ASSERT_TRUE(Until([&] { return state_word == 3; }, 5000)) << RemoteState() << g_printed;
    std::string shown = RemoteState();
    EXPECT_NE(std::string::npos, shown.find("  Modem State:      In Network")) << shown;
    EXPECT_NE(std::string::npos, shown.find("  Assigned HDLC:    0x123")) << shown;
    EXPECT_NE(std::string::npos, shown.find("  FSD:              3374973")) << shown;
    // The timeslot type as the hub's scenario set it: FEC 1/3, BPSK, no spreading.
    session.Take();
    stack->remote.GetSiParser().DumpTct(session);
    std::string tct = session.Take();
    for (const char* field : {"Upstream Mode type: TDMA", "Block size: 100", "FEC: 1/3 ,",
                              "Spread: No Spreading,", "Modulation: BPSK,"})
        EXPECT_NE(std::string::npos, tct.find(field)) << field << "\n" << tct;
    EXPECT_EQ(HubTdmaHost::Phase::kInNetwork, host->GetPhase());
    EXPECT_LE(1u, host->Count(TdmaBurst::kAcqResponse));
    // The acquisition response as the hub read it after the demand word: the control header,
    // TO -5, FO 120, PO 15, a zero position, the sequence number, the result, zero fill.
    ASSERT_EQ(1u, responses.size());
    const std::vector<uint8_t>& b = responses[0].bytes;
    const std::vector<uint8_t> head = {0x81, 0x23, 0x7F, 0xF4, 0x00, 0x00, 0x00, 0x00,
                                       0x01, 0x2E, 0xFF, 0xFF, 0xFF, 0xFB, 0x00, 0x00,
                                       0x00, 0x78, 0x00, 0x00, 0x00, 0x0F};
    ASSERT_GE(b.size(), 83u);
    EXPECT_EQ(head, std::vector<uint8_t>(b.begin(), b.begin() + 22));
    EXPECT_EQ(std::vector<uint8_t>(14, 0), std::vector<uint8_t>(b.begin() + 22, b.begin() + 36));
    EXPECT_EQ(std::vector<uint8_t>(b.size() - 42, 0), std::vector<uint8_t>(b.begin() + 42, b.end()));
    struct stat backup;
    EXPECT_EQ(0, stat((m_root + "/etc/corvane/sorvik/sorvik.opt.bak").c_str(), &backup));
    // One hello, once a correction came in the network.
    auto hellos = [] {
        int n = 0;
        for (const std::string& e : g_events)
            n += e.find("4/0:REMOTE HELLO (revision: ") == 0;
        return n;
    };
    ASSERT_TRUE(Until([&] { return hellos() > 0; }, 1000));
    Until([] { return false; }, 500);
    EXPECT_EQ(1, hellos());

    host->Silence();
    EXPECT_TRUE(Until([&] { return state_word == 0; }, 4000)) << RemoteState();
    EXPECT_TRUE(StateShows("Waiting for Acquisition")) << RemoteState();
}

// An inroute of 200 slots a frame: the transmit driver serves 17 slots a wake-up and asks to
// be woken every 10 ms, so the acquisition slot (the last, 199) is reached only when the hub
// wakes it as often as it asked.
TEST_F(TdmaScenarioTest, AcquiresOnAnInrouteOfManySlots)
{
    host.reset();
    scenario.timeslots = 200;
    scenario.timeslot.timeslot_duration = 16875;  // 200 of them fill the 125 ms frame
    host.reset(new HubTdmaHost(&hub, scenario));
    host->SetBurstListener([this](const TdmaBurst& burst) {
        if (burst.kind == TdmaBurst::kAcqResponse && responses.empty())
            responses.push_back(burst);
    });
    host->Start(NowMs());
    ASSERT_TRUE(Until([&] { return state_word == 3; }, 6000)) << RemoteState() << g_printed;
    EXPECT_EQ(HubTdmaHost::Phase::kInNetwork, host->GetPhase());
    EXPECT_EQ(1u, responses.size());
    EXPECT_EQ(17, stack->tx.GetParams()->GetWord(TxFPGADriver::kPulldownLimit));
    EXPECT_EQ(10, stack->tx.GetParams()->GetWord(TxFPGADriver::kWakeUpTimeCurrent));
}

// The remote in the network reports its receiver's SNR: the steady reports ride the slots'
// opportunistic room every 5 s with the statistics block turning 0, 1, 2, 3, and a fade sends
// one at once; the hub reads each from the bursts.
TEST_F(TdmaScenarioTest, TheHubReadsTheAcmReports)
{
    float snr = 12.5f;
    for (int event : {E_Event_GetRawSnr, E_Event_GetRawSnr2})
        table.On(event, [&snr](int, void* d) { EventBlock::Write(d, Slots::kFloat0, snr); });
    table.AddRow({E_Event_GetDmdLckStatus, 0, AnswerWidth::kByte, 1});
    group.headroom = 9;
    ASSERT_TRUE(Until([&] { return state_word == 3; }, 6000)) << RemoteState() << g_printed;

    OpportunisticSending::Manager opportunistic{"t58h-opmgr"};
    OpportunisticUpper upper(&opportunistic);
    stack->remote.SetUpper(&upper);
    ACMRemote acm(&opportunistic);
    acm.SetLower(&stack->remote);
    Console::MemorySession trace;
    acm.Trace().AddMember(3, &trace);
    ExtIntf* acm_ext = ext;
    acm.Reload(&timers, MakeOptions("[DVBS2]\n"), &acm_ext);
    acm.SetHdlcAddress(scenario.hdlc);
    acm.SetReportingEnabled(true);
    struct Read {
        uint64_t ms;
        AcmReport report;
        std::vector<uint8_t> head;
    };
    std::vector<Read> reads;
    host->SetBurstListener([&](const TdmaBurst& burst) {
        AcmReport report;
        if (report.Decode(burst))
            reads.push_back({NowMs(), report,
                             std::vector<uint8_t>(burst.bytes.begin(), burst.bytes.begin() + 14)});
    });
    uint64_t start = NowMs();

    ASSERT_TRUE(Until([&] { return reads.size() >= 4; }, 22000)) << reads.size();
    for (uint8_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(int(i));
        const std::vector<uint8_t> head = {0x81, 0x23, 0x7F, 0xD8, 0x00, 0x00, 0x00,
                                           0x00, 0x04, 0xE2, 9,    0x00, i,    0x00};
        EXPECT_EQ(head, reads[i].head);
        EXPECT_EQ(1250, reads[i].report.snr);
        uint64_t since = reads[i].ms - (i ? reads[i - 1].ms : start);
        EXPECT_NEAR(5000.0, double(since), 400.0);
    }
    EXPECT_EQ(4, acm.Stat("num_opportunistic"));

    // A step to 8 dB: the fade is entered two sense periods later and reported at once.
    const size_t before = reads.size();
    snr = 8.0f;
    uint64_t step = NowMs();
    ASSERT_TRUE(Until([&] { return reads.size() > before; }, 2000));
    EXPECT_LT(NowMs() - step, 1000u) << "well before the next steady report";
    EXPECT_TRUE(acm.InFastFade());
    EXPECT_EQ(1025, reads[before].report.snr);
    EXPECT_NE(std::string::npos, trace.Take().find("ACM: Entered Fast Fade state."));

    stack->remote.SetUpper(nullptr);
    acm.SetLower(nullptr);
    host->SetBurstListener(nullptr);
}

}  // namespace
}  // namespace Corvane

namespace Corvane {
namespace {

// The packet behind the link prefix of VLAN 1 and IPv4, sized once (growing a short vector
// by insert trips GCC 12's -O3 array-bounds check).
std::vector<uint8_t> WithLinkPrefix(const std::vector<uint8_t>& ip)
{
    const uint8_t prefix[] = {0x00, 0x01, 0x08, 0x00};
    std::vector<uint8_t> packet(sizeof prefix + ip.size());
    std::copy(prefix, prefix + sizeof prefix, packet.begin());
    std::copy(ip.begin(), ip.end(), packet.begin() + sizeof prefix);
    return packet;
}

// The layers above a remote's out-of-band layer that carry its data: top, distributor, link
// layer, DFOE layer, side channel (the out-of-band layer pulls from it and pushes the link
// traffic up to it).
class DataChain : public ::Protocol {
public:
    DataChain(Timer::Manager* timers, ::Protocol* oob, uint32_t segment_bytes)
        : Protocol("t57c-top"), m_oob(oob), ll(timers), side(timers)
    {
        SetLower(&distributor);
        distributor.SetUpper(this);
        distributor.SetLower(&ll);
        ll.SetUpper(&distributor);
        ll.SetLower(&dfoe);
        dfoe.SetUpper(&ll);
        dfoe.SetLower(&side);
        side.SetUpper(&dfoe);
        side.SetLower(oob);
        oob->SetUpper(&side);
        side.SetHdlcAddress(0x123);
        side.Reload(nullptr, segment_bytes + 6);
        distributor.SetTimerManager(timers);
        dfoe.SetTimerGroup(timers);
        ll.GetStateMgr().SetHDLCAddress(0x123);
        options.Parse("[DFOE]\ndfoe_options_only = 0\ndfoe_solicit_interval = 100\n"
                      "dfoe_features_rsp_interval = 100\n",
                      true);
        dfoe.Reload(&options);
        distributor.Reload(&options);
        distributor.SetPayloadSize(segment_bytes);
        ll.Reload(nullptr);
    }
    ~DataChain() override
    {
        dfoe.OnRemoteOutOfNetwork();
        distributor.Deactivate();
        distributor.SetTimerManager(nullptr);
        m_oob->SetUpper(nullptr);
        for (::Protocol* layer :
             std::initializer_list<::Protocol*>{&distributor, &ll, &dfoe, &side}) {
            layer->SetUpper(nullptr);
            layer->SetLower(nullptr);
        }
    }
    bool PushUp(MssgBuf* buf) override
    {
        packets.emplace_back(buf->Data(), buf->Data() + buf->m_length);
        MssgBuf::Release(buf, "t57c-top");
        return true;
    }
    bool Send(const std::vector<uint8_t>& bytes)
    {
        MssgBuf* buf = MssgBuf::Allocate("t57c-top", MssgBuf::kDefaultHeadroom);
        memcpy(buf->AddTrailer(uint32_t(bytes.size())), bytes.data(), bytes.size());
        if (distributor.PushDown(buf))
            return true;
        MssgBuf::Release(buf, "t57c-top");
        return false;
    }

    ::Protocol* m_oob;
    Options options;
    QoS::Distributor::PacketIdMgr ids;
    QoS::Distributor::Core distributor{&ids, QoS::Distributor::Core::kRemoteDistributor, 0, false};
    Link::Layer ll;
    DfoeLayer dfoe{false};
    oobc side;
    std::vector<std::vector<uint8_t>> packets;
};

std::vector<uint8_t> Ipv4(uint16_t total, uint8_t fill)
{
    std::vector<uint8_t> b(total, fill);
    b[0] = 0x45;
    StoreBe16(&b[2], total);
    b[9] = 1;
    return b;
}

// In the network, the hub's data end on the same socket: a packet of the hub's network goes
// to the remote's receive device as a link frame for its address, up through the real
// receive driver and out-of-band layer into the remote's link layer; the remote's packets
// leave in its slots' bursts through the real transmit driver and come out of the hub whole.
TEST_F(TdmaScenarioTest, DataCrossesBetweenTheHubsDataEndAndTheRemote)
{
    ASSERT_TRUE(Until([&] { return state_word == 3; }, 6000)) << RemoteState() << g_printed;
    TempDir dir;
    const std::string hub_options = dir.Path() + "/hub.opt";
    std::ofstream(hub_options) << "[DFOE]\ndfoe_options_only = 0\ndfoe_solicit_interval = 100\n"
                                  "dfoe_features_map_interval = 100\ndfoe_options_interval = 100\n";
    HubDataEnd data(
        [this](const uint8_t* frame, size_t length) {
            return hub.SendFrameToRemote(scenario.rx_device, frame, length);
        },
        &timers, hub_options, kDid, scenario.hdlc);
    data.Dfoe().Layer().GetController()->SetParent(nullptr);
    std::vector<std::vector<uint8_t>> up;
    data.SetPacketSink([&](const uint8_t* p, size_t n) { up.emplace_back(p, p + n); });
    host->SetBurstListener([&](const TdmaBurst& burst) { data.OnBurst(burst); });
    ASSERT_TRUE(data.Start()) << data.GetError();
    // The stack manager's segment payload: the burst payload less the demand word and the
    // link header; the out-of-band layer fills the burst's tail behind the frame.
    DataChain chain(&timers, &stack->remote, kBurstPayload - 2 - 6);
    chain.dfoe.OnRemoteAcquired();
    auto pumped = [&](std::function<bool()> done) {
        return [&data, done] {
            data.Pump();
            return done();
        };
    };
    ASSERT_TRUE(Until(pumped([&] {
                          return chain.dfoe.IsDataTransfer() && chain.ll.IsLinkUp() &&
                                 data.LinkLayer().IsLinkUp();
                      }),
                      10000))
        << "remote data " << chain.dfoe.IsDataTransfer() << " remote link " << chain.ll.IsLinkUp()
        << " hub link " << data.LinkLayer().IsLinkUp();

    const std::vector<uint8_t> down = Ipv4(84, 0x5A);
    ASSERT_TRUE(data.SendPacket(down.data(), down.size()));
    ASSERT_TRUE(Until(pumped([&] { return !chain.packets.empty(); }), 3000));
    EXPECT_EQ(WithLinkPrefix(down), chain.packets[0]);

    // Upstream, around the segment's sizes (with the 4-byte link prefix a packet of 84
    // fills one segment without a length field) and across several segments.
    for (uint16_t size : {20, 83, 84, 85, 86, 87, 172, 200, 1400, 1500}) {
        const std::vector<uint8_t> packet = Ipv4(size, uint8_t(size));
        up.clear();
        ASSERT_TRUE(chain.Send(WithLinkPrefix(packet)));
        ASSERT_TRUE(Until(pumped([&] { return !up.empty(); }), 5000))
            << size << " bursts " << data.Count(HubDataEnd::kBurstsUp);
        EXPECT_EQ(packet, up[0]) << size;
    }
    host->SetBurstListener(nullptr);
}

}  // namespace
}  // namespace Corvane
