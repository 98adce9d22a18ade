// The control side of the remote stack manager on the simulated FPGA, with a modem control of
// scripted devices where the modem matters: the hub's HDLC address, network leave and the
// TRANSEC state, the start of transmission, the ACM layer by product mode, the statistics
// reporters, the TRANSEC layer, the data rate and zeroize.
#include "control/RemoteSorvikStackMgr.h"

#include <memory>
#include <string>
#include <vector>

#include "control/TdmaRemoteSorvikStackMgr.h"
#include "control/test/StackFixture.h"
#include "crypto/core/Zeroize.h"
#include "hw/BoardCtrl.h"
#include "hw/DeviceFactory.h"
#include "hw/DeviceIds.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"
#include "hw/ExtIntf.h"
#include "hw/MdmCtrl.h"
#include "hw/TxMuteOwners.h"
#include "hw/test/HwTestBoard.h"
#include "messages/MssgBuf.h"
#include "oob/layer/TdmaRemote.h"
#include "sim/fpga/SimFpga.h"

namespace Corvane {
namespace {

using testing_support::RemoteStackTest;
using testing_support::ScriptedModem;

// A TDMA manager whose Zeroize records its run before the remote's own.
class RecordingTdmaMgr : public TdmaRemoteSorvikStackMgr {
public:
    // The manager is built on the keeper handed in by the fixture, so the keeper must outlive it.
    explicit RecordingTdmaMgr(TimeKeeper* keeper) : TdmaRemoteSorvikStackMgr(keeper) {}
    void Zeroize() override
    {
        ++zeroized;
        TdmaRemoteSorvikStackMgr::Zeroize();
    }
    int zeroized = 0;
};

std::vector<int>& ExitStatuses()
{
    // The exit hook is a plain function pointer and can carry no state, so the statuses live in a
    // static list that outlasts each test; SetUp empties it for the next one.
    static std::vector<int> statuses;
    return statuses;
}
void RecordExit(int status)
{
    ExitStatuses().push_back(status);
}

// Puts a recorder in place of the process exit for the length of each test, because zeroize ends
// in an exit that would otherwise take the test program with it.
class RemoteStackControlTest : public RemoteStackTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so the exit hook is in place only
        // while the base's own members are ready.
        RemoteStackTest::SetUp();
        ExitStatuses().clear();
        RemoteSorvikStackMgr::SetExitFunction(RecordExit);
    }
    void TearDown() override
    {
        RemoteSorvikStackMgr::SetExitFunction(nullptr);
        RemoteStackTest::TearDown();
    }
    // Looks the simulated transmit device up by its path; the tests check the pointer for null
    // before they write through it.
    static SimFpgaDevice* TxDevice() { return SimFpga::Instance().Find("/dev/fpga-tx"); }
    // A TDMA manager, initialised and (reload) changed to the options.
    std::unique_ptr<RecordingTdmaMgr> Started(bool reload = true)
    {
        // The checks here are EXPECT and not ASSERT because gtest's ASSERT returns without a
        // value, which this function cannot do. A failed Init is therefore reported, yet the
        // manager still comes back to the caller.
        auto manager = std::make_unique<RecordingTdmaMgr>(&m_keeper);
        EXPECT_TRUE(manager->Init(&m_options)) << TakePrinted();
        if (reload) {
            // The same options serve as both arguments. Tests that need the state before the first
            // reload, or want to make that reload themselves, pass false to stop after Init.
            EXPECT_TRUE(manager->ChangeStack(&m_options, &m_options)) << TakePrinted();
        }
        return manager;
    }
};

