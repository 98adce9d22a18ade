// The hot paths beside a plain reference, as pairs in one binary so that their ratio is read
// off one run: the Internet checksum against a plain RFC 1071 loop, radix-64 against
// OpenSSL's base64, a link-maintenance message copy against a std::vector copy, and a
// buffer burst with allocation tracking on against tracking off.
//   build/release/bench/sorvik_bench --benchmark_filter='Checksum|Radix64|Base64|Copy|Burst'
#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "messages/LinkMaintenanceMsg_14_0.h"
#include "messages/MssgBuf.h"
#include "runtime/PacketHeader.h"
#include "runtime/Radix64.h"

using namespace Corvane;

namespace {

std::vector<uint8_t> Bytes(size_t n)
{
    std::vector<uint8_t> bytes(n);
    uint32_t state = 1;
    for (uint8_t& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<uint8_t>(state >> 16);
    }
    return bytes;
}

// The references are called out of line, like the project's function, from a 64-byte
// boundary: inlined into each benchmark, a loop moves across the instruction cache lines with
// every change to the binary, and one that lands across a line takes 1.5 times as long.

// The reference: big-endian 16-bit words into a 32-bit accumulator, folded at the end.
__attribute__((noinline, aligned(64))) uint16_t PlainRfc1071(const uint8_t* p, size_t n)
{
    uint32_t sum = 0;
    for (; n > 1; p += 2, n -= 2)
        sum += static_cast<uint32_t>(p[0] << 8 | p[1]);
    if (n)
        sum += static_cast<uint32_t>(p[0]) << 8;
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(sum);
}

// The strongest simple reference: 64-bit loads whose two 32-bit halves go into a 64-bit
// accumulator (no carry to track; the compiler vectorises it), host order, folded and turned
// big-endian at the end.
__attribute__((noinline, aligned(64))) uint16_t Loop64(const uint8_t* p, size_t n)
{
    uint64_t sum = 0;
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t v;
        memcpy(&v, p, 8);
        sum += (v & 0xFFFFFFFFu) + (v >> 32);
    }
    for (; n >= 2; p += 2, n -= 2) {
        uint16_t v;
        memcpy(&v, p, 2);
        sum += v;
    }
    if (n)
        sum += p[0];
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(__builtin_bswap16(static_cast<uint16_t>(sum)));
}

void ChecksumSizes(benchmark::internal::Benchmark* b)
{
    for (int n : {64, 576, 1500, 9000, 65535})
        b->Arg(n);
}

void CodecSizes(benchmark::internal::Benchmark* b)
{
    for (int n : {64, 1024, 16384, 262144})
        b->Arg(n);
}

}  // namespace

static void BM_InetChecksum(benchmark::State& state)
{
    std::vector<uint8_t> data = Bytes(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(data.data());
        benchmark::DoNotOptimize(InetChecksum(data.data(), static_cast<int>(data.size())));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_InetChecksum)->Apply(ChecksumSizes);

static void BM_PlainRfc1071Checksum(benchmark::State& state)
{
    std::vector<uint8_t> data = Bytes(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(data.data());
        benchmark::DoNotOptimize(PlainRfc1071(data.data(), data.size()));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlainRfc1071Checksum)->Apply(ChecksumSizes);

static void BM_Loop64Checksum(benchmark::State& state)
{
    std::vector<uint8_t> data = Bytes(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(data.data());
        benchmark::DoNotOptimize(Loop64(data.data(), data.size()));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Loop64Checksum)->Apply(ChecksumSizes);

static void BM_Radix64Encode(benchmark::State& state)
{
    std::vector<uint8_t> data = Bytes(static_cast<size_t>(state.range(0)));
    std::vector<char> text(Radix64EncodedSize(data.size()) + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Radix64Encode(text.data(), data.data(), text.size(), data.size()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Radix64Encode)->Apply(CodecSizes);

static void BM_OpenSslBase64Encode(benchmark::State& state)
{
    std::vector<uint8_t> data = Bytes(static_cast<size_t>(state.range(0)));
    std::vector<unsigned char> text((data.size() + 2) / 3 * 4 + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            EVP_EncodeBlock(text.data(), data.data(), static_cast<int>(data.size())));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpenSslBase64Encode)->Apply(CodecSizes);

static void BM_Radix64Decode(benchmark::State& state)
{
    std::vector<uint8_t> data = Bytes(static_cast<size_t>(state.range(0)));
    std::vector<char> text(Radix64EncodedSize(data.size()) + 1);
    Radix64Encode(text.data(), data.data(), text.size(), data.size());
    size_t length = text.size() - 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Radix64Decode(data.data(), text.data(), data.size(), length));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Radix64Decode)->Apply(CodecSizes);

static void BM_OpenSslBase64Decode(benchmark::State& state)
{
    std::vector<uint8_t> data = Bytes(static_cast<size_t>(state.range(0)));
    std::vector<unsigned char> text((data.size() + 2) / 3 * 4 + 1);
    int length = EVP_EncodeBlock(text.data(), data.data(), static_cast<int>(data.size()));
    std::vector<unsigned char> out(data.size() + 3);
    for (auto _ : state) {
        benchmark::DoNotOptimize(EVP_DecodeBlock(out.data(), text.data(), length));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpenSslBase64Decode)->Apply(CodecSizes);

static void BM_LinkMaintenanceCopy(benchmark::State& state)
{
    LinkMaintenanceMsg_14_0 message;
    for (int64_t i = 0; i < state.range(0); ++i)
        message.AddUcpInfo(static_cast<int32_t>(i), static_cast<int16_t>(i),
                           static_cast<uint32_t>(i));
    for (auto _ : state) {
        LinkMaintenanceMsg_14_0 copy(message);
        benchmark::DoNotOptimize(&copy);
    }
}
BENCHMARK(BM_LinkMaintenanceCopy)->Arg(32768);

static void BM_VectorCopy(benchmark::State& state)
{
    using Record = LinkMaintenanceMsg_14_0::UCPInfo;
    std::vector<Record> records;
    for (int64_t i = 0; i < state.range(0); ++i)
        records.push_back(
            Record(static_cast<int32_t>(i), static_cast<int16_t>(i), static_cast<uint32_t>(i)));
    for (auto _ : state) {
        std::vector<Record> copy(records);
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_VectorCopy)->Arg(32768);

// A burst of buffers taken, then given back newest first.
static void Burst(benchmark::State& state, bool tracking)
{
    std::vector<MssgBuf*> held(static_cast<size_t>(state.range(0)));
    MssgBuf::SetDebug(tracking);
    for (auto _ : state) {
        for (MssgBuf*& buf : held)
            buf = MssgBuf::Allocate("bench", MssgBuf::kDefaultHeadroom);
        for (size_t i = held.size(); i-- > 0;)
            MssgBuf::Release(held[i], "bench");
    }
    MssgBuf::SetDebug(false);
}

static void BM_PoolBurstTrackingOn(benchmark::State& state)
{
    Burst(state, true);
}
BENCHMARK(BM_PoolBurstTrackingOn)->Arg(10000);

static void BM_PoolBurstTrackingOff(benchmark::State& state)
{
    Burst(state, false);
}
BENCHMARK(BM_PoolBurstTrackingOff)->Arg(10000);
