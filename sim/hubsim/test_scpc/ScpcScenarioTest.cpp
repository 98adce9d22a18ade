// An SCPC return remote joining the network of the hub simulator's SCPC hub over the
// simulated FPGA: the out-of-band layer wired to the real SCPC transmit driver and the
// receive driver with their shims, the board's SCPC controls answering from a table, the
// hub in this process on the hub socket.
#include <gtest/gtest.h>

#include <cstdarg>
#include <fstream>
#include <functional>
#include <time.h>

#include "config/FileOptions.h"
#include "console/test/MemorySession.h"
#include "crypto/lock/RmtLockInt.h"
#include "hw/ExtIntf.h"
#include "hw/MdmCtrl.h"
#include "hw/fpga/RxFPGADriver.h"
#include "hw/fpga/TxFPGADriver.h"
#include "hw/fpga/test/FpgaTestShim.h"
#include "hw/test/HwTestBoard.h"
#include "hw/test/TableControls.h"
#include "net/core/DeviceShim.h"
#include "net/core/test/LayerFixtures.h"
#include "oob/layer/RemoteStack.h"
#include "oob/layer/ScpcRtnRemote.h"
#include "runtime/ByteOrder.h"
#include "runtime/Print.h"
#include "runtime/test/RealTimeLoop.h"
#include "sim/fpga/HubMessage.h"
#include "sim/fpga/SimulatedFpgaBoard.h"
#include "sim/hubsim/HubScpcHost.h"

namespace Corvane {
namespace {

// Takes one remote from waiting for authorisation to in network, checks what it learned and sent
// on the way, then stops the hub's UCP and waits for it to leave. SetUp builds from the bottom up:
// board controls, simulated FPGA, drivers with the layer, then the hub, which TearDown takes down
// first. Nothing runs in the background here: Until turns the one event loop that the drivers and
// the simulated board share. The test judges progress by the layer's state word, the recorded
// console states, the keep-alives the hub heard and the printed text gathered in this string.
std::string g_printed;

int CapturePrint(const char* fmt, va_list args)
{
    // Longer text is cut to 1023 characters in the capture, while the caller still gets the full
    // length from vsnprintf.
    char text[1024];
    int n = vsnprintf(text, sizeof text, fmt, args);
    g_printed += text;
    return n;
}
// The level is dropped, so both print hooks feed the same string in print order.
int CapturePrintLevel(int, const char* fmt, va_list args)
{
    return CapturePrint(fmt, args);
}

// A lock that accepts any key and is never engaged, so that locking plays no part in the scenario.
class NoLock : public RmtLockInt {
public:
    bool Init(uint32_t) override { return true; }
    void SetTimerManager(Timer::Manager*) override {}
    bool VerifyNetKey(const char*) override { return true; }
    bool IsEngaged() override { return false; }
    void Command(Writable*, int, char**) override {}
};

// Stands in for the stack manager: any system time is accepted, the power always reads awake and
// reset requests do nothing. Only the options carry real data.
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
    // Borrowed from the fixture's file_options. GetOptions hands out this same pointer whatever
    // its flag says.
    FileOptions* options = nullptr;
};

// Gives the layer the fixture's modem-control interface in place of the one it would find itself.
// The pointer is null until Wire sets it.
class ScenarioRemote : public OOB::ScpcRtnRemote {
public:
    explicit ScenarioRemote(uint32_t* state_word) : ScpcRtnRemote(state_word) {}
    ExtIntf* ext = nullptr;

protected:
    ExtIntf* GetExt() override { return ext; }
};

// The SCPC stack's wiring of the out-of-band layer: the layer on the transmit shim, whose
// driver writes the SCPC device; the receive shim hands it the hub's packets.
class ScpcTestStack : public ModemLockListener {
public:
    ScpcTestStack(EventLoop* loop, uint32_t* state_word)
        : tx(TxFPGADriver::kModeScpc, loop), rx(loop), remote(state_word)
    {}

