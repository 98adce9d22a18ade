#include "sim/fpga/HubMessage.h"

#include <cstring>

#include "runtime/ByteOrder.h"

namespace Corvane {
namespace FpgaHub {

namespace {

constexpr char kDevicePrefix[] = "/dev/";

// The body lengths a type allows.
struct BodyRule {
    uint8_t type;
    size_t least;
    size_t most;
};
constexpr BodyRule kRules[] = {
    {kDeliver, 1, kMaxPayload},
    {kSignal, 4, 4},
    {kWakeUp, 6, 6},
    {kDrain, 0, 0},
    {kFastPathCounters, 4 * kFastPathWords, 4 * kFastPathWords},
    {kCounter, 4, 4},
    {kScpcWrite, 0, kMaxPayload},
    {kTdmaWrite, kTdmaHeaderBytes + 2, kTdmaHeaderBytes + 2},
    {kTdmaPacket, 0, kMaxPayload},
    {kRefused, 2, 2},
    {kQueueWrite, 0, kMaxPayload},
    {kWakeUpTime, 4, 4},
};

const BodyRule* RuleOf(uint8_t type)
{
    for (const BodyRule& rule : kRules)
        if (rule.type == type)
            return &rule;
    return nullptr;
}

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, strlen(prefix), prefix) == 0;
}

bool IsPathCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
           c == '_' || c == '.' || c == '-';
}

}  // namespace

bool HubMessage::operator==(const HubMessage& o) const
{
    return type == o.type && target == o.target && payload == o.payload && status == o.status &&
           frame == o.frame && window == o.window && depth == o.depth &&
           memcmp(counters, o.counters, sizeof counters) == 0 && value == o.value &&
           packets == o.packets && refused_type == o.refused_type && reason == o.reason;
}

bool IsFromHub(uint8_t type)
{
    return type >= kDeliver && type <= kCounter;
}

bool IsValidTarget(uint8_t type, const std::string& target)
{
    if (target.empty() || target.size() > kMaxTarget || target[0] != '/')
        return false;
    for (char c : target)
        if (!IsPathCharacter(c))
            return false;
    if (target.find("..") != std::string::npos || target.find("//") != std::string::npos)
        return false;
    if (target.back() == '/')
        return false;
    bool device = StartsWith(target, kDevicePrefix) && target.size() > strlen(kDevicePrefix);
    bool counter = StartsWith(target, kCounterRoot) && target.size() > strlen(kCounterRoot);
    if (type == kCounter)
        return counter;
    if (type == kRefused)
        return device || counter;  // names what was refused
    return device;
}

Decoded DecodeHubMessage(const uint8_t* data, size_t length, HubMessage* out)
{
    if (length < 2)
        return Decoded::kTooShort;
    const BodyRule* rule = RuleOf(data[0]);
    if (rule == nullptr)
        return Decoded::kUnknownType;
    size_t target_length = data[1];
    if (target_length == 0 || target_length > kMaxTarget)
        return Decoded::kBadTarget;
    if (length < 2 + target_length)
        return Decoded::kTooShort;
    HubMessage m;
    m.type = data[0];
    m.target.assign(reinterpret_cast<const char*>(data + 2), target_length);
    if (!IsValidTarget(m.type, m.target))
        return Decoded::kBadTarget;
    const uint8_t* body = data + 2 + target_length;
    size_t body_length = length - 2 - target_length;
    if (body_length < rule->least)
        return Decoded::kTooShort;
    if (body_length > rule->most)
        return Decoded::kBadLength;

    switch (m.type) {
    case kSignal:
        m.status = LoadBe32(body);
        break;
    case kWakeUp:
        m.frame = LoadBe16(body);
        m.window = LoadBe16(body + 2);
        m.depth = LoadBe16(body + 4);
        break;
    case kFastPathCounters:
        for (size_t i = 0; i < kFastPathWords; ++i)
            m.counters[i] = LoadBe32(body + 4 * i);
        break;
    case kCounter:
    case kWakeUpTime:
        m.value = LoadBe32(body);
        break;
    case kTdmaWrite:
        m.payload.assign(body, body + kTdmaHeaderBytes);
        m.packets = LoadBe16(body + kTdmaHeaderBytes);
        break;
    case kRefused:
        m.refused_type = body[0];
        m.reason = body[1];
        break;
    case kDrain:
        break;
    default:  // the packet types
        m.payload.assign(body, body + body_length);
        break;
    }
    *out = std::move(m);
    return Decoded::kOk;
}

