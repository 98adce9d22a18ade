// The segmentation and reassembly layer.
#include "net/core/SARLayer.h"

#include <new>

#include "config/Options.h"
#include "runtime/ByteOrder.h"
#include "runtime/Tick.h"

namespace Corvane {
namespace SAR {

namespace {

const char kLayerName[] = "SAR";
const char kTimerName[] = "sar";
const char kSegmenterOwner[] = "SAR-Segmenter";
const char kAssemblyOwner[] = "SAR";

// The rows are read by position, so their order has to match the Param enumerators. With both
// passthru values at 1, a layer that was never configured hands packets through uncut in both
// directions.
const ParamDefinition kParams[Layer::kParamCount] = {
    {"rx_passthru", ParamValue::Integer(1)},
    {"tx_passthru", ParamValue::Integer(1)},
    {"tx_segment_size", ParamValue::Integer(70)},
    {"oos_timeout", ParamValue::Integer(50)},
};
// Position is the Stat enumerator here too; a row out of place would count under another name.
const ParamDefinition kStats[Layer::kStatCount] = {
    {"rx_packet_count", ParamValue::Integer(0)},
    {"rx_missed_packet", ParamValue::Integer(0)},
    {"rx_segment_count", ParamValue::Integer(0)},
    {"rx_bad_queue_id", ParamValue::Integer(0)},
    {"rx_bad_packet_id", ParamValue::Integer(0)},
    {"rx_bad_segment_id", ParamValue::Integer(0)},
    {"rx_bad_segment_length", ParamValue::Integer(0)},
    {"tx_packet_count", ParamValue::Integer(0)},
    {"tx_segment_count", ParamValue::Integer(0)},
};

// These masks give the field widths of the 16-bit segment header: six bits of queue id (0 to 63),
// three of packet id (0 to 7) and six of index (0 to 63). The lowest bit marks the last segment.
constexpr uint32_t kQueueMask = 63;
constexpr uint32_t kPacketIdMask = 7;
constexpr uint32_t kIndexMask = 63;

// Which of a queue's two segmenters or reassemblers a buffer uses.
unsigned Reliability(const MssgBuf* buf)
{
    return (buf->m_flags & MssgBuf::kFlagUnreliable) ? 1 : 0;
}

// Reads the header in place, so it works only while the header is still at the front of the data;
// AppendPayload strips it.
uint32_t IndexOf(const MssgBuf* segment)
{
    return UnpackSegmentHeader(LoadBe16(segment->Data())).index;
}

bool IsLast(const MssgBuf* segment)
{
    return UnpackSegmentHeader(LoadBe16(segment->Data())).last;
}

}  // namespace

// Values wider than their field are masked, so a running packet counter wraps from 7 to 0.
// Example: queue 5, packet 3, index 2, last gives 5120 + 384 + 4 + 1 = 5509 (0x1585).
uint16_t PackSegmentHeader(uint32_t queue_id, uint32_t packet_id, uint32_t index, bool last)
{
    return uint16_t(((queue_id & kQueueMask) << 10) | ((packet_id & kPacketIdMask) << 7) |
                    ((index & kIndexMask) << 1) | (last ? 1u : 0u));
}

SegmentHeader UnpackSegmentHeader(uint16_t word)
{
    return SegmentHeader{uint32_t(word >> 10) & kQueueMask, uint32_t(word >> 7) & kPacketIdMask,
                         uint32_t(word >> 1) & kIndexMask, (word & 1) != 0};
}

// The two sets keep their values in the member arrays passed to them, and Reset fills in the
// defaults. The timer is not started here; Reload, ReloadFrom or StartTimer does that.
Layer::Layer()
    : Protocol(string(kLayerName, false)), Timer::Periodic(kTimerName),
      m_params(kParamCount, m_param_values, kParams), m_stats(kStatCount, m_stat_values, kStats)
{
    m_params.Reset();
    m_stats.Reset();
}

Layer::~Layer()
{
    Deactivate();
    for (Queue* q = m_first_created; q;) {
        // The link is read before the delete, since it lives in the queue itself.
        Queue* next = q->next_created;
        for (unsigned r = 0; r < 2; ++r) {
            q->segmenter[r].fifo.ReleaseAll();
            for (Assembly& a : q->reassembler[r].assemblies)
                ReleaseAssembly(a);
        }
        delete q;
        q = next;
    }
}

void Layer::SetParam(Param param, long value)
{
    m_params.SetValue(m_params.GetName(param), ParamValue::Integer(value));
}

void Layer::AddCount(Stat stat, long n)
{
    m_stats.SetValue(m_stats.GetName(stat), ParamValue::Integer(m_stats.GetWord(stat) + n));
}

uint32_t Layer::SegmentSize() const
{
    // An owner may set any size directly; below 1 no segment could carry data.
    long size = m_params.GetWord(kTxSegmentSize);
    return size < 1 ? 1u : uint32_t(size);
}

// Only looks: unlike LookUp it creates no queue, and a key never used reports 0.
uint32_t Layer::Waiting(uint32_t key, bool unreliable) const
{
    const Queue* q = m_queues[key & kQueueMask];
    return q ? q->segmenter[unreliable ? 1 : 0].fifo.Count() : 0;
}

// Finds the queue for the low six bits of the key, so keys 6 and 70 share one, and creates it on
// first use. Null means no memory. A queue stays until the destructor, also linked in creation
// order for the timer and the teardown.
Layer::Queue* Layer::LookUp(uint32_t key)
{
    uint32_t id = key & kQueueMask;
    if (m_queues[id])
        return m_queues[id];
    Queue* q = new (std::nothrow) Queue;
    if (!q)
        return nullptr;
    for (unsigned r = 0; r < 2; ++r) {
        q->segmenter[r].queue_id = uint8_t(id);
        q->reassembler[r].queue_id = uint8_t(id);
    }
    m_queues[id] = q;
    if (m_last_created)
        m_last_created->next_created = q;
    else
        m_first_created = q;
    m_last_created = q;
    ++m_created;
    return q;
}

// Sends from the front until the lower layer refuses. The refused segment goes back to the front,
// so order on the wire is kept. True means the FIFO is now empty.
bool Layer::Flush(Segmenter& segmenter)
{
    while (MssgBuf* segment = segmenter.fifo.Take()) {
        if (!Protocol::PushDown(segment)) {
            segmenter.fifo.Prepend(segment);
            return false;
        }
    }
    return true;
}

// On false the caller still owns the buffer and may try again; on true it is consumed, even if
// Segment had to drop it.
bool Layer::PushDown(MssgBuf* buf)
{
    if (m_params.GetWord(kTxPassthru))
        return Protocol::PushDown(buf);
    Queue* q = LookUp(buf->m_key);
    if (!q)
        return false;
    Segmenter& segmenter = q->segmenter[Reliability(buf)];
    // Older segments have to leave first. A new packet is cut only into an empty FIFO, so one
    // never holds more than a single packet's segments.
    if (!Flush(segmenter))
        return false;
    Segment(segmenter, buf);
    return true;
}

// Cuts the packet into the segmenter's FIFO and sends what the lower layer takes. A packet
// that needs more segments than the index can number, or whose cutting fails, is lost whole.
void Layer::Segment(Segmenter& segmenter, MssgBuf* packet)
{
    const uint32_t size = SegmentSize();
    // Rounds up, and an empty packet still takes one segment. Example: 150 bytes at size 70 give
    // (150 + 69) / 70 = 3 segments, of 70, 70 and 10 bytes.
    uint32_t needed = packet->m_length == 0 ? 1 : (packet->m_length + size - 1) / size;
    if (needed > kMaxSegments) {
        MssgBuf::Release(packet, kSegmenterOwner);
        return;
    }
    ++segmenter.packet_counter;
    // Segments are staged here so that a failure halfway leaves nothing of the packet in the FIFO.
    MssgQueue cut(kSegmenterOwner);  // this packet's segments, until all are made
    for (uint32_t index = 0;; ++index) {
        // Each earlier round moved `size` bytes out of the packet, so what is left shrinks until
        // it fits. The last segment is normally the packet's own buffer, with no copy.
        bool last = packet->m_length <= size;
        MssgBuf* segment = packet;
        if (last && packet->m_offset < kHeaderBytes) {
            // No room in front for the header: the rest moves to a buffer that has it.
            segment = MssgBuf::Allocate(kSegmenterOwner, MssgBuf::kDefaultHeadroom);
            if (segment) {
                MssgBuf::CopyAttributes(segment, packet);
                if (segment->AppendFrom(packet, packet->m_length)) {
                    MssgBuf::Release(packet, kSegmenterOwner);
                    // The new buffer now stands for the packet, so the failure path below releases
                    // it once.
                    packet = segment;
                } else {
                    MssgBuf::Release(segment, kSegmenterOwner);
                    segment = packet;
                }
            } else {
                segment = packet;
            }
        } else if (!last) {
            segment = MssgBuf::Allocate(kSegmenterOwner, MssgBuf::kDefaultHeadroom);
            if (segment) {
                MssgBuf::CopyAttributes(segment, packet);
                if (!segment->AppendFrom(packet, size)) {
                    MssgBuf::Release(segment, kSegmenterOwner);
                    segment = nullptr;
                }
            }
        }
        uint8_t* header = segment ? segment->InsertHeader(kHeaderBytes) : nullptr;
        if (!header) {
            // When segment and packet are the same buffer, it is released once, as the packet.
            if (segment && segment != packet)
                MssgBuf::Release(segment, kSegmenterOwner);
            cut.ReleaseAll();
            MssgBuf::Release(packet, kSegmenterOwner);
            return;
        }
        StoreBe16(header,
                  PackSegmentHeader(segmenter.queue_id, segmenter.packet_counter, index, last));
        cut.Append(segment);
        if (last)
            break;
    }
    while (MssgBuf* segment = cut.Take()) {
        segmenter.fifo.Append(segment);
        // Counted when queued, not when the lower layer takes it.
        m_stats.Increment(kTxSegmentCount);
    }
    m_stats.Increment(kTxPacketCount);
    // The result is not needed: what stays behind goes out with the next PushDown, CanPushDown or
    // timer tick.
    Flush(segmenter);
}

// More than a question: it may create the queue, and it sends what is waiting. True without
// passthru means that the FIFO has been emptied.
bool Layer::CanPushDown(MssgBuf* buf)
{
    if (m_params.GetWord(kTxPassthru))
        return Protocol::CanPushDown(buf);
    Queue* q = LookUp(buf->m_key);
    return q && Flush(q->segmenter[Reliability(buf)]);
}

// Retries both segmenters of every queue, so waiting segments leave even if no further packet
// comes down.
void Layer::OnTimeout(uint32_t)
{
    for (Queue* q = m_first_created; q; q = q->next_created) {
        Flush(q->segmenter[0]);
        Flush(q->segmenter[1]);
    }
}

bool Layer::StartTimer()
{
    return Start(kPeriodMs);
}

// Without options or a "SAR" group the current parameters stay, but the timer is started all the
// same. With a group, values it lacks fall back to the defaults, and a segment size below the
// minimum is raised to it.
bool Layer::Reload(Options* options)
{
    Group* group = options ? options->GetGroup("SAR") : nullptr;
    if (group) {
        m_params.Reset();
        m_params.Load(group);
        if (m_params.GetWord(kTxSegmentSize) < kMinSegmentSize)
            SetParam(kTxSegmentSize, kMinSegmentSize);
    }
    return StartTimer();
}

// Takes parameters from another table. Words 1 and 2 are read by position and set after the copy,
// so they override what it brought. Example: a word 2 of 72 gives a segment size of 70, unless the
// minimum is higher.
bool Layer::ReloadFrom(const ParamSet& table)
{
    m_params.Reset();
    m_params.CopyFrom(table);
    SetParam(kRxPassthru, table.GetWord(1));
    long size = table.GetWord(2) - 2;
    SetParam(kTxSegmentSize, size < kMinSegmentSize ? kMinSegmentSize : size);
    return StartTimer();
}

// False, outside passthru, means no queue could be made and the caller keeps the buffer. In the
// other cases the segment is consumed, including one too short for a header.
bool Layer::PushUp(MssgBuf* buf)
{
    if (m_params.GetWord(kRxPassthru))
        return Protocol::PushUp(buf);
    if (buf->m_length < kHeaderBytes) {
        m_stats.Increment(kRxBadSegmentLength);
        MssgBuf::Release(buf, kAssemblyOwner);
        return true;
    }
    SegmentHeader header = UnpackSegmentHeader(LoadBe16(buf->Data()));
    Queue* q = LookUp(header.queue_id);
    if (!q)
        return false;
    Reassembler& r = q->reassembler[Reliability(buf)];
    if (header.packet_id != r.expected_packet_id) {
        if (!r.first_packet)
            m_stats.Increment(kRxMissedPacket);
        r.expected_packet_id = uint8_t(header.packet_id);
    }
    // After a packet's last segment the next id is expected, with 7 followed by 0. The expectation
    // does not choose the assembly; the segment's own packet id does.
    if (header.last)
        r.expected_packet_id = uint8_t((r.expected_packet_id + 1) & kPacketIdMask);
    AddSegment(r.assemblies[header.packet_id], buf, header.index, header.last);
    return true;
}

// Leaves expected_index as it is; a caller that goes on using the assembly sets it to 0.
void Layer::ReleaseAssembly(Assembly& assembly)
{
    assembly.held.ReleaseAll();
    if (assembly.packet) {
        MssgBuf::Release(assembly.packet, kAssemblyOwner);
        assembly.packet = nullptr;
    }
}

void Layer::Discard(Assembly& assembly)
{
    // Counted first, because the release empties the list.
    AddCount(kRxBadSegmentId, long(assembly.held.Count()));
    ReleaseAssembly(assembly);
    assembly.hold_time_set = false;
}

// Inserts before the first held segment with a higher index.
void Layer::Hold(Assembly& assembly, MssgBuf* segment, uint32_t index)
{
    MssgBuf* higher = assembly.held.Oldest();
    while (higher && IndexOf(higher) <= index)
        higher = assembly.held.Newer(higher);
    if (!higher)
        assembly.held.Append(segment);
    else if (higher == assembly.held.Oldest())
        assembly.held.Prepend(segment);
    else
        assembly.held.InsertAfter(assembly.held.Older(higher), segment);
    // The time is that of the first segment held and is not renewed by later ones, so a gap cannot
    // stay open by further arrivals.
    if (!assembly.hold_time_set) {
        assembly.hold_time = GetTick();
        assembly.hold_time_set = true;
    }
}

// The segment's payload to the end of the packet; the segment is released either way.
bool Layer::AppendPayload(Assembly& assembly, MssgBuf* segment)
{
    segment->RemoveHeader(kHeaderBytes);
    bool appended = assembly.packet->AppendFrom(segment, segment->m_length);
    MssgBuf::Release(segment, kAssemblyOwner);
    m_stats.Increment(appended ? kRxSegmentCount : kRxBadSegmentLength);
    return appended;
}

// Takes over the segment. expected_index is the next index to append; lower ones are already in
// a.packet and higher ones wait in a.held.
void Layer::AddSegment(Assembly& a, MssgBuf* segment, uint32_t index, bool last)
{
    // Stale or inconsistent held segments go first.
    if (!a.held.IsEmpty()) {
        // Age is tested only when another segment for this assembly arrives; the timer does not do
        // it. At the default of 50, an age of 50 is still kept and 51 is discarded.
        if (GetTick() - a.hold_time > uint32_t(m_params.GetWord(kOosTimeout))) {
            Discard(a);
            a.expected_index = 0;
        }
    }
    // A segment that fills a gap is held until the packet is whole; one that lies past a
    // held last segment, or is last itself with held segments past it, starts another packet.
    // A copy of a held segment adds nothing.
    if (!a.held.IsEmpty()) {
        bool duplicate = false;
        bool contradicts = false;
        for (MssgBuf* h = a.held.Oldest(); h; h = a.held.Newer(h)) {
            uint32_t held = IndexOf(h);
            duplicate = duplicate || held == index;
            // Example: with a last segment 4 held, index 6 contradicts it; with 5 held, so does an
            // arriving last segment 3.
            contradicts = contradicts || (IsLast(h) && index > held) || (last && held > index);
        }
        if (contradicts) {
            Discard(a);
            a.expected_index = 0;
        } else if (duplicate) {
            MssgBuf::Release(segment, kAssemblyOwner);
            return;
        }
    }
    // An index already passed is taken as another packet using the same id, as ids repeat after
    // eight packets. The partial packet is dropped: a 0 then starts the new one, and a higher
    // index is held until its 0 comes.
    if (index < a.expected_index) {
        Discard(a);
        a.expected_index = 0;
    }
    if (index > a.expected_index) {
        Hold(a, segment, index);
        return;
    }
    if (a.packet) {
        AppendPayload(a, segment);
    } else if (index == 0) {
        // The first segment's buffer becomes the packet and keeps its header until Deliver removes
        // it.
        a.packet = segment;
        if (!last)
            segment->ResetHeadroom();
        m_stats.Increment(kRxSegmentCount);
    } else {
        Hold(a, segment, index);
        return;
    }
    ++a.expected_index;
    bool done = last;
    // Drains the run that the new segment completed. Example: with 0 in the packet and 2 and 3
    // (last) held, 1 raises expected_index to 2, then 2 and 3 are appended and the packet is done.
    while (MssgBuf* first = a.held.Oldest()) {
        if (IndexOf(first) != a.expected_index)
            break;
        a.held.Remove(first);
        // Read before AppendPayload, which strips the header and releases the segment.
        bool first_last = IsLast(first);
        if (AppendPayload(a, first))
            ++a.expected_index;
        if (first_last) {
            done = true;
            if (!a.held.IsEmpty()) {
                AddCount(kRxBadSegmentId, long(a.held.Count()));
                a.held.ReleaseAll();
            }
            break;
        }
    }
    if (a.held.IsEmpty())
        a.hold_time_set = false;  // the next held segment starts its own time
    if (done && a.packet)
        Deliver(a);
}

// The assembly is cleared before the packet goes up, so it is ready for the next packet with this
// id. A packet the upper layer refuses is released here, not kept for a retry.
void Layer::Deliver(Assembly& a)
{
    MssgBuf* packet = a.packet;
    a.packet = nullptr;
    a.expected_index = 0;
    m_stats.Increment(kRxPacketCount);
    if (!packet->RemoveHeader(kHeaderBytes)) {
        MssgBuf::Release(packet, kAssemblyOwner);
        return;
    }
    if (!Protocol::PushUp(packet))
        MssgBuf::Release(packet, kAssemblyOwner);
}

}  // namespace SAR
}  // namespace Corvane
