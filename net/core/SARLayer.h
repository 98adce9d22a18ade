// SAR::Layer ("SAR", timer "sar") cuts packets into small segments and puts them back
// together on the receiving side. Its owner (the side-channel layer) is both its upper and
// its lower layer: a packet pushed down comes back down as a series of segments, received
// segments pushed up come back up as whole packets.
//
// Each segment is a 2-byte big-endian header in front of a run of the packet's bytes:
//
//   bits 15-10  queue id (the low 6 bits of the buffer's key)
//   bits 9-7    packet id (the low 3 bits of the segmenter's packet counter)
//   bits 6-1    segment index within the packet, 0 to 63
//   bit 0       1 on the last segment
//
// Every segment but the last carries tx_segment_size bytes, the last the rest. Queues are
// kept apart by queue id, and reliable and unreliable traffic (flag bit 0) have their own
// segmenter and reassembler in each queue. A segmenter sends what the lower layer takes and
// keeps the rest in order; the 100 ms timer retries.
//
// A packet that would need more than 64 segments is released whole (the 6-bit index would
// repeat and the peer would rebuild a wrong packet). A received segment too short for its
// header is counted in rx_bad_segment_length and released. Segments that arrive out of order
// are held until the gaps fill (or oos_timeout passes at the next arrival, timed from the
// first segment held since the held list was last empty); a segment past a held last one
// starts another packet. Both pass-through switches are
// on by default: the layer then hands buffers on unchanged.
//
// The reassembler's first-packet flag is never cleared, so rx_missed_packet stays 0; nothing
// counts rx_bad_packet_id or rx_bad_queue_id (a reassembler is chosen by its queue id).
//
// Event-loop thread only.
#pragma once

#include <cstdint>

#include "config/ParamSet.h"
#include "messages/MssgBuf.h"
#include "net/core/Protocol.h"
#include "runtime/Timer.h"

namespace Corvane {

class Options;

namespace SAR {

class Layer : public ::Protocol, public Timer::Periodic {
public:
    enum Param { kRxPassthru, kTxPassthru, kTxSegmentSize, kOosTimeout, kParamCount };
    enum Stat {
        kRxPacketCount,
        kRxMissedPacket,
        kRxSegmentCount,
        kRxBadQueueId,
        kRxBadPacketId,
        kRxBadSegmentId,
        kRxBadSegmentLength,
        kTxPacketCount,
        kTxSegmentCount,
        kStatCount
    };
    static constexpr unsigned kQueueCount = 64;
    static constexpr uint32_t kMaxSegments = 64;
    static constexpr long kMinSegmentSize = 32;
    static constexpr uint32_t kHeaderBytes = 2;
    static constexpr uint32_t kPeriodMs = 100;

    Layer();
    // Releases every buffer still queued, held or under assembly.
    ~Layer() override;

    // True when taken (segmented and sent or queued, or dropped); false when the previous
    // packet of the same queue and reliability still has segments waiting, or no queue
    // could be made: the caller keeps the buffer, unchanged.
    bool PushDown(MssgBuf* buf) override;
    // True once the segment is taken in; with rx_passthru the upper layer's answer.
    bool PushUp(MssgBuf* buf) override;
    // With tx_passthru the lower layer's answer; otherwise flushes the segmenter the buffer
    // would use and answers whether it is empty now.
    bool CanPushDown(MssgBuf* buf) override;

    // With a "SAR" group: defaults, the group, tx_segment_size at least 32. Then StartTimer.
    virtual bool Reload(Options* options);
    // Defaults, same-named entries of table, rx_passthru from its entry 1, tx_segment_size
    // its entry 2 less 2 (at least 32); then StartTimer.
    virtual bool ReloadFrom(const ParamSet& table);
    // The 100 ms flush timer.
    virtual bool StartTimer();
    // Flushes both segmenters of every queue, in order of creation.
    void OnTimeout(uint32_t now) override;

    // Sets one parameter (the owner's reload writes the table directly).
    void SetParam(Param param, long value);
    long GetParam(Param param) const { return m_params.GetWord(param); }
    ParamSet& GetParams() { return m_params; }
    ParamSet& GetStats() { return m_stats; }
    long Count(Stat stat) const { return m_stats.GetWord(stat); }
    // Segments of a queue waiting to go down (tests and console).
    uint32_t Waiting(uint32_t key, bool unreliable) const;

private:
    struct Segmenter {
        uint8_t queue_id = 0;
        uint8_t packet_counter = 0;
        MssgQueue fifo{"SAR-Segmenter"};
    };
    struct Assembly {
        uint32_t expected_index = 0;
        MssgBuf* packet = nullptr;
        MssgQueue held{"SAR"};  // ascending segment index, oldest first
        bool hold_time_set = false;
        uint32_t hold_time = 0;
    };
    struct Reassembler {
        uint8_t queue_id = 0;
        uint8_t expected_packet_id = 0;
        uint8_t first_packet = 1;
        Assembly assemblies[8];
    };
    struct Queue {
        Segmenter segmenter[2];  // [0] reliable, [1] unreliable
        Reassembler reassembler[2];
        Queue* next_created = nullptr;
    };

    Queue* LookUp(uint32_t key);
    bool Flush(Segmenter& segmenter);
    void Segment(Segmenter& segmenter, MssgBuf* packet);
    void AddSegment(Assembly& assembly, MssgBuf* segment, uint32_t index, bool last);
    void Hold(Assembly& assembly, MssgBuf* segment, uint32_t index);
    void Discard(Assembly& assembly);
    bool AppendPayload(Assembly& assembly, MssgBuf* segment);
    void Deliver(Assembly& assembly);
    static void ReleaseAssembly(Assembly& assembly);
    uint32_t SegmentSize() const;
    void AddCount(Stat stat, long n);

    ParamSet m_params;
    ParamSet m_stats;
    ParamValue m_param_values[kParamCount];
    ParamValue m_stat_values[kStatCount];
    Queue* m_queues[kQueueCount] = {};
    Queue* m_first_created = nullptr;
    Queue* m_last_created = nullptr;
    unsigned m_created = 0;
};

// The fields of a segment header.
struct SegmentHeader {
    uint32_t queue_id;
    uint32_t packet_id;
    uint32_t index;
    bool last;
};
uint16_t PackSegmentHeader(uint32_t queue_id, uint32_t packet_id, uint32_t index, bool last);
SegmentHeader UnpackSegmentHeader(uint16_t word);

}  // namespace SAR
}  // namespace Corvane
