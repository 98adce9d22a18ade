#include "mgmt/SorvikNmsTlsStreamClient.h"

#include <arpa/inet.h>
#include <cmath>
#include <cstring>
#include <netinet/in.h>
#include <new>
#include <sys/socket.h>

#include "config/GlobalParams.h"
#include "config/Options.h"
#include "config/PVDID.h"
#include "console/BuildInfo.h"
#include "console/Command.h"
#include "hw/ExtIntf.h"
#include "hw/MdmCtrl.h"
#include "messages/ApplicationVersionRequest.h"
#include "messages/DownloadPackageMsg.h"
#include "messages/EthernetStatsMsgs.h"
#include "messages/GeoLocationMsg.h"
#include "messages/ModemControlMsgs.h"
#include "messages/ModemParamsMsg.h"
#include "messages/ModulateCarrierMsg.h"
#include "messages/NmsInfoRequestDataMsg.h"
#include "messages/NmsInfoRequestQueryMsg.h"
#include "messages/NmsNRDMeshDebugRequestMsg.h"
#include "messages/NotificationMgmtMsg.h"
#include "messages/OduControlMsgs.h"
#include "messages/OfflineReqMsg.h"
#include "messages/OptionsDataMsg.h"
#include "messages/PointingMsg.h"
#include "messages/RoleChangeReqMsg.h"
#include "messages/ServiceActionRequest.h"
#include "messages/SorvikVersionsMsgs.h"
#include "messages/TransmitControlMsgs.h"
#include "mgmt/MncStackAccess.h"
#include "mgmt/SorvikNmsTlsStreamServer.h"
#include "mgmt/report/NmsReport.h"
#include "pki/CaHandler.h"
#include "runtime/AddressText.h"
#include "runtime/EventReport.h"
#include "runtime/Mem.h"
#include "runtime/Print.h"
#include "runtime/Tick.h"

namespace Corvane {

namespace {

const double kHzPerMHz = 1000000.0;
const double kHzLimit = 4294967296.0;
const int kEventConnection = 0;
const int kEventDownload = 11;
const int kEventLevel = 4;
const int32_t kResetOptionsLevel = 0;
const int32_t kResetServiceLevel = 1;
const int32_t kResetOsLevel = 2;
const int kDeviceNotOffered = -2;
const uint32_t kMeshStatusNoStack = 6;
const uint32_t kMeshStatusNotOffered = 1;

}  // namespace

// One registered type: the handler and whether a session below admin may use it.
class SorvikNmsTlsStreamClient::Registration : public XdrMsgHandler_base::MsgCallback {
public:
    Registration(SorvikNmsTlsStreamClient* client, int32_t type, Handler handler, bool read_only)
        : m_client(client), m_type(type), m_handler(handler), m_read_only(read_only)
    {}
    void Invoke(const uint8_t* body, uint32_t length) override
    {
        m_client->RunHandler(m_type, m_handler, m_read_only, body, length);
    }

private:
    SorvikNmsTlsStreamClient* m_client;
    int32_t m_type;
    Handler m_handler;
    bool m_read_only;
};

SorvikNmsTlsStreamClient::SorvikNmsTlsStreamClient(int fd, SorvikNmsTlsStreamServer* server,
                                                   int connect_id)
    : NmsTlsStreamClient(fd, server, server ? server->m_event_loop : nullptr),
      m_mnc_server(server), m_connect_id(connect_id), m_download_manager(kInstallScriptName)
{
    RegisterHandlers();
    TracePrintf(Trace(), 3, "SorvikNmsTlsStreamClient::SorvikNmsTlsStreamClient connect_id=%d\n",
                connect_id);
    ConfigureDownloadManager();

    sockaddr_in local;
    memset(&local, 0, sizeof local);
    socklen_t size = sizeof local;
    if (fd >= 0 && getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) == 0 &&
        local.sin_family == AF_INET)
        m_local_address = ntohl(local.sin_addr.s_addr);
    m_package_rx = new (std::nothrow)
        MCAST::RxService(&m_download_manager, m_local_address, GetDeviceDIDNumber());
}

