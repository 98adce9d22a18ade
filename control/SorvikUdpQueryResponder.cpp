#include "control/SorvikUdpQueryResponder.h"

#include <cinttypes>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/time.h>

#include "config/Options.h"
#include "control/SorvikStackMgr.h"
#include "messages/external/CertifiedMessage.h"
#include "mgmt/InstalledPackages.h"
#include "mgmt/NmsTlsStreamClient.h"
#include "runtime/EventLoop.h"
#include "runtime/ByteOrder.h"
#include "runtime/Clock.h"
#include "runtime/Print.h"

namespace Corvane {

const char SorvikUdpQueryResponder::kSocketName[] = "SorvikStackMgr.SorvikUdpQueryResponder";

namespace {

// The header words (version in the upper half, type in the lower) the responder takes.
const uint32_t kQueryHeader =
    uint32_t{InstalledPackageQueryMessage::kVersion} << 16 | InstalledPackageQueryMessage::kType;
const uint32_t kTimestampHeader = 53;  // version 0, TimestampMsg
const int64_t kLatestTimestamp = 2147483646;

const ParamDefinition kParamDefinitions[] = {
    {"listen_sockaddr", ParamValue("INET;0.0.0.0;1492")},
    {"response_time", ParamValue::Integer(SorvikUdpQueryResponder::kDefaultResponseMs)},
};

const ParamDefinition kCounterDefinitions[] = {
    {"rx_requests", ParamValue::Integer(0)},
    {"rx_errors", ParamValue::Integer(0)},
    {"tx_responses", ParamValue::Integer(0)},
};

int64_t SystemSeconds()
{
    struct timeval now = {};
    if (CurrentClock().Read(&now) != 0)
        return 0;
    return now.tv_sec;
}

}  // namespace

SorvikUdpQueryResponder::SorvikUdpQueryResponder(const char* name, EventLoop* loop)
    : datagram_sendto_socket(name, loop), m_params(kParams, m_param_values, kParamDefinitions),
      m_counters(kCounters, m_counter_values, kCounterDefinitions),
      m_response_timer("SorvikUdpQueryResponder"),
      m_bad_input("SorvikUdpQueryResponder", 0, RateLimitedLog::kDefaultBurst,
                  RateLimitedLog::kDefaultIntervalMs, loop),
      m_session_check(&NmsTlsStreamClient_base::LoggedInFrom)
{
    m_params.Reset();
    m_counters.Reset();
    m_response_timer.m_callback = CallbackRef<Timer::TimerCallback>::Adopt(
        new MemberCallback2<SorvikUdpQueryResponder, unsigned int, void*>(
            this, &SorvikUdpQueryResponder::SendReport));
}

SorvikUdpQueryResponder::~SorvikUdpQueryResponder()
{
    m_response_timer.Deactivate();
}

void SorvikUdpQueryResponder::SetTimerManager(Timer::Manager* manager)
{
    datagram_sendto_socket::SetTimerManager(manager);
    m_response_timer.SetManager(manager);
}

bool SorvikUdpQueryResponder::Reload(const Group* group)
{
    const char* wanted = kParamDefinitions[kListenSockaddr].value.GetText();
    if (group && group->GetValue("listen_sockaddr"))
        wanted = group->GetValue("listen_sockaddr");
    const char* current = m_param_values[kListenSockaddr].GetText();
    if (m_initialised && current && strcmp(current, wanted) == 0)
        return true;

    close();
    m_params.Reset();
    m_initialised = false;
    m_params.Load(group);
    return init(nullptr, m_param_values[kListenSockaddr].GetText(), nullptr);
}

bool SorvikUdpQueryResponder::init(const char* connect, const char* listen, const char* interface)
{
    m_initialised = datagram_sendto_socket::init(connect, listen, interface);
    if (m_initialised)
        m_rx_callback = CallbackRef<CallbackBuffer1<TxRx_buf*>>::Adopt(
            new MemberCallback1<SorvikUdpQueryResponder, TxRx_buf*>(
                this, &SorvikUdpQueryResponder::OnDatagram));
    return m_initialised;
}

std::string SorvikUdpQueryResponder::AddressKey(const SocketAddr& address)
{
    char text[INET6_ADDRSTRLEN] = "";
    const sockaddr* raw = address.GetSockAddr();
    if (raw && raw->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(raw)->sin_addr, text,
                  sizeof text);
    else if (raw && raw->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(raw)->sin6_addr, text,
                  sizeof text);
    return text;
}

SorvikUdpQueryResponder::Budget& SorvikUdpQueryResponder::BudgetOf(const std::string& key)
{
    const timeval now = EventLoopTime();
    auto it = m_budgets.find(key);
    if (it == m_budgets.end()) {
        if (m_budgets.size() >= kMaxBudgets) {
            // The oldest window goes: what it had received is forgotten, never granted.
            auto oldest = m_budgets.begin();
            for (auto each = m_budgets.begin(); each != m_budgets.end(); ++each)
                if (TimevalBefore(each->second.since, oldest->second.since))
                    oldest = each;
            m_budgets.erase(oldest);
        }
        it = m_budgets.emplace(key, Budget{0, now}).first;
    }
    Budget& budget = it->second;
    const timeval elapsed = TimevalSubtract(now, budget.since);
    if (TimevalBefore(now, budget.since) ||
        elapsed.tv_sec * 1000L + elapsed.tv_usec / 1000 >= kBudgetWindowMs)
        budget = Budget{0, now};
    return budget;
}

uint32_t SorvikUdpQueryResponder::CreditOf(const SocketAddr& address)
{
    return BudgetOf(AddressKey(address)).credit;
}

void SorvikUdpQueryResponder::OnDatagram(TxRx_buf* datagram)
{
    if (datagram && datagram->len > 0) {
        // What the source sent pays for what it may be sent back.
        Budget& budget = BudgetOf(AddressKey(datagram->addr));
        const uint64_t credit = uint64_t{budget.credit} + static_cast<uint64_t>(datagram->len);
        budget.credit = credit > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(credit);
    }
    if (!datagram || !datagram->buf || datagram->len < 4) {
        Count(kRxErrors);
        return;
    }
    uint32_t header = LoadBe32(datagram->buf);
    if (header == kQueryHeader) {
        SocketAddr sender(datagram->addr);
        const std::string key = AddressKey(sender);
        bool known = false;
        size_t from_address = 0;
        for (const SocketAddr& reply : m_replies) {
            known = known || reply == sender;
            from_address += AddressKey(reply) == key;
        }
        if (!known && m_replies.size() < kMaxReplies && from_address < kRepliesPerAddress)
            m_replies.push_back(sender);
        if (!m_response_timer.IsActive()) {
            long delay = m_param_values[kResponseTime].GetInteger();
            m_response_timer.Start(delay > 0 ? static_cast<uint32_t>(delay) : 0);
        }
        Count(kRxRequests);
        return;
    }
    if (header == kTimestampHeader && m_time_messages) {
        OnTimestamp(datagram->buf, static_cast<uint32_t>(datagram->len));
        return;
    }
    Count(kRxErrors);
}

void SorvikUdpQueryResponder::OnTimestamp(const uint8_t* data, uint32_t length)
{
    TimestampMsg message;
    if (!message.Decode(data, length)) {
        m_bad_input.Print("Failed to decode TimestampMsg\n");
        return;
    }
    int64_t stamp = message.GetTimestamp();
    if (stamp < 0 || stamp > kLatestTimestamp || !message.Verify()) {
        m_bad_input.Print("timestamp msg is not valid: timestamp in msg is (%ld)\n",
                          static_cast<long>(static_cast<int32_t>(static_cast<uint32_t>(stamp))));
        return;
    }
    int64_t now = SystemSeconds();
    int64_t difference = stamp > now ? stamp - now : now - stamp;
    if (difference <= kClockTolerance)
        return;
    if (!message.Verify()) {
        m_bad_input.Print("Timestamp message is not valid\n");
        return;
    }
    SorvikStackMgr* manager = dynamic_cast<SorvikStackMgr*>(m_response_timer.GetManager());
    if (!manager) {
        Print("Failed to get sorvik stack manager\n");
        return;
    }
    manager->CheckSystemTime(stamp, now);
}

void SorvikUdpQueryResponder::SendReport(unsigned int, void*)
{
    InstalledPackageReportMessage report;
    report.ScanInstalledPackageInformation();
    uint8_t buffer[kMaxReport];
    uint32_t size = sizeof buffer;
    std::vector<SocketAddr> replies;
    replies.swap(m_replies);
    if (!report.Encode(buffer, &size))
        return;
    for (const SocketAddr& reply : replies) {
        const std::string key = AddressKey(reply);
        const bool session = m_session_check && m_session_check(key.c_str());
        Budget* budget = session ? nullptr : &BudgetOf(key);
        if (budget && budget->credit < size)
            continue;  // a forged source, or a peer that has not paid for it
        if (write_socket(buffer, static_cast<int>(size), reply.GetSockAddr()) ==
            static_cast<int>(size)) {
            Count(kTxResponses);
            if (budget)
                budget->credit -= size;
        }
    }
}

}  // namespace Corvane
