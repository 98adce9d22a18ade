/*
 * Combines the mute requests of several owners into one mask and sends the board a command that
 * depends on the upstream mode. Mute decides on the mask as it was before the call, Unmute on the
 * mask as it is afterwards. The masks are shared by all TxMuteOwners objects, while the options
 * and the ExtIntf belong to each object.
 */
#include "hw/TxMuteOwners.h"

#include "config/Options.h"
#include "hw/BoardCtrl.h"
#include "hw/ExtIntf.h"
#include "runtime/Print.h"

namespace Corvane {
namespace {

constexpr int kOwnerBits = 31;  // bits 0 to 30

uint32_t s_mute_mask = 0;
uint32_t s_allocation_mask = 0;

}  // namespace

uint32_t TxMuteOwners::AllocateOwner()
{
    for (int bit = 0; bit < kOwnerBits; ++bit) {
        uint32_t mask = uint32_t{1} << bit;
        // A freed bit is handed out again: with 0x5 allocated, the next owner is 0x2.
        if (!(s_allocation_mask & mask)) {
            s_allocation_mask |= mask;
            return mask;
        }
    }
    return 0;
}

void TxMuteOwners::FreeOwner(uint32_t owner)
{
    s_allocation_mask &= ~owner;
    s_mute_mask &= ~owner;
}

void TxMuteOwners::Mute(uint32_t owner)
{
    // Owner 0 holds no bit (none was free): it neither counts nor switches nor sends.
    if (owner == 0)
        return;
    int mode = m_owner ? m_owner->GetUpstreamMode() : 0;
    if (mode == kUpstreamTdma) {
        if (SwitchesIfl() && s_mute_mask == 0) {
            m_owner->SetTxIfl10MHz(false);
            PrintLevel(4, "Turn off the Tx 10MHz\n");
        }
    } else if (mode == kUpstreamScpc) {
        m_owner->ScpcSetMute(s_mute_mask);
    }
    // Added last because both branches need the earlier mask: in SCPC mode, muting 0x2 from empty
    // sends 0, and muting 0x4 next sends 0x2.
    s_mute_mask |= owner;
}

void TxMuteOwners::Unmute(uint32_t owner)
{
    if (owner == 0)
        return;
    // Cleared first, so that the tests below see whether another owner is still muting.
    s_mute_mask &= ~owner;
    int mode = m_owner ? m_owner->GetUpstreamMode() : 0;
    if (mode == kUpstreamTdma) {
        if (SwitchesIfl() && s_mute_mask == 0) {
            m_owner->SetTxIfl10MHz(true);
            PrintLevel(4, "Turn on the Tx 10MHz\n");
        }
    } else if (mode == kUpstreamScpc) {
        if (s_mute_mask == 0)
            m_owner->ScpcSetUnmute();
    }
}

bool TxMuteOwners::IsMuted() const
{
    return s_mute_mask != 0;
}

uint32_t TxMuteOwners::GetMask() const
{
    return s_mute_mask;
}

void TxMuteOwners::ResetMask()
{
    // Allocations stay, so owners can mute again under the bits they hold.
    s_mute_mask = 0;
}

bool TxMuteOwners::Reload(Options* options)
{
    Group* power = options ? options->GetGroup("POWER_MANAGEMENT") : nullptr;
    Group* odu = options ? options->GetGroup("ODU") : nullptr;
    GetOptionBool(power, "enable", &m_power_save, false);
    GetOptionBool(odu, "odu_tx_10_mhz", &m_ifl_10mhz, false);
    return true;
}

void TxMuteOwners::ResetForTest()
{
    s_mute_mask = 0;
    s_allocation_mask = 0;
}

}  // namespace Corvane
