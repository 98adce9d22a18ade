#include "hw/test/TableControls.h"

#include <gtest/gtest.h>

#include "hw/ExtIntf.h"
#include "hw/test/HwTestBoard.h"

namespace Corvane {
namespace {

class RecordingListener : public ModemLockListener {
public:
    void OnModemLocked(void*) override { changes.push_back("locked"); }
    void OnModemUnlocked(void*) override { changes.push_back("unlocked"); }
    std::vector<std::string> changes;
};

class TableControlsTest : public HwTestBoard {
protected:
    ExtIntf* Program(int model, const char* text = "[OPTIONS_FILE]\nproduct_mode = dvbs2\n")
    {
        Model(model);
        RegisterTableControls(&table);
        board = BoardCtrl::Acquire(nullptr);
        options = MakeOptions(text);
        EXPECT_TRUE(board->ProgramDevices(options));
        ExtIntf* ext = board->GetExtIntf();
        EXPECT_NE(nullptr, ext);
        return ext;
    }

    AnswerTable table;
    BoardCtrl* board = nullptr;
    Options* options = nullptr;
};

// The interface's operations read the table and its setters change it, on both board
// families whose NCR lock lives in different blocks.
TEST_F(TableControlsTest, InterfaceReadsAndSetsTheTable)
{
    for (int model : {128, 103}) {
        SCOPED_TRACE(model);
        TearDown();
        SetUp();
        std::vector<AnswerRow> rows = TdmaAnswerRows();
        rows.push_back(
            {E_Event_GetTxMobileMuteEna, E_Event_SetTxMobileMuteEna, AnswerWidth::kByte, 0});
        rows.push_back({E_Event_AreAllFansOk, 0, AnswerWidth::kByte, 1});
        table = AnswerTable(rows);
        ExtIntf* ext = Program(model);
        ASSERT_NE(nullptr, ext);

        EXPECT_FALSE(ext->GetTxMobileMuteEnabled());
        ext->SetTxMobileMuteEnabled(true);
        EXPECT_TRUE(ext->GetTxMobileMuteEnabled());
        EXPECT_TRUE(ext->AreAllFansOk());
        table.Set(E_Event_AreAllFansOk, 0);
        EXPECT_FALSE(ext->AreAllFansOk());
        EXPECT_TRUE(ext->GetNcrLockStatus());
        EXPECT_EQ(3375000u, ext->GetTdmaTimingModulus());
        EXPECT_EQ(0u, ext->GetFsd());
        ext->SetFsd(3374973);
        EXPECT_EQ(3374973u, ext->GetFsd());
        EXPECT_EQ(3374973u, table.Value(E_Event_GetFSD));
        ext->SetTdmaTimingWord(1234);
        EXPECT_EQ(1234u, ext->GetTdmaTimingWord());
        EXPECT_FALSE(ext->GetTxCliEnabled());
        ext->SetTxCliEnabled(true);
        EXPECT_TRUE(ext->GetTxCliEnabled());

        table.Set(E_Event_RxGetGndDelay, 1000);
        EXPECT_EQ(1000u, ext->RxGetGndDelay());
        table.Set(E_Event_GetMismatchedBTPCnt, 7);
        table.Set(E_Event_GetMsBTPCnt, 9);
        EXPECT_EQ(7u, ext->GetMismatchedBtpCount());
        EXPECT_EQ(9u, ext->GetMissedBtpCount());
        table.Set(E_Event_IsSpecInv, 1);
        EXPECT_TRUE(ext->IsSpectrumInverted());
        table.Set(E_Event_GetTxCLIMobileMuteEna, 1);
        EXPECT_TRUE(ext->GetTxCliMobileMuteEnabled());
        table.Set(E_Event_GetNCRLockStatus, 0);
        EXPECT_FALSE(ext->GetNcrLockStatus());

        EXPECT_EQ((std::vector<uint32_t>{3374973}), table.Told(E_Event_SetFSD));
        EXPECT_EQ(1, table.Count(E_Event_SetTdmaTimingWord));
        ASSERT_FALSE(table.journal.empty());
        const JournalEntry& last = table.journal.back();
        EXPECT_EQ(E_Event_GetNCRLockStatus, last.event);
        EXPECT_EQ(model == 103 ? DEV_RX1_EXPPCI : DEV_RX1_RXCTRL, last.device);
    }
}

// The SCPC rows answer the transmit control, the LFO device and the receiver of an SCPC
// board; the setters move what the queries answer.
TEST_F(TableControlsTest, ScpcRowsAnswerTheScpcDevices)
{
    table = AnswerTable(ScpcAnswerRows());
    ExtIntf* ext = Program(128, "[OPTIONS_FILE]\nupstream_product_mode = corvane_scpc\n");
    ASSERT_NE(nullptr, ext);
    EXPECT_TRUE(ext->IsFreqPowerInitDone());
    EXPECT_TRUE(ext->GetDemodLockStatus(false));
    EXPECT_TRUE(ext->IsLfoAvailable());
    EXPECT_TRUE(ext->IsLfoEnabled());
    EXPECT_FALSE(ext->ScpcGetPowerOcs());
    EXPECT_FALSE(ext->ScpcGetFreqOcs());
    EXPECT_EQ(1u, ext->GetScpcModulation());
    EXPECT_EQ(1000000u, ext->GetTxSymbolRate());
    ext->SetTxSymbolRate(512000);
    EXPECT_EQ(512000u, ext->GetTxSymbolRate());
    ext->SetTxFrequency(1400000000u);
    EXPECT_EQ(1400000000u, ext->GetTxFrequency());
    EXPECT_TRUE(ext->GetNcrLockStatus()) << "the TDMA rows stay";
    EXPECT_EQ(1, table.Count(E_Event_ScpcGtLFOAvbility));
    for (const JournalEntry& e : table.journal) {
        if (e.event == E_Event_ScpcGtLFOAvbility) {
            EXPECT_EQ(DEV_TX_LFO, e.device);
        }
    }
}

// Handlers take precedence over rows; strict tables fail what they do not answer.
TEST_F(TableControlsTest, HandlersRowsAndStrictness)
{
    ExtIntf* ext = Program(128);
    ASSERT_NE(nullptr, ext);
    int asked = 0;
    table.On(E_Event_GetFSD, [&](int device, void* data) {
        EXPECT_EQ(DEV_TX_TXCTRL, device);
        EventBlock::Write(data, Slots::kWord0, uint32_t(++asked));
    });
    EXPECT_EQ(1u, ext->GetFsd());
    EXPECT_EQ(2u, ext->GetFsd());

    table.AddRow({E_Event_GetSPIF, 0, AnswerWidth::kWord, 55});
    EXPECT_EQ(55u, ext->GetSPIF());

    EventBlock block;
    EXPECT_TRUE(board->SendEvent(E_Event_TxGetPreambleLen, DEV_COMMON_EXT, DEV_TX_TXCTRL,
                                 block.Data()));
    table.strict = true;
    EXPECT_FALSE(board->SendEvent(E_Event_TxGetPreambleLen, DEV_COMMON_EXT, DEV_TX_TXCTRL,
                                  block.Data()));
    EXPECT_TRUE(board->SendEvent(E_Event_GetSPIF, DEV_COMMON_EXT, DEV_TX_TXCTRL, block.Data()));
    EXPECT_EQ(2, table.Count(E_Event_TxGetPreambleLen));
}

TEST_F(TableControlsTest, LockNotificationsReachTheListener)
{
    ExtIntf* ext = Program(128);
    ASSERT_NE(nullptr, ext);
    RecordingListener listener;
    ext->SetListener(&listener);
    EXPECT_TRUE(SendModemLocked(board));
    EXPECT_TRUE(SendModemUnlocked(board));
    EXPECT_EQ((std::vector<std::string>{"locked", "unlocked"}), listener.changes);
    ext->SetListener(nullptr);
}

// The data-rate listener hears every new rate until it is replaced or removed; a second
// listener takes over from the first.
TEST_F(TableControlsTest, DataRateReachesTheCurrentListener)
{
    ExtIntf* ext = Program(128);
    ASSERT_NE(nullptr, ext);
    ext->NotifyDataRate(1000);  // nobody listens yet
    struct Sink {
        std::vector<uint32_t> rates;
        void On(uint32_t rate) { rates.push_back(rate); }
    } first, second;
    ext->SetDataRateCallback(MakeCallback(&first, &Sink::On).Get());
    ext->NotifyDataRate(2048000);
    ext->SetDataRateCallback(MakeCallback(&second, &Sink::On).Get());
    ext->NotifyDataRate(512000);
    ext->SetDataRateCallback(nullptr);
    ext->NotifyDataRate(64000);
    EXPECT_EQ(std::vector<uint32_t>{2048000}, first.rates);
    EXPECT_EQ(std::vector<uint32_t>{512000}, second.rates);
}

}  // namespace
}  // namespace Corvane
