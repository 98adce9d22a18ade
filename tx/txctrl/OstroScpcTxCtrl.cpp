#include "tx/txctrl/OstroScpcTxCtrl.h"

#include "hw/DeviceIds.h"
#include "hw/EventIds.h"

namespace Corvane {

// The synthesizer runs from the modem's reference; the local frequency control, as on the
// other families, is told the outdoor unit's transmit reference.
bool OstroScpcTxCtrl::ReadClockOptions(Options* options)
{
    m_ref_clock = ModemReferenceClock(options);
    SendWord(E_Event_SetLfcRefClock, DEV_TX_LFC, OduReferenceClock(options));
    return true;
}

void OstroScpcTxCtrl::ProgramSynthesizer()
{
    SendWord(E_Event_SetAdrf6755RefClock, DEV_TX_ADRF6755, m_ref_clock);
    SendEvent(E_Event_InitAdrf6755, DEV_TX_ADRF6755, nullptr);
    SendWord(E_Event_ProgramAdrf6755Synthesizer, DEV_TX_ADRF6755, m_frequency);
}

}  // namespace Corvane
