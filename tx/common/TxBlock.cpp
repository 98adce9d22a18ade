/*
 * Asks the transmit control by event for its console mode and turns the answering byte into a
 * flag.
 */
#include "tx/common/TxBlock.h"

#include "hw/EventBlock.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"

namespace Corvane {

bool IsTxCliEnabled(BoardCtrl* owner, int sender)
{
    if (!owner)
        return false;
    EventBlock block;
    owner->SendEvent(E_Event_GetTxCLIEna, sender, DEV_TX_TXCTRL, block.Data());
    return block.Get(Slots::kByte0) != 0;
}

}  // namespace Corvane
