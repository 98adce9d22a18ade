// Reliable link frames per second through two Link::Layers back to back (the pair of the
// link tests): each iteration is one millisecond tick of the fake clock, in which the wire
// pulls each side four times and carries the frames over. Items are reliable packets handed
// up in order at the far end. Arguments: payload bytes, frames lost per million. Buffers
// come from the pool only; the wire keeps its frames in an array reserved once.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "link/core/test/LinkPair.h"
#include "messages/MssgBuf.h"

using namespace Corvane;

static void BM_LinkPairReliable(benchmark::State& state)
{
    static bool grown = MssgBuf::grow(MssgBuf::kInitialBlock);
    benchmark::DoNotOptimize(grown);
    LinkPair pair(1);
    pair.track_unreliable = false;
    pair.top_a.payload = pair.top_b.payload = static_cast<uint32_t>(state.range(0));
    pair.RunUntil([&pair] { return pair.BothEstablished(); }, 10000);
    pair.loss_ppm = static_cast<uint32_t>(state.range(1));
    pair.top_a.reliable_total = UINT32_MAX;
    const uint32_t before = pair.top_b.reliable_received;
    for (auto _ : state)
        pair.Tick();
    const uint32_t delivered = pair.top_b.reliable_received - before;
    state.SetItemsProcessed(delivered);
    state.SetBytesProcessed(static_cast<int64_t>(delivered) * state.range(0));
    state.counters["errors"] = pair.top_b.errors;
    // Goodput in packets per millisecond of the wire (one iteration is one tick).
    state.counters["per_ms"] =
        static_cast<double>(delivered) / static_cast<double>(state.iterations());
    state.counters["srej"] = static_cast<double>(pair.b.GetStateMgr().GetStat(LLStateMgr::kTxSREJ));
}
BENCHMARK(BM_LinkPairReliable)
    ->Args({64, 0})
    ->Args({1500, 0})
    ->Args({64, 10000})
    ->Args({1500, 10000})
    ->Args({1500, 50000})
    ->Args({1500, 100000});
