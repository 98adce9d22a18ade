/*
 * Turns printf-style events into EventMsg datagrams for the destinations that the options name.
 * Each SendEvent form, and each print hook, narrows down to SendEventV, which checks the
 * initialised flag, formats, stamps the time and passes the message to the inherited SendData.
 * Reload reads the configuration, drops the old socket and list, then calls init, and init sets
 * the flag that lets events through. Until that has happened events are counted as dropped.
 */
#include "mgmt/report/NmsReport.h"

#include <cerrno>
#include <cstring>
#include <sys/time.h>

#include "config/Options.h"
#include "messages/EventMsg.h"
#include "runtime/AddressText.h"
#include "runtime/Clock.h"
#include "runtime/EventReport.h"
#include "runtime/Print.h"

namespace Corvane {

const char NmsReport::kDefaultServer[] = "192.168.0.1";

namespace {

// Where the event reports go, as the options give it.
struct EventServerConfig {
    const char* server = NmsReport::kDefaultServer;
    int port = NmsReport::kDefaultPort;
    bool nms_managed = true;
};

// [NMS] first, else [STACK_MGR]; false when neither group is there.
bool ReadEventServerConfig(Options* options, EventServerConfig* config)
{
    // The presence of the group decides, not its keys: an empty [NMS] still wins with the
    // defaults, and [STACK_MGR] is then not consulted.
    if (Group* nms = options->GetGroup("NMS")) {
        config->server = GetOptionString(nms, "server_ip", NmsReport::kDefaultServer);
        GetOptionInt(nms, "keep_alive_port_number", &config->port, NmsReport::kDefaultPort);
        GetOptionBool(nms, "is_nms_managed", &config->nms_managed, true);
        return true;
    }
    if (Group* stack = options->GetGroup("STACK_MGR")) {
        config->server = GetOptionString(stack, "nms_server_address", NmsReport::kDefaultServer);
        GetOptionInt(stack, "event_server_port", &config->port, NmsReport::kDefaultPort);
        // An is_nms_managed key in [STACK_MGR] has no effect, since it is not read there.
        config->nms_managed = true;
        return true;
    }
    return false;
}

// The broadcast address of the first Ethernet interface ([ETH0] address and netmask), or 0
// when it has no address.
uint32_t FirstEthernetBroadcast(Options* options)
{
    Group* eth0 = options->GetGroup("ETH0");
    uint32_t address = 0;
    uint32_t netmask = 0;
    if (!eth0 || !ParseDottedQuad(eth0->GetValue("address"), &address) || address == 0)
        return 0;
    ParseDottedQuad(eth0->GetValue("netmask"), &netmask);
    return address | ~netmask;
}

// Adding and removing the server both build their text here, so the same host and port lead to the
// same list entry.
string InetText(const char* host, int port)
{
    return string::Format("INET;%s;%d", host, port);
}

uint32_t CurrentTimeWord()
{
    struct timeval now = {0, 0};
    CurrentClock().Read(&now);
    return EventMsg::TimeWord(now.tv_sec, now.tv_usec);
}

// The plain hook has no level of its own; trace level 0 goes out as event level 2.
int EventPrintToNms(const char* fmt, va_list args)
{
    GetNmsReport().SendEventTextV(0, fmt, args);
    return 0;
}

int EventPrintLevelToNms(int level, const char* fmt, va_list args)
{
    GetNmsReport().SendEventTextV(level, fmt, args);
    return 0;
}

}  // namespace

NmsReport::NmsReport(EventLoop* loop)
    : MultiSendMessage("NmsReport", loop), m_port(kDefaultPort), m_initialised(false)
{}

bool NmsReport::Reload(Options* options)
{
    if (!options) {
        Print("NmsReport::Reload failed, opts must not be null");
        return false;
    }
    EventServerConfig config;
    // The options are read before anything is torn down, so a missing group leaves the old socket,
    // destinations and flag working.
    if (!ReadEventServerConfig(options, &config)) {
        Print("NmsReport::Reload Cannot find a config group to use\n");
        return false;
    }
    // From here the old socket is gone: until this reload succeeds events are dropped and
    // counted, never queued on a closed socket.
    CloseSocket();
    ClearClients();
    m_initialised = false;

    // Added ahead of init, so the broadcast heads the list and is still listed when init rejects
    // the server text.
    if (uint32_t broadcast = FirstEthernetBroadcast(options))
        AddClient(InetText(IpAddrToString(broadcast).Text(), config.port).Text());

    if (!init(config.server, config.port))
        return false;
    // init needs the server text and lists it in any case, so an unmanaged unit takes it out again
    // afterwards. Without an [ETH0] address the list is then empty and SendData has nothing to do.
    if (!config.nms_managed)
        RemoveClient(InetText(config.server, config.port).Text());

    if (!EnableBroadcast()) {
        // Saved first because the calls that follow may change errno.
        int error = errno;
        Print("NmsReport::Reload Failed to set SO_BROADCAST: %d %s\n", error, strerror(error));
        // init has already set the flag, so it is withdrawn here to make SendEventV drop events
        // again.
        m_initialised = false;
        return false;
    }
    return true;
}

bool NmsReport::init(const char* server, int port)
{
    m_port = port;
    string text = InetText(server ? server : "", port);
    if (!m_server.Parse(text.Text())) {
        Print("NmsReport::init: Failed to parse address\n");
        return false;
    }
    // Appends to whatever is listed; init does not clear the list, which is why Reload does so
    // beforehand.
    AddClient(text.Text());
    if (!OpenSocket()) {
        Print("NmsReport::init - m_socket_handler.init() fail\n");
        return false;
    }
    m_initialised = true;
    return true;
}

// Classes 2 and 3, and values outside the range such as -1, fall to level 0.
int NmsReport::LevelOfClass(int event_class)
{
    switch (event_class) {
    case 0:
        return 2;
    case 1:
        return 1;
    case 4:
        return 4;
    default:
        return 0;
    }
}

// The fallback differs from LevelOfClass: an unlisted trace level such as 2 or 5 gives 1, not 0.
int NmsReport::LevelOfTraceLevel(int trace_level)
{
    switch (trace_level) {
    case 0:
        return 2;
    case 3:
        return 0;
    case 4:
        return 4;
    default:
        return 1;
    }
}

void NmsReport::SendEventV(int event_code, int level, uint32_t device_id, const char* fmt,
                           va_list args)
{
    if (!fmt)
        return;
    // Counted before formatting, so an event whose text would turn out empty is counted as well. A
    // null format has already returned and is not.
    if (!m_initialised) {
        ++m_dropped_events;
        return;
    }
    // One byte more than the limit, for the terminating NUL.
    char text[EventMsg::kMaxTextLength + 1];
    if (FormatEventText(text, sizeof text, fmt, args) == 0)
        return;
    EventMsg event;
    event.Set(static_cast<EventMsg::Level>(level), static_cast<EventMsg::EventCode>(event_code),
              device_id, CurrentTimeWord());
    if (!event.SetText(text))
        return;
    SendData(&event);
}

void NmsReport::SendEvent(int event_code, int level, uint32_t device_id, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    // The V forms only consume the list; va_start and va_end stay paired in the variadic caller.
    SendEventV(event_code, level, device_id, fmt, args);
    va_end(args);
}

void NmsReport::SendEventMappedV(int event_code, int event_class, uint32_t device_id,
                                 const char* fmt, va_list args)
{
    SendEventV(event_code, LevelOfClass(event_class), device_id, fmt, args);
}

void NmsReport::SendEventMapped(int event_code, int event_class, uint32_t device_id,
                                const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    SendEventMappedV(event_code, event_class, device_id, fmt, args);
    va_end(args);
}

void NmsReport::SendEventTextV(int trace_level, const char* fmt, va_list args)
{
    SendEventV(0, LevelOfTraceLevel(trace_level), 0, fmt, args);
}

void NmsReport::SendEventText(int trace_level, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    SendEventTextV(trace_level, fmt, args);
    va_end(args);
}

NmsReport& GetNmsReport()
{
    // Built on the first call with the default loop. Reloads reach the event hooks only when made
    // on this instance.
    static NmsReport report;
    return report;
}

void InstallNmsEventHooks()
{
    SetEventPrintHook(EventPrintToNms);
    SetEventPrintLevelHook(EventPrintLevelToNms);
}

}  // namespace Corvane
