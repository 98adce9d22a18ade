// Fuzzes a built TDMA remote stack (made once, on the simulated board under a scratch system
// root, with the simulated FPGA behind its drivers) through what its drivers and operator
// reach: receive records pushed up the shims of the first and second receiver and of the
// BTP receiver, pulls of the transmit shim, and the words of the remote's console commands
// at an administrator session in debug mode. Input: records of an operation byte and its
// bytes:
//   0, 1, 2 len(2) bytes   one driver buffer up the rx1, rx2 or BTP receive shim (the shim
//                          splits it into its length-prefixed records);
//   3 cmd len text         console line: a command of the table below, then the text;
//   4 vr(2)                a pull of the transmit shim for the VR; what it returns is freed.
// After each input the transmit shim's queue is drained, and every buffer the input took
// is back in the pool (checked); none is freed twice (ASan).
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "config/BoardIdentity.h"
#include "config/Options.h"
#include "console/test/MemorySession.h"
#include "control/ControlServices.h"
#include "control/TdmaRemoteSorvikStackMgr.h"
#include "crypto/core/FipsMode.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzQuiet.h"
#include "fuzz/FuzzReader.h"
#include "messages/MssgBuf.h"
#include "net/core/PullRequest.h"
#include "runtime/EventReport.h"
#include "runtime/TimeKeeper.h"
#include "runtime/test/TempDir.h"
#include "sim/fpga/SimulatedFpgaBoard.h"

using namespace Corvane;

namespace {

// The commands the remote managers register for their stack (group paths as typed).
const char* const kCommands[] = {
    "acq",  "fake_acq", "rmtstat",  "phy",     "dfoe",      "dfoerxonly",  "fpga tx",
    "fpga rx1", "fpga rx2", "dma stats", "ota", "oob", "remotestate", "txstate",
};
constexpr size_t kCommandCount = sizeof kCommands / sizeof kCommands[0];
constexpr uint32_t kRxBufferSize = 2048;
constexpr int kDrainLimit = 256;

void MakeDir(const TempDir& root, const char* path)
{
    mkdir((root / path).c_str(), 0755);
}

// The control tests' board: model 103, the options directory, the FPGA load script and the
// files the TDMA layer and the remote lock write.
void MakeBoard(const TempDir& root)
{
    for (const char* dir :
         {"proc", "proc/board_info", "etc", "etc/corvane", "etc/corvane/sorvik",
          "etc/corvane/certs", "var", "var/log", "var/run", "pkg", "pkg/board-bsp",
          "proc/fpga", "proc/fpga/pci", "proc/fpga/pci/btp", "bin", "lib", "lib/modules", "usr",
          "usr/sbin"})
        MakeDir(root, dir);
    root.Write("proc/board_info/assembly_part_number", "ASSY-0039-01\n");
    root.Write("proc/board_info/board_revision", "3\n");
    root.Write("proc/board_info/cpu_type", "ixp425\n");
    root.Write("proc/board_info/model_number", "103\n");
    root.Write("proc/board_info/serial_number", "41234\n");
    root.Write("proc/board_info/sub_functional_id", "1\n");
    root.Write("pkg/board-bsp/version", "bsp 2.6.1\n");
    root.Write("proc/fpga/pci/btp/sync-msg-word-offset", "");
    chmod(root.Write("usr/sbin/load_fpgas_remote.sh", "#!/bin/sh\n").c_str(), 0755);
}

// The board's LAN device without the host's: there, with no packet socket opened.
class LanServices : public ControlServices {
public:
    bool SyncLanInterface(UnixControl*, Options*) override { return true; }
    bool ProbeLanHardware(const char*, uint8_t mac[6]) override
    {
        memset(mac, 0, 6);
        mac[0] = 0x02;
        return true;
    }
    bool ProbeLanAddress(const char*, uint32_t* address, uint32_t* netmask) override
    {
        *address = 0;
        *netmask = 0;
        return true;
    }
    bool ConfigureLanDriver(PacketDriver*, const Group*, const uint8_t*) override { return true; }
};

// Removed when the process ends.
TempDir& Root()
{
    static TempDir root;
    return root;
}

struct Rig {
    Rig() : root(Root())
    {
        SilenceLogs();
        SetReportEventSink([](int, int, const char*, va_list) {});
        MakeBoard(root);
        setenv("SORVIK_SYSROOT", root.Path().c_str(), 1);
        unsetenv("CORVANE_ROOT");
        SetFipsMode(false);
        Check(LoadBoardIdentity());
        // The stack is built in the board's var/run, as the program runs; the fuzzer's own
        // paths may be relative, so the old directory comes back afterwards.
        char cwd[PATH_MAX];
        Check(getcwd(cwd, sizeof cwd) != nullptr);
        Check(chdir((root / "var/run").c_str()) == 0);
        Check(InstallSimulatedFpgaBoard());
        options.SetValue("TX", "device_name", "tx");
        options.SetValue("RX1", "device_name", "rx1");
        options.SetValue("UDP_MNC", "listen_sockaddr", "INET;127.0.0.1;0");
        options.SetValue("ETH0", "address", "192.168.0.1");
        options.SetValue("ETH0", "netmask", "255.255.255.0");
        options.SetValue("SAT0", "address", "10.20.0.1");
        options.SetValue("SAT0", "netmask", "255.255.255.0");
        SetServices(&lan);
        manager = new TdmaRemoteSorvikStackMgr(&keeper);
        Check(manager->Init(&options));
        Check(manager->ChangeStack(&options, &options));
        Check(chdir(cwd) == 0);
        session.SetUserLevel(Console::kLevelAdmin);
        session.StartDebugMode();
    }

