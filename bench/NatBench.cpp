// NAT layer: the outbound path of an established TCP flow (session lookup, rewrite, two
// checksums) with 1, 100 and 2000 live sessions; the flow measured is the oldest, so the
// newest-first walk passes every other session.
#include <benchmark/benchmark.h>

#include <cstring>

#include "messages/MssgBuf.h"
#include "net/ConfigReaders.h"
#include "net/NATLayer.h"
#include "runtime/ByteOrder.h"
#include "runtime/PacketHeader.h"
#include "runtime/Timer.h"

using namespace Corvane;

namespace {

class Sink : public ::Protocol {
public:
    Sink() : Protocol(string("sink", false)) {}
    bool PushDown(MssgBuf*) override { return true; }  // the bench reuses the buffer
};

class NoTimers : public Timer::Manager {
public:
    NoTimers() : Manager("bench", 2) {}
    bool Reschedule() override { return true; }
};

void Fill(MssgBuf* buf, uint16_t sport)
{
    buf->ResetHeadroom();
    buf->m_length = 0;
    uint8_t* b = buf->AddTrailer(4 + 40 + 64);
    memset(b, 0, 4 + 40 + 64);
    StoreBe16(b, 1);
    StoreBe16(b + 2, 0x0800);
    uint8_t* ip = b + 4;
    ip[0] = 0x45;
    StoreBe16(ip + 2, 40 + 64);
    ip[8] = 64;
    ip[9] = 6;
    StoreBe32(ip + 12, 0xC0A8000A);
    StoreBe32(ip + 16, 0x0A010102);
    StoreBe16(ip + 20, sport);
    StoreBe16(ip + 22, 80);
    ip[32] = 0x50;
    ip[33] = 0x10;
}

void NatPushDown(benchmark::State& state)
{
    Config::VLANInterface addresses;
    Config::NATInterface settings;
    Config::RuleList rules;
    addresses.SetAddress(1, IpAddr(0x0A010101u));
    settings.SetEnabled(1, true);
    settings.SetIdleTimeout(1, 3600000);
    settings.SetCloseTimeout(1, 30000);
    NoTimers timers;
    NAT::Layer nat(&addresses, &settings, &rules);
    Sink sink;
    nat.SetLower(&sink);
    nat.SetManager(&timers);
    nat.Reload(nullptr);
    MssgBuf* buf = MssgBuf::Allocate("bench", MssgBuf::kDefaultHeadroom);
    for (int i = 0; i < state.range(0); ++i) {
        Fill(buf, uint16_t(1000 + i));
        nat.PushDown(buf);
    }
    for (auto _ : state) {
        Fill(buf, 1000);
        nat.PushDown(buf);
    }
    MssgBuf::Release(buf, "bench");
}
BENCHMARK(NatPushDown)->Arg(1)->Arg(100)->Arg(2000);

}  // namespace