TEST_F(RemoteStackControlTest, HubAddressReachesEveryHolder)
{
    struct Case {
        const char* product_mode;
        bool hdlc_register;  // the modem's HDLC register is written (not in product mode 2)
    } cases[] = {{"legacy", true}, {"dvbs2", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product_mode);
        // Each pass builds a new manager that registers its console commands, so the tree is
        // emptied of the previous manager's first.
        Console::ResetCommandTree();
        // Declared before the manager so that it is destroyed after it: the manager uses the
        // modem's devices until its own end.
        ScriptedModem modem(c.product_mode);
        auto manager = Started();
        // Start-up sends words of its own; dropping them leaves only what the address assignment
        // sends for the comparisons below.
        modem.Clear();
        // The top bit is set on purpose of the comparison: a holder that kept the address in a
        // signed 16-bit value would give -32477 instead of 33059, and one that cut it to 15 bits
        // would fail too.
        const uint16_t address = 0x8123;
        // The out-of-band layer is given the address by its own call; the manager's call after it
        // spreads the address to the holders checked below.
        manager->GetOobLayer()->SetAssignedAddress(address);
        manager->SetHDLCAddress(address);
        Column::Satellite& sat = manager->GetSatelliteColumn();
        EXPECT_EQ(address, sat.m_ll.GetStateMgr().GetHDLCAddress());
        EXPECT_EQ(address, manager->GetSlStats().GetHDLCAddress());
        EXPECT_EQ(address, manager->GetStatsCollector().GetHDLCAddress());
        EXPECT_EQ(address, manager->GetOobc().GetHdlcAddress());
        EXPECT_EQ(address, manager->GetSessionController().GetHdlcAddress());
        EXPECT_EQ(address, manager->GetDfoe().GetHDLCAddress());
        EXPECT_EQ(address, manager->GetAcm().GetHdlcAddress());
        EXPECT_EQ(address, manager->GetMeshLayer().GetHDLCAddress());
        EXPECT_EQ(address, manager->GetSatmacMux().GetOwnId());
        using V = std::vector<uint32_t>;
        // The whole list of recorded words is compared, so a second write of the same address
        // fails as well. For "dvbs2" the list must be empty, meaning that no word went to the
        // register at all.
        EXPECT_EQ(c.hdlc_register ? V{address} : V{},
                  modem.Words(DEV_COMMON_HDLC, E_Event_SetHdlcAddress));
        EXPECT_EQ(V{address}, modem.Words(DEV_TX_TXCTRL, E_Event_SetKeepAliveHDLC));
        EXPECT_EQ(V{address}, modem.Words(DEV_RX1_AMBRETT, E_Event_SetTermFilter));
    }
}

// The out-of-band layer's own events reach the manager: leaving the network (the session
// counts the loss), then the next transmit start of frame raises the transmit control.
TEST_F(RemoteStackControlTest, OutOfBandEventsReachTheManager)
{
    auto manager = Started();
    // The manager hands out the layer by its base type, while the two events raised below are
    // called on the TDMA class, hence the checked cast.
    auto* oob = dynamic_cast<OOB::TdmaRemote*>(manager->GetOobLayer());
    ASSERT_NE(nullptr, oob);
    SimFpgaDevice* tx = TxDevice();
    ASSERT_NE(nullptr, tx);
    manager->OnNetworkStateChange(true);
    // Clearing the register first removes whatever start-up left in it. It must still read 0 after
    // the network loss, which proves that the later 1 comes from the start of frame alone.
    tx->tx_control = 0;
    oob->OnNetworkDown();
    EXPECT_FALSE(manager->GetAcm().IsReportingEnabled());
    EXPECT_EQ(1, manager->GetSessionController().Count(
                     V3EncryptionSessionController::kAcqLostCbCount));
    EXPECT_EQ(0u, tx->tx_control);
    oob->OnTxSOF();
    EXPECT_EQ(1u, tx->tx_control);
}

// The out-of-band layer's slot span (the hub's assigned VR id above the remote's low VR id,
// told with each acquisition timeplan) becomes the pull engine's free VR.
TEST_F(RemoteStackControlTest, TheSlotSpanIsThePullEnginesFreeVr)
{
    auto manager = Started();
    QoS::PullEngine& engine = manager->GetPullEngine();
    engine.GetStats();
    // -1 is what the statistic shows until a span has been told, so it differs from a told span of
    // 0.
    ASSERT_EQ(-1, engine.GetStat(QoS::PullEngine::kFreeVrid));
    // The call goes through the OOB::RemoteStack interface that the manager implements.
    OOB::RemoteStack& stack = *manager;
    // The 0 comes second to show that it replaces the earlier 2 and is reported as 0, not taken
    // for "no span" and turned back into -1.
    for (uint32_t span : {2u, 0u}) {
        stack.SetPullSlotSpan(span);
        // The statistics are gathered again before each read, so that the value checked belongs to
        // the span just set.
        engine.GetStats();
        EXPECT_EQ(long(span), engine.GetStat(QoS::PullEngine::kFreeVrid));
    }
}

