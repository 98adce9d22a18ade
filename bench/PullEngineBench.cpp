// The pull engine's pull path: one PullDown over 1 to 256 pull layers, each VR above it
// holding a buffer ready; the pull names a VR in turn, so the engine's own-VR path and
// the bookkeeping of the active list are measured.   build/bench/sorvik_bench
// --benchmark_filter=PullDown
#include <benchmark/benchmark.h>

#include <string>

#include "config/Options.h"
#include "messages/MssgBuf.h"
#include "qos/OpportunisticSending.h"
#include "qos/PullEngine.h"
#include "runtime/Timer.h"

using namespace Corvane;

namespace {

class QuietTimers : public Timer::Manager {
public:
    QuietTimers() : Manager("bench", 2) {}
    bool Reschedule() override { return true; }
};

// Hands out the same buffer to every pull; the benchmark gives it back at once.
class Ready : public Protocol {
public:
    Ready() : Protocol(string("ready")), m_buf(MssgBuf::Allocate("bench", 128))
    {
        m_buf->AddTrailer(100);
    }
    ~Ready() override { MssgBuf::Release(m_buf, "bench"); }
    MssgBuf* PullDown(PullRequest*) override { return m_buf; }

private:
    MssgBuf* m_buf;
};

}  // namespace

static void BM_PullDown(benchmark::State& state)
{
    const int layers = static_cast<int>(state.range(0));
    QuietTimers timers;
    OpportunisticSending::Manager manager("bench");
    QoS::PullEngine engine(&manager);
    Ready ready;
    engine.SetManager(&timers);
    engine.SetUpper(&ready);
    std::string text;
    for (int vr = 0; vr < layers; ++vr)
        text += "[UPSTREAM_VR_" + std::to_string(vr) + "]\nvirtual_remote_id = " +
                std::to_string(vr) + "\n";
    Options options;
    options.Parse(text.c_str(), true);
    engine.Reload(&options, "UPSTREAM_VR", "UPSTREAM_PR_QOS");
    engine.SetDefaultVR(0);
    engine.SetMaxSlots(100);
    int vr = 0;
    for (auto _ : state) {
        PullRequest request = PullRequest::ForVr(static_cast<uint16_t>(vr));
        benchmark::DoNotOptimize(engine.PullDown(&request));
        if (++vr == layers)
            vr = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PullDown)->Arg(1)->Arg(16)->Arg(256);
