#include "rx/diag/DiagCtrl.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "hw/BoardCtrl.h"
#include "hw/DeviceIds.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"
#include "hw/test/HwTestBoard.h"
#include "runtime/test/LogCapture.h"
#include "runtime/test/TextSink.h"

namespace Corvane {
namespace {

const std::string kDir = "/proc/fpga/pcibrd/";

// A stand-in ADT7411 behind the register files: value registers by address, answering
// the address register's choice in the read-data file.
struct Adt7411 : ChipModel {
    const char* Directory() const override { return "/proc/fpga/pcibrd/"; }
    void AfterWrite(SimulatedValueFiles& files, const std::string& path,
                    const std::string& text) override
    {
        if (path == kDir + "diag-ad-ctrl1/addr") {
            unsigned reg = static_cast<unsigned>(std::stoul(text));
            files.Store(kDir + "diag-convert/adt7411-rd-data", std::to_string(regs[reg & 0xFF]));
            files.Store(kDir + "diag-convert/data-valid", valid ? "1" : "0");
        }
    }
    // A 10-bit code into its high byte and the low bits of its low-bits register.
    void SetCode(int channel, unsigned code)
    {
        unsigned low_reg = channel == 9 ? 3 : channel <= 4 ? 4 : 5;
        unsigned high_reg = channel == 9 ? 7 : 7 + channel;
        int shift = 2 * ((channel - 1) % 4);
        regs[low_reg] = (regs[low_reg] & ~(3u << shift)) | ((code & 3) << shift);
        regs[high_reg] = code >> 2;
    }
    unsigned regs[256] = {};
    bool valid = true;
};

class DiagCtrlTest : public HwTestBoard {
protected:
    void SetUp() override
    {
        HwTestBoard::SetUp();
        DiagCtrl::ResetProcessState();
        for (const char* sub : {"diag-convert/", "diag-ad-ctrl1/", "diag-ad-ctrl2/",
                                "common-control/", "agc-fe-dac/"})
            MakeDirs(kDir + sub);
        files.AddModel(&adt);
        board = BoardCtrl::Acquire(nullptr);
        auto ext = std::make_unique<ScriptedDevice>(board, DEV_COMMON_EXT, 1);
        modem = ext.get();
        board->SetDevice(DEV_COMMON_EXT, std::move(ext));
        modem->On(E_Event_GetRxPwrDetectType,
                  [this](void* d) { EventBlock::Write(d, Slots::kByte0, uint8_t{detector}); });
    }
    void TearDown() override
    {
        files.RemoveModel(&adt);
        HwTestBoard::TearDown();
    }

    DiagCtrl* Make(int model = 103, int board_type = 1)
    {
        Model(model);
        auto device = std::make_unique<DiagDevice>(board, DEV_RX1_DIAG, board_type);
        DiagDevice* raw = device.get();
        board->SetDevice(DEV_RX1_DIAG, std::move(device));
        raw->Create(MakeOptions(""));
        raw->Init();
        EXPECT_TRUE(raw->Reload());
        raw->Start();
        dev = raw;
        return raw->GetControl();
    }

    // Runs the scan for the steps it takes to read every channel once.
    void FullScan(DiagCtrl* ctrl)
    {
        ctrl->ActivateScan();
        for (int step = 0; step < 18; ++step) {
            now += 100;
            ctrl->ScanStep(now);
        }
    }

    std::string Command(DiagCtrl* ctrl, std::vector<const char*> words)
    {
        TextSink out;
        ctrl->ConsoleCommand(out, static_cast<int>(words.size()), const_cast<char**>(words.data()));
        return out.text;
    }

