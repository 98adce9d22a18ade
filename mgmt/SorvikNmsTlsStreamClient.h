// SorvikNmsTlsStreamClient: one management (NMS) connection of the program, made by the
// management server for every accepted TLS connection and deleted when it closes. Its base
// does the TLS transport, the password check and the framing; this class registers the
// handlers of the 35 message types it answers, owns the connection's package download
// manager and package session receiver, and reports the connection's start and end to the
// NMS as events.
//
// Handlers act through the stack manager (MncStackAccess), the process-wide modem control's
// ExtIntf (skipped while there is none; the answer is sent all the same), the CA handler and
// the report senders, and most answer with one message on the same connection.
//
// What the handlers promise beyond answering:
// - A body that does not decode whole is dropped with one level-1 line
//   "SorvikNmsTlsStreamClient: undecodable message type %d\n" and no answer, so no handler
//   ever acts on a half-filled message.
// - A session logged in below admin has its read-only requests answered (versions, status,
//   information and notification queries, the ignored types, notification changes); every
//   other request is refused with one level-1 line and no answer.
// - Package sessions always verify their packages, whatever [NMS] sw_pkg_compat says.
// - A transmit frequency that does not fit 32 bits of Hz (negative, NaN, 4294.967296 MHz
//   and above) is not passed on and is answered 0.
//
// Everything runs on the event-loop thread.
#pragma once

#include <cstdint>

#include "mgmt/NmsTlsStreamClient.h"
#include "mgmt/packages/install/DownloadManager.h"

namespace Corvane {

class SorvikNmsTlsStreamServer;
class SorvikStackMgr;
class Options;
class ExtIntf;
class MemberSet;

namespace MCAST {
class RxService;
}

class SorvikNmsTlsStreamClient : public NmsTlsStreamClient {
public:
    // The credential package sessions must announce by default ([NMS]
    // download_monitor_credentials).
    static constexpr unsigned kDefaultDownloadCredential = 27182;
    static constexpr int kOptionsWritten = 3;
    static constexpr int kOptionsNotWritten = 4;
    static constexpr int kNotificationEvents = 30;
    static constexpr int kNotificationTray = 74;
    static constexpr int kRegisteredTypes = 35;

    SorvikNmsTlsStreamClient(int fd, SorvikNmsTlsStreamServer* server, int connect_id);
    ~SorvikNmsTlsStreamClient() override;

    int GetConnectId() const { return m_connect_id; }
    SorvikNmsTlsStreamServer* GetServer() const { return m_mnc_server; }
    DownloadManager& GetDownloadManager() { return m_download_manager; }
    MCAST::RxService* GetPackageReceiver() const { return m_package_rx; }
    uint32_t GetLocalAddress() const { return m_local_address; }

    // The stream client's notification (at accept and after the handshake): the event
    // "TCP Connection successful from addr: %s, assigned socket: %d".
    void OnConnected() override;

    // The download manager's transmit callback: the message on this connection.
    void CbSendData(Message* message, SocketAddr* address);

    // The handlers, (body, length) each, in registration order.
    void ProcessOptionsDataMsg(const uint8_t* body, uint32_t length);
    void ProcessOptionsUploadReqMsg(const uint8_t* body, uint32_t length);
    void ProcessNmsInfoRequestDataMsg(const uint8_t* body, uint32_t length);
    void ProcessNmsInfoRequestQueryMsg(const uint8_t* body, uint32_t length);
    void ProcessApplicationVersionRequest(const uint8_t* body, uint32_t length);
    void ProcessDownloadPackageMsg(const uint8_t* body, uint32_t length);
    void ProcessModemStatusReqMsg(const uint8_t* body, uint32_t length);
    void ProcessIgnoredMsg(const uint8_t* body, uint32_t length);
    void ProcessNotificationsQryMsg(const uint8_t* body, uint32_t length);
    void ProcessNotificationMgmtMsg(const uint8_t* body, uint32_t length);
    void ProcessVariableResetRequestMsg(const uint8_t* body, uint32_t length);
    void ProcessModemResetMsg(const uint8_t* body, uint32_t length);
    void ProcessServiceActionRequest(const uint8_t* body, uint32_t length);
    void ProcessModemEnableTxMsg(const uint8_t* body, uint32_t length);
    void ProcessModemDisableTxMsg(const uint8_t* body, uint32_t length);
    void ProcessModemEnableRxMsg(const uint8_t* body, uint32_t length);
    void ProcessModemDisableRxMsg(const uint8_t* body, uint32_t length);
    void ProcessPointingMsg(const uint8_t* body, uint32_t length);
    void ProcessTxFrequencyMsg(const uint8_t* body, uint32_t length);
    void ProcessTxPowerMsg(const uint8_t* body, uint32_t length);
    void ProcessContinuousWaveMsg(const uint8_t* body, uint32_t length);
    void ProcessRoleChangeReqMsg(const uint8_t* body, uint32_t length);
    void ProcessOfflineReqMsg(const uint8_t* body, uint32_t length);
    void ProcessOduPowerRequestMsg(const uint8_t* body, uint32_t length);
    void ProcessOdu10MRequestMsg(const uint8_t* body, uint32_t length);
    void ProcessSorvikVersionsRequest(const uint8_t* body, uint32_t length);
    void ProcessModulateCarrierMsg(const uint8_t* body, uint32_t length);
    void ProcessCCDPMsg(const uint8_t* body, uint32_t length);
    void ProcessNmsNRDMeshDebugRequestMsg(const uint8_t* body, uint32_t length);
    void ProcessGeoLocationMsg(const uint8_t* body, uint32_t length);
    void ProcessResetEthernetStatsReqMsg(const uint8_t* body, uint32_t length);
    void ProcessTxSymbolRateMsg(const uint8_t* body, uint32_t length);

    // The modem control's ExtIntf, or null while there is none.
    static ExtIntf* GetModemIntf();
    // A frequency in MHz as Hz; false when it does not fit 32 bits.
    static bool FrequencyToHz(float mhz, uint32_t* hz);

private:
    using Handler = void (SorvikNmsTlsStreamClient::*)(const uint8_t*, uint32_t);
    class Registration;

    void RegisterHandlers();
    // The download manager's options and reset callbacks.
    void OnRxOptions(Options* options, bool* written);
    void OnReset();
    void ConfigureDownloadManager();
    // Runs the handler when the session's level allows it.
    void RunHandler(int32_t type, Handler handler, bool read_only, const uint8_t* body,
                  uint32_t length);
    // Decodes body into message; false (with its line) when it did not decode whole.
    bool Decoded(Message& message, const uint8_t* body, uint32_t length);
    void Answer(Message& message);
    uint32_t PeerAddress() const;
    bool PeerIsNmsServer() const;
    string EventClientText() const;
    // Turns a notification (id 30 or 74) on or off for this connection. Each connection's
    // choice is its own: the destination of the peer's address goes only when no other
    // connection from that address still has the notification on.
    void SetNotification(int id, bool on);
    bool AnotherConnectionWants(int id) const;
    bool NotificationOn(int id) const
    {
        return id == kNotificationTray ? m_tray_on : id == kNotificationEvents && m_events_on;
    }
    MemberSet* Trace() const;
    SorvikStackMgr* StackMgr() const;

    SorvikNmsTlsStreamServer* m_mnc_server;
    int m_connect_id;
    DownloadManager m_download_manager;
    uint32_t m_local_address = 0;  // host order
    MCAST::RxService* m_package_rx = nullptr;
    bool m_events_on = false;  // this connection turned id 30 on
    bool m_tray_on = false;    // this connection turned id 74 on
};

}  // namespace Corvane
