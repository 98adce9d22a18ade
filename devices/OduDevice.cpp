#include "devices/OduDevice.h"

#include <algorithm>

#include "config/BoardIdentity.h"
#include "hw/DeviceIds.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"
#include "hw/ProcEntry.h"
#include "hw/Wait.h"

namespace Corvane {
namespace {

constexpr char kCpld[] = "/proc/cpld/";
constexpr char kLnbSupply[] = "/sys/bus/i2c/devices/0-0008/";
constexpr char kOduFpga[] = "/proc/fpga/odu/";

ProcEntry s_tx_ifl_10m("tx/ifl-10m-en");
ProcEntry s_tx_ref_10("tx/ref-10-on");
ProcEntry s_tx_ref_50("tx/ref-50-on");
ProcEntry s_tx_ifl_pwr("tx/ifl-pwr-en");
ProcEntry s_tx_ifl_pwr_sts("tx/ifl-pwr-sts");
ProcEntry s_tx_external_disable("tx/external-disable");
ProcEntry s_rx_ifl_10m("rx/ifl-10m-en");
ProcEntry s_tx_amps("misc2/tx-amps-en");
ProcEntry s_lnb_enb("enb");
ProcEntry s_lnb_vsel("vsel");
ProcEntry s_lnb_ent("ent");
ProcEntry s_tx_27mhz_tone("tx-27mhz-tone");

constexpr int kOstro = 6;
constexpr uint32_t kLnbBaseVolts = 12;
constexpr uint32_t kMaxVsel = 15;

uint8_t Flag(const void* data)
{
    return EventBlock::Read(data, Slots::kByte0) != 0;
}

uint32_t ReadOr0(const ProcEntry& entry, const char* dir)
{
    uint32_t value = 0;
    entry.Get(dir, &value);
    return value;
}

void AnswerFlag(void* data, uint32_t value)
{
    EventBlock::Write(data, Slots::kByte0, uint8_t{value != 0});
}

}  // namespace

void OduCtrl::Fill(EventTable<OduCtrl>& table)
{
    table.Add(E_Event_SetTxIfl10MHz, &OduCtrl::OnSetTxIfl10MHz);
    table.Add(E_Event_GetTxIfl10MHz, &OduCtrl::OnGetTxIfl10MHz);
    table.Add(E_Event_SetTxIflDC, &OduCtrl::OnSetTxIflDC);
    table.Add(E_Event_GetTxIflDC, &OduCtrl::OnGetTxIflDC);
    table.Add(E_Event_GetLnbVoltage, &OduCtrl::OnGetLnbVoltage);
    table.Add(E_Event_GetRxIflDC, &OduCtrl::OnGetRxIflDC);
    table.Add(E_Event_SetRxIflDC, &OduCtrl::OnSetRxIflDC);
    table.Add(E_Event_GetRxIfl10MHz, &OduCtrl::OnGetRxIfl10MHz);
    table.Add(E_Event_SetRxIfl10MHz, &OduCtrl::OnSetRxIfl10MHz);
    table.Add(E_Event_GetTxExternalDisable, &OduCtrl::OnGetTxExternalDisable);
    table.Add(E_Event_SetTxKeyLineHold, &OduCtrl::OnSetTxKeyLineHold);
    table.Add(E_Event_RestartTxReference, &OduCtrl::OnRestartTxReference);
    table.Add(E_Event_SetTxSspaSwitch, &OduCtrl::OnSetTxSspaSwitch);
    table.Add(E_Event_SetTxRefClock, &OduCtrl::OnSetTxRefClock);
    table.Add(E_Event_SetTx27MHzTone, &OduCtrl::OnSetTx27MHzTone);
    table.Add(E_Event_GetOdu12VPowerGood, &OduCtrl::OnGetOdu12VPowerGood);
    table.Add(E_Event_SetLnbVoltage, &OduCtrl::OnSetLnbVoltage);
    table.Add(E_Event_GetLnbTone, &OduCtrl::OnGetLnbTone);
    table.Add(E_Event_SetLnbTone, &OduCtrl::OnSetLnbTone);
}

void OduCtrl::ApplyTxReference(bool on)
{
    m_tx_reference_on = on;
    if (GetBoardType() != kOstro) {
        s_tx_ifl_10m.Set(kCpld, on);
        return;
    }
    bool fifty = m_ref_clock == kRef50MHz;
    s_tx_ref_10.Set(kCpld, on && !fifty);
    s_tx_ref_50.Set(kCpld, on && fifty);
}

void OduCtrl::OnSetTxIfl10MHz(void* data)
{
    ApplyTxReference(Flag(data));
}

void OduCtrl::OnGetTxIfl10MHz(void* data)
{
    if (GetBoardType() == kOstro)
        AnswerFlag(data, ReadOr0(s_tx_ref_10, kCpld) | ReadOr0(s_tx_ref_50, kCpld));
    else
        AnswerFlag(data, ReadOr0(s_tx_ifl_10m, kCpld));
}

void OduCtrl::OnSetTxIflDC(void* data)
{
    s_tx_ifl_pwr.Set(kCpld, Flag(data));
}

void OduCtrl::OnGetTxIflDC(void* data)
{
    AnswerFlag(data, ReadOr0(s_tx_ifl_pwr, kCpld));
}

void OduCtrl::OnGetLnbVoltage(void* data)
{
    uint32_t volts = 0;
    if (ReadOr0(s_lnb_enb, kLnbSupply) != 0)
        volts = kLnbBaseVolts + ReadOr0(s_lnb_vsel, kLnbSupply);
    EventBlock::Write(data, Slots::kWord0, volts);
}

void OduCtrl::OnGetRxIflDC(void* data)
{
    AnswerFlag(data, ReadOr0(s_lnb_enb, kLnbSupply));
}

void OduCtrl::OnSetRxIflDC(void* data)
{
    s_lnb_enb.Set(kLnbSupply, Flag(data));
}

void OduCtrl::OnGetRxIfl10MHz(void* data)
{
    AnswerFlag(data, ReadOr0(s_rx_ifl_10m, kCpld));
}

void OduCtrl::OnSetRxIfl10MHz(void* data)
{
    s_rx_ifl_10m.Set(kCpld, Flag(data));
}

void OduCtrl::OnGetTxExternalDisable(void* data)
{
    AnswerFlag(data, ReadOr0(s_tx_external_disable, kCpld));
}

void OduCtrl::OnSetTxKeyLineHold(void* data)
{
    if (GetModelNumber() == 132)
        s_tx_external_disable.Set(kCpld, 1u - Flag(data));
}

void OduCtrl::OnRestartTxReference(void*)
{
    if (!IsTransmitSide())
        return;
    if (GetBoardType() == kOstro) {
        s_tx_ref_10.Set(kCpld, 0);
        s_tx_ref_50.Set(kCpld, 0);
    } else {
        s_tx_ifl_10m.Set(kCpld, 0);
    }
    WaitMilliseconds(1000);
    if (GetBoardType() == kOstro)
        s_tx_ref_10.Set(kCpld, 1);
    else
        s_tx_ifl_10m.Set(kCpld, 1);
    m_tx_reference_on = true;
}

void OduCtrl::OnSetTxSspaSwitch(void* data)
{
    if (IsTransmitSide())
        s_tx_amps.Set(kCpld, EventBlock::Read(data, Slots::kByte0));
}

void OduCtrl::OnSetTxRefClock(void* data)
{
    if (!IsTransmitSide() || GetBoardType() != kOstro)
        return;
    m_ref_clock = EventBlock::Read(data, Slots::kWord0);
    ApplyTxReference(m_tx_reference_on);
}

void OduCtrl::OnSetTx27MHzTone(void* data)
{
    if (GetModelNumber() == 146)
        s_tx_27mhz_tone.Set(kOduFpga, EventBlock::Read(data, Slots::kWord0));
}

void OduCtrl::OnGetOdu12VPowerGood(void* data)
{
    // A 16-bit value in the whole word, as the modem control reads it.
    EventBlock::Write(data, Slots::kWord0, ReadOr0(s_tx_ifl_pwr_sts, kCpld) & 0xFFFF);
}

void OduCtrl::OnSetLnbVoltage(void* data)
{
    if (IsTransmitSide())
        return;
    uint32_t volts = EventBlock::Read(data, Slots::kWord0);
    if (volts == 0) {
        s_lnb_enb.Set(kLnbSupply, 0);
        return;
    }
    uint32_t vsel = volts <= kLnbBaseVolts ? 0 : std::min(volts - kLnbBaseVolts, kMaxVsel);
    s_lnb_vsel.Set(kLnbSupply, vsel);
    s_lnb_enb.Set(kLnbSupply, 1);
}

void OduCtrl::OnGetLnbTone(void* data)
{
    AnswerFlag(data, IsTransmitSide() ? 0 : ReadOr0(s_lnb_ent, kLnbSupply));
}

void OduCtrl::OnSetLnbTone(void* data)
{
    if (!IsTransmitSide())
        s_lnb_ent.Set(kLnbSupply, Flag(data));
}

}  // namespace Corvane
