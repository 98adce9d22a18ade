#include "tx/txctrl/OstroScpcTxCtrl.h"

#include "hw/DeviceIds.h"
#include "hw/EventIds.h"

namespace Corvane {

bool OstroScpcTxCtrl::ReadClockOptions(Options* options)
{
    m_ref_clock = ModemReferenceClock(options);
    return true;
}

void OstroScpcTxCtrl::ProgramSynthesizer()
{
    SendWord(E_Event_SetAdrf6755RefClock, DEV_TX_ADRF6755, m_ref_clock);
    SendEvent(E_Event_InitAdrf6755, DEV_TX_ADRF6755, nullptr);
    SendWord(E_Event_ProgramAdrf6755Synthesizer, DEV_TX_ADRF6755, m_frequency);
}

}  // namespace Corvane
