#include "devices/TxPowerDevice.h"

#include "hw/DeviceIds.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"
#include "hw/ProcEntry.h"

namespace Corvane {
namespace {

constexpr char kDir[] = "/proc/fpga/txpower/";
ProcEntry s_alc_dac("alc-dac");
ProcEntry s_atten("atten");
ProcEntry s_atten1("atten1");
ProcEntry s_atten2("atten2");

// A result that no computed attenuation or DAC value takes.
constexpr int32_t kNoAnswer = -1;

}  // namespace

void TxPowerCtrl::Fill(EventTable<TxPowerCtrl>& table)
{
    table.Add(E_Event_ProgramPower, &TxPowerCtrl::OnProgramPower);
    table.Add(E_Event_ScpcPrgmPwr, &TxPowerCtrl::OnProgramPower);
    table.Add(E_Event_SetAlcdac, &TxPowerCtrl::OnSetAlcDac);
    table.Add(E_Event_SetAttn, &TxPowerCtrl::OnSetAtten);
    table.Add(E_Event_GetAlcdac, &TxPowerCtrl::OnGetAlcDac);
}

void TxPowerCtrl::OnProgramPower(void* data)
{
    double power = EventBlock::Read(data, ProgramPowerEvent::kPower);
    uint32_t frequency = EventBlock::Read(data, ProgramPowerEvent::kFrequency);
    EventBlock atten;
    atten.Set(ComputeAttenEvent::kPower, power);
    switch (GetBoardType()) {
    case 1:
        atten.Set(ComputeAttenEvent::kFrequency, frequency);
        atten.Set(ComputeAttenEvent::kHoldAlc,
                  EventBlock::Read(data, ProgramPowerEvent::kPowerMode));
        atten.Set(ComputeAttenEvent::kHighBand, EventBlock::Read(data, ProgramPowerEvent::kBand));
        atten.Set(ComputeAttenEvent::kModCode, static_cast<int32_t>(EventBlock::Read(
                                                   data, ProgramPowerEvent::kBandedModulation)));
        break;
    case 4:
        atten.Set(ComputeAttenEvent::kFrequency, frequency);
        atten.Set(ComputeAttenEvent::kModCode,
                  static_cast<int32_t>(EventBlock::Read(data, ProgramPowerEvent::kModulation)));
        break;
    case 6:
        atten.Set(ComputeAttenEvent::kFrequencyDouble, static_cast<double>(frequency));
        atten.Set(ComputeAttenEvent::kModCode,
                  static_cast<int32_t>(EventBlock::Read(data, ProgramPowerEvent::kModulation)));
        break;
    default:
        return;
    }
    // The modem control answers without touching the results when it has no calibration:
    // nothing is then programmed (zero attenuation would be the highest power).
    atten.Set(ComputeAttenEvent::kFirst, kNoAnswer);
    atten.Set(ComputeAttenEvent::kSecond, kNoAnswer);
    if (!Send(E_Event_ComputeAtten, DEV_COMMON_EXT, atten.Data()))
        return;
    if (atten.Get(ComputeAttenEvent::kFirst) == kNoAnswer ||
        atten.Get(ComputeAttenEvent::kSecond) == kNoAnswer)
        return;
    uint32_t first = static_cast<uint32_t>(atten.Get(ComputeAttenEvent::kFirst));
    uint32_t second = static_cast<uint32_t>(atten.Get(ComputeAttenEvent::kSecond));
    switch (GetBoardType()) {
    case 1:
        s_alc_dac.Set(kDir, first);
        s_atten.Set(kDir, second);
        break;
    case 4:
        s_atten1.Set(kDir, first);
        s_atten2.Set(kDir, second);
        break;
    default: {
        EventBlock adrf;
        adrf.Set(Slots::kHalf0, static_cast<uint16_t>(first));
        Send(E_Event_SetAdrf6755Attenuator, DEV_TX_ADRF6755, adrf.Data());
        break;
    }
    }
}

void TxPowerCtrl::OnSetAlcDac(void* data)
{
    s_alc_dac.Set(kDir, EventBlock::Read(data, Slots::kWord0));
}

void TxPowerCtrl::OnSetAtten(void* data)
{
    s_atten.Set(kDir, EventBlock::Read(data, Slots::kWord0));
}

void TxPowerCtrl::OnGetAlcDac(void* data)
{
    uint32_t value = 0;
    s_alc_dac.Get(kDir, &value);
    EventBlock::Write(data, Slots::kWord0, value);
}

}  // namespace Corvane
