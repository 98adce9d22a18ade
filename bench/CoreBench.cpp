// Figures for the paths every packet and message takes: buffer pool, string handles, XDR
// coding (checksums and radix-64 are in HotPathBench.cpp, beside their references).
// Run build/release/bench/sorvik_bench.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "messages/MssgBuf.h"
#include "messages/PasswordChallengeReqMsg.h"
#include "runtime/Mem.h"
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
