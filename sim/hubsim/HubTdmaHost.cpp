#include "sim/hubsim/HubTdmaHost.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "messages/FctRcsMsg.h"
#include "messages/IGrpTimePlanMsg_9_0.h"
#include "messages/OOB_InfoMsg.h"
#include "messages/SctRcsMsg.h"
#include "messages/TctRcsMsg.h"
#include "runtime/ByteOrder.h"
#include "sim/hubsim/HubMessage.h"

namespace Corvane {

using namespace FpgaHub;

namespace {

// The FPGA's expected BTP sequence number.
constexpr char kExpectedSeqPath[] = "/proc/fpga/pci/btp/expected-seq-num";

constexpr uint16_t kBroadcastAddress = 0x7FFF;
constexpr uint32_t kBroadcastControl = 0x7FFC0000;
constexpr uint16_t kControlAddressBit = 0x8000;
constexpr uint32_t kDemandBytes = 2;
constexpr uint32_t kControlHeaderBytes = 6;
constexpr uint32_t kFramesPerSecond = 1000 / HubTdmaHost::kFrameMs;

struct ControlCode {
    uint16_t code;
    TdmaBurst::Kind kind;
};
constexpr ControlCode kControlCodes[] = {
    {0x7FF8, TdmaBurst::kKeepAlive},
    {0x7FF4, TdmaBurst::kAcqResponse},
    {0x7FD4, TdmaBurst::kSync},
    {0x7FD8, TdmaBurst::kAcm},
};

// The NCR field of an SCT for a clock in 27 MHz ticks: a 33-bit base in 90 kHz units above a
// 9-bit extension.
void SetNcrTicks(SctRcs& sct, uint64_t ticks)
{
    uint64_t field = ((ticks / 300) << 9) | (ticks % 300);
    sct.SetNcr(uint32_t(field >> 32), uint32_t(field));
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

bool IsSendableSpread(uint32_t spread)
{
    return spread == 0 || (spread >= 2 && spread <= 16 && (spread & (spread - 1)) == 0);
}

TdmaHubScenario::TdmaHubScenario()
{
    timeslot.id = 0;
    timeslot.symbol_rate = 2000000;
    timeslot.timeslot_duration = 1125000;
    timeslot.upstream_mode_type = TctRcs::kTdma;
    timeslot.block_size = 0;
    timeslot.fec = 1;
    timeslot.modulation = 0;
    timeslot.spread = 0;
}

bool TdmaHubScenario::Parse(const std::string& text, std::string* error)
{
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        size_t hash = line.find('#');
        std::string body = hash == std::string::npos ? line : line.substr(0, hash);
        size_t eq = body.find('=');
        auto trim = [](std::string s) {
            size_t a = s.find_first_not_of(" \t\r");
            size_t b = s.find_last_not_of(" \t\r");
            return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
        };
        if (trim(body).empty())
            continue;
        auto fail = [&] {
            if (error)
                *error = line;
            return false;
        };
        if (eq == std::string::npos)
            return fail();
        std::string name = trim(body.substr(0, eq));
        std::string value = trim(body.substr(eq + 1));
        if (name == "rx_device" || name == "sof_device" || name == "tx_device") {
            if (value.empty())
                return fail();
            (name == "rx_device"    ? rx_device
             : name == "sof_device" ? sof_device
                                    : tx_device) = value;
            continue;
        }
        struct Field {
            const char* name;
            long long low, high;
            std::function<void(long long)> set;
        };
        const Field fields[] = {
            {"did", 0, 0xFFFFFFFFLL, [&](long long v) { did = uint32_t(v); }},
            {"group", 0, 0xFFFF, [&](long long v) { group = uint32_t(v); }},
            {"si_version", 0, 0xFF, [&](long long v) { si_version = uint8_t(v); }},
            {"frame_id", 0, 0xFFFF, [&](long long v) { frame_id = uint16_t(v); }},
            {"timeslots", 1, 2048, [&](long long v) { timeslots = uint16_t(v); }},
            {"symbol_rate", 1, 0xFFFFFFFFLL,
             [&](long long v) { timeslot.symbol_rate = uint32_t(v); }},
            {"timeslot_duration", 0, 0xFFFFFFFFLL,
             [&](long long v) { timeslot.timeslot_duration = uint32_t(v); }},
            {"block_size", 0, 3, [&](long long v) { timeslot.block_size = uint32_t(v); }},
            {"fec", 1, 8, [&](long long v) { timeslot.fec = uint32_t(v); }},
            {"modulation", 0, 8, [&](long long v) { timeslot.modulation = uint32_t(v); }},
            {"spread", 0, 16, [&](long long v) { timeslot.spread = uint32_t(v); }},
            {"burst_offset", 0, 0xFFFFFF,
             [&](long long v) { timeslot.burst_offset = uint32_t(v); }},
            {"hdlc", 0, 0x7FFF, [&](long long v) { hdlc = uint16_t(v); }},
            {"vr_low", 0, 0xFFFF, [&](long long v) { vr_low = uint16_t(v); }},
            {"vr_high", 0, 0xFFFF, [&](long long v) { vr_high = uint16_t(v); }},
            {"vr_assigned", 0, 0xFFFF, [&](long long v) { vr_assigned = uint16_t(v); }},
            {"po", -32768, 32767, [&](long long v) { po = int16_t(v); }},
            {"nc", 0, 0xFFFF, [&](long long v) { nc = uint16_t(v); }},
            {"to", -2147483648LL, 2147483647LL, [&](long long v) { to = int32_t(v); }},
            {"fo", -2147483648LL, 2147483647LL, [&](long long v) { fo = int32_t(v); }},
            {"ncr_start", 0, (1LL << 42) - 1, [&](long long v) { ncr_start = uint64_t(v); }},
            {"acq_burst_offset", 0, 0xFFFFFF, [&](long long v) { acq_burst_offset = uint32_t(v); }},
            {"acq_frame_id", 0, 0xFFFF, [&](long long v) { acq_frame_id = uint16_t(v); }},
            {"burst_payload", 8, 1756, [&](long long v) { burst_payload = uint32_t(v); }},
            {"frequency", 0, 0xFFFFFFFFLL, [&](long long v) { frequency = uint32_t(v); }},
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

const char* TdmaBurstKindName(TdmaBurst::Kind kind)
{
    switch (kind) {
    case TdmaBurst::kKeepAlive:
        return "keepalive";
    case TdmaBurst::kAcqResponse:
        return "acq";
    case TdmaBurst::kSync:
        return "sync";
    case TdmaBurst::kAcm:
        return "acm";
    case TdmaBurst::kLink:
        return "link";
    }
    return "?";
}

HubTdmaHost::HubTdmaHost(HubSim* hub, const TdmaHubScenario& scenario)
    : HubSimRelay(hub->GetHandler()), m_hub(hub), m_scenario(scenario)
{
    m_output = [hub](const HubMessage& m) { return hub->Send(m); };
    hub->SetHandler(this);
}

HubTdmaHost::HubTdmaHost(Output output, const TdmaHubScenario& scenario)
    : m_output(std::move(output)), m_scenario(scenario)
{}

HubTdmaHost::~HubTdmaHost()
{
    if (m_hub)
        m_hub->SetHandler(m_next_handler);
}

void HubTdmaHost::Start(uint64_t now_ms)
{
    m_started = true;
    m_start_ms = now_ms;
    m_next_frame = m_next_window = 0;
}

uint32_t HubTdmaHost::WindowOffsetMs(uint32_t window) const
{
    return m_frame_wake_up_ms ? window * m_frame_wake_up_ms : window * kFrameMs / kWindows;
}

uint64_t HubTdmaHost::WindowDue() const
{
    return m_start_ms + uint64_t(m_next_frame) * kFrameMs + WindowOffsetMs(m_next_window);
}

void HubTdmaHost::Advance(uint64_t now_ms)
{
    if (!m_started)
        return;
    while (m_phase != Phase::kSilent && WindowDue() <= now_ms) {
        PlayWindow();
        if (++m_next_window >= m_frame_windows) {
            ++m_next_frame;
            m_next_window = 0;
        }
    }
}

void HubTdmaHost::Speak(uint64_t now_ms)
{
    if (!m_started || m_phase != Phase::kSilent)
        return;
    m_phase = Phase::kAcquiring;
    uint64_t elapsed = now_ms > m_start_ms ? now_ms - m_start_ms : 0;
    uint32_t frame = uint32_t(elapsed / kFrameMs) + 1;
    if (frame > m_next_frame) {
        m_next_frame = frame;
        m_next_window = 0;
    }
}

int HubTdmaHost::UntilNextFrame(uint64_t now_ms) const
{
    if (!m_started || m_phase == Phase::kSilent)
        return -1;
    uint64_t due = WindowDue();
    return due <= now_ms ? 0 : int(due - now_ms);
}

void HubTdmaHost::OnBurstsScheduled()
{
    m_burst_frame = m_next_frame;
}

void HubTdmaHost::OnWakeUpTime(const std::string& device, uint32_t ms)
{
    if (device == m_scenario.tx_device)
        m_wake_up_ms = ms;
    HubSimRelay::OnWakeUpTime(device, ms);
}

uint32_t HubTdmaHost::Count(TdmaBurst::Kind kind) const
{
    auto it = m_counts.find(kind);
    return it == m_counts.end() ? 0 : it->second;
}

std::vector<uint8_t> HubTdmaHost::BroadcastPacket(const std::vector<uint8_t>& message)
{
    std::vector<uint8_t> packet(kControlHeaderBytes + message.size());
    StoreBe16(packet.data(), kBroadcastAddress);
    StoreBe32(packet.data() + 2, kBroadcastControl);
    if (!message.empty())
        memcpy(packet.data() + kControlHeaderBytes, message.data(), message.size());
    return packet;
}

void HubTdmaHost::Broadcast(const std::vector<uint8_t>& message)
{
    if (message.empty())
        return;
    std::vector<uint8_t> packet = BroadcastPacket(message);
    m_output(MakeDeliver(m_scenario.rx_device, packet.data(), packet.size()));
}

void HubTdmaHost::PlayWindow()
{
    const uint32_t k = m_next_frame;
    if (m_next_window == 0) {
        // The wake-up time the driver asked for holds from this frame's start on.
        m_frame_wake_up_ms = m_wake_up_ms;
        m_frame_windows = m_wake_up_ms == 0          ? kWindows
                          : m_wake_up_ms >= kFrameMs ? 1
                                                     : (kFrameMs + m_wake_up_ms - 1) / m_wake_up_ms;
        if (m_phase == Phase::kInNetwork && k > m_burst_frame + kLostFrames)
            m_phase = Phase::kAcquiring;
        if (k % kFramesPerSecond == 0)
            SendSiTables(k);
        SendTimeplan(uint16_t(k + 1));
        m_output(MakeSignal(m_scenario.sof_device, 0));
    }
    m_output(MakeWakeUp(m_scenario.tx_device, uint16_t(k & 15), uint16_t(m_next_window), 0));
}

void HubTdmaHost::SendSiTables(uint32_t k)
{
    const TdmaHubScenario& s = m_scenario;
    SctRcs sct;
    FctRcs fct;
    TctRcs tct;
    for (SiTableHeader* h : std::initializer_list<SiTableHeader*>{&sct, &fct, &tct}) {
        h->SetInrouteGroupId(s.group);
        h->SetVersion(s.si_version);
    }
    SetNcrTicks(sct, s.ncr_start + uint64_t(k) * kFrameTicks);
    sct.SetSequenceNumber(uint16_t(k));
    sct.SetInrouteDuration(uint32_t(kFrameTicks));
    sct.AddId(s.frame_id);

    TctRcs::Entry entry = s.timeslot;
    tct.FindMatchingEntry(entry);
    const uint8_t timeslot_id = tct.GetEntries().begin()->first;

    FctRcs::Frame frame;
    frame.frame_id = s.frame_id;
    frame.duration = uint32_t(kFrameTicks);
    frame.timeslot_count = s.timeslots;
    frame.entries.push_back({timeslot_id, uint16_t(s.timeslots - 1)});
    fct.AddFrame(frame);
    if (s.acq_burst_offset != 0 && s.acq_frame_id != s.frame_id) {
        TctRcs::Entry acq = s.timeslot;
        acq.upstream_mode_type = TctRcs::kAcq;
        acq.burst_offset = s.acq_burst_offset;
        const int acq_id = tct.FindMatchingEntry(acq);
        FctRcs::Frame acq_frame;
        acq_frame.frame_id = s.acq_frame_id;
        acq_frame.duration = uint32_t(kFrameTicks);
        acq_frame.timeslot_count = 1;
        acq_frame.entries.push_back({uint8_t(acq_id), 0});
        fct.AddFrame(acq_frame);
        sct.AddId(s.acq_frame_id);
    }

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

    OOB_InfoMsg info;
    info.SetNetworkId(int32_t(s.group));
    info.SetReferenceInroute(s.frame_id);
    Broadcast(Encoded(info));
}

void HubTdmaHost::SendTimeplan(uint16_t sequence)
{
    // The remote's FPGA learns each plan's number from the outroute as the plan arrives;
    // here the board's file says so just before the plan is delivered.
    m_output(MakeCounter(kExpectedSeqPath, sequence));
    const TdmaHubScenario& s = m_scenario;
    IGrpTimePlanMsg_9_0 plan;
    plan.Reset(sequence);
    plan.SetSiVersions(s.si_version, s.si_version, s.si_version);
    plan.SetSuperframeId(uint16_t(s.group));
    plan.SetFrameId(s.frame_id);
    uint16_t last = uint16_t(s.timeslots - 1);
    plan.SetSlotRange(0, last);
    bool acquiring = m_phase == Phase::kAcquiring;
    if (acquiring)
        plan.SetHdlcMap(s.did, s.hdlc, s.vr_low, s.vr_high, s.vr_assigned);
    plan.SetFlags(acquiring ? kAcquireFlags : kNetworkFlags);
    plan.AddUcpEntry(s.hdlc, s.po, s.nc, s.to, s.fo);
    uint16_t owner = acquiring ? 0 : s.vr_assigned;
    for (uint32_t slot = 0; slot <= last; ++slot)
        plan.SetSlot(slot, owner, owner);
    Broadcast(Encoded(plan));
}

bool HubTdmaHost::DecodeBurst(const RemoteFrame& frame, TdmaBurst* burst, size_t usable)
{
    const std::vector<uint8_t>& b = frame.bytes;
    if (b.size() < kTransmitHeader + kDemandBytes + kControlHeaderBytes)
        return false;
    TdmaBurst out;
    out.device = frame.device;
    out.queue = frame.queue;
    const uint8_t* p = b.data() + kTransmitHeader;
    out.demand = LoadBe16(p);
    out.address = LoadBe16(p + kDemandBytes);
    out.control = LoadBe32(p + kDemandBytes + 2);
    const uint8_t* end = b.data() + b.size();
    if (usable >= kDemandBytes + kControlHeaderBytes && size_t(end - p) > usable)
        end = p + usable;
    out.bytes.assign(p + kDemandBytes, end);
    out.kind = TdmaBurst::kLink;
    if (out.address & kControlAddressBit)
        for (const ControlCode& c : kControlCodes)
            if (uint16_t(out.control >> 16) == c.code)
                out.kind = c.kind;
    *burst = std::move(out);
    return true;
}

void HubTdmaHost::OnFrameFromRemote(const RemoteFrame& frame)
{
    TdmaBurst burst;
    if ((frame.tdma || frame.queue) && DecodeBurst(frame, &burst, m_scenario.burst_payload)) {
        ++m_counts[burst.kind];
        m_burst_frame = m_next_frame;
        if (burst.kind == TdmaBurst::kAcqResponse && m_phase == Phase::kAcquiring &&
            (burst.address & ~kControlAddressBit) == m_scenario.hdlc)
            m_phase = Phase::kInNetwork;
        if (m_listener)
            m_listener(burst);
    }
    HubSimRelay::OnFrameFromRemote(frame);
}

}  // namespace Corvane
