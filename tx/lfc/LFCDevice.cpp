/*
 * Ties the loop to the device framework: Create picks the control and configuration for the board
 * type, and the later calls pass on to the control. Create has to come first, since without a
 * control the other calls answer false, apart from ActivateTimer, which then does nothing and
 * answers true. Start also makes this device's control the one that the console command reaches.
 */
#include "tx/lfc/LFCDevice.h"

#include "hw/DeviceFactory.h"
#include "hw/HwConsole.h"
#include "runtime/Writable.h"
#include "tx/lfc/LFCConfig.h"
#include "tx/lfc/LFCCtrl.h"

namespace Corvane {
namespace {

constexpr int kZenta = 1;
constexpr int kPellam = 4;
constexpr int kOstro = 6;
constexpr uint32_t kLfcMask = 4;

LFCCtrl* s_console_control = nullptr;

void CommandBody(void*, Writable& out, int argc, char** argv)
{
    LFCDevice::Command(out, argc, argv);
}

}  // namespace

LFCDevice::~LFCDevice()
{
    // Cleared only when it points at this device's control, so destroying an older device leaves
    // the command with a newer one. The control goes before the configuration, whose raw pointer
    // it holds.
    if (s_console_control && s_console_control == m_control.get())
        s_console_control = nullptr;
    m_control.reset();
    m_config.reset();
}

bool LFCDevice::Create(Options* options)
{
    m_options = options;
    switch (GetBoardType()) {
    case kZenta:
        m_control = std::make_unique<ZentaLFCCtrl>(GetOwner(), GetDeviceId());
        m_config = std::make_unique<ZentaLFCConfig>();
        break;
    case kPellam:
        m_control = std::make_unique<PellamLFCCtrl>(GetOwner(), GetDeviceId());
        m_config = std::make_unique<PellamLFCConfig>();
        break;
    case kOstro:
        m_control = std::make_unique<OstroLFCCtrl>(GetOwner(), GetDeviceId());
        m_config = std::make_unique<OstroLFCConfig>();
        break;
    default:
        return false;
    }
    // The control borrows this pointer; m_config keeps the ownership.
    m_control->SetLfcConfig(m_config.get());
    return true;
}

bool LFCDevice::Reload()
{
    if (!m_options || !m_control)
        return false;
    m_control->Reload(m_options);
    return true;
}

bool LFCDevice::Start()
{
    if (!m_options || !m_control)
        return false;
    static bool registered = false;  // the command tree keeps a command for good
    s_console_control = m_control.get();
    // A failed registration leaves the flag false, so the next Start tries again.
    if (!registered)
        registered = RegisterHwCommand("lfc", "Local Frequency Control", kLfcMask, true,
                                       CommandBody, nullptr);
    return true;
}

bool LFCDevice::Init()
{
    if (!m_control)
        return false;
    m_control->Init();
    return true;
}

bool LFCDevice::Subscribe()
{
    if (!m_control)
        return false;
    m_control->Subscribe();
    return true;
}

bool LFCDevice::HandleEvent(int event, void* data)
{
    return m_control && m_control->HandleEvent(event, data);
}

bool LFCDevice::ActivateTimer()
{
    if (m_control && m_control->Param("enable_algo") != 0) {
        long period = m_control->Param("poll_timeout");
        // A period of 0 or less is passed as 0; cast directly, -5 would become 4294967291 ms.
        m_control->Timer::Periodic::Start(period > 0 ? static_cast<uint32_t>(period) : 0);
    }
    return true;
}

void LFCDevice::Command(Writable& out, int argc, char** argv)
{
    if (!s_console_control) {
        out.Printf("Invalid Local Frequency Control object\n");
        return;
    }
    s_console_control->Command(out, argc, argv);
}

void RegisterLfcDevice()
{
    RegisterDeviceMaker("LFCDevice", [](BoardCtrl* owner, int id, int board_type) {
        return std::unique_ptr<Device>(std::make_unique<LFCDevice>(owner, id, board_type));
    });
}

}  // namespace Corvane
