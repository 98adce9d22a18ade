#include "sim/hubsim/HubScpcHost.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "messages/FctRcsMsg.h"
#include "messages/LinkMaintenanceMsg_14_0.h"
#include "messages/SctRcsMsg.h"
#include "messages/TctRcsMsg.h"
#include "sim/hubsim/HubMessage.h"

namespace Corvane {

using namespace FpgaHub;

namespace {

constexpr uint16_t kControlAddressBit = 0x8000;

std::string Trim(const std::string& s)
{
    size_t a = s.find_first_not_of(" \t\r");
    size_t b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

bool ParseSigned(const std::string& text, long long low, long long high, long long* out)
{
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    long long value = strtoll(text.c_str(), &end, 0);
    if (*end || errno || value < low || value > high)
        return false;
    *out = value;
    return true;
}

}  // namespace

bool ScpcHubScenario::Parse(const std::string& text, std::string* error)
{
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::string body = Trim(line.substr(0, line.find('#')));
        if (body.empty())
            continue;
        auto fail = [&] {
            if (error)
                *error = line;
            return false;
        };
        size_t eq = body.find('=');
        if (eq == std::string::npos)
            return fail();
        std::string name = Trim(body.substr(0, eq));
        std::string value = Trim(body.substr(eq + 1));
        if (name == "rx_device" || name == "tx_device") {
            if (value.empty())
                return fail();
            (name == "rx_device" ? rx_device : tx_device) = value;
            continue;
        }
        struct Field {
            const char* name;
            long long low, high;
            std::function<void(long long)> set;
        };
        const Field fields[] = {
            {"did", 0, 0xFFFFFFFFLL, [&](long long v) { did = uint32_t(v); }},
            {"group", 0, 0xFFFF, [&](long long v) { group = uint16_t(v); }},
            {"si_version", 0, 0xFF, [&](long long v) { si_version = uint8_t(v); }},
            {"carrier", 0, 0xFFFF, [&](long long v) { carrier = uint16_t(v); }},
            {"centre_frequency", 0, 0xFFFFFFFFLL,
             [&](long long v) { centre_frequency = uint32_t(v); }},
            {"symbol_rate", 1, 0xFFFFFFFFLL, [&](long long v) { symbol_rate = uint32_t(v); }},
            {"block_size", 0, 2, [&](long long v) { block_size = uint32_t(v); }},
            {"fec", 1, 8, [&](long long v) { fec = uint32_t(v); }},
            {"modulation", 0, 2, [&](long long v) { modulation = uint32_t(v); }},
            {"spread", 0, 16, [&](long long v) { spread = uint32_t(v); }},
            {"hdlc", 0, 0x7FFF, [&](long long v) { hdlc = uint16_t(v); }},
            {"init_power", -2147483648LL, 2147483647LL,
             [&](long long v) { init_power = int32_t(v); }},
            {"max_power", -2147483648LL, 2147483647LL,
             [&](long long v) { max_power = int32_t(v); }},
            {"rf_power", 0, 1, [&](long long v) { rf_power = v != 0; }},
            {"fo", -2147483648LL, 2147483647LL, [&](long long v) { fo = int32_t(v); }},
            {"po", -32768, 32767, [&](long long v) { po = int16_t(v); }},
            {"ucp", 0, 1, [&](long long v) { ucp = v != 0; }},
            {"ncr_start", 0, (1LL << 42) - 1, [&](long long v) { ncr_start = uint64_t(v); }},
        };
        bool known = false;
        for (const Field& f : fields) {
            if (name != f.name)
                continue;
            long long number = 0;
            if (!ParseSigned(value, f.low, f.high, &number) ||
                (name == "spread" && !IsSendableSpread(uint32_t(number))))
                return fail();
            f.set(number);
            known = true;
        }
        if (!known)
            return fail();
    }
    return true;
}

const char* ScpcPhaseName(HubScpcHost::Phase phase)
{
    switch (phase) {
    case HubScpcHost::Phase::kDetecting:
        return "detecting";
    case HubScpcHost::Phase::kInNetwork:
        return "in_network";
    case HubScpcHost::Phase::kSilent:
        return "silent";
    }
    return "?";
}

HubScpcHost::HubScpcHost(HubSim* hub, const ScpcHubScenario& scenario)
    : HubSimRelay(hub->GetHandler()), m_hub(hub), m_scenario(scenario)
{
    m_output = [hub](const HubMessage& m) { return hub->Send(m); };
    hub->SetHandler(this);
}

HubScpcHost::HubScpcHost(Output output, const ScpcHubScenario& scenario)
    : m_output(std::move(output)), m_scenario(scenario)
{}

HubScpcHost::~HubScpcHost()
{
    if (m_hub)
        m_hub->SetHandler(m_next_handler);
}

void HubScpcHost::Start(uint64_t now_ms)
{
    m_started = true;
    m_start_ms = now_ms;
    m_next = 0;
}

void HubScpcHost::Advance(uint64_t now_ms)
{
    if (!m_started)
        return;
    while (m_phase != Phase::kSilent && m_start_ms + uint64_t(m_next) * kPeriodMs <= now_ms)
        PlaySecond(m_next++);
}

int HubScpcHost::UntilNext(uint64_t now_ms) const
{
    if (!m_started || m_phase == Phase::kSilent)
        return -1;
    uint64_t due = m_start_ms + uint64_t(m_next) * kPeriodMs;
    return due <= now_ms ? 0 : int(due - now_ms);
}

uint32_t HubScpcHost::Count(TdmaBurst::Kind kind) const
{
    auto it = m_counts.find(kind);
    return it == m_counts.end() ? 0 : it->second;
}

void HubScpcHost::MoveCarrier(uint32_t centre_frequency)
{
    m_scenario.centre_frequency = centre_frequency;
    m_scenario.si_version = uint8_t(m_scenario.si_version + 1);
}

void HubScpcHost::Broadcast(const std::vector<uint8_t>& message)
{
    if (message.empty())
        return;
    std::vector<uint8_t> packet = HubTdmaHost::BroadcastPacket(message);
    m_output(MakeDeliver(m_scenario.rx_device, packet.data(), packet.size()));
}

void HubScpcHost::PlaySecond(uint32_t n)
{
    SendSiTables(n);
    SendLinkMaintenance(n);
}

void HubScpcHost::SendSiTables(uint32_t n)
{
    const ScpcHubScenario& s = m_scenario;
    SctRcs sct;
    FctRcs fct;
    TctRcs tct;
    for (SiTableHeader* h : std::initializer_list<SiTableHeader*>{&sct, &fct, &tct}) {
        h->SetInrouteGroupId(s.group);
        h->SetVersion(s.si_version);
    }
    // The NCR field: a 33-bit base in 90 kHz units above a 9-bit extension.
    uint64_t ticks = s.ncr_start + uint64_t(n) * kTicksPerSecond;
    uint64_t field = ((ticks / 300) << 9) | (ticks % 300);
    sct.SetNcr(uint32_t(field >> 32), uint32_t(field));
    sct.SetSequenceNumber(uint16_t(n));
    sct.AddId(s.carrier);

    TctRcs::Entry entry;
    entry.upstream_mode_type = TctRcs::kScpc;
    entry.symbol_rate = s.symbol_rate;
    entry.block_size = s.block_size;
    entry.fec = s.fec;
    entry.modulation = s.modulation;
    entry.spread = s.spread;
    tct.FindMatchingEntry(entry);
    const uint8_t timeslot_id = tct.GetEntries().begin()->first;

    FctRcs::Frame frame;
    frame.frame_id = s.carrier;
    frame.centre_frequency = s.centre_frequency;
    frame.timeslot_count = 1;
    frame.entries.push_back({timeslot_id, 0});
    fct.AddFrame(frame);

    SctRcsMsg sct_msg(&sct);
    FctRcsMsg fct_msg(&fct);
    TctRcsMsg tct_msg(&tct);
    Broadcast(Encoded(sct_msg));
    Broadcast(Encoded(fct_msg));
    uint32_t segments = tct_msg.BuildSegments();
    for (uint32_t i = 0; i < segments; ++i) {
        tct_msg.SetSegment(i);
        Broadcast(Encoded(tct_msg));
    }
}

void HubScpcHost::SendLinkMaintenance(uint32_t n)
{
    const ScpcHubScenario& s = m_scenario;
    LinkMaintenanceMsg_14_0 message;
    message.SetSequenceNumber(uint16_t(n));
    message.SetSiVersions(s.si_version, s.si_version, s.si_version);
    message.SetInrouteGroup(s.group);
    message.AddLinkAuthorization(s.did, s.carrier, s.hdlc, s.init_power, s.max_power,
                                 m_phase == Phase::kInNetwork, s.rf_power);
    if (s.ucp)
        message.AddUcpInfo(s.fo, s.po, s.did);
    Broadcast(Encoded(message));
}

void HubScpcHost::OnFrameFromRemote(const RemoteFrame& frame)
{
    TdmaBurst burst;
    if (!frame.tdma && !frame.queue && frame.device == m_scenario.tx_device &&
        HubTdmaHost::DecodeBurst(frame, &burst)) {
        ++m_counts[burst.kind];
        if (burst.kind == TdmaBurst::kKeepAlive && m_phase == Phase::kDetecting &&
            (burst.address & ~kControlAddressBit) == m_scenario.hdlc)
            m_phase = Phase::kInNetwork;
        if (m_listener)
            m_listener(burst);
    }
    HubSimRelay::OnFrameFromRemote(frame);
}

}  // namespace Corvane
