// The TDMA remote's data path through its real stack, in process on the simulated board of
// the control tests, beside a pool copy of the same bytes (take a buffer, copy the packet in,
// give it back) in the same binary. The board has no LAN device here (the LAN column does
// not reload without one), so the LAN end of the path is the satellite column's top, where
// the router hands packets to sat0 and takes them from it:
// - LAN -> satellite: an IPv4 packet (VLAN 1 prefix) pushed down at the column's VLAN layer,
//   then the transmit shim pulled until it is empty, at a burst size the hub announces in its
//   timeplan (100 bytes: 98 of payload, 90 per segment; 438 bytes: 436, 428 per segment);
// - satellite -> LAN: the same packet in one link UD frame at the first receive shim, taken
//   above the column's classifier.
// Encryption is off. The ratio path / copy is the figure.
//   build/release/bench/sorvik_bench --benchmark_filter='RemotePath|PoolCopy'
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "control/TdmaRemoteSorvikStackMgr.h"
#include "control/test/StackFixture.h"
#include "link/core/LinkFrame.h"
#include "messages/MssgBuf.h"
#include "oob/AcqTrace.h"
#include "runtime/ByteOrder.h"
#include "runtime/PacketHeader.h"

using namespace Corvane;

namespace {

constexpr uint32_t kLanHost = 0xC0A80002;  // 192.168.0.2
constexpr uint32_t kSatHost = 0x0A140002;  // 10.20.0.2, on sat0's subnet
const uint8_t kHostMac[6] = {0x02, 0, 0, 0, 0, 2};

std::vector<uint8_t> Ipv4(size_t total, uint32_t source, uint32_t destination)
{
    std::vector<uint8_t> packet(total, 0x5a);
    packet[0] = 0x45;
    packet[1] = 0;
    StoreBe16(&packet[2], uint16_t(total));
    StoreBe16(&packet[4], 1);
    StoreBe16(&packet[6], 0);
    packet[8] = 64;
    packet[9] = 253;  // experimental: no transport layer looks at it
    StoreBe32(&packet[12], source);
    StoreBe32(&packet[16], destination);
    SetIpv4HeaderChecksum(packet.data());
    return packet;
}

// Takes what climbs out of the classifier.
class Top : public ::Protocol {
public:
    Top() : ::Protocol(string("bench-top")) {}
    bool PushUp(MssgBuf* buf) override
    {
        bytes += buf->m_length;
        MssgBuf::Release(buf, "bench");
        return true;
    }
    uint64_t bytes = 0;
};

// A started TDMA remote in the network, on the control tests' board.
class Stack : public testing_support::RemoteStackTest {
public:
    void TestBody() override {}
    using ControlTest::TakePrinted;
    bool Start()
    {
        SetUp();
        OOB::ResetAcqTraces();
        manager = std::make_unique<TdmaRemoteSorvikStackMgr>(&m_keeper);
        if (!manager->Init(&m_options) || !manager->ChangeStack(&m_options, &m_options))
            return false;
        manager->GetOobLayer()->SetRemoteState(OOB::kStateInNetwork);
        manager->GetTxShim().SetNetworkState(TDMAShim::kInNetwork);
        manager->GetDfoe().SetDataTransfer(true);
        manager->GetSatelliteColumn().m_classifier.SetUpper(&top);
        Drain(manager->GetTxShim());
        // The program's own print hooks (levels above the trace level cost a comparison),
        // not the fixture's capture of every line.
        TakePrinted();
        SetPrintHook(m_old_print);
        SetPrintLevelHook(m_old_print_level);
        return true;
    }
    // The out-of-band layer reloads its inroute with a new burst size: back in the network.
    bool Announce(uint32_t burst_size)
    {
        if (!manager->ReloadTransecTimeplan(burst_size))
            return false;
        manager->GetOobLayer()->SetRemoteState(OOB::kStateInNetwork);
        manager->GetTxShim().SetNetworkState(TDMAShim::kInNetwork);
        Drain(manager->GetTxShim());
        TakePrinted();
        return true;
    }
    void Stop()
    {
        manager.reset();
        OOB::ResetAcqTraces();
        TearDown();
    }
    // Hands one record to a shim as its driver would.
    static void Deliver(DeviceShim& shim, const std::vector<uint8_t>& bytes, uint32_t prefix)
    {
        const uint32_t length = uint32_t(bytes.size()) + prefix;
        uint8_t* data = shim.AllocateRxBuffer(length, 16, 6);
        if (!data)
            return;
        if (prefix)
            StoreBe32(data, uint32_t(bytes.size()));
        memcpy(data + prefix, bytes.data(), bytes.size());
        shim.ReceivePacket(data, length);
    }
    // Pulls a shim empty; the bytes pulled.
    static uint64_t Drain(DeviceShim& shim)
    {
        uint64_t bytes = 0;
        uint32_t length = 0;
        while (uint8_t* data = shim.DequeueTxPacket(nullptr, &length)) {
            bytes += length;
            MssgBuf::Release(DeviceShim::BufferOf(data), "bench");
            length = 0;
        }
        return bytes;
    }

