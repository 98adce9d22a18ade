#include "tx/expbrd/ExpDevice.h"

#include "config/Options.h"
#include "hw/DeviceFactory.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"

namespace Corvane {
namespace {

constexpr uint32_t kAgcDacDefault = 16384;
constexpr uint32_t kAgcDacBits = 0x3FFFF;

ProcEntry s_agc_min("demod-agc/min-val");
ProcEntry s_agc_max("demod-agc/max-val");
ProcEntry s_low_symrate("common-control/low-symrate-clocking");
ProcEntry s_agc_enable("agc/en");
ProcEntry s_agc_dac("demod-agc-dac-data");
ProcEntry s_ref_clk_dac("ref-clk-data");
ProcEntry s_ncr_lock("ncr-lock");
ProcEntry s_ext_pwr1("ext-pwr-volt1");
ProcEntry s_ext_pwr2("ext-pwr-volt2");
ProcEntry s_tx_band_sel("common-control/tx-band-sel");
ProcEntry s_force_tx_band_sel("common-control/force-tx-band-sel");
ProcEntry s_buc_pa_gating("common-control/buc-pa-gating-en");

}  // namespace

ExpConfig::ExpConfig(int device_id) : m_device_id(device_id)
{
    if ((device_id >= 16 && device_id <= 31) || (device_id & 0xF) == 8)
        m_path = "/proc/fpga/pcibrd/";
    else if ((device_id & 0xF) == 7)
        m_path = "/proc/fpga/brd/";
}

namespace {

void Put(ProcEntry& entry, const char* dir, uint32_t value)
{
    if (dir[0])
        entry.Set(dir, value);
}

uint32_t Take(const ProcEntry& entry, const char* dir)
{
    uint32_t value = 0;
    if (dir[0])
        entry.Get(dir, &value);
    return value;
}

}  // namespace

void ZentaExpConfig::SetDemodAgcMin(uint32_t v)
{
    Put(s_agc_min, m_path, v & 0xFFFF);
}
void ZentaExpConfig::SetDemodAgcMax(uint32_t v)
{
    Put(s_agc_max, m_path, v & 0xFFFF);
}
void ZentaExpConfig::SetLowSymrateClocking(uint32_t v)
{
    Put(s_low_symrate, m_path, v & 0xFF);
}
void ZentaExpConfig::SetAgcEnable(uint32_t v)
{
    Put(s_agc_enable, m_path, v & 0xFF);
}
void ZentaExpConfig::SetDemodAgcDacData(uint32_t v)
{
    Put(s_agc_dac, m_path, v);
}
uint32_t ZentaExpConfig::GetDemodAgcDacData()
{
    return Take(s_agc_dac, m_path);
}
uint32_t ZentaExpConfig::GetRefClkDacData()
{
    return Take(s_ref_clk_dac, m_path);
}
bool ZentaExpConfig::GetNcrLock()
{
    return Take(s_ncr_lock, m_path) != 0;
}
void ZentaExpConfig::SetExtPwrVolt1(uint32_t v)
{
    Put(s_ext_pwr1, m_path, v);
}
void ZentaExpConfig::SetExtPwrVolt2(uint32_t v)
{
    Put(s_ext_pwr2, m_path, v);
}
void ZentaExpConfig::SetTxBandSel(uint32_t v)
{
    Put(s_tx_band_sel, m_path, v);
}
void ZentaExpConfig::SetForceTxBandSel(uint32_t v)
{
    Put(s_force_tx_band_sel, m_path, v);
}
void ZentaExpConfig::SetBucPaGating(uint32_t v)
{
    Put(s_buc_pa_gating, m_path, v & 0xFF);
}

void ExpCtrl::Fill(EventTable<ExpCtrl>& table)
{
    table.Add(E_Event_SetCmnCtrlLwClkRte, &ExpCtrl::OnLowSymrate);
    table.Add(E_Event_SetAgcCtrlEnable, &ExpCtrl::OnAgcEnable);
    table.Add(E_Event_SetDemodAgcDacData, &ExpCtrl::OnAgcDac);
    table.Add(E_Event_GetDemodAgcDacData, &ExpCtrl::OnGetAgcDac);
    table.Add(E_Event_GetRefClkDacData, &ExpCtrl::OnGetRefClkDac);
    table.Add(E_Event_GetNCRLockStatus, &ExpCtrl::OnNcrLock);
    table.Add(E_Event_SetExtPwrVolt1, &ExpCtrl::OnExtPwr1);
    table.Add(E_Event_SetExtPwrVolt2, &ExpCtrl::OnExtPwr2);
    table.Add(E_Event_SetCmnCtrlTxBandSel, &ExpCtrl::OnTxBandSel);
    table.Add(E_Event_SetCmnCtrlFrcTxBndSel, &ExpCtrl::OnForceTxBandSel);
    table.Add(E_Event_SetBucPaGatingEn, &ExpCtrl::OnBucPaGating);
}

bool ExpCtrl::Reload(Options* options)
{
    TableCtrl::Reload(options);
    Group* group = options ? options->GetGroup("MODEM_PARAMETERS") : nullptr;
    int open_loop = 0;
    GetOptionInt(group, "open_agc_loop", &open_loop, 0);
    if (open_loop == 1)
        m_open_agc_loop = true;
    unsigned int dac = kAgcDacUnset;
    GetOptionUInt(group, "agc_dac_value", &dac, kAgcDacUnset);
    m_agc_dac = dac;
    unsigned short min = 1624, max = 65535;
    GetOptionUShort(group, "demod1_agc_min_val", &min, 1624);
    GetOptionUShort(group, "demod1_agc_max_val", &max, 65535);
    m_agc_min = min;
    m_agc_max = max;
    return true;
}

void ExpCtrl::WriteAgcLimits()
{
    if (!Config())
        return;
    Config()->SetDemodAgcMin(m_agc_min);
    Config()->SetDemodAgcMax(m_agc_max);
}

void ExpCtrl::OnLowSymrate(void* data)
{
    if (Config())
        Config()->SetLowSymrateClocking(EventBlock::Read(data, Slots::kByte0));
}

void ExpCtrl::OnAgcEnable(void* data)
{
    if (Config())
        Config()->SetAgcEnable(m_open_agc_loop ? 0 : EventBlock::Read(data, Slots::kByte0) & 1);
}

void ExpCtrl::OnAgcDac(void*)
{
    if (Config())
        Config()->SetDemodAgcDacData(m_agc_dac == kAgcDacUnset ? kAgcDacDefault
                                                               : m_agc_dac & kAgcDacBits);
}

void ExpCtrl::OnGetAgcDac(void* data)
{
    if (Config())
        EventBlock::Write(data, Slots::kWord0, Config()->GetDemodAgcDacData());
}

void ExpCtrl::OnGetRefClkDac(void* data)
{
    if (Config())
        EventBlock::Write(data, Slots::kWord0, Config()->GetRefClkDacData());
}

void ExpCtrl::OnNcrLock(void* data)
{
    if (Config())
        EventBlock::Write(data, Slots::kByte0, static_cast<uint8_t>(Config()->GetNcrLock()));
}

void ExpCtrl::OnExtPwr1(void* data)
{
    if (Config())
        Config()->SetExtPwrVolt1(EventBlock::Read(data, Slots::kWord0));
}

void ExpCtrl::OnExtPwr2(void* data)
{
    if (Config())
        Config()->SetExtPwrVolt2(EventBlock::Read(data, Slots::kWord0));
}

void ExpCtrl::OnTxBandSel(void* data)
{
    if (Config())
        Config()->SetTxBandSel(EventBlock::Read(data, Slots::kByte0));
}

void ExpCtrl::OnForceTxBandSel(void* data)
{
    if (Config())
        Config()->SetForceTxBandSel(EventBlock::Read(data, Slots::kByte0));
}

void ExpCtrl::OnBucPaGating(void* data)
{
    if (Config())
        Config()->SetBucPaGating(EventBlock::Read(data, Slots::kByte0));
}

bool ExpDevice::Start()
{
    if (!GetControl())
        return false;
    static_cast<ExpCtrl*>(GetControl())->WriteAgcLimits();
    return true;
}

std::unique_ptr<Interface> ExpDevice::MakeControl()
{
    return std::make_unique<ExpCtrl>(GetOwner(), GetDeviceId());
}

std::unique_ptr<ProcIntf> ExpDevice::MakeConfig()
{
    if (GetBoardType() != 1)
        return nullptr;
    return std::make_unique<ZentaExpConfig>(GetDeviceId());
}

void RegisterExpBlock()
{
    RegisterDeviceMaker("ExpDevice", [](BoardCtrl* owner, int id, int type) {
        return std::unique_ptr<Device>(std::make_unique<ExpDevice>(owner, id, type));
    });
}

}  // namespace Corvane
