/*
 * Checks how transmit mute owners, one bit each in a mask, turn into device events. In TDMA with
 * power saving, the mask leaving or reaching zero switches the transmit 10 MHz; in SCPC the
 * transmit control gets an event for the mutes and another for the last unmute. The board tests
 * read the events the simulated devices recorded, after Program has set up the board that holds
 * the registry.
 */
#include "hw/TxMuteOwners.h"

#include "hw/test/ExtIntfBoard.h"
#include "runtime/test/LogCapture.h"

using namespace Corvane;

namespace {

class TxMuteOwnersTest : public ExtIntfBoard {
protected:
    // The flags of the transmit IFL 10 MHz switches the outdoor unit received.
    std::vector<int> IflSwitches()
    {
        std::vector<int> flags;
        for (const ReceivedEvent& e : devices[DEV_TX_ODU]->events)
            if (e.event == E_Event_SetTxIfl10MHz)
                flags.push_back(Read(e, Slots::kByte0));
        return flags;
    }
    // The masks of the SCPC mute events (304) and the count of unmutes (305).
    std::vector<uint32_t> ScpcMutes()
    {
        std::vector<uint32_t> masks;
        for (const ReceivedEvent& e : devices[DEV_TX_TXCTRL]->events)
            if (e.event == E_Event_ScpcSetmute)
                masks.push_back(Read(e, Slots::kWord0));
        return masks;
    }
};

// Switching the 10 MHz needs both the power management and the ODU setting; the TDMA test without
// power save shows that one alone switches nothing.
const char kPowerSave[] = "[OPTIONS_FILE]\nproduct_mode = dvbs2\n[POWER_MANAGEMENT]\nenable = "
                          "1\n[ODU]\nodu_tx_10_mhz = 1\n";

TEST_F(TxMuteOwnersTest, OwnersAreTheLowestFreeBits)
{
    TxMuteOwners owners(nullptr);
    EXPECT_EQ(0x1u, owners.AllocateOwner());
    EXPECT_EQ(0x2u, owners.AllocateOwner());
    EXPECT_EQ(0x4u, owners.AllocateOwner());
    owners.FreeOwner(0x2);
    EXPECT_EQ(0x2u, owners.AllocateOwner());
    for (int bit = 3; bit <= 30; ++bit)
        EXPECT_EQ(uint32_t{1} << bit, owners.AllocateOwner());
    EXPECT_EQ(0u, owners.AllocateOwner());  // bit 31 is never handed out
}

TEST_F(TxMuteOwnersTest, TdmaPowerSaveSwitchesThe10MHzOnTheFirstMuteAndTheLastUnmute)
{
    Program(128, kPowerSave);
    TxMuteOwners* owners = ext->GetMuteOwners();
    LogCapture log;
    // The mask goes 0x1, 0x3, 0x2 and 0x0 over the four calls, and only the first and the last
    // step switch.
    owners->Mute(0x1);
    owners->Mute(0x2);
    owners->Unmute(0x1);
    EXPECT_EQ((std::vector<int>{0}), IflSwitches());
    EXPECT_TRUE(owners->IsMuted());
    owners->Unmute(0x2);
    EXPECT_EQ((std::vector<int>{0, 1}), IflSwitches());
    EXPECT_FALSE(owners->IsMuted());
    EXPECT_TRUE(log.Has("4:Turn off the Tx 10MHz\n"));
    EXPECT_TRUE(log.Has("4:Turn on the Tx 10MHz\n"));
    EXPECT_TRUE(ScpcMutes().empty());
}

TEST_F(TxMuteOwnersTest, TdmaWithoutPowerSaveOnlyCounts)
{
    for (const char* text :
         {kTdmaOptions, "[POWER_MANAGEMENT]\nenable = 1\n", "[ODU]\nodu_tx_10_mhz = 1\n"}) {
        Program(128, text);
        TxMuteOwners* owners = ext->GetMuteOwners();
        owners->Mute(0x1);
        EXPECT_EQ(0x1u, owners->GetMask());
        owners->Unmute(0x1);
        EXPECT_TRUE(IflSwitches().empty()) << text;
        // The board is dropped at the end of a pass so that the next Program starts with a new one
        // and with no events recorded.
        board->Release();
    }
}

TEST_F(TxMuteOwnersTest, ScpcHandsTheFirstMuteAndTheLastUnmuteToTheTransmitControl)
{
    Program(128, kScpcOptions);
    TxMuteOwners* owners = ext->GetMuteOwners();
    owners->Mute(0x1);
    owners->Mute(0x2);
    owners->Unmute(0x1);
    // Both mutes send the event, and it carries the mask from before the call: 0x0 marks the first
    // mute, 0x1 says another owner was there already.
    EXPECT_EQ((std::vector<uint32_t>{0x0, 0x1}), ScpcMutes());
    EXPECT_EQ(0, devices[DEV_TX_TXCTRL]->Count(E_Event_ScpcSetunmute));
    owners->Unmute(0x2);
    EXPECT_EQ(1, devices[DEV_TX_TXCTRL]->Count(E_Event_ScpcSetunmute));
    EXPECT_TRUE(IflSwitches().empty());
}

TEST_F(TxMuteOwnersTest, FreeingAndResettingNeitherSwitchNorSend)
{
    Program(128, kScpcOptions);
    TxMuteOwners* owners = ext->GetMuteOwners();
    uint32_t owner = owners->AllocateOwner();
    owners->Mute(owner);
    // Freeing clears the owner's bit, as ResetMask clears the whole mask, but unlike Unmute
    // neither tells the transmit control.
    owners->FreeOwner(owner);
    EXPECT_EQ(0u, owners->GetMask());
    owners->Mute(0x4);
    owners->ResetMask();
    EXPECT_FALSE(owners->IsMuted());
    EXPECT_EQ(0, devices[DEV_TX_TXCTRL]->Count(E_Event_ScpcSetunmute));
    EXPECT_EQ(2u, ScpcMutes().size());
}

TEST_F(TxMuteOwnersTest, DeviceEventsReachTheRegistry)
{
    Program(128, kScpcOptions);
    EventBlock reg;
    ASSERT_TRUE(SendToExt(E_Event_TxRegister, &reg));
    uint32_t owner = reg.Get(Slots::kWord0);
    EXPECT_EQ(0x1u, owner);

    EventBlock mute;
    // One block serves the mute, unmute and unregister events, so its kWord0 has to keep the owner
    // through all three.
    mute.Set(Slots::kWord0, owner);
    ASSERT_TRUE(SendToExt(E_Event_TxMute, &mute));
    EventBlock value;
    ASSERT_TRUE(SendToExt(E_Event_GetMuteVal, &value));
    EXPECT_EQ(owner, value.Get(Slots::kWord0));
    EXPECT_TRUE(ext->IsTxMuted());

    // The forced unmute takes no data and empties the mask quietly; the count stays at 0 until the
    // ordinary unmute below.
    ASSERT_TRUE(SendToExt(E_Event_ScpcFrceUnMute, nullptr));
    EXPECT_FALSE(ext->IsTxMuted());
    EXPECT_EQ(0, devices[DEV_TX_TXCTRL]->Count(E_Event_ScpcSetunmute));

    ASSERT_TRUE(SendToExt(E_Event_TxMute, &mute));
    ASSERT_TRUE(SendToExt(E_Event_TxUnMute, &mute));
    EXPECT_EQ(1, devices[DEV_TX_TXCTRL]->Count(E_Event_ScpcSetunmute));
    ASSERT_TRUE(SendToExt(E_Event_TxUnRegister, &mute));
    EventBlock again;
    ASSERT_TRUE(SendToExt(E_Event_TxRegister, &again));
    // The lowest bit is free again after the unregister, so it is given out anew.
    EXPECT_EQ(0x1u, again.Get(Slots::kWord0));
}

// The owner that AllocateOwner gives when every bit is taken mutes nothing, in every mode:
// no mask bit, no IFL switch, no SCPC event, whatever the mask holds.
TEST_F(TxMuteOwnersTest, OwnerZeroMutesAndUnmutesNothing)
{
    for (const char* text : {kPowerSave, kScpcOptions}) {
        Program(128, text);
        TxMuteOwners* owners = ext->GetMuteOwners();
        owners->Mute(0);
        owners->Unmute(0);
        EXPECT_FALSE(owners->IsMuted()) << text;
        owners->Mute(0x1);
        // With 0x1 held, a zero mute or unmute must not pass for a further mute or for the last
        // unmute.
        owners->Mute(0);
        owners->Unmute(0);
        EXPECT_EQ(0x1u, owners->GetMask()) << text;
        owners->Unmute(0x1);
        EventBlock zero;
        zero.Set(Slots::kWord0, uint32_t{0});
        ASSERT_TRUE(SendToExt(E_Event_TxMute, &zero));
        ASSERT_TRUE(SendToExt(E_Event_TxUnMute, &zero));
        EXPECT_FALSE(owners->IsMuted()) << text;
        // Comparing pointers works because the loop variable holds the address of that very array.
        if (text == kPowerSave) {
            // The single off and on belong to owner 0x1.
            EXPECT_EQ((std::vector<int>{0, 1}), IflSwitches());
        } else {
            EXPECT_EQ((std::vector<uint32_t>{0x0}), ScpcMutes());
            EXPECT_EQ(1, devices[DEV_TX_TXCTRL]->Count(E_Event_ScpcSetunmute));
        }
        board->Release();
    }
}

}  // namespace
