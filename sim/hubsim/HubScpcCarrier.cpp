#include "sim/hubsim/HubScpcCarrier.h"

#include "sim/hubsim/HubTdmaHost.h"

namespace Corvane {

using namespace FpgaHub;

namespace {

struct CodeRate {
    uint32_t numerator, denominator;
};

// By FEC 1 .. 8.
constexpr CodeRate kCodeRates[] = {{1, 3}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}};

}  // namespace

uint64_t HubScpcCarrier::RateBps(const ScpcHubScenario& scenario)
{
    if (scenario.fec < 1 || scenario.fec > 8 || scenario.modulation > 2)
        return 0;  // the scenario refuses these
    const CodeRate& code = kCodeRates[scenario.fec - 1];
    const uint64_t bits_per_symbol = scenario.modulation + 1;
    return uint64_t(scenario.symbol_rate) * bits_per_symbol * code.numerator / code.denominator;
}

HubScpcCarrier::HubScpcCarrier(HubSim* hub, const ScpcHubScenario& scenario, Clock clock)
    : HubScpcCarrier(
          hub->GetHandler(),
          [hub](const std::string& device) {
              if (hub->AutoDrain())
                  hub->Send(MakeDrain(device));
          },
          scenario, std::move(clock))
{
    m_hub = hub;
    hub->SetHandler(this);
    hub->HoldDrains(m_device);
}

HubScpcCarrier::HubScpcCarrier(HubSimHandler* next, Drain drain, const ScpcHubScenario& scenario,
                               Clock clock)
    : HubSimRelay(next),
      m_drain(std::move(drain)),
      m_device(scenario.tx_device),
      m_clock(std::move(clock)),
      m_line(0, RateBps(scenario))
{}

HubScpcCarrier::~HubScpcCarrier()
{
    if (m_hub) {
        m_hub->HoldDrains("");
        m_hub->SetHandler(m_next_handler);
    }
}

void HubScpcCarrier::Advance(uint64_t now_ms)
{
    m_line.TakeDue(now_ms, [this](const std::vector<uint8_t>& bytes) {
        RemoteFrame frame;
        frame.device = m_device;
        frame.bytes = bytes;
        HubSimRelay::OnFrameFromRemote(frame);
    });
    if (m_undrained && m_line.Waiting() == 0) {
        m_undrained = false;
        m_drain(m_device);
    }
}

int HubScpcCarrier::UntilNext(uint64_t now_ms) const
{
    if (m_undrained && m_line.Waiting() == 0)
        return 0;
    return m_line.UntilNext(now_ms);
}

void HubScpcCarrier::OnFrameFromRemote(const RemoteFrame& frame)
{
    if (frame.tdma || frame.queue || frame.device != m_device) {
        HubSimRelay::OnFrameFromRemote(frame);
        return;
    }
    // The carrier sends the write from its demand word on; the whole write goes on.
    const size_t header = HubTdmaHost::kTransmitHeader;
    const size_t sent = frame.bytes.size() > header ? frame.bytes.size() - header : 0;
    m_line.Send(m_clock(), frame.bytes.data(), frame.bytes.size(), sent);
    m_undrained = true;
}

}  // namespace Corvane