SorvikNmsTlsStreamClient::~SorvikNmsTlsStreamClient()
{
    TracePrintf(Trace(), 3, "closing client on socket %d\n", m_fd);
    GetNmsReport().SendEvent(kEventConnection, kEventLevel, GetDeviceDIDNumber(),
                             "TCP Connection terminated on socket: %d", m_fd);
    delete m_package_rx;
    m_package_rx = nullptr;
    if (!PeerIsNmsServer()) {
        SetNotification(kNotificationTray, false);
        SetNotification(kNotificationEvents, false);
    }
    PrintLevel(4, "SorvikNmsTlsStreamClient destructed\n");
}

void SorvikNmsTlsStreamClient::RegisterHandlers()
{
    struct Entry {
        int32_t type;
        Handler handler;
        bool read_only;
    };
    using C = SorvikNmsTlsStreamClient;
    static const Entry kTable[kRegisteredTypes] = {
        {25, &C::ProcessOptionsDataMsg, false},
        {27, &C::ProcessOptionsUploadReqMsg, false},
        {113, &C::ProcessNmsInfoRequestDataMsg, true},
        {117, &C::ProcessNmsInfoRequestQueryMsg, true},
        {600, &C::ProcessApplicationVersionRequest, true},
        {28, &C::ProcessDownloadPackageMsg, false},
        {2, &C::ProcessModemStatusReqMsg, true},
        {1, &C::ProcessIgnoredMsg, true},
        {395, &C::ProcessNotificationsQryMsg, true},
        {396, &C::ProcessNotificationMgmtMsg, true},
        {151, &C::ProcessVariableResetRequestMsg, false},
        {7, &C::ProcessModemResetMsg, false},
        {158, &C::ProcessServiceActionRequest, false},
        {3, &C::ProcessModemEnableTxMsg, false},
        {4, &C::ProcessModemDisableTxMsg, false},
        {5, &C::ProcessModemEnableRxMsg, false},
        {6, &C::ProcessModemDisableRxMsg, false},
        {170, &C::ProcessPointingMsg, false},
        {308, &C::ProcessTxFrequencyMsg, false},
        {307, &C::ProcessTxPowerMsg, false},
        {171, &C::ProcessContinuousWaveMsg, false},
        {152, &C::ProcessRoleChangeReqMsg, false},
        {65, &C::ProcessOfflineReqMsg, false},
        {1351, &C::ProcessIgnoredMsg, true},
        {176, &C::ProcessOduPowerRequestMsg, false},
        {179, &C::ProcessOdu10MRequestMsg, false},
        {160, &C::ProcessSorvikVersionsRequest, true},
        {181, &C::ProcessIgnoredMsg, true},
        {173, &C::ProcessModulateCarrierMsg, false},
        {950, &C::ProcessCCDPMsg, false},
        {119, &C::ProcessNmsNRDMeshDebugRequestMsg, false},
        {67, &C::ProcessGeoLocationMsg, false},
        {42, &C::ProcessResetEthernetStatsReqMsg, false},
        {54, &C::ProcessIgnoredMsg, true},
        {361, &C::ProcessTxSymbolRateMsg, false},
    };
    for (const Entry& entry : kTable) {
        CallbackRef<MsgCallback> callback = CallbackRef<MsgCallback>::Adopt(
            new (std::nothrow) Registration(this, entry.type, entry.handler, entry.read_only));
        if (callback)
            Register(entry.type, callback.Get());
    }
}

void SorvikNmsTlsStreamClient::ConfigureDownloadManager()
{
    Options* options = GetMncStackAccess().GetOptions(StackMgr(), false);
    unsigned credential = kDefaultDownloadCredential;
    bool require_signature = true;
    if (options) {
        GetOptionUInt(options->GetGroup("NMS"), "download_monitor_credentials", &credential,
                      kDefaultDownloadCredential);
        GetOptionBool(options->GetGroup("FIPS"), "require_options_signature", &require_signature,
                      true);
    }
    m_download_manager.SetDeviceId(static_cast<int32_t>(GetDeviceDIDNumber()));
    m_download_manager.SetCredential(credential);
    m_download_manager.SetRequireSignature(require_signature);
    // Packages are verified whatever [NMS] sw_pkg_compat says: a package whose script runs
    // as root never installs unsigned.
    m_download_manager.SetVerify(true);
    m_download_manager.SetTransmitCallback(
        MakeCallback(this, &SorvikNmsTlsStreamClient::CbSendData));
    m_download_manager.SetOptionsCallback(MakeCallback(this, &SorvikNmsTlsStreamClient::OnRxOptions));
    m_download_manager.SetResetCallback(MakeCallback(this, &SorvikNmsTlsStreamClient::OnReset));
}

