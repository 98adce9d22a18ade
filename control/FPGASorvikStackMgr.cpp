#include "control/FPGASorvikStackMgr.h"

#include <cstdio>
#include <cstring>

#include "config/Options.h"
#include "console/Session.h"
#include "hw/fpga/RxFPGADriver.h"
#include "hw/fpga/SignalDrivers.h"
#include "hw/fpga/TxFPGADriver.h"
#include "runtime/Print.h"
#include "runtime/SystemRoot.h"

namespace Corvane {

namespace {

constexpr uint32_t kShimHeadroom = 64;
constexpr uint32_t kShimQueueLimit = 128;
constexpr uint32_t kShimTickMs = 1000;
const char kBtpRxDevice[] = "/dev/scpc-btp-rx";

// Upstream types.
enum : int {
    kUpstreamNone = -1,
    kUpstreamError = 0,
    kUpstreamHub = 1,
    kUpstreamTdma = 2,
    kUpstreamPointToPoint = 4,
    kUpstreamBoot = 8,
    kUpstreamLoopback = 16,
    kUpstreamScpc = 32,
};

bool TakesNoFpgaPath(int upstream)
{
    return upstream == kUpstreamNone || upstream == kUpstreamError || upstream == kUpstreamHub ||
           upstream == kUpstreamBoot;
}

void AttachReceive(RxFPGADriver* driver, FPGAShim& shim)
{
    if (!driver)
        return;
    driver->SetInterface(&shim);
    shim.Devices::Interface::SetDriver(driver);
    shim.SetDriver(static_cast<Devices::RxControl*>(driver));
}

void DetachReceive(RxFPGADriver*& driver, FPGAShim& shim)
{
    if (!driver)
        return;
    shim.Devices::Interface::SetDriver(nullptr);
    shim.SetDriver(static_cast<Devices::RxControl*>(nullptr));
    delete driver;
    driver = nullptr;
}

// A driver reload: false without the driver.
template <class D>
bool Configure(D* driver, Options* options, const char* group)
{
    return driver && driver->Configure(options->GetGroup(group));
}

const char kDmaCounterDirectory[] = "/proc/fpga/pci/interrupt";
const char kHdlcCounterDirectory[] = "/proc/fpga/hdlc/count";
const char kStatsUsage[] = "USAGE: %s stats\r\n";

// The interrupt counters in the order they are read.
enum DmaCounter {
    kTxDmaFifoFull,
    kTxHdlcErr,
    kTxDmaSyncErr,
    kTxBdErrIrq,
    kTxBtpBdErrIrq,
    kTxBdIrq,
    kTxBtpBdIrq,
    kRx1BdOverrun,
    kRx1BufferRcvd,
    kRx1FifoOverrun,
    kRx1FifoUnderrun,
    kRx2BdOverrun,
    kRx2BufferRcvd,
    kRx2FifoOverrun,
    kRx2FifoUnderrun,
    kTxPreSof,
    kPointingTicks,
    kFpRxBdOverrun,
    kDmaCounterCount
};
const char* const kDmaCounterNames[kDmaCounterCount] = {
    "tx-dma-fifo-full", "tx-hdlc-err",       "tx-dma-sync-err",  "tx-bd-err-irq",
    "tx-btp-bd-err-irq", "tx-bd-irq",        "tx-btp-bd-irq",    "rx1-bd-overrun",
    "rx1-buffer-rcvd",  "rx1-fifo-overrun",  "rx1-fifo-underrun", "rx2-bd-overrun",
    "rx2-buffer-rcvd",  "rx2-fifo-overrun",  "rx2-fifo-underrun", "tx-pre-sof",
    "pointing-ticks",   "fp-rx-bd-overrun",
};

const char* const kHdlcCounterNames[] = {"crc-error", "octet-error",  "match",
                                         "mismatch",  "packet-count", "max-length-error"};

string ReadCounter(const char* directory, const char* name)
{
    char path[128];
    snprintf(path, sizeof path, "%s/%s", directory, name);
    return ReadFpgaCounter(path);
}

bool IsStats(int argc, char** argv)
{
    return argc >= 2 && strcmp(argv[1], "stats") == 0;
}

}  // namespace

string ReadFpgaCounter(const char* path)
{
    FILE* file = fopen(SystemPath(path).c_str(), "r");
    if (!file)
        return string();
    char text[16] = {};
    size_t length = fread(text, 1, 15, file);
    fclose(file);
    if (length == 0)
        return string("???");
    // Only a line end is cut: a value written without one keeps its last digit.
    if (text[length - 1] == '\n')
        text[--length] = '\0';
    return string(text);
}

int FpgaDmaStatsCommand(void*, Console::Session* session, int argc, char** argv)
{
    if (!IsStats(argc, argv)) {
        session->Printf(kStatsUsage, argv[0]);
        return 0;
    }
    string v[kDmaCounterCount];
    for (int i = 0; i < kDmaCounterCount; ++i)
        v[i] = ReadCounter(kDmaCounterDirectory, kDmaCounterNames[i]);
    session->Printf("\nDMA: TX Stats:\n  Bursts (data):\t%9s\n  Bursts (btp):\t\t%9s\n"
                    "  Frames (sof):\t\t%9s\n",
                    v[kTxBdIrq].Text(), v[kTxBtpBdIrq].Text(), v[kTxPreSof].Text());
    session->Printf("\nDMA: RX1 Stats:\n  Bursts:\t\t%9s\n", v[kRx1BufferRcvd].Text());
    session->Printf("\nDMA: RX2 Stats:\n  Bursts:\t\t%9s\n", v[kRx2BufferRcvd].Text());
    session->Printf("\nDMA: Fast Path Stats:\n  BD Overrun:\t\t%9s\n", v[kFpRxBdOverrun].Text());
    session->Printf("\nDMA: Misc Stats:\n  Pointing Ticks:\t%9s\n", v[kPointingTicks].Text());
    session->Printf("\nDMA: TX Errors:\n  BD (data):\t\t%9s\n  BD (btp):\t\t%9s\n"
                    "  FIFO Full:\t\t%9s\n  SYNC Word:\t\t%9s\n  HDLC:\t\t\t%9s\n",
                    v[kTxBdErrIrq].Text(), v[kTxBtpBdErrIrq].Text(), v[kTxDmaFifoFull].Text(),
                    v[kTxDmaSyncErr].Text(), v[kTxHdlcErr].Text());
    session->Printf("\nDMA: RX1 Error:\n  BD Overrun:\t\t%9s\n  FIFO Overrun:\t\t%9s\n"
                    "  FIFO Underrun:\t%9s\n",
                    v[kRx1BdOverrun].Text(), v[kRx1FifoOverrun].Text(),
                    v[kRx1FifoUnderrun].Text());
    session->Printf("\nDMA: RX2 Error:\n  BD Overrun:\t\t%9s\n  FIFO Overrun:\t\t%9s\n"
                    "  FIFO Underrun:\t%9s\n",
                    v[kRx2BdOverrun].Text(), v[kRx2FifoOverrun].Text(),
                    v[kRx2FifoUnderrun].Text());
    return 0;
}

int FpgaHdlcStatsCommand(void*, Console::Session* session, int argc, char** argv)
{
    if (!IsStats(argc, argv)) {
        session->Printf(kStatsUsage, argv[0]);
        return 0;
    }
    if (argc >= 3 && strcmp(argv[2], "reset") == 0) {
        // Writing the counter file changes the unit's state: administrators only.
        if (!Console::CheckAccess(Console::kMaskAdmin, session->GetUserLevel())) {
            session->Printf(kStatsUsage, argv[0]);
            return 0;
        }
        char path[128];
        snprintf(path, sizeof path, "%s/%s", kHdlcCounterDirectory, kHdlcCounterNames[0]);
        if (FILE* file = fopen(SystemPath(path).c_str(), "w")) {
            fprintf(file, "%lu", 0UL);
            fclose(file);
        }
    }
    string v[6];
    for (int i = 0; i < 6; ++i)
        v[i] = ReadCounter(kHdlcCounterDirectory, kHdlcCounterNames[i]);
    session->Printf("HDLC Stats:\n  hdlc-crc-errors:\t%5s\n  hdlc-octet-errors:\t%5s\n"
                    "  hdlc-match-count:\t%5s\n  hdlc-mismatch-count:\t%5s\n"
                    "  hdlc-pkt-count:\t%5s\n  hdlc-length-errors:\t%5s\n",
                    v[0].Text(), v[1].Text(), v[2].Text(), v[3].Text(), v[4].Text(), v[5].Text());
    return 0;
}

FPGASorvikStackMgr::FPGASorvikStackMgr(TimeKeeper* keeper)
    : SorvikStackMgr(keeper), m_tx_shim("sat0-tx", kShimHeadroom, kShimQueueLimit),
      m_rx1_shim("sat0-rx1", kShimHeadroom, kShimQueueLimit),
      m_rx2_shim("sat0-rx2", kShimHeadroom, kShimQueueLimit),
      m_btp_rx_shim("btp-rx", kShimHeadroom, kShimQueueLimit)
{
    for (DeviceShim* shim : {static_cast<DeviceShim*>(&m_tx_shim),
                             static_cast<DeviceShim*>(&m_rx1_shim),
                             static_cast<DeviceShim*>(&m_rx2_shim),
                             static_cast<DeviceShim*>(&m_btp_rx_shim)})
        shim->SetManager(&GetInternalColumn());
}

FPGASorvikStackMgr::~FPGASorvikStackMgr()
{
    DeleteDrivers();
    for (DeviceShim* shim : {static_cast<DeviceShim*>(&m_btp_rx_shim),
                             static_cast<DeviceShim*>(&m_rx2_shim),
                             static_cast<DeviceShim*>(&m_rx1_shim),
                             static_cast<DeviceShim*>(&m_tx_shim)}) {
        shim->Deactivate();
        shim->SetManager(nullptr);
    }
}

void FPGASorvikStackMgr::CreateTransmitDrivers(int upstream)
{
    switch (upstream) {
    case kUpstreamTdma:
        m_btp_req_driver = new TxBTPReqDriver();
        m_tx_sof_driver = new TxSOFDriver();
        m_btp_rx_driver = new RxFPGADriver(kBtpRxDevice);
        m_tx_driver = new TxFPGADriver(TxFPGADriver::kModeTdma);
        break;
    case kUpstreamPointToPoint:
        m_tx_driver = new TxFPGADriver(TxFPGADriver::kModeScpc);
        break;
    case kUpstreamLoopback:
        m_tx_driver = new TxFPGADriver(kUpstreamLoopback);
        break;
    case kUpstreamScpc:
        m_tx_driver = new TxFPGADriver(TxFPGADriver::kModeScpc);
        m_btp_rx_driver = new RxFPGADriver(kBtpRxDevice);
        break;
    default:
        break;
    }
}

bool FPGASorvikStackMgr::Init(Options* options)
{
    const int upstream = GetUpstreamType();
    if (TakesNoFpgaPath(upstream))
        return false;
    DeleteDrivers();
    CreateTransmitDrivers(upstream);
    m_rx1_driver = new RxFPGADriver();
    m_rx2_driver = new RxFPGADriver();
    if (!SorvikStackMgr::Init(options))
        return false;
    AttachDrivers();
    return true;
}

void FPGASorvikStackMgr::AttachDrivers()
{
    if (m_tx_driver) {
        m_tx_driver->SetInterface(&m_tx_shim);
        m_tx_shim.Devices::Interface::SetDriver(m_tx_driver);
        m_tx_shim.SetStreamClient(m_tx_driver);
    }
    AttachReceive(m_rx1_driver, m_rx1_shim);
    AttachReceive(m_rx2_driver, m_rx2_shim);
    AttachReceive(m_btp_rx_driver, m_btp_rx_shim);
}

void FPGASorvikStackMgr::DeleteDrivers()
{
    if (m_tx_driver) {
        m_tx_shim.Devices::Interface::SetDriver(nullptr);
        m_tx_shim.SetStreamClient(nullptr);
        delete m_tx_driver;
        m_tx_driver = nullptr;
    }
    DetachReceive(m_rx1_driver, m_rx1_shim);
    DetachReceive(m_rx2_driver, m_rx2_shim);
    DetachReceive(m_btp_rx_driver, m_btp_rx_shim);
    delete m_btp_req_driver;
    m_btp_req_driver = nullptr;
    delete m_tx_sof_driver;
    m_tx_sof_driver = nullptr;
}

void FPGASorvikStackMgr::Shutdown()
{
    SorvikStackMgr::Shutdown();
    DeleteDrivers();
}

bool FPGASorvikStackMgr::Reload(Options* options)
{
    if (!SorvikStackMgr::Reload(options))
        return false;
    const int upstream = GetUpstreamType();
    if (upstream == kUpstreamTdma &&
        !(Configure(m_btp_req_driver, options, "BTP_REQ") &&
          Configure(m_tx_sof_driver, options, "TX_SOF") &&
          Configure(m_btp_rx_driver, options, "BTP_RX"))) {
        PrintLevel(0, "Unable to reload btp_req/tx_sof/btp_rx drivers\n");
        return false;
    }
    if (upstream == kUpstreamScpc && !Configure(m_btp_rx_driver, options, "BTP_RX")) {
        PrintLevel(0, "Unable to reload btp_rx(hi-prio rx queue) driver\n");
        return false;
    }
    if (!(Configure(m_tx_driver, options, "TX") && Configure(m_rx1_driver, options, "RX1"))) {
        PrintLevel(0, "Unable to reload layers (tx/rx1)\n");
        return false;
    }
    if (options->GetGroup("RX2") && !Configure(m_rx2_driver, options, "RX2")) {
        PrintLevel(0, "Unable to reload layers (rx2)\n");
        return false;
    }
    m_tx_shim.Start(kShimTickMs);
    m_rx1_shim.Start(kShimTickMs);
    m_rx2_shim.Start(kShimTickMs);
    return true;
}

bool FPGASorvikStackMgr::SetupRoutes()
{
    return SorvikStackMgr::SetupRoutes();
}

}  // namespace Corvane