TEST_F(RemoteStackControlTest, NetworkLeaveTakesTransecDownOnce)
{
    auto manager = Started();
    V3EncryptionSessionController& session = manager->GetSessionController();
    OOB::Remote* oob = manager->GetOobLayer();
    manager->OnNetworkStateChange(true);
    EXPECT_TRUE(manager->GetAcm().IsReportingEnabled());
    // Only the session controller is told; the out-of-band layer, the ACM layer and the statistics
    // collector must then learn the state from it.
    session.SetTransecState(V3EncryptionSessionController::kTransecUp);
    EXPECT_TRUE(oob->IsTransecUp());
    EXPECT_TRUE(manager->GetAcm().IsTransecUp());
    EXPECT_TRUE(manager->GetStatsCollector().IsTransecUp());
    // The baseline is taken after TRANSEC has come up, so only changes caused by leaving the
    // network are counted from here.
    const long changes = session.Count(V3EncryptionSessionController::kTransecStateChange);

    manager->OnNetworkStateChange(false);
    EXPECT_FALSE(manager->GetAcm().IsReportingEnabled());
    EXPECT_EQ(V3EncryptionSessionController::kTransecDown, session.GetTransecState());
    EXPECT_FALSE(oob->IsTransecUp());
    EXPECT_FALSE(manager->GetAcm().IsTransecUp());
    EXPECT_FALSE(manager->GetStatsCollector().IsTransecUp());
    // A second leave finds TRANSEC already down: the state change count stays one above the
    // baseline, while the loss of acquisition is counted for both calls and reaches 2.
    manager->OnNetworkStateChange(false);
    EXPECT_EQ(changes + 1, session.Count(V3EncryptionSessionController::kTransecStateChange));
    EXPECT_EQ(2, session.Count(V3EncryptionSessionController::kAcqLostCbCount));
}

TEST_F(RemoteStackControlTest, TransmissionStartRaisesTheTransmitControl)
{
    // Without drivers nothing happens.
    RecordingTdmaMgr bare(&m_keeper);
    ASSERT_EQ(nullptr, bare.GetTxDriver());
    bare.OnTxStart(true);

    auto manager = Started();
    ASSERT_NE(nullptr, manager->GetTxDriver());
    SimFpgaDevice* tx = TxDevice();
    ASSERT_NE(nullptr, tx);
    // Starting the manager may already have raised the control, so it is cleared to make sure that
    // the 1 below comes from OnTxStart.
    tx->tx_control = 0;
    manager->OnTxStart(false);  // whatever the flag
    EXPECT_EQ(1u, tx->tx_control);
}

TEST_F(RemoteStackControlTest, AcmLayerOnlyInProductModeTwo)
{
    struct Case {
        const char* product_mode;  // null: no modem control
        bool acm;
    } cases[] = {{nullptr, false}, {"legacy", false}, {"dvbs2", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product_mode ? c.product_mode : "no modem");
        // The check below finds a command by name. A "dvbs2" command left over from an earlier
        // manager would be taken for this one's, so the tree is emptied first.
        Console::ResetCommandTree();
        // Held outside the if so that the modem lives through the whole pass and, being declared
        // before the manager, is destroyed after it.
        std::unique_ptr<ScriptedModem> modem;
        if (c.product_mode)
            modem = std::make_unique<ScriptedModem>(c.product_mode);
        auto manager = Started(false);
        EXPECT_EQ(nullptr, manager->GetReloadedBlock()) << "before the first reload";
        EXPECT_EQ(c.acm, Console::RootCommand()->FindChild("dvbs2") != nullptr);
        // The layer's presence shows in two ways, the console command above and its place in the
        // stack here: it sits on the out-of-band controller in product mode 2 and has no lower
        // protocol otherwise.
        EXPECT_EQ(c.acm ? static_cast<Protocol*>(&manager->GetOobc()) : nullptr,
                  manager->GetAcm().GetLower());
        ASSERT_TRUE(manager->ChangeStack(&m_options, &m_options));
        // The reload records the ACM layer as the reloaded block in every case, also where the
        // layer is not linked into the stack.
        EXPECT_EQ(&manager->GetAcm(), manager->GetReloadedBlock());
    }
}