void SorvikNmsTlsStreamClient::OnRxOptions(Options* options, bool* written)
{
    GetMncStackAccess().OnRxOptionsPackage(StackMgr(), options, written);
}

void SorvikNmsTlsStreamClient::OnReset()
{
    GetMncStackAccess().OSLevelReset(StackMgr());
}

MemberSet* SorvikNmsTlsStreamClient::Trace() const
{
    return m_mnc_server ? &m_mnc_server->GetTrace() : nullptr;
}

SorvikStackMgr* SorvikNmsTlsStreamClient::StackMgr() const
{
    return m_mnc_server ? m_mnc_server->GetStackMgr() : nullptr;
}

uint32_t SorvikNmsTlsStreamClient::PeerAddress() const
{
    return m_remote_addr.GetInetAddress();
}

bool SorvikNmsTlsStreamClient::PeerIsNmsServer() const
{
    return m_mnc_server && PeerAddress() == m_mnc_server->GetNmsServerAddress();
}

string SorvikNmsTlsStreamClient::EventClientText() const
{
    return string::Format("INET;%s;%d", IpAddrToText(PeerAddress()), GetNmsReport().GetPort());
}

ExtIntf* SorvikNmsTlsStreamClient::GetModemIntf()
{
    MdmCtrl* modem = MdmCtrl::Instance();
    return modem ? modem->GetExtIntf() : nullptr;
}

bool SorvikNmsTlsStreamClient::FrequencyToHz(float mhz, uint32_t* hz)
{
    double value = static_cast<double>(mhz) * kHzPerMHz;
    if (!(value >= 0.0) || value >= kHzLimit)
        return false;
    *hz = static_cast<uint32_t>(value);
    return true;
}

void SorvikNmsTlsStreamClient::OnConnected()
{
    NmsTlsStreamClient::OnConnected();
    GetNmsReport().SendEvent(kEventConnection, kEventLevel, GetDeviceDIDNumber(),
                             "TCP Connection successful from addr: %s, assigned socket: %d",
                             IpAddrToText(PeerAddress()), m_fd);
}

void SorvikNmsTlsStreamClient::CbSendData(Message* message, SocketAddr*)
{
    write(message, false);
    TracePrintf(Trace(), 5, "SorvikNmsTlsStreamClient::CbSendData\n");
}

void SorvikNmsTlsStreamClient::RunHandler(int32_t type, Handler handler, bool read_only,
                                        const uint8_t* body, uint32_t length)
{
    if (!read_only && GetAuthenticatedLevel() != Console::kLevelAdmin) {
        PrintLevel(1, "SorvikNmsTlsStreamClient: message type %d refused below admin level\n",
                   type);
        return;
    }
    (this->*handler)(body, length);
}

bool SorvikNmsTlsStreamClient::Decoded(Message& message, const uint8_t* body, uint32_t length)
{
    if (message.Decode(body, length))
        return true;
    PrintLevel(1, "SorvikNmsTlsStreamClient: undecodable message type %d\n",
               Message::PeekType(body, length));
    return false;
}

void SorvikNmsTlsStreamClient::Answer(Message& message)
{
    write(&message, false);
}

