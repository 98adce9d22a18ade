// The distributor's transmit path: one packet pushed into a chopping remote distributor
// and pulled out again as segments of the payload size, for packet sizes 64 and 1500,
// 1, 8 and 32 service levels (packets spread over them in turn) and payload sizes 100 and
// 1500.   build/bench/sorvik_bench --benchmark_filter=Distributor
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "config/Options.h"
#include "messages/MssgBuf.h"
#include "qos/core/DistributorCore.h"
#include "qos/core/PacketIdMgr.h"
#include "runtime/Timer.h"

using namespace Corvane;
using namespace Corvane::QoS::Distributor;

namespace {

class QuietManager : public Timer::Manager {
public:
    QuietManager() : Manager("bench", 2) {}
    bool Reschedule() override { return true; }
};

}  // namespace

static void BM_DistributorPushPull(benchmark::State& state)
{
    static bool grown = MssgBuf::grow(MssgBuf::kInitialBlock);
    benchmark::DoNotOptimize(grown);
    const uint32_t packet = static_cast<uint32_t>(state.range(0));
    const int levels = static_cast<int>(state.range(1));
    const uint32_t payload = static_cast<uint32_t>(state.range(2));

    std::string text = "[UPSTREAM_VR_1]\nvirtual_remote_id = 1\n";
    for (int i = 0; i < levels; ++i)
        text += "[SERVICE_LEVEL_" + std::to_string(i) +
                "]\nvirtual_remote_id = 1\nservice_level_id = " + std::to_string(i) + "\n";
    Options options;
    options.Parse(text.c_str(), true);
    QuietManager timers;
    PacketIdMgr ids;
    Core core(&ids, Core::kRemoteDistributor, 1, false);
    core.SetTimerManager(&timers);
    core.Reload(&options);
    core.SetPayloadSize(payload);

    uint32_t now = 1000;
    uint32_t level = 0;
    int64_t segments = 0;
    for (auto _ : state) {
        MssgBuf* buf = MssgBuf::Allocate("bench", MssgBuf::kDefaultHeadroom);
        memset(buf->AddTrailer(packet), 0x5A, packet);
        buf->m_key = level;
        level = (level + 1) % static_cast<uint32_t>(levels);
        core.PushDown(buf);
        // Time out the partial buffer so that the packet leaves whole.
        for (ServiceLevel* sl : core.GetActiveServiceLevels())
            if (Chopper* chopper = sl->FindChopper(0))
                chopper->OnTimeout(now);
        while (MssgBuf* out = core.PullDown(nullptr)) {
            ++segments;
            MssgBuf::Release(out, "bench");
        }
        core.Tick(now += 100);
    }
    state.counters["segments/packet"] =
        benchmark::Counter(static_cast<double>(segments) / static_cast<double>(state.iterations()));
    core.SetTimerManager(nullptr);
}
BENCHMARK(BM_DistributorPushPull)
    ->ArgNames({"bytes", "levels", "payload"})
    ->ArgsProduct({{64, 1500}, {1, 8, 32}, {100, 1500}});
