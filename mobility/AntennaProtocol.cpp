#include "mobility/AntennaProtocol.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "messages/MssgBuf.h"
#include "mobility/AntennaClientManager.h"
#include "runtime/Print.h"
#include "runtime/stream/StreamClient.h"

namespace Corvane {
namespace Mobility {

namespace {

const char kRxOwner[] = "tcp_socket";

}  // namespace

// --- Telnet filter --------------------------------------------------------------------------

bool TelnetFilter::Pass(uint8_t byte)
{
    enum { kData, kCommand, kOption, kSubOption, kSubData, kSubEnd };
    switch (m_state) {
    case kData:
        if (byte != kIAC)
            return true;
        m_state = kCommand;
        return false;
    case kCommand:
        m_state = byte == kSB ? kSubOption : kOption;
        return false;
    case kOption:
        m_state = kData;
        return false;
    case kSubOption:
        m_state = kSubData;
        return false;
    case kSubData:
        if (byte == kIAC)
            m_state = kSubEnd;
        return false;
    default:  // kSubEnd
        m_state = byte == kSE ? kData : kSubData;
        return false;
    }
}

std::string EscapeForTrace(const char* text, size_t length)
{
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (isprint(c) && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%2.2x", c);
            out += hex;
        }
    }
    return out;
}

const char* SettingText(const ParamSet& set, int index)
{
    const ParamValue* value = set.GetValue(static_cast<unsigned>(index));
    const char* text = value ? value->GetText() : nullptr;
    return text ? text : "";
}

double SettingReal(const ParamSet& set, int index)
{
    const ParamValue* value = set.GetValue(static_cast<unsigned>(index));
    return value ? value->GetReal() : 0.0;
}

long SettingInteger(const ParamSet& set, int index)
{
    const ParamValue* value = set.GetValue(static_cast<unsigned>(index));
    return value ? value->GetInteger() : 0;
}

uint32_t DelaySecondsToMs(long long seconds)
{
    if (seconds < 0)
        seconds = 0;
    if (seconds >= INT_MAX / 1000)
        return INT_MAX;
    const long long ms = (seconds + 1) * 1000;
    return ms > INT_MAX ? INT_MAX : static_cast<uint32_t>(ms);
}

// --- Machine --------------------------------------------------------------------------------

ProtocolClient::ProtocolClient(Timer::Manager* manager, const char* timer_name,
                               const MachineTable& table, Framing framing,
                               const char* stream_name)
    : AntennaClient(manager),
      Timer::Oneshot(timer_name),
      m_table(table),
      m_framing(framing),
      m_stream_name(stream_name)
{
    m_reply[0] = '\0';
}

ProtocolClient::~ProtocolClient()
{
    Timer::Oneshot::Deactivate();
    if (m_connection) {
        StreamClient* connection = m_connection;
        ForgetConnection();
        delete connection;
    }
}

const char* ProtocolClient::StateName(int state) const
{
    return state >= 0 && state < m_table.state_count ? m_table.states[state].name : "?";
}

const char* ProtocolClient::EventName(int event) const
{
    return event >= 0 && event < m_table.event_count ? m_table.event_names[event] : "?";
}

void ProtocolClient::HandleEvent(int event)
{
    if (event < 0 || event >= m_table.event_count || m_state < 0 ||
        m_state >= m_table.state_count)
        InternalError(event);
    if (mobility_global_debug_level > 3)
        Print("%s: s=%s,e=%s\n", m_table.trace_name, StateName(m_state), EventName(event));
    const int* code = m_table.states[m_state].programs[event];
    while (code && *code) {
        if (*code >= m_table.state_base) {
            const int state = *code - m_table.state_base;
            if (state >= m_table.state_count)
                InternalError(event);
            m_state = state;
            ++code;
            continue;
        }
        const int* jump = RunAction(*code, event);
        code = jump ? jump : code + 1;
    }
}

void ProtocolClient::InitEngine(Timer::Manager* manager, const char* owner_name)
{
    Timer::Oneshot::SetManager(manager);
    m_antenna_blocked = 1;
    m_state = 0;
    AllocateTxOwner(owner_name);
    SetTxDisabled(true);
}

// --- Shared actions -------------------------------------------------------------------------

void ProtocolClient::Connect(const char* addr, long port, bool capture_until_first_command)
{
    m_status = 0;
    if (m_framing == kExpectFraming) {
        ClearReply();
        m_start.clear();
        m_end.clear();
        m_capturing = capture_until_first_command;
        m_match = 0;
        m_filter.Reset();
    }
    StreamClient* connection = new StreamClient(string(m_stream_name.c_str()), -1, nullptr, m_loop);
    connection->m_data_callback = MakeCallback(this, &ProtocolClient::OnStreamData);
    connection->m_closed_callback = MakeCallback(this, &ProtocolClient::OnStreamClosed);
    connection->m_connected_callback = MakeCallback(this, &ProtocolClient::OnStreamConnected);
    m_connection = connection;
    ++m_connection_serial;
    char remote[300];
    snprintf(remote, sizeof remote, "INET;%s;%ld", addr ? addr : "", port);
    if (!connection->init(remote, "")) {
        if (m_connection == connection) {
            ForgetConnection();
            delete connection;
        }
        m_state = 0;
    }
}

void ProtocolClient::StartTimerSeconds(long seconds)
{
    if (seconds < 0)
        seconds = 0;
    StartTimerMs(seconds >= INT_MAX / 1000 ? INT_MAX : static_cast<uint32_t>(seconds * 1000));
}

void ProtocolClient::StartTimerMs(uint32_t ms)
{
    Timer::Oneshot::Start(ms);
}

void ProtocolClient::Close()
{
    m_status = 0;
    if (!m_connection)
        return;
    StreamClient* connection = m_connection;
    ForgetConnection();
    connection->shutdown();
    delete connection;
}

void ProtocolClient::ProtocolError(int event)
{
    if (mobility_global_debug_level >= 0) {
        if (m_table.errors_by_name)
            Print(m_table.protocol_error, StateName(m_state), EventName(event));
        else
            Print(m_table.protocol_error, m_state, event);
    }
    ++m_protocol_errors;
}

void ProtocolClient::InternalError(int event)
{
    if (mobility_global_debug_level >= 0) {
        if (m_table.errors_by_name)
            Print(m_table.internal_error, StateName(m_state), EventName(event));
        else
            Print(m_table.internal_error, m_state, event);
    }
    abort();
}

void ProtocolClient::Send(const char* text, bool secret)
{
    if (m_framing == kLineFraming)
        ClearReply();
    if (!m_connection)
        return;
    m_connection->write_socket(text, static_cast<int>(strlen(text)));
    TraceSent(text, secret);
}

void ProtocolClient::SendExpect(const char* text, const char* start, const char* end, bool secret)
{
    ArmExpect(start, end);
    if (!m_connection)
        return;
    m_connection->write_socket(text, static_cast<int>(strlen(text)));
    TraceSent(text, secret);
}

void ProtocolClient::ApplyBlocked(int blocked)
{
    blocked = blocked ? 1 : 0;
    if (blocked == m_antenna_blocked)
        return;
    m_antenna_blocked = blocked;
    InvokeEvent(Event{blocked});
    SetTxDisabled(blocked != 0);
}

void ProtocolClient::TraceSent(const char* text, bool secret)
{
    if (layer2_global_debug_level <= 6)
        return;
    if (secret)
        Print("sent:********\n");
    else if (m_table.escaped_traces)
        Print("%s%s\n", "sent:", EscapeForTrace(text, strlen(text)).c_str());
    else
        Print("sent:%s\n", text);
}

void ProtocolClient::TraceSnippet(const uint8_t* bytes, size_t length)
{
    if (layer2_global_debug_level <= 6)
        return;
    const char* text = reinterpret_cast<const char*>(bytes);
    if (m_table.escaped_traces) {
        Print("%s%s\n", "snippet:", EscapeForTrace(text, length).c_str());
        return;
    }
    std::string shown(text, length);
    for (char& c : shown)
        if (!isprint(static_cast<unsigned char>(c)))
            c = '.';
    Print("snippet:%s\n", shown.c_str());
}

// --- Connection callbacks -------------------------------------------------------------------

void ProtocolClient::ForgetConnection()
{
    m_connection = nullptr;
    ++m_connection_serial;
}

void ProtocolClient::OnStreamConnected()
{
    HandleEvent(kConnected);
}

void ProtocolClient::OnStreamClosed()
{
    if (!m_connection)
        return;
    StreamClient* connection = m_connection;
    ForgetConnection();
    delete connection;
    HandleEvent(kDisconnected);
}

void ProtocolClient::OnStreamData()
{
    const uint32_t serial = m_connection_serial;
    while (m_connection && m_connection_serial == serial) {
        MssgBuf* buf = m_connection->pop_rx();
        if (!buf)
            return;
        // Copied out first: an event raised on the way may delete the stream.
        std::string chunk(reinterpret_cast<const char*>(buf->Data()), buf->m_length);
        MssgBuf::Release(buf, kRxOwner);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(chunk.data());
        if (m_framing == kLineFraming) {
            FeedLineChunk(bytes, chunk.size());
            continue;
        }
        TraceSnippet(bytes, chunk.size());
        FeedBytes(bytes, chunk.size());
    }
}

// --- Framing --------------------------------------------------------------------------------

void ProtocolClient::ClearReply()
{
    m_reply_length = 0;
    m_reply[0] = '\0';
}

void ProtocolClient::FeedLineChunk(const uint8_t* bytes, size_t length)
{
    TraceSnippet(bytes, length);
    if (m_reply_length + length > kReplySize) {
        if (layer2_global_debug_level > 6)
            Print("overrun!\n");
        ClearReply();
        if (length > kReplySize)
            return;  // cannot fit even alone: dropped
    }
    const void* nul = memchr(bytes, 0, length);
    const size_t copied = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - bytes)
                              : length;
    memcpy(m_reply + m_reply_length, bytes, copied);
    memset(m_reply + m_reply_length + copied, 0, length - copied);
    m_reply_length += length;
    m_reply[m_reply_length] = '\0';
    if (!(m_reply[0] == '$' && m_reply[1] == 'A')) {
        if (layer2_global_debug_level >= 0)
            m_bad_replies.Print("bad response from ctlr");
        return;
    }
    if (m_reply_length > 0 && m_reply[m_reply_length - 1] == '\n') {
        HandleEvent(kData);
        ClearReply();
    }
}

