// Key delivery and reception: sealed key-roll commands, the link algorithm agreement, link
// key rotation, the master's TRANSEC key updates and the cache of what the peer holds.
#include <cstring>

#include "crypto/core/KeyRollCommandMssg.h"
#include "crypto/KeyrollMgr.h"
#include "crypto/core/Rng.h"
#include "crypto/linkenc/V3EncryptionSessionController.h"
#include "messages/MssgBuf.h"
#include "pki/AsymLink.h"
#include "pki/CredentialSets.h"
#include "pki/RsaIf.h"
#include "runtime/Print.h"

namespace Corvane {

namespace {

// At most this many transport commands go into one sealed command (the RSA block's room).
const int kCommandsPerSeal = 2;
const char kUpdateReason[] = "ProcessKeyrollUpdate";

}  // namespace

// Lists the targets whose keys this end must deliver. A TRANSEC master has three, a fast path
// master two, and link mode adds its own to either. An end that is neither in link mode nor master
// gets an empty set.
void V3EncryptionSessionController::BuildTransportSet(RangeList& set)
{
    set.Clear();
    if (LinkMode()) {
        RangeListInsert(set, LINKENC_TX_UNICAST);
        // Multicast is listed only if a target exists for it, because SendKeyrollUpdate gives up
        // on a listed transport without one.
        if (IsMaster() && m_map[LINKENC_TX_MULTICAST].target)
            RangeListInsert(set, LINKENC_TX_MULTICAST);
    }
    if (IsMaster() && (TransecMode() || FastPathMode())) {
        RangeListInsert(set, TRANSEC_MASTER_TX_NETKEY);
        RangeListInsert(set, TRANSEC_MASTER_RX_NETKEY);
        if (!FastPathMode())
            RangeListInsert(set, TRANSEC_MASTER_ACC_NETKEY);
    }
}

// The set of transports the peer still has to acknowledge. A master leaves out keys the peer
// already holds unchanged, matching the ones SendKeyrollUpdate skips; waiting for those would wait
// for keys that were not sent.
void V3EncryptionSessionController::BuildNeededAckSet(RangeList& set)
{
    CopyRanges(set, m_tx_set);
    if (!IsMaster())
        return;
    for (int index = 0; index < kKeyTargets; ++index) {
        if (CachedAndUnchanged(index))
            RangeListRemove(set, index);
    }
}

// Sends the keys the peer hasn't acknowledged, split over as many sealed commands as needed. True
// means everything went out or nothing was left to acknowledge. After a false return earlier
// commands of the same call may already be on their way; m_tx_set is untouched, so a later call
// works out the remainder again.
bool V3EncryptionSessionController::SendKeyrollUpdate()
{
    if (!m_own_rsa || !m_peer_rsa || !m_host_cert) {
        TracePrintf(&m_trace, 0, "V3EncSession::SendKeyrollUpdate not setup right\n");
        return false;
    }
    if (!CertExchangeComplete())
        return false;
    // With a limit of 3, the first three calls that get this far proceed and the fourth is
    // refused, as long as the count isn't reset in between. The refusal opens a new transmit
    // session and asks for a solicit, so delivery depends on hearing from the peer.
    if (m_keyroll_attempts >= Value(kEncMaxKeyResend)) {
        TracePrintf(&m_trace, 3,
                    "V3Encs(%u)::SendKeyrollUpdate: maximum attempts exceeded, require contact "
                    "from peer\n",
                    MyDid());
        NewTxSession(false);
        WantSolicit(false);
        return false;
    }
    ++m_keyroll_attempts;

    // A local copy that the loop below can consume. With three transports to send and the first
    // acknowledged, the other two remain.
    RangeList todo;
    CopyRanges(todo, m_tx_set);
    RangeList::Subtract(todo, m_acked_set);
    if (IsMaster()) {
        int index = 0;
        for (int from = -1; m_acked_set.NextMember(from, &index); from = index + 1) {
            // An acknowledgement counts as proof that the peer holds the key only if that key was
            // sent in the current transmit session; an entry from an older session isn't marked.
            if (index < kKeyTargets && m_map[index].sent_tx_session == m_tx_session_id)
                m_map[index].cached = true;
        }
    }
    // Every transport is acknowledged, so the transmit direction is up without sending anything.
    // Cached but unacknowledged transports don't take this path; they go through the loop.
    if (todo.IsEmpty()) {
        TracePrintf(&m_trace, 0,
                    "V3EncSession::SendKeyrollUpdate no unacked transports to send, bailing\n");
        m_need_update = false;
        m_tx_state = AsymLink::kLinkUp;
        UpdateOverallState();
        return true;
    }

    int command_number = 0;
    while (!todo.IsEmpty()) {
        AsymLink::V3KeyrollPayload payload;
        payload.m_tx_session = m_tx_session_id;
        payload.m_peer_rx_session = m_peer_rx_session_id;
        RangeList in_command;
        int counted = 0;
        int index = 0;
        for (int from = -1; todo.NextMember(from, &index); from = index + 1) {
            // Skipped transports leave the list without using up room in the command.
            if (IsMaster() && CachedAndUnchanged(index)) {
                TracePrintf(&m_trace, 3, "transport %d has already been sent before.\n", index);
                RangeListRemove(todo, index);
                continue;
            }
            // With three keys to send, the third raises the count to 3 and leaves the loop before
            // it is removed from the list, so the next pass sends it alone.
            if (++counted > kCommandsPerSeal)
                break;  // the next command takes it
            RangeListRemove(todo, index);
            RangeListInsert(in_command, index);
            KeyrollMgr* target = index >= 0 && index < kKeyTargets ? m_map[index].target : nullptr;
            if (!target) {
                TracePrintf(&m_trace, 0, "V3EncSession::SendKeyrollUpdate no krm for transport %s\n",
                            TargetName(index));
                return false;
            }
            // A target without usable keys ends the whole call, not just this transport. The
            // checks run before an entry is added to the payload, so that no entry is built for a
            // target that can't supply a key.
            if (!target->IsReady()) {
                TracePrintf(&m_trace, 0,
                            "V3EncSession::SendKeyrollUpdate krm for transport %s has no keyrolls\n",
                            TargetName(index));
                return false;
            }
            Keyring* ring = CurrentRing(index);
            if (!HasActiveKey(ring)) {
                TracePrintf(&m_trace, 0,
                            "V3EncSession::SendKeyrollUpdate no active key for transport %s\n",
                            TargetName(index));
                return false;
            }
            AsymLink::V3TransportCmmd& item = payload.Add();
            item.m_transport = index;
            item.m_algorithm = target->GetAlgorithm();
            TracePrintf(&m_trace, 5, "V3EncSession: building command for transport %d alg %d\n",
                        index, item.m_algorithm);
            if (item.m_algorithm == -1) {
                TracePrintf(&m_trace, 0,
                            "Encsession: enc layer not initialized, cannot send keyroll command\n");
                return false;
            }
            if (!ring->Export(item.m_command)) {
                TracePrintf(&m_trace, 0,
                            "V3EncSession::SendKeyrollUpdate failed to extract for transport %s\n",
                            TargetName(index));
                return false;
            }
            if (IsMaster())
                RecordSent(index);
        }
        // Happens when the peer already holds every key on the list. The command is still sealed
        // and sent with an empty payload: it carries the session numbers, and ProcessKeyrollUpdate
        // at the other end goes to receive up on it.
        if (counted == 0)
            TracePrintf(&m_trace, 3, "EncSession(%d): No Need to Send keyroll command\n",
                        int(MyDid()));

        AsymLink::V3_Keyroll_Command command;
        // Null when the host key equals the one last handed over successfully, so an unchanged key
        // isn't passed again. ClearOwnKeyRecord makes the comparison fail and forces it.
        KeyRecord* own_key = m_host_cert->m_key == m_own_key_record ? nullptr : &m_host_cert->m_key;
        string error;
        if (!command.Seal(m_own_rsa.get(), m_peer_rsa.get(), &payload,
                          m_reload_keys ? &m_peer_cert : nullptr, own_key, error)) {
            TracePrintf(&m_trace, 1, "EncSession(%d): Failed to encrypt keyroll command %s \n",
                        int(MyDid()), error.Text());
            return false;
        }
        // The record and the reload flag change only after Seal succeeded; a failed attempt
        // therefore passes the same key material next time. ProcessKeyrollUpdate shares both,
        // since it uses the same two RSA interfaces.
        if (own_key)
            m_own_key_record = *own_key;
        m_reload_keys = false;
        TracePrintf(&m_trace, 9, "TX KEYROLL CMMD: %u byte RSA block:\n", command.Block().Length());
        TracePrintf(&m_trace, 2, "EncSession(%d): Sending keyroll command %d for (%s) to 0x%hX\n",
                    int(MyDid()), command_number, in_command.ToString().Text(), m_hdlc_address);
        if (!SendEncSessionControlMessage(command)) {
            TracePrintf(&m_trace, 1, "EncSession(%d): SendEncSessionControlMessage failed\n",
                        int(MyDid()));
            return false;
        }
        ++command_number;
        m_stats.Increment(kTxUpdateCmmd);
    }
    return true;
}

// Maps a transport to the direction it has at this end. Link keys are the sender's transmit keys
// and so become receive keys here. The TRANSEC names are from the master's side, so TX is receive
// for a slave and RX is transmit.
bool V3EncryptionSessionController::ApplyCommand(int index, const KeyRollCommandMssg& command)
{
    KeyrollMgr* target = m_map[index].target;
    switch (index) {
    case LINKENC_TX_UNICAST:
    case LINKENC_TX_MULTICAST:
        return target->ApplyRx(command);
    case TRANSEC_MASTER_TX_NETKEY:
        return IsMaster() ? target->ApplyTx(command) : target->ApplyRx(command);
    case TRANSEC_MASTER_RX_NETKEY:
        if (IsMaster())
            return target->ApplyRx(command);
        // In fast path a slave takes only the IV from this command, through ApplyIV, rather than a
        // transmit key.
        return FastPathMode() ? target->ApplyIV(command) : target->ApplyTx(command);
    default:
        return target->ApplyAcc(command);
    }
}

// Checks a sealed command in stages (setup, state, decoding, unsealing, session numbers) before
// applying any key. Once the layer is set up, each refusal asks for a solicit and starts the send
// timer, so the peer hears from this end and can try again.
bool V3EncryptionSessionController::ProcessKeyrollUpdate(MssgBuf* buf)
{
    if (!m_own_rsa || !m_peer_rsa || !m_host_cert) {
        TracePrintf(&m_trace, 0, "V3EncSession::ProcessKeyrollUpdate: layer not setup right\n");
        return false;
    }
    // Without the peer's certificate the command can't be verified, and while the receive side is
    // down no update is expected. Both cases need a new exchange first.
    if (!m_have_peer_cert || m_rx_state == AsymLink::kLinkDown) {
        if (!m_have_peer_cert)
            TracePrintf(&m_trace, 0,
                        "V3EncSession::ProcessKeyrollUpdate dont have peer cert, cannot verify!\n");
        else
            TracePrintf(&m_trace, 0,
                        "V3EncSession::ProcessKeyrollUpdate: rx state is down, refusing update!\n");
        WantSolicit(false);
        StartSendTimer(kUpdateReason);
        return false;
    }
    AsymLink::V3_Keyroll_Command command;
    if (command.Decode(buf->Data(), buf->m_length) == 0) {
        TracePrintf(&m_trace, 3, "v3EncSession: Failed to XDR Decode V3_Keyroll_Command\n");
        std::memset(buf->m_data, 0, sizeof buf->m_data);
        buf->m_length = 0;
        WantSolicit(false);
        StartSendTimer(kUpdateReason);
        return false;
    }
    TracePrintf(&m_trace, 9, "RX KEYROLL CMMD: %u byte RSA block:\n", command.Block().Length());
    AsymLink::V3KeyrollPayload payload;
    KeyRecord* own_key = m_host_cert->m_key == m_own_key_record ? nullptr : &m_host_cert->m_key;
    string error;
    if (!command.Unseal(m_own_rsa.get(), m_peer_rsa.get(), &payload,
                        m_reload_keys ? &m_peer_cert : nullptr, own_key, error)) {
        TracePrintf(&m_trace, 1, "EncSession(%d): Failed to decrypt keyroll command %s \n",
                    int(MyDid()), error.Text());
        // Only an unsealing failure is counted here; commands that fail to decode or carry other
        // session numbers are not.
        m_stats.Increment(kUpdateReqDecryptFail);
        WantSolicit(false);
        StartSendTimer(kUpdateReason);
        return false;
    }
    if (own_key)
        m_own_key_record = *own_key;
    m_reload_keys = false;

    // The numbers travel inside the sealed payload, so they can be compared only after unsealing.
    // If the peer's transmit session is 7 and the receive session here is 9, only a command
    // carrying 7 and 9 passes; one made before either side changed its number is dropped.
    if (payload.m_tx_session != m_peer_tx_session_id ||
        payload.m_peer_rx_session != m_rx_session_id) {
        TracePrintf(&m_trace, 1,
                    "EncSession(%d): Got valid keyroll, but session id's (%lu,%lu) dont match mine "
                    "(%lu,%lu) \n",
                    int(MyDid()), static_cast<unsigned long>(payload.m_tx_session),
                    static_cast<unsigned long>(payload.m_peer_rx_session),
                    static_cast<unsigned long>(m_peer_tx_session_id),
                    static_cast<unsigned long>(m_rx_session_id));
        WantSolicit(false);
        StartSendTimer(kUpdateReason);
        return false;
    }

    // One failing item doesn't stop the others. Keys applied before or after it stay applied and
    // stay in m_rx_set, but the receive side isn't set up by this command.
    bool result = true;
    for (size_t i = 0; i < payload.Count(); ++i) {
        AsymLink::V3TransportCmmd& item = payload[i];
        const int index = item.m_transport;
        // A negative number names no target.
        KeyrollMgr* target = index >= 0 ? m_map[index % kKeyTargets].target : nullptr;
        if (!target) {
            TracePrintf(&m_trace, 3,
                        "EncSession(%d): Failed to apply commandset for transport %s (%d) in mode "
                        "%s: no handler\n",
                        int(MyDid()), TargetName(index), index, ModeText().Text());
            result = false;
            continue;
        }
        // A transport this mode doesn't use is skipped without failing the command, unlike one
        // that has no handler.
        if (!TargetUsedInMode(index)) {
            TracePrintf(&m_trace, 3,
                        "EncSession(%d): Failed to apply commandset for transport %s (%d): not used "
                        "in mode: %s\n",
                        int(MyDid()), TargetName(index), index, ModeText().Text());
            continue;
        }
        // Counts attempts, since it runs before the result is known.
        m_stats.Increment(index == TRANSEC_MASTER_ACC_NETKEY ? kApplyAccCmmd : kApplyDccCmmd);
        if (!ApplyCommand(index, item.m_command)) {
            TracePrintf(&m_trace, 3,
                        "EncSession(%d): Failed to apply RX commandset for transport %s: %s\n",
                        int(MyDid()), TargetName(index), target->GetLastError().Text());
            result = false;
        } else if (!RangeListInsert(m_rx_set, index)) {
            TracePrintf(&m_trace, 3,
                        "EncSession(%d): Failed to apply RX commandset for transport %s: memory "
                        "error\n",
                        int(MyDid()), TargetName(index));
            result = false;
        } else {
            TracePrintf(&m_trace, 4, "EncSession(%d): applied commandset for transport %s (%d)\n",
                        int(MyDid()), TargetName(index), index);
        }
    }
    // Requested after success as well as failure, because the peer has to learn which transports
    // were received.
    WantSolicit(false);
    StartSendTimer(kUpdateReason);
    // An empty payload also gets here with a true result, which lets a peer that has no new keys
    // to send bring the receive side up.
    if (result) {
        TracePrintf(&m_trace, 3, "V3EncSession::ProcessKeyrollUpdate update processed, set RX UP\n");
        m_rx_state = AsymLink::kLinkUp;
        UpdateOverallState();
        // Lets the solicit go out even if one was already sent in this retransmit interval;
        // otherwise the peer would wait for the next one.
        m_force_solicit = true;
    }
    return result;
}

// Prepares the link transmit key before need_open_channel moves a slave to opening. Only a link
// slave generates a key here, because a link master does so in SetupSymmetric once the peer's
// algorithms are known.
bool V3EncryptionSessionController::StartOpeningChannel()
{
    TracePrintf(&m_trace, 6, "V3Enc(%u) StartOpeningChannel\n", MyDid());
    KeyrollMgr* target = m_map[LINKENC_TX_UNICAST].target;
    if (!target || !m_host_cert || !m_own_rsa || !m_peer_rsa) {
        TracePrintf(&m_trace, 0,
                    "V3Enc(%u) Unable to initialize Encryption: layer not setup %p %p %p %p\n",
                    MyDid(), static_cast<void*>(m_host_cert), static_cast<void*>(target),
                    static_cast<void*>(m_peer_rsa.get()), static_cast<void*>(m_own_rsa.get()));
        return false;
    }
    if (LinkMode() && !IsMaster()) {
        // The algorithm has to be selected before the key is generated for it.
        if (!target->SetAlgorithm(int(Value(kLinkAlgid)))) {
            TracePrintf(&m_trace, 0, "V3Enc(%u) Failed to select algorithm: %s\n", MyDid(),
                        target->GetLastError().Text());
            return false;
        }
        if (!target->GenerateTx()) {
            TracePrintf(&m_trace, 0, "V3Enc(%u) Failed to generate tx keyroll: %s\n", MyDid(),
                        target->GetLastError().Text());
            return false;
        }
        Keyring* ring = target->GetTxKeyRoll();
        TracePrintf(&m_trace, 7, "LINKENC SLAVE Keyroll created: active key id == %d\n",
                    ring ? ring->GetActiveIndex() : -1);
    }
    StartKeyRotateTimer();
    return true;
}

// The link master's counterpart to StartOpeningChannel: it adopts an algorithm from the peer's
// list and generates a transmit key for it. It refuses an empty list, so it can't run before the
// peer has named its algorithms.
bool V3EncryptionSessionController::SetupSymmetric(const SharedArray& algorithms)
{
    TracePrintf(&m_trace, 6, "V3Enc(%u) SetupSymmetric\n", MyDid());
    if (!IsMaster() || !LinkMode()) {
        TracePrintf(&m_trace, 6, "V3Enc(%u) SetupSymmetric - not link encryption master!\n",
                    MyDid());
        m_last_error = "not link encryption master";
        return false;
    }
    if (algorithms.Count() == 0) {
        TracePrintf(&m_trace, 6,
                    "V3Enc(%u) SetupSymmetric failed -- need supported algorithm list from peer!\n",
                    MyDid());
        m_last_error = "need supported algorithm list";
        return false;
    }
    KeyrollMgr* target = m_map[LINKENC_TX_UNICAST].target;
    if (!target) {
        TracePrintf(&m_trace, 1, "V3Enc(%u) cannot setup symmetric: no krm\n", MyDid());
        m_last_error = "No transport allocated for Link Encryption";
        return false;
    }
    // The first entry of the peer's list decides. For a list of 5, 2 the link uses 5; later
    // entries aren't tried if that one is rejected.
    const int algorithm = int(algorithms.Get(0));
    // Reselecting is skipped when the algorithm is already in use, but a new transmit key is
    // generated below in either case.
    if (algorithm == target->GetAlgorithm()) {
        TracePrintf(&m_trace, 6, "V3Enc(%u) AlgId == curmode\n", MyDid());
    } else if (!target->SetAlgorithm(algorithm)) {
        TracePrintf(&m_trace, 6, "V3Enc(%u) Failed to setup symmetric layer in mode %d: %s\n",
                    MyDid(), algorithm, target->GetLastError().Text());
        return false;
    }
    bool result = target->GenerateTx();
    if (!result) {
        m_last_error =
            string::Format("Failed to generate tx keyroll: %s\n", target->GetLastError().Text());
        PrintLevel(0, "V3Enc: %s\n", m_last_error.Text());
    } else {
        // Rotation is scheduled only once there is a key to rotate.
        StartKeyRotateTimer();
    }
    TracePrintf(&m_trace, 6, "V3Enc(%u) Setup symmetric layer to mode %d (it says: %d)\n", MyDid(),
                algorithm, target->GetAlgorithm());
    return result;
}

// Rolls the link transmit key over and then opens a new transmit session to deliver it. The
// rollover comes first, so a failed one leaves the current session and state alone.
void V3EncryptionSessionController::OnKeyRotateTimerExpire()
{
    if (!LinkMode())
        return;
    KeyrollMgr* target = m_map[LINKENC_TX_UNICAST].target;
    if (!target) {
        TracePrintf(&m_trace, 1, "V3Enc::OnKeyRotateTimerExpire failed to get channel 0 KRM\n");
        return;
    }
    if (!target->RolloverTx()) {
        TracePrintf(&m_trace, 1, "V3Enc::OnKeyRotateTimerExpire failed to rotate: %s\n",
                    target->GetLastError().Text());
        return;
    }
    TracePrintf(&m_trace, 3, "V3Enc(%u)::OnKeyRotateTimerExpire rotating keys\n", MyDid());
    m_stats.Increment(kKeyRotateCount);
    WantSolicit(true);
    StartSendTimer("need_open_channel");
    if (!EncryptionReady()) {
        TracePrintf(&m_trace, 3,
                    "EncSession(%d) Cannot enter opening state until link transec keys available\n",
                    int(MyDid()));
        return;
    }
    m_tx_state = AsymLink::kLinkOpening;
    NewTxSession(true);
    StartKeyRotateTimer();
}

// Starts delivery of the TRANSEC or fast path keys to the peer. Only an enabled master in one of
// those modes acts; for other callers it does nothing, so key_update_occurred can call it without
// testing the mode.
void V3EncryptionSessionController::StartKeyUpdate()
{
    if (!Enabled() || !(TransecMode() || FastPathMode()) || !IsMaster())
        return;
    m_stats.Increment(kKeyRotateCount);
    TracePrintf(&m_trace, 2, "EncSession(%d) TRANSEC mode, key_update_occurred\n", int(MyDid()));
    WantSolicit(true);
    // This update takes the place of a delayed one that may still be waiting, which would
    // otherwise start a second session for the same keys.
    CancelKeyrollDelayTimer("start_key_update");
    StartSendTimer("start_key_update");
    if (!EncryptionReady()) {
        TracePrintf(&m_trace, 2, "EncSession(%d) Cannot enter opening state until encryption ready\n",
                    int(MyDid()));
        return;
    }
    m_tx_state = AsymLink::kLinkOpening;
    // A new transmit session keeps acknowledgements of the previous keys from counting for these;
    // SendKeyrollUpdate compares the session in which each key was sent.
    NewTxSession(true);
    UpdateOverallState();
}

// Picks a random delay in seconds so that many ends don't roll keys at the same moment. Outside
// the channel the bound is the first-keyroll limit; in the channel it grows with scale up to a
// maximum. With scale 20, 3 seconds per remote and a maximum of 45, the bound is 60 cut to 45.
uint32_t V3EncryptionSessionController::RandomKeyrollDelay(int scale)
{
    int64_t bound = Value(kMaxFirstKeyrollDelaySeconds);
    if (m_overall_state == IN_CHANNEL) {
        // Widened to 64 bits before multiplying, so a large scale can't overflow an int.
        bound = int64_t(scale) * Value(kPerRmtKeyrollDelaySeconds);
        if (bound > Value(kMaxKeyrollDelaySeconds))
            bound = Value(kMaxKeyrollDelaySeconds);
    }
    // A bound below 1 would divide by zero: no delay then.
    if (Value(kMaxKeyrollDelaySeconds) == 0 || bound < 1)
        return 0;
    uint8_t bytes[4];
    // Without random bytes there is no delay and the update starts at once.
    if (!GetRandomBytes(bytes, sizeof bytes))
        return 0;
    const uint32_t draw = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 |
                          uint32_t(bytes[2]) << 8 | bytes[3];
    // The result lies between 1 and the bound. For a bound of 45 and a draw of 100 it is 10 + 1 =
    // 11. The added 1 matters because key_update_occurred takes 0 to mean no delay.
    return uint32_t(draw % uint64_t(bound)) + 1;
}

// Entry point for new keys: it either starts the update directly or lets a timer wait out the
// random delay first. An immediate request draws no delay.
void V3EncryptionSessionController::key_update_occurred(bool immediately, int scale)
{
    if (!Enabled())
        return;
    const uint32_t delay = immediately ? 0 : RandomKeyrollDelay(scale);
    // An immediate update makes the peer receive every key again, as does any update with the
    // optimisation off. Otherwise the caches stay, and SendKeyrollUpdate can skip keys the peer
    // holds unchanged.
    if (immediately || Value(kOptimizeKeyroll) == 0) {
        ClearCaches();
        m_reload_keys = true;
        ClearOwnKeyRecord();
    }
    TracePrintf(&m_trace, 4,
                "V3EncryptionSessionController::key_update_occurred: is in channel = %s, keyroll "
                "delay = %u, update immediately = %s, scale = %d\n",
                m_overall_state == IN_CHANNEL ? "Yes" : "No", delay, immediately ? "Yes" : "No",
                scale);
    if (delay > 0)
        StartKeyrollDelayTimer("key_update_occurred", delay);
    else
        StartKeyUpdate();
}

}  // namespace Corvane