    Top top;
    std::unique_ptr<TdmaRemoteSorvikStackMgr> manager;
};

// One packet through the path (up: the link frame in at the receive shim; down: the prefixed
// packet in at the VLAN layer, the transmit shim pulled empty); the bytes that came out at
// the far end. Kept out of line so that callgrind can count it alone
// (--toggle-collect='*OnePacket*', bench/path_instructions.py).
__attribute__((noinline)) uint64_t OnePacket(Stack& stack, bool up,
                                             const std::vector<uint8_t>& frame,
                                             const std::vector<uint8_t>& prefixed)
{
    TdmaRemoteSorvikStackMgr& manager = *stack.manager;
    if (up) {
        const uint64_t before = stack.top.bytes;
        Stack::Deliver(manager.GetRx1Shim(), frame, FPGAShim::kRecordLengthBytes);
        return stack.top.bytes - before;
    }
    MssgBuf* buf = MssgBuf::Allocate("bench", 128);
    memcpy(buf->Data(), prefixed.data(), prefixed.size());
    buf->m_length = uint32_t(prefixed.size());
    buf->m_flags |= MssgBuf::kFlagUnreliable;
    if (!manager.GetSatelliteColumn().m_vlan.PushDown(buf))
        MssgBuf::Release(buf, "bench");
    return Stack::Drain(manager.GetTxShim());
}

void Path(benchmark::State& state, bool up, uint32_t burst_size)
{
    static bool grown = MssgBuf::grow(MssgBuf::kInitialBlock);
    benchmark::DoNotOptimize(grown);
    Stack stack;
    if (!stack.Start()) {
        state.SkipWithError(("the stack did not start: " + stack.TakePrinted()).c_str());
        stack.Stop();
        return;
    }
    const size_t n = size_t(state.range(0));
    // As a timeplan announcing the burst size does: new segment payload and pull limit.
    if (burst_size && !stack.Announce(burst_size)) {
        state.SkipWithError(("the burst size was refused: " + stack.TakePrinted()).c_str());
        stack.Stop();
        return;
    }
    const std::vector<uint8_t> ip = up ? Ipv4(n, kSatHost, kLanHost) : Ipv4(n, kLanHost, kSatHost);
    // The link prefix of VLAN 1 and IPv4, and for the way up a UD frame around it.
    // Sized once: growing a short vector by insert trips GCC 12's array-bounds check.
    std::vector<uint8_t> prefixed(4 + n, 0);
    StoreBe16(&prefixed[0], 0x0001);
    StoreBe16(&prefixed[2], 0x0800);
    std::copy(ip.begin(), ip.end(), prefixed.begin() + 4);
    std::vector<uint8_t> frame(LinkFrame::kHeaderSize + prefixed.size(), 0);
    StoreBe16(&frame[0], 0x8123);
    frame[2] = LinkFrame::kUD;
    std::copy(prefixed.begin(), prefixed.end(), frame.begin() + LinkFrame::kHeaderSize);
    auto one = [&]() { return OnePacket(stack, up, frame, prefixed); };
    // One packet first: it must come out at the far end.
    if (one() < n) {
        state.SkipWithError(("nothing came out: " + stack.TakePrinted()).c_str());
        stack.Stop();
        return;
    }
    uint64_t bytes = 0;
    for (auto _ : state)
        bytes += one();
    state.counters["out_bytes_per_packet"] = double(bytes) / double(state.iterations());
    state.SetBytesProcessed(state.iterations() * state.range(0));
    stack.TakePrinted();
    stack.Stop();
}

}  // namespace

// Arguments: packet bytes, burst size announced by the hub.
static void BM_RemotePathLanToSat(benchmark::State& state)
{
    Path(state, false, uint32_t(state.range(1)));
}
BENCHMARK(BM_RemotePathLanToSat)->Args({64, 100})->Args({1500, 100})->Args({64, 438})->Args({1500, 438});

static void BM_RemotePathSatToLan(benchmark::State& state)
{
    Path(state, true, 0);
}
BENCHMARK(BM_RemotePathSatToLan)->Arg(64)->Arg(1500);

// The reference: a pool buffer taken, the packet's bytes copied in, the buffer given back.
static void BM_PoolCopy(benchmark::State& state)
{
    std::vector<uint8_t> bytes(size_t(state.range(0)), 0x5a);
    for (auto _ : state) {
        MssgBuf* buf = MssgBuf::Allocate("bench", MssgBuf::kDefaultHeadroom);
        memcpy(buf->Data(), bytes.data(), bytes.size());
        buf->m_length = uint32_t(bytes.size());
        benchmark::DoNotOptimize(buf->Data());
        MssgBuf::Release(buf, "bench");
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PoolCopy)->Arg(64)->Arg(1500);