void SorvikNmsTlsStreamClient::ProcessOptionsDataMsg(const uint8_t* body, uint32_t length)
{
    OptionsDataMsg request;
    if (!Decoded(request, body, length))
        return;
    PrintLevel(4, "SorvikNmsTlsStreamClient::ProcessOptionsDataMsg:\n");
    Options options;
    if (!options.Parse(request.GetText(), true)) {
        Print("SorvikNmsTlsStreamClient::ProcessOptionsDataMsg FAILED to parse OptionsDataMsg's "
              "text: %s\n",
              options.GetError() ? options.GetError() : "");
        return;
    }
    bool written = false;
    GetMncStackAccess().OnRxOptionsPackage(StackMgr(), &options, &written);
    OptionsDownloadRspMsg answer;
    if (written) {
        GetNmsReport().SendEvent(kEventDownload, kEventLevel, GetDeviceDIDNumber(),
                                 "DLOAD: modem configuration written");
        PrintLevel(0, "SorvikNmsTlsStreamClient::ProcessOptionsDataMsg: completed storing "
                      "options\n");
        answer.SetStatus(kOptionsWritten);
    } else {
        GetNmsReport().SendEvent(kEventDownload, kEventLevel, GetDeviceDIDNumber(),
                                 "DLOAD: modem configuration NOT written (Failed!)");
        PrintLevel(0, "SorvikNmsTlsStreamClient::ProcessOptionsDataMsg: failed to store "
                      "options\n");
        answer.SetStatus(kOptionsNotWritten);
    }
    Answer(answer);
}

void SorvikNmsTlsStreamClient::ProcessOptionsUploadReqMsg(const uint8_t* body, uint32_t length)
{
    OptionsUploadReqMsg request;
    if (!Decoded(request, body, length))
        return;
    PrintLevel(4, "SorvikNmsTlsStreamClient::ProcessOptionsUploadReqMsg\n");
    Options* options = GetMncStackAccess().GetOptions(StackMgr(), true);
    char* text = options ? options->ToText(false) : nullptr;
    if (!text)
        return;
    OptionsDataMsg answer;
    answer.SetText(text);
    MemFree(text);
    answer.SetSoftwareVersion(GetSoftwareVersion());
    Answer(answer);
}

void SorvikNmsTlsStreamClient::ProcessNmsInfoRequestDataMsg(const uint8_t* body, uint32_t length)
{
    NmsInfoRequestDataMsg request;
    if (!Decoded(request, body, length))
        return;
    int32_t key = request.GetRequestType();
    const MNCCallback* provider =
        m_mnc_server ? m_mnc_server->FindCallback(NmsInfoRequestDataMsg::kType,
                                                  static_cast<uint32_t>(key))
                     : nullptr;
    if (!provider) {
        NmsInfoRequestRspMsg answer(NmsInfoRequestRspMsg::kStatusNotSupported, nullptr);
        answer.SetFlag(false);
        answer.SetRequestType(key);
        answer.SetCorrelation(request.GetCorrelation());
        answer.SetReset(request.IsReset());
        Answer(answer);
        return;
    }
    if (!provider->GetCallback())
        return;
    MNCCallbackParams params{&request, nullptr};
    provider->GetCallback()->Invoke(&params);
    NmsInfoRequestRspMsg* answer = static_cast<NmsInfoRequestRspMsg*>(params.answer);
    if (!answer)
        return;
    answer->SetFlag(false);
    answer->SetRequestType(key);
    answer->SetCorrelation(request.GetCorrelation());
    answer->SetReset(request.IsReset());
    Answer(*answer);
    delete answer;
}

void SorvikNmsTlsStreamClient::ProcessNmsInfoRequestQueryMsg(const uint8_t* body, uint32_t length)
{
    NmsInfoRequestQueryMsg request;
    if (!Decoded(request, body, length))
        return;
    NmsInfoRequestQueryRspMsg answer;
    if (m_mnc_server) {
        for (const MNCCallback* record : m_mnc_server->GetCallbacks()) {
            if (record->GetMessageId() == NmsInfoRequestDataMsg::kType)
                answer.RequestTypes().AddTail(static_cast<int32_t>(record->GetKey()));
        }
    }
    Answer(answer);
}

void SorvikNmsTlsStreamClient::ProcessApplicationVersionRequest(const uint8_t* body,
                                                                uint32_t length)
{
    ApplicationVersionRequest request;
    if (!Decoded(request, body, length))
        return;
    TracePrintf(Trace(), 3, "TLSMncServer -- Receive ApplicationVersionRequest\n");
    ApplicationVersionResponse answer(GetBuildLabel(), GetBuildComment(), GetBuildInfo(),
                                      GetSoftwareVersion());
    Answer(answer);
}