TEST_F(RemoteStackControlTest, ReportersJoinTheOpportunisticSendingAndReloadWithNms)
{
    // The settings have to be in the options before Started, whose reload hands them to the
    // reporters: the 20000 comes back as the collector's period and the 1 as the service-level
    // reporter's enabled flag.
    m_options.SetValue("NMS", "timeout", "20000");
    m_options.SetValue("NMS", "sl_stats_report_enabled", "1");
    auto manager = Started();
    EXPECT_TRUE(manager->GetSlStats().IsRegistered());
    EXPECT_TRUE(manager->GetStatsCollector().IsRegistered());
    EXPECT_TRUE(manager->GetAcm().IsRegistered());
    EXPECT_EQ(1, manager->GetSlStats().GetParam(SLStatsReporter::kEnabled));
    EXPECT_EQ(20000u, manager->GetStatsCollector().GetPeriod());
    // The default distributor is a source once per rebinding.
    const auto& sources = manager->GetSlStats().Sources();
    EXPECT_EQ(1u, sources.size());
    manager->RebindDemandScheduler();
    EXPECT_EQ(sources.size(), manager->GetSlStats().Sources().size());
}

// Each reload of the stack gives the service-level reporter the "NMS" group as it is then:
// changed settings, a missing group (the defaults), and the cycle restarted at the fast timer.
TEST_F(RemoteStackControlTest, EveryReloadGivesTheSlStatsReporterTheNmsGroup)
{
    // The wanted slowest interval is never below the fastest: with 10 and 4 configured, the 4 is
    // raised to 10. Without the group the reporter must return to off, 60 and 300 and not keep the
    // 10 and 10 of the case before it, so the order of the cases matters.
    struct Case {
        const char* what;
        const char* enabled;  // null: no [NMS] group at all
        const char* fastest;
        const char* slowest;
        long want_enabled, want_fastest, want_slowest;
    } cases[] = {
        {"on, 2 and 5 s", "1", "2", "5", 1, 2, 5},
        {"changed: off, 10 s and a slowest below it", "0", "10", "4", 0, 10, 10},
        {"no group: the defaults", nullptr, nullptr, nullptr, 0, 60, 300},
        {"on again", "1", "30", "90", 1, 30, 90},
    };
    // Started without its own reload, so that the first case is also the first reload this manager
    // sees.
    auto manager = Started(false);
    SLStatsReporter& reporter = manager->GetSlStats();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removed in each pass, so that no key of an earlier case survives and the case without
        // settings really has no group.
        m_options.DeleteGroup("NMS");
        if (c.enabled) {
            m_options.SetValue("NMS", "sl_stats_report_enabled", c.enabled);
            m_options.SetValue("NMS", "fastest_sl_stats_report_interval_sec", c.fastest);
            m_options.SetValue("NMS", "slowest_sl_stats_report_interval_sec", c.slowest);
        }
        ASSERT_TRUE(manager->ChangeStack(&m_options, &m_options)) << TakePrinted();
        EXPECT_EQ(c.want_enabled, reporter.GetParam(SLStatsReporter::kEnabled));
        EXPECT_EQ(c.want_fastest, reporter.GetParam(SLStatsReporter::kFastestSec));
        EXPECT_EQ(c.want_slowest, reporter.GetParam(SLStatsReporter::kSlowestSec));
        // The fast timer is expected after each reload even where reporting is off, as in the
        // second case; the setting does not decide whether the cycle restarts.
        EXPECT_TRUE(reporter.IsFastRunning());
        EXPECT_FALSE(reporter.IsSlowRunning());
        EXPECT_FALSE(reporter.IsGraceRunning());
        // Still one source after the fourth reload: the list is built anew each time and not added
        // to.
        EXPECT_EQ(1u, reporter.Sources().size());
    }
}

