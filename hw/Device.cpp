#include "hw/Device.h"

#include "hw/BoardCtrl.h"
#include "hw/ProcEntry.h"

namespace Corvane {
namespace {

// The control of a stub device: no event table, every operation succeeds.
class StubCtrl : public Interface {
public:
    using Interface::Interface;
    bool Init() override { return true; }
    bool Subscribe() override { return true; }
    bool Reload(Options*) override { return true; }
    bool HandleEvent(int, void*) override { return false; }
};

}  // namespace

bool Interface::SendEvent(int event, int receiver, void* data) const
{
    return m_owner && m_owner->SendEvent(event, m_device_id, receiver, data);
}

ControlDevice::~ControlDevice()
{
    m_control.reset();
    m_config.reset();
}

std::unique_ptr<ProcIntf> ControlDevice::MakeConfig()
{
    return nullptr;
}

bool ControlDevice::Create(Options* options)
{
    m_options = options;
    m_control = MakeControl();
    if (!m_control)
        return false;
    m_config = MakeConfig();
    m_control->SetConfig(m_config.get());
    return true;
}

bool ControlDevice::Reload()
{
    return m_options && m_control && m_control->Reload(m_options);
}

bool ControlDevice::Start()
{
    return m_control != nullptr;
}

bool ControlDevice::Init()
{
    if (!m_control)
        return false;
    m_control->Init();
    return true;
}

bool ControlDevice::Subscribe()
{
    if (!m_control)
        return false;
    m_control->Subscribe();
    return true;
}

bool ControlDevice::HandleEvent(int event, void* data)
{
    return m_control && m_control->HandleEvent(event, data);
}

bool StubDevice::Reload()
{
    return true;
}

std::unique_ptr<Interface> StubDevice::MakeControl()
{
    return std::make_unique<StubCtrl>(GetOwner(), GetDeviceId());
}

}  // namespace Corvane
