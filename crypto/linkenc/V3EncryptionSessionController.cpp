// The controller's record, tables, timers and wiring; the frames it sends; its derived
// states, predicates, the start of a new tx session and the certificate status report.
#include "crypto/linkenc/V3EncryptionSessionController.h"

#include <sys/time.h>

#include <cstdarg>
#include <cstring>

#include "config/PVDID.h"
#include "crypto/KeyrollMgr.h"
#include "messages/MssgBuf.h"
#include "mgmt/report/NmsReport.h"
#include "pki/AsymLink.h"
#include "pki/CredentialSets.h"
#include "pki/RsaIf.h"
#include "runtime/ByteOrder.h"
#include "runtime/Clock.h"
#include "runtime/Print.h"

namespace Corvane {

namespace {

typedef V3EncryptionSessionController Ctl;

// Entries are looked up by position, so a new parameter needs its row here and its Param
// enumerator at the same place. A missing row still compiles and shifts the later ones. The units
// differ by name: enc_link_tx_key_rotate_period is in milliseconds (7200000 is 2 hours),
// expiration_warning_thresh_in_min is in minutes (43200 is 30 days), and
// transec_monitor_timer_in_sec is in seconds (3600 is 1 hour).
const ParamDefinition kParamDefinitions[Ctl::kParamCount] = {
    {"enc_enabled", ParamValue::Integer(0)},
    {"enc_mode", ParamValue::Integer(0)},
    {"peer_mode", ParamValue::Integer(0)},
    // Peer certificates are verified unless the options turn it off.
    {"auth_level_required", ParamValue::Integer(1)},
    {"peer_did", ParamValue::Integer(0)},
    {"my_did", ParamValue::Integer(0)},
    {"enc_retry_ms", ParamValue::Integer(4000)},
    {"enc_response_ms", ParamValue::Integer(35)},
    {"enc_rxid_period_ms", ParamValue::Integer(900000)},
    {"enc_link_tx_key_rotate_period", ParamValue::Integer(7200000)},
    {"enc_max_key_resend", ParamValue::Integer(6)},
    {"link_algid", ParamValue::Integer(508)},
    {"per_rmt_keyroll_delay_seconds", ParamValue::Integer(60)},
    {"max_keyroll_delay_seconds", ParamValue::Integer(1800)},
    {"max_first_keyroll_delay_seconds", ParamValue::Integer(12)},
    {"optimize_keyroll", ParamValue::Integer(1)},
    {"recheck_cert_in_min", ParamValue::Integer(1440)},
    {"expiration_warning_thresh_in_min", ParamValue::Integer(43200)},
    {"nms_report_freq_in_min", ParamValue::Integer(5)},
    {"transec_monitor_timer_in_sec", ParamValue::Integer(3600)},
    {"transec_monitor_freq_in_sec", ParamValue::Integer(86400)},
};

// The rows must stay in the order of the Stat enum, because Increment and Count address a counter
// by its index.
const ParamDefinition kStatDefinitions[Ctl::kStatCount] = {
    {"CurrentState", ParamValue("CHANNEL_CLOSED")},
    {"RetxTimerRunning", ParamValue("No")},
    {"RetxTimeoutCount", ParamValue::Integer(0)},
    {"SendTimeoutCount", ParamValue::Integer(0)},
    {"Tx_SOLC", ParamValue::Integer(0)},
    {"Tx_UPDATE_CMMD", ParamValue::Integer(0)},
    {"Tx_CERT", ParamValue::Integer(0)},
    {"Rx_SOLC", ParamValue::Integer(0)},
    {"Rx_UPDATE_CMMD", ParamValue::Integer(0)},
    {"Apply_ACC_CMMD", ParamValue::Integer(0)},
    {"Apply_DCC_CMMD", ParamValue::Integer(0)},
    {"Rx_CERT", ParamValue::Integer(0)},
    {"RxUnknown", ParamValue::Integer(0)},
    {"NeedChannelCbCount", ParamValue::Integer(0)},
    {"DecryptNokeyCbCount", ParamValue::Integer(0)},
    {"GarbagePacketCbCount", ParamValue::Integer(0)},
    {"KeyRotateCount", ParamValue::Integer(0)},
    {"UpdateReqDecryptFail", ParamValue::Integer(0)},
    {"AcqLostCbCount", ParamValue::Integer(0)},
    {"TransecStateChange", ParamValue::Integer(0)},
};

// The suffixed tags tell the release paths of SendEncSessionControlMessage apart: 1 when the
// header does not fit, 2 when the body cannot be encoded or appended, 3 when the lower layer
// refuses the frame.
const char kSendOwner[] = "V3EncryptionSessionController::SendEncSessionControlMessage";
const char kSendOwner1[] = "V3EncryptionSessionController::SendEncSessionControlMessage 1";
const char kSendOwner2[] = "V3EncryptionSessionController::SendEncSessionControlMessage 2";
const char kSendOwner3[] = "V3EncryptionSessionController::SendEncSessionControlMessage 3";
const char kReportTag[] = "V3EncryptionSessionController::NmsReport";

// Seconds × 1000 as timer milliseconds, saturating instead of wrapping.
uint32_t SecondsToMs(long seconds)
{
    // A negative setting would turn into a huge unsigned delay, so it becomes 0 here.
    if (seconds <= 0)
        return 0;
    // The product is formed in 64 bits so that the overflow can be seen: 4294967 s gives
    // 4294967000 ms and fits, while 4294968 s gives 4294968000, above UINT32_MAX, and is cut to
    // 4294967295.
    const uint64_t ms = uint64_t(seconds) * 1000u;
    return ms > UINT32_MAX ? UINT32_MAX : uint32_t(ms);
}

// Zero and negative settings give 0; without the test, -1 would become 4294967295 ms, a wait of
// about 49 days.
uint32_t PeriodMs(long ms) { return ms <= 0 ? 0u : uint32_t(ms); }

}  // namespace

V3EncryptionSessionController::V3EncryptionSessionController()
    : ::Protocol("V3EncryptionSessionController"),
      m_params(kParamCount, m_param_values, kParamDefinitions),
      m_stats(kStatCount, m_stat_values, kStatDefinitions),
      m_tx_state(AsymLink::kLinkDown),
      m_rx_state(AsymLink::kLinkDown),
      m_peer_tx_state(AsymLink::kLinkDown),
      m_peer_rx_state(AsymLink::kLinkDown),
      m_keyroll_delay_timer("V3LinkEncSessCntrl.m_keyroll_delay_timer"),
      m_retx_timer("V3LinkEncSessCntrl.m_retx_timer"),
      m_send_timer("V3LinkEncSessCntrl.m_send_timer"),
      m_rxid_timer("V3LinkEncSessCntrl.m_rxid_timer"),
      m_keyrotate_timer("V3LinkEncSessCntrl.m_keyrotate_timer"),
      m_transec_monitor_timer("V3LinkEncSessCntrl.m_transec_monitor_timer")
{
    // The two sets receive the addresses of m_param_values and m_stat_values, which are declared
    // after them and so are constructed later. Reset therefore has to wait for the constructor
    // body, when those arrays exist.
    m_params.Reset();
    m_stats.Reset();
    // The callbacks are bound to this object, which is why the destructor has to stop the timers.
    // The retransmission and send timers call their handlers directly; the other four go through
    // small adapters at the end of the file.
    m_keyroll_delay_timer.m_callback = MakeCallback(this, &Ctl::OnKeyrollDelayTimer);
    m_retx_timer.m_callback = MakeCallback(this, &Ctl::OnRetxTimerExpire);
    m_send_timer.m_callback = MakeCallback(this, &Ctl::OnSendTimerExpire);
    m_rxid_timer.m_callback = MakeCallback(this, &Ctl::OnRxidTimer);
    m_keyrotate_timer.m_callback = MakeCallback(this, &Ctl::OnKeyRotateTimer);
    m_transec_monitor_timer.m_callback = MakeCallback(this, &Ctl::OnTransecMonitorTimer);
}

V3EncryptionSessionController::~V3EncryptionSessionController()
{
    // A timer left running would call back into a destroyed object. A timer added to the class has
    // to join this list and the one in SetTimerGroup.
    for (Timer::CallbackTimer* timer : {&m_keyroll_delay_timer, &m_retx_timer, &m_send_timer,
                                        &m_rxid_timer, &m_keyrotate_timer,
                                        &m_transec_monitor_timer}) {
        if (timer->IsActive())
            timer->Deactivate();
    }
    // Parameters, certificate, key record and cached rings are erased here explicitly, before the
    // member destructors give up their storage.
    m_params.Wipe();
    m_peer_cert.Zeroize();
    m_own_key_record.Zeroize();
    ClearCaches();
}

// --- Names and predicates ------------------------------------------------------------------

const char* V3EncryptionSessionController::ModeName(int mode)
{
    // The array is indexed by the enum value, so its order must follow Mode. The range test comes
    // first: -1 or 6 yields "UNKNOWN" instead of reading outside the array.
    static const char* const names[] = {"MODE_DISABLED",  "MODE_TRANSEC",
                                        "MODE_LINKENC",   "MODE_TRANSEC_PLUS_LINKENC",
                                        "MODE_FASTPATH",  "MODE_FASTPATH_PLUS_LINKENC"};
    return mode >= 0 && mode <= MODE_FASTPATH_PLUS_LINKENC ? names[mode] : "UNKNOWN";
}

const char* V3EncryptionSessionController::RoleName(int role)
{
    return role == PEER_MASTER ? "PEER_MASTER" : role == PEER_SLAVE ? "PEER_SLAVE" : "UNKNOWN";
}

const char* V3EncryptionSessionController::OverallStateName(int state)
{
    // Indexed by OverallState; a new state needs a name here and a new upper bound in the test
    // below.
    static const char* const names[] = {"CHANNEL_CLOSED", "OPENING_CHANNEL", "IN_CHANNEL"};
    return state >= 0 && state <= IN_CHANNEL ? names[state] : "UNKNOWN";
}

const char* V3EncryptionSessionController::TargetName(int index)
{
    static const char* const names[] = {"LINKENC_TX_UNICAST", "LINKENC_TX_MULTICAST",
                                        "TRANSEC_MASTER_TX_NETKEY", "TRANSEC_MASTER_RX_NETKEY",
                                        "TRANSEC_MASTER_ACC_NETKEY"};
    return index >= 0 && index < kKeyTargets ? names[index] : "UNKNOWN";
}

// The three mode predicates can overlap: mode 3 satisfies LinkMode and TransecMode, mode 5
// satisfies LinkMode and FastPathMode, and mode 0 satisfies none of them.
bool V3EncryptionSessionController::LinkMode() const
{
    const long mode = Value(kEncMode);
    return mode == MODE_LINKENC || mode == MODE_TRANSEC_PLUS_LINKENC ||
           mode == MODE_FASTPATH_PLUS_LINKENC;
}

bool V3EncryptionSessionController::TransecMode() const
{
    const long mode = Value(kEncMode);
    return mode == MODE_TRANSEC || mode == MODE_TRANSEC_PLUS_LINKENC;
}

bool V3EncryptionSessionController::FastPathMode() const
{
    const long mode = Value(kEncMode);
    return mode == MODE_FASTPATH || mode == MODE_FASTPATH_PLUS_LINKENC;
}

// With the default parameters the text is "MODE_DISABLED-PEER_MASTER".
string V3EncryptionSessionController::ModeText() const
{
    return string::Format("%s-%s", ModeName(int(Value(kEncMode))), RoleName(int(Value(kPeerMode))));
}

// Looks at the mode alone; role and registration are left to the caller. Mode 3 uses all five
// targets, mode 4 only the TRANSEC Tx and Rx ones, and mode 0 none.
bool V3EncryptionSessionController::TargetUsedInMode(int index) const
{
    switch (index) {
    case LINKENC_TX_UNICAST:
    case LINKENC_TX_MULTICAST:
        return LinkMode();
    case TRANSEC_MASTER_TX_NETKEY:
    case TRANSEC_MASTER_RX_NETKEY:
        return TransecMode() || FastPathMode();
    case TRANSEC_MASTER_ACC_NETKEY:
        return TransecMode();
    default:
        return false;
    }
}

// Returns the live ring of the registered target, not a copy, so its content can change between
// calls. An index out of range or without a target gives null, which HasActiveKey, RecordSent and
// CachedAndUnchanged all accept.
Keyring* V3EncryptionSessionController::CurrentRing(int index) const
{
    if (index < 0 || index >= kKeyTargets || !m_map[index].target)
        return nullptr;
    KeyrollMgr* target = m_map[index].target;
    // Only the Rx and ACC targets need their own getter; both link targets and the TRANSEC Tx
    // target share the Tx ring getter below.
    if (index == TRANSEC_MASTER_RX_NETKEY)
        return target->GetRxKeyRoll();
    if (index == TRANSEC_MASTER_ACC_NETKEY)
        return target->GetAccKeyRoll();
    return target->GetTxKeyRoll();
}

// Tells whether every ring this unit must supply in its mode has an active key. A master in mode 3
// needs the TRANSEC Tx, Rx and ACC rings and the unicast link ring; in mode 4 it needs the TRANSEC
// Tx and Rx rings. The multicast ring is not required.
bool V3EncryptionSessionController::EncryptionReady()
{
    // A slave does not distribute TRANSEC keys, so in modes 1 and 4 it passes with no ring
    // checked.
    if (IsMaster() && (TransecMode() || FastPathMode())) {
        if (!HasActiveKey(CurrentRing(TRANSEC_MASTER_TX_NETKEY)) ||
            !HasActiveKey(CurrentRing(TRANSEC_MASTER_RX_NETKEY)))
            return false;
        if (TransecMode() && !FastPathMode() &&
            !HasActiveKey(CurrentRing(TRANSEC_MASTER_ACC_NETKEY)))
            return false;
    }
    if (LinkMode() && !HasActiveKey(CurrentRing(LINKENC_TX_UNICAST)))
        return false;
    return true;
}

// Checks three conditions in order and traces the first that fails: the peer's certificate is
// held, the peer has ours, and the peer has acknowledged the current tx session. This is not a
// pure query, because a false result also requests a forced solicitation.
bool V3EncryptionSessionController::CertExchangeComplete()
{
    if (!m_have_peer_cert) {
        TracePrintf(&m_trace, 6, "V3Encs(%u): Need Certificate from Peer\n", MyDid());
    } else if (!m_peer_has_my_cert) {
        TracePrintf(&m_trace, 6, "V3Encs(%u) : Want an Ack for our certificate\n", MyDid());
    } else if (!m_peer_acked_tx_id) {
        TracePrintf(&m_trace, 6, "V3Encs(%u): peer has not ack'd my tx session id( %lu)\n",
                    MyDid(), static_cast<unsigned long>(m_tx_session_id));
    } else {
        return true;
    }
    // Only the flags are set here. No timer is started, so the message leaves when a send round
    // next runs.
    m_need_solicit = true;
    m_force_solicit = true;
    return false;
}

void V3EncryptionSessionController::CopyRanges(RangeList& to, const RangeList& from)
{
    // The target is emptied before the copy, so the two arguments must be different lists; passing
    // the same one twice would lose its content.
    to.Clear();
    for (const range_t<int>& r : from)
        to.AddTail(r);
}

string V3EncryptionSessionController::DidText(uint32_t did)
{
    string text;
    PVDID(did).toString(text);
    return text;
}

// --- Key map --------------------------------------------------------------------------------

void V3EncryptionSessionController::ClearCaches()
{
    // Clearing the flag along with the ring makes CachedAndUnchanged false for each target. The
    // recorded tx session ids stay as they were.
    for (KeyrollMapEntry& entry : m_map) {
        entry.cache.Clear();
        entry.cached = false;
    }
}

bool V3EncryptionSessionController::CachedAndUnchanged(int index) const
{
    if (index < 0 || index >= kKeyTargets)
        return false;
    Keyring* current = CurrentRing(index);
    // The flag alone is not enough, because the target's ring may have rolled since it was copied;
    // the comparison with the live ring catches that.
    return current && m_map[index].cached && m_map[index].cache == *current;
}

// Remembers the ring just sent and the tx session it went out under. The index is used unchecked,
// so the caller must pass 0 to 4.
void V3EncryptionSessionController::RecordSent(int index)
{
    KeyrollMapEntry& entry = m_map[index];
    Keyring* current = CurrentRing(index);
    if (!current)
        return;
    // A negative active index marks a cache that holds no key yet. It takes the length and kind of
    // the live ring before being compared with it and assigned from it.
    if (entry.cache.GetActiveIndex() < 0)
        entry.cache.SetUp(current->GetKeyLength(), current->GetKeyKind());
    // Resending an unchanged ring keeps the cached flag. A different ring drops it, so
    // CachedAndUnchanged stays false although the two rings are now equal.
    if (entry.cache != *current) {
        entry.cache = *current;
        entry.cached = false;
    }
    entry.sent_tx_session = m_tx_session_id;
}

void V3EncryptionSessionController::ClearOwnKeyRecord()
{
    // The bytes are wiped first, while the record still holds them; after Clear there might be
    // nothing left to overwrite.
    m_own_key_record.Zeroize();
    m_own_key_record.Clear();
}

// --- Wiring ---------------------------------------------------------------------------------

void V3EncryptionSessionController::SetKeyConsumer(int index, KeyrollMgr* target)
{
    // The pointer is kept without ownership, so the target must stay alive until it is replaced.
    // Passing null unregisters it, and CurrentRing then returns null for that index.
    if (index < 0 || index >= kKeyTargets)
        return;
    m_map[index].target = target;
}

void V3EncryptionSessionController::set_host_cert(HostCert* host)
{
    m_host_cert = host;
    // The identifier is derived from the certificate's SHA-1 fingerprint. It is set to 0 first, so
    // that removing the host does not leave the old identifier behind.
    m_host_cert_id = 0;
    if (host && !host->m_certificate.GetSha1Fingerprint(m_host_cert_id)) {
        // The call may have written part of a value before failing. The host pointer is kept in
        // that case, so a set pointer does not imply a nonzero identifier.
        m_host_cert_id = 0;
        Print("V3EncryptionSessionController::set_host_cert Failed to get subject hash from "
              "cert\n");
    }
}

void V3EncryptionSessionController::SetTimerGroup(Timer::Manager* manager)
{
    for (Timer::CallbackTimer* timer : {&m_keyroll_delay_timer, &m_retx_timer, &m_send_timer,
                                        &m_rxid_timer, &m_keyrotate_timer,
                                        &m_transec_monitor_timer})
        timer->SetManager(manager);
}

void V3EncryptionSessionController::TellListener(bool up) { m_listener.Invoke(up); }

// Does nothing when TRANSEC is already down, so repeated calls neither notify the listener nor
// count again. Leaving the undefined state does count and notify.
void V3EncryptionSessionController::TransecDown()
{
    if (m_transec_state == kTransecDown)
        return;
    if (m_transec_state == kTransecUp)
        m_keep_cache = 1;
    // The state changes before the listener runs, so a listener that asks for the state during the
    // call already sees it down.
    m_transec_state = kTransecDown;
    TellListener(false);
    m_stats.Increment(kTransecStateChange);
}

void V3EncryptionSessionController::WantSolicit(bool force)
{
    m_need_solicit = true;
    // Force is only ever added: an unforced request leaves an earlier forced one standing.
    if (force)
        m_force_solicit = true;
}

// The time is cut to 32 bits, so intervals have to be taken as unsigned differences, as
// ReportCertificateStatus does.
uint32_t V3EncryptionSessionController::NowSeconds() const
{
    struct timeval now = {0, 0};
    CurrentClock().Read(&now);
    return uint32_t(now.tv_sec);
}

// --- Sending --------------------------------------------------------------------------------

bool V3EncryptionSessionController::PushDown(MssgBuf* buf) { return ::Protocol::PushDown(buf); }

// Builds one control frame, a 6-byte header followed by the encoded request, and hands it straight
// to the lower layer without passing through this class's PushDown. Each failure after allocation
// releases the buffer and returns false; after success the buffer must not be touched.
bool V3EncryptionSessionController::SendEncSessionControlMessage(AsymLink::Request& request)
{
    MssgBuf* buf = MssgBuf::Allocate(kSendOwner, MssgBuf::kDefaultHeadroom);
    if (!buf)
        return false;
    buf->m_key = kControlBufferKey;
    // The body behind the 6-byte header starts on a 4-byte boundary.
    const uintptr_t start = reinterpret_cast<uintptr_t>(buf->Data());
    // Leaves the header 2 bytes past a 4-byte boundary, so that header and padding together make
    // 8. With data starting at 1003, 1003 % 4 is 3, the padding is 1 and the shift 3: the header
    // lies at 1006 and the body at 1012, a multiple of 4.
    buf->m_offset += uint32_t((4 - start % 4) % 4) + 2;

    uint8_t* header = buf->AddTrailer(kHeaderLength);
    if (!header) {
        MssgBuf::Release(buf, kSendOwner1);
        return false;
    }
    // The address goes out high byte first with the top bit set: 0x1234 becomes 0x92 0x34. The
    // control word follows as 7F EC 00 00.
    header[0] = uint8_t((m_hdlc_address >> 8) | 0x80);
    header[1] = uint8_t(m_hdlc_address & 0xFF);
    StoreBe32(header + 2, kControlWord);

    // The room is measured after the header has been added, so it bounds the body alone. The
    // request is encoded directly behind the header, and a length of 0 means failure.
    const uint32_t room = buf->Tailroom();
    const uint32_t length = request.Encode(buf->Data() + kHeaderLength, room);
    if (length == 0) {
        TracePrintf(&m_trace, 3, "V3EncSession: Failed to encode Message: %s\n",
                    request.GetLastError().Text());
        MssgBuf::Release(buf, kSendOwner2);
        return false;
    }
    // The body bytes are already in place; this step makes them part of the message by extending
    // its length.
    if (!buf->AddTrailer(length)) {
        TracePrintf(&m_trace, 3, "V3EncSession: Failed to build Message (length=%u)\n", length);
        MssgBuf::Release(buf, kSendOwner2);
        return false;
    }
    buf->m_flags |= kControlFlags;
    // The length is read before the push, because afterwards the buffer may belong to someone
    // else; the failure trace uses this copy.
    const uint32_t total = buf->m_length;
    if (!m_lower || !m_lower->PushDown(buf)) {
        TracePrintf(&m_trace, 3, "V3EncSession: Failed to push message down(length=%u)\n", total);
        m_last_error = "send down failed";
        // Since the buffer is released here on refusal, a lower layer that returns false must not
        // have released it itself.
        MssgBuf::Release(buf, kSendOwner3);
        return false;
    }
    return true;
}

// --- Derived states -------------------------------------------------------------------------

void V3EncryptionSessionController::UpdateOverallState()
{
    using namespace AsymLink;
    // Link encryption needs both directions. A tx session that is down closes the channel whatever
    // rx says, and tx up with rx still opening gives OPENING_CHANNEL. With mode 0 neither branch
    // applies and the previous state stays.
    if (LinkMode()) {
        if (m_tx_state == kLinkDown)
            m_overall_state = CHANNEL_CLOSED;
        else if (m_tx_state == kLinkUp && m_rx_state == kLinkUp)
            m_overall_state = IN_CHANNEL;
        else
            m_overall_state = OPENING_CHANNEL;
    } else if (TransecMode() || FastPathMode()) {
        // Without link encryption the keys flow one way, from master to slave, so only the sending
        // side of the master or the receiving side of the slave decides.
        const int followed = IsMaster() ? m_tx_state : m_rx_state;
        if (followed == kLinkDown)
            m_overall_state = CHANNEL_CLOSED;
        else if (followed == kLinkUp)
            m_overall_state = IN_CHANNEL;
        else if (followed == kLinkOpening)
            m_overall_state = OPENING_CHANNEL;
    }

    if (m_overall_state == IN_CHANNEL) {
        TracePrintf(&m_trace, 1, "EncSession(%d, transec up)\n", int(MyDid()));
        // If TRANSEC is already up, the listener is not told again; the pass only marks the key
        // cache to be kept.
        if (m_transec_state == kTransecUp) {
            m_keep_cache = 1;
        } else {
            m_transec_state = kTransecUp;
            TellListener(true);
            m_stats.Increment(kTransecStateChange);
        }
    } else if (m_transec_state == kTransecUndefined) {
        // Only the undefined state turns into down here. A TRANSEC state that is up survives a
        // channel falling back to OPENING or CLOSED; TransecDown or SetTransecState has to bring
        // it down.
        TracePrintf(&m_trace, 1, "EncSession(%d, transec down)\n", int(MyDid()));
        m_transec_state = kTransecDown;
        TellListener(false);
        m_stats.Increment(kTransecStateChange);
    }
    // Runs on each evaluation while the rx session is open; a running timer keeps its deadline, so
    // frequent evaluations do not postpone it.
    if (m_rx_state != kLinkDown)
        StartRxidTimer();
}

// The cache is marked for keeping whenever the old state was up, even if the state does not
// change. The listener and the counter react to real changes only, and any new state other than up
// is reported as false.
void V3EncryptionSessionController::SetTransecState(int state)
{
    if (m_transec_state == kTransecUp)
        m_keep_cache = 1;
    if (state != m_transec_state) {
        m_transec_state = state;
        TellListener(state == kTransecUp);
        m_stats.Increment(kTransecStateChange);
    }
}

// A missing checker counts as a failed verification, so no certificate passes without trust
// material. The reason is written only on failure, and validity is judged at the current clock
// time.
bool V3EncryptionSessionController::VerifyPeer(Certificate& certificate, string& why)
{
    if (!m_cert_checker) {
        why = "NULL checker";
        return false;
    }
    if (m_cert_checker->m_verifier.Verify(certificate, time_t(NowSeconds())))
        return true;
    why = m_cert_checker->m_verifier.GetLastError();
    return false;
}

void V3EncryptionSessionController::DropPeerCert()
{
    WantSolicit(false);
    // Only the flag is cleared. m_peer_cert keeps its old content, so readers must test
    // m_have_peer_cert first.
    m_have_peer_cert = false;
    m_reload_keys = true;
}

// Starts a new key delivery session: the peer's earlier acknowledgements no longer count, and
// CertExchangeComplete stays false until the peer confirms the new identifier. On request, the
// held peer certificate is verified again as well.
void V3EncryptionSessionController::NewTxSession(bool recheck)
{
    ++m_tx_session_id;
    m_acked_set.Clear();
    m_peer_acked_tx_id = false;
    // Bit 0 of the authentication level decides on the recheck: levels 1 and 3 verify, while 0 and
    // 2 keep the certificate as it is.
    if (!recheck || !m_have_peer_cert || (Value(kAuthLevelRequired) & 1) == 0)
        return;
    string why;
    if (VerifyPeer(m_peer_cert, why))
        return;
    TracePrintf(&m_trace, 1, "v3EncSession(%u): Cached Certificate does not check out anymore: %s\n",
                MyDid(), why.Text());
    // The report may send nothing, because it is limited to an enabled master and by a minimum
    // interval. The certificate is dropped below in either case, and the new session identifier
    // stays in force.
    ReportCertificateStatus(m_peer_cert);
    m_need_solicit = true;
    m_have_peer_cert = false;
    m_reload_keys = true;
}

void V3EncryptionSessionController::SendEvent(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    string text = string::VFormat(fmt, args);
    va_end(args);
    // Both routes get finished text. The reporter takes it through "%s", so a percent sign in the
    // text is not read as a format a second time.
    if (m_event_sender)
        m_event_sender(PeerDid(), text.Text());
    else
        GetNmsReport().SendEventMapped(kCertificateEvent, kCertificateEventClass, PeerDid(), "%s",
                                       text.Text());
}

// Sends at most one event about the certificate. True also covers the cases with nothing to send:
// layer disabled, slave role, or too soon after the last report. False means no checker or an
// unreadable validity date.
bool V3EncryptionSessionController::ReportCertificateStatus(Certificate& certificate)
{
    if (!Enabled() || !IsMaster())
        return true;
    TracePrintf(&m_trace, 9, "%s\n", kReportTag);
    if (!m_cert_checker) {
        TracePrintf(&m_trace, 9, "%s no certificate checker\n", kReportTag);
        return false;
    }
    const uint32_t now = NowSeconds();
    // Minutes become seconds in 64 bits, and a negative setting counts as 0. The default of 5
    // gives 300.
    const uint64_t min_interval = uint64_t(Value(kNmsReportFreqInMin) < 0 ? 0 : Value(kNmsReportFreqInMin)) * 60u;
    // The unsigned difference survives a wrap of the 32-bit time. With the last report at 1000 and
    // an interval of 300, a call at 1300 is ignored and one at 1301 goes on. If the clock steps
    // back to 990, the difference becomes 4294967286 and the report goes out.
    if (uint32_t(now - m_last_nms_report) <= min_interval) {
        TracePrintf(&m_trace, 9, "%s ignored(%u, %u)\n", kReportTag, m_last_nms_report, now);
        return true;
    }
    // The time is noted before the outcome is known, so an attempt that fails on the validity date
    // also uses up the interval.
    m_last_nms_report = now;

    string result, why;
    // Validity is first tested at a future moment: the default 43200 minutes is 2592000 s, or 30
    // days ahead. A certificate that passes there needs no expiry warning, and only verification
    // decides between valid and invalid.
    const time_t warn_at = time_t(now) + time_t(Value(kExpirationWarningThreshInMin)) * 60;
    if (certificate.CheckValidity(result, warn_at, 0, false)) {
        if (VerifyPeer(certificate, why)) {
            SendEvent("certificate is valid\n");
            TracePrintf(&m_trace, 9, "%s certificate is valid \n", kReportTag);
        } else {
            SendEvent("certificate is invalid\n");
            TracePrintf(&m_trace, 9, "%s certificate is invalid \n", kReportTag);
        }
        return true;
    }
    string date;
    if (!certificate.GetValidityText(date, true)) {
        TracePrintf(&m_trace, 9, "%s cannot get certificate date\n", kReportTag);
        return false;
    }
    // The second test, at the present time, separates expired from expiring. A certificate with 10
    // days left fails the test 30 days ahead but passes this one, and is reported as about to
    // expire if it also verifies.
    if (!certificate.CheckValidity(result, time_t(now), 0, false)) {
        SendEvent("certificate has expired on %s\n", date.Text());
        TracePrintf(&m_trace, 9, "%s certificate has expired on %s\n", kReportTag, date.Text());
    } else if (VerifyPeer(certificate, why)) {
        SendEvent("certificate will expire on %s\n", date.Text());
        TracePrintf(&m_trace, 9, "%s certificate will expire on %s\n", kReportTag, date.Text());
    } else {
        SendEvent("certificate is invalid\n");
        TracePrintf(&m_trace, 9, "%s certificate is invalid \n", kReportTag);
    }
    return true;
}

// --- Timers ---------------------------------------------------------------------------------

void V3EncryptionSessionController::StartKeyrollDelayTimer(const char* reason, uint32_t seconds)
{
    // A running timer keeps its deadline, and the new delay is ignored even if it is shorter. To
    // change the delay, cancel the timer first.
    if (m_keyroll_delay_timer.IsActive()) {
        TracePrintf(&m_trace, 6,
                    "V3EncSessionControl::StartKeyrollDelayTimer()() for %s, ALREADY RUNNING\n",
                    reason);
        return;
    }
    TracePrintf(&m_trace, 4, "V3EncSessionControl::StartKeyrollDelayTimer() for %s\n", reason);
    m_keyroll_delay_timer.Start(SecondsToMs(long(seconds)));
}

void V3EncryptionSessionController::CancelKeyrollDelayTimer(const char* reason)
{
    if (!m_keyroll_delay_timer.IsActive())
        return;
    TracePrintf(&m_trace, 6, "V3EncSession::CancelKeyrollDelayTimer() for %s\n", reason);
    m_keyroll_delay_timer.Deactivate();
}

void V3EncryptionSessionController::StartRetxTimer(const char* reason)
{
    // Requests made during a wait do not extend it, so the next round comes at most one period,
    // 4000 ms by default, after the first.
    if (m_retx_timer.IsActive()) {
        TracePrintf(&m_trace, 6, "V3EncSessionControl::StartRetxTimer() for %s, ALREADY RUNNING\n",
                    reason);
        return;
    }
    TracePrintf(&m_trace, 4, "V3EncSessionControl::StartRetxTimer() for %s\n", reason);
    m_retx_timer.Start(PeriodMs(Value(kEncRetryMs)));
}

void V3EncryptionSessionController::CancelRetxTimer(const char* reason)
{
    if (!m_retx_timer.IsActive())
        return;
    TracePrintf(&m_trace, 6, "V3EncSession::CancelRetxTimer() for %s\n", reason);
    m_retx_timer.Deactivate();
}

void V3EncryptionSessionController::StartSendTimer(const char* reason)
{
    TracePrintf(&m_trace, 6, "V3EncSessionControl::StartSendTimer(%s)\n", reason);
    // This is where sending is coalesced: requests arriving within the response time, 35 ms by
    // default, join the round already scheduled.
    if (m_send_timer.IsActive()) {
        TracePrintf(&m_trace, 6, "\t== already running\n");
        return;
    }
    // Set after the running check, so the stored reason is that of the request which started the
    // timer, not of those that joined it.
    m_send_reason = reason;
    m_send_timer.Start(PeriodMs(Value(kEncResponseMs)));
}

void V3EncryptionSessionController::CancelSendTimer(const char* reason)
{
    if (!m_send_timer.IsActive())
        return;
    TracePrintf(&m_trace, 6, "V3EncSession::CancelSendTimer() for %s\n", reason);
    // Stops the scheduled round only; the flags for wanted messages stay set and are served by a
    // later round.
    m_send_timer.Deactivate();
}

void V3EncryptionSessionController::StartRxidTimer()
{
    TracePrintf(&m_trace, 6, "V3EncSessionControl::StartRxidTimer()\n");
    if (m_rxid_timer.IsActive()) {
        TracePrintf(&m_trace, 6, "\t== already running\n");
        return;
    }
    m_rxid_timer.Start(PeriodMs(Value(kEncRxidPeriodMs)));
}

void V3EncryptionSessionController::CancelRxidTimer()
{
    if (!m_rxid_timer.IsActive())
        return;
    TracePrintf(&m_trace, 6, "V3EncSession::CancelRxidTimer()\n");
    m_rxid_timer.Deactivate();
}

void V3EncryptionSessionController::StartKeyRotateTimer()
{
    TracePrintf(&m_trace, 6, "V3EncSessionControl::StartKeyRotateTimer()\n");
    if (m_keyrotate_timer.IsActive()) {
        TracePrintf(&m_trace, 6, "\t== already running\n");
        return;
    }
    m_keyrotate_timer.Start(PeriodMs(Value(kEncLinkTxKeyRotatePeriod)));
}

void V3EncryptionSessionController::CancelKeyRotateTimer()
{
    if (!m_keyrotate_timer.IsActive())
        return;
    TracePrintf(&m_trace, 6, "V3EncSession::CancelKeyRotateTimer()\n");
    m_keyrotate_timer.Deactivate();
}

void V3EncryptionSessionController::StartTransecMonitorTimer()
{
    TracePrintf(&m_trace, 6, "V3EncSessionControl::StartTransecMonitorTimer()\n");
    if (m_transec_monitor_timer.IsActive()) {
        TracePrintf(&m_trace, 6, "\t== already running\n");
        return;
    }
    // This period is configured in seconds, unlike those of the retransmission, send, rxid and key
    // rotation timers, so it goes through SecondsToMs: 3600 becomes 3600000 ms.
    m_transec_monitor_timer.Start(SecondsToMs(Value(kTransecMonitorTimerInSec)));
}

void V3EncryptionSessionController::CancelTransecMonitorTimer()
{
    if (!m_transec_monitor_timer.IsActive())
        return;
    TracePrintf(&m_trace, 6, "V3EncSession::CancelTransecMonitorTimer()\n");
    m_transec_monitor_timer.Deactivate();
}

void V3EncryptionSessionController::OnKeyrollDelayTimer(unsigned int, void*)
{
    TracePrintf(&m_trace, 4, "KeyrollDelay timer expired\n");
    // The delayed update starts here, once the wait given to StartKeyrollDelayTimer has run out;
    // cancelling the timer before then drops the update.
    StartKeyUpdate();
}

// The adapters for the rxid and TRANSEC monitor timers pass on the expiry time, which their
// handlers take as an argument; the key rotation adapter drops it.
void V3EncryptionSessionController::OnRxidTimer(unsigned int now, void*) { OnRxidTimerExpire(now); }

void V3EncryptionSessionController::OnKeyRotateTimer(unsigned int, void*) { OnKeyRotateTimerExpire(); }

void V3EncryptionSessionController::OnTransecMonitorTimer(unsigned int now, void*)
{
    OnTransecMonitorTimerExpire(now);
}

}  // namespace Corvane