// A report built from the distributors' records does not outlive a reload that rebinds them:
// the reload drops it and lists the distributors anew, and the next cycle builds a new one.
TEST_F(RemoteStackControlTest, ReloadDropsThePendingSlStatsReport)
{
    m_options.SetValue("NMS", "sl_stats_report_enabled", "1");
    m_options.SetValue("NMS", "opportunistic_sending", "0");
    m_options.SetValue("NMS", "fastest_sl_stats_report_interval_sec", "1");
    m_options.SetValue("NMS", "slowest_sl_stats_report_interval_sec", "100");
    auto manager = Started();
    SLStatsReporter& reporter = manager->GetSlStats();
    // Moves the fake clock in steps of 100 ms until the slow timer runs, which marks the end of
    // the fast interval. Twenty steps make 2 s, enough for the configured 1 s, and the limit ends
    // the loop if the timer never fires.
    auto fast_expiry = [&] {
        for (int i = 0; i < 20 && !reporter.IsSlowRunning(); ++i) {
            m_tick.Advance(100);
            manager->FireExpired();
        }
    };
    fast_expiry();
    ASSERT_TRUE(reporter.IsSlowRunning());
    ASSERT_TRUE(reporter.IsPending());
    EXPECT_FALSE(reporter.Message().IsEmpty());

    // A changed value gives proof that the reload took effect: the reporter must show 200 and not
    // 100 afterwards.
    m_options.SetValue("NMS", "slowest_sl_stats_report_interval_sec", "200");
    ASSERT_TRUE(manager->ChangeStack(&m_options, &m_options)) << TakePrinted();
    EXPECT_FALSE(reporter.IsPending());
    EXPECT_TRUE(reporter.Message().IsEmpty());
    EXPECT_EQ(200, reporter.GetParam(SLStatsReporter::kSlowestSec));
    EXPECT_EQ(1u, reporter.Sources().size());
    EXPECT_TRUE(reporter.IsFastRunning());

    // The helper stops at once while the slow timer runs, so it can only produce a new report
    // because the reload went back to the fast timer.
    fast_expiry();
    EXPECT_TRUE(reporter.IsPending());
    EXPECT_FALSE(reporter.Message().IsEmpty());
}

TEST_F(RemoteStackControlTest, StatusReportPrintsWhileRmtstatIsOn)
{
    auto manager = Started();
    StatsTimer& timer = manager->GetStatsCollector();
    // Discards what start-up printed, so that the search below sees only the output of the
    // timeout.
    TakePrinted();
    timer.OnTimeout(1234);
    EXPECT_EQ(std::string::npos, TakePrinted().find("Remote Status: t:"));
    Console::MemorySession session;
    // The command takes its words as writable char pointers, which a string literal cannot supply,
    // and the list ends with a null pointer as for main.
    char word[] = "rmtstat";
    char* argv[] = {word, nullptr};
    RemoteSorvikStackMgr::RmtStatCommand(manager.get(), &session, 1, argv);
    timer.OnTimeout(1234);
    // The time handed to OnTimeout is printed padded with zeros to twelve digits, so 1234 becomes
    // 000000001234.
    EXPECT_NE(std::string::npos, TakePrinted().find("Remote Status: t:000000001234"));
}

TEST_F(RemoteStackControlTest, TransecLayerOnlyWithFirmwareTransec)
{
    // A missing firmware key counts as on: with enc_flag 1 the layer is linked when the key is
    // absent and left out only when it is "0".
    struct Case {
        const char* enc_flag;
        const char* firmware;
        bool layer;
    } cases[] = {{"0", nullptr, false}, {"1", nullptr, true}, {"1", "0", false}};
    // One manager goes through all the cases, so the last one also shows that a reload takes the
    // layer out again after an earlier reload put it in.
    auto manager = Started();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.enc_flag) + (c.firmware ? c.firmware : "-"));
        // Each case works on its own copy of the options, so that a firmware key set for one case
        // does not reach the next.
        Options options;
        options.Assign(m_options);
        options.SetValue("TRANSEC", "enc_flag", c.enc_flag);
        options.SetValue("TRANSEC", "transec_policy", "2");
        if (c.firmware)
            options.SetValue("TRANSEC", "inroute_firmware_transec", c.firmware);
        ASSERT_TRUE(manager->ChangeStack(&options, &options));
        EXPECT_EQ(c.layer ? &manager->GetTransecLayer() : nullptr,
                  manager->GetOobLayer()->GetTransecLayer());
        // The configured policy 2 reaches the layer in each case, whether or not the out-of-band
        // layer uses it.
        EXPECT_EQ(TransecLayer::kPolicyBypassAll, manager->GetTransecLayer().GetPolicy());
    }
    EXPECT_STREQ("transec_down", manager->GetTransecLayer().GetName().Text());
}

TEST_F(RemoteStackControlTest, DataRateReachesTheSatelliteColumn)
{
    ScriptedModem modem("legacy");
    auto manager = Started();
    modem.Ext()->NotifyDataRate(2048000);
    EXPECT_EQ(2048000u, manager->GetSatelliteColumn().GetDataRate());
    // The manager goes while the modem stays, so a listener still registered here would be called
    // on a destroyed object by the next notification.
    manager.reset();
    modem.Ext()->NotifyDataRate(64000);  // the listener left with the manager
}

