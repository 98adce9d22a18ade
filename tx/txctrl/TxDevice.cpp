/*
 * Builds the transmit control and the matching configuration for one board type and upstream mode,
 * then passes device calls on to that control. Create comes first, because it fills the options
 * pointer and the control that the later calls test before they act. The configuration stays owned
 * here and the control gets a plain pointer to it, so the order in which the two are destroyed
 * matters.
 */
#include "tx/txctrl/TxDevice.h"

#include "hw/BoardCtrl.h"
#include "hw/DeviceFactory.h"
#include "runtime/Print.h"
#include "tx/txconfig/TxConfig.h"
#include "tx/txctrl/OstroScpcTxCtrl.h"
#include "tx/txctrl/OstroTdmaTxCtrl.h"
#include "tx/txctrl/PellamScpcTxCtrl.h"
#include "tx/txctrl/PellamTdmaTxCtrl.h"
#include "tx/txctrl/ZentaScpcTxCtrl.h"
#include "tx/txctrl/ZentaTdmaTxCtrl.h"

namespace Corvane {
namespace {

constexpr int kZenta = 1;
constexpr int kPellam = 4;
constexpr int kOstro = 6;

std::unique_ptr<TxCtrl> MakeScpcControl(BoardCtrl* owner, int id, int board_type)
{
    switch (board_type) {
    case kZenta:
        return std::make_unique<ZentaScpcTxCtrl>(owner, id);
    case kPellam:
        return std::make_unique<PellamScpcTxCtrl>(owner, id);
    case kOstro:
        return std::make_unique<OstroScpcTxCtrl>(owner, id);
    default:
        return nullptr;
    }
}

// Read when Create runs, so a maker installed later changes only devices created after it.
TxCtrlMaker s_scpc_maker = MakeScpcControl;

std::unique_ptr<TxCtrl> MakeTdmaControl(BoardCtrl* owner, int id, int board_type)
{
    switch (board_type) {
    case kZenta:
        return std::make_unique<ZentaTdmaTxCtrl>(owner, id);
    case kPellam:
        return std::make_unique<PellamTdmaTxCtrl>(owner, id);
    case kOstro:
        return std::make_unique<OstroTdmaTxCtrl>(owner, id);
    default:
        return nullptr;
    }
}

std::unique_ptr<TxConfig> MakeConfig(int board_type, int mode)
{
    switch (board_type) {
    case kZenta:
        return std::make_unique<ZentaTxConfig>(mode);
    case kPellam:
        return std::make_unique<PellamTxConfig>(mode);
    case kOstro:
        return std::make_unique<OstroTxConfig>(mode);
    default:
        return nullptr;
    }
}

}  // namespace

TxCtrlMaker RegisterScpcTxCtrlMaker(TxCtrlMaker maker)
{
    TxCtrlMaker previous = s_scpc_maker;
    s_scpc_maker = maker;
    return previous;
}

TxDevice::~TxDevice()
{
    // Plain member destruction would run in reverse order of declaration and free m_config first,
    // while the control still holds the raw pointer from SetConfig.
    m_control.reset();
    m_config.reset();
}

bool TxDevice::Create(Options* options)
{
    m_options = options;
    int mode = GetOwner() ? GetOwner()->GetUpstreamMode() : kUpstreamTdma;
    std::unique_ptr<TxCtrl> control;
    if (mode == kUpstreamTdma)
        control = MakeTdmaControl(GetOwner(), GetDeviceId(), GetBoardType());
    else if (mode == kUpstreamScpc && s_scpc_maker)
        control = s_scpc_maker(GetOwner(), GetDeviceId(), GetBoardType());
    // A maker that returns null leaves a control from an earlier Create in place, so the check
    // below fails only when there is none at all.
    if (control)
        m_control = std::move(control);
    if (!m_control) {
        PrintLevel(0, "FATAL:No Tx Ctrl Invoked\n");
        return false;
    }
    if (std::unique_ptr<TxConfig> config = MakeConfig(GetBoardType(), mode))
        m_config = std::move(config);
    if (!m_config)
        return false;
    m_control->SetConfig(m_config.get());
    return true;
}

bool TxDevice::Reload()
{
    if (!m_options || !m_control)
        return false;
    m_control->Reload(m_options);
    return true;
}

bool TxDevice::Start()
{
    if (!m_options || !m_control)
        return false;
    m_control->AddConsoleCommands();
    return true;
}

// True says that a control existed and was asked, whatever its own Init returned. Reload, Start
// and Subscribe answer the same way, while HandleEvent and ActivateTimer pass on the control's
// result.
bool TxDevice::Init()
{
    if (!m_control)
        return false;
    m_control->Init();
    return true;
}

bool TxDevice::Subscribe()
{
    if (!m_control)
        return false;
    m_control->Subscribe();
    return true;
}

bool TxDevice::HandleEvent(int event, void* data)
{
    return m_control && m_control->HandleEvent(event, data);
}

bool TxDevice::ActivateTimer()
{
    if (!m_control)
        return false;
    return m_control->StartTimer();
}

void RegisterTxControlDevice()
{
    RegisterDeviceMaker("TxDevice", [](BoardCtrl* owner, int id, int board_type) {
        return std::unique_ptr<Device>(std::make_unique<TxDevice>(owner, id, board_type));
    });
}

}  // namespace Corvane
