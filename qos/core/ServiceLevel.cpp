/*
 * Queues the packets of one service level, has choppers cut them into segments per destination
 * key, and gives the core one buffer per pull. Push appends to m_queue, DispatchToChoppers moves
 * packets from its head into choppers, and OnChopperState files a chopper in the list of its
 * state, from which Allocate takes a buffer through PopSegment. With passthrough on, Allocate
 * takes whole packets straight from the queue instead. Flush ends a period: it turns the period
 * counters into rates, refills the credits and clears the counters, so ComputeRateDemand works on
 * the rates of the last Flush.
 */
#include "qos/core/ServiceLevel.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qos/core/DistributorCore.h"
#include "qos/core/PacketIdMgr.h"
#include "runtime/Writable.h"

namespace Corvane {
namespace QoS {
namespace Distributor {

namespace {

// Some values switch a rule instead of setting a size. max_depth_bytes 0 derives the byte limit
// from max_depth_ms and the data rate, and -1 lifts the packet limit along with the byte limit;
// max_depth_packets -1 lifts the packet limit alone. With time_out 0 no chopper is created, so
// packets that reach DispatchToChoppers are dropped.
const ParamDefinition kParamDefinitions[ServiceLevel::kParamCount] = {
    {"type", ParamValue("best_effort")},
    {"max_pps", ParamValue::Integer(-1)},
    {"max_depth_packets", ParamValue::Integer(768)},
    {"max_depth_bytes", ParamValue::Integer(16499)},
    {"max_depth_ms", ParamValue::Integer(0)},
    {"drop_oldest_uis_first", ParamValue::Integer(1)},
    {"feathering_needed", ParamValue::Integer(0)},
    {"reliable_only", ParamValue::Integer(0)},
    {"time_out", ParamValue::Integer(30)},
    {"demand_persistent_timeout", ParamValue::Integer(0)},
    {"query_demand", ParamValue::Integer(1)},
    {"min_level_trigger", ParamValue::Integer(0)},
};

const ParamDefinition kStatDefinitions[ServiceLevel::kStatCount] = {
    {"pps_slice", ParamValue::Integer(0)},
    {"depth_demand_bytes", ParamValue::Integer(0)},
    {"depth_demand_packets", ParamValue::Integer(0)},
    {"queried_demand_bytes", ParamValue::Integer(0)},
    {"rate_demand_bytes", ParamValue::Integer(0)},
    {"incomoing_bps", ParamValue::Integer(0)},
    {"incoming_pps", ParamValue::Integer(0)},
    {"est_overhead_bps", ParamValue::Integer(0)},
    {"released_bps", ParamValue::Integer(0)},
    {"released_pps", ParamValue::Integer(0)},
    {"tx_bytes", ParamValue::Integer(0)},
    {"tx_packets", ParamValue::Integer(0)},
    {"num_to_push_packets", ParamValue::Integer(0)},
    {"reject_reliable", ParamValue::Integer(0)},
    {"rejected_packets", ParamValue::Integer(0)},
    {"rejected_drop_newest", ParamValue::Integer(0)},
    {"rejected_all_cannot_drop", ParamValue::Integer(0)},
    {"rejected_depth_limit", ParamValue::Integer(0)},
    {"dropped_packets", ParamValue::Integer(0)},
    {"fail_no_chopper", ParamValue::Integer(0)},
    {"num_to_get_packets", ParamValue::Integer(0)},
    {"get_out_of_bps_limit", ParamValue::Integer(0)},
    {"get_out_of_pps_limit", ParamValue::Integer(0)},
    {"get_empty", ParamValue::Integer(0)},
    {"num_clear_all", ParamValue::Integer(0)},
    {"num_rejoin_request", ParamValue::Integer(0)},
    {"num_queue_available_dispatch", ParamValue::Integer(0)},
    {"demand_persistent_count", ParamValue::Integer(0)},
    {"min_cir_demand_count", ParamValue::Integer(0)},
    {"min_cir_rate_count", ParamValue::Integer(0)},
};

string LevelName(int index)
{
    return string::Format("%s_%d", "ServiceLevel", index);
}

bool IsUnreliable(const MssgBuf* packet)
{
    return packet->m_flags & MssgBuf::kFlagUnreliable;
}

uint32_t LowLimit(int64_t rate)
{
    return static_cast<uint32_t>(rate);
}

}  // namespace

ServiceLevel::ServiceLevel(int index, Core* core, PacketIdMgr* ids)
    : Unit(LevelName(index).Text()), m_params(kParamCount, m_param_values, kParamDefinitions),
      m_stats(kStatCount, m_stat_values, kStatDefinitions), m_index(index), m_core(core),
      m_ids(ids), m_queue(kOwner), m_nms(static_cast<uint32_t>(index))
{
    m_params.Reset();
    m_stats.Reset();
    SetParent(core);
}

ServiceLevel::~ServiceLevel()
{
    // ClearChoppers may lower the core's full count, so m_core must still exist here. The packets
    // left in the queue are released without being counted as dropped, unlike in ClearAll.
    ClearChoppers();
    while (MssgBuf* packet = m_queue.Take())
        MssgBuf::Release(packet, kOwner);
    m_queued_bytes = 0;
}

void ServiceLevel::Add(Stat which, long by)
{
    m_stat_values[which].SetInteger(m_stat_values[which].GetWord() + by);
}

void ServiceLevel::Set(Stat which, long value)
{
    m_stat_values[which].SetInteger(value);
}

// Charges each buffer at the chopper's full payload size, however little it holds, so the depth
// demand built on it can exceed the bytes really cached.
int ServiceLevel::GetCachedBytes() const
{
    int bytes = 0;
    for (const auto& slot : m_choppers)
        bytes += slot->chopper->GetBufferCount() * slot->chopper->GetPayloadSize();
    return bytes;
}

void ServiceLevel::ApplyDepthRule()
{
    // A configured byte limit wins. Once the limit has been derived, m_depth_in_ms stays set,
    // because max_depth_bytes then holds the derived number and would otherwise look configured
    // when SetDataRate calls again.
    if (m_params.GetWord(kMaxDepthBytes) != 0 && !m_depth_in_ms)
        return;
    m_depth_in_ms = true;
    // Single precision as the queue limit has always been derived; the double step only
    // rounds. The saturating cast keeps an absurd product from wrapping.
    float product =
        static_cast<float>(m_params.GetWord(kMaxDepthMs)) * static_cast<float>(m_data_rate);
    // Bits per second times milliseconds, divided by 8000, gives bytes: 100 ms at 1000000 bps is
    // 12500. The added 0.5 makes the cast round to the nearest whole byte.
    double bytes = static_cast<double>(product / 8000.0f) + 0.5;
    long depth = bytes >= 2147483647.0    ? 2147483647L
                 : bytes <= -2147483648.0 ? -2147483647L - 1
                                          : static_cast<long>(bytes);
    // The floor matters while the data rate or max_depth_ms is still 0, where the product alone
    // gives a depth of 0.
    if (depth < kMinDerivedDepth)
        depth = kMinDerivedDepth;
    m_param_values[kMaxDepthBytes] = ParamValue::Integer(depth);
}

bool ServiceLevel::Reload(const Group* group, int32_t tick_ms)
{
    m_params.Reset();
    if (group)
        m_params.Load(group);
    long nms_vr = 0, nms_sl = 0;
    if (group) {
        GetOptionLong(group, "virtual_remote_nms_id", &nms_vr, 0);
        GetOptionLong(group, "service_level_nms_id", &nms_sl, 0);
    }
    // An id of 0 in the group counts as not set: the virtual remote then comes from the core and
    // the service level id from this level's index.
    m_nms.SetVrid(nms_vr ? static_cast<uint32_t>(nms_vr) : (m_core ? m_core->GetVrId() : 0));
    m_nms.SetSlId(nms_sl ? static_cast<uint32_t>(nms_sl) : static_cast<uint32_t>(m_index));
    // The parameters were just read afresh, so the flag of the earlier configuration must go
    // first; left set, it would let ApplyDepthRule overwrite a configured max_depth_bytes.
    m_depth_in_ms = false;
    ApplyDepthRule();
    m_pps.SetRate(static_cast<int64_t>(m_params.GetWord(kMaxPps)));
    m_persistence_ticks = 0;
    long persist = m_params.GetWord(kDemandPersistentTimeout);
    // Rounded up to whole ticks, so a short timeout still lasts at least one: 2500 ms with a 1000
    // ms tick gives 3. A tick of 0 would divide by zero and leaves persistence off.
    if (tick_ms != 0 && persist > 0)
        m_persistence_ticks = static_cast<int32_t>((persist + tick_ms - 1) / tick_ms);
    return Configure(group);
}

void ServiceLevel::SetDataRate(uint32_t bps)
{
    m_data_rate = bps;
    if (m_depth_in_ms)
        ApplyDepthRule();
}

void ServiceLevel::SetUnitBps(int32_t bps)
{
    Unit::SetUnitBps(bps);
    if (m_pps.IsLimited() && bps != 0) {
        // The packet allowance for one refill, in whole packets: max_pps 1010 with bps 200 gives
        // 8080 / 200 = 40, and the remaining 0.4 is discarded by the zero fraction. The product is
        // 64 bits wide so that a large max_pps does not wrap before the division.
        int64_t slice = (static_cast<int64_t>(m_params.GetWord(kMaxPps)) * 8) / bps;
        m_pps.SetSlice(static_cast<int32_t>(slice));
        m_pps.SetSliceFraction(0.0);
        Set(kPpsSlice, static_cast<long>(slice));
    }
}

// Idle choppers are left out, as they offer nothing to pull. The queue is judged by its bytes here
// but by its packets in IsEmpty, so a queue of zero-length packets alone holds no data yet is not
// empty.
bool ServiceLevel::HoldsData() const
{
    return m_queued_bytes != 0 || !m_lists[kTimeoutList].IsEmpty() ||
           !m_lists[kFullList].IsEmpty() || !m_lists[kPartialList].IsEmpty();
}

bool ServiceLevel::IsEmpty()
{
    return m_queue.IsEmpty() && m_lists[kTimeoutList].IsEmpty() && m_lists[kFullList].IsEmpty() &&
           m_lists[kPartialList].IsEmpty();
}

bool ServiceLevel::IsCirEligible()
{
    return CirRate().IsLimited() && CirRate().GetRate() > 0 && HoldsData();
}

bool ServiceLevel::CanAccept(MssgBuf* packet)
{
    const long max_bytes = ParamWord(kMaxDepthBytes);
    if (max_bytes == -1)
        return true;
    const long max_packets = ParamWord(kMaxDepthPackets);
    if (max_packets != -1 && m_queue.Count() >= static_cast<uint32_t>(max_packets))
        return false;
    // The byte limit itself is not reachable: with a limit of 16499 and 16000 bytes queued, a
    // packet of 498 bytes fits and one of 499 does not. The packet limit is reachable, since the
    // test above looks at the count before the packet joins.
    return m_queued_bytes + packet->m_length < static_cast<uint32_t>(max_bytes);
}

bool ServiceLevel::CanPushDown(MssgBuf* packet)
{
    // An unreliable packet is let through even when the queue is full, because Push can drop older
    // unreliable packets for it or count the rejection itself.
    return IsUnreliable(packet) || CanAccept(packet);
}

bool ServiceLevel::HasRoom()
{
    const long max_bytes = ParamWord(kMaxDepthBytes);
    if (max_bytes == -1)
        return true;
    const long threshold = m_core ? m_core->GetNotifyByteThreshold() : 0;
    // Room means at least the core's threshold of free bytes, a stricter test than CanAccept makes
    // for a small packet. With a limit of 16499 and a threshold of 1500, room ends above 14999
    // queued bytes. The signed 64-bit difference goes negative, instead of wrapping, when a reload
    // sets the limit below what is already queued.
    if (static_cast<int64_t>(max_bytes) - static_cast<int64_t>(m_queued_bytes) < threshold)
        return false;
    const long max_packets = ParamWord(kMaxDepthPackets);
    return max_packets == -1 || static_cast<uint32_t>(max_packets) > m_queue.Count();
}

// Adds to the total and to one reason. A refused reliable packet does not come through here: Push
// counts it under kRejectReliable alone, so it is missing from rejected_packets.
void ServiceLevel::CountRejected(Stat reason)
{
    Count(kRejectedPackets);
    Count(reason);
    m_nms.SetRejectedPackets(m_nms.GetRejectedPackets() + 1);
}

void ServiceLevel::DropQueued(MssgBuf* packet)
{
    m_queue.Remove(packet);
    // The length is read before Release, after which the packet must not be touched.
    m_queued_bytes -= packet->m_length;
    MssgBuf::Release(packet, kOwner);
    Count(kDroppedPackets);
    m_nms.SetDroppedPackets(m_nms.GetDroppedPackets() + 1);
}

// On false the packet has not been queued or released and stays with the caller. On true the level
// has taken it over and may already have cut and released it, so the caller must not read it
// afterwards.
bool ServiceLevel::Push(MssgBuf* packet)
{
    Count(kNumToPushPackets);
    if (!CanAccept(packet)) {
        if (!IsUnreliable(packet)) {
            Count(kRejectReliable);
            return false;
        }
        if (m_params.GetWord(kDropOldestUisFirst) == 0) {
            CountRejected(kRejectedDropNewest);
            return false;
        }
        MssgBuf* victim = m_queue.Oldest();
        while (victim && !IsUnreliable(victim))
            victim = m_queue.Newer(victim);
        if (!victim) {
            CountRejected(kRejectedAllCannotDrop);
            return false;
        }
        // Unreliable packets go from the oldest on, and only until the new one fits; reliable ones
        // are stepped over. With a limit of 1000 and a queue of unreliable 300, reliable 400 and
        // unreliable 200, a packet of 300 costs just the first, since 600 + 300 is below 1000.
        // Victims stay dropped even if the packet is refused in the end.
        while (victim && !CanAccept(packet)) {
            // The successor is fetched first because DropQueued unlinks and releases the victim.
            MssgBuf* next = m_queue.Newer(victim);
            if (IsUnreliable(victim))
                DropQueued(victim);
            victim = next;
        }
        if (!CanAccept(packet)) {
            CountRejected(kRejectedDepthLimit);
            return false;
        }
    }
    // Taken after the drops, so a queue they emptied counts as empty and the new packet is
    // dispatched at once.
    const bool was_empty = m_queue.IsEmpty();
    m_queue.Append(packet);
    m_queued_bytes += packet->m_length;
    Activate();
    if (!m_trace_set.IsEmpty())
        m_trace_set.PrintfLevel(5, "%s Push %d bytes [Mssg %p]\n", GetName(),
                                static_cast<int>(packet->m_length), static_cast<void*>(packet));
    m_period_pushed_bytes += packet->m_length;
    ++m_period_pushed_packets;

    const uint32_t overhead = m_core ? m_core->GetSegmentOverhead() : 0;
    if (m_core && m_core->IsTxPassthru()) {
        m_period_overhead_bytes += overhead;
    } else {
        // Nothing is estimated while the payload size is unknown.
        const uint32_t p = m_core ? m_core->GetPayloadSize() : 0;
        if (p != 0) {
            const uint32_t n = packet->m_length / p;
            // Full segments are charged a 2-byte header and a shorter last one a 4-byte header
            // with length. For 2500 bytes, a payload size of 1000 and an overhead of 10, this adds
            // 2 * 12 + 14 = 38.
            m_period_overhead_bytes += n * (overhead + 2);
            if (n * p < packet->m_length)
                m_period_overhead_bytes += overhead + 4;
        }
        // If packets were already waiting, the one at the head was refused by its chopper and the
        // new one must queue behind it; PopSegment tries again later. Dispatching comes last
        // because it may release the packet whose length is used above.
        if (was_empty)
            DispatchToChoppers();
    }
    return true;
}

// The caller takes over the returned packet and must release it or pass it on. It is counted as
// sent here, so a caller that then fails to send it has to call UndoTxCount.
MssgBuf* ServiceLevel::Dequeue()
{
    if (m_queue.IsEmpty())
        return nullptr;
    // Room is measured before and after the removal so that the core is told once, on the change
    // from no room to room, and not for every packet pulled. The call comes after all counts are
    // updated, so whatever it runs sees the queue as it now is.
    const bool had_room = HasRoom();
    MssgBuf* packet = m_queue.Take();
    m_queued_bytes -= packet->m_length;
    if (!m_trace_set.IsEmpty())
        m_trace_set.PrintfLevel(5, "%s Pull %d bytes [Mssg %p]\n", GetName(),
                                static_cast<int>(packet->m_length), static_cast<void*>(packet));
    Count(kTxPackets);
    Add(kTxBytes, static_cast<long>(packet->m_length));
    m_nms.SetTxPackets(m_nms.GetTxPackets() + 1);
    m_nms.SetTxBytes(m_nms.GetTxBytes() + packet->m_length);
    m_period_released_bytes += packet->m_length;
    ++m_period_released_packets;
    if (!had_room && HasRoom()) {
        Count(kNumQueueAvailableDispatch);
        if (m_core)
            m_core->NotifyQueueAvailable(static_cast<unsigned>(m_index));
    }
    return packet;
}

// Turns a packet that Dequeue counted as sent into a dropped one. It takes the length because the
// packet may be released by then, and must run before the next ResetPeriod, or the period counters
// would be reduced below zero.
void ServiceLevel::UndoTxCount(uint32_t length)
{
    Count(kDroppedPackets);
    m_nms.SetDroppedPackets(m_nms.GetDroppedPackets() + 1);
    Add(kTxPackets, -1);
    Add(kTxBytes, -static_cast<long>(length));
    m_nms.SetTxPackets(m_nms.GetTxPackets() - 1);
    m_nms.SetTxBytes(m_nms.GetTxBytes() - length);
    m_period_released_bytes -= length;
    --m_period_released_packets;
}

Chopper* ServiceLevel::FindChopper(uint16_t key)
{
    // The slot of the last hit is tried before the table, which spares the search for runs of
    // packets to one destination. ClearChoppers has to reset it, since it points into a slot that
    // m_choppers owns.
    if (m_last_slot && m_last_slot->chopper->GetDestination() == key)
        return m_last_slot->chopper.get();
    auto it = m_table.find(key);
    if (it == m_table.end())
        return nullptr;
    m_last_slot = it->second;
    return m_last_slot->chopper.get();
}

Chopper* ServiceLevel::GetOrCreateChopper(uint16_t key)
{
    if (Chopper* found = FindChopper(key))
        return found;
    // A payload below a 4-byte header and one byte cannot carry a segment; a negative size
    // read into the unsigned field is such a size too.
    const int32_t p = m_core ? static_cast<int32_t>(m_core->GetPayloadSize()) : 0;
    const long time_out = m_params.GetWord(kTimeOut);
    if (p < Chopper::kMinPayloadSize || time_out == 0 || !m_ids)
        return nullptr;
    DestPacketIdMgr* dest = m_ids->GetOrCreate(key);
    if (!dest)
        return nullptr;
    // The slot owns the chopper and its list node together. m_table and m_last_slot keep plain
    // pointers to it, which stay valid when m_choppers grows because the vector moves the owning
    // pointers and not the slots. The node starts outside every list; OnChopperState links it
    // later.
    auto slot = std::make_unique<ChopperSlot>();
    slot->chopper = std::make_unique<Chopper>(key, this, dest, p, static_cast<int32_t>(time_out));
    slot->node.Value() = slot->chopper.get();
    slot->chopper->SetListNode(&slot->node);
    if (m_core && m_core->GetTimerManager())
        slot->chopper->SetManager(m_core->GetTimerManager());
    Chopper* chopper = slot->chopper.get();
    m_table[key] = slot.get();
    m_choppers.push_back(std::move(slot));
    return chopper;
}

void ServiceLevel::DispatchToChoppers()
{
    while (MssgBuf* packet = m_queue.Oldest()) {
        Chopper* chopper = GetOrCreateChopper(static_cast<uint16_t>(packet->m_dist_key));
        if (!chopper) {
            // No chopper can be had for this key, so the packet is dropped: Dequeue counts it as
            // sent and UndoTxCount moves that count to dropped. The length is saved before Release
            // for that purpose.
            Dequeue();
            uint32_t length = packet->m_length;
            MssgBuf::Release(packet, kOwner);
            UndoTxCount(length);
            continue;
        }
        int packet_id = 0;
        // Stopping at the first refused packet keeps the queue in order, at the price that packets
        // behind it for other destinations wait too. The packet has not been dequeued yet, so it
        // simply stays at the head.
        if (!chopper->CanTake(packet, &packet_id))
            return;
        // The busy mark covers Dequeue as well as Process, because Dequeue can call the core
        // through NotifyQueueAvailable while this packet is out of the queue but not yet in the
        // chopper.
        chopper->SetBusy();
        Dequeue();
        const uint32_t length = packet->m_length;
        if (!chopper->Process(packet, packet_id))
            UndoTxCount(length);
        chopper->ClearBusy();
        MssgBuf::Release(packet, kOwner);
    }
}

int ServiceLevel::ListOf(int state)
{
    switch (state) {
    case Chopper::kPartial:
        return kPartialList;
    case Chopper::kFullReady:
        return kFullList;
    case Chopper::kTimeout:
        return kTimeoutList;
    default:
        return kIdleList;
    }
}

Dlist<Chopper*>& ServiceLevel::GetStateList(int state)
{
    return m_lists[ListOf(state)];
}

// Moves the chopper to the tail of the list for its state; if it is there already, it keeps its
// place. The core hears of the full list only when it goes from empty to filled or back, so its
// count is of levels with full choppers: a second full chopper here changes nothing.
void ServiceLevel::OnChopperState(Chopper* chopper)
{
    auto* node = static_cast<Dlist<Chopper*>::Node*>(chopper->GetListNode());
    if (!node)
        return;
    const int full_before = m_lists[kFullList].Count();
    Dlist<Chopper*>& target = GetStateList(chopper->GetState());
    if (node->List() != &target) {
        node->Unlink();
        target.LinkTail(node);
    }
    const int full_after = m_lists[kFullList].Count();
    if (m_core && full_before == 0 && full_after > 0)
        m_core->AdjustFullCount(true);
    if (m_core && full_before > 0 && full_after == 0)
        m_core->AdjustFullCount(false);
}

MssgBuf* ServiceLevel::PopSegment(bool hold_partial)
{
    // Packets left queued because their chopper could not take them (its destination's
    // ids were all lent) are dispatched again before the lists are judged empty.
    if (!m_queue.IsEmpty() && m_lists[kTimeoutList].IsEmpty() && m_lists[kFullList].IsEmpty() &&
        m_lists[kPartialList].IsEmpty())
        DispatchToChoppers();
    MssgBuf* buf = nullptr;
    // Timed-out choppers are served before full ones, and full ones before partial ones. Each step
    // is tried only if the one before gave no buffer, including when TakeSegment returned null.
    if (!m_lists[kTimeoutList].IsEmpty())
        buf = m_lists[kTimeoutList].First()->Value()->TakeSegment();
    if (!buf && !m_lists[kFullList].IsEmpty())
        buf = m_lists[kFullList].First()->Value()->TakeSegment();
    if (!buf) {
        if (m_lists[kPartialList].IsEmpty())
            return nullptr;
        // The caller wants no partly filled buffer now, so the data stays in its chopper and the
        // core is asked to let this level rejoin.
        if (hold_partial) {
            if (m_core)
                m_core->RequestRejoin();
            Count(kNumRejoinRequest);
            return nullptr;
        }
        buf = m_lists[kPartialList].First()->Value()->TakeSegment();
        if (!buf)
            return nullptr;
    }
    // Taking a buffer may let a chopper accept packets it had refused, so the queue is tried again
    // at once.
    DispatchToChoppers();
    return buf;
}

// Returns the length of the buffer handed to the core, or 0 when nothing was pulled. The argument
// is ignored. The limits are tested before any buffer is taken, so a refused pull leaves queue and
// choppers as they were.
int32_t ServiceLevel::Allocate(int32_t)
{
    Count(kNumToGetPackets);
    if (IsEmpty()) {
        Count(kGetEmpty);
        return 0;
    }
    if (MirRate().IsLimited() && MirRate().GetCredit() <= 0) {
        LevelTrace(7, 7, "\n%s Out Of BPS Limit", GetName());
        Count(kGetOutOfBpsLimit);
        if (m_core)
            m_core->NoteOutOfLimit();
        return 0;
    }
    if (m_pps.IsLimited() && m_pps.GetCredit() <= 0) {
        LevelTrace(7, 7, "\n%s Out Of PPS Limit", GetName());
        Count(kGetOutOfPpsLimit);
        if (m_core)
            m_core->NoteOutOfLimit();
        return 0;
    }
    const uint8_t* flags = m_core ? m_core->GetPullFlags() : nullptr;
    // A non-null flags pointer implies a core, which is why m_core is used unchecked below. The
    // first flag turns reliable-only levels away for now; the second is passed to PopSegment as
    // hold_partial.
    if (flags && flags[0] && IsReliableOnly()) {
        m_core->RequestRejoin();
        Count(kNumRejoinRequest);
        return 0;
    }
    MssgBuf* buf = (m_core && m_core->IsTxPassthru()) ? Dequeue() : PopSegment(flags && flags[1]);
    if (!buf)
        return 0;
    if (m_core)
        m_core->SetPulledBuffer(buf);
    // The trace sets are looked at first: no variadic call per pull with tracing off.
    if (!GetTraceSet().IsEmpty() || (m_core && !m_core->GetTraceSet().IsEmpty()))
        LevelTrace(5, 7, "\n%s [Key=%u] Release %d Bytes", GetName(), GetKey(),
                   static_cast<int>(buf->m_length));
    // One credit is taken per buffer pulled, so several segments sharing a buffer cost 1 together.
    if (m_pps.IsLimited())
        m_pps.Take(1);
    return static_cast<int32_t>(buf->m_length);
}

void ServiceLevel::LevelTrace(int level_here, int level_core, const char* fmt, ...)
{
    MemberSet* core_set = m_core ? &m_core->GetTraceSet() : nullptr;
    const bool here = !GetTraceSet().IsEmpty();
    const bool there = core_set && !core_set->IsEmpty();
    if (!here && !there)
        return;
    char text[256];
    va_list args;
    va_start(args, fmt);
    // The text is formatted once for both trace sets and cut at 255 characters. It is then printed
    // through "%s", so a percent sign in it is not read as a format again.
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    if (here)
        GetTraceSet().PrintfLevel(level_here, "%s", text);
    if (there)
        core_set->PrintfLevel(level_core, "%s", text);
}

void ServiceLevel::Flush(uint32_t elapsed_ms)
{
    if (!m_trace_set.IsEmpty())
        m_trace_set.PrintfLevel(9, "\n[%s] Flush <tick=%u>", GetName(), elapsed_ms);
    // Traffic in the period restarts the countdown and a silent period lowers it: with 3 ticks,
    // the flush after traffic sets 3 and the silent ones that follow give 2, 1 and 0. This must
    // come before ResetPeriod, which clears the pushed bytes.
    if (m_period_pushed_bytes != 0)
        m_persistence_countdown = m_persistence_ticks;
    else if (m_persistence_countdown != 0)
        --m_persistence_countdown;
    Set(kDemandPersistentCount, m_persistence_countdown);
    if (elapsed_ms != 0) {
        // 125000 bytes in 1000 ms give 1000000 bps. The products are 64 bits wide because bytes
        // times 8000 passes 32 bits above 536870 bytes. With no time elapsed the rates of the
        // previous period remain.
        const uint64_t e = elapsed_ms;
        Set(kReleasedBps, static_cast<long>(uint64_t{m_period_released_bytes} * 8000 / e));
        Set(kReleasedPps, static_cast<long>(uint64_t{m_period_released_packets} * 1000 / e));
        Set(kIncomingBps, static_cast<long>(uint64_t{m_period_pushed_bytes} * 8000 / e));
        Set(kIncomingPps, static_cast<long>(uint64_t{m_period_pushed_packets} * 1000 / e));
        Set(kEstOverheadBps, static_cast<long>(uint64_t{m_period_overhead_bytes} * 8000 / e));
    }
    ResetPeriod();
    CirRate().Refill();
    MirRate().Refill();
    m_pps.Refill();
    Activate();
    // Links choppers whose node is not in the list of their state, such as one created but not yet
    // filed by OnChopperState.
    for (auto& slot : m_choppers) {
        Dlist<Chopper*>& target = GetStateList(slot->chopper->GetState());
        if (slot->node.List() != &target)
            OnChopperState(slot->chopper.get());
    }
    if (!m_trace_set.IsEmpty() || (m_core && !m_core->GetTraceSet().IsEmpty())) {
        LevelTrace(9, 9, "\n%s <Limit, Key> CIR [%s, %u], RT [N/A, %u], MIR [%s, %u], PPS [%s, *]",
                   GetName(), CirRate().ToText(), CirLoop().GetKey(), RtLoop().GetKey(),
                   MirRate().ToText(), MirLoop().GetKey(), m_pps.ToText());
    }
}

void ServiceLevel::ResetPeriod()
{
    m_period_released_bytes = 0;
    m_period_released_packets = 0;
    m_period_pushed_bytes = 0;
    m_period_overhead_bytes = 0;
    m_period_pushed_packets = 0;
}

uint32_t ServiceLevel::ComputeDepthDemand(int32_t period_ms, int32_t* realtime, uint8_t* flag,
                                          uint8_t* min_level)
{
    uint32_t queried = 0;
    // Only a reliable-only level asks the depth query for bytes waiting outside this level, and
    // only if one is installed and query_demand is set.
    if (IsReliableOnly() && m_params.GetWord(kQueryDemand) && m_depth_query) {
        Demand::ServiceLevelDepthQuery query;
        query.sl_index = m_index;
        query.vr_id = m_core ? m_core->GetVrId() : 0;
        m_depth_query.Invoke(&query);
        queried = query.bytes;
    }
    Set(kQueriedDemandBytes, static_cast<long>(queried));
    uint64_t demand = uint64_t{queried} + m_queued_bytes + static_cast<uint32_t>(GetCachedBytes());
    if (MirRate().IsLimited()) {
        // 64-bit, as the rate demand: period x limit must not wrap.
        int64_t cap =
            int64_t{MirRate().GetCredit()} +
            static_cast<int64_t>(int64_t{period_ms} * LowLimit(MirRate().GetRate()) / 8000);
        if (cap < 0)
            cap = 0;
        if (demand > static_cast<uint64_t>(cap))
            demand = static_cast<uint64_t>(cap);
    }
    const uint32_t result = demand > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(demand);
    if (realtime)
        *realtime = 0;
    // The flags are set here but not cleared, so the caller must initialise them, and one pair can
    // collect the answer of several levels.
    if (flag && result != 0 && m_params.GetWord(kFeatheringNeeded))
        *flag = 1;
    Set(kDepthDemandBytes, static_cast<long>(result));
    if (m_params.GetWord(kMinLevelTrigger) && result != 0) {
        if (min_level)
            *min_level = 1;
        Count(kMinCirDemandCount);
    }
    return result;
}

uint32_t ServiceLevel::ComputeRateDemand(int32_t period_ms, int32_t* realtime, uint8_t* flag,
                                         uint8_t* min_level)
{
    uint64_t rate = static_cast<uint64_t>(m_stats.GetWord(kIncomingBps)) +
                    static_cast<uint64_t>(m_stats.GetWord(kEstOverheadBps));
    if (MirRate().IsLimited() && MirRate().GetRate() < static_cast<int64_t>(rate))
        rate = LowLimit(MirRate().GetRate());
    // Rate times period gives bytes: 900000 bps of traffic and 100000 bps of overhead over 40 ms
    // make 5000. A negative period counts as 0.
    uint64_t demand = static_cast<uint64_t>(period_ms < 0 ? 0 : period_ms) * rate / 8000;
    uint32_t result = demand > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(demand);
    // While the persistence countdown runs, a demand of 0 is replaced by the last one above 0, so
    // a short pause in traffic does not give up the level's bandwidth request.
    if (result == 0 && m_persistence_countdown != 0)
        result = m_held_rate_demand;
    else if (result != 0)
        m_held_rate_demand = result;
    if (realtime)
        *realtime = 0;
    if (flag && result != 0 && m_params.GetWord(kFeatheringNeeded))
        *flag = 1;
    Set(kRateDemandBytes, static_cast<long>(result));
    if (m_params.GetWord(kMinLevelTrigger) && result != 0) {
        if (min_level)
            *min_level = 1;
        Count(kMinCirRateCount);
    }
    return result;
}

void ServiceLevel::ClearChoppers()
{
    // The nodes are unlinked directly and not through OnChopperState, so the change of the full
    // list has to be remembered here and reported at the end.
    const bool had_full = !m_lists[kFullList].IsEmpty();
    for (int i = 0; i < kListCount; ++i)
        while (auto* node = m_lists[i].First())
            node->Unlink();
    m_last_slot = nullptr;
    m_table.clear();
    m_choppers.clear();
    if (had_full && m_core)
        m_core->AdjustFullCount(false);
}

void ServiceLevel::ClearAll()
{
    // Queued packets are counted as dropped one by one; buffers held by the choppers go without a
    // count here.
    Count(kNumClearAll);
    ClearChoppers();
    while (MssgBuf* packet = m_queue.Oldest())
        DropQueued(packet);
}

void ServiceLevel::PrintChoppers(Writable* sink)
{
    if (!sink)
        return;
    // The four lists can add up to less than the number created while a new chopper is still
    // unlinked.
    sink->Printf("%u choppers created: %u[TIMEOUT], %u[FULL], %u[PARTIAL], %u[IDLE]\n",
                 static_cast<unsigned>(m_choppers.size()),
                 static_cast<unsigned>(m_lists[kTimeoutList].Count()),
                 static_cast<unsigned>(m_lists[kFullList].Count()),
                 static_cast<unsigned>(m_lists[kPartialList].Count()),
                 static_cast<unsigned>(m_lists[kIdleList].Count()));
    sink->Printf("\n%-10s\t%-10s\t%-12s\t%-6s\t%-5s\t%-6s\t%-5s", "CHOPPER", "DEST", "STATE",
                 "PKT_ID1", "DEPTH1", "PKT_ID2", "DEPTH2");
    for (auto& slot : m_choppers)
        slot->chopper->PrintStatus(sink);
}

void ServiceLevel::PrintOwnStatus(Writable* sink)
{
    if (!sink)
        return;
    sink->Printf(
        "%-15s %-6u %-10u %-9u %-10u %-8u %-8u %-7u %-8u %-4u\r\n", GetName(),
        static_cast<unsigned>(m_index), m_queued_bytes, m_queue.Count(),
        static_cast<unsigned>(GetStat(kTxBytes)), static_cast<unsigned>(GetStat(kTxPackets)),
        static_cast<unsigned>(GetStat(kDroppedPackets)),
        static_cast<unsigned>(GetStat(kRejectedPackets)),
        static_cast<unsigned>(GetStat(kReleasedBps)), static_cast<unsigned>(GetStat(kReleasedPps)));
}

// The returned text lives in a static string and is rewritten by the next call, so copy it if it
// must last.
const char* ServiceLevel::GetCommandList()
{
    static string list;
    list =
        string::Format("%s|%s", "trace|NMSSLstats|chopper {status|ID|*}", Unit::GetCommandList());
    return list.Text();
}

void ServiceLevel::Command(Writable* sink, int argc, const char* const* argv)
{
    if (argc < 1) {
        if (sink)
            sink->Printf("Usage:\t%s", GetCommandList());
        return;
    }
    if (sink)
        sink->Printf("\n\"%s\"\n", GetName());
    if (strcmp(argv[0], "trace") == 0) {
        if (!sink)
            return;
        // The same word switches tracing on and off for this sink, at level 5 when on.
        if (m_trace_set.FindMember(sink))
            m_trace_set.RemoveMember(sink);
        else
            m_trace_set.AddMember(5, sink);
    } else if (strcmp(argv[0], "NMSSLstats") == 0) {
        m_nms.Print(sink);
    } else if (strcmp(argv[0], "chopper") == 0) {
        if (argc < 2)
            return;
        if (strcmp(argv[1], "status") == 0) {
            PrintChoppers(sink);
        } else if (strcmp(argv[1], "*") == 0) {
            for (auto& slot : m_choppers)
                slot->chopper->Command(sink, argc - 2, argv + 2);
        } else {
            char* end = nullptr;
            unsigned long key = strtoul(argv[1], &end, 10);
            // The range test comes before the cast, which would turn 65537 into key 1. The lookup
            // does not create a chopper, so a destination without one is reported as invalid.
            Chopper* chopper = (end && *end == '\0' && key <= 0xFFFF)
                                   ? FindChopper(static_cast<uint16_t>(key))
                                   : nullptr;
            if (!chopper) {
                if (sink)
                    sink->Printf("Invalid Chopper ID\n");
                return;
            }
            // The chopper gets the words after its id: "chopper 12 status" arrives there as the
            // single word "status".
            chopper->Command(sink, argc - 2, argv + 2);
        }
    } else {
        Unit::Command(sink, argc, argv);
    }
}

}  // namespace Distributor
}  // namespace QoS
}  // namespace Corvane