    // Returns false at the first step that fails, leaving the later links unset; Unwire may still
    // be called then, as it just clears pointers.
    bool Wire(ExtIntf* ext, Timer::Manager* timers, OOB::RemoteStack* stack, Options* options)
    {
        tx.SetInterface(&tx_shim);
        // The qualified call picks the device interface's SetDriver. The receive shim below needs
        // both kinds: the driver as its device and, through the cast, as its receive control.
        tx_shim.Devices::Interface::SetDriver(&tx);
        tx_shim.SetStreamClient(&tx);
        rx.SetInterface(&rx_shim);
        rx_shim.Devices::Interface::SetDriver(&rx);
        rx_shim.SetDriver(static_cast<Devices::RxControl*>(&rx));
        auto tx_group = MakeGroup("TX", {{"device_name", "tx"}});
        auto rx_group = MakeGroup("RX1", {{"device_name", "rx1"}});
        if (!tx.Configure(tx_group.get()) || !rx.Configure(rx_group.get()))
            return false;
        // Set ahead of Init so that GetExt has an interface to return from then on.
        remote.ext = ext;
        remote.SetManager(timers);
        remote.SetStackMgr(stack);
        if (!remote.Init())
            return false;
        remote.SetLower(&tx_shim);
        remote.SetLowerLayerRef(&tx_shim);
        tx_shim.SetUpper(&remote);
        rx_shim.SetUpper(&remote);
        // Must be in place before SetUp sends the modem lock, or the layer would not hear of it.
        ext->SetListener(this);
        return remote.Reload(options, 85);
    }
    // Cuts the links in both directions before the members are destroyed. The remote is declared
    // last and so dies first, while the shims would still point to it; the interface belongs to
    // the board and outlives this object.
    void Unwire(ExtIntf* ext)
    {
        ext->SetListener(nullptr);
        tx_shim.SetUpper(nullptr);
        rx_shim.SetUpper(nullptr);
        remote.SetLower(nullptr);
        remote.SetLowerLayerRef(nullptr);
    }

    void OnModemLocked(void*) override { remote.IndicateRxLocked(); }
    void OnModemUnlocked(void*) override { remote.IndicateRxUnlocked(); }

    TxFPGADriver tx;
    RxFPGADriver rx;
    FPGAShim tx_shim{"t58h-tx", MssgBuf::kDefaultHeadroom, 64};
    FPGAShim rx_shim{"t58h-rx1", MssgBuf::kDefaultHeadroom, 64};
    ScenarioRemote remote;
};

uint64_t NowMs()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Whole milliseconds, rounded down: 2 s and 345678901 ns give 2345. The monotonic clock keeps
    // the deadlines unaffected by changes of the wall clock.
    return uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000;
}