    TempDir& root;
    LanServices lan;
    TimeKeeper keeper;
    Options options;
    TdmaRemoteSorvikStackMgr* manager = nullptr;  // lives as long as the process
    Console::MemorySession session;
};

void Receive(FPGAShim& shim, FuzzReader& in)
{
    uint32_t length = uint32_t(in.U8()) << 8 | in.U8();
    length %= kRxBufferSize;
    uint8_t* data = shim.AllocateRxBuffer(kRxBufferSize, 16, 0);
    if (!data)
        return;
    for (uint32_t i = 0; i < length; ++i)
        data[i] = in.U8();
    shim.ReceivePacket(data, length);
}

void RunLine(Rig* rig, FuzzReader& in)
{
    std::string line = kCommands[in.U8() % kCommandCount];
    for (int n = in.U8() % 64; n > 0; --n) {
        char c = char(in.U8());
        line.push_back(c ? c : ' ');
    }
    if (!rig->session.IsDebugMode())
        rig->session.StartDebugMode();
    rig->session.TouchDebug();
    Console::RootCommand()->Execute(rig->session.GetUserLevel(), &rig->session, &line[0]);
    rig->session.Take();
}

// One pull as the transmit driver makes it; the driver frees what it got.
bool Pull(Rig* rig, uint16_t vr)
{
    TDMAShim& tx = rig->manager->GetTxShim();
    PullRequest request = PullRequest::ForVr(vr);
    uint32_t length = 0;
    uint8_t* data = tx.DequeueTxPacket(&request, &length);
    if (!data)
        return false;
    tx.FreeRxBuffer(data);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Rig* rig = new Rig;
    const uint32_t before = BuffersInUse();
    FuzzReader in(data, size);
    while (in.More()) {
        switch (in.U8() % 5) {
        case 0:
            Receive(rig->manager->GetRx1Shim(), in);
            break;
        case 1:
            Receive(rig->manager->GetRx2Shim(), in);
            break;
        case 2:
            Receive(rig->manager->GetBtpRxShim(), in);
            break;
        case 3:
            RunLine(rig, in);
            break;
        default:
            Pull(rig, uint16_t(in.U8() << 8 | in.U8()));
            break;
        }
    }
    for (int i = 0; i < kDrainLimit && Pull(rig, 0); ++i) {
    }
    Check(BuffersInUse() == before);
    return 0;
}
