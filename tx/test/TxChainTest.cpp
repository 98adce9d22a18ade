#include "tx/TxChain.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "hw/ExtIntf.h"
#include "runtime/test/LogCapture.h"
#include "runtime/test/TextSink.h"
#include "tx/calibration/CalibrationMakers.h"
#include "tx/calibration/OstroBoardCalibration.h"
#include "tx/calibration/PellamBoardCalibration.h"
#include "tx/calibration/ZentaBoardCalibration.h"
#include "tx/common/test/TxTestBoard.h"
#include "tx/dds/DDSDevice.h"
#include "tx/expbrd/ExpDevice.h"
#include "tx/synth/Adrf6755Device.h"
#include "tx/synth/Max2150Device.h"
#include "tx/txctrl/TdmaTxCtrl.h"
#include "tx/lfc/LFCDevice.h"
#include "tx/txctrl/OstroScpcTxCtrl.h"
#include "tx/txctrl/TxDevice.h"
#include "tx/txctrl/ZentaScpcTxCtrl.h"

namespace Corvane {
namespace {

class TxChainTest : public TxTestBoard {
protected:
    void TearDown() override
    {
        for (int type : {1, 4, 6})
            RegisterCalibrationMaker(type, nullptr);
        TxTestBoard::TearDown();
    }
    // Copies a file of the simulated board's template into this board.
    void FromTemplate(const std::string& path)
    {
        const char* source = getenv("SORVIK_SOURCE_DIR");
        ASSERT_NE(nullptr, source);
        std::ifstream in(std::string(source) + "/sim/board" + path);
        ASSERT_TRUE(in.good()) << path;
        std::stringstream text;
        text << in.rdbuf();
        MakeDirs(path);
        std::ofstream(m_root + path) << text.str();
    }
    ExtIntf* Reloaded(int model, bool expect_ok)
    {
        Program(model, kTdmaOptions, RegisterTxChain);
        ExtIntf* ext = board->GetExtIntf();
        EXPECT_NE(nullptr, ext);
        if (ext) {
            EXPECT_EQ(expect_ok, ext->Reload(MakeOptions(kTdmaOptions)));
        }
        return ext;
    }
};

// Board types 1, 4 and 6 each make their own calibration; other types make none.
TEST_F(TxChainTest, EachBoardTypeMakesItsCalibration)
{
    RegisterBoardCalibrations();
    for (int type : {0, 2, 3, 5, 7})
        EXPECT_EQ(nullptr, MakeCalibration(type)) << type;
    EXPECT_NE(nullptr, dynamic_cast<ZentaBoardCalibration*>(MakeCalibration(1).get()));
    EXPECT_NE(nullptr, dynamic_cast<PellamBoardCalibration*>(MakeCalibration(4).get()));
    EXPECT_NE(nullptr, dynamic_cast<OstroBoardCalibration*>(MakeCalibration(6).get()));
}

TEST_F(TxChainTest, EveryFamilyGetsItsBlocks)
{
    struct Case {
        int model;
        int synth;
    } cases[] = {{103, DEV_TX_SYNTH}, {128, DEV_TX_SYNTH}, {139, DEV_TX_ADRF6755}};
    for (const Case& c : cases) {
        Program(c.model, kTdmaOptions, RegisterTxChain);
        EXPECT_NE(nullptr, dynamic_cast<DDSDevice*>(board->GetDevice(DEV_TX_DDS)));
        Device* synth = board->GetDevice(c.synth);
        EXPECT_TRUE(dynamic_cast<Max2150Device*>(synth) || dynamic_cast<Adrf6755Device*>(synth));
        EXPECT_EQ(c.model == 103,
                  dynamic_cast<ExpDevice*>(board->GetDevice(DEV_RX1_EXPPCI)) != nullptr);
        // The transmit control, with its mute owners taken from the modem-control interface.
        auto* tx = dynamic_cast<TxDevice*>(board->GetDevice(DEV_TX_TXCTRL));
        ASSERT_NE(nullptr, tx);
        auto* control = dynamic_cast<TdmaTxCtrl*>(tx->GetControl());
        ASSERT_NE(nullptr, control);
        EXPECT_NE(0u, control->GetOfflineOwner());
        EXPECT_NE(control->GetOfflineOwner(), control->GetDisableOwner());
        board->Release();
    }
}

TEST_F(TxChainTest, TheScpcReturnGetsItsFamilysControlAndTheLocalFrequencyControl)
{
    for (int model : {103, 128, 139}) {
        SCOPED_TRACE(model);
        Program(model, kScpcOptions, RegisterTxChain);
        auto* tx = dynamic_cast<TxDevice*>(board->GetDevice(DEV_TX_TXCTRL));
        ASSERT_NE(nullptr, tx);
        TxCtrl* control = tx->GetControl();
        EXPECT_EQ(model == 103, dynamic_cast<ZentaScpcTxCtrl*>(control) != nullptr);
        EXPECT_EQ(model == 128, dynamic_cast<PellamScpcTxCtrl*>(control) != nullptr &&
                                    dynamic_cast<OstroScpcTxCtrl*>(control) == nullptr);
        EXPECT_EQ(model == 139, dynamic_cast<OstroScpcTxCtrl*>(control) != nullptr);
        auto* lfc = dynamic_cast<LFCDevice*>(board->GetDevice(DEV_TX_LFC));
        ASSERT_NE(nullptr, lfc);
        EXPECT_NE(nullptr, lfc->GetControl());
        board->Release();
    }
}

TEST_F(TxChainTest, AMissingCalibrationFailsTheReload)
{
    LogCapture log;
    Reloaded(103, false);
    EXPECT_TRUE(log.HasPart("0:Failed to load calibration file: ")) << log.Text();
    EXPECT_TRUE(log.Has("0:Modem calibration loading failed\n")) << log.Text();
}

TEST_F(TxChainTest, TheSimulatedBoardsZentaCalibrationAnswersTheFrequencyCalibration)
{
    FromTemplate(ZentaBoardCalibration::kPath);
    LogCapture log;
    ExtIntf* ext = Reloaded(103, true);
    ASSERT_NE(nullptr, ext);
    EXPECT_TRUE(log.Has("0:Loaded board Calibration\n")) << log.Text();
    EventBlock block;
    block.Set(FreqCalEvent::kFrequency, 1700000000u);
    ASSERT_TRUE(board->SendEvent(E_Event_SetFreqCal, DEV_TX_TXCTRL, DEV_COMMON_EXT, block.Data()));
    EXPECT_EQ(1, block.Get(FreqCalEvent::kBandSelect));  // above the file's crossover
    EXPECT_TRUE(log.HasPart("3:SetFrequencyCal Freq 1700000000 and Power ")) << log.Text();
    EXPECT_EQ(0x8000, ext->GetCalibration()->GetRefClockDac());
    TextSink out;
    ext->PrintCalibration(out);
    EXPECT_NE(std::string::npos, out.text.find("[CALIBRATION_DATA]")) << out.text;
}

TEST_F(TxChainTest, TheSimulatedOstroCalibrationLoads)
{
    FromTemplate("/sysopt/factory/calibration.xml");
    ExtIntf* ext = Reloaded(139, true);
    ASSERT_NE(nullptr, ext);
    EventBlock block;
    block.Set(ComputeAttenEvent::kFrequencyDouble, 950000000.0);
    block.Set(ComputeAttenEvent::kPower, 1.0);
    block.Set(ComputeAttenEvent::kModCode, 3);
    block.Set(ComputeAttenEvent::kBand, 0);
    ASSERT_TRUE(board->SendEvent(E_Event_ComputeAtten, DEV_TX_POWER, DEV_COMMON_EXT, block.Data()));
    EXPECT_EQ(5, block.Get(ComputeAttenEvent::kFirst));  // 6.0 - 1.0 dB
}

}  // namespace
}  // namespace Corvane