void SorvikNmsTlsStreamClient::ProcessDownloadPackageMsg(const uint8_t* body, uint32_t length)
{
    PrintLevel(4, "SorvikNmsTlsStreamClient::ProcessDownloadPackageMsg\n");
    DownloadPackageMsg request;
    if (!Decoded(request, body, length))
        return;
    StreamSegment* segment = request.TakeSegment();
    if (!segment) {
        PrintLevel(4, "\tnull segment: ignore\n");
        return;
    }
    if (m_package_rx) {
        PrintLevel(7, "\tpush segment\n");
        m_package_rx->Receive(segment, PeerAddress(), m_remote_addr.GetPort());
    } else {
        PrintLevel(3, "SorvikNmsTlsStreamClient::ProcessDownloadPackageMsg() -- service not "
                      "available\n");
    }
    delete segment;
}

void SorvikNmsTlsStreamClient::ProcessModemStatusReqMsg(const uint8_t* body, uint32_t length)
{
    ModemStatusReqMsg request;
    if (!Decoded(request, body, length))
        return;
    // Every parameter field zero: the zeroing constructor over a bare header.
    const uint8_t header[4] = {0, 0, 0, ModemParamsMsg::kType};
    ModemParamsMsg answer(header, sizeof header);
    Answer(answer);
}

void SorvikNmsTlsStreamClient::ProcessIgnoredMsg(const uint8_t*, uint32_t) {}

void SorvikNmsTlsStreamClient::ProcessNotificationsQryMsg(const uint8_t* body, uint32_t length)
{
    NotificationsQryMsg request;
    if (!Decoded(request, body, length))
        return;
    NotificationsStatusRsp answer;
    answer.Add(kNotificationEvents, true);
    answer.Add(kNotificationTray, m_tray_on);
    Answer(answer);
}

void SorvikNmsTlsStreamClient::ProcessNotificationMgmtMsg(const uint8_t* body, uint32_t length)
{
    NotificationMgmtMsg request;
    if (!Decoded(request, body, length))
        return;
    if (PeerIsNmsServer())
        return;
    SetNotification(request.GetId(), request.IsEnabled());
    ProcessNotificationsQryMsg(body, 4);
}

void SorvikNmsTlsStreamClient::SetNotification(int id, bool on)
{
    MncTraySender* tray = m_mnc_server ? m_mnc_server->GetTraySender() : nullptr;
    if (id == kNotificationTray && !tray)
        return;
    if (id != kNotificationEvents && id != kNotificationTray)
        return;
    bool& mine = id == kNotificationTray ? m_tray_on : m_events_on;
    if (on) {
        mine = true;
        if (id == kNotificationTray)
            tray->AddClient(PeerAddress());
        else
            GetNmsReport().AddClient(EventClientText().Text());
        return;
    }
    // Off: an explicit request always takes this connection's choice back; the peer's
    // destination stays while another connection from its address wants it.
    mine = false;
    if (AnotherConnectionWants(id))
        return;
    if (id == kNotificationTray)
        tray->RemoveClient(PeerAddress());
    else
        GetNmsReport().RemoveClient(EventClientText().Text());
}

bool SorvikNmsTlsStreamClient::AnotherConnectionWants(int id) const
{
    if (!m_mnc_server)
        return false;
    const Dlist<StreamClient*>& clients = m_mnc_server->GetClientList();
    for (const Dlist<StreamClient*>::Node* node = clients.First(); node;
         node = clients.Next(node)) {
        auto* other = dynamic_cast<const SorvikNmsTlsStreamClient*>(node->Value());
        if (other && other != this && other->PeerAddress() == PeerAddress() &&
            other->NotificationOn(id))
            return true;
    }
    return false;
}

