// V3EncryptionSessionController: the layer that negotiates link encryption and TRANSEC keys
// with the unit at the other end of the satellite link (the peer). It sits in the remote
// satellite stack below DFOE and above the out-of-band control; its own frames share the
// link header and are told apart by the side-channel control word 0x7FEC0000 (bits 30-18).
//
// Three kinds of request go back and forth (pki/AsymLink.h): solicitations that carry each
// side's session states, identifiers and acknowledgements; certificate presentations; and
// RSA-sealed key-roll commands carrying key rings. Keys reach the cipher layers through the
// KeyrollMgr registered for each key target:
//
//   0 LINKENC_TX_UNICAST         Tx ring   link modes 2, 3, 5      both roles
//   1 LINKENC_TX_MULTICAST       Tx ring   link modes              master, when registered
//   2 TRANSEC_MASTER_TX_NETKEY   Tx ring   1, 3, 4, 5              master
//   3 TRANSEC_MASTER_RX_NETKEY   Rx ring   1, 3, 4, 5              master
//   4 TRANSEC_MASTER_ACC_NETKEY  ACC ring  1, 3                    master
//
// Modes ([ENC] enc_mode): 0 disabled, 1 TRANSEC, 2 link encryption, 3 both, 4 fast path,
// 5 fast path with link encryption. peer_mode is this unit's role: 0 master (distributes the
// TRANSEC keys, follows the slave's link algorithm), 1 slave.
//
// Each direction has a session state (DOWN, OPENING, UP): the tx session delivers this
// unit's keys under m_tx_session_id, the rx session receives the peer's under the pair
// (m_peer_tx_session_id, m_rx_session_id); a key-roll command is accepted only under the
// current pair. The overall state and the TRANSEC state follow from them; the TRANSEC
// listener hears every change of the latter.
//
// Sending is coalesced: handlers set "wanted" flags and start a short send timer; one round
// sends each wanted message once (a solicitation twice only when forced); a retransmission
// timer repeats rounds while anything is wanted.
//
// Peer certificates are accepted only under the identifier the peer announced in its last
// solicitation, and (auth_level_required bit 0, the default) only when the customer trust
// material verifies them; bit 1 also requires the peer's DID. With enc_enabled 0 the layer
// is transparent.
//
// Event-loop thread only; nothing is locked.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>

#include "config/ParamSet.h"
#include "crypto/Keyring.h"
#include "net/core/Protocol.h"
#include "pki/Certificate.h"
#include "pki/KeyRecord.h"
#include "pki/SharedBytes.h"
#include "runtime/Callback.h"
#include "runtime/MemberSet.h"
#include "runtime/RangeList.h"
#include "runtime/String.h"
#include "runtime/Timer.h"

namespace Corvane {

class CustomerCert;
class HostCert;
class KeyrollMgr;
class RevocationList;
class RsaIf;
struct MssgBuf;
template <class T>
class X509DiskStore;
class KeyRollCommandMssg;
namespace AsymLink {
class Request;
class V3_Solicitation;
}
namespace Console {
class Session;
}

class V3EncryptionSessionController : public ::Protocol {
public:
    enum Mode {
        MODE_DISABLED = 0,
        MODE_TRANSEC = 1,
        MODE_LINKENC = 2,
        MODE_TRANSEC_PLUS_LINKENC = 3,
        MODE_FASTPATH = 4,
        MODE_FASTPATH_PLUS_LINKENC = 5,
    };
    enum Role { PEER_MASTER = 0, PEER_SLAVE = 1 };
    enum OverallState { CHANNEL_CLOSED = 0, OPENING_CHANNEL = 1, IN_CHANNEL = 2 };
    enum TransecState { kTransecUndefined = 0, kTransecDown = 1, kTransecUp = 2 };
    enum KeyTarget {
        LINKENC_TX_UNICAST = 0,
        LINKENC_TX_MULTICAST = 1,
        TRANSEC_MASTER_TX_NETKEY = 2,
        TRANSEC_MASTER_RX_NETKEY = 3,
        TRANSEC_MASTER_ACC_NETKEY = 4,
        kKeyTargets = 5,
    };

