// NrdReport: the process-wide sender of remote status reports (statistics and other status
// messages) to the configured NRD receiver, one UDP datagram per message.
//
// init is called once at start-up with [NMS] NRD_server_ip (default 255.255.255.255) and
// NRD_remote_status_port_number (default 2859): the address becomes the only destination
// and the socket opens with broadcast allowed, since the default destination is the
// limited broadcast address, to which the system sends nothing without it.
//
// Send (message) is SendData of the process-wide sender: true without a destination
// (nothing is encoded), false only when the message cannot be encoded. Event-loop thread
// only.
#pragma once

#include "mgmt/report/MultiSendMessage.h"
#include "runtime/SocketAddr.h"

class CEncodableItem;

namespace Corvane {

class NrdReport : public MultiSendMessage {
public:
    static const char kDefaultAddress[];  // "255.255.255.255"
    static constexpr int kDefaultPort = 2859;

    explicit NrdReport(EventLoop* loop = nullptr);
    virtual ~NrdReport();

    // Parses "INET;<address>;<port>", makes it the only destination and opens the socket
    // with broadcast allowed. False (with a printed line) when the text does not parse, the
    // socket cannot be opened or broadcast cannot be allowed.
    bool init(const char* address, int port);

    bool IsInitialised() const { return m_initialised; }
    const SocketAddr& GetDestination() const { return m_destination; }

    // SendData of the process-wide sender.
    static bool Send(CEncodableItem* message);

private:
    SocketAddr m_destination;
    bool m_initialised;
};

// The process-wide sender, made on first use.
NrdReport& GetNrdReport();

}  // namespace Corvane