    Adt7411 adt;
    BoardCtrl* board = nullptr;
    ScriptedDevice* modem = nullptr;
    DiagDevice* dev = nullptr;
    uint8_t detector = 1;
    uint32_t now = 1000;
};

TEST_F(DiagCtrlTest, TemperatureCodes)
{
    struct Case {
        unsigned code;
        float celsius;
    } cases[] = {{0x3FF, -0.25f}, {0x200, -128.0f}, {100, 25.0f}, {0x1FF, 127.75f}, {0, 0.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(DiagTemperatureOf(c.code), c.celsius) << c.code;
}

// The scan assembles every channel's code from its two registers; the conversions and the
// events read them.
TEST_F(DiagCtrlTest, ScanFillsEveryChannel)
{
    DiagCtrl* ctrl = Make();
    const unsigned codes[10] = {0, 0x155, 0x2AA, 0x3FF, 0x101, 200, 0x302, 0x0F3, 0x1C4, 100};
    for (int ch = 1; ch <= 9; ++ch)
        adt.SetCode(ch, codes[ch]);
    FullScan(ctrl);
    for (int ch = 1; ch <= 9; ++ch)
        EXPECT_EQ(ctrl->Raw(ch), codes[ch]) << ch;
    EXPECT_NEAR(ctrl->GetTxIflCurrent(), 0.8788, 1e-4);
    EXPECT_NEAR(ctrl->GetTxIflVoltage(), 0x3FF * 0.05075, 1e-3);
    EXPECT_EQ(Command(ctrl, {"diag", "TEMPERATURE"}), "Board Temperature : 25.000000 \n");
    EventBlock block;
    ASSERT_TRUE(board->SendEvent(E_Event_GetTxDCCurrent, 1, DEV_RX1_DIAG, block.Data()));
    EXPECT_NEAR(block.Get(Slots::kFloat0), 0.8788, 1e-4);
    ASSERT_TRUE(board->SendEvent(E_Event_GetTemperature, 1, DEV_RX1_DIAG, block.Data()));
    EXPECT_FLOAT_EQ(block.Get(Slots::kFloat0), 25.0f);
    // A step sooner than 100 ms after the last one reads nothing.
    adt.SetCode(1, 7);
    ctrl->ScanStep(now + 50);
    EXPECT_EQ(ctrl->Raw(1), codes[1]);
}

// The 7 V supply is AIN6, on model 132 AIN7; model 132 has four inputs more.
TEST_F(DiagCtrlTest, ModelSpecificInputs)
{
    for (int model : {103, 132}) {
        SCOPED_TRACE(model);
        DiagCtrl* ctrl = Make(model);
        adt.SetCode(6, 100);
        adt.SetCode(7, 200);
        FullScan(ctrl);
        std::string text = Command(ctrl, {"diag", "7DCVoltage"});
        double v = (model == 132 ? 200 : 100) * 0.02197;
        char expected[128];
        snprintf(expected, sizeof expected, "7 volt DC Voltage : %f\n Raw 7 volt DC Voltage : %f \n",
                 static_cast<double>(static_cast<float>(v)),
                 static_cast<double>(static_cast<float>(v)) / 0.02197);
        EXPECT_EQ(text, expected);
        std::string help = Command(ctrl, {"diag"});
        std::string first = model == 132 ? "vinps:" : "rxpower:";
        EXPECT_EQ(help.compare(0, first.size(), first), 0) << help;
        EXPECT_NE(help.find("txpower:\tTx RF Composite Power\n"), std::string::npos);
    }
}

// The receive power: the detector average's linear fit plus the correction by the AGC
// DAC distance from 0x6400.
TEST_F(DiagCtrlTest, CompositeRxPower)
{
    // The table ends: the start's base, the last entry's base at and beyond its start.
    EXPECT_FLOAT_EQ(DiagAgcCorrection(true, 0), 0.0f);
    EXPECT_FLOAT_EQ(DiagAgcCorrection(true, 0x8C00), 37853592.0f / 1048576.0f);
    EXPECT_FLOAT_EQ(DiagAgcCorrection(true, 0xF000), 37853592.0f / 1048576.0f);
    EXPECT_FLOAT_EQ(DiagAgcCorrection(true, 256 + 10), (5242.0f + 10 * 20.0f) / 1048576.0f);
    EXPECT_FLOAT_EQ(DiagAgcCorrection(true, 25600), 6763315.0f / 1048576.0f);
    EXPECT_FLOAT_EQ(DiagAgcCorrection(false, 32768 + 3), (33040630.0f + 3 * 225.0f) / 1048576.0f);
    EXPECT_FLOAT_EQ(DiagAgcCorrection(false, 40000), 33155974.0f / 1048576.0f);
    // Between telling rows the bases run on the line and each slope reaches the next base.
    float mid = DiagAgcCorrection(true, 50 * 256);
    EXPECT_NEAR(mid * 1048576.0, 5242 + (6763315 - 5242) * 49 / 99, 1.0);
    float before = DiagAgcCorrection(true, 51 * 256 - 1);
    float after = DiagAgcCorrection(true, 51 * 256);
    EXPECT_NEAR(before, after, 0.001);

    DiagCtrl* ctrl = Make();
    ASSERT_TRUE(files.Store(kDir + "diag-ad-ctrl2/pd-voltage", std::to_string(0x400 | 100)));
    for (int i = 0; i < 4; ++i) {
        now += 250;
        ctrl->SamplePowerDetector(now);
    }
    EXPECT_EQ(ctrl->DetectorAverage(), 100);
    ASSERT_TRUE(files.Store(kDir + "agc-fe-dac/datain", std::to_string(0x6400 + 0x8C00)));
    EXPECT_FLOAT_EQ(ctrl->CompositeRxPower(),
                    static_cast<float>(-0.071 * 100 - 1.5 + 37853592.0f / 1048576.0f));
    ASSERT_TRUE(files.Store(kDir + "agc-fe-dac/datain", "0"));
    EXPECT_FLOAT_EQ(ctrl->CompositeRxPower(), static_cast<float>(-0.071 * 100 - 1.5));
}

TEST_F(DiagCtrlTest, DetectorAverageFillsUp)
{
    DiagCtrl* ctrl = Make();
    const unsigned samples[] = {40, 80, 120, 160, 200};
    const unsigned averages[] = {40, 60, 80, 100, 140};
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(files.Store(kDir + "diag-ad-ctrl2/pd-voltage", std::to_string(samples[i])));
        now += 250;
        ctrl->SamplePowerDetector(now);
        EXPECT_EQ(ctrl->DetectorAverage(), averages[i]) << i;
    }
    ctrl->SamplePowerDetector(now + 249);  // too soon: no sample
    EXPECT_EQ(ctrl->DetectorAverage(), 140);
}

// The ADC set-up: each control register written and read back, retried up to ten times.
TEST_F(DiagCtrlTest, InitAdcProgramsAndChecks)
{
    adt.regs[0x18] = 0x29;
    adt.regs[0x19] = 0x20;
    adt.regs[0x1A] = 0x08;
    // The model answers the register last addressed; control-word reads need the address
    // too, so answer a control-word read from the register it names.
    struct ReadBack : ChipModel {
        Adt7411* adt;
        const char* Directory() const override { return "/proc/fpga/pcibrd/"; }
        void AfterWrite(SimulatedValueFiles& f, const std::string& path,
                        const std::string& text) override
        {
            if (path != kDir + "diag-ad-ctrl1/diag-ad-ctrl1-reg")
                return;
            unsigned word = static_cast<unsigned>(std::stoul(text));
            if (!(word & 0x10000))
                f.Store(kDir + "diag-convert/adt7411-rd-data",
                        std::to_string(adt->regs[(word >> 8) & 0xFF]));
            f.Store(kDir + "diag-convert/data-valid", "1");
        }
    } readback;
    readback.adt = &adt;
    files.AddModel(&readback);
    Make();
    std::vector<std::string> words = files.WritesTo(kDir + "diag-ad-ctrl1/diag-ad-ctrl1-reg");
    EXPECT_EQ(words, (std::vector<std::string>{"71721", "6144", "71968", "6400", "72200", "6656"}));
    EXPECT_EQ(files.WritesTo(kDir + "common-control/diag-adc-en"), std::vector<std::string>{"1"});
    EXPECT_EQ(files.WritesTo(kDir + "diag-ad-ctrl1/write"), std::vector<std::string>{"0"});
    files.RemoveModel(&readback);

    // A register that never reads back: ten tries, then the next one.
    files.ClearJournal();
    adt.regs[0x19] = 0;
    files.AddModel(&readback);
    dev->Reload();
    files.RemoveModel(&readback);
    EXPECT_EQ(files.WritesTo(kDir + "diag-ad-ctrl1/diag-ad-ctrl1-reg").size(), 2u + 20u + 2u);
}

// "txpower" switches the IFL 10 MHz off for the reading and restores the state reported.
TEST_F(DiagCtrlTest, TxPowerRestoresTheReference)
{
    DiagCtrl* ctrl = Make();
    std::vector<int> states;
    modem->On(E_Event_IsIFL10, [](void* d) {
        EventBlock::Write(d, Ifl10Event::kHandled, uint8_t{1});
        EventBlock::Write(d, Ifl10Event::kState, uint8_t{1});
    });
    modem->On(E_Event_10MOn, [&states](void* d) {
        states.push_back(EventBlock::Read(d, Ifl10Event::kState));
        EventBlock::Write(d, Ifl10Event::kHandled, uint8_t{1});
    });
    adt.SetCode(2, 100);
    std::string text = Command(ctrl, {"diag", "txpower"});
    Command(ctrl, {"diag", "txpower"});
    EXPECT_EQ(states, (std::vector<int>{0, 1, 0, 1}));
    char expected[64];
    snprintf(expected, sizeof expected, "Tx RF Composite Power : %f\n",
             static_cast<double>(static_cast<float>(100 * -0.0647 + 9.32)));
    EXPECT_EQ(text, expected);

    // No valid data: the warning, the value still converted.
    adt.valid = false;
    LogCapture log;
    Command(ctrl, {"diag", "txpower"});
    EXPECT_TRUE(log.Has("0:ADT Chip is not ready, data could be unreliable\n"));
}

// Without a control (Pellam, Ostro) the device answers nothing but reloads, so the board
// control goes on reloading the devices after it.
TEST_F(DiagCtrlTest, BoardWithoutDiagnostics)
{
    for (int type : {4, 6}) {
        DiagDevice device(board, DEV_RX1_DIAG, type);
        EXPECT_FALSE(device.Create(MakeOptions("")));
        EXPECT_TRUE(device.Reload());
        EXPECT_FALSE(device.Start());
        EXPECT_FALSE(device.ActivateTimer());
        EventBlock block;
        EXPECT_FALSE(device.HandleEvent(E_Event_GetTemperature, block.Data()));
    }
}

// A Pellam board reloads every device after the diagnostics (the STV0900, its tuner and
// the receive control among them).
TEST_F(DiagCtrlTest, PellamReloadGoesPastTheDiagnostics)
{
    board->Release();
    Model(128);
    ScriptEveryDevice();
    RegisterRxDiag();
    BoardCtrl* pellam = BoardCtrl::Acquire(nullptr);
    ASSERT_TRUE(pellam->ProgramDevices(MakeOptions("[OPTIONS_FILE]\nproduct_mode = dvbs2\n")));
    ASSERT_TRUE(pellam->HasDevice(DEV_RX1_DIAG));
    EXPECT_TRUE(pellam->ReloadDevices());
    for (int id : {DEV_RX1_STV0900, DEV_RX1_STB6100, DEV_RX1_RXCTRL}) {
        ASSERT_TRUE(devices.count(id)) << id;
        const std::vector<std::string>& steps = devices[id]->steps;
        EXPECT_NE(std::find(steps.begin(), steps.end(), "Reload"), steps.end()) << id;
    }
    board = pellam;
}

}  // namespace
}  // namespace Corvane
