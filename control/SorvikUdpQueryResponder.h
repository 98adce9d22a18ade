// SorvikUdpQueryResponder: the stack manager's UDP listener for the management side
// ([UDP_MNC] listen_sockaddr, default INET;0.0.0.0;1492).
//
// Datagrams (the first four bytes are the big-endian message header word):
// - 915, the installed-package query: the sender joins the reply addresses (each distinct
//   one once, at most kMaxReplies) and the response timer starts, unless it runs already,
//   for [UDP_MNC] response_time ms (default 250). When it fires every sender of the interval
//   gets the report: a burst gets one report per sender, and no sender that queries often
//   keeps the others waiting. Counted in rx_requests.
// - 53, a signed time stamp, while time messages are accepted (the remote stacks turn that
//   off): decoded, checked (0 to 2^31 - 2 and CertifiedMessage::Verify) and, when it is 10 s
//   or more away from the system time, handed to the stack manager's clock check.
//   Otherwise, and for anything shorter than 4 bytes, counted in rx_errors.
// The report is one InstalledPackageReportMessage (type 914) of the packages under /pkg,
// built when the timer fires, encoded into at most 2000 bytes and sent to each reply
// address; tx_responses counts those queued whole. The lines that malformed or refused
// datagrams cause are rate-limited (runtime/RateLimitedLog.h).
//
// A datagram's source address can be forged, and the query is a bare 4-byte header, so the
// report must not be a reflector's amplification: an address that holds a logged-in
// management session (the management peer's own, NmsTlsStreamClient_base::LoggedInFrom)
// gets the report in full; any other is sent no more bytes than it sent (every datagram
// counts) within kBudgetWindowMs, a report it has not paid for is left out. At most
// kRepliesPerAddress ports of one address are answered per interval, so that even the
// address of a management peer, forged, draws a few reports, not kMaxReplies.
//
// Reload re-binds only when listen_sockaddr changes (response_time is then read again too).
// The timer manager must be set (SetTimerManager) before the first query; a time stamp
// reaches the clock only when that manager is a SorvikStackMgr. Event-loop thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <sys/time.h>

#include "config/ParamSet.h"
#include "runtime/DatagramSocket.h"
#include "runtime/RateLimitedLog.h"
#include "runtime/SocketAddr.h"
#include "runtime/Timer.h"

namespace Corvane {

class Group;

class SorvikUdpQueryResponder : public datagram_sendto_socket {
public:
    static const char kSocketName[];  // "SorvikStackMgr.SorvikUdpQueryResponder"
    static constexpr int kDefaultPort = 1492;
    static constexpr int kDefaultResponseMs = 250;
    static constexpr uint32_t kMaxReport = 2000;
    // Distinct senders answered per interval.
    static constexpr size_t kMaxReplies = 64;
    // A time stamp this close to the system time (seconds) is left alone.
    static constexpr int64_t kClockTolerance = 9;
    // Ports of one address answered per interval.
    static constexpr size_t kRepliesPerAddress = 4;
    // How long the bytes received from an address pay for what it is sent, and how many
    // addresses are kept (beyond, the one whose window is oldest goes, with its credit).
    static constexpr long kBudgetWindowMs = 10000;
    static constexpr size_t kMaxBudgets = 1024;
    // Whether an address (text, "192.0.2.7") holds a logged-in management session.
    typedef bool (*SessionCheck)(const char* address);

    explicit SorvikUdpQueryResponder(const char* name = kSocketName, EventLoop* loop = nullptr);
    ~SorvikUdpQueryResponder() override;

    // The socket's retry timer and the response timer both run in manager.
    void SetTimerManager(Timer::Manager* manager) override;
    // group: [UDP_MNC] or null. False when the socket cannot be set up.
    bool Reload(const Group* group);
    bool init(const char* connect, const char* listen, const char* interface) override;

    // The receive callback.
    void OnDatagram(TxRx_buf* datagram);
    void OnTimestamp(const uint8_t* data, uint32_t length);
    // The response timer's callback.
    void SendReport(unsigned int now, void* user_data);

    void SetTimeMessagesAccepted(bool accepted) { m_time_messages = accepted; }
    // The check of the management sessions (tests; by default the management servers').
    void SetSessionCheck(SessionCheck check) { m_session_check = check; }
    // The bytes an address without a session may still be sent within its window.
    uint32_t CreditOf(const SocketAddr& address);
    bool IsInitialised() const { return m_initialised; }
    long GetCounter(const char* name) const { return m_counters.GetInteger(name); }
    ParamSet& GetCounters() { return m_counters; }
    ParamSet& GetParams() { return m_params; }
    // The senders the next report goes to.
    const std::vector<SocketAddr>& GetReplyAddresses() const { return m_replies; }
    Timer::CallbackTimer& GetResponseTimer() { return m_response_timer; }

private:
    enum Counter { kRxRequests, kRxErrors, kTxResponses, kCounters };
    enum Param { kListenSockaddr, kResponseTime, kParams };

    void Count(Counter counter) { m_counters.Increment(counter); }
    struct Budget {
        uint32_t credit;  // bytes received, less bytes sent, since the window began
        timeval since;
    };
    static std::string AddressKey(const SocketAddr& address);
    // The address's budget, its window begun afresh when over.
    Budget& BudgetOf(const std::string& key);

    ParamValue m_param_values[kParams];
    ParamSet m_params;
    ParamValue m_counter_values[kCounters];
    ParamSet m_counters;
    Timer::CallbackTimer m_response_timer;
    std::vector<SocketAddr> m_replies;
    std::map<std::string, Budget> m_budgets;
    RateLimitedLog m_bad_input;
    SessionCheck m_session_check;
    bool m_initialised = false;
    bool m_time_messages = true;
};

}  // namespace Corvane
