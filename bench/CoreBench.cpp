// Figures for the paths every packet and message takes: buffer pool, string handles,
// XDR coding, checksums, radix-64. Run build/bench/sorvik_bench.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "messages/MssgBuf.h"
#include "messages/PasswordChallengeReqMsg.h"
#include "runtime/Mem.h"
#include "runtime/PacketHeader.h"
#include "runtime/Radix64.h"
#include "runtime/String.h"

using namespace Corvane;

static void BM_MssgBufAllocateRelease(benchmark::State& state)
{
    static bool grown = MssgBuf::grow(MssgBuf::kInitialBlock);
    benchmark::DoNotOptimize(grown);
    for (auto _ : state) {
        MssgBuf* buf = MssgBuf::Allocate("bench", MssgBuf::kDefaultHeadroom);
        benchmark::DoNotOptimize(buf);
        MssgBuf::Release(buf, "bench");
    }
}
BENCHMARK(BM_MssgBufAllocateRelease);

static void BM_StringCopyShared(benchmark::State& state)
{
    string name("Timer::Manager::Root");
    for (auto _ : state) {
        string copy(name);
        benchmark::DoNotOptimize(copy.Text());
    }
}
BENCHMARK(BM_StringCopyShared);

static void BM_StringFormat(benchmark::State& state)
{
    for (auto _ : state) {
        string text = string::Format("INET;%s;%u", "192.0.2.1", 2494u);
        benchmark::DoNotOptimize(text.Text());
    }
}
BENCHMARK(BM_StringFormat);

static void BM_XdrEncodeMessage(benchmark::State& state)
{
    PasswordChallengeReqMsg msg(0x12345678);
    uint8_t wire[64];
    for (auto _ : state) {
        uint32_t length = sizeof wire;
        benchmark::DoNotOptimize(msg.Encode(wire, &length));
        benchmark::DoNotOptimize(wire);
    }
}
BENCHMARK(BM_XdrEncodeMessage);

static void BM_InetChecksum1500(benchmark::State& state)
{
    uint8_t packet[1500];
    for (size_t i = 0; i < sizeof packet; ++i) packet[i] = static_cast<uint8_t>(i * 7);
    for (auto _ : state) benchmark::DoNotOptimize(InetChecksum(packet, sizeof packet));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(sizeof packet));
}
BENCHMARK(BM_InetChecksum1500);

static void BM_Radix64Encode64(benchmark::State& state)
{
    uint8_t digest[64];
    memset(digest, 0xa5, sizeof digest);
    char text[96];
    for (auto _ : state) {
        benchmark::DoNotOptimize(Radix64Encode(text, digest, sizeof text, sizeof digest));
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_Radix64Encode64);
