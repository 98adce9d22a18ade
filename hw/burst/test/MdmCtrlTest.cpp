/*
 * Takes the modem control through its life on a scripted board: acquired alone or made by the
 * Pellam factory, then reloaded, initialised, asked for a transmit timing offset and released.
 * Factory() sets up the model, devices and options before creation and scripts the transmit and
 * burst answers after it; ScriptTiming() adds the three answers the offset is computed from. The
 * modem control, board control and mobile remote maker are shared by the whole process, so each
 * test ends with a Release and TearDown removes the maker.
 */
#include "hw/MdmCtrl.h"
#include "hw/ModemRole.h"

#include <gtest/gtest.h>

#include "hw/burst/ModemFactories.h"
#include "hw/burst/test/BurstBoard.h"
#include "runtime/test/LogCapture.h"

namespace Corvane {
namespace {

class MdmCtrlTest : public BurstBoard {
protected:
    void TearDown() override
    {
        // A maker left registered would give the modem of a later test a mobile remote, and the
        // factory test expects none.
        RegisterMobileRemoteMaker(nullptr);
        BurstBoard::TearDown();
    }
    // The Pellam factory on a board of model 128 in TDMA upstream mode.
    MdmCtrl* Factory()
    {
        Model(128);
        devices.clear();
        made.clear();
        ScriptEveryDevice();
        options = MakeOptions(kTdmaOptions);
        MdmCtrl* modem = CreatePellamMdmCtrl(options);
        if (!modem)
            return nullptr;
        ext = modem->GetExtIntf();
        ScriptTx();
        ScriptBurstEvents();
        return modem;
    }
    // The transmit control answers the timing word and modulus, the receive control the
    // ground delay.
    void ScriptTiming(uint32_t word, uint32_t modulus, uint32_t delay)
    {
        // The values are captured by copy because the handlers run after this method has returned.
        // Calling it again replaces the answers, as the timing test does for each of its cases.
        devices[DEV_TX_TXCTRL]->On(E_Event_GetTdmaTimingWord,
                                   [word](void* d) { EventBlock::Write(d, Slots::kWord0, word); });
        devices[DEV_TX_TXCTRL]->On(E_Event_GetTdmaTimingModulus, [modulus](void* d) {
            EventBlock::Write(d, Slots::kWord0, modulus);
        });
        devices[DEV_RX1_RXCTRL]->On(E_Event_RxGetGndDelay, [delay](void* d) {
            EventBlock::Write(d, Slots::kWord0, delay);
        });
    }
};

// Succeeds by default; a test clears init or reload to make that one step fail.
struct FakeMobile : MobileRemote {
    double own = 0.25, surface = 0.24;
    bool init = true, reload = true;
    bool Init() override { return init; }
    bool Reload(Options*) override { return reload; }
    double GetPositions(const CartesianPoint&, const CartesianPoint&) override { return own; }
    double ComputeRoundTripDelay(const CartesianPoint&, const CartesianPoint&) override
    {
        return surface;
    }
};

TEST_F(MdmCtrlTest, RolesFollowTheModemTypeWithoutRegardToCase)
{
    struct Case {
        const char* type;
        bool hub, remote, p2p, transmit;
    };
    const Case cases[] = {
        {"remote", false, true, false, true},        {"Remote_Rx", false, true, false, false},
        {"HUB_RXTX_SOLO", true, false, false, true}, {"Hub_Rx_Slave", true, false, false, false},
        {"Hub_Tx_Master", true, false, false, true}, {"Pnt_To_Pnt", false, false, true, true},
        {"Hub_Standby", true, false, false, false},  {"Loopback", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Each type gets a newly acquired modem, so a role cannot linger from the row before.
        // "Hub_Standby" is a hub that does not transmit, and "Loopback" has no role at all.
        MdmCtrl* modem = MdmCtrl::Acquire();
        const std::string text = std::string("[OPTIONS_FILE]\nmodem_type = ") + c.type + "\n";
        EXPECT_EQ(kMdmReloaded, modem->Reload(MakeOptions(text.c_str())));
        EXPECT_EQ(c.hub, modem->IsHubRole());
        EXPECT_EQ(c.remote, modem->IsRemoteRole());
        EXPECT_EQ(c.p2p, modem->IsPointToPointRole());
        EXPECT_EQ(c.transmit, modem->IsTransmitRole());
        EXPECT_EQ(c.transmit, ModemIsTransmitRole()) << "the transmit chain asks the same";
        modem->Release();
        EXPECT_EQ(nullptr, GetModemRoleSource()) << "a released modem control answers no more";
    }
    // The type is the one a new modem starts with, not "Loopback" from the last row, and setting
    // only the maximum temperature leaves the minimum at -30.
    MdmCtrl* modem = MdmCtrl::Acquire();
    modem->Reload(MakeOptions("[MODEM_PARAMETERS]\nmax_temp = 60\n"));
    EXPECT_STREQ("Hub_Rx_Slave", modem->GetModemType()) << "no modem_type keeps the type";
    EXPECT_FLOAT_EQ(60.0f, modem->GetMaxTemperature());
    EXPECT_FLOAT_EQ(-30.0f, modem->GetMinTemperature());
    modem->Release();
}

TEST_F(MdmCtrlTest, AFactoryMakesTheModemControlOnceWithTheBurstControl)
{
    // The capture starts before Factory() so that the line of the first creation is counted too.
    LogCapture log;
    MdmCtrl* first = Factory();
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, ext);
    EXPECT_NE(nullptr, first->GetBurstCtrl());
    EXPECT_EQ(first->GetBurstCtrl(), ext->GetBurstCtrl());
    EXPECT_EQ(nullptr, first->GetMobileRemote()) << "no mobility registered";
    EXPECT_EQ(first, CreatePellamMdmCtrl(options));
    size_t lines = 0;
    for (const std::string& line : log.lines)
        lines += line == "0:Pellam Remote CreatePellamMdmCtrl\n";
    EXPECT_EQ(2u, lines) << "the line again, the board not programmed again";
    // One Release is enough although the factory was called twice: the second call returned the
    // existing modem without asking for a release of its own.
    first->Release();  // the controller goes first, then the board
    EXPECT_EQ(nullptr, MdmCtrl::Instance());
    EXPECT_EQ(nullptr, BoardCtrl::Instance());
}

// The modem control's reload runs the family's reload: Pellam's modulation type is read.
TEST_F(MdmCtrlTest, ReloadRunsTheFamilysReload)
{
    MdmCtrl* modem = Factory();
    ASSERT_NE(nullptr, modem);
    auto* pellam = dynamic_cast<PellamBurstEventCtrl*>(modem->GetBurstCtrl());
    ASSERT_NE(nullptr, pellam);
    EXPECT_EQ(kMdmReloaded, modem->Reload(MakeOptions("[MODEM_PARAMETERS]\ntx_modtype = 3\n")));
    EXPECT_EQ(3, pellam->GetModulationType());
    modem->Release();
}

TEST_F(MdmCtrlTest, AFailedDeviceConfigurationFailsInit)
{
    // Creation still succeeds with the failing device; the failure shows only in Init, which can
    // be repeated on the same modem once the device opens.
    FakeRcsMac::Get().fail_open = true;
    MdmCtrl* modem = Factory();
    ASSERT_NE(nullptr, modem);
    EXPECT_FALSE(modem->Init());
    FakeRcsMac::Get().fail_open = false;
    EXPECT_TRUE(modem->Init());
    modem->Release();
}

TEST_F(MdmCtrlTest, TheMobileRemoteIsInitialisedAndReloaded)
{
    // Static, so that the maker's lambda can reach it without a capture. The modem owns the
    // object, and the pointer is usable only until Release.
    static FakeMobile* made_mobile;
    // Registered before Factory(), because the modem already has its mobile remote when the
    // factory returns.
    RegisterMobileRemoteMaker([](Options*) {
        auto mobile = std::make_unique<FakeMobile>();
        made_mobile = mobile.get();
        return std::unique_ptr<MobileRemote>(std::move(mobile));
    });
    MdmCtrl* modem = Factory();
    ASSERT_EQ(made_mobile, modem->GetMobileRemote());
    made_mobile->reload = false;
    LogCapture log;
    EXPECT_EQ(kMdmMobileFailed, modem->Reload(options));
    EXPECT_TRUE(log.Has("0:Mobile Reload failed\n"));
    made_mobile->reload = true;
    EXPECT_EQ(kMdmReloaded, modem->Reload(options));
    made_mobile->init = false;
    EXPECT_FALSE(modem->Init());
    EXPECT_TRUE(log.Has("0:MobileRmt Init failed\n"));
    modem->Release();
}

TEST_F(MdmCtrlTest, TransmitTimingOffset)
{
    MdmCtrl* modem = Factory();
    // Two zero points need no mobile remote, whereas any other position does and gives -1 without
    // one.
    const CartesianPoint zero, somewhere{1.0, 2.0, 3.0};
    ScriptTiming(3375000, 3375000, 1000);
    // Modulus minus word is 0, which is kept as the last timing. The ground delay of 1000 then
    // takes off 27, and 0 - 27 wraps around the period of 3375000 to 3374973.
    EXPECT_EQ(3374973, modem->ComputeTxTimingOffset(zero, zero));
    EXPECT_EQ(0u, modem->GetLastTxTiming());
    EXPECT_EQ(-1, modem->ComputeTxTimingOffset(somewhere, zero)) << "no mobile remote: no fix";
    ScriptTiming(0, 3375000, 1000);
    EXPECT_EQ(-1, modem->ComputeTxTimingOffset(zero, zero)) << "no timing word";
    ScriptTiming(100, 0, 1000);
    EXPECT_EQ(-1, modem->ComputeTxTimingOffset(zero, zero)) << "no timing modulus";
    // 4000000 - 100 leaves 3999900, more than the period of 3375000, so no offset is given.
    ScriptTiming(100, 4000000, 1000);
    EXPECT_EQ(-1, modem->ComputeTxTimingOffset(zero, zero)) << "a remainder past the period";
    ScriptTiming(1000, 3375000, 0);
    // With no ground delay the offset equals the last timing: 3375000 - 1000 = 3374000.
    EXPECT_EQ(3374000, modem->ComputeTxTimingOffset(zero, zero));
    EXPECT_EQ(3374000u, modem->GetLastTxTiming());
    modem->Release();
}

}  // namespace
}  // namespace Corvane
