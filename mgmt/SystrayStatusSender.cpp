/*
 * Builds one status report per timer expiry and hands it to the inherited multi-destination
 * sender. A reload reads the options, opens the socket, registers the configured destinations and
 * starts the timer; after that each expiry leads through OnTimer and SendStatus to SendData. The
 * configured modem parameters are one process-wide object, refilled by a reload and copied for
 * each report. Peers added by address go into the same destination list as the configured group
 * and server.
 */
#include "mgmt/SystrayStatusSender.h"

#include "config/Options.h"
#include "messages/IpStats.h"
#include "messages/SystemTrayRspMsg.h"
#include "runtime/AddressText.h"
#include "runtime/Print.h"

namespace Corvane {

const char SystrayStatusSender::kDefaultGroup[] = "239.255.255.1";
const char SystrayStatusSender::kDefaultLanInterface[] = "ixp0";

namespace {

const char kSenderName[] = "systray-status";

struct TraySettings {
    unsigned short mode = SystrayStatusSender::kDefaultMode;
    unsigned int interval = SystrayStatusSender::kMinimumInterval;
    const char* group = SystrayStatusSender::kDefaultGroup;
    unsigned short monitor_port = SystrayStatusSender::kDefaultPort;
    const char* server = nullptr;
    unsigned short server_port = SystrayStatusSender::kDefaultPort;
};

TraySettings ReadSettings(Options* options)
{
    TraySettings settings;
    Group* tray = options->GetGroup("SYSTEM_TRAY");
    GetOptionUShort(tray, "mode", &settings.mode, SystrayStatusSender::kDefaultMode);
    GetOptionUInt(tray, "interval", &settings.interval, SystrayStatusSender::kMinimumInterval);
    // Raises short intervals to the minimum: 250 becomes 1000, while 5000 stays as it is.
    if (settings.interval < SystrayStatusSender::kMinimumInterval)
        settings.interval = SystrayStatusSender::kMinimumInterval;
    settings.group =
        GetOptionString(tray, "service_monitor_group", SystrayStatusSender::kDefaultGroup);
    GetOptionUShort(tray, "service_monitor_port", &settings.monitor_port,
                    SystrayStatusSender::kDefaultPort);
    settings.server = GetOptionString(tray, "server", nullptr);
    GetOptionUShort(tray, "port", &settings.server_port, SystrayStatusSender::kDefaultPort);
    return settings;
}

bool SendsToGroup(uint16_t mode)
{
    // An unlisted mode such as 7 matches neither helper, so Load adds no configured destination
    // but still starts the timer, and peers added by address are served.
    return mode == SystrayStatusSender::kGroup || mode == SystrayStatusSender::kBoth;
}

bool SendsToServer(uint16_t mode)
{
    return mode == SystrayStatusSender::kServer || mode == SystrayStatusSender::kBoth;
}

}  // namespace

ModemParamsMsg& ConfiguredModemParams()
{
    static ModemParamsMsg params;
    return params;
}

SystrayStatusSender::SystrayStatusSender(EventLoop* loop)
    : MultiSendMessage(kSenderName, loop), m_mode(0), m_monitor_port(0), m_server_port(0),
      m_interval(kMinimumInterval), m_timer(kSenderName)
{
    m_sources.ip_stats = &IpStats::Process();
    m_timer.m_callback = MakeCallback(this, &SystrayStatusSender::OnTimer);
}

SystrayStatusSender::~SystrayStatusSender()
{
    // The callback is bound to this object, so the timer stops before the callback is dropped.
    m_timer.Deactivate();
    m_timer.m_callback.Reset();
}

void SystrayStatusSender::SetTimerManager(Timer::Manager* manager)
{
    m_timer.SetManager(manager);
    MultiSendMessage::SetTimerManager(manager);
}

void SystrayStatusSender::SetStackStatus(TrayStackStatus* stack)
{
    m_sources.stack = stack;
}

void SystrayStatusSender::SetStatusSources(const SystemTraySources& sources)
{
    // Replaces the whole set: a null stack in it stops the reports even if SetStackStatus gave one
    // before.
    m_sources = sources;
    if (!m_sources.ip_stats)
        m_sources.ip_stats = &IpStats::Process();
}

bool SystrayStatusSender::Reload(Options* options)
{
    if (Load(options))
        return true;
    // Load can fail while the timer of an earlier reload is still running and after the new mode
    // was stored, so both are undone here. The other settings keep what Load had stored by then.
    m_mode = kOff;
    m_timer.Deactivate();
    return false;
}

bool SystrayStatusSender::Load(Options* options)
{
    if (!options) {
        Print("SystrayStatusSender::Reload: Invalid reference to options\n");
        return false;
    }
    string lan_interface(
        GetOptionString(options->GetGroup("ETH0"), "interface", kDefaultLanInterface));
    // Done before the socket is opened, so the modem parameters are fresh even when the rest of
    // the reload fails.
    ConfiguredModemParams().LoadOptions(options);

    if (!OpenSocket()) {
        Print("SystrayStatusSender::Reload: Socket init failed\n");
        return false;
    }
    const TraySettings settings = ReadSettings(options);
    m_mode = settings.mode;
    m_interval = settings.interval;
    m_group_text = settings.group;
    m_monitor_port = settings.monitor_port;
    m_server_text = settings.server ? settings.server : "";
    m_server_port = settings.server_port;

    // Mode 0 counts as success; only the timer stops, and the destination list is left alone.
    if (m_mode == kOff) {
        m_timer.Deactivate();
        return true;
    }
    if (SendsToGroup(m_mode)) {
        string text = string::Format("INET;%s;%d", m_group_text.Text(), m_monitor_port);
        if (!m_group.Parse(text.Text())) {
            Print("SystrayStatusSender::Reload: Failed to parse address\n");
            return false;
        }
        MultiSendMessage::AddClient(text.Text());
        if (m_group.IsMulticast() &&
            !m_group.SetMulticastTransmitInterface(m_socket.m_fd, lan_interface)) {
            Print("SystrayStatusSender::Reload: Failed to set mcast tx interface\n");
            return false;
        }
    }
    // A missing server name or a port of 0 skips the server without an error; in mode 2 the timer
    // then runs with no destination added here.
    if (SendsToServer(m_mode) && m_server_text.Length() > 0 && m_server_port != 0) {
        MultiSendMessage::AddClient(
            string::Format("INET;%s;%d", m_server_text.Text(), m_server_port).Text());
    }
    if (!m_timer.Start(m_interval) || !m_timer.IsActive()) {
        Print("SystrayStatusSender::Reload: activate timer failed\n");
        return false;
    }
    return true;
}

string SystrayStatusSender::PeerText(uint32_t address) const
{
    // The monitor port is part of the key, so an entry is found again only while the port is the
    // one it was added with.
    return string::Format("INET;%s;%d", IpAddrToString(address).Text(), m_monitor_port);
}

void SystrayStatusSender::AddClient(uint32_t address)
{
    MultiSendMessage::AddClient(PeerText(address).Text());
}

void SystrayStatusSender::RemoveClient(uint32_t address)
{
    MultiSendMessage::RemoveClient(PeerText(address).Text());
}

bool SystrayStatusSender::HasClient(uint32_t address) const
{
    return MultiSendMessage::HasClient(PeerText(address).Text());
}

void SystrayStatusSender::OnTimer(unsigned int now, void*)
{
    SendStatus(now);
}

void SystrayStatusSender::SendStatus(uint32_t tick)
{
    // The timer keeps running, so reports resume at the next expiry after a stack status is set.
    if (!m_sources.stack)
        return;
    ModemParamsMsg params;
    params.CopyFrom(ConfiguredModemParams());
    // The pointer to the local parameters goes into a copy of the sources, because m_sources must
    // not keep an address that dies with this call. It also replaces any modem_params given
    // through SetStatusSources.
    SystemTraySources sources = m_sources;
    sources.modem_params = &params;
    SystemTrayRspMsg report;
    m_builder.Fill(sources, TrayIdentity::OfThisUnit(), tick, &report);
    SendData(&report);
}

}  // namespace Corvane