void ProtocolClient::ArmExpect(const char* start, const char* end)
{
    ClearReply();
    m_start = start ? start : "";
    m_end = end ? end : "";
    m_capturing = m_start.empty();
    m_match = 0;
}

void ProtocolClient::FeedBytes(const uint8_t* bytes, size_t length)
{
    const uint32_t serial = m_connection_serial;
    for (size_t i = 0; i < length && m_connection_serial == serial; ++i) {
        if (!m_filter.Pass(bytes[i]) || bytes[i] == 0)
            continue;
        if (ExpectByte(bytes[i]))
            HandleEvent(kData);
    }
}

bool ProtocolClient::ExpectByte(uint8_t byte)
{
    const char c = static_cast<char>(byte);
    if (m_capturing) {
        if (m_reply_length >= kReplySize) {
            if (layer2_global_debug_level > 6)
                Print("overrun!\n");
            return false;
        }
        m_reply[m_reply_length++] = c;
        m_reply[m_reply_length] = '\0';
        if (m_match < m_end.size() && c == m_end[m_match])
            ++m_match;
        else
            m_match = 0;
        return m_match == m_end.size();
    }
    if (m_match < m_start.size() && c == m_start[m_match]) {
        ++m_match;
        if (m_match == m_start.size()) {
            m_capturing = true;
            m_match = 0;
            return m_end.empty();
        }
        return false;
    }
    m_match = 0;
    return m_start.empty();
}