    // Entries of the parameter table, in its order.
    enum Param {
        kEncEnabled,
        kEncMode,
        kPeerMode,
        kAuthLevelRequired,
        kPeerDid,
        kMyDid,
        kEncRetryMs,
        kEncResponseMs,
        kEncRxidPeriodMs,
        kEncLinkTxKeyRotatePeriod,
        kEncMaxKeyResend,
        kLinkAlgid,
        kPerRmtKeyrollDelaySeconds,
        kMaxKeyrollDelaySeconds,
        kMaxFirstKeyrollDelaySeconds,
        kOptimizeKeyroll,
        kRecheckCertInMin,
        kExpirationWarningThreshInMin,
        kNmsReportFreqInMin,
        kTransecMonitorTimerInSec,
        kTransecMonitorFreqInSec,
        kParamCount
    };
    // Entries of the statistics table, in its order (0 and 1 are texts).
    enum Stat {
        kCurrentState,
        kRetxTimerRunning,
        kRetxTimeoutCount,
        kSendTimeoutCount,
        kTxSolc,
        kTxUpdateCmmd,
        kTxCert,
        kRxSolc,
        kRxUpdateCmmd,
        kApplyAccCmmd,
        kApplyDccCmmd,
        kRxCert,
        kRxUnknown,
        kNeedChannelCbCount,
        kDecryptNokeyCbCount,
        kGarbagePacketCbCount,
        kKeyRotateCount,
        kUpdateReqDecryptFail,
        kAcqLostCbCount,
        kTransecStateChange,
        kStatCount
    };

    static constexpr uint32_t kControlWord = 0x7FEC0000u;
    static constexpr uint32_t kHeaderLength = 6;
    static constexpr uint32_t kControlBufferKey = 188;
    static constexpr uint32_t kControlFlags = 0x20000080u;
    // Event code and class of the certificate status reports.
    static constexpr int kCertificateEvent = 29;
    static constexpr int kCertificateEventClass = 1;

    // Builds the tables and names the six timers; nothing runs until Reload.
    V3EncryptionSessionController();
    ~V3EncryptionSessionController() override;

    // --- Wiring (the stack manager) -------------------------------------------------------

    // Registers the target of a key index; 5 or more is ignored.
    void SetKeyConsumer(int index, KeyrollMgr* target);
    // The host credentials (not owned) and their certificate identifier.
    void set_host_cert(HostCert* host);
    void SetCertChecker(CustomerCert* checker) { m_cert_checker = checker; }
    // The manager of all six timers.
    void SetTimerGroup(Timer::Manager* manager);
    void SetHdlcAddress(uint16_t address) { m_hdlc_address = address; }
    uint16_t GetHdlcAddress() const { return m_hdlc_address; }
    // Told true when TRANSEC comes up, false when it goes down.
    void SetTransecListener(CallbackBuffer1<bool>* listener) { m_listener = listener; }
    // A new revocation list: re-verifies the held peer certificate.
    void on_crl(const X509DiskStore<RevocationList>* store);
    // Where certificate status events go; the process-wide NMS reporter unless set.
    void SetEventSender(std::function<void(uint32_t device_id, const char* text)> sender)
    {
        m_event_sender = std::move(sender);
    }

    // --- Layer ----------------------------------------------------------------------------

    bool Reload(const Group* group);
    bool PushUp(MssgBuf* buf) override;
    bool PushDown(MssgBuf* buf) override;
    bool SendEncSessionControlMessage(AsymLink::Request& request);

    // --- Derived states -------------------------------------------------------------------

    void SetTransecState(int state);
    void UpdateOverallState();
    void NewTxSession(bool recheck);
    bool ReportCertificateStatus(Certificate& certificate);
    bool EncryptionReady();
    bool CertExchangeComplete();

    // --- Timers ---------------------------------------------------------------------------

    void StartKeyrollDelayTimer(const char* reason, uint32_t seconds);
    void CancelKeyrollDelayTimer(const char* reason);
    void StartRetxTimer(const char* reason);
    void CancelRetxTimer(const char* reason);
    void StartSendTimer(const char* reason);
    void CancelSendTimer(const char* reason);
    void StartRxidTimer();
    void CancelRxidTimer();
    void StartKeyRotateTimer();
    void CancelKeyRotateTimer();
    void StartTransecMonitorTimer();
    void CancelTransecMonitorTimer();

    // --- Link events ----------------------------------------------------------------------

    void OnAcqLost();
    // The remote left the network: counted (AcqLostCbCount), and TRANSEC goes down unless
    // it is down already (an up state keeps the key cache; the listener is told false).
    void OnNetworkLost();
    void need_open_channel();
    void notify_decrypt_keynotfound(KeyrollMgr* layer);
    void notify_garbage_packet();

    // --- Key-roll commands and key rotation -----------------------------------------------

