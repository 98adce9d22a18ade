// SystrayStatusSender: feeds the tray utility on a LAN PC. At a fixed interval it builds one
// SystemTrayRspMsg (type 75, version 1) from the unit's status sources and sends it as a UDP
// datagram to every destination: the multicast group, an optional configured server, and
// the management peers that asked for it (AddClient with the peer's address, at the
// monitor port).
//
// Options, [SYSTEM_TRAY]: mode (1: 0 off, 1 group, 2 server, 3 both), interval (ms, 1000;
// below 1000 becomes 1000), service_monitor_group (239.255.255.1), service_monitor_port
// (9001), server (none) and port (9001). The group is sent through [ETH0] interface (ixp0).
// Every reload also refills the process-wide configured modem parameters
// (ConfiguredModemParams) from [MODEM_PARAMETERS]. Destinations stay across reloads; a
// reload adds the configured ones again (one entry per address). A reload to mode 0 stops
// the sending.
//
// Status sources (messages/SystemTrayReport.h): the stack manager's status is required (no
// status is sent without it); every other source is optional and an absent one leaves its
// fields at the report's constructor values (counters 0). The process-wide IP statistics
// are used unless other ones are given.
//
// The send timer and the socket's retry timer run in the manager given with
// SetTimerManager. Event-loop thread only.
#pragma once

#include <cstdint>

#include "messages/ModemParamsMsg.h"
#include "messages/SystemTrayReport.h"
#include "mgmt/report/MultiSendMessage.h"
#include "runtime/SocketAddr.h"
#include "runtime/String.h"
#include "runtime/Timer.h"

namespace Corvane {

class Options;

class SystrayStatusSender : public MultiSendMessage {
public:
    static constexpr uint16_t kDefaultMode = 1;
    static constexpr uint16_t kDefaultPort = 9001;
    static constexpr uint32_t kMinimumInterval = 1000;
    static const char kDefaultGroup[];         // "239.255.255.1"
    static const char kDefaultLanInterface[];  // "ixp0"

    enum Mode : uint16_t { kOff = 0, kGroup = 1, kServer = 2, kBoth = 3 };

    explicit SystrayStatusSender(EventLoop* loop = nullptr);
    ~SystrayStatusSender();

    // The send timer and the socket's timer.
    void SetTimerManager(Timer::Manager* manager);
    // The stack manager's status; null stops the reports until one is set again.
    void SetStackStatus(TrayStackStatus* stack);
    // Every source at once (the stack status included).
    void SetStatusSources(const SystemTraySources& sources);

    // False, with a printed line, on null options, a socket that cannot be opened, a group
    // that is no address, a multicast interface that cannot be set or a timer that cannot
    // start; the sender is then off (mode 0, nothing sent) until a reload succeeds.
    // Destinations added before the failure stay.
    bool Reload(Options* options);

    // Destinations of management peers: "INET;<address>;<monitor port>".
    using MultiSendMessage::AddClient;
    using MultiSendMessage::HasClient;
    using MultiSendMessage::RemoveClient;
    void AddClient(uint32_t address);
    void RemoveClient(uint32_t address);
    bool HasClient(uint32_t address) const;

    // The timer's work: one report, unless no stack status is set.
    void SendStatus(uint32_t tick);

    uint16_t GetMode() const { return m_mode; }
    uint32_t GetInterval() const { return m_interval; }
    uint16_t GetMonitorPort() const { return m_monitor_port; }
    bool IsSending() const { return m_timer.IsActive(); }
    const SocketAddr& GetGroupAddress() const { return m_group; }

private:
    bool Load(Options* options);
    void OnTimer(unsigned int now, void* user_data);
    // "INET;<address>;<monitor port>".
    string PeerText(uint32_t address) const;

    SocketAddr m_group;
    uint16_t m_mode;
    string m_group_text;
    uint16_t m_monitor_port;
    string m_server_text;  // empty: no server
    uint16_t m_server_port;
    SystemTraySources m_sources;
    uint32_t m_interval;
    Timer::CallbackPeriodicTimer m_timer;
    SystemTrayReportBuilder m_builder;
};

// The configured modem parameters, refilled from the options at every tray reload.
ModemParamsMsg& ConfiguredModemParams();

}  // namespace Corvane
