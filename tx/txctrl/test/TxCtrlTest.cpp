#include "tx/txctrl/TxCtrl.h"

#include "hw/TxDisableOwners.h"
#include "runtime/test/LogCapture.h"
#include "tx/txctrl/PellamTdmaTxCtrl.h"
#include "tx/txctrl/test/TxCtrlTestBoard.h"

namespace Corvane {
namespace {

class TxCtrlTest : public TxCtrlTestBoard {
protected:
    void SetUp() override
    {
        TxCtrlTestBoard::SetUp();
        m_scpc_maker = RegisterScpcTxCtrlMaker(nullptr);
        RegisterScpcTxCtrlMaker(m_scpc_maker);
    }
    void TearDown() override
    {
        RegisterScpcTxCtrlMaker(m_scpc_maker);  // the families' maker for the next suites
        TxCtrlTestBoard::TearDown();
    }
    TxCtrlMaker m_scpc_maker = nullptr;
    void SetMissedCount(uint32_t missed, uint32_t mismatched)
    {
        files.Store("/proc/fpga/pci/btp/missed-cnt", std::to_string(mismatched << 16 | missed));
    }
};

TEST_F(TxCtrlTest, TheControlFollowsTheUpstreamModeAndTheBoardFamily)
{
    struct Case {
        int model;
        const char* options;
        bool made;
        int config_family;
        int config_mode;
    } cases[] = {
        {103, "", true, 1, 2},
        {128, "", true, 4, 2},
        {139, "", true, 6, 2},
        // Upstream mode 1 on Pellam with the SCPC maker: a Pellam configuration for mode 1.
        {128, "upstream_product_mode = corvane_scpc\n", true, 4, 1},
        {999, "", false, 0, 0},  // no family
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        RegisterScpcTxCtrlMaker([](BoardCtrl* owner, int id, int type) -> std::unique_ptr<TxCtrl> {
            return type == 4 ? std::make_unique<PellamTdmaTxCtrl>(owner, id) : nullptr;
        });
        LogCapture log;
        Build(c.model, c.options);
        TxDevice* tx = Device31();
        ASSERT_NE(nullptr, tx);
        EXPECT_EQ(c.made, tx->GetControl() != nullptr);
        EXPECT_EQ(!c.made, log.Has("0:FATAL:No Tx Ctrl Invoked\n"));
        if (c.made) {
            TxConfig* config = tx->GetConfig();
            ASSERT_NE(nullptr, config);
            EXPECT_EQ(c.config_mode, config->GetMode());
            bool family_ok = (c.config_family == 1 && dynamic_cast<ZentaTxConfig*>(config)) ||
                             (c.config_family == 4 && dynamic_cast<PellamTxConfig*>(config)) ||
                             (c.config_family == 6 && dynamic_cast<OstroTxConfig*>(config));
            EXPECT_TRUE(family_ok);
            EXPECT_EQ(config, tx->GetControl()->GetTxConfig());
        } else {
            EXPECT_FALSE(tx->Reload());
            EXPECT_FALSE(tx->Start());
            EXPECT_FALSE(tx->ActivateTimer());
            EventBlock block;
            EXPECT_FALSE(ToTx(E_Event_GetTxFreq, block));
        }
        board->Release();
    }
}

TEST_F(TxCtrlTest, BoardTypeFiveMakesNothing)
{
    Build(128);
    LogCapture log;
    TxDevice device(board, DEV_TX_TXCTRL, 5);
    EXPECT_FALSE(device.Create(board->GetOptions()));
    EXPECT_TRUE(log.Has("0:FATAL:No Tx Ctrl Invoked\n"));
    EXPECT_EQ(nullptr, device.GetControl());
    EXPECT_FALSE(device.Init());
    EXPECT_FALSE(device.HandleEvent(E_Event_GetTxFreq, nullptr));
}

TEST_F(TxCtrlTest, WithoutAnScpcMakerTheScpcReturnHasNoControl)
{
    RegisterScpcTxCtrlMaker(nullptr);  // TearDown puts the families' maker back
    LogCapture log;
    Build(139, "upstream_product_mode = corvane_scpc\n");
    EXPECT_EQ(nullptr, Device31()->GetControl());
    EXPECT_TRUE(log.Has("0:FATAL:No Tx Ctrl Invoked\n"));
}

TEST_F(TxCtrlTest, DispatchSubclassFirstThenBaseThenNothing)
{
    Up(128);
    EventBlock block;
    EXPECT_TRUE(ToTx(E_Event_GetTxFreq, block));
    EXPECT_EQ(950000000u, block.Get(Slots::kWord0));
    Timer::Manager* manager = reinterpret_cast<Timer::Manager*>(uintptr_t{0x1000});
    EventBlock set;
    set.Set(ManagerEvent::kManager, manager);
    EXPECT_TRUE(ToTx(E_Event_SetMgr, set));
    EventBlock get;
    EXPECT_TRUE(ToTx(E_Event_GetMgr, get));
    EXPECT_EQ(manager, get.Get(ManagerEvent::kManager));
    Tx()->SetManager(nullptr);
    EventBlock untouched;
    untouched.Set(Slots::kWord0, 77u);
    EXPECT_FALSE(ToTx(999, untouched));
    EXPECT_EQ(77u, untouched.Get(Slots::kWord0));
}

TEST_F(TxCtrlTest, BitRateFromTheSymbolRateModulationAndCode)
{
    struct Case {
        const char* options;
        uint32_t symbol_rate;
        uint32_t bit_rate;
    } cases[] = {
        {"", 1000000, 1586426},  // QPSK, code 15: 1e6 x 2 x 3249 / 4096 = 1,586,425.78
        {"tx_modtype = 0\n", 1000000, 793213},
        {"tx_fecrate = 25\n", 300000, 400000},  // 2/3 by its code rate
        {"tx_fecrate = 20\n", 100000, 106641},  // 546 of 1024 bits
        {"tx_fecrate = 22\n", 100000, 131959},  // the default code: 1024 of 1552 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        Up(128, std::string("[MODEM_PARAMETERS]\n") + c.options);
        TellTx(E_Event_SetTxSymbolRate, c.symbol_rate);
        EXPECT_EQ(c.bit_rate, AskTx(E_Event_TxGetBitRate));
        EXPECT_EQ(c.symbol_rate, AskTx(E_Event_GetTxSR));
        board->Release();
    }
}

TEST_F(TxCtrlTest, ReloadTurnsTheBitRateIntoTheSymbolRate)
{
    Up(128, "[MODEM_PARAMETERS]\ntx_bitrate = 1586426\n");
    EXPECT_EQ(1000000u, AskTx(E_Event_GetTxSR));
}

TEST_F(TxCtrlTest, BtpCountersAddWhatTheFpgaCountersMoved)
{
    Up(128);
    EXPECT_EQ(0u, AskTx(E_Event_GetMsBTPCnt));  // before any refresh
    struct Step {
        bool present;
        uint32_t missed, mismatched;
        uint32_t missed_total, mismatched_total;
    } steps[] = {
        {true, 65530, 10, 65530, 10}, {true, 3, 10, 65538, 10},  // 65535 + 3 - 65530 = 8
        {true, 3, 10, 65538, 10},                                // unchanged: nothing added
        {false, 0, 0, 65538, 10},                                // unreadable: nothing changes
        {true, 3, 5, 65538, 65540},  // the high half wrapped: 5 + 65535 - 10
    };
    for (const Step& s : steps) {
        if (s.present)
            SetMissedCount(s.missed, s.mismatched);
        else
            remove((m_root + "/proc/fpga/pci/btp/missed-cnt").c_str());
        EXPECT_EQ(s.mismatched_total, AskTx(E_Event_GetMismatchedBTPCnt));
        EXPECT_EQ(s.missed_total, AskTx(E_Event_GetMsBTPCnt));
        EventBlock both;
        ToTx(E_Event_MsdBTPCount, both);
        EXPECT_EQ(s.missed_total, both.Get(Slots::kWord0));
        EXPECT_EQ(s.mismatched_total, both.Get(Slots::kWord2));
    }
    EventBlock reset;
    EXPECT_TRUE(ToTx(E_Event_ResetBTPCount, reset));
    EXPECT_EQ("0", Read("/proc/fpga/pci/btp/missed-cnt"));
    EXPECT_EQ(0u, AskTx(E_Event_GetMismatchedBTPCnt));
    EXPECT_EQ(0u, AskTx(E_Event_GetMsBTPCnt));
}

TEST_F(TxCtrlTest, ExpectedSequenceNumberIsReadAgainEachTime)
{
    Up(128);
    const std::string path = "/proc/fpga/pci/btp/expected-seq-num";
    remove((m_root + path).c_str());
    {
        LogCapture log;
        EXPECT_EQ(0u, AskTx(E_Event_GetFwBTPSeqNum));
        EXPECT_TRUE(log.Has("0:Couldnt open btp/expected-seq-num\n"));
    }
    struct Case {
        const char* text;
        uint32_t answer;
    } cases[] = {{"1234\n", 1234},
                 {"70000", 4464},              // the low 16 bits
                 {"00000000000000012345", 1},  // only the 16 bytes read count
                 {"", 0},
                 {"x", 0}};
    for (const Case& c : cases) {
        files.Store(path, c.text);
        EXPECT_EQ(c.answer, AskTx(E_Event_GetFwBTPSeqNum)) << c.text;
    }
}

TEST_F(TxCtrlTest, FlagsAndTheTransmitDisableOwners)
{
    Up(128);
    auto flag = [this](int event) {
        EventBlock block;
        ToTx(event, block);
        return block.Get(Slots::kByte0);
    };
    EXPECT_EQ(0, flag(E_Event_GetTxCLIMobileMuteEna));
    uint32_t owner = AllocateTxDisableOwner("test");
    SetTxDisableOwner(true, owner);
    EXPECT_EQ(1, flag(E_Event_GetTxCLIMobileMuteEna));  // only the disable owner holds it
    SetTxDisableOwner(false, owner);
    EXPECT_EQ(0, flag(E_Event_GetTxCLIMobileMuteEna));

    EventBlock mute;
    mute.Set(Slots::kByte0, uint8_t{1});
    ToTx(E_Event_SetTxMobileMuteEna, mute);
    EXPECT_EQ(1, flag(E_Event_GetTxMobileMuteEna));
    EXPECT_EQ(1, flag(E_Event_GetTxCLIMobileMuteEna));
    EXPECT_EQ("1", Read("/proc/fpga/atdma/tx/genctrl/tx-mute"));

    EventBlock cli;
    cli.Set(Slots::kByte0, uint8_t{1});
    ToTx(E_Event_SetTxCLIEna, cli);
    EXPECT_EQ(1, flag(E_Event_GetTxCLIEna));
    EXPECT_TRUE(Tx()->IsCliEnabled());

    TellTx(E_Event_WatchdogKick, 0x10000);  // the low 16 bits: unmuted
    EXPECT_EQ("0", Read("/proc/fpga/atdma/tx/genctrl/tx-mute"));
}

// The watchdog count is what "txstate" reads to tell a fed transmitter from one muted by its
// watchdog: every applied mute state counts, up to 0xFFFF, where it stays (a unit that has
// transmitted for an hour is not muted by a wrap to 0).
TEST_F(TxCtrlTest, EveryAppliedMuteStateFeedsTheWatchdogCount)
{
    Up(128);
    EXPECT_EQ(0u, AskTx(E_Event_GetWatchDogCtrlCnt));
    TellTx(E_Event_WatchdogKick, 1);
    TellTx(E_Event_WatchdogKick, 0);
    EXPECT_EQ(2u, AskTx(E_Event_GetWatchDogCtrlCnt));
    for (int i = 2; i < 0xFFFF + 3; ++i)
        TellTx(E_Event_WatchdogKick, 0);
    EXPECT_EQ(0xFFFFu, AskTx(E_Event_GetWatchDogCtrlCnt));
}

TEST_F(TxCtrlTest, StatusPageInTdmaShowsTheBtpCounters)
{
    Up(128);
    devices.at(DEV_RX1_RXCTRL)->On(E_Event_GetDmdLckStatus, [](void* d) {
        EventBlock::Write(d, Slots::kByte0, uint8_t{1});
    });
    ext->On(E_Event_ExpectedBtpSeq, [](void* d) { EventBlock::Write(d, Slots::kWord0, 7u); });
    SetMissedCount(4, 2);
    AskTx(E_Event_GetMismatchedBTPCnt);  // missed 4, mismatched 2
    SetMissedCount(9, 3);
    TextSink out;
    EventBlock block;
    block.Set(PrintEvent::kPrinter, static_cast<Writable*>(&out));
    EXPECT_TRUE(ToTx(E_Event_ProcessTxState, block));
    EXPECT_EQ(1, block.Get(Slots::kByte0));
    EXPECT_EQ("Demod Status\t\t: Locked\nNCR Status\t\t: Unlocked\n"
              "Missed BTP Count\t: 4\nMismatched BTP Count\t: 3\nBTP Seq-Num UnAvailable\t: 7\n",
              out.text);
    EXPECT_EQ(9u, AskTx(E_Event_GetMsBTPCnt));
}

TEST_F(TxCtrlTest, BackplaneStartOfFrameIsSwitchedOff)
{
    Up(103);
    Tx()->DisableBackplaneSof();
    EXPECT_EQ((std::vector<std::string>{"/proc/cpld/backplane/sof1-out-en=0",
                                        "/proc/cpld/backplane/sof-in-en=0",
                                        "/proc/cpld/backplane/bp-sof-en=0"}),
              WritesUnder("/proc/cpld/"));
}

TEST_F(TxCtrlTest, CommissioningCommand)
{
    Up(128);
    EXPECT_EQ(" Tx CLI\t: Disabled\n", Run({"tx/cli"}));
    EXPECT_EQ("Usage: tx-cli enable|disable\n Tx CLI\t: Disabled\n", Run({"tx/cli", "maybe"}));
    std::string enabled = Run({"tx/cli", "enable"});
    EXPECT_EQ(" Warning: Remote will not listen to timeplans when in tx cli enable mode.\n"
              " This mode is intended for commissioning of remotes.\n"
              " Tx Power    = -35.00 dbm\n"
              " Tx Frequency =  950.0000 MHz\n"
              " Tx Symrate = 630348 sym/s\n"
              " Tx mod : BPSK\r\n"
              " Before executing tx cw or tx pn please ensure the proper settings are chosen by "
              "using console commands.\n"
              " Tx CLI\t: Enabled\n",
              enabled);
    EXPECT_EQ(" Tx CLI\t: Enabled\n", Run({"tx/cli"}));

    journal.clear();
    EXPECT_EQ(" Tx CLI\t: Disabled\n", Run({"tx/cli", "disable"}));
    std::vector<int> own = EventsTo(DEV_TX_TXCTRL);
    EXPECT_EQ((std::vector<int>{E_Event_UnsetCW, E_Event_UnsetBER, E_Event_RestoreTxModulation,
                                E_Event_SetPwrLvl}),
              own);
    std::vector<SentEvent> power = Sent(DEV_TX_TXCTRL, E_Event_SetPwrLvl);
    ASSERT_EQ(1u, power.size());
    EXPECT_EQ(-35.0, power[0].Get(PowerLevelEvent::kPower));
    EXPECT_EQ(1, power[0].Get(PowerLevelEvent::kFlag));
    EXPECT_FALSE(Tx()->IsCliEnabled());
}

TEST_F(TxCtrlTest, CommissioningOnModel132GatesTheAmplifier)
{
    Up(132);  // a Zenta model
    Run({"tx/cli", "enable"});
    std::vector<SentEvent> gate = Sent(DEV_TX_EXPBRD, E_Event_SetBucPaGatingEn);
    ASSERT_EQ(1u, gate.size());
    EXPECT_EQ(1, gate[0].Get(Slots::kByte0));
    EXPECT_EQ("0", Read("/proc/fpga/pcibrd/common-control/tx-ifl-pwr-ena-reg"));
    Run({"tx/cli", "disable"});
    gate = Sent(DEV_TX_EXPBRD, E_Event_SetBucPaGatingEn);
    ASSERT_EQ(2u, gate.size());
    EXPECT_EQ(0, gate[1].Get(Slots::kByte0));
}

}  // namespace
}  // namespace Corvane
