// A routed LAN packet beside a bare copy of the same bytes: a frame delivered to the LAN
// column's shim climbs the MAC layer and multiplexers into the "eth0" router layer, is checked,
// looked up in the route table, has its TTL taken down and goes back down the column (ARP
// resolved) to the shim's transmit queue, where it is taken and freed. The reference allocates
// a buffer, copies the frame in and frees it. The ratio is what counts.
//   build/release/bench/sorvik_bench --benchmark_filter='Routed|BareCopy'
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "messages/MssgBuf.h"
#include "net/core/RouterCore.h"
#include "net/core/RouterLayer.h"
#include "net/core/VLANTable.h"
#include "net/core/test/LanColumn.h"
#include "runtime/ByteOrder.h"
#include "runtime/PacketHeader.h"

using namespace Corvane;

namespace {

const uint8_t kOwnMac[6] = {0x02, 0, 0, 0, 0, 1};
const uint8_t kHostMac[6] = {0x02, 0, 0, 0, 0, 2};
const uint8_t kPeerMac[6] = {0x02, 0, 0, 0, 0, 3};

// An untagged Ethernet frame of frame_size bytes from 10.1.1.2 to 10.1.1.3.
std::vector<uint8_t> Frame(size_t frame_size)
{
    std::vector<uint8_t> f(frame_size, 0);
    memcpy(&f[0], kOwnMac, 6);
    memcpy(&f[6], kHostMac, 6);
    StoreBe16(&f[12], 0x0800);
    uint8_t* ip = &f[14];
    ip[0] = 0x45;
    StoreBe16(ip + 2, uint16_t(frame_size - 14));
    ip[8] = 64;
    ip[9] = 17;
    StoreBe32(ip + 12, 0x0A010102u);
    StoreBe32(ip + 16, 0x0A010103u);
    StoreBe16(ip + 20, 1024);
    StoreBe16(ip + 22, 9);
    StoreBe16(ip + 24, uint16_t(frame_size - 34));
    SetIpv4HeaderChecksum(ip);
    return f;
}

void Routed(benchmark::State& state)
{
    Router::VLANTable tables(&Router::MakeTable);
    Router::Core core(&tables);
    VlanAddresses addresses;
    addresses.own[1] = IpAddr(0x0A010101u);
    Router::Layer eth0(&core, &addresses, "eth0");
    eth0.SetUp(true);
    LanColumn column(&eth0, kOwnMac);
    tables.SetManager(&column.manager);
    eth0.SetLower(&column.ip);
    core.AddRoute(1, IpAddr(0x0A010100u), IpAddr(0xFFFFFF00u), IpAddr(), &eth0, 1, 0,
                  Router::kRouteFlagsAutomatic);
    column.arp.Add(1, IpAddr(0x0A010103u), kPeerMac);
    // The frame is rewritten in place: the TTL is set back before each pass.
    std::vector<uint8_t> frame = Frame(size_t(state.range(0)));
    for (auto _ : state) {
        uint8_t* area = column.shim.AllocateRxBuffer(1520, 16, 2);
        memcpy(area, frame.data(), frame.size());
        column.shim.ReceivePacket(area, uint32_t(frame.size()));
        uint32_t length = 0;
        uint8_t* out = column.shim.DequeueTxPacket(nullptr, &length);
        if (!out) {
            state.SkipWithError("the packet was not routed");
            break;
        }
        benchmark::DoNotOptimize(out);
        column.shim.FreeRxBuffer(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Routed)->Arg(64)->Arg(1500);

void BareCopy(benchmark::State& state)
{
    std::vector<uint8_t> frame = Frame(size_t(state.range(0)));
    for (auto _ : state) {
        MssgBuf* buf = MssgBuf::Allocate("bench", MssgBuf::kDefaultHeadroom);
        memcpy(buf->AddTrailer(uint32_t(frame.size())), frame.data(), frame.size());
        benchmark::DoNotOptimize(buf->Data());
        MssgBuf::Release(buf, "bench");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BareCopy)->Arg(64)->Arg(1500);

}  // namespace
