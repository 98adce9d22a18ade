/*
 * Supplies base defaults: Init and RunFirmwareKat succeed without work, while SetIVKeyValid
 * refuses every slot.
 */
#include "hw/TransecCtrl.h"

namespace Corvane {

TransecCtrl::~TransecCtrl() = default;

bool TransecCtrl::Init()
{
    return true;
}

bool TransecCtrl::RunFirmwareKat(string&)
{
    return true;
}

bool TransecCtrlTx::SetIVKeyValid(int, bool)
{
    return false;
}

}  // namespace Corvane
