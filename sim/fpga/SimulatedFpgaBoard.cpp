#include "sim/fpga/SimulatedFpgaBoard.h"

#include "runtime/EventLoop.h"
#include "runtime/Print.h"
#include "runtime/SystemRoot.h"
#include "sim/fpga/HubLink.h"
#include "sim/fpga/SimFpga.h"

namespace Corvane {

namespace {

constexpr uint16_t kBufferSize = 2048;  // room for the largest mtu the drivers take
constexpr uint32_t kInterruptMask = 0x13;

struct Board {
    bool made = false;
    EventLoop* loop = nullptr;
    std::unique_ptr<SimFpgaHubLink> link;
};

// The simulated FPGA is made first, so that it outlives the board's link at exit.
Board& TheBoard()
{
    SimFpga::Instance();
    static Board board;
    return board;
}

void MakeDevices(SimFpga& fpga)
{
    fpga.AddReceive("/dev/fpga-rx1", kBufferSize, 64);
    fpga.AddReceive("/dev/fpga-rx2", kBufferSize, 64);
    fpga.AddReceive("/dev/scpc-btp-rx", kBufferSize, 16);
    fpga.AddReceive("/dev/fpga-sof", kBufferSize, 16);
    fpga.AddTransmit("/dev/fpga-tx", true);
    fpga.AddTransmit("/dev/scpc-tx", false, 64);
    fpga.AddWriteOnly("/dev/tx-hpq");
    fpga.AddSignal("/dev/tdma-tx_sof");
    fpga.AddSignal("/dev/tdma-btp_req");
    fpga.AddInterrupt("/dev/mcd-int", kInterruptMask);
    fpga.AddFastPath("/dev/mcast-fp-rx");
    if (!fpga.AddBurstPages("/dev/rcs-mac", SystemPath(FpgaHub::kBurstPagesPath)))
        PrintLevel(0, "Simulated FPGA: no burst event area at %s\n", FpgaHub::kBurstPagesPath);
}

// The first open makes the board's devices and starts the hub link: by then the program's
// event loop is set up, and a program that opens no device leaves nothing on the board.
std::unique_ptr<CharDevice> OpenOnBoard(const char* path, int flags)
{
    Board& board = TheBoard();
    SimFpga& fpga = SimFpga::Instance();
    if (!board.made) {
        board.made = true;
        MakeDevices(fpga);
        auto link =
            std::make_unique<SimFpgaHubLink>(fpga, board.loop ? board.loop : MainEventLoop());
        if (link->Listen(SystemPath(FpgaHub::kHubSocketPath)))
            board.link = std::move(link);
        else
            PrintLevel(0, "Simulated FPGA: no hub socket; transmitted packets are lost\n");
    }
    return fpga.Open(path, flags);
}

}  // namespace

bool InstallSimulatedFpgaBoard()
{
    if (!HasSystemRoot())
        return false;
    SetCharDeviceOpener(OpenOnBoard);
    return true;
}

void SetSimulatedFpgaBoardLoop(EventLoop* loop)
{
    TheBoard().loop = loop;
}

SimFpgaHubLink* SimulatedFpgaBoardLink()
{
    return TheBoard().link.get();
}

void ResetSimulatedFpgaBoard()
{
    Board& board = TheBoard();
    SetCharDeviceOpener(nullptr);
    board.link.reset();
    board.made = false;
    board.loop = nullptr;
    SimFpga::Instance().Reset();
}

}  // namespace Corvane
