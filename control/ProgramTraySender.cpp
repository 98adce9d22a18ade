#include "control/ProgramTraySender.h"

#include <new>

#include "config/ParamSet.h"
#include "control/SorvikStackMgr.h"
#include "hw/ExtIntf.h"
#include "hw/Leds.h"
#include "hw/MdmCtrl.h"
#include "hw/fpga/PacketDriver.h"
#include "oob/layer/OOBRemote.h"

namespace Corvane {

namespace {

TrayBeamStatus* s_beam_source = nullptr;

// A counter of the LAN port's table, of either integer type (the byte counters are
// unsigned).
uint32_t Counter(const ParamSet& stats, const char* name)
{
    const ParamValue* value = stats.GetValue(name);
    return value ? static_cast<uint32_t>(value->GetWord()) : 0;
}

// One read of the modem-control interface; 0 (false) once it is gone.
template <typename Value, typename Read>
Value Ask(Read read)
{
    ExtIntf* ext = MdmCtrl::InstanceExtIntf();
    return ext ? read(*ext) : Value();
}

}  // namespace

void SetTrayBeamSource(TrayBeamStatus* source)
{
    s_beam_source = source;
}

TrayBeamStatus* GetTrayBeamSource()
{
    return s_beam_source;
}

int ProgramTraySender::Stack::GetUpstreamType()
{
    return m_manager->GetUpstreamType();
}

int ProgramTraySender::Stack::GetSatelliteState()
{
    return m_manager->GetSatelliteStatus();
}

bool ProgramTraySender::Stack::GetLanPortCounters(LanPortCounters* counters)
{
    PacketDriver* port = m_manager->GetPacketDriver();
    if (!port)
        return false;
    const ParamSet& stats = port->GetStats();
    counters->rx_packets = Counter(stats, "rx_packets");
    counters->rx_bytes = Counter(stats, "rx_bytes");
    counters->rx_dropped = Counter(stats, "rx_dropped");
    counters->tx_packets = Counter(stats, "tx_packets");
    counters->tx_dropped = Counter(stats, "tx_dropped");
    counters->tx_bytes = Counter(stats, "tx_bytes");
    return true;
}

uint32_t ProgramTraySender::Modem::GetTxBitRate()
{
    return Ask<uint32_t>([](ExtIntf& ext) { return ext.GetTxBitRate(); });
}

uint32_t ProgramTraySender::Modem::GetRxBitRate()
{
    return Ask<uint32_t>([](ExtIntf& ext) { return ext.GetRxBitRate(); });
}

uint32_t ProgramTraySender::Modem::GetTxSymbolRate()
{
    return Ask<uint32_t>([](ExtIntf& ext) { return ext.GetTxSymbolRate(); });
}

int32_t ProgramTraySender::Modem::GetSnr()
{
    return Ask<int32_t>([](ExtIntf& ext) { return int32_t(ext.GetSnr()); });
}

uint32_t ProgramTraySender::Modem::GetTdmLostCount()
{
    return Ask<uint32_t>([](ExtIntf& ext) { return ext.GetTdmLostCount(); });
}

int32_t ProgramTraySender::Modem::GetRxPower()
{
    return Ask<int32_t>([](ExtIntf& ext) { return int32_t(ext.GetRxPower()); });
}

bool ProgramTraySender::Modem::IsStatusValid()
{
    return Ask<bool>([](ExtIntf& ext) { return ext.IsStatusValid(); });
}

bool ProgramTraySender::Modem::GetTxSynthLock()
{
    return Ask<bool>([](ExtIntf& ext) { return ext.GetTxSynthLock(); });
}

bool ProgramTraySender::Modem::CheckTxDCCurrent()
{
    return Ask<bool>([](ExtIntf& ext) { return ext.CheckTxDCCurrent(); });
}

int32_t ProgramTraySender::Modem::GetTemperature()
{
    return Ask<int32_t>([](ExtIntf& ext) { return ext.GetTemperature(); });
}

double ProgramTraySender::Modem::GetMaxTemperature()
{
    MdmCtrl* modem = MdmCtrl::Instance();
    return modem ? modem->GetMaxTemperature() : 0.0;
}

double ProgramTraySender::Modem::GetMinTemperature()
{
    MdmCtrl* modem = MdmCtrl::Instance();
    return modem ? modem->GetMinTemperature() : 0.0;
}

int16_t ProgramTraySender::Modem::GetTxPowerLevel()
{
    return Ask<int16_t>([](ExtIntf& ext) { return ext.GetTxPowerLevel(); });
}

uint32_t ProgramTraySender::Modem::GetLnbVoltage()
{
    return Ask<uint32_t>([](ExtIntf& ext) { return uint32_t(ext.GetLnbVoltage()); });
}

bool ProgramTraySender::Modem::GetDemodLockStatus()
{
    return Ask<bool>([](ExtIntf& ext) { return ext.GetDemodLockStatus(); });
}

int ProgramTraySender::Leds::GetLedState(int led)
{
    return LedGetState(led);
}

uint32_t ProgramTraySender::ControlPlane::GetStoredUptime()
{
    return static_cast<uint32_t>(OOB::Remote::GetStoredUptime());
}

ProgramTraySender::ProgramTraySender(Timer::Manager* timers, SorvikStackMgr* manager)
    : m_stack(manager)
{
    m_sender.SetTimerManager(timers);
}

bool ProgramTraySender::Reload(Options* options)
{
    SystemTraySources sources;
    sources.stack = &m_stack;
    // Without the modem-control interface its fields keep the report's defaults.
    sources.modem = MdmCtrl::InstanceExtIntf() ? &m_modem : nullptr;
    sources.leds = &m_leds;
    sources.beam = s_beam_source;
    sources.control_plane = &m_control_plane;
    m_sender.SetStatusSources(sources);
    return m_sender.Reload(options);
}

MncTraySender* MakeProgramTraySender(SorvikNmsTlsStreamServer*, Timer::Manager* timers,
                                     SorvikStackMgr* manager)
{
    if (!manager)
        return nullptr;
    return new (std::nothrow) ProgramTraySender(timers, manager);
}

}  // namespace Corvane