// With link encryption on, the encryption layer's missing transmit key and the IPv4 layer's
// bad packets reach the session controller.
TEST_F(RemoteStackControlTest, EncryptionNotificationsReachTheSession)
{
    m_options.SetValue("ENC", "enc_enabled", "1");
    m_options.SetValue("ENC", "enc_mode", "2");
    m_options.SetValue("ENC", "peer_mode", "1");
    m_options.SetValue("ENC", "enc_layer_enabled", "1");
    auto manager = Started();
    using Ctl = V3EncryptionSessionController;
    Ctl& session = manager->GetSessionController();
    // Starting with encryption on may already have asked for a channel, so the count is compared
    // with this baseline and not with zero.
    const long needed = session.Count(Ctl::kNeedChannelCbCount);
    MssgBuf* packet = MssgBuf::Allocate("test", MssgBuf::kDefaultHeadroom);
    packet->AddTrailer(40);
    EXPECT_FALSE(manager->GetEncLayer().PushDown(packet)) << "no transmit key yet";
    // The refused packet still belongs to the caller, which therefore releases it here under the
    // tag it was allocated with.
    MssgBuf::Release(packet, "test");
    EXPECT_EQ(needed + 1, session.Count(Ctl::kNeedChannelCbCount));

    MssgBuf* runt = MssgBuf::Allocate("test", MssgBuf::kDefaultHeadroom);
    // Two bytes cannot hold an IPv4 header, which takes at least 20, so the layer has to reject
    // the packet on its way up.
    runt->AddTrailer(2);
    EXPECT_FALSE(manager->GetSatelliteColumn().m_ipv4.PushUp(runt));
    MssgBuf::Release(runt, "test");
    EXPECT_EQ(1, session.Count(Ctl::kGarbagePacketCbCount));
}

TEST_F(RemoteStackControlTest, ControlCommandsAndTheirAccess)
{
    // No reload is needed: the commands are registered by the time Init returns.
    auto manager = Started(false);
    const struct {
        const char* name;
        uint32_t mask;
        bool debug_only;
        // The object each command works on. It is compared by address, so a command bound to
        // another object of the same type fails.
        void* context;
    } commands[] = {
        {"rmtlock", Console::kLevelAdmin, false, manager->GetOobLayer()->GetRemoteLock()},
        {"enc", Console::kLevelAdmin, true, &manager->GetEncLayer()},
        {"encs", Console::kLevelAdmin, true, &manager->GetSessionController()},
        {"transec_layer", Console::kMaskAnyLevel, false, &manager->GetTransecLayer()},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.name);
        Console::Command* command = Console::RootCommand()->FindChild(c.name);
        ASSERT_NE(nullptr, command);
        EXPECT_EQ(c.mask, command->GetAccessMask());
        EXPECT_EQ(c.debug_only, command->IsDebugOnly());
        EXPECT_EQ(c.context, command->GetContext());
    }
    // "transec_layer" hands the words after its name to the layer.
    Console::MemorySession session;
    session.SetUserLevel(Console::kLevelAdmin);
    // An array and not a literal, because Execute takes the line as writable text.
    char line[] = "transec_layer params";
    Console::RootCommand()->Execute(session.GetUserLevel(), &session, line);
    EXPECT_NE(std::string::npos, session.Take().find("transec_policy"));
}

TEST_F(RemoteStackControlTest, ZeroizeEntryRunsTheDerivedZeroizeThenExits)
{
    auto manager = Started(false);
    ZeroizeCallback* entry = nullptr;
    // Entries are walked to the end because the manager built just above registered last; an
    // earlier entry could belong to something else.
    for (ZeroizeCallback* e : ZeroizeCallback::Entries())
        entry = e;  // the last one
    ASSERT_NE(nullptr, entry);
    EXPECT_STREQ("Remote stack", entry->GetName());
    entry->Zeroize();
    // The entry knows only the callback interface, so a count of 1 shows that the call went
    // through the virtual function to the derived class.
    EXPECT_EQ(1, manager->zeroized);
    // The braces make a list holding the single value 1, not a list of one zero: exactly one exit,
    // with status 1. The recorder returns, which is why the test can go on to check it.
    EXPECT_EQ(std::vector<int>{1}, ExitStatuses());
}

}  // namespace
}  // namespace Corvane
