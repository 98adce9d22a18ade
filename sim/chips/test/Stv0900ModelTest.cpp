/*
 * Runs the receive chain's STV0900 device against the simulated chip and checks what the device
 * reports through events. A test writes a scenario file describing the signal on air, sends the
 * acquisition events through the board, and reads lock, rate and quality back from the event
 * blocks. The journal of value files shows how the device drives the chip's reset line. Two
 * smaller models, a tuner and an NCR detector, follow the same scenario file.
 */
#include "sim/chips/Stv0900Model.h"

#include "hw/ProcEntry.h"
#include "sim/chips/ReceiveLockModels.h"

#include <gtest/gtest.h>

#include "hw/DeviceIds.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"
#include "hw/test/HwTestBoard.h"
#include "rx/RxChain.h"
#include "rx/stv0900/Stv0900Events.h"

namespace Corvane {
namespace {

using namespace Slots;

// A Pellam board (model 128) with the STV0900 device of the receive chain, a scripted
// outdoor unit and the simulated chip.
class Stv0900ModelTest : public HwTestBoard {
protected:
    void SetUp() override
    {
        HwTestBoard::SetUp();
        MakeDirs("/var/sim/");
        ASSERT_TRUE(Stv0900Model::LayOut(files, m_root, "/proc/st/stv0900/"));
        chip.AddTo(files);
        ScriptEveryDevice();
        RegisterRxChain();
        // The chip model and the scripted devices are in place before the board programs and
        // reloads its devices, since that start-up already pulses the reset line.
        board = BoardCtrl::Acquire(nullptr);
        ASSERT_TRUE(board->ProgramDevices(MakeOptions(
            "[OPTIONS_FILE]\nproduct_mode = dvbs2\n[MODEM_PARAMETERS]\nrx_symrate = 30000000\n")));
        ASSERT_TRUE(board->ReloadDevices());
        odu = devices[DEV_RX1_ODU];
        // The scripted outdoor unit answers supply queries from dc_on. It logs each switch
        // together with the number of reset writes seen so far, which gives the order of the two
        // without any clock.
        odu->On(E_Event_GetRxIflDC, [this](void* data) { EventBlock::Write(data, kByte0, dc_on); });
        odu->On(E_Event_SetRxIflDC, [this](void* data) {
            dc_log.push_back(EventBlock::Read(data, kByte0) ? "on" : "off");
            dc_log.push_back(std::to_string(files.WritesTo(kReset).size()));
        });
    }
    void TearDown() override
    {
        // The chip is a member of this class and is destroyed before the base's files, so it is
        // detached first.
        chip.RemoveFrom(files);
        HwTestBoard::TearDown();
    }

    // Rewrites the scenario file, so a later call replaces the earlier signal. Only carrier, rate
    // and NCR vary; the fixed offset, cn, modcod and pilots are the values the lock test expects
    // back.
    void Scenario(bool carrier, uint32_t symrate = 30000000, bool ncr = true)
    {
        Stv0900Model::Scenario s;
        s.carrier = carrier;
        s.ncr = ncr;
        s.symrate = symrate;
        s.offset = -120000;
        s.cn = 95;
        s.modcod = 13;
        s.pilots = true;
        ASSERT_TRUE(files.Store(Stv0900Model::kScenarioFile, Stv0900Model::ScenarioText(s)));
    }
    void Send(int event, EventBlock& block)
    {
        board->SendEvent(event, DEV_RX1_RXCTRL, DEV_RX1_STV0900, block.Data());
    }
    void Send(int event)
    {
        EventBlock block;
        Send(event, block);
    }
    uint8_t Byte(int event)
    {
        EventBlock block;
        Send(event, block);
        return block.Get(kByte0);
    }
    int32_t Int(int event)
    {
        EventBlock block;
        Send(event, block);
        return block.Get(kInt0);
    }
    // Order matters: programming with byte 1 pulses the reset and loses a lock, so the symbol rate
    // and roll-off are given after it and the search starts last. The rate is fixed at 30000000,
    // whatever the scenario holds.
    void Acquire()
    {
        Send(E_Event_SetStvReset);
        EventBlock program;
        program.Set(kByte0, uint8_t{1});
        Send(E_Event_ProgramDemod, program);
        EventBlock init;
        init.Set(StvInitEvent::kSymbolRate, 30000000);
        init.Set(StvInitEvent::kRollOff, 0.20f);
        Send(E_Event_FESTV0900Init, init);
        Send(E_Event_FESTV0900StartSearch);
    }