void SorvikNmsTlsStreamClient::ProcessVariableResetRequestMsg(const uint8_t* body,
                                                              uint32_t length)
{
    VariableResetRequestMsg request;
    if (!Decoded(request, body, length))
        return;
    int32_t own = static_cast<int32_t>(GetDeviceDID().getDID());
    if (request.GetDid() != own) {
        Print("Incorrect DID in ProcessVariableResetRequestMsg: expected:%d got:%d\n", own,
              request.GetDid());
        return;
    }
    MncStackAccess& stack = GetMncStackAccess();
    switch (request.GetLevel()) {
    case kResetOptionsLevel:
        Print("ProcessVariableResetRequestMsg: OPTIONS_LEVEL \n");
        if (DownloadManager::PackageInstalled())
            stack.OSLevelReset(StackMgr());
        else
            stack.RestartWithBeam(StackMgr());
        break;
    case kResetServiceLevel:
        if (DownloadManager::PackageInstalled())
            stack.OSLevelReset(StackMgr());
        else
            stack.ServiceLevelReset(StackMgr());
        Print("ProcessVariableResetRequestMsg: SERVICE_LEVEL  \n");
        break;
    case kResetOsLevel:
        stack.OSLevelReset(StackMgr());
        Print("ProcessVariableResetRequestMsg: OS_LEVEL\n");
        break;
    default:
        Print("ProcessVariableResetRequestMsg: no action for level == %d\n", request.GetLevel());
        break;
    }
}

void SorvikNmsTlsStreamClient::ProcessModemResetMsg(const uint8_t* body, uint32_t length)
{
    ModemResetMsg request;
    if (!Decoded(request, body, length))
        return;
    PrintLevel(4, "SorvikNmsTlsStreamClient::ProcessModemResetMsg\n");
    GetMncStackAccess().OSLevelReset(StackMgr());
    close_socket();
}

void SorvikNmsTlsStreamClient::ProcessServiceActionRequest(const uint8_t* body, uint32_t length)
{
    ServiceActionRequest request;
    if (!Decoded(request, body, length))
        return;
    PrintLevel(4, "SorvikNmsTlsStreamClient::ProcessServiceActionRequest\n");
    ServiceActionResponse answer;
    answer.SetSuccess(GetMncStackAccess().ControlService(request.GetService().Text(),
                                                         request.GetAction().Text(),
                                                         answer.Error()));
    if (answer.IsSuccess())
        answer.Error().Clear();
    Answer(answer);
}

void SorvikNmsTlsStreamClient::ProcessModemEnableTxMsg(const uint8_t* body, uint32_t length)
{
    ModemEnableTxMsg request;
    if (!Decoded(request, body, length))
        return;
    if (ExtIntf* modem = GetModemIntf())
        modem->TxOn();
}

void SorvikNmsTlsStreamClient::ProcessModemDisableTxMsg(const uint8_t* body, uint32_t length)
{
    ModemDisableTxMsg request;
    if (!Decoded(request, body, length))
        return;
    if (ExtIntf* modem = GetModemIntf())
        modem->TxOff();
}

void SorvikNmsTlsStreamClient::ProcessModemEnableRxMsg(const uint8_t* body, uint32_t length)
{
    ModemEnableRxMsg request;
    if (!Decoded(request, body, length))
        return;
    if (ExtIntf* modem = GetModemIntf())
        modem->RxOn();
    ModemEnableRxRspMsg answer(true);
    Answer(answer);
}

void SorvikNmsTlsStreamClient::ProcessModemDisableRxMsg(const uint8_t* body, uint32_t length)
{
    ModemDisableRxMsg request;
    if (!Decoded(request, body, length))
        return;
    if (ExtIntf* modem = GetModemIntf())
        modem->RxOff();
    ModemDisableRxRspMsg answer(true);
    Answer(answer);
}

void SorvikNmsTlsStreamClient::ProcessPointingMsg(const uint8_t* body, uint32_t length)
{
    PointingMsg request;
    if (!Decoded(request, body, length))
        return;
    if (ExtIntf* modem = GetModemIntf())
        modem->SetAntennaPointing(request.GetCommand() == 0, false);
}

