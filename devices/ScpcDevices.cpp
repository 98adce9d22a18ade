#include "devices/ScpcDevices.h"

#include <algorithm>

#include "config/Options.h"
#include "hw/DeviceIds.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"

namespace Corvane {
// ---- Return LFO ----

void ScpcRtnLFOCtrl::Fill(EventTable<ScpcRtnLFOCtrl>& table)
{
    table.Add(E_Event_ScpcSetLFOlimit, &ScpcRtnLFOCtrl::OnSetLimit);
    table.Add(E_Event_ScpcDualClkPPB, &ScpcRtnLFOCtrl::OnDualClockPpb);
    table.Add(E_Event_ScpcCalculteLocalOff, &ScpcRtnLFOCtrl::OnCalculateOffset);
    table.Add(E_Event_ScpcGetLocalFreqCrr, &ScpcRtnLFOCtrl::OnGetOffset);
    table.Add(E_Event_ScpcGetLFOAlgo, &ScpcRtnLFOCtrl::OnGetAlgorithm);
    table.Add(E_Event_ScpcGtLFOAvbility, &ScpcRtnLFOCtrl::OnGetAvailability);
}

bool ScpcRtnLFOCtrl::Reload(Options* options)
{
    TableCtrl::Reload(options);
    unsigned short algorithm = 1;
    GetOptionUShort(options ? options->GetGroup("LOCAL_FREQ_CTRL") : nullptr, "lfo_correction_algo",
                    &algorithm, 1);
    m_algorithm = algorithm;
    return true;
}

int32_t ScpcRtnLFOCtrl::CalculateOffset(uint32_t frequency)
{
    int64_t target = static_cast<int64_t>(m_ppb) * (frequency >> 17) / 7630;
    if (m_limit >= 0) {
        int64_t low = static_cast<int64_t>(m_offset) - m_limit;
        int64_t high = static_cast<int64_t>(m_offset) + m_limit;
        target = std::clamp(target, low, high);
    }
    m_offset = static_cast<int32_t>(target);
    return m_offset;
}

void ScpcRtnLFOCtrl::OnSetLimit(void* data)
{
    m_limit = EventBlock::Read(data, Slots::kInt0);
}

void ScpcRtnLFOCtrl::OnDualClockPpb(void* data)
{
    m_ppb = std::clamp(EventBlock::Read(data, Slots::kInt0), -kMaxPpb, kMaxPpb);
}

void ScpcRtnLFOCtrl::OnCalculateOffset(void* data)
{
    EventBlock::Write(data, Slots::kInt2, CalculateOffset(EventBlock::Read(data, Slots::kWord0)));
}

void ScpcRtnLFOCtrl::OnGetOffset(void* data)
{
    EventBlock::Write(data, Slots::kInt0, m_offset);
}

void ScpcRtnLFOCtrl::OnGetAlgorithm(void* data)
{
    // 16 bits in the whole of word 1, as the modem control reads it.
    EventBlock::Write(data, Slots::kWord1, uint32_t{m_algorithm});
}

void ScpcRtnLFOCtrl::OnGetAvailability(void* data)
{
    EventBlock::Write(data, Slots::kByte0, uint8_t{1});
}

// ---- Software FLL ----

SoftwareScpcFllCtrl::SoftwareScpcFllCtrl(BoardCtrl* owner, int device_id, int board_type)
    : BoardBlockCtrl(owner, device_id, board_type),
      m_timer("SCPC_FLL", [this](uint32_t) { OnTick(); })
{}

void SoftwareScpcFllCtrl::Fill(EventTable<SoftwareScpcFllCtrl>& table)
{
    table.Add(E_Event_SetMgr, &SoftwareScpcFllCtrl::OnSetMgr);
}

bool SoftwareScpcFllCtrl::ActivateTimer()
{
    return m_timer.StartOn(nullptr, kPeriodMs);
}

void SoftwareScpcFllCtrl::OnSetMgr(void* data)
{
    m_timer.StartOn(EventBlock::Read(data, ManagerEvent::kManager), kPeriodMs);
}

void SoftwareScpcFllCtrl::OnTick()
{
    EventBlock block;
    Send(E_Event_GetRxOnlyMode, DEV_RX1_RXCTRL, block.Data());
}

}  // namespace Corvane
