#include "devices/PllDevice.h"

#include "hw/DeviceIds.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"
#include "hw/ProcEntry.h"
#include "runtime/Print.h"

namespace Corvane {
namespace {

ProcEntry s_select("select");
ProcEntry s_modem_reset("modem-reset");
ProcEntry s_tx_pll_reset("misc1/tx-pll/reset");

void Pulse(ProcEntry& entry, const char* dir)
{
    entry.Set(dir, 1);
    entry.Set(dir, 0);
}

}  // namespace

const char* PllCtrl::Directory() const
{
    return GetDeviceId() == DEV_TX_PLL ? "/proc/fpga/pll/tx/" : "/proc/fpga/pll/rx1/";
}

void PllCtrl::Fill(EventTable<PllCtrl>& table)
{
    table.Add(E_Event_SetClock, &PllCtrl::OnSetClock);
    table.Add(E_Event_ResetTxPll, &PllCtrl::OnResetTxPll);
    table.Add(E_Event_SetClockSymrate, &PllCtrl::OnSetClockSymrate);
    table.Add(E_Event_ResetModemLogic, &PllCtrl::OnResetModemLogic);
}

void PllCtrl::OnSetClock(void* data)
{
    uint32_t clock = EventBlock::Read(data, Slots::kWord0);
    if (clock >= 30000000 && clock < 40000000)
        s_select.Set(Directory(), 0);
    else if (clock >= 40000000 && clock <= 60000000)
        s_select.Set(Directory(), 1);
    else
        PrintLevel(0, "PLL: invalid clock %u Hz\n", clock);
}

void PllCtrl::OnResetTxPll(void*)
{
    Pulse(s_tx_pll_reset, "/proc/cpld/");
}

void PllCtrl::OnSetClockSymrate(void* data)
{
    uint32_t rate = EventBlock::Read(data, Slots::kWord0);
    s_select.Set(Directory(), rate < kLowSymbolRateLimit ? 0 : 1);
}

void PllCtrl::OnResetModemLogic(void*)
{
    Pulse(s_modem_reset, Directory());
}

}  // namespace Corvane