class ScpcScenarioTest : public HwTestBoard {
protected:
    void SetUp() override
    {
        HwTestBoard::SetUp();
        // These states belong to the process, not to an object, so an earlier test's values would
        // otherwise carry over into this one.
        OOB::Base::ResetSchedule();
        OOB::Remote::ResetProcessState();
        OOB::ScpcRtnRemote::ResetScpcProcessState();
        SetRmtLockMaker([](uint32_t) { return std::make_unique<NoLock>(); });
        // Drops an instance made earlier, so that the next one comes from the maker just set.
        RmtLockInt::DestroyInstance();
        g_printed.clear();
        // The setters return the previous hooks, which TearDown puts back.
        m_print = SetPrintHook(CapturePrint);
        m_print_level = SetPrintLevelHook(CapturePrintLevel);
        MakeDirs("/dev/");
        MakeDirs("/tmp/");
        MakeDirs("/etc/corvane/sorvik/");
        const char kOptionsText[] = "[OPTIONS_FILE]\nupstream_product_mode = corvane_scpc\n"
                                    "[OOB]\nucp_out_of_network_count = 3\n";
        // The temporary stream closes at the end of this statement, so the file is complete when
        // FileOptions opens it. The board gets the same text through MakeOptions below.
        std::ofstream(m_root + "/etc/corvane/sorvik/sorvik.opt") << kOptionsText;
        file_options.reset(
            new FileOptions((m_root + "/etc/corvane/sorvik/sorvik.opt").c_str(), false));
        remote_stack.options = file_options.get();

        RegisterTableControls(&table);
        board = BoardCtrl::Acquire(nullptr);
        options = MakeOptions(kOptionsText);
        ASSERT_TRUE(board->ProgramDevices(options));
        ext = board->GetExtIntf();
        ASSERT_NE(nullptr, ext);
        ASSERT_TRUE(ext->Reload(options));
        ext->GetMuteOwners()->ResetMask();
        modem = MdmCtrl::Acquire();
        ASSERT_NE(nullptr, modem);
        modem->SetExtIntf(ext);

        ASSERT_TRUE(InstallSimulatedFpgaBoard());
        // The drivers are built on this same loop, so one RunUntil serves both sides of the
        // simulated devices.
        SetSimulatedFpgaBoardLoop(&loop);
        stack.reset(new ScpcTestStack(&loop, &state_word));
        ASSERT_TRUE(stack->Wire(ext, &timers, &remote_stack, options));
        // The hub's scenario below gets the same DID; the two must agree for the hub to address
        // this remote.
        stack->remote.SetDid(kDid);
        ASSERT_TRUE(SendModemLocked(board));

        scenario.did = kDid;
        // These are codes, not quantities: the test reads them back from the remote as block size
        // 170, FEC 2/3, 8PSK and COTM with a spreading factor of 4.
        scenario.block_size = 1;
        scenario.fec = 3;
        scenario.modulation = 2;
        scenario.spread = 4;
        ASSERT_TRUE(hub.Connect(m_root + FpgaHub::kHubSocketPath, 2000));
        host.reset(new HubScpcHost(&hub, scenario));
        host->SetBurstListener([this](const TdmaBurst& burst) {
            if (burst.kind == TdmaBurst::kKeepAlive)
                keepalives.push_back(burst);
        });
    }
    void TearDown() override
    {
        // The host goes before the hub because it holds a pointer to it.
        host.reset();
        hub.Close();
        // An assertion that fails in SetUp ends it early, yet TearDown still runs, so the stack
        // and the modem may be missing here.
        if (stack)
            stack->Unwire(ext);
        stack.reset();
        if (modem) {
            modem->SetExtIntf(nullptr);
            // Releases until no instance is left, dropping any reference still held besides the
            // fixture's own, so that the next test starts afresh.
            while (MdmCtrl* m = MdmCtrl::Instance())
                m->Release();
        }
        ResetSimulatedFpgaBoard();
        SetRmtLockMaker(nullptr);
        RmtLockInt::DestroyInstance();
        OOB::ScpcRtnRemote::ResetScpcProcessState();
        SetPrintHook(m_print);
        SetPrintLevelHook(m_print_level);
        HwTestBoard::TearDown();
    }

    // Runs the board's loop in real time, the hub and the layer's timers at every pass,
    // until done holds or limit_ms have passed; the modem states shown on the way are kept.
    bool Until(std::function<bool()> done, uint32_t limit_ms)
    {
        uint64_t end = NowMs() + limit_ms;
        // The loop also stops after its pass limit: run it again until the time is up.
        while (!done() && NowMs() <= end) {
            // The hub's input is taken in before the host and the timers act on the new time, and
            // the state is sampled last, so it shows the effect of this pass.
            loop.RunUntil([&] {
                hub.Receive();
                host->Advance(NowMs());
                timers.FireExpired();
                std::string state = ModemState();
                // Only a repeat of the last entry is skipped: A, A, B, A is kept as A, B, A. A
                // state entered and left within one pass is not seen.
                if (shown.empty() || shown.back() != state)
                    shown.push_back(state);
                return done() || NowMs() > end;
            });
        }
        // Asked once more after the loop, so a condition that comes true on the last pass still
        // counts. The condition is called many times and must bear that.
        return done();
    }
    std::string ModemState()
    {
        stack->remote.RemoteStateCommand(&session);
        std::string text = session.Take();
        const std::string label = "  Modem State:      ";
        size_t at = text.find(label);
        // Without the label the whole text is returned, so that a failed comparison shows what the
        // console printed.
        if (at == std::string::npos)
            return text;
        at += label.size();
        // If no newline follows, the count becomes very large and substr stops at the end of the
        // text.
        return text.substr(at, text.find('\n', at) - at);
    }
    bool Printed(const char* text) const { return g_printed.find(text) != std::string::npos; }

