/*
 * Exercises three simulated receive-side models through register files and the control classes
 * that use them: a demodulator, a decoder and an ADT7411. Signal conditions come from one scenario
 * file and control from register files, and the models derive status, counters and readings from
 * the two. The demodulator's lock also gates the decoder's packet counter, so the decoder test has
 * to set both resets and supply a carrier.
 */
#include "sim/chips/ZentaReceiveModels.h"

#include <gtest/gtest.h>

#include <string>

#include "hw/test/HwTestBoard.h"
#include "runtime/test/TextSink.h"
#include "rx/ambrett/AmbrettConfig.h"
#include "rx/ambrett/AmbrettCtrl.h"
#include "rx/diag/DiagCtrl.h"

namespace Corvane {
namespace {

const std::string kDvbs2 = "/proc/fpga/dvbs2/";
const std::string kBoard = "/proc/fpga/pcibrd/";

class ZentaReceiveModelsTest : public HwTestBoard {
protected:
    void SetUp() override
    {
        HwTestBoard::SetUp();
        MakeDirs("/var/sim/x");
        for (const char* d : {"demod/globalCrtl/", "demod/globalStat/", "dec/",
                              "demod/ambrett/stats/bb/"})
            MakeDirs(kDvbs2 + d);
        for (const char* d : {"diag-convert/", "diag-ad-ctrl1/", "diag-ad-ctrl2/"})
            MakeDirs(kBoard + d);
        files.AddModel(&demod);
        files.AddModel(&decoder);
        files.AddModel(&adt);
    }
    void TearDown() override
    {
        // The models are members of this class and are destroyed before the base's files, so they
        // are detached before the base is torn down.
        files.RemoveModel(&adt);
        files.RemoveModel(&decoder);
        files.RemoveModel(&demod);
        HwTestBoard::TearDown();
    }
    void Scenario(const std::string& text) { ASSERT_TRUE(files.Store("/var/sim/rx.opt", text)); }
    uint32_t Read(const std::string& path)
    {
        uint32_t value = 0;
        ProcEntry entry(path.c_str());
        entry.Read(&value);
        return value;
    }
    void Write(const std::string& path, uint32_t value)
    {
        ProcEntry entry(path.c_str());
        ASSERT_TRUE(entry.Write(value));
    }

