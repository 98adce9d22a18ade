// Figures for the packet classifier: one packet through the compiled decision tree against
// the same rules tested one by one, at 1, 16 and 126 rules (filters on VLAN ids, service
// rules on TCP destination ports).
#include <benchmark/benchmark.h>

#include <string>

#include "config/Options.h"
#include "messages/MssgBuf.h"
#include "qos/classifier/DTClassifier.h"
#include "qos/classifier/test/LinearModel.h"
#include "qos/classifier/test/TestPackets.h"
#include "runtime/Print.h"

using namespace Corvane;

namespace {

int Quiet(const char*, va_list)
{
    return 0;
}
int QuietLevel(int, const char*, va_list)
{
    return 0;
}

// rules: up to 63 service rules, the rest Accept filters.
std::string RulesText(int rules)
{
    const int services = rules < 63 ? rules : 63;
    const int filters = rules - services;
    std::string text = "[SERVICE_LEVEL_A]\nservice_level_id = 1\n";
    for (int n = 1; n <= filters; ++n)
        text += "[FILTER_RULE_" + std::to_string(n) + "]\nallow = 1\nVLAN_ID = EQUAL " +
                std::to_string(n) + "\n";
    for (int n = 1; n <= services; ++n)
        text += "[RULE_" + std::to_string(n) +
                "]\nservice_level = 1\nPROTOCOL = EQUAL 6\nDEST_PORT = EQUAL " +
                std::to_string(100 * n) + "-" + std::to_string(100 * n + 49) + "\n";
    return text;
}

struct Setup {
    explicit Setup(int rules)
    {
        static bool grown = MssgBuf::grow(MssgBuf::kInitialBlock);
        benchmark::DoNotOptimize(grown);
        SetPrintHook(Quiet);
        SetPrintLevelHook(QuietLevel);
        options.Parse(RulesText(rules).c_str(), true);
        classifier.Reload(&options);
        model.Load(&options);
        Ipv4Fields f;
        f.protocol = 6;
        f.tag = static_cast<uint16_t>(rules > 63 ? 40 : 0);
        f.dport = static_cast<uint16_t>(rules >= 16 ? 1620 : 100);  // matched by a late rule
        packet.reset(new TestBuffer(Ipv4Packet(f)));
    }
    Options options;
    DTClassifier classifier;
    LinearModel model;
    std::unique_ptr<TestBuffer> packet;
};

void BM_ClassifyTree(benchmark::State& state)
{
    Setup setup(static_cast<int>(state.range(0)));
    int carrier = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(setup.classifier.Classify(setup.packet->get(), &carrier));
}
BENCHMARK(BM_ClassifyTree)->Arg(1)->Arg(16)->Arg(126);

void BM_ClassifyLinear(benchmark::State& state)
{
    Setup setup(static_cast<int>(state.range(0)));
    int carrier = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            setup.model.Classify(setup.classifier, setup.packet->get(), &carrier));
}
BENCHMARK(BM_ClassifyLinear)->Arg(1)->Arg(16)->Arg(126);

}  // namespace
