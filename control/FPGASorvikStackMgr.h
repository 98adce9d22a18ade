// FPGASorvikStackMgr: the stack manager layer that owns the FPGA packet drivers of the
// satellite path and the device shims that join them to the stack. Which drivers exist
// follows the upstream type (GetUpstreamType):
//
//   2 (TDMA remote)   BTP request, start of frame, BTP receive ("/dev/scpc-btp-rx"),
//                     transmit in mode 2
//   4 / 16            transmit in mode 4 / 16
//   32 (SCPC remote)  transmit in mode 4, BTP receive
//   -1, 0, 1, 8       none: Init fails at once
//   any other         no transmit driver
//
// and always the two receive drivers. Init attaches each present driver to its shim
// (transmit to "sat0-tx" as its stream client, the receive drivers to "sat0-rx1",
// "sat0-rx2" and "btp-rx"); the BTP request and start-of-frame drivers are wired by the
// remote stack manager. Reload configures the drivers from their groups (BTP_REQ, TX_SOF,
// BTP_RX, TX, RX1 and, when present, RX2) and starts the three satellite shims' 1000 ms
// timers. Never made on its own: the satellite-side manager derives from it.
//
// The counter commands "dma" and "hdlc" print the FPGA's interrupt and HDLC counters from
// its /proc tree (under the system root). Event-loop thread only.
#pragma once

#include "console/Command.h"
#include "control/SorvikStackMgr.h"
#include "net/core/DeviceShim.h"
#include "runtime/String.h"

namespace Corvane {

class RxFPGADriver;
class TxBTPReqDriver;
class TxFPGADriver;
class TxSOFDriver;

class FPGASorvikStackMgr : public SorvikStackMgr {
public:
    explicit FPGASorvikStackMgr(TimeKeeper* keeper = nullptr);
    // Detaches and deletes every driver present, as Shutdown does.
    ~FPGASorvikStackMgr() override;

    bool Init(Options* options) override;
    void Shutdown() override;
    bool Reload(Options* options) override;
    bool SetupRoutes() override;

    TDMAShim& GetTxShim() { return m_tx_shim; }
    FPGAShim& GetRx1Shim() { return m_rx1_shim; }
    FPGAShim& GetRx2Shim() { return m_rx2_shim; }
    FPGAShim& GetBtpRxShim() { return m_btp_rx_shim; }
    TxFPGADriver* GetTxDriver() const { return m_tx_driver; }
    RxFPGADriver* GetRx1Driver() const { return m_rx1_driver; }
    RxFPGADriver* GetRx2Driver() const { return m_rx2_driver; }
    TxBTPReqDriver* GetBtpReqDriver() const { return m_btp_req_driver; }
    TxSOFDriver* GetTxSofDriver() const { return m_tx_sof_driver; }
    RxFPGADriver* GetBtpRxDriver() const { return m_btp_rx_driver; }

protected:
    TDMAShim m_tx_shim;
    FPGAShim m_rx1_shim;
    FPGAShim m_rx2_shim;
    FPGAShim m_btp_rx_shim;

private:
    void CreateTransmitDrivers(int upstream);
    void AttachDrivers();
    void DeleteDrivers();

    TxFPGADriver* m_tx_driver = nullptr;
    RxFPGADriver* m_rx1_driver = nullptr;
    RxFPGADriver* m_rx2_driver = nullptr;
    TxBTPReqDriver* m_btp_req_driver = nullptr;
    TxSOFDriver* m_tx_sof_driver = nullptr;
    RxFPGADriver* m_btp_rx_driver = nullptr;
};

// One FPGA counter file as the commands show it: at most 15 bytes with a final line end cut
// off, "???" when the file opens but yields nothing, empty text when it does not open.
string ReadFpgaCounter(const char* path);

// "dma stats": the interrupt counters under /proc/fpga/pci/interrupt/.
int FpgaDmaStatsCommand(void* context, Console::Session* session, int argc, char** argv);
// "hdlc stats [reset]": the HDLC counters under /proc/fpga/hdlc/count/; reset zeroes
// crc-error only.
int FpgaHdlcStatsCommand(void* context, Console::Session* session, int argc, char** argv);

}  // namespace Corvane
