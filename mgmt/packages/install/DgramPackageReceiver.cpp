#include "mgmt/packages/install/DgramPackageReceiver.h"

#include <cerrno>
#include <cstring>

#include "config/Options.h"
#include "messages/DownloadPackageMsg.h"
#include "runtime/Print.h"
#include "runtime/Writable.h"

namespace Corvane {

namespace {

const ParamDefinition kOptionDefinitions[DgramPackageReceiver::kOptionCount] = {
    {"listen_address", ParamValue("INET;0.0.0.0;9000")},
    {"download_group", ParamValue("INET;239.192.0.0;0")},
    {"listen_interface", ParamValue("")},
};

const ParamDefinition kStatusDefinitions[DgramPackageReceiver::kStatusCount] = {
    {"RxPackets", ParamValue::Integer(0)},
    {"filter_address", ParamValue("")},
    {"credential", ParamValue::Unsigned(0)},
    {"my_DID", ParamValue::Integer(0)},
    {"rx_buf_to_small", ParamValue::Integer(0)},
};

// The reset of the status table: the defaults, then the three information entries again.
void ResetStatus(ParamSet* set, void* receiver)
{
    ParamSet::SetDefaults(set, nullptr);
    static_cast<DgramPackageReceiver*>(receiver)->UpdateParams();
}

const char* TextOf(const ParamSet& set, unsigned index)
{
    const ParamValue* value = set.GetValue(index);
    const char* text = value ? value->GetText() : nullptr;
    return text ? text : "";
}

}  // namespace

DgramPackageReceiver::DgramPackageReceiver(const char* script_name)
    : m_options(kOptionCount, m_option_values, kOptionDefinitions),
      m_stats(kStatusCount, m_status_values, kStatusDefinitions, ResetStatus, this),
      m_manager(script_name), m_socket(string("DgramPackageReceiver-MC"))
{
    m_options.Reset();
    ParamSet::SetDefaults(&m_stats, nullptr);
    m_buffer.Init(kBufferSize);
    m_manager.SetSecureOptionsOnly(true);
    m_socket.m_rx_callback = MakeCallback(this, &DgramPackageReceiver::OnReceive);
    m_manager.SetTransmitCallback(MakeCallback(this, &DgramPackageReceiver::TransmitMessage));
}

DgramPackageReceiver::~DgramPackageReceiver()
{
    m_socket.close();
    m_socket.m_rx_callback.Reset();
}

bool DgramPackageReceiver::TakeFilterAddress(const char* filter_address)
{
    SocketAddr parsed;
    if (!filter_address || !parsed.Parse(filter_address)) {
        PrintLevel(0, "DgramPackageReceiver::Reload: failed to parse filter address\n");
        return false;
    }
    uint32_t address = 0;
    uint16_t port = 0;
    if (!parsed.GetInet(&address, &port)) {
        PrintLevel(0, "DgramPackageReceiver::Reload: sadly, only ipv4 is supported at this time\n");
        return false;
    }
    m_filter_address = parsed;
    m_own_address = address;
    m_own_port = port;
    return true;
}

bool DgramPackageReceiver::Reload(const Group* group, const char* filter_address,
                                  uint32_t credential, Timer::Manager* stack_manager,
                                  int32_t device_id, bool require_signature)
{
    m_socket.close();
    m_socket.SetTimerManager(stack_manager);
    m_manager.SetCredential(credential);
    m_manager.SetDeviceId(device_id);
    m_manager.SetStackManager(stack_manager);
    m_manager.SetRequireSignature(require_signature);
    m_manager.SetOptionsCallback(m_options_callback);
    m_manager.SetResetCallback(m_reset_callback);
    if (group)
        m_options.Load(group);
    m_session.Bind(&m_manager, m_own_address, static_cast<uint32_t>(device_id));
    if (!TakeFilterAddress(filter_address))
        return false;
    if (!m_socket.init(nullptr, TextOf(m_options, kListenAddress), nullptr)) {
        m_socket.close();
        PrintLevel(0, "DgramPackageReceiver::Reload: failed to initialize multicast listener "
                      "socket\n");
        return false;
    }
    SocketAddr download_group;
    const char* group_text = TextOf(m_options, kDownloadGroup);
    const char* interface = TextOf(m_options, kListenInterface);
    if (download_group.Parse(group_text) && download_group.IsMulticast() &&
        !download_group.JoinMulticastGroup(m_socket.m_fd, string(interface)))
        Print("DgramPackageReceiver::Reload - Fail to join multicast group %s on interface "
              "'%s': %s\n",
              group_text, interface, strerror(errno));
    UpdateParams();
    return true;
}

bool DgramPackageReceiver::SetFilterAddress(const char* filter_address, int32_t device_id)
{
    if (!TakeFilterAddress(filter_address))
        return false;
    m_manager.SetDeviceId(device_id);
    m_session.Bind(&m_manager, m_own_address, static_cast<uint32_t>(device_id));
    UpdateParams();
    return true;
}

void DgramPackageReceiver::UpdateParams()
{
    m_stats.SetValue("filter_address", ParamValue(m_filter_address.ToString().Text()));
    m_stats.SetValue("credential", ParamValue::Unsigned(m_manager.Credential()));
    m_stats.SetValue("my_DID", ParamValue::Integer(m_manager.DeviceId()));
}

void DgramPackageReceiver::OnReceive(TxRx_buf* datagram)
{
    if (!datagram || datagram->len < 0)
        return;
    if (static_cast<uint32_t>(datagram->len) > kBufferSize) {
        m_stats.Increment(kRxBufToSmall);
        return;
    }
    m_stats.Increment(kRxPackets);
    if (datagram->len > 0)
        memcpy(m_buffer.Data(), datagram->buf, static_cast<size_t>(datagram->len));
    m_buffer.SetLength(static_cast<uint32_t>(datagram->len));
    uint32_t address = 0;
    uint16_t port = 0;
    if (!datagram->addr.GetInet(&address, &port)) {
        address = 0;
        port = 0;
    }
    m_session.Receive(&m_buffer, address, port);
}

void DgramPackageReceiver::TransmitMessage(Message* message, SocketAddr* address)
{
    if (!message || !address || address->GetFamily() == 0)
        return;
    if (message->GetType() != DownloadPackageMsg::kType) {
        Print("DgramPackageReceiver::TransmitMessage Unexpected message type: %d",
              message->GetType());
        return;
    }
    StreamSegment* bytes = static_cast<DownloadPackageMsg*>(message)->GetSegment();
    const int length = bytes ? static_cast<int>(bytes->Length()) : 0;
    const int sent =
        length > 0 ? m_socket.write_socket(bytes->Data(), length, address->GetSockAddr()) : 0;
    if (sent != length)
        PrintLevel(0, "*****FAILED Transmit message (size %u) to %s, socklen %u\n",
                   static_cast<unsigned>(length), address->ToString().Text(),
                   static_cast<unsigned>(address->GetLength()));
}

void DgramPackageReceiver::Command(Writable* out, int argc, char** argv)
{
    if (argc >= 1 && strcmp(argv[0], "stats") == 0)
        m_stats.PrintAll(out);
    else if (argc >= 1 && strcmp(argv[0], "params") == 0)
        m_options.PrintAll(out);
    else
        out->Printf("Usage: stats|params\n");
}

}  // namespace Corvane