    static constexpr const char* kReset = "/proc/fpga/pci/brd-ctrl/common-control/stv-resetb";
    Stv0900Model chip;
    BoardCtrl* board = nullptr;
    ScriptedDevice* odu = nullptr;
    uint8_t dc_on = 0;
    std::vector<std::string> dc_log;
};

TEST_F(Stv0900ModelTest, SearchLocksOnTheCarrierAndLosesItWhenItGoes)
{
    Scenario(true);
    Acquire();
    ASSERT_TRUE(chip.IsLocked());
    EXPECT_EQ(Byte(E_Event_GetPLFrameLock), 1);
    EXPECT_EQ(Byte(E_Event_FESTV0900Status), 1);
    EXPECT_NEAR(Int(E_Event_FESTV0900GetSymRate), 30000000, 300000);
    EXPECT_NEAR(Int(E_Event_GetCarFreq1Val), -120000, 50);
    EXPECT_EQ(Int(E_Event_FESTV0900GetModCod), 13);
    EXPECT_EQ(Byte(E_Event_FESTV0900GetPilotStatus), 1);
    EXPECT_EQ(Byte(E_Event_FESTV0900GetFrameLength), 0);
    EventBlock snr;
    Send(E_Event_FESTV0900CarrierGetSNR, snr);
    EXPECT_NEAR(snr.Get(StvSnrEvent::kCn), 95, 1);
    EXPECT_EQ(Int(E_Event_GetSTChipID), 0x30);

    Scenario(false);
    // No event stops the search here; the changed scenario alone takes the lock away.
    EXPECT_EQ(Byte(E_Event_GetPLFrameLock), 0);
    EXPECT_EQ(Byte(E_Event_FESTV0900Status), 0);
    EXPECT_FALSE(chip.IsLocked());
}

TEST_F(Stv0900ModelTest, NoLockOffRateInResetOrStopped)
{
    Scenario(true, 31000000);  // the search's rate is 3 % off
    Acquire();
    EXPECT_EQ(Byte(E_Event_GetPLFrameLock), 0);

    Scenario(true);
    Acquire();
    ASSERT_EQ(Byte(E_Event_GetPLFrameLock), 1);
    // The carrier stays on, so the lost lock comes from the stop alone.
    Send(E_Event_FESTV0900StopDemod);
    EXPECT_EQ(Byte(E_Event_GetPLFrameLock), 0);

    Acquire();
    ASSERT_EQ(Byte(E_Event_GetPLFrameLock), 1);
    EventBlock program;  // board 4: a pulse only when asked
    program.Set(kByte0, uint8_t{1});
    // No new init and search follow: the pulse has dropped the lock, and the carrier alone does
    // not bring it back.
    Send(E_Event_ProgramDemod, program);
    EXPECT_EQ(Byte(E_Event_GetPLFrameLock), 0);
}

TEST_F(Stv0900ModelTest, ResetPulseWrapsTheLnbSupplyOnlyWhenItIsOn)
{
    // The receive control's own start-up pulses are not this test's.
    files.ClearJournal();
    odu->events.clear();
    EventBlock program;
    program.Set(kByte0, uint8_t{0});
    // Byte 0 asks for no pulse, so the supply is not even queried.
    Send(E_Event_ProgramDemod, program);
    EXPECT_TRUE(files.WritesTo(kReset).empty());
    EXPECT_EQ(odu->Count(E_Event_GetRxIflDC), 0);

    program.Set(kByte0, uint8_t{1});
    // With the supply off the line still goes low and high, and the supply is queried but not
    // switched.
    Send(E_Event_ProgramDemod, program);
    EXPECT_EQ(files.WritesTo(kReset), (std::vector<std::string>{"0", "1"}));
    EXPECT_TRUE(dc_log.empty());

    dc_on = 1;
    files.ClearJournal();
    Waits().clear();
    Send(E_Event_ProgramDemod, program);
    // Read in pairs: off with 0 reset writes behind it, on with 2. The supply is therefore down
    // before the line goes low and up only after it has gone high. The counts start at 0 because
    // the journal was cleared just before.
    EXPECT_EQ(dc_log, (std::vector<std::string>{"off", "0", "on", "2"}));
    EXPECT_EQ(files.WritesTo(kReset), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(Waits(), (std::vector<unsigned>{1, 1}));
    // The first query belongs to the pulse with the supply off, the other three events to the
    // pulse with it on.
    EXPECT_EQ(odu->EventIds(), (std::vector<int>{E_Event_GetRxIflDC, E_Event_GetRxIflDC,
                                                 E_Event_SetRxIflDC, E_Event_SetRxIflDC}));
}

TEST_F(Stv0900ModelTest, SecondReceiverResetReadsTheFirstLine)
{
    ASSERT_TRUE(files.Store(kReset, "1"));
    uint32_t value = 0;
    ProcEntry line("common-control/stv1-resetb");
    ASSERT_TRUE(line.Get(Stv0900Model::kBoardCtrl, &value));
    EXPECT_EQ(value, 1u);
}

// The receive path's two small models follow the same scenario: the STB6100 locks after a
// PLL programming with the carrier on; the NCR detector reads 1 while the demodulator is
// locked and the scenario's ncr is set.
TEST_F(Stv0900ModelTest, TunerAndNcrLockFollowTheScenario)
{
    MakeDirs("/proc/st/stb6100/");
    MakeDirs("/proc/fpga/dvbs2/rx1/");
    Stb6100Model tuner;
    NcrLockModel ncr(chip);
    files.AddModel(&tuner);
    files.AddModel(&ncr);
    auto tune = [this] {
        EventBlock request;
        request.Set(TuningRequest::kRxFrequency, 1200000000u);
        request.Set(TuningRequest::kTuneFrequency, 1200000000u);
        request.Set(TuningRequest::kSymbolRate, 30000000u);
        request.Set(TuningRequest::kModeText, "dvbs2");
        request.Set(TuningRequest::kRollOff, 0.2f);
        board->SendEvent(E_Event_ProgramTuner, DEV_RX1_RXCTRL, DEV_RX1_STB6100, request.Data());
        return request.Get(TuningRequest::kSuccess);
    };
    auto ncr_lock = [] {
        uint32_t value = 7;
        ProcEntry("ncr-lock").Get("/proc/fpga/dvbs2/rx1/", &value);
        return value;
    };
    Scenario(false);
    EXPECT_EQ(tune(), 0);
    Scenario(true);
    EXPECT_EQ(tune(), 1);
    EXPECT_EQ(files.Load("/proc/st/stb6100/RSTB6100_LOCK"), "1");
    Acquire();
    ASSERT_TRUE(chip.IsLocked());
    EXPECT_EQ(ncr_lock(), 1u);
    // The NCR goes while the carrier stays, so its lock needs more than the demodulator's.
    Scenario(true, 30000000, false);
    EXPECT_EQ(ncr_lock(), 0u);
    Scenario(true);
    EXPECT_EQ(ncr_lock(), 1u);
    Scenario(false);
    EXPECT_EQ(ncr_lock(), 0u);
    EXPECT_EQ(tune(), 0);
    // Both models are locals of this test while files outlives them, so they are detached here.
    files.RemoveModel(&ncr);
    files.RemoveModel(&tuner);
}

}  // namespace
}  // namespace Corvane