    bool StartOpeningChannel();
    bool SetupSymmetric(const SharedArray& algorithms);
    bool SendKeyrollUpdate();
    bool ProcessKeyrollUpdate(MssgBuf* buf);
    void OnKeyRotateTimerExpire();
    void StartKeyUpdate();
    void key_update_occurred(bool immediately, int scale);
    void BuildTransportSet(RangeList& set);
    void BuildNeededAckSet(RangeList& set);
    // The delay (seconds) before a key update in scale units: 0 when disabled or when no
    // random bytes can be had, else 1 to the bound.
    uint32_t RandomKeyrollDelay(int scale);

    // --- Certificates and solicitations ---------------------------------------------------

    bool SendCertificate();
    bool ProcessCertificate(MssgBuf* buf);
    bool SendSolicitation();
    bool ProcessSolicitation(MssgBuf* buf);
    void OnRxidTimerExpire(uint32_t now);
    void OnTransecMonitorTimerExpire(uint32_t now);

    // --- Dispatch and scheduling ----------------------------------------------------------

    void ImmediateSend();
    void OnSendTimerExpire(unsigned int now, void* user);
    void OnRetxTimerExpire(unsigned int now, void* user);

    // --- Reload and reset -----------------------------------------------------------------

    bool InitAsymmetric();
    void ResetSession(bool zero_cache);

    // --- Console --------------------------------------------------------------------------

    // "encs" (words from the command's own name on).
    void EncControlCommand(Console::Session* session, int argc, char** argv);
    // Console handler with the controller as context.
    static int Command(void* context, Console::Session* session, int argc, char** argv);

    // --- Inspection -----------------------------------------------------------------------

    ParamSet& Params() { return m_params; }
    ParamSet& Stats() { return m_stats; }
    long Count(Stat stat) const { return m_stats.GetWord(stat); }
    MemberSet& Trace() { return m_trace; }
    int GetOverallState() const { return m_overall_state; }
    int GetTransecState() const { return m_transec_state; }
    int GetTxState() const { return m_tx_state; }
    int GetRxState() const { return m_rx_state; }
    int GetPeerTxState() const { return m_peer_tx_state; }
    int GetPeerRxState() const { return m_peer_rx_state; }
    uint32_t GetTxSessionId() const { return m_tx_session_id; }
    uint32_t GetRxSessionId() const { return m_rx_session_id; }
    uint32_t GetPeerTxSessionId() const { return m_peer_tx_session_id; }
    uint32_t GetPeerRxSessionId() const { return m_peer_rx_session_id; }
    uint32_t GetKeepCache() const { return m_keep_cache; }
    bool HasPeerCert() const { return m_have_peer_cert; }
    bool PeerHasMyCert() const { return m_peer_has_my_cert; }
    uint32_t GetPeerCertId() const { return m_peer_cert_id; }
    uint32_t GetHostCertId() const { return m_host_cert_id; }
    uint32_t GetExpectedPeerCertId() const { return m_expected_peer_cert_id; }
    int GetKeyrollAttempts() const { return m_keyroll_attempts; }
    const RangeList& TxSet() const { return m_tx_set; }
    const RangeList& AckedSet() const { return m_acked_set; }
    const RangeList& RxSet() const { return m_rx_set; }
    bool IsCached(int index) const { return index >= 0 && index < kKeyTargets && m_map[index].cached; }
    const string& GetSendReason() const { return m_send_reason; }
    const string& GetLastError() const { return m_last_error; }
    bool IsRetxTimerRunning() const { return m_retx_timer.IsActive(); }
    bool IsSendTimerRunning() const { return m_send_timer.IsActive(); }
    bool IsKeyRotateTimerRunning() const { return m_keyrotate_timer.IsActive(); }
    bool IsTransecMonitorTimerRunning() const { return m_transec_monitor_timer.IsActive(); }

    // Names: "MODE_..." or "UNKNOWN", "PEER_MASTER"/"PEER_SLAVE"/"UNKNOWN", the overall
    // state, the key target.
    static const char* ModeName(int mode);
    static const char* RoleName(int role);
    static const char* OverallStateName(int state);
    static const char* TargetName(int index);

private:
    static void CopyRanges(RangeList& to, const RangeList& from);
    // A DID as its PVDID text.
    static string DidText(uint32_t did);

    // One key target and what was last sent to the peer for it.
    struct KeyrollMapEntry {
        KeyrollMgr* target = nullptr;  // not owned
        Keyring cache;
        bool cached = false;
        uint32_t sent_tx_session = 0;
    };
    // The ring of a target that this controller reads and sends.
    Keyring* CurrentRing(int index) const;
    bool HasActiveKey(Keyring* ring) const { return ring && ring->GetActiveIndex() >= 0; }
    void ClearCaches();
    void RecordSent(int index);
    bool CachedAndUnchanged(int index) const;
    void ClearOwnKeyRecord();