    ZentaDemodModel demod;
    DecoderModel decoder;
    Adt7411Model adt;
};

TEST_F(ZentaReceiveModelsTest, DemodulatorLocksOutOfResetWithACarrier)
{
    struct Case {
        const char* scenario;
        uint32_t sw_reset, soft_reset;
        bool locked;
    } cases[] = {
        {"[RX]\ncarrier = 1\n", 0, 1, true},
        {"[RX]\ncarrier = 0\n", 0, 1, false},
        {"[RX]\ncarrier = 1\n", 1, 1, false},
        {"[RX]\ncarrier = 1\n", 0, 0, false},
        {"", 0, 1, false},
    };
    // Each case sets the scenario and both resets, so none relies on what the one before left. The
    // resets have opposite senses: lock needs swReset at 0 and softReset at 1. With the carrier
    // on, 1 and 1 stay unlocked, as do 0 and 0, and an empty scenario counts as no carrier.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        Scenario(c.scenario);
        Write(kDvbs2 + "demod/globalCrtl/swReset", c.sw_reset);
        Write(kDvbs2 + "dec/softReset", c.soft_reset);
        // The comma inside the first name is part of the path that is read.
        for (const char* flag : {"globalStat/plFrameInSync,", "globalStat/xgcInRange",
                                 "globalStat/bgcInRange", "globalStat/strInLock"})
            EXPECT_EQ(Read(kDvbs2 + "demod/" + flag), c.locked ? 1u : 0u) << flag;
        EXPECT_EQ(Read(kDvbs2 + "demod/plSyncStatus"), c.locked ? 19u : 0u);
    }
}

// The decoder's heartbeat runs once the image's word is in and the reset released; the
// control's page and heartbeat watch see it run, or halt under decoder_halted.
TEST_F(ZentaReceiveModelsTest, DecoderHeartbeatFollowsImageAndScenario)
{
    Model(103);
    ZentaAmbrettConfig config(36);
    ZentaAmbrettCtrl ctrl(nullptr, 36);
    ctrl.SetAmbrettConfig(&config);
    ctrl.Init();
    Scenario("[RX]\ncarrier = 1\n");
    uint32_t a = config.GetScratch();
    EXPECT_EQ(config.GetScratch(), a);  // no image yet
    config.AssertSoftwareReset();
    config.StartDecoderImage();
    // With the image started, the next read finds the word one higher; before that, two reads in a
    // row gave the same word.
    uint32_t b = config.GetScratch();
    EXPECT_EQ(config.GetScratch(), b + 1);
    EXPECT_EQ(config.GetFpgaSysId(), config.GetSyslibSysId());
    EXPECT_NE(config.GetFpgaSysId(), 0u);

    TextSink out;
    const char* words[] = {"ambrett"};
    ctrl.PrintStatistics(out, 1, const_cast<char**>(words));
    EXPECT_NE(out.text.find(" [info]  State                running   \n"), std::string::npos);
    EXPECT_NE(out.text.find("         Matches FPGA         yes       \n"), std::string::npos);

    // Only the scenario changes; image and carrier stay, so the state turns from running to halted
    // through decoder_halted alone.
    Scenario("[RX]\ncarrier = 1\ndecoder_halted = 1\n");
    TextSink halted;
    ctrl.PrintStatistics(halted, 1, const_cast<char**>(words));
    EXPECT_NE(halted.text.find(" [info]  State                halted    \n"), std::string::npos);

    // Packets grow only while the demodulator is locked.
    Write(kDvbs2 + "demod/globalCrtl/swReset", 0);
    Write(kDvbs2 + "dec/softReset", 1);
    // decoder_halted is still set here, yet the packets count: they follow the demodulator's lock
    // and not the heartbeat.
    uint32_t p = config.GetBbPacketsRx();
    EXPECT_EQ(config.GetBbPacketsRx(), p + 1);
    Scenario("[RX]\ncarrier = 0\n");
    p = config.GetBbPacketsRx();
    EXPECT_EQ(config.GetBbPacketsRx(), p);
}

// The ADT7411: control words store and read back; the scan reads the scenario's codes.
TEST_F(ZentaReceiveModelsTest, Adt7411AnswersTheDiagnostics)
{
    Write(kBoard + "diag-ad-ctrl1/diag-ad-ctrl1-reg", 0x11829);
    // Both words carry 0x18 in their middle byte; the first also has bit 16 set and 0x29 in its
    // low byte. That low byte is what the read gives back after the second word.
    Write(kBoard + "diag-ad-ctrl1/diag-ad-ctrl1-reg", 0x1800);
    EXPECT_EQ(Read(kBoard + "diag-convert/adt7411-rd-data"), 0x29u);
    EXPECT_EQ(Read(kBoard + "diag-convert/data-valid"), 1u);

    Model(103);
    Scenario("[DIAG]\nain5 = 200\n");
    DiagDevice device(nullptr, 37, 1);
    ASSERT_TRUE(device.Create(MakeOptions("")));
    device.Init();
    DiagCtrl* ctrl = device.GetControl();
    ctrl->ResetScan();
    ctrl->ActivateScan();
    uint32_t now = 1000;
    // Eighteen steps, 100 apart, run from 1100 to 2800, because now is raised before each call.
    for (int step = 0; step < 18; ++step)
        ctrl->ScanStep(now += 100);
    // The scenario gives ain5 alone: Raw(5) follows it, while the 100 here and the 25 degrees
    // below appear without any entry in the file.
    EXPECT_EQ(ctrl->Raw(9), 100u);
    EXPECT_EQ(ctrl->Raw(5), 200u);
    TextSink out;
    const char* words[] = {"diag", "temperature"};
    ctrl->ConsoleCommand(out, 2, const_cast<char**>(words));
    EXPECT_EQ(out.text, "Board Temperature : 25.000000 \n");
}

}  // namespace
}  // namespace Corvane