void SorvikNmsTlsStreamClient::ProcessTxFrequencyMsg(const uint8_t* body, uint32_t length)
{
    TxFrequencyMsg request;
    if (!Decoded(request, body, length))
        return;
    uint32_t hz = 0;
    bool valid = FrequencyToHz(request.GetFrequency(), &hz);
    if (valid) {
        if (ExtIntf* modem = GetModemIntf())
            modem->SetTxFrequency(hz);
    }
    TxFrequencyRspMsg answer(valid);
    Answer(answer);
}

void SorvikNmsTlsStreamClient::ProcessTxPowerMsg(const uint8_t* body, uint32_t length)
{
    TxPowerMsg request;
    if (!Decoded(request, body, length))
        return;
    if (ExtIntf* modem = GetModemIntf())
        modem->SetTxPowerLevel(static_cast<double>(request.GetPower()), true);
}

void SorvikNmsTlsStreamClient::ProcessContinuousWaveMsg(const uint8_t* body, uint32_t length)
{
    ContinuousWaveMsg request;
    if (!Decoded(request, body, length))
        return;
    if (ExtIntf* modem = GetModemIntf()) {
        if (request.GetCommand() == 0)
            modem->SetCW();
        else
            modem->UnsetCW();
    }
    ContinuousWaveRspMsg answer(true);
    Answer(answer);
}

void SorvikNmsTlsStreamClient::ProcessRoleChangeReqMsg(const uint8_t* body, uint32_t length)
{
    RoleChangeReqMsg request;
    if (!Decoded(request, body, length))
        return;
    Message* answer = nullptr;
    if (!GetMncStackAccess().OnRoleChange(StackMgr(), &request, &answer) || !answer)
        return;
    Answer(*answer);
    delete answer;
}

void SorvikNmsTlsStreamClient::ProcessOfflineReqMsg(const uint8_t* body, uint32_t length)
{
    OfflineReqMsg request;
    if (!Decoded(request, body, length))
        return;
    ReportEvent(kEventLevel, 0, "OFFLINE: initiated from MnCServer at time_tic=%u", GetTick());
    if (ExtIntf* modem = GetModemIntf())
        modem->SetOffline();
    OfflineRspMsg answer(true);
    Answer(answer);
}

void SorvikNmsTlsStreamClient::ProcessOduPowerRequestMsg(const uint8_t* body, uint32_t length)
{
    OduPowerRequestMsg request;
    if (!Decoded(request, body, length))
        return;
    ExtIntf* modem = GetModemIntf();
    bool result = request.IsKnownCable();
    if (modem && request.GetCable() == OduPowerRequestMsg::kRxCable)
        modem->SetRxIflDC(request.IsOn());
    else if (modem && request.GetCable() == OduPowerRequestMsg::kTxCable)
        modem->SetTxIflDC(request.IsOn());
    OduPowerRspMsg answer(result);
    Answer(answer);
}

void SorvikNmsTlsStreamClient::ProcessOdu10MRequestMsg(const uint8_t* body, uint32_t length)
{
    Odu10MRequestMsg request;
    if (!Decoded(request, body, length))
        return;
    ExtIntf* modem = GetModemIntf();
    bool result = request.IsKnownCable();
    if (modem && request.GetCable() == Odu10MRequestMsg::kRxCable)
        modem->SetRxIfl10MHz(request.IsOn());
    else if (modem && request.GetCable() == Odu10MRequestMsg::kTxCable)
        modem->SetTxIfl10MHz(request.IsOn());
    Odu10MRspMsg answer(result);
    Answer(answer);
}

void SorvikNmsTlsStreamClient::ProcessSorvikVersionsRequest(const uint8_t* body, uint32_t length)
{
    SorvikVersionsRequest request;
    if (!Decoded(request, body, length))
        return;
    MncStackAccess& stack = GetMncStackAccess();
    SorvikVersionsResponse answer;
    answer.Set(SorvikVersionsResponse::kProgram, string(GetProgramName()));
    answer.Set(SorvikVersionsResponse::kSoftwareVersion, GetSoftwareVersion());
    answer.Set(SorvikVersionsResponse::kReleaseLabel, string(GetBuildLabel()));
    answer.Set(SorvikVersionsResponse::kBuildKind, string(GetBuildComment()));
    answer.Set(SorvikVersionsResponse::kBuildInformation, string(GetBuildInfo()));
    answer.Set(SorvikVersionsResponse::kPackageFile, stack.GetPackageFileName(StackMgr()));
    answer.Set(SorvikVersionsResponse::kFpgaVersions, stack.GetFpgaVersions(StackMgr()));
    Answer(answer);
}