    // Mode and role predicates over the current parameters.
    long Value(Param p) const { return m_params.GetWord(p); }
    bool Enabled() const { return Value(kEncEnabled) != 0; }
    bool LinkMode() const;
    bool TransecMode() const;
    bool FastPathMode() const;
    bool IsMaster() const { return Value(kPeerMode) == PEER_MASTER; }
    bool IsSlave() const { return Value(kPeerMode) == PEER_SLAVE; }
    uint32_t MyDid() const { return uint32_t(Value(kMyDid)); }
    uint32_t PeerDid() const { return uint32_t(Value(kPeerDid)); }
    string ModeText() const;
    bool TargetUsedInMode(int index) const;

    void TellListener(bool up);
    void TransecDown();
    void Want(bool& flag) { flag = true; }
    void WantSolicit(bool force);
    bool VerifyPeer(Certificate& certificate, string& why);
    void DropPeerCert();
    uint32_t NowSeconds() const;
    void SendEvent(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    bool ApplyCommand(int index, const KeyRollCommandMssg& command);
    void SolicitationTxSide(const AsymLink::V3_Solicitation& solicitation);
    void SolicitationRxSide(const AsymLink::V3_Solicitation& solicitation);

    // Console pieces.
    void ConsoleState(Console::Session* session);
    void ConsoleDumpCert(Console::Session* session, int argc, char** argv);
    void ConsoleUpdate(Console::Session* session);
    void ConsoleBounce(Console::Session* session, int argc, char** argv);
    void ConsoleHdlc(Console::Session* session, int argc, char** argv);
    string CertText(Certificate* certificate, uint32_t id, const char* none);

    void OnKeyrollDelayTimer(unsigned int now, void* user);
    void OnRxidTimer(unsigned int now, void* user);
    void OnKeyRotateTimer(unsigned int now, void* user);
    void OnTransecMonitorTimer(unsigned int now, void* user);

    ParamSet m_params;
    ParamSet m_stats;
    ParamValue m_param_values[kParamCount];
    ParamValue m_stat_values[kStatCount];
    MemberSet m_trace;
    CallbackRef<CallbackBuffer1<bool>> m_listener;
    std::function<void(uint32_t, const char*)> m_event_sender;

    uint16_t m_hdlc_address = 0;
    int m_overall_state = CHANNEL_CLOSED;
    uint32_t m_tx_session_id = 0;
    uint32_t m_peer_rx_session_id = 0;
    bool m_peer_acked_tx_id = false;
    int m_keyroll_attempts = 0;
    int m_tx_state;
    int m_rx_state;
    int m_peer_tx_state;
    int m_peer_rx_state;
    RangeList m_tx_set;
    RangeList m_acked_set;
    RangeList m_rx_set;
    uint32_t m_keep_cache = 0;
    uint32_t m_rx_session_id = 0;
    uint32_t m_peer_tx_session_id = 0;

    Timer::CallbackTimer m_keyroll_delay_timer;
    Timer::CallbackTimer m_retx_timer;
    Timer::CallbackTimer m_send_timer;
    Timer::CallbackTimer m_rxid_timer;
    Timer::CallbackTimer m_keyrotate_timer;
    Timer::CallbackTimer m_transec_monitor_timer;
    string m_send_reason;

    std::unique_ptr<RsaIf> m_peer_rsa;
    std::unique_ptr<RsaIf> m_own_rsa;
    KeyrollMapEntry m_map[kKeyTargets];
    CustomerCert* m_cert_checker = nullptr;
    bool m_have_peer_cert = false;
    bool m_peer_has_my_cert = false;
    Certificate m_peer_cert;
    uint32_t m_peer_cert_id = 0;
    uint32_t m_expected_peer_cert_id = 0;
    HostCert* m_host_cert = nullptr;
    uint32_t m_host_cert_id = 0;
    string m_last_error;
    bool m_reload_keys = true;
    KeyRecord m_own_key_record;

    bool m_need_solicit = false;
    bool m_force_solicit = false;
    bool m_need_cert = false;
    bool m_need_update = false;
    bool m_solicit_sent = false;
    bool m_cert_sent = false;
    bool m_update_sent = false;

    int m_transec_state = kTransecUndefined;
    uint32_t m_last_transec_monitor = 0;
    uint32_t m_last_cert_recheck = 0;
    uint32_t m_last_nms_report = 0;
};

}  // namespace Corvane
