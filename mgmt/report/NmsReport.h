// NmsReport: the process-wide sender of event reports (EventMsg, type 30) as UDP datagrams,
// to the NMS server, to the broadcast address of the first Ethernet interface and to any
// management peer that asked for them (AddClient).
//
// Reload rebuilds the destinations from the options at every stack reload:
//   - [NMS]: server_ip (default 192.168.0.1), keep_alive_port_number (2860) and
//     is_nms_managed (non-zero, the default, is true); else [STACK_MGR]: nms_server_address
//     and event_server_port with the same defaults, always NMS-managed; else it fails;
//   - the broadcast address of [ETH0] (address OR NOT netmask) at the port, when [ETH0]
//     has an address;
//   - the server at the port, unless the unit is not NMS-managed, in which case only the
//     LAN broadcast stays.
// The socket allows broadcast. Peers added between two reloads are lost at the next one. A
// failed reload leaves the sender unusable until the next good one; the initialised flag
// keeps its earlier value between the socket close and a successful init.
//
// The SendEvent forms send nothing before the first successful init, nor an empty text;
// texts are cut to 1024 characters. The mapped forms derive the level from an event class
// (0 gives 2, 1 gives 1, 4 gives 4, any other 0) or from a trace level (0 gives 2, 3 gives
// 0, 4 gives 4, any other 1). Event-loop thread only.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "mgmt/report/MultiSendMessage.h"
#include "runtime/SocketAddr.h"

namespace Corvane {

class Options;

class NmsReport : public MultiSendMessage {
public:
    static constexpr int kDefaultPort = 2860;
    static const char kDefaultServer[];  // "192.168.0.1"

    explicit NmsReport(EventLoop* loop = nullptr);

    bool Reload(Options* options);
    // Stores the port, parses "INET;<server>;<port>" into the server address, adds it as a
    // destination and opens the socket. False (with a printed line) when the text does not
    // parse or the socket cannot be opened.
    bool init(const char* server, int port);

    void SendEvent(int event_code, int level, uint32_t device_id, const char* fmt, ...)
        __attribute__((format(printf, 5, 6)));
    void SendEventV(int event_code, int level, uint32_t device_id, const char* fmt, va_list args)
        __attribute__((format(printf, 5, 0)));
    void SendEventMapped(int event_code, int event_class, uint32_t device_id, const char* fmt, ...)
        __attribute__((format(printf, 5, 6)));
    void SendEventMappedV(int event_code, int event_class, uint32_t device_id, const char* fmt,
                          va_list args) __attribute__((format(printf, 5, 0)));
    // Event code 0, device identifier 0.
    void SendEventText(int trace_level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    void SendEventTextV(int trace_level, const char* fmt, va_list args)
        __attribute__((format(printf, 3, 0)));

    static int LevelOfClass(int event_class);
    static int LevelOfTraceLevel(int trace_level);

    bool IsInitialised() const { return m_initialised; }
    // Events not sent because the sender had no usable socket (before the first good
    // configuration, or after a reload that failed once it had closed the old socket).
    uint32_t GetDroppedEvents() const { return m_dropped_events; }
    const SocketAddr& GetServerAddress() const { return m_server; }
    int GetPort() const { return m_port; }

private:
    SocketAddr m_server;
    int m_port;
    bool m_initialised;
    uint32_t m_dropped_events = 0;
};

// The process-wide sender, made on first use.
NmsReport& GetNmsReport();

// Points the two event print hooks (runtime/Print.h EventPrint, EventPrintLevel) at the
// process-wide sender: the levelled hook sends with its level as the trace level, the plain
// one with level 0.
void InstallNmsEventHooks();

}  // namespace Corvane
