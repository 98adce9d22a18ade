// Reliable link frames per second through two Link::Layers back to back (the pair of the
// link tests): each iteration is one millisecond tick of the fake clock, in which the wire
// pulls each side four times and carries the frames over. Items are reliable packets handed
// up in order at the far end. Arguments: payload bytes, frames lost per million. Buffers
// come from the pool only; the wire keeps its frames in an array reserved once.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "config/Options.h"
#include "link/core/LLStateMgr.h"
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

// Goodput of one reliable stream across the lossy wire as shares: of the loss-free rate (one
// frame per pull, pulls_per_tick a millisecond) and of ideal selective repeat, which loses
// only the frames the wire drops, (1 - loss) of the loss-free rate. The wire drops frames of
// both directions alike: new I-frames, resent ones, SREJ and RR frames. "stalled" is the
// share of ticks that end with the sender's window full; "srej_timeouts" counts the
// receiver's "LL SREJ Retransmit" expiries, each a wait of ll_srej_retransmit_timeout_msec
// for an SREJ that nothing else repeats. A fixed number of ticks (200 s of
// the wire) keeps the figures the same from run to run. Arguments: frames lost per million,
// and a set of link options that both ends load as the hub's pushed options (kOptionSets).
namespace {
struct OptionSet {
    const char* label;
    const char* key;
    const char* value;
    const char* key2;
    const char* value2;
};
const OptionSet kOptionSets[] = {
    {"defaults", nullptr, nullptr, nullptr, nullptr},
    {"ll_srej_retransmit_timeout_msec=100", "ll_srej_retransmit_timeout_msec", "100", nullptr,
     nullptr},
    {"ll_max_consec_srej_count=1", "ll_max_consec_srej_count", "1", nullptr, nullptr},
    {"ll_max_oos_track_holes=ll_max_rx_srej_holes=20", "ll_max_oos_track_holes", "20",
     "ll_max_rx_srej_holes", "20"},
    {"ll_max_oos_track_holes=ll_max_rx_srej_holes=30", "ll_max_oos_track_holes", "30",
     "ll_max_rx_srej_holes", "30"},
    {"ll_max_oos_track_holes=ll_max_rx_srej_holes=100", "ll_max_oos_track_holes", "100",
     "ll_max_rx_srej_holes", "100"},
    // The receiver tracks 30 holes but the sender takes only 10 records of each SREJ.
    {"ll_max_oos_track_holes=30", "ll_max_oos_track_holes", "30", nullptr, nullptr},
};
}  // namespace

static void BM_LinkPairGoodput(benchmark::State& state)
{
    static bool grown = MssgBuf::grow(MssgBuf::kInitialBlock);
    benchmark::DoNotOptimize(grown);
    const OptionSet& set = kOptionSets[state.range(1)];
    LinkPair pair(1);
    pair.track_unreliable = false;
    pair.top_a.payload = pair.top_b.payload = 1500;
    Options options;
    if (set.key)
        options.SetValue("LL", set.key, set.value);
    if (set.key2)
        options.SetValue("LL", set.key2, set.value2);
    pair.a.OnOptions(options);
    pair.b.OnOptions(options);
    pair.RunUntil([&pair] { return pair.BothEstablished(); }, 10000);
    const double loss = static_cast<double>(state.range(0)) / 1e6;
    pair.loss_ppm = static_cast<uint32_t>(state.range(0));
    pair.top_a.reliable_total = UINT32_MAX;
    const LLStateMgr::Session& sender = pair.a.GetStateMgr().GetSession();
    const uint32_t before = pair.top_b.reliable_received;
    const long timeouts_before = pair.b.GetStateMgr().GetStat(LLStateMgr::kSrejRetransmitTimeouts);
    uint64_t stalled = 0;
    for (auto _ : state) {
        pair.Tick();
        if (!Seq::Within(sender.vs, sender.va, sender.tx_edge))
            ++stalled;
    }
    const uint32_t delivered = pair.top_b.reliable_received - before;
    const double ticks = static_cast<double>(state.iterations());
    const double per_ms = static_cast<double>(delivered) / ticks;
    state.SetLabel(set.label);
    state.counters["errors"] = pair.top_b.errors;
    state.counters["per_ms"] = per_ms;
    state.counters["of_lossfree"] = per_ms / pair.pulls_per_tick;
    state.counters["of_ideal"] = per_ms / (pair.pulls_per_tick * (1.0 - loss));
    state.counters["stalled"] = static_cast<double>(stalled) / ticks;
    state.counters["srej_timeouts"] = static_cast<double>(
        pair.b.GetStateMgr().GetStat(LLStateMgr::kSrejRetransmitTimeouts) - timeouts_before);
}
BENCHMARK(BM_LinkPairGoodput)
    ->Args({0, 0})
    ->ArgsProduct({{10000, 50000, 100000}, {0, 1, 2, 3, 4, 5, 6}})
    ->Iterations(200000);
