// The modem-control services of the base ControlServices on a board of scripted devices:
// what main and the recovery entry hand the modem control reaches its devices.
#include "control/ControlServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "control/SorvikStackMgr.h"
#include "hw/BoardCtrl.h"
#include "hw/EventBlock.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"
#include "hw/MdmCtrl.h"
#include "hw/TransecCtrl.h"
#include "hw/test/HwTestBoard.h"

using namespace Corvane;

namespace {

class ModemServicesTest : public HwTestBoard {
protected:
    void SetUp() override
    {
        HwTestBoard::SetUp();
        Model(103);
        ScriptEveryDevice();
        board = BoardCtrl::Acquire(nullptr);
        ASSERT_TRUE(board->ProgramDevices(MakeOptions("[OPTIONS_FILE]\nproduct_mode = dvbs2\n")));
        modem = MdmCtrl::Acquire();
        modem->SetExtIntf(board->GetExtIntf());
        for (int id : {DEV_RX1_AMBRETT, DEV_RX1_DIAG, DEV_RX1_RXCTRL, DEV_TX_TXCTRL})
            devices[id]->On(E_Event_SetMgr, [this, id](void* data) {
                managers.push_back({id, EventBlock::Read(data, ManagerEvent::kManager)});
            });
        devices[DEV_RX1_RXCTRL]->On(E_Event_RxOn, [this](void*) { switched.push_back("rx on"); });
        devices[DEV_TX_TXCTRL]->On(E_Event_TxOn, [this](void*) { switched.push_back("tx on"); });
        devices[DEV_TX_TXCTRL]->On(E_Event_TxOff, [this](void*) { switched.push_back("tx off"); });
    }
    void TearDown() override
    {
        modem->SetExtIntf(nullptr);
        modem->Release();
        HwTestBoard::TearDown();
    }

    struct Handed {
        int device;
        Timer::Manager* manager;
        bool operator==(const Handed& o) const
        {
            return device == o.device && manager == o.manager;
        }
    };

    BoardCtrl* board = nullptr;
    MdmCtrl* modem = nullptr;
    std::vector<Handed> managers;
    std::vector<std::string> switched;
    ControlServices services;
};

TEST_F(ModemServicesTest, TheManagerReachesTheTimedDevicesAndTheModemControl)
{
    SorvikStackMgr manager;
    services.SetModemManager(modem, &manager);
    EXPECT_EQ(&manager, modem->GetStackMgr());
    for (int id : {DEV_RX1_AMBRETT, DEV_RX1_DIAG, DEV_RX1_RXCTRL, DEV_TX_TXCTRL})
        EXPECT_EQ(1, std::count(managers.begin(), managers.end(), Handed{id, &manager})) << id;

    // The recovery entry only stores it: the devices' timers keep no manager there.
    managers.clear();
    services.SetModemStackMgr(modem, nullptr);
    EXPECT_EQ(nullptr, modem->GetStackMgr());
    EXPECT_TRUE(managers.empty());
    services.SetModemManager(nullptr, &manager);  // no modem control: nothing to hand
    EXPECT_TRUE(managers.empty());
}

TEST_F(ModemServicesTest, ReceiverAndTransmitterSwitchThroughTheInterface)
{
    services.ModemRxOn(modem);
    services.ModemTxOn(modem);
    services.ModemTxOff(modem);
    services.ModemRxOn(nullptr);
    EXPECT_EQ((std::vector<std::string>{"rx on", "tx on", "tx off"}), switched);
}

// A cipher block's controller needs the modem control's interface; without one the
// creation fails, so the start cannot report a known-answer test that never ran.
TEST_F(ModemServicesTest, TransecControllersNeedTheModemControl)
{
    for (TransecChannel channel : {TransecChannel::Tx, TransecChannel::Rx1}) {
        TransecCtrl* made = nullptr;
        EXPECT_TRUE(services.CreateTransecCtrl(channel, modem, &made));
        EXPECT_NE(nullptr, made);
        services.DeleteTransecCtrl(made);
        made = nullptr;
        EXPECT_FALSE(services.CreateTransecCtrl(channel, nullptr, &made));
        EXPECT_EQ(nullptr, made);
    }
}

}  // namespace
