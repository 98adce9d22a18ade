/*
 * Turns AGC events into writes of the FPGA's proc files. AgcCtrl's handlers read values from the
 * event block and call the AgcConfig that AgcDevice made for the board; ZentaAgcConfig picks a
 * register from the operation and its device id, then writes it under its own directory. The
 * config objects share one static register table, so an object holds just an id and a path. Where
 * no config was made, the handlers return without touching the block.
 */
#include "rx/agc/AgcDevice.h"

#include "hw/DeviceFactory.h"
#include "hw/DeviceIds.h"
#include "hw/EventIds.h"
#include "hw/EventLayouts.h"

namespace Corvane {
namespace {

constexpr int kZentaBoard = 1;

// The values are positions in s_registers, so both lists must keep the same order; kNone is
// negative so that it cannot be taken for an index.
enum Register {
    kAgcGainInit,
    kAgcControlEn,
    kAgcEn,
    kAgcControlSense,
    kAgcSense,
    kAgcControlThreshold,
    kAgcThreshold,
    kAgcControlLoopGain,
    kAgcLoopGain,
    kFeAgcEn,
    kFeAgcMode,
    kFeAgcLoopGain,
    kFeAttenMin,
    kFeAttenMax,
    kFeGainThreshold,
    kDdcInitGain,
    kDdcLoopGain,
    kDdcSense,
    kDdcThreshold,
    kDdcEn,
    kDdcDacData,
    kNone = -1,
};

ProcEntry s_registers[ZentaAgcConfig::kRegisters] = {
    ProcEntry("agc-gain-init"),
    ProcEntry("agc-control/en"),
    ProcEntry("agc/en"),
    ProcEntry("agc-control/sense"),
    ProcEntry("agc/sense"),
    ProcEntry("agc-control/magnitude-threshold"),
    ProcEntry("agc/magnitude-threshold"),
    ProcEntry("agc-control/loop-gain"),
    ProcEntry("agc/loop-gain"),
    ProcEntry("fe-agc-control/agc-fe-en"),
    ProcEntry("fe-agc-control/agc-fe-mode"),
    ProcEntry("fe-agc-control/fe-agc-loop-gain"),
    ProcEntry("fe-min-max-atten/min"),
    ProcEntry("fe-min-max-atten/max"),
    ProcEntry("diag-ad-ctrl2/fe-gain-thres"),
    ProcEntry("ddc-agc/init-gain"),
    ProcEntry("ddc-agc-control/loop-gain"),
    ProcEntry("ddc-agc-control/sense"),
    ProcEntry("ddc-agc-control/magnitude-threshold"),
    ProcEntry("ddc-agc-control/en"),
    ProcEntry("ddc-agc-dac/agc-dac-data"),
};

// The file of each operation per loop: the receive AGC, the front-end AGC and the second
// receiver's AGC.
struct Route {
    Register rx_agc;
    Register fe_agc;
    Register rx2_agc;
};
// Rows are indexed by ZentaAgcConfig::Operation and must follow that enum's order. SetThreshold on
// device 35 takes row 3, column fe_agc, which is kFeGainThreshold, entry 14,
// diag-ad-ctrl2/fe-gain-thres.
const Route kRoutes[] = {
    /* kGainInit  */ {kAgcGainInit, kNone, kAgcGainInit},
    /* kLoopGain  */ {kAgcLoopGain, kFeAgcLoopGain, kAgcControlLoopGain},
    /* kSense     */ {kAgcSense, kNone, kAgcControlSense},
    /* kThreshold */ {kAgcThreshold, kFeGainThreshold, kAgcControlThreshold},
    /* kAttenMin  */ {kNone, kFeAttenMin, kNone},
    /* kAttenMax  */ {kNone, kFeAttenMax, kNone},
    /* kEnable    */ {kAgcEn, kFeAgcEn, kAgcControlEn},
    /* kMode      */ {kNone, kFeAgcMode, kNone},
};

Register RegisterFor(int device_id, const Route& route)
{
    switch (device_id) {
    case DEV_RX1_AGC:
        return route.rx_agc;
    case DEV_RX1_AGCFE:
        return route.fe_agc;
    case DEV_RX2_AGC:
        return route.rx2_agc;
    default:
        return kNone;
    }
}

// Bits 4 and 5 of the id select the receiver: 34 (0x22) gives 0x20 and 50 (0x32) gives 0x30, while
// 2 gives 0 and belongs to no receiver.
bool IsReceiverDevice(int device_id)
{
    int receiver = device_id & 0x30;
    return receiver == 0x20 || receiver == 0x30;
}

}  // namespace

ZentaAgcConfig::ZentaAgcConfig(int device_id)
    : m_device_id(device_id),
      m_path(IsReceiverDevice(device_id) ? "/proc/fpga/pcibrd/" : "/proc/fpga/brd/")
{}

void ZentaAgcConfig::WriteFor(Operation op, uint32_t value)
{
    // The constructor accepts any device id; one without a loop ends here as kNone and nothing is
    // written.
    Register reg = RegisterFor(m_device_id, kRoutes[op]);
    if (reg != kNone)
        Write(reg, value);
}

void ZentaAgcConfig::SetGainInit(uint32_t value)
{
    WriteFor(kGainInit, value);
}

void ZentaAgcConfig::SetLoopGain(uint32_t value)
{
    WriteFor(kLoopGain, value);
}

void ZentaAgcConfig::SetSense(uint32_t value)
{
    WriteFor(kSense, value);
}

void ZentaAgcConfig::SetThreshold(uint32_t value)
{
    WriteFor(kThreshold, value);
}

void ZentaAgcConfig::SetAttenLimits(uint32_t min, uint32_t max)
{
    WriteFor(kAttenMin, min);
    WriteFor(kAttenMax, max);
}

void ZentaAgcConfig::SetEnable(uint32_t flag)
{
    // A flag of 0x1FF is written as 255.
    WriteFor(kEnable, flag & 0xFF);
}

void ZentaAgcConfig::SetMode(uint32_t value)
{
    WriteFor(kMode, value);
}

bool ZentaAgcConfig::Write(int index, uint32_t value)
{
    // The range test comes first and short-circuits, so a bad index does not reach the array and
    // the caller gets false.
    return index >= 0 && index < kRegisters && s_registers[index].Set(m_path, value);
}

bool ZentaAgcConfig::Read(int index, uint32_t* value) const
{
    return index >= 0 && index < kRegisters && s_registers[index].Get(m_path, value);
}

void AgcCtrl::Fill(EventTable<AgcCtrl>& table)
{
    table.Add(E_Event_SetAGCParams, &AgcCtrl::OnSetParams);
    table.Add(E_Event_SetEnable, &AgcCtrl::OnSetEnable);
    table.Add(E_Event_SetDACMode, &AgcCtrl::OnSetMode);
    table.Add(E_Event_GetDdcAgcDacData, &AgcCtrl::OnGetDacData);
}

void AgcCtrl::OnSetParams(void* data)
{
    AgcConfig* config = Config();
    if (!config)
        return;
    using namespace AgcParamsEvent;
    // The config drops what its loop lacks, so the handler passes all six values without asking
    // which device it serves.
    config->SetGainInit(EventBlock::Read(data, kGainInit));
    config->SetLoopGain(EventBlock::Read(data, kLoopGain));
    config->SetSense(EventBlock::Read(data, kSense));
    config->SetThreshold(EventBlock::Read(data, kThreshold));
    config->SetAttenLimits(EventBlock::Read(data, kAttenMin), EventBlock::Read(data, kAttenMax));
}

void AgcCtrl::OnSetEnable(void* data)
{
    if (AgcConfig* config = Config())
        config->SetEnable(EventBlock::Read(data, Slots::kByte0));
}

void AgcCtrl::OnSetMode(void* data)
{
    if (AgcConfig* config = Config())
        config->SetMode(EventBlock::Read(data, Slots::kByte0));
}

void AgcCtrl::OnGetDacData(void* data)
{
    // Without a config the block keeps its contents: a 7 in word 0 stays 7 instead of becoming 0.
    if (AgcConfig* config = Config())
        EventBlock::Write(data, Slots::kWord0, config->GetDacData());
}

std::unique_ptr<Interface> AgcDevice::MakeControl()
{
    return std::make_unique<AgcCtrl>(GetOwner(), GetDeviceId());
}

std::unique_ptr<ProcIntf> AgcDevice::MakeConfig()
{
    // AgcCtrl::Config casts the result to AgcConfig without a check, so an object returned here
    // must derive from it; null tells the handlers there are no registers.
    if (GetBoardType() == kZentaBoard)
        return std::make_unique<ZentaAgcConfig>(GetDeviceId());
    return nullptr;
}

void RegisterRxAgc()
{
    RegisterDeviceMaker("AgcDevice", [](BoardCtrl* owner, int id, int board_type) {
        return std::unique_ptr<Device>(std::make_unique<AgcDevice>(owner, id, board_type));
    });
}

}  // namespace Corvane
