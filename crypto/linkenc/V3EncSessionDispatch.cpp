// Receiving (telling session-control frames from the rest and handing each request to its
// handler) and send scheduling; reload, session reset and the link events.
#include "crypto/KeyrollMgr.h"
#include "crypto/core/Rng.h"
#include "crypto/linkenc/V3EncryptionSessionController.h"
#include "messages/CXDR.h"
#include "messages/MssgBuf.h"
#include "pki/AsymLink.h"
#include "pki/RsaIf.h"
#include "runtime/ByteOrder.h"
#include "runtime/Print.h"
#include "runtime/Tick.h"
#include "config/PVDID.h"

namespace Corvane {

namespace {

const char kPushUpOwner[] = "V3EncryptionSessionController::PushUp";

// Bits 30-18 of the control word name the side channel.
bool IsSessionControlFrame(const MssgBuf* buf)
{
    // A frame shorter than the header goes up as ordinary traffic. This test has to precede the
    // four-byte load from offset 2.
    if (buf->m_length < V3EncryptionSessionController::kHeaderLength)
        return false;
    // The mask drops the top bit and the two shifts clear the low 18 bits, so neither affects the
    // match: 0x8ABCDEF0 becomes 0x0ABCDEF0 and then 0x0ABC0000.
    uint32_t word = LoadBe32(buf->Data() + 2) & 0x7FFFFFFFu;
    word = (word >> 18) << 18;
    return word == V3EncryptionSessionController::kControlWord;
}

}  // namespace

// --- Receiving ------------------------------------------------------------------------------

bool V3EncryptionSessionController::PushUp(MssgBuf* buf)
{
    // While encryption is disabled, everything goes to the base protocol. A control frame is
    // consumed here instead: the buffer is released at the end and true is returned even if
    // decoding or the handler failed, so the caller can't learn of a rejected message from the
    // result.
    if (!Enabled() || !IsSessionControlFrame(buf))
        return ::Protocol::PushUp(buf);

    buf->RemoveHeader(kHeaderLength);
    int32_t type = 0;
    CXDR xdr(CXDR::XDR_DECODE, buf->Data(), buf->m_length);
    if (!xdr.XdrInt(&type)) {
        TracePrintf(&m_trace, 3, "EncSession: ERROR decoding control message");
    } else {
        TracePrintf(&m_trace, 4, "EncSession(%d): received %d %s\n", int(MyDid()), type,
                    AsymLink::RequestTypeName(type));
        // With the optimisation off, cached key state doesn't outlive a control message: the next
        // Seal or Unseal is handed the peer certificate and the own key record again.
        if (Value(kOptimizeKeyroll) == 0) {
            ClearCaches();
            m_reload_keys = true;
            ClearOwnKeyRecord();
        }
        // An XDR integer takes four bytes. The handlers expect the message body alone, so the type
        // is stripped only after it has been decoded.
        buf->RemoveHeader(4);
        bool handled = true;
        switch (type) {
        case AsymLink::kV3Solicitation:
            m_stats.Increment(kRxSolc);
            handled = ProcessSolicitation(buf);
            break;
        case AsymLink::kV3CertificatePresentation:
            m_stats.Increment(kRxCert);
            handled = ProcessCertificate(buf);
            break;
        case AsymLink::kV3KeyrollCommand:
            m_stats.Increment(kRxUpdateCmmd);
            handled = ProcessKeyrollUpdate(buf);
            break;
        // The handled flag stays true here, so an unknown type is counted and traced once, without
        // the processing error below.
        default:
            m_stats.Increment(kRxUnknown);
            TracePrintf(&m_trace, 3, "EncSession: ERROR unknown message type %d\n", type);
            break;
        }
        if (!handled)
            TracePrintf(&m_trace, 3, "EncSession: ERROR processsing message\n");
    }
    MssgBuf::Release(buf, kPushUpOwner);
    return true;
}

// --- Send scheduling ------------------------------------------------------------------------

void V3EncryptionSessionController::ImmediateSend()
{
    TracePrintf(&m_trace, 7, "V3Enc(%d) ImmediateSend\n", int(MyDid()));
    // Sampled before the steps below clear the flags. It is also true when a message is needed but
    // was already sent in this interval; then nothing goes out, the need stays set and the
    // retransmit timer runs on its behalf.
    const bool pending = m_need_solicit || m_need_cert || m_need_update;
    // A sent flag holds back a second copy until OnRetxTimerExpire clears it. The need is cleared
    // before the send call, so a need raised during that call survives for the next pass.
    if (m_need_cert && !m_cert_sent) {
        m_need_cert = false;
        m_cert_sent = true;
        SendCertificate();
    }
    // m_force_solicit overrides the once-per-interval limit. ProcessKeyrollUpdate sets it after
    // applying an update, so that the solicit that follows isn't held back by an earlier one.
    if (m_need_solicit && (!m_solicit_sent || m_force_solicit)) {
        m_need_solicit = false;
        m_force_solicit = false;
        m_solicit_sent = true;
        SendSolicitation();
    }
    if (m_need_update && !m_update_sent) {
        m_need_update = false;
        m_update_sent = true;
        SendKeyrollUpdate();
    }
    if (pending)
        StartRetxTimer("ImmediateSend");
    else
        TracePrintf(&m_trace, 5, "V3EncSessionControl::ImmediateSend() - nothing to do!!\n");
}

void V3EncryptionSessionController::OnSendTimerExpire(unsigned int, void*)
{
    TracePrintf(&m_trace, 5, "V3EncSessionControl::OnSendTimerExpire(%s)\n", m_send_reason.Text());
    m_stats.Increment(kSendTimeoutCount);
    ImmediateSend();
}

void V3EncryptionSessionController::OnRetxTimerExpire(unsigned int, void*)
{
    using namespace AsymLink;
    TracePrintf(&m_trace, 4, "V3EncSessionControl::OnRetxTimerExpire\n");
    m_stats.Increment(kRetxTimeoutCount);
    if (!Enabled())
        return;

    // Picks what to repeat for the transmit direction from what is known of the peer: without its
    // certificate, or while its receive side is down, an update would be refused, so a solicit
    // goes first. Only a peer that is opening or up gets the update again.
    if (m_tx_state == kLinkOpening) {
        if (!m_have_peer_cert) {
            TracePrintf(&m_trace, 7, "Want to ultimately send Update, need peer's cert\n");
            WantSolicit(false);
        } else if (m_peer_rx_state == kLinkOpening) {
            if (CertExchangeComplete()) {
                TracePrintf(&m_trace, 7, "\tResending Update\n");
                m_need_update = true;
            }
        } else if (m_peer_rx_state != kLinkUp) {
            TracePrintf(&m_trace, 7,
                        "Want to ultimately send Update, need to nudge peer into OPENING state\n");
            WantSolicit(false);
        } else if (CertExchangeComplete()) {
            // The peer already reports its receive side up, yet this end still waits in opening,
            // so the acknowledgement is what is lacking.
            TracePrintf(&m_trace, 7, "\tResending Update to provoke an ACK\n");
            m_need_update = true;
        }
    } else if (m_tx_state == kLinkDown && LinkMode() && IsMaster()) {
        // A link master can't choose an algorithm until the peer has listed its own;
        // SetupSymmetric refuses an empty list.
        TracePrintf(&m_trace, 7, "Want to determine cipher support\n");
        WantSolicit(false);
    }

    if (m_rx_state == kLinkOpening) {
        TracePrintf(&m_trace, 7, "Want to receive an update\n");
        WantSolicit(false);
    } else if (m_rx_state == kLinkDown && (TransecMode() || FastPathMode()) && !IsMaster()) {
        TracePrintf(&m_trace, 7, "Transec slave wants to receive an solicit\n");
        WantSolicit(false);
    }

    // Must come before ImmediateSend, which would otherwise hold back whatever was sent in the
    // last interval. If nothing is needed any more, ImmediateSend doesn't restart the retransmit
    // timer and the repeats stop.
    m_cert_sent = m_solicit_sent = m_update_sent = false;
    CancelSendTimer("OnRetxTimerExpire");
    ImmediateSend();
}

// --- Reload and reset -----------------------------------------------------------------------

bool V3EncryptionSessionController::Reload(const Group* group)
{
    // Stays true when either RSA interface is absent, so a first load, or one after a failed
    // InitAsymmetric, goes through initialisation again.
    bool changed = true;
    if (m_own_rsa && m_peer_rsa) {
        changed = false;
        for (unsigned index = kEncEnabled; index <= kPeerDid; ++index)
            changed = changed || m_params.ReloadValue(index, group);
    }
    // The modes have to be read before the parameters are wiped, or the comparison further down
    // couldn't notice a switch.
    const bool was_transec = TransecMode();
    const bool was_fastpath = FastPathMode();
    m_params.Wipe();
    m_params.Reset();
    if (group)
        m_params.Load(group);
    CancelTransecMonitorTimer();

    // Disabling forgets the peer certificate but leaves the RSA interfaces allocated, and it skips
    // the session reset.
    if (!Enabled()) {
        m_have_peer_cert = false;
        m_reload_keys = true;
        return true;
    }
    if (group && !group->FindKey("my_did"))
        m_params.SetValue("my_did", ParamValue::Integer(long(GetDeviceDIDNumber())));
    if ((TransecMode() || FastPathMode()) && IsMaster())
        StartTransecMonitorTimer();
    // ResetSession deliberately keeps the TRANSEC state, so a mode switch has to take it down
    // here.
    if (was_transec != TransecMode() || was_fastpath != FastPathMode())
        TransecDown();
    // With no change among the compared parameters the running session and its keys are kept.
    return changed ? InitAsymmetric() : true;
}

// Leaves either both RSA interfaces or neither. The key-roll methods test for them on entry, so
// after a failure they refuse work instead of using half a setup. Success also resets the session
// with its caches. When disabled it reports success without allocating.
bool V3EncryptionSessionController::InitAsymmetric()
{
    if (!Enabled())
        return true;
    m_peer_rsa.reset(new (std::nothrow) RsaIf());
    m_own_rsa.reset(new (std::nothrow) RsaIf());
    if (!m_peer_rsa || !m_own_rsa) {
        m_last_error = "V3EncryptionSessionController:failed to alloc rsaif";
    } else if (!m_peer_rsa->LoadErrorStrings()) {
        m_last_error = string::Format(
            "V3EncryptionSessionController: Asymmetric Interface failed to init: %s",
            m_peer_rsa->GetLastError().Text());
    } else if (!m_own_rsa->LoadErrorStrings()) {
        m_last_error = string::Format(
            "V3EncryptionSessionController: Asymmetric Interface failed to init: %s",
            m_own_rsa->GetLastError().Text());
    } else {
        ResetSession(true);
        return true;
    }
    PrintLevel(0, "%s\n", m_last_error.Text());
    m_peer_rsa.reset();
    m_own_rsa.reset();
    return false;
}

// Returns both directions to down and picks new session numbers. With zero_cache the remembered
// keys are dropped too, so key material is loaded and delivered afresh.
void V3EncryptionSessionController::ResetSession(bool zero_cache)
{
    using namespace AsymLink;
    m_overall_state = CHANNEL_CLOSED;
    // The TRANSEC state stays; the listener hears false only when that state is not up, so
    // that it never holds false while the state is up (the channel's return would not tell
    // it true again).
    if (m_transec_state != kTransecUp)
        TellListener(false);

    m_have_peer_cert = m_peer_has_my_cert = false;
    m_tx_state = m_rx_state = m_peer_tx_state = m_peer_rx_state = kLinkDown;
    m_peer_tx_session_id = m_peer_rx_session_id = 0;
    m_keyroll_attempts = 0;
    // ProcessKeyrollUpdate compares this number with the one inside a sealed command, so a command
    // made for an earlier number is refused.
    m_rx_session_id = GetTick() ^ MyDid();
    m_tx_session_id = 0;

    m_tx_set.Clear();
    m_acked_set.Clear();
    m_rx_set.Clear();
    BuildTransportSet(m_tx_set);
    if (zero_cache)
        ClearCaches();

    // An end that is neither master nor in link mode keeps transmit session 0, as does one whose
    // random source fails; the latter is only reported.
    if (IsMaster() || LinkMode()) {
        uint8_t bytes[4];
        if (GetRandomBytes(bytes, sizeof bytes))
            m_tx_session_id = LoadBe32(bytes);
        else
            Print("V3Enc(%u) Failed to generate random starting session id\n", MyDid());
    }
    if (TransecMode() || FastPathMode()) {
        if (IsMaster()) {
            // The master restarts delivery only when the rings it would send have active keys.
            // Fast path has no ACC key to wait for. This has to follow the setup of session
            // numbers and transport set above.
            if (HasActiveKey(CurrentRing(TRANSEC_MASTER_TX_NETKEY)) &&
                HasActiveKey(CurrentRing(TRANSEC_MASTER_RX_NETKEY)) &&
                (FastPathMode() || HasActiveKey(CurrentRing(TRANSEC_MASTER_ACC_NETKEY))))
                StartKeyUpdate();
        } else if (zero_cache) {
            m_keep_cache = 0;
        }
    }
    if (zero_cache) {
        m_reload_keys = true;
        ClearOwnKeyRecord();
    }
}

// --- Link events ----------------------------------------------------------------------------

void V3EncryptionSessionController::OnAcqLost()
{
    // Link mode alone just loses its caches. With TRANSEC or fast path, the master opens a new
    // transmit session to deliver keys again, while the other end goes to receive down, where
    // ProcessKeyrollUpdate refuses updates.
    if (!Enabled())
        return;
    ClearCaches();
    if (!TransecMode() && !FastPathMode())
        return;
    TransecDown();
    TracePrintf(&m_trace, 1, "on acq lost(%d, transec down)\n", int(MyDid()));
    if (IsMaster()) {
        m_stats.Increment(kAcqLostCbCount);
        TracePrintf(&m_trace, 3, "EncSession(%d) TRANSEC mode: on_acq_lost\n", int(MyDid()));
        // The solicit and timer are set up before the readiness test, so contact is sought even
        // when opening has to wait.
        WantSolicit(true);
        StartSendTimer("encs_acq_lost_cb");
        if (!EncryptionReady()) {
            TracePrintf(&m_trace, 3, "EncSession(%d) Cannot enter opening state\n", int(MyDid()));
            return;
        }
        m_tx_state = AsymLink::kLinkOpening;
        NewTxSession(false);
    } else {
        m_rx_state = AsymLink::kLinkDown;
        m_rx_set.Clear();
    }
    UpdateOverallState();
}

void V3EncryptionSessionController::OnNetworkLost()
{
    m_stats.Increment(kAcqLostCbCount);
    TransecDown();
}

void V3EncryptionSessionController::need_open_channel()
{
    if (!Enabled())
        return;
    TracePrintf(&m_trace, 6, "V3EncSessionControl::need_open_channel\n");
    m_stats.Increment(kNeedChannelCbCount);
    if (!LinkMode())
        return;
    // The slave uses its configured algorithm and can generate keys at once. The master needs the
    // peer's algorithm list first, so it only solicits and stays down.
    if (!IsMaster() && m_tx_state == AsymLink::kLinkDown) {
        if (StartOpeningChannel()) {
            TracePrintf(&m_trace, 6, "V3EncState state OPENING\n");
            m_tx_state = AsymLink::kLinkOpening;
            UpdateOverallState();
            WantSolicit(true);
        }
    } else if (IsMaster() && m_tx_state == AsymLink::kLinkDown) {
        WantSolicit(true);
    }
    StartSendTimer("need_open_channel");
}

void V3EncryptionSessionController::notify_decrypt_keynotfound(KeyrollMgr*)
{
    if (!Enabled())
        return;
    m_stats.Increment(kDecryptNokeyCbCount);
    if (!LinkMode())
        return;
    WantSolicit(false);
    m_keep_cache = 0;
    StartSendTimer("notify_decrypt_keynotfound");
}

void V3EncryptionSessionController::notify_garbage_packet()
{
    if (!Enabled())
        return;
    m_stats.Increment(kGarbagePacketCbCount);
    if (!LinkMode())
        return;
    WantSolicit(false);
    StartSendTimer("notify_decrypt_keynotfound");
}

}  // namespace Corvane
