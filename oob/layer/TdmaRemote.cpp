#include "oob/layer/TdmaRemote.h"

#include <cmath>
#include <cstring>
#include <string>

#include "config/BoardIdentity.h"
#include "hw/ExtIntf.h"
#include "hw/ExtIntfLinks.h"
#include "messages/IGrpTimePlanMsg_9_0.h"
#include "oob/FctRcs.h"
#include "oob/SctRcs.h"
#include "oob/TctRcs.h"
#include "oob/layer/RemoteStack.h"
#include "oob/tables/InrouteCoding.h"
#include "runtime/ByteOrder.h"
#include "runtime/EventReport.h"
#include "runtime/Print.h"
#include "runtime/Tick.h"

namespace Corvane {
namespace OOB {

namespace {

constexpr int kFamilyPellam = 4;
constexpr uint16_t kLfoContinuous = 1;
constexpr uint32_t kNcrHz = 27000000;
constexpr uint32_t kFewSlots = 4;          // frames of fewer timeslots: four windows of one
constexpr uint32_t kFreqWordSteps = 12;    // the frame is cut into twelve frequency steps
constexpr uint32_t kUnicastKind = 0;       // ACQ/SUPER_BURST timeslot kind
constexpr uint32_t kTrafficKind = 1;       // TDMA timeslot kind
constexpr int32_t kPresenceRestart = 10;   // countdown after leaving the network
constexpr uint32_t kCorrectionSilenceLimit = 119;

bool InNetwork(int state)
{
    return state == kStateInNetwork || state == kStateMesh;
}

}  // namespace

const uint16_t TdmaRemote::kNoAddress = 0;

// What the steps of one timeplan share.
struct TdmaRemote::TimeplanContext {
    const SctRcs* sct = nullptr;
    const FctRcs* fct = nullptr;
    const TctRcs* tct = nullptr;
    const FctRcs::Frame* frame = nullptr;
    ExtIntf* ext = nullptr;
    uint64_t base = 0;       // frame NCR start
    uint64_t slot_time = 0;  // T, timeslot duration of the TDMA timeslot type
    int64_t guard = 0;       // G
    uint64_t slot_unit = 0;  // U, the configuration's slot duration
    uint32_t end = 0;        // E
    uint32_t window = 0;     // scan start window
    uint32_t fsd = 0;
    bool switched = false;   // the configuration version changed from one above 0
    bool empty = false;      // nothing of the frame can be placed
};

uint32_t TdmaRemote::s_burst_delay = 1;
uint32_t TdmaRemote::s_next_correction = 0;
uint32_t TdmaRemote::s_next_response = 0;
int32_t TdmaRemote::s_last_to = 0;
int32_t TdmaRemote::s_entry0_sequence = -1;
int32_t TdmaRemote::s_entry_sequence = -1;
bool TdmaRemote::s_hello_sent = false;
bool TdmaRemote::s_mode_change_printed = false;

bool TdmaRemote::s_first_timeplan_seen = false;
int32_t TdmaRemote::s_config_version = -1;
uint32_t TdmaRemote::s_frame_index = 0;
uint32_t TdmaRemote::s_total_slots = 8;
uint32_t TdmaRemote::s_slots_per_window = 4;
int32_t TdmaRemote::s_frame_inroute = -1;
bool TdmaRemote::s_freq_words_set = false;
int32_t TdmaRemote::s_presence_countdown = -1;
uint32_t TdmaRemote::s_correction_silence = 0;
uint32_t TdmaRemote::s_last_bit10_tick = 0;
int32_t TdmaRemote::s_last_bit10_interval = 0;

void TdmaRemote::ResetTdmaProcessState()
{
    s_burst_delay = 1;
    s_next_correction = 0;
    s_next_response = 0;
    s_last_to = 0;
    s_entry0_sequence = -1;
    s_entry_sequence = -1;
    s_hello_sent = false;
    s_mode_change_printed = false;
    s_first_timeplan_seen = false;
    s_config_version = -1;
    s_frame_index = 0;
    s_total_slots = 8;
    s_slots_per_window = 4;
    s_frame_inroute = -1;
    s_freq_words_set = false;
    s_presence_countdown = -1;
    s_correction_silence = 0;
    s_last_bit10_tick = 0;
    s_last_bit10_interval = 0;
}

TdmaRemote::TdmaRemote() : TdmaRemote(nullptr, nullptr, nullptr) {}

TdmaRemote::TdmaRemote(uint32_t* state_word, Demand::Scheduler* demand,
                       Router::MulticastFilter* filter)
    : Remote(state_word, demand, filter)
{
    m_init_tx_power = -300;
    for (Frame& frame : m_frames)
        frame.Reset();
    for (Correction& c : m_corrections)
        c = Correction{};
    m_burst_payload_bytes = 85;
    s_return_mode = kReturnTdma;
    m_si_slots_forwarder = MakeCallback(this, &TdmaRemote::ForwardMaxSlots);
    GetSiParser().SetMaxSlotsCallback(m_si_slots_forwarder.Get());
}

void TdmaRemote::ForwardMaxSlots(uint32_t slots)
{
    m_max_slots_cb.Invoke(slots);
}

void TdmaRemote::SetMaxSlotsCallback(CallbackBuffer1<uint32_t>* callback)
{
    m_max_slots_cb = callback;
}

void TdmaRemote::SetNominalSlotsCallback(CallbackBuffer1<uint32_t>* callback)
{
    m_nominal_slots_cb = callback;
}

void TdmaRemote::GetFrame(Frame* frame, const CurrentSubFrame* sub_frame)
{
    if (!frame || !sub_frame || sub_frame->frame_index >= kTdmaTableCount)
        return;
    *frame = m_frames[sub_frame->frame_index];
}

void TdmaRemote::GetTimeplan(uint8_t* table)
{
    if (!table)
        return;
    uint16_t index = LoadBe16(table + timeplan_if::kSequenceOffset);
    if (index >= kTdmaTableCount)
        return;
    std::memcpy(table, m_burst_tables[index].bytes, timeplan_if::kBytes);
}

uint64_t TdmaRemote::FrameNcrBase(uint64_t sct_base, uint16_t sct_sequence, uint64_t duration,
                                  uint16_t sequence)
{
    constexpr uint32_t kNear = 1000;
    constexpr uint64_t kWrap = 65536;
    if (sequence < sct_sequence) {
        uint64_t d = sct_sequence - sequence;
        if (d <= kNear)
            return sct_base - d * duration;
        return sct_base + (sequence - sct_sequence + kWrap) * duration;
    }
    uint64_t d = sequence - sct_sequence;
    if (d <= kNear)
        return sct_base + d * duration;
    return sct_base - (sct_sequence - sequence + kWrap) * duration;
}

void TdmaRemote::CopySlotList(const IGrpTimePlanMsg_9_0& msg)
{
    uint32_t count = msg.GetSlotCount();
    uint32_t first = msg.GetStartSlot();
    for (uint32_t k = 0; k < kSlotListEntries; ++k)
        m_slot_list[k] = k < count ? msg.GetSlotId(first + k) : 0;
}

uint16_t TdmaRemote::SlotOwner(const IGrpTimePlanMsg_9_0& msg, uint32_t slot) const
{
    uint32_t first = msg.GetStartSlot();
    if (slot < first || slot > msg.GetEndSlot() || slot - first >= kSlotListEntries)
        return 0;
    return m_slot_list[slot - first];
}

void TdmaRemote::ClaimLastSlot(const IGrpTimePlanMsg_9_0& msg)
{
    uint32_t first = msg.GetStartSlot();
    uint32_t last = msg.GetEndSlot();
    if (last >= first && last - first < kSlotListEntries)
        m_slot_list[last - first] = m_assigned_address;
}

bool TdmaRemote::OnTimePlan(const uint8_t* body, uint32_t length)
{
    if (!m_net_key_valid)
        return false;
    ExtIntf* ext = GetExt();
    if (!s_first_timeplan_seen) {
        s_first_timeplan_seen = true;
        if (ext) {
            ext->SetTimeSyncLfo();
            ext->NotifyStv0900();
        }
        ReportEvent(0, 11, "t:%d Remote Received First Timeplan", static_cast<int>(GetTick()));
    }
    if (ext && ext->GetTxCliMobileMuteEnabled())
        return false;

    IGrpTimePlanMsg_9_0 msg;
    if (!msg.Decode(body, length)) {
        ReportEvent(0, 11, "ERROR Decoding Timeplan Message");
        return false;
    }
    if (m_enc_enabled) {
        bool acc = msg.HasFlag(IGrpTimePlanMsg_9_0::kAcc);
        if (m_link_up && acc)
            return false;
        if (m_link_ready && !m_link_up && !acc)
            m_link_up = true;
    }
    if (!ext)
        return false;
    ext->SetForceTxBandSelect(0);
    if (!ext->GetNcrLockStatus())
        return false;

    CopySlotList(msg);
    ProcessAcqInfo(&msg);
    if (!m_sniff.IsEmpty() && m_sniff_count > 0 &&
        (m_sniff_id == 0 || m_sniff_id == msg.GetFrameId())) {
        msg.Print(m_sniff, 0, true);
        --m_sniff_count;
    }
    ApplyLfoCorrection(ext, msg.GetSequenceNumber());
    return PlaceBursts(ext, msg);
}

void TdmaRemote::ApplyLfoCorrection(ExtIntf* ext, uint16_t)
{
    if (ext->IsTxMutedForFll() || ext->GetTxCliEnabled())
        return;
    if (!ext->IsLfoEnabled() || ext->GetLfoAlgorithm() != kLfoContinuous || m_new_correction)
        return;
    if (m_dvbs2_seconds < m_lfo_timeout)
        return;
    if (!m_dvbs2_product && GetPlatformFamily() != kFamilyPellam)
        return;
    ext->SetUcpFrequencyOffset(ext->IsSpectrumInverted() ? -m_ucp_fo : m_ucp_fo);
    m_dvbs2_seconds = 0;
}

bool TdmaRemote::PlaceBursts(ExtIntf* ext, const IGrpTimePlanMsg_9_0& msg)
{
    if (msg.GetSuperframeId() != m_assigned_inroute)
        return false;
    TimeplanContext ctx;
    ctx.ext = ext;
    if (!CheckConfiguration(msg, ctx))
        return false;

    int state = GetRemoteState();
    if (!HasStateWord() || state == kStateOutOfNetwork)
        return false;
    uint16_t sequence = msg.GetSequenceNumber();
    if (m_assigned_vr == 0) {
        PrintLevel(3, "Received Timeplan Message with seq num: %d and VRID not set\n", sequence);
        return false;
    }
    if (StatValue(kStatOobAllocated) != 1)
        return false;

    m_timeplan_seen = true;
    if (sequence != m_last_seq) {
        s_freq_words_set = false;
        m_unicast_burst = false;
        m_acq_slot = false;
        m_last_seq = sequence;
    }
    ctx.base = FrameNcrBase(ctx.sct->GetNcrTicks(), ctx.sct->GetSequenceNumber(),
                            ctx.sct->GetInrouteDuration(), sequence);
    ctx.frame = ctx.fct->FindFrame(msg.GetFrameId());
    TakeFrameRecords(sequence);
    ctx.fsd = ext->GetFsd();
    ctx.slot_unit = GetSiParser().GetSlotDuration();

    bool placed = ctx.frame && ctx.frame->timeslot_count != 0 && ReadTimeslotTypes(ctx);
    if (!placed) {
        ReportEvent(0, 11, "WARNING Timeplan is Empty");
        ctx.empty = true;
    } else {
        if (!LocateFramePiece(msg, ctx))
            return false;
        if (!ext->GetCarrierPowerFlag(msg.GetFrameId()))
            Count(kStatInvalidPowerCarrier);
        if (InNetwork(state) && ctx.fsd != 0)
            ScanSlots(msg, ctx);
        AllocateOwnSlot(msg, ctx);
    }
    stats.SetValue("btp_allocated", ParamValue::Integer(m_slots != 0 ? 1 : 0));
    if (!ctx.empty && InNetwork(state))
        ConfigureUnicastBurst(msg, ctx);
    PrintTimeplanTraces(msg);
    ProgramFrequencyWords(msg, ctx);
    return true;
}

bool TdmaRemote::CheckConfiguration(const IGrpTimePlanMsg_9_0& msg, TimeplanContext& ctx)
{
    SiParser& si = GetSiParser();
    ctx.sct = si.FindSct(msg.GetSctVersion());
    ctx.fct = si.FindFct(msg.GetFctVersion());
    ctx.tct = si.FindTct(msg.GetTctVersion());
    if (!ctx.sct || !ctx.fct || !ctx.tct) {
        Count(kStatBtpDroppedNoSi);
        return false;
    }
    uint32_t group = ctx.sct->GetInrouteGroupId();
    if (ctx.fct->GetInrouteGroupId() != group || ctx.tct->GetInrouteGroupId() != group) {
        PrintLevel(1, "inroute group id mismatch - not processing BTP \n");
        return false;
    }
    int32_t version = msg.GetSctVersion();
    if (version != s_config_version) {
        si.ComputeMaxSlots();
        ctx.switched = s_config_version > 0;
        s_config_version = version;
        PrintLevel(3, "Switching config[v=%d]  %llu\n", version,
                   static_cast<unsigned long long>(ctx.sct->GetNcrTicks()));
    }
    return true;
}

void TdmaRemote::TakeFrameRecords(uint16_t sequence)
{
    uint32_t index = sequence & (kTdmaTableCount - 1);
    Frame& frame = m_frames[index];
    if (frame.sequence != sequence)
        frame.Reset();
    frame.sequence = sequence;
    frame.state = static_cast<uint32_t>(GetRemoteState());
    frame.valid = 1;
    frame.windows[0].first_slot = 0;
    for (uint32_t w = 1; w < kFrameWindowsUsed; ++w)
        frame.windows[w].first_slot = frame.windows[w - 1].first_slot + s_slots_per_window;

    timeplan_if& table = m_burst_tables[index];
    if (table.GetSequence() != sequence)
        table.Reset();
    m_cur_table = index;
    s_frame_index = index;
}

bool TdmaRemote::ReadTimeslotTypes(TimeplanContext& ctx)
{
    uint32_t tc = ctx.frame->timeslot_count;
    if (tc < kFewSlots) {
        s_total_slots = kFewSlots;
        s_slots_per_window = 1;
    } else {
        s_total_slots = GetSiParser().GetMaxSlots() - 1;
        s_slots_per_window = s_total_slots / kFrameWindowsUsed;
    }
    Frame& record = m_frames[m_cur_table];
    for (uint32_t w = 1; w < kFrameWindowsUsed; ++w)
        record.windows[w].first_slot = record.windows[w - 1].first_slot + s_slots_per_window;
    timeplan_if& table = m_burst_tables[m_cur_table];
    table.SetSequence(m_last_seq);
    table.SetValid(1);
    table.SetAssignedVr(m_assigned_vr);

    for (const FctRcs::SlotEntry& group : ctx.frame->entries) {
        const TctRcs::Entry* entry = ctx.tct->FindEntry(group.timeslot_id);
        // A timeslot type the TCT lacks leaves nothing to time the slots by.
        if (!entry)
            return false;
        m_symbol_rate = entry->symbol_rate;
        uint32_t block_size = static_cast<uint32_t>(CarrierTypeScale(entry->block_size));
        if (block_size != m_block_size) {
            PrintLevel(0, "Block size change from %d to %d\n", static_cast<int>(m_block_size),
                       static_cast<int>(block_size));
            m_block_size = block_size;
            if (m_stack)
                m_stack->ReloadTransecTimeplan(block_size);
        }
        switch (entry->upstream_mode_type) {
        case TctRcs::kAcq:
        case TctRcs::kSuperBurst:
            if (ctx.ext->GetTdmaTimingWord() != entry->burst_offset && ctx.switched) {
                ctx.ext->SetTdmaTimingWord(entry->burst_offset);
                ComputeTxTiming();
            }
            break;
        case TctRcs::kTdma: {
            if (entry->symbol_rate == 0)
                return false;
            ctx.slot_time = entry->timeslot_duration;
            uint32_t symbol_ticks = kNcrHz / entry->symbol_rate;
            ctx.guard = static_cast<int64_t>(ctx.ext->GetFsd()) -
                        (static_cast<int64_t>(std::ceil(5.5 * symbol_ticks)) + 2);
            break;
        }
        default:
            break;
        }
    }
    // Slot positions are slot times over the configuration's slot duration.
    return ctx.slot_unit != 0;
}

bool TdmaRemote::LocateFramePiece(const IGrpTimePlanMsg_9_0& msg, TimeplanContext& ctx)
{
    Frame& frame = m_frames[m_cur_table];
    uint32_t tc = ctx.frame->timeslot_count;
    uint32_t last = msg.GetEndSlot();
    int32_t inroute = msg.GetFrameId();
    if (last == tc - 1) {
        ctx.end = tc - 1;
        frame.window = 0;
        s_frame_inroute = inroute;
        for (FrameWindow& w : frame.windows)
            w.star = 0;
        ctx.window = 0;
    } else {
        ctx.end = last + 1;
        if (inroute == s_frame_inroute) {
            ctx.window = frame.window;
        } else {
            s_frame_inroute = inroute;
            for (FrameWindow& w : frame.windows)
                w.star = 0;
            ctx.window = 0;
        }
    }
    if (ctx.end > IGrpTimePlanMsg_9_0::kMaxSlotNumber) {
        PrintLevel(1, "Toomany slots in the inroute\n");
        return false;
    }
    return true;
}

uint64_t TdmaRemote::BurstTime(const TimeplanContext& ctx, uint32_t slot) const
{
    return ctx.base + slot * ctx.slot_time + static_cast<uint64_t>(ctx.guard);
}

uint32_t TdmaRemote::BurstPosition(const TimeplanContext& ctx, uint32_t slot) const
{
    uint64_t ticks = slot * ctx.slot_time;
    return static_cast<uint32_t>((ticks + ctx.slot_unit - 1) / ctx.slot_unit);
}

void TdmaRemote::ScanSlots(const IGrpTimePlanMsg_9_0& msg, TimeplanContext& ctx)
{
    Frame& frame = m_frames[m_cur_table];
    timeplan_if& table = m_burst_tables[m_cur_table];
    uint16_t inroute = msg.GetFrameId();
    uint32_t offset = 0;
    uint32_t i = msg.GetStartSlot();
    for (uint32_t w = ctx.window; w < kFrameWindowsUsed && i < ctx.end; ++w) {
        uint32_t size = w == kFrameWindowsUsed - 1
                            ? s_total_slots - (kFrameWindowsUsed - 1) * s_slots_per_window
                            : s_slots_per_window;
        uint32_t c = frame.windows[w].star;
        uint32_t count = 0;
        for (; c < size && i < ctx.end; ++c, ++offset, ++i) {
            uint16_t v = m_slot_list[offset];
            if (v != m_assigned_vr && (v < m_vr_low || v > m_vr_high))
                continue;
            uint64_t t = BurstTime(ctx, i);
            uint32_t p = BurstPosition(ctx, i);
            uint16_t vr_index = static_cast<uint16_t>(v - m_vr_low);
            if (p < kFrameSlots) {
                FrameSlot& slot = frame.slots[p];
                slot.allocated = 1;
                slot.vr_index = vr_index;
                slot.inroute_id = inroute;
                slot.traffic = 1;
            }
            ctx.ext->ConfigureBurst(p, kTrafficKind, t, inroute, msg.GetFlags());
            table.SetBurstCount(static_cast<uint16_t>(table.GetBurstCount() + 1));
            table.SetDescriptor(p, m_block_size, inroute, vr_index);
            ++m_slots;
            ++count;
        }
        // The star counter keeps how far the window was scanned, so that the next piece of
        // the frame goes on where this one stopped; all counts the window's allocations.
        frame.window = static_cast<uint8_t>(w);
        frame.windows[w].all += count;
        frame.windows[w].star = c;
        PrintLevel(5, "\n m_sub_frame[window].m_all = %u\n", frame.windows[w].all);
        if (c < size)
            break;
    }
}

void TdmaRemote::AllocateOwnSlot(const IGrpTimePlanMsg_9_0& msg, TimeplanContext& ctx)
{
    uint16_t own = OwnAddress();
    if (own == 0 || SlotOwner(msg, ctx.end) != own || ctx.fsd == 0 ||
        !msg.HasFlag(IGrpTimePlanMsg_9_0::kAcq))
        return;
    Frame& frame = m_frames[m_cur_table];
    timeplan_if& table = m_burst_tables[m_cur_table];
    uint16_t inroute = msg.GetFrameId();
    uint64_t t = BurstTime(ctx, ctx.end);
    uint32_t p = BurstPosition(ctx, ctx.end);
    if (p < kFrameSlots) {
        FrameSlot& slot = frame.slots[p];
        slot.allocated = 1;
        slot.inroute_id = inroute;
        slot.vr_index = 0;
        slot.traffic = 0;
    }
    ctx.ext->ConfigureBurst(p, kUnicastKind, t, inroute, msg.GetFlags());
    table.SetBurstCount(static_cast<uint16_t>(table.GetBurstCount() + 1));
    table.SetDescriptor(p, m_block_size, inroute, own);
    ++m_slots;
    if (!msg.HasFlag(IGrpTimePlanMsg_9_0::kSuperburst))
        m_acq_slot = true;
    FrameWindow& last = frame.windows[kFrameWindowsUsed - 1];
    last.all += 1;
    PrintLevel(5, "\n m_sub_frame[window].m_all = %u\n", last.all);
}

void TdmaRemote::ConfigureUnicastBurst(const IGrpTimePlanMsg_9_0& msg, TimeplanContext& ctx)
{
    uint16_t own = OwnAddress();
    if (!msg.HasFlag(IGrpTimePlanMsg_9_0::kFake) || own == 0 || SlotOwner(msg, ctx.end) != own ||
        ctx.fsd == 0)
        return;
    uint64_t t = BurstTime(ctx, ctx.end);
    uint32_t p = BurstPosition(ctx, ctx.end);
    ctx.ext->ConfigureBurst(p, kUnicastKind, t, msg.GetFrameId(), msg.GetFlags());
    m_unicast_burst = true;
    if (m_own_burst_pending) {
        ctx.ext->ConfigureBurst(p, kUnicastKind, t, msg.GetFrameId(), msg.GetFlags());
        m_own_burst_pending = false;
    }
}

void TdmaRemote::ProgramFrequencyWords(const IGrpTimePlanMsg_9_0& msg, TimeplanContext& ctx)
{
    if (!msg.HasFlag(IGrpTimePlanMsg_9_0::kLast) || s_freq_words_set)
        return;
    uint32_t max_slots = GetSiParser().GetMaxSlots();
    uint32_t step = max_slots / kFreqWordSteps;
    for (uint32_t k = 1; k < kFreqWordSteps; ++k) {
        uint64_t t = ctx.base + static_cast<uint64_t>(k) * step * ctx.slot_unit +
                     static_cast<uint64_t>(ctx.guard);
        ctx.ext->SetBurstFreqWord(k * step, static_cast<uint32_t>(t >> 32),
                                  static_cast<uint32_t>(t));
    }
    s_freq_words_set = true;
    BurstSchedule schedule;
    schedule.si_version = static_cast<uint32_t>(s_config_version);
    schedule.sequence = m_last_seq;
    schedule.frame_end =
        ctx.base + (ctx.sct ? ctx.sct->GetInrouteDuration() : 0) + static_cast<uint64_t>(ctx.guard);
    schedule.timing_flag = m_acq_slot;
    schedule.timing_value = static_cast<uint32_t>(m_last_fo);
    ctx.ext->ScheduleBursts(schedule);
    m_sync_sent = false;
}

void TdmaRemote::PrintTimeplanTraces(const IGrpTimePlanMsg_9_0& msg)
{
    if (Param("show_timeplan"))
        PrintTimeplanSummary(msg);
    const Frame& frame = m_frames[m_cur_table];
    if (Param("show_frames"))
        PrintFrame(frame);
    if (Param("show_sub_frame_info")) {
        PrintLevel(3, "Inroute id = %d Number of slots = %d \n", msg.GetFrameId(),
                   static_cast<int>(m_slots));
        PrintFrame(frame);
    }
}

void TdmaRemote::PrintTimeplanSummary(const IGrpTimePlanMsg_9_0& msg)
{
    long vrid = Param("show_timeplan_vrid");
    uint32_t slots = msg.GetSlotCount();
    std::string digits;
    uint32_t count = 0;
    for (uint32_t k = 0; k < slots; k += 4) {
        unsigned nibble = 0;
        for (uint32_t b = 0; b < 4; ++b) {
            nibble <<= 1;
            if (k + b >= slots)
                continue;
            uint16_t v = m_slot_list[k + b];
            bool mine = vrid == -1 ? (v == m_assigned_vr || (v >= m_vr_low && v <= m_vr_high))
                                   : v == vrid;
            if (mine) {
                nibble |= 1;
                ++count;
            }
        }
        digits += "0123456789abcdef"[nibble];
    }
    int change = 0;
    bool last = msg.HasFlag(IGrpTimePlanMsg_9_0::kLast);
    if (last) {
        uint32_t now = GetTick();
        int32_t interval = static_cast<int32_t>(now - s_last_bit10_tick);
        change = s_last_bit10_tick ? interval - s_last_bit10_interval : 0;
        s_last_bit10_tick = now;
        s_last_bit10_interval = interval;
    }
    Print("Timeplan(%+4d): [%4u] [%4u] [%4x] <%s>[%c][%c]\r\n", change,
          static_cast<unsigned>(msg.GetFrameId()), static_cast<unsigned>(count),
          static_cast<unsigned>(msg.GetSequenceNumber()), digits.c_str(), last ? 'L' : ' ',
          (msg.GetUcpCount() & 0x4) ? 'F' : ' ');
}

void TdmaRemote::PrintFrame(const Frame& frame)
{
    if (!frame.valid) {
        Print("Frame not valid\n");
        return;
    }
    for (uint32_t p = 0; p < kFrameSlots; ++p) {
        const FrameSlot& slot = frame.slots[p];
        if (!slot.allocated)
            continue;
        Print("Seq = 0x%4x slot# = %3d Vrid# = %3d Freq Index= %2d %s\n",
              static_cast<unsigned>(frame.sequence), static_cast<int>(p),
              static_cast<int>(slot.vr_index), static_cast<int>(slot.freq_index),
              slot.last_in_sub_frame ? "last slot in subframe" : " ");
    }
    for (uint32_t w = 0; w < kFrameWindowsUsed; ++w)
        Print("Window = %d Slot_start = %d all = %d star = %d\n", static_cast<int>(w),
              static_cast<int>(frame.windows[w].first_slot), static_cast<int>(frame.windows[w].all),
              static_cast<int>(frame.windows[w].star));
}

void TdmaRemote::CheckNetworkPresence()
{
    if (s_presence_countdown < 0)
        s_presence_countdown = static_cast<int32_t>(Param("ucp_out_of_network_count"));
    if (InNetwork(GetRemoteState())) {
        if (!m_timeplan_seen) {
            if (--s_presence_countdown <= 0) {
                EnterOutOfNetwork();
                OnNetworkDown();
                s_presence_countdown = kPresenceRestart;
            }
        } else {
            s_presence_countdown = static_cast<int32_t>(Param("ucp_out_of_network_count"));
        }
    }
    if (InNetwork(GetRemoteState())) {
        if (m_correction_seen) {
            s_correction_silence = 0;
        } else if (++s_correction_silence > kCorrectionSilenceLimit) {
            EnterOutOfNetwork();
            OnNetworkDown();
            s_correction_silence = 0;
        }
    }
    m_timeplan_seen = false;
    m_correction_seen = false;
}

}  // namespace OOB
}  // namespace Corvane