    static constexpr uint32_t kDid = 0x00C0FFEE;
    AnswerTable table{ScpcAnswerRows()};
    BoardCtrl* board = nullptr;
    Options* options = nullptr;
    ExtIntf* ext = nullptr;
    MdmCtrl* modem = nullptr;
    Stack remote_stack;
    ManualTimers timers;
    RealTimeLoop loop{5, 1000000};
    uint32_t state_word = 0;
    std::unique_ptr<ScpcTestStack> stack;
    // The hub wants a handler when it is built, hence the declaration ahead of it. The test
    // follows the traffic through the host's burst listener instead.
    struct Quiet : HubSimHandler {
        void OnFrameFromRemote(const RemoteFrame&) override {}
    } quiet;
    HubSim hub{&quiet};
    ScpcHubScenario scenario;
    std::unique_ptr<HubScpcHost> host;
    std::vector<TdmaBurst> keepalives;
    std::vector<std::string> shown;
    Console::MemorySession session;
    std::unique_ptr<FileOptions> file_options;

private:
    PrintHook m_print = nullptr;
    PrintLevelHook m_print_level = nullptr;
};

// Authorised by the hub, the remote detects its carrier and sends keep-alives; the first one
// heard puts it in the network. Without UCP it leaves the network after the configured
// seconds.
TEST_F(ScpcScenarioTest, JoinsOnTheFirstKeepAliveAndLeavesWithoutUcp)
{
    EXPECT_EQ("Waiting for Authorization", ModemState());
    host->Start(NowMs());
    ASSERT_TRUE(Until([&] { return state_word == 3; }, 6000)) << ModemState() << g_printed;
    EXPECT_EQ(HubScpcHost::Phase::kInNetwork, host->GetPhase());
    // The whole path is compared, so a skipped, extra or repeated state fails here even though the
    // remote ended in the network.
    EXPECT_EQ((std::vector<std::string>{"Waiting for Authorization", "In Acquisition", "Detected",
                                        "In Network"}),
              shown);
    EXPECT_TRUE(Printed("\nACQ!: In Network\n")) << g_printed;
    EXPECT_EQ(scenario.hdlc, stack->remote.GetAssignedAddress());
    // The remote holds the carrier's waveform as the hub's scenario set it.
    session.Take();
    stack->remote.GetSiParser().DumpTct(session);
    std::string tct = session.Take();
    for (const char* field : {"Upstream Mode type: SCPC", "Block size: 170", "FEC: 2/3 ,",
                              "Spread: COTM SF=4,", "Modulation: 8PSK,"})
        EXPECT_NE(std::string::npos, tct.find(field)) << field << "\n" << tct;

    // Keep-alives go on while no link layer is up: sequence words 1, 2, 3, as the hub read
    // them after the demand word.
    ASSERT_TRUE(Until([&] { return keepalives.size() >= 3; }, 4000)) << g_printed;
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::vector<uint8_t>& b = keepalives[i].bytes;
        // Two bytes of demand word, four of keep-alive code and four of sequence number, all
        // big-endian, read at offsets 0, 2 and 6.
        ASSERT_EQ(10u, b.size());
        EXPECT_EQ(0x8123u, LoadBe16(b.data()));
        EXPECT_EQ(OOB::ScpcRtnRemote::kKeepAliveCode, LoadBe32(b.data() + 2));
        EXPECT_EQ(i + 1, LoadBe32(b.data() + 6));
    }
    // The listener was set before the host started, so it must have seen as many keep-alives as
    // the host counted.
    EXPECT_EQ(keepalives.size(), host->Count(TdmaBurst::kKeepAlive));

    // Emptied so that the search below can match only what is printed after the UCP stops.
    g_printed.clear();
    host->SetUcp(false);
    // The options set a count of 3, and the limit of 6 seconds leaves room for it to run out.
    ASSERT_TRUE(Until([&] { return Printed("Moving to STATE_SWEEPING, Non-Reception of UCP\n"); },
                      6000))
        << g_printed;
}

}  // namespace
}  // namespace Corvane
