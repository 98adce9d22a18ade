#include "hw/MdmCtrl.h"

#include <gtest/gtest.h>

#include "hw/MobileHooks.h"

using namespace Corvane;

namespace {

TEST(MdmCtrlTest, RolesByModemType)
{
    const struct {
        const char* type;
        bool hub;
        bool remote;
    } cases[] = {{"Hub_RxTx_Solo", true, false}, {"Hub_RxTx_Master", true, false},
                 {"Hub_Rx_Slave", true, false},  {"hub_rx_slave_with_txnoise", true, false},
                 {"Hub_Tx_Master", true, false}, {"Hub_Rx_Slave_FS_Repeater", true, false},
                 {"Hub_Standby", true, false},   {"Remote", false, true},
                 {"REMOTE_RX", false, true},     {"Pnt_To_Pnt", false, false},
                 {"Remote_", false, false},      {"", false, false}};
    MdmCtrl* control = MdmCtrl::Acquire();
    EXPECT_TRUE(control->IsHubRole()) << "made as Hub_Rx_Slave";
    for (const auto& c : cases) {
        control->SetModemType(c.type);
        EXPECT_STREQ(c.type, control->GetModemType());
        EXPECT_EQ(c.hub, control->IsHubRole()) << c.type;
        EXPECT_EQ(c.remote, control->IsRemoteRole()) << c.type;
    }
    control->Release();
}

struct FakeRemote : MobileRemote {
    bool Init() override { return true; }
    bool Reload(Options*) override { return true; }
    double GetPositions(const CartesianPoint&, const CartesianPoint&) override { return 1.5; }
    double ComputeRoundTripDelay(const CartesianPoint&, const CartesianPoint&) override
    {
        return 0.5;
    }
};

TEST(MobileHooksTest, TheMakerMakesTheMobileRemote)
{
    EXPECT_EQ(nullptr, MakeMobileRemote(nullptr)) << "no maker: none";
    RegisterMobileRemoteMaker(
        [](Options*) { return std::unique_ptr<MobileRemote>(new FakeRemote); });
    auto made = MakeMobileRemote(nullptr);
    ASSERT_NE(nullptr, made);
    EXPECT_EQ(1.5, made->GetPositions(CartesianPoint(), CartesianPoint()));
    RegisterMobileRemoteMaker(nullptr);
    EXPECT_EQ(nullptr, MakeMobileRemote(nullptr));
}

}  // namespace
