// The transmit control device (31, DEV_TX_TXCTRL): the one device through which the rest of
// the program drives the transmitter. Create picks the control by the board control's
// upstream mode and the board family (TDMA: ZentaTdmaTxCtrl, PellamTdmaTxCtrl,
// OstroTdmaTxCtrl; the SCPC return: ZentaScpcTxCtrl, PellamScpcTxCtrl, OstroScpcTxCtrl, or
// the controls of a maker registered with RegisterScpcTxCtrlMaker) and the family's configuration (ZentaTxConfig, PellamTxConfig,
// OstroTxConfig) for that mode, and hands the configuration to the control. With no control
// it logs "FATAL:No Tx Ctrl Invoked\n" and Create is false; the other operations are then
// false or do nothing. The device owns both objects and deletes the control first.
//
// Reload gives the control the options of Create; Start registers the control's console
// commands; ActivateTimer starts its 100 ms timer.
//
// Main thread only.
#pragma once

#include <memory>

#include "hw/Device.h"

namespace Corvane {

class TxConfig;
class TxCtrl;

class TxDevice : public Device {
public:
    using Device::Device;
    ~TxDevice() override;

    bool Create(Options* options) override;
    bool Reload() override;
    bool Start() override;
    bool Init() override;
    bool Subscribe() override;
    bool HandleEvent(int event, void* data) override;
    bool ActivateTimer() override;

    TxCtrl* GetControl() const { return m_control.get(); }
    TxConfig* GetConfig() const { return m_config.get(); }

private:
    Options* m_options = nullptr;
    std::unique_ptr<TxCtrl> m_control;
    std::unique_ptr<TxConfig> m_config;
};

// Makes the SCPC return control of a board family (null for a family it has none for).
using TxCtrlMaker = std::unique_ptr<TxCtrl> (*)(BoardCtrl* owner, int device_id, int board_type);
// Installs the SCPC maker (the families' by default; null: the SCPC return makes no control)
// and returns the previous.
TxCtrlMaker RegisterScpcTxCtrlMaker(TxCtrlMaker maker);

// Installs the maker of "TxDevice" in the device registry.
void RegisterTxControlDevice();

}  // namespace Corvane