// --- GPS device -----------------------------------------------------------------------------

AntennaGPSDevice::AntennaGPSDevice(const char* device_name, const char* timer_name,
                                   Timer::Manager* manager)
    : GPSDevice(device_name, 3), Timer::Oneshot(timer_name)
{
    Timer::Oneshot::SetManager(manager);
}

AntennaGPSDevice::~AntennaGPSDevice()
{
    Timer::Oneshot::Deactivate();
    GetGPS().RemoveDevice(this);
}

void AntennaGPSDevice::Activate(bool on, int interval_ms)
{
    active = on;
    report_interval_ms = interval_ms;
    if (on)
        Timer::Oneshot::Start(static_cast<uint32_t>(interval_ms));
    if (on_activate)
        on_activate(on);
}

bool AntennaGPSDevice::Register()
{
    const bool answer = GetGPS().AddDevice(this);
    active = answer;
    poll_due = answer;
    return answer;
}

void AntennaGPSDevice::ReportFix(int latitude, int longitude, int time_stamp, bool valid)
{
    const int next = GetGPS().SetGPS(latitude, longitude, time_stamp, 0, valid);
    active = next > 0;
    report_interval_ms = next;
    if (active)
        Timer::Oneshot::Start(static_cast<uint32_t>(next));
    poll_due = false;
}

void AntennaGPSDevice::ReportNoFix(int time_stamp)
{
    GetGPS().SetGPS(0, 0, time_stamp, 0, false);
    active = report_interval_ms != 0;
    if (active)
        Timer::Oneshot::Start(static_cast<uint32_t>(report_interval_ms));
}

void AntennaGPSDevice::OnTimeout(uint32_t)
{
    if (on_expiry)
        on_expiry();
}

}  // namespace Mobility
}  // namespace Corvane