std::vector<uint8_t> EncodeHubMessage(const HubMessage& m)
{
    const BodyRule* rule = RuleOf(m.type);
    if (rule == nullptr || !IsValidTarget(m.type, m.target))
        return {};
    std::vector<uint8_t> bytes = {m.type, uint8_t(m.target.size())};
    bytes.insert(bytes.end(), m.target.begin(), m.target.end());
    size_t start = bytes.size();
    switch (m.type) {
    case kSignal:
        bytes.resize(start + 4);
        StoreBe32(&bytes[start], m.status);
        break;
    case kWakeUp:
        bytes.resize(start + 6);
        StoreBe16(&bytes[start], m.frame);
        StoreBe16(&bytes[start + 2], m.window);
        StoreBe16(&bytes[start + 4], m.depth);
        break;
    case kFastPathCounters:
        bytes.resize(start + 4 * kFastPathWords);
        for (size_t i = 0; i < kFastPathWords; ++i)
            StoreBe32(&bytes[start + 4 * i], m.counters[i]);
        break;
    case kCounter:
    case kWakeUpTime:
        bytes.resize(start + 4);
        StoreBe32(&bytes[start], m.value);
        break;
    case kTdmaWrite:
        if (m.payload.size() != kTdmaHeaderBytes)
            return {};
        bytes.insert(bytes.end(), m.payload.begin(), m.payload.end());
        bytes.resize(bytes.size() + 2);
        StoreBe16(&bytes[bytes.size() - 2], m.packets);
        break;
    case kRefused:
        bytes.push_back(m.refused_type);
        bytes.push_back(m.reason);
        break;
    case kDrain:
        break;
    default:
        bytes.insert(bytes.end(), m.payload.begin(), m.payload.end());
        break;
    }
    size_t body = bytes.size() - start;
    if (body < rule->least || body > rule->most)
        return {};
    return bytes;
}

const char* DecodedName(Decoded result)
{
    switch (result) {
    case Decoded::kOk:
        return "ok";
    case Decoded::kTooShort:
        return "too short";
    case Decoded::kUnknownType:
        return "unknown type";
    case Decoded::kBadTarget:
        return "bad target";
    case Decoded::kBadLength:
        return "bad length";
    }
    return "?";
}

const char* TypeName(uint8_t type)
{
    switch (type) {
    case kDeliver:
        return "deliver";
    case kSignal:
        return "signal";
    case kWakeUp:
        return "wakeup";
    case kDrain:
        return "drain";
    case kFastPathCounters:
        return "fpcounters";
    case kCounter:
        return "counter";
    case kScpcWrite:
        return "scpc";
    case kTdmaWrite:
        return "tdma";
    case kTdmaPacket:
        return "packet";
    case kRefused:
        return "refused";
    case kQueueWrite:
        return "queue";
    case kWakeUpTime:
        return "wakeuptime";
    default:
        return "unknown";
    }
}

const char* RefusalName(uint8_t reason)
{
    switch (reason) {
    case kRefusedMalformed:
        return "malformed";
    case kRefusedUnexpected:
        return "unexpected";
    case kNoSuchDevice:
        return "no-such-device";
    case kDeviceClosed:
        return "device-closed";
    case kNoDescriptor:
        return "no-descriptor";
    case kCounterFailed:
        return "counter-failed";
    default:
        return "unknown";
    }
}

HubMessage MakeDeliver(const std::string& device, const uint8_t* data, size_t length)
{
    HubMessage m;
    m.type = kDeliver;
    m.target = device;
    m.payload.assign(data, data + length);
    return m;
}

HubMessage MakeSignal(const std::string& device, uint32_t status)
{
    HubMessage m;
    m.type = kSignal;
    m.target = device;
    m.status = status;
    return m;
}

HubMessage MakeWakeUp(const std::string& device, uint16_t frame, uint16_t window, uint16_t depth)
{
    HubMessage m;
    m.type = kWakeUp;
    m.target = device;
    m.frame = frame;
    m.window = window;
    m.depth = depth;
    return m;
}

HubMessage MakeDrain(const std::string& device)
{
    HubMessage m;
    m.type = kDrain;
    m.target = device;
    return m;
}

HubMessage MakeCounter(const std::string& path, uint32_t value)
{
    HubMessage m;
    m.type = kCounter;
    m.target = path;
    m.value = value;
    return m;
}

HubMessage MakeWakeUpTime(const std::string& device, uint32_t ms)
{
    HubMessage m;
    m.type = kWakeUpTime;
    m.target = device;
    m.value = ms;
    return m;
}

}  // namespace FpgaHub
}  // namespace Corvane