void SorvikNmsTlsStreamClient::ProcessModulateCarrierMsg(const uint8_t* body, uint32_t length)
{
    ModulateCarrierMsg request;
    if (!Decoded(request, body, length))
        return;
    if (ExtIntf* modem = GetModemIntf()) {
        if (request.GetCommand() == 0) {
            if (modem->IsSetCW())
                modem->UnsetCW();
            modem->SetBER();
        } else {
            modem->UnsetBER();
        }
    }
    ModulateCarrierRspMsg answer(true);
    Answer(answer);
}

void SorvikNmsTlsStreamClient::ProcessCCDPMsg(const uint8_t* body, uint32_t length)
{
    CCDPMsg request;
    if (!Decoded(request, body, length))
        return;
    request.m_connection_id = m_connect_id;
    if (!StackMgr()) {
        PrintLevel(0, "SorvikNmsTlsStreamClient::ProcessCCDPMsg(), stackcfg==NULL\n");
        return;
    }
    CCDPMsg* answer = GetCaHandler().ProcessCCDPMsg(&request);
    if (!answer)
        return;
    Answer(*answer);
    delete answer;
}

void SorvikNmsTlsStreamClient::ProcessNmsNRDMeshDebugRequestMsg(const uint8_t* body,
                                                                uint32_t length)
{
    NmsNRDMeshDebugRequestMsg request;
    if (!Decoded(request, body, length))
        return;
    NmsNRDMeshDebugRspMsg answer(request.GetDid(), request.GetRequester(), false, 0);
    if (!StackMgr()) {
        PrintLevel(0, "SorvikNmsTlsStreamClient::ProcessNmsNRDMeshDebugRequestMsg(), stackcfg is "
                      "NULL\n");
        answer.SetStatus(kMeshStatusNoStack);
    } else {
        uint32_t status = 0;
        int result = GetMncStackAccess().HandleDeviceRequest(
            StackMgr(), request.GetRequester(), request.GetPeerVlan(),
            static_cast<int32_t>(request.GetPeerIp()), request.IsEnable(), &status);
        if (result == kDeviceNotOffered)
            status = kMeshStatusNotOffered;
        else if (result > 0 && status == 0)
            answer.SetEnabled(request.IsEnable());
        answer.SetStatus(status);
    }
    Answer(answer);
}

void SorvikNmsTlsStreamClient::ProcessGeoLocationMsg(const uint8_t* body, uint32_t length)
{
    GeoLocationMsg request;
    if (!Decoded(request, body, length))
        return;
    bool result = true;
    if (!StackMgr()) {
        PrintLevel(0, "SorvikNmsTlsStreamClient::ProcessGeoLocationMsg(), stackcfg is NULL\n");
        result = false;
    } else if (!GetMncStackAccess().SetManualGpsLocation(request.GetLatitude(),
                                                         request.GetLongitude())) {
        result = false;
    }
    GeoLocationRspMsg answer(result);
    Answer(answer);
}

void SorvikNmsTlsStreamClient::ProcessResetEthernetStatsReqMsg(const uint8_t* body,
                                                               uint32_t length)
{
    ResetEthernetStatsReqMsg request;
    if (!Decoded(request, body, length) || !StackMgr())
        return;
    Message* answer = nullptr;
    GetMncStackAccess().ResetEthernetStats(StackMgr(), &request, &answer);
    if (!answer)
        return;
    Answer(*answer);
    delete answer;
}

void SorvikNmsTlsStreamClient::ProcessTxSymbolRateMsg(const uint8_t* body, uint32_t length)
{
    TxSymbolRateMsg request;
    if (!Decoded(request, body, length))
        return;
    if (ExtIntf* modem = GetModemIntf())
        modem->SetTxSymbolRate(request.GetSymbolRate());
    TxSymbolRateRspMsg answer(true);
    Answer(answer);
}

}  // namespace Corvane
