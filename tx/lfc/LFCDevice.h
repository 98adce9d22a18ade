// The local frequency control device (21, DEV_TX_LFC), made on every board: Create makes
// the control and configuration of the board family (ZentaLFCCtrl and ZentaLFCConfig,
// PellamLFCCtrl and PellamLFCConfig, OstroLFCCtrl and OstroLFCConfig) and is false for
// another family. Reload gives the control the options; Start registers the console
// command "lfc" (once per process; it serves the latest device's control, and prints
// "Invalid Local Frequency Control object\n" while there is none); ActivateTimer starts the
// control's periodic timer with "poll_timeout" ms when "enable_algo" is set (true either
// way).
//
// Main thread only.
#pragma once

#include <memory>

#include "hw/Device.h"

namespace Corvane {

class LFCConfig;
class LFCCtrl;
class Writable;

class LFCDevice : public Device {
public:
    using Device::Device;
    ~LFCDevice() override;

    bool Create(Options* options) override;
    bool Reload() override;
    bool Start() override;
    bool Init() override;
    bool Subscribe() override;
    bool HandleEvent(int event, void* data) override;
    bool ActivateTimer() override;

    LFCCtrl* GetControl() const { return m_control.get(); }
    LFCConfig* GetLfcConfig() const { return m_config.get(); }

    // The body of "lfc" (the command word first).
    static void Command(Writable& out, int argc, char** argv);

private:
    Options* m_options = nullptr;
    std::unique_ptr<LFCCtrl> m_control;
    std::unique_ptr<LFCConfig> m_config;
};

// Installs the maker of "LFCDevice" in the device registry.
void RegisterLfcDevice();

}  // namespace Corvane
