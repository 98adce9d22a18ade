// OOB::TdmaRemote: acquisition and corrections. ProcessAcqInfo reads the correction entries
// and the HDLC map block of every accepted timeplan: the release or assignment of this
// remote's address and VR range (by DID), the keep-alives that lead the acquisition burst,
// the timeplan sequence sync written to the high-priority queue device, the corrections of
// remotes in the network, and the acquisition response recorded per sequence number.
#include <unistd.h>

#include <cstring>
#include <vector>

#include "config/GlobalParams.h"
#include "console/Manager.h"
#include "hw/CharDevice.h"
#include "hw/ExtIntf.h"
#include "hw/TxMuteOwners.h"
#include "messages/IGrpTimePlanMsg_9_0.h"
#include "messages/MssgBuf.h"
#include "net/core/DeviceShim.h"
#include "oob/AcqTrace.h"
#include "oob/RemoteAcquisitionState.h"
#include "oob/layer/RemoteStack.h"
#include "oob/layer/TdmaRemote.h"
#include "crypto/TransecLayer.h"
#include "runtime/ByteOrder.h"
#include "runtime/EventReport.h"
#include "runtime/Print.h"
#include "runtime/Tick.h"

namespace Corvane {
namespace OOB {

namespace {

const char kRemoteOwner[] = "remote-oob";
const char kOobOwner[] = "OOB";
constexpr uint16_t kReleasedSlot = 0xFFFF;
constexpr uint16_t kFreqIndexMask = 0x1F;
constexpr uint16_t kFreqIndexFlag = 0x20;
constexpr uint32_t kHpqHeaderBytes = 10;
constexpr uint32_t kHpqLengthBias = 6;
constexpr int kKeepAliveLine = 1272;
constexpr int kSyncLine = 1401;

bool InNetwork(int state)
{
    return state == kStateInNetwork || state == kStateMesh;
}

}  // namespace

// ---- Helpers ----------------------------------------------------------------------------

void TdmaRemote::ChangeState(int state)
{
    SetRemoteState(state);
    SetRemoteAcquisitionState(state);
    m_state_callback.Invoke(state);
    if (m_stack)
        m_stack->SetPowerNetworkUp(state == kStateInNetwork);
    if (DeviceShim* shim = GetLowerShim())
        shim->SetNetworkState(state);
}

uint32_t TdmaRemote::LowerQueueCount()
{
    DeviceShim* shim = GetLowerShim();
    int count = shim ? shim->GetQueueLength() : 0;
    return count > 0 ? static_cast<uint32_t>(count) : 0;
}

MssgBuf* TdmaRemote::BuildKeepAlive()
{
    return BuildControlPacket(static_cast<Filler>(&TdmaRemote::FillKeepAlive), kCodeKeepAlive);
}

void TdmaRemote::PrintAcqLine(const char* tag, uint32_t sequence)
{
    if (!IsAcqTraceOn(kTraceAcq))
        return;
    const Correction& c = m_corrections[m_cur_corr % kCorrectionRecords];
    uint32_t tick = GetTick();
    Print("%s: BTP_SEQ( 0x%x), TO(%+4d), FO(%+6ld), PO(%+5.1f) <%06u.%03u>\n", tag, sequence,
          static_cast<int>(c.to), static_cast<long>(c.fo), c.po / 10.0, tick / 1000, tick % 1000);
}

TdmaRemote::Response* TdmaRemote::FindResponse(uint32_t sequence)
{
    for (Response& r : m_responses)
        if (r.filled && r.sequence == sequence)
            return &r;
    return nullptr;
}

// ---- ProcessAcqInfo ---------------------------------------------------------------------

void TdmaRemote::ProcessAcqInfo(IGrpTimePlanMsg_9_0* msg)
{
    m_new_correction = false;
    uint16_t sequence = msg->GetSequenceNumber();
    uint16_t flags = msg->GetFlags();
    uint8_t count = msg->GetUcpCount();
    PrintLevel(4, "Seq_num = %d if_acq: %d m_NumOfUcp: %d flags 0x%x hdlc 0x%x\n", sequence,
               flags & IGrpTimePlanMsg_9_0::kAcq, count, flags, msg->GetHdlcMap().acq_id);
    if (count == 0) {
        PrintLevel(4, "Time plan msg with Seq_num = %d ignored as num_of_ucp <= 0\n", sequence);
        return;
    }

    uint32_t first_entry = 0;
    if (msg->HasFlag(IGrpTimePlanMsg_9_0::kAcq) && !msg->HasFlag(IGrpTimePlanMsg_9_0::kFake)) {
        // The message addresses one remote; entry 0 belongs to it.
        first_entry = 1;
        if (!msg->HasFlag(IGrpTimePlanMsg_9_0::kDidBased))
            ReleaseAddress(*msg);
        else if (msg->GetHdlcMap().acq_id == GetDid())
            AssignAddress(*msg);
    }

    const IGrpTimePlanMsg_9_0::UcpEntry* entry0 = msg->GetUcpEntry(0);
    uint16_t own = m_assigned_address;
    if (msg->HasFlag(IGrpTimePlanMsg_9_0::kSync) && entry0 && own != 0 && entry0->id == own)
        SendTimeplanSync(*msg);

    if (msg->HasFlag(IGrpTimePlanMsg_9_0::kFake) && !ApplyFakeAcq(*msg, &first_entry))
        return;

    TakeOwnCorrection(*msg, first_entry);
    // The acquisition carriers of the burst controller are updated by the firmware here.
}

void TdmaRemote::ReleaseAddress(const IGrpTimePlanMsg_9_0& msg)
{
    if (msg.GetEndSlot() >= msg.GetStartSlot())
        m_slot_list[msg.GetEndSlot() - msg.GetStartSlot()] = kReleasedSlot;
    const IGrpTimePlanMsg_9_0::HdlcMapBlock& block = msg.GetHdlcMap();
    if (m_assigned_address != 0 && m_assigned_address == block.hdlc) {
        m_assigned_address = 0;
        m_address_ptr = &m_assigned_address;
        m_address_callback.Invoke(0);
    }
    if (m_assigned_vr != 0 && m_assigned_vr == block.vrid_any &&
        msg.GetSuperframeId() == m_assigned_inroute) {
        m_assigned_vr = 0;
        m_vr_low = 0;
        m_vr_high = 0;
    }
}

void TdmaRemote::AssignAddress(const IGrpTimePlanMsg_9_0& msg)
{
    const IGrpTimePlanMsg_9_0::HdlcMapBlock& block = msg.GetHdlcMap();
    const IGrpTimePlanMsg_9_0::UcpEntry* entry0 = msg.GetUcpEntry(0);
    uint16_t sequence = msg.GetSequenceNumber();
    uint16_t inroute = msg.GetFrameId();
    ExtIntf* ext = GetExt();

    m_acq_via_carriers = msg.HasFlag(IGrpTimePlanMsg_9_0::kSuperburst);
    if (ext)
        ext->AdjustFsd(0);

    bool changed = false;
    uint16_t group = msg.GetSuperframeId();
    if (group != m_assigned_inroute) {
        m_assigned_inroute = group;
        GetSiParser().ClearAll();
        GetSiParser().SetInrouteGroup(group);
        if (ext)
            ext->ResetBurstCounter();
        changed = true;
    }
    changed = changed || m_vr_low != block.vrid_min || m_vr_high != block.vrid_max ||
              m_assigned_vr != block.vrid_any;
    m_vr_low = block.vrid_min;
    m_vr_high = block.vrid_max;
    m_assigned_vr = block.vrid_any;
    uint16_t w = entry0->nc;
    if (ext)
        ext->SetSBFreqOffset(w & kFreqIndexMask, inroute, w & kFreqIndexFlag);
    m_own_burst_pending = (w & kFreqIndexFlag) != 0;
    if (m_stack)
        m_stack->SetPullSlotSpan(static_cast<uint16_t>(m_assigned_vr - m_vr_low));
    m_ucp_fo = entry0->fo;

    if (changed) {
        Console::Print("HDLC Address Updated to %u, VR-ID: [%u-%u] [%u]\r\n",
                       static_cast<unsigned>(block.hdlc), static_cast<unsigned>(block.vrid_min),
                       static_cast<unsigned>(block.vrid_max),
                       static_cast<unsigned>(block.vrid_any));
        m_assigned_address = block.hdlc;
        m_address_ptr = &m_assigned_address;
        m_address_callback.Invoke(block.hdlc);
        if (ext)
            ext->SetHdlcAddressReg(block.hdlc);
    }
    ClaimLastSlot(msg);
    SetTransmitterEnabled(true);

    int state = GetRemoteState();
    if (state == kStateOutOfNetwork) {
        ChangeState(kStateDetected);
    } else if (state == kStateInNetwork || !HasStateWord()) {
        PrintLevel(3, "Newtork Leave %d\n", state);
        OnNetworkDown();
        ChangeState(kStateDetected);
    }

    bool locked = ext && ext->GetNcrLockStatus();
    if (m_tx_power_on == 0 && locked && !ext->IsTxMuted()) {
        m_tx_power_on = 1;
        ApplyInitialTxPower();
        PrintLevel(5, "TdmaRemote::ProcessAcqInfo tx power is on here %d\n", m_tx_power_on);
    } else if (!locked) {
        m_tx_power_on = 0;
        if (ext)
            ext->ResetReferenceInroute();
        PrintLevel(5, "TdmaRemote::ProcessAcqInfo tx power is off here \n");
    }

    uint32_t queued = LowerQueueCount();
    PrimeKeepAlives(&queued);

    if (static_cast<int32_t>(sequence) != s_entry0_sequence) {
        m_new_correction = true;
        s_entry0_sequence = sequence;
        ApplyCorrection(entry0->to, entry0->fo, entry0->po, 0, sequence);
        PrintAcqLine("ACQ#", sequence);
    }

    HoldAcqBurst(queued);
    ManageAcquisitionResMsg(sequence, inroute);
}

void TdmaRemote::PrimeKeepAlives(uint32_t* queued)
{
    // With at most one slot at most one keep-alive is owed: one pass, even when the lower
    // layer does not queue what it is given.
    if (!(m_slots > *queued && m_slots <= 1))
        return;
    MssgBuf* buf = BuildKeepAlive();
    if (!buf)
        return;
    PrintLevel(4, "Remote::ProcessAcqInfo(), sent clear-text packet, point 1000\n");
    buf->m_flags |= MssgBuf::kFlagClearText;
    PrintLevel(4, "Calling SendSTD to send a keep alive packet at line %d\n", kKeepAliveLine);
    // SendDown takes the buffer either way.
    SendDown(buf);
    *queued = LowerQueueCount();
}

void TdmaRemote::HoldAcqBurst(uint32_t queued)
{
    PrintLevel(4, "queue_count %d and m_slots %d\n", queued, m_slots);
    ExtIntf* ext = GetExt();
    TxMuteOwners* owners = ext ? ext->GetMuteOwners() : nullptr;
    bool muted = owners && owners->IsMuted();
    if (m_slots == queued && queued < 2 && !muted) {
        PrintLevel(4, "IsMuted %d\n", muted ? 1 : 0);
        if (s_burst_delay == 0)
            return;
        MssgBuf* buf = BuildKeepAlive();
        if (!buf)
            return;
        PrintLevel(4, "Remote::ProcessAcqInfo(), sent clear-text packet, point 2000\n");
        if (IsAcqTraceOn(kTraceHoldAcqBurst))
            Console::Print("hold acq burst: m_burst_delay = %d\n", s_burst_delay);
        --s_burst_delay;
        buf->m_flags |= MssgBuf::kFlagClearText;
        SendDown(buf);
    } else if (IsAcqTraceOn(kTraceHoldAcqBurst)) {
        Console::Print("hold acq burst: QC = %d, S = %d\n", queued, m_slots);
    }
}

void TdmaRemote::SendTimeplanSync(const IGrpTimePlanMsg_9_0& msg)
{
    ClaimLastSlot(msg);
    MssgBuf* buf =
        BuildControlPacket(static_cast<Filler>(&TdmaRemote::FillTimeplanSync), kCodeTimeplanSync);
    if (!buf)
        return;
    if (m_transec_up)
        buf->m_flags &= ~MssgBuf::kFlagClearText;
    else
        buf->m_flags |= MssgBuf::kFlagClearText;
    Layout layout = PrepareBurst(buf);
    if (layout != Layout::kOk) {
        if (layout == Layout::kNoHeadroom)
            PrintLevel(0, "%s::%d  failed to insert demand header \n",
                       "TdmaRemote::ProcessAcqInfo", kSyncLine);
        MssgBuf::Release(buf, layout == Layout::kTransecFailed ? kRemoteOwner : kOobOwner);
        return;
    }
    DeviceShim* shim = GetLowerShim();
    int extra = shim ? shim->GetTrailerBytes() : 0;
    if (extra > 0)
        ResizeZeroed(buf, buf->m_length + static_cast<uint32_t>(extra));

    // Header and packet go to the device in one write.
    std::vector<uint8_t> record(kHpqHeaderBytes + buf->m_length, 0);
    StoreBe32(record.data(), buf->m_length + kHpqLengthBias);
    memcpy(record.data() + kHpqHeaderBytes, buf->Data(), buf->m_length);
    ssize_t written = m_hpq ? m_hpq->Write(record.data(), record.size()) : -1;
    MssgBuf::Release(buf, kRemoteOwner);
    if (written != static_cast<ssize_t>(record.size())) {
        PrintLevel(0, "Error: Failed to write Timeplan sync Msg  %s \n",
                   "TdmaRemote::ProcessAcqInfo");
        return;
    }
    m_sync_sent = true;
}

bool TdmaRemote::ApplyFakeAcq(const IGrpTimePlanMsg_9_0& msg, uint32_t* next_entry)
{
    if (!InNetwork(GetRemoteState()))
        return false;
    const IGrpTimePlanMsg_9_0::UcpEntry* entry0 = msg.GetUcpEntry(0);
    if (m_assigned_address == 0 || !entry0 || entry0->id != m_assigned_address)
        return true;
    ClaimLastSlot(msg);
    if (IsAcqTraceOn(kTraceFakeAcq))
        Console::Print("Fake Acq[0x%x]: TO(%+4d), FO(%+6ld), PO(%+5.1f)\n",
                       msg.GetSequenceNumber(), static_cast<int>(entry0->to),
                       static_cast<long>(entry0->fo), entry0->po / 10.0);
    ExtIntf* ext = GetExt();
    int32_t fo = entry0->fo;
    if (ext && ext->IsSpectrumInverted())
        fo = -fo;
    if (ext)
        ext->ApplyCarrierCorrection(fo, entry0->po, static_cast<uint32_t>(entry0->to),
                                    msg.GetFrameId());
    *next_entry = 1;
    return true;
}

void TdmaRemote::TakeOwnCorrection(const IGrpTimePlanMsg_9_0& msg, uint32_t first_entry)
{
    if (m_assigned_address == 0)
        return;
    const IGrpTimePlanMsg_9_0::UcpEntry* entry = nullptr;
    for (uint32_t i = first_entry; i < msg.GetUcpCount(); ++i) {
        const IGrpTimePlanMsg_9_0::UcpEntry* candidate = msg.GetUcpEntry(i);
        if (candidate && candidate->id == m_assigned_address) {
            entry = candidate;
            break;
        }
    }
    if (!entry)
        return;

    uint16_t sequence = msg.GetSequenceNumber();
    m_ucp_fo = entry->fo;
    if (static_cast<int32_t>(sequence) != s_entry_sequence) {
        m_new_correction = true;
        s_entry_sequence = sequence;
        ApplyCorrection(entry->to, entry->fo, entry->po, entry->nc, sequence);
    } else {
        m_new_correction = false;
    }
    bool joined = false;
    if (GetRemoteState() == kStateDetected) {
        ChangeState(kStateInNetwork);
        SaveOptionsBackup();
        joined = true;
    }
    m_correction_seen = true;

    if (!InNetwork(GetRemoteState()))
        return;
    if (m_new_correction)
        PrintAcqLine(joined ? "ACQ!" : "UCP!", sequence);
    if (!s_hello_sent && !joined) {
        ReportEvent(4, 0, "REMOTE HELLO (revision: %s)\n", GetSoftwareVersion().Text());
        s_hello_sent = true;
        RestartInrouteMap();
    }
}

// ---- Corrections and responses ----------------------------------------------------------

void TdmaRemote::ApplyCorrection(int32_t to, int32_t fo, int16_t po, uint16_t w,
                                 uint16_t sequence)
{
    ExtIntf* ext = GetExt();
    if (GetRemoteState() == kStateInNetwork && ext && ext->GetTxCliEnabled())
        return;

    uint32_t index = kCorrectionRecords;
    for (uint32_t i = 0; i < kCorrectionRecords; ++i)
        if (m_corrections[i].valid && m_corrections[i].sequence == sequence) {
            index = i;
            break;
        }
    if (index == kCorrectionRecords) {
        index = s_next_correction % kCorrectionRecords;
        s_next_correction = (index + 1) % kCorrectionRecords;
    }
    Correction& record = m_corrections[index];
    record.sequence = sequence;
    record.to = static_cast<int16_t>(to);
    record.po = po;
    record.fo = fo;
    record.valid = 1;
    m_cur_corr = index;
    m_last_fo = fo;

    if (to != s_last_to) {
        s_last_to = to;
        if (!InNetwork(GetRemoteState())) {
            ++s_burst_delay;
            if (IsAcqTraceOn(kTraceHoldAcqBurst))
                Console::Print("m_burst_delay increased to %d: timing offset changed\n",
                               s_burst_delay);
        }
    }

    if (ext && ext->IsSpectrumInverted())
        fo = -fo;
    if (!s_power_ucp_enabled)
        po = 0;
    if (!s_freq_ucp_enabled)
        fo = 0;
    if (ext)
        ext->ApplyUcpPowerCorrection(static_cast<float>(po), fo, to, w);
}

void TdmaRemote::ManageAcquisitionResMsg(uint16_t sequence, uint16_t inroute_id)
{
    Response* response = FindResponse(sequence);
    if (!response) {
        response = &m_responses[s_next_response % kResponseRecords];
        s_next_response = (s_next_response + 1) % kResponseRecords;
    }
    const Correction* correction = nullptr;
    uint32_t index = 0;
    for (uint32_t i = 0; i < kCorrectionRecords; ++i)
        if (m_corrections[i].valid && m_corrections[i].sequence == sequence) {
            correction = &m_corrections[i];
            index = i;
            break;
        }
    if (correction) {
        TxParamsRspMsg& msg = response->msg;
        uint32_t x = 0, y = 0, z = 0;
        float fx = m_position.X(), fy = m_position.Y(), fz = m_position.Z();
        memcpy(&x, &fx, sizeof x);
        memcpy(&y, &fy, sizeof y);
        memcpy(&z, &fz, sizeof z);
        msg.SetPosition(static_cast<int32_t>(x), static_cast<int32_t>(y),
                        static_cast<int32_t>(z));
        msg.SetTimingOffset(correction->to);
        msg.SetPowerOffset(correction->po);
        msg.SetFrequencyOffset(correction->fo);
        msg.SetSequenceNumber(sequence);
        response->sequence = sequence;
        response->valid = 1;
        response->filled = 1;
        m_cur_corr = index;
        uint8_t result = 0;
        if (ExtIntf* ext = GetExt())
            ext->ProcessAcqResult(&result, inroute_id);
        msg.SetResult(static_cast<char>(result));
    }
    m_cur_seq = sequence;
    PrintLevel(4, "ManageAcquisitionResMsg seq num %d\n", sequence);
}

uint32_t TdmaRemote::FillAcquisitionResponse(uint8_t* area, uint32_t room)
{
    // The start of frame clears the valid flag before the pulls; the record still answers.
    Response* response = FindResponse(m_cur_seq);
    if (!response)
        return 0;
    m_response = response->msg;
    response->valid = 0;
    PrintAcqLine("ACQ*", m_cur_seq);
    uint32_t size = room;
    if (!m_response.Encode(area, &size)) {
        ReportEvent(0, 11, "ERROR Acquisition Response Message Encode Failed");
        return 0;
    }
    return size;
}

uint32_t TdmaRemote::FillTimeplanSync(uint8_t* area, uint32_t room)
{
    m_sync_msg = TimeplanSeqSyncMsg(GetDid(), m_last_seq & 0xFFu);
    uint32_t size = room;
    return m_sync_msg.Encode(area, &size) ? size : 0;
}

void TdmaRemote::OnTxSOF()
{
    PrintLevel(4, "Remote::OnTxSOF [%d]  [%d]\n", m_frames[0].valid, static_cast<int>(GetTick()));
    if (ExtIntf* ext = GetExt()) {
        uint32_t mismatched = ext->GetMismatchedBtpCount();
        uint32_t missed = ext->GetMissedBtpCount();
        m_btp_mismatch = m_dvbs2_product && mismatched != m_mismatched_btp;
        m_mismatched_btp = mismatched;
        m_missed_btp = missed;
    }
    if (m_antenna_notice) {
        m_antenna_notice = false;
        m_tx_start_callback.Invoke(true);
    }
    Response* response = FindResponse(m_cur_seq);
    if (response && response->valid) {
        m_response = response->msg;
        response->valid = 0;
    }
}

}  // namespace OOB
}  // namespace Corvane
