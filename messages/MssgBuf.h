// MssgBuf: the fixed-size buffer that carries every packet and every encoded message, and
// MssgQueue, the intrusive queue that holds buffers without any allocation of its own.
//
// A buffer has a data area of 1756 bytes; its data occupies m_length bytes from index
// m_offset on, the bytes in front of it (the headroom, 128 by convention) take the headers
// that the layers add on the way down. A block of per-packet attributes travels with the
// data and is filled by the layers as the packet moves. On the packet path the data starts
// with the 4-byte link prefix (16-bit VLAN tag, 16-bit ethertype).
//
// Buffers come from one process-wide pool that grows in blocks (5000 at start-up, then 200
// at a time whenever the free list is empty) and never shrinks. A component takes a buffer
// with Allocate, naming itself, and whoever consumes it gives it back with Release, naming
// itself too; the two names make leaks and double releases traceable. Allocate and Release
// are constant-time; no packet allocates from the heap.
//
// A buffer's number in the pool (its handle) is fixed for the life of the process: the
// 32-bit form in which a buffer is named where a pointer does not fit (a descriptor word of
// the FPGA rings). FromHandle refuses a number that names no allocated buffer.
//
// Locking: the free list, its count and the tracking list are guarded by one lock, taken
// for each step and never across a call out; buffer contents are never locked (a buffer
// belongs to one owner at a time) and queues other than the free list belong to one
// thread. Owner names are static texts: they are stored, not copied.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/Dlist.h"
#include "runtime/String.h"

namespace Corvane {

class MssgQueue;
class Writable;

struct MssgBuf {
    static constexpr uint32_t kDataSize = 1756;
    static constexpr uint32_t kDefaultHeadroom = 128;
    static constexpr uint32_t kLinkPrefix = 4;  // VLAN tag and ethertype before the IP header
    static constexpr int kStatsWords = 10;
    static constexpr uint32_t kInitialBlock = 5000;  // made by start-up before any Allocate
    static constexpr uint32_t kGrowStep = 200;       // made whenever the free list is empty

    // Indexes of m_stats: packet and byte counts per protocol.
    enum StatsWord {
        kStatsIcmpPackets,
        kStatsIcmpBytes,
        kStatsIgmpPackets,
        kStatsIgmpBytes,
        kStatsUdpPackets,
        kStatsUdpBytes,
        kStatsTcpPackets,
        kStatsTcpBytes,
        kStatsHttpPackets,
        kStatsHttpBytes,
    };

    // Bits of m_flags. The pool only clears the word; each bit belongs to the layers that
    // set and read it.
    static constexpr uint32_t kFlagUnreliable = 1u << 0;  // sent without acknowledgement
    static constexpr uint32_t kFlagFilterMark = 1u << 3;  // dropped by the turnaround layers
    static constexpr uint32_t kFlagFromGre = 1u << 6;     // taken out of a GRE tunnel
    static constexpr uint32_t kFlagClearText = 1u << 7;   // TRANSEC bypass: sent unencrypted
    static constexpr uint32_t kFlagStarOnly = 1u << 8;
    static constexpr uint32_t kFlagAccelerate = 1u << 9;
    static constexpr uint32_t kFlagWakeUp = 1u << 10;      // wakes a sleeping remote
    static constexpr uint32_t kFlagForceToGo = 1u << 29;   // own control traffic of a layer
    static constexpr uint32_t kFlagCountStats = 1u << 31;  // m_stats count; satellite side

    // One block of buffers made by the pool.
    struct grow_remember_block {
        uint32_t m_count;        // buffers in the block
        MssgBuf* m_first;        // its first buffer
        uint32_t m_first_index;  // the handle of its first buffer
    };

    // Links and pool state.
    MssgBuf* m_prev;  // circular list of the queue the buffer is on
    MssgBuf* m_next;
    MssgQueue* m_queue;                // that queue, or null
    const char* m_allocated_by;        // owner given to the last Allocate
    const char* m_released_by;         // owner given to the last Release; null after Allocate
    uint32_t m_pool_index;             // the buffer's handle
    uint8_t m_in_pool;                 // 1 while on the free list
    Dlist<MssgBuf*>::Node* m_tracked;  // its entry in the pool's tracking list, or null

    // Data.
    uint32_t m_length;  // number of data bytes
    uint32_t m_offset;  // index of the first data byte; the headroom

    // Per-packet attributes. Allocate clears them (m_vlan becomes 1).
    uint32_t m_flags;
    uint32_t m_key;             // service-level key (188 on own control traffic)
    uint16_t m_vlan;            // VLAN id of the packet
    uint16_t m_sub_key;         // second classification value of the matched service level
    uint16_t m_vrid;            // virtual-remote id, set by the classifier
    uint8_t m_next_hop_mac[6];  // destination MAC address, set by ARP
    uint32_t m_dist_key;        // distributor key: destination going down (0 star, else the
                                // peer's HDLC address), source going up; low 16 bits used
    int32_t m_carrier_id;
    uint32_t m_ll_ns;               // the link layer's N(S) while a frame waits; never copied
    uint32_t m_mesh_peer;           // mesh peer id, 0 for traffic that is not mesh
    uint32_t m_next_hop;            // next-hop IPv4 address, most significant byte = first octet
    void* m_next_hop_ref;           // where the next hop is held: normally &m_next_hop, or an
                                    // object of the router; null after Allocate
    uint32_t m_stats[kStatsWords];  // IP statistics of the packet(s), see StatsWord

    alignas(8) uint8_t m_data[kDataSize];

    // --- The pool -------------------------------------------------------------------------

    // A buffer with m_offset = headroom and m_length 0, its attributes cleared (the data
    // bytes are not). Grows the pool when the free list is empty; null for a null owner or
    // when memory runs out. Ends the process when the pool has outgrown max_mssg_bufs.
    static MssgBuf* Allocate(const char* owner, uint32_t headroom);
    // Gives a buffer back; never fails. A null buffer or a buffer that is already free is
    // logged and changes nothing; a buffer still on a queue is taken off it first.
    static void Release(MssgBuf* buf, const char* owner);
    // Adds a block of count buffers to the free list (start-up makes the first block of
    // kInitialBlock this way; Allocate grows by kGrowStep). False, logged, when memory runs
    // out; ends the process with status 255 when the buffers made so far exceed the GLOBAL
    // parameter max_mssg_bufs.
    static bool grow(uint32_t count);

    // Buffers on the free list (read under the lock), and buffers ever made.
    static uint32_t FreeCount();
    static uint32_t TotalCount();

    // Allocation tracking: SetDebug switches it on or off and empties the tracking list;
    // DebugList writes one line per tracked buffer still allocated, in allocation order.
    static void SetDebug(bool on);
    static bool IsDebugOn();
    static void DebugList(Writable& out);
    // Counts of the allocated buffers per owner and queue, ordered by that text.
    static void ReportUsage(Writable& out);

    // --- Handles --------------------------------------------------------------------------

    uint32_t Handle() const { return m_pool_index; }
    // The allocated buffer with that handle, or null.
    static MssgBuf* FromHandle(uint32_t handle);

    // --- Buffer operations ----------------------------------------------------------------

    uint8_t* Data() { return m_data + m_offset; }
    const uint8_t* Data() const { return m_data + m_offset; }
    // Bytes free behind the data.
    uint32_t Tailroom() const
    {
        uint32_t end = m_offset + m_length;
        return end < kDataSize ? kDataSize - end : 0;
    }

    // A new buffer (headroom 128) with this one's attributes (m_ll_ns excepted), statistics
    // words, length, offset and data; null for a null owner or when none can be had.
    MssgBuf* Clone(const char* owner) const;
    // Copies the attributes (m_flags, m_vlan, m_key, m_sub_key, m_vrid, m_dist_key,
    // m_carrier_id, m_next_hop_mac, m_next_hop, m_next_hop_ref, m_mesh_peer), not the
    // statistics words, the data, the length or the offset. A next-hop reference to the
    // source's own next hop becomes a reference to the destination's.
    static void CopyAttributes(MssgBuf* dst, const MssgBuf* src);
    // Adds each statistics word of src to dst's.
    static void AddStatsTags(MssgBuf* dst, const MssgBuf* src);

    // Moves the first n data bytes of src to the end of this buffer's data. Refused
    // (nothing changes) when src holds fewer than n bytes or the data would reach the last
    // byte of the area (m_offset + m_length + n > 1755).
    bool AppendFrom(MssgBuf* src, uint32_t n);

    // Headers and trailers, in place (no data moves); a refusal leaves the buffer as it was.
    // InsertHeader: the new start, n bytes in front of the old one, or null without room.
    uint8_t* InsertHeader(uint32_t n)
    {
        if (m_offset < n)
            return nullptr;
        m_offset -= n;
        m_length += n;
        return m_data + m_offset;
    }
    // RemoveHeader: drops the first n data bytes; false when there are fewer.
    bool RemoveHeader(uint32_t n)
    {
        if (m_length < n)
            return false;
        m_offset += n;
        m_length -= n;
        return true;
    }
    // AddTrailer: the place of n new bytes behind the data, or null without room.
    uint8_t* AddTrailer(uint32_t n)
    {
        if (n > Tailroom())
            return nullptr;
        uint8_t* end = m_data + m_offset + m_length;
        m_length += n;
        return end;
    }

    // Moves the data down so that it starts at offset; nothing unless offset < m_offset.
    void SetDataOffset(uint32_t offset);
    // Moves the data down to the standard headroom when it starts further in.
    void ResetHeadroom() { SetDataOffset(kDefaultHeadroom); }

    // ip points at an IPv4 header inside the data, behind the link prefix. False (and
    // logged at level 0) when its total length exceeds m_length - 4, or for null.
    bool CheckIpTotalLength(const uint8_t* ip) const;
};

// An intrusive first-in, first-out queue of buffers, threaded through the buffers' own
// links. The head is the newest buffer; the oldest is the head's m_prev, and is taken
// first. A buffer is on at most one queue: adding one that is already queued is refused.
// The name (a static text, like an owner name) identifies the queue in the usage report and
// is the owner when the queue releases its buffers.
class MssgQueue {
public:
    explicit MssgQueue(const char* name = nullptr)
        : m_head(nullptr), m_count(0), m_name(name, false)
    {}
    // Takes every buffer off the queue (they stay their owners').
    ~MssgQueue() { DetachAll(); }
    MssgQueue(const MssgQueue&) = delete;
    MssgQueue& operator=(const MssgQueue&) = delete;

    const string& GetName() const { return m_name; }
    const char* Name() const { return m_name.Text(); }
    uint32_t Count() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }

    // The newest buffer (the head) and the oldest, null when empty.
    MssgBuf* Newest() const { return m_head; }
    MssgBuf* Oldest() const { return m_head ? m_head->m_prev : nullptr; }
    // Walking from the oldest to the newest (Newer) or back (Older); null at the end.
    MssgBuf* Newer(const MssgBuf* buf) const { return buf == m_head ? nullptr : buf->m_prev; }
    MssgBuf* Older(const MssgBuf* buf) const
    {
        return buf->m_next == m_head ? nullptr : buf->m_next;
    }

    // Adds buf as the newest: it becomes the head. False for null or a queued buffer.
    bool Append(MssgBuf* buf)
    {
        if (!Link(buf))
            return false;
        m_head = buf;
        return true;
    }
    // Adds buf as the oldest: it is taken next. False for null or a queued buffer.
    bool Prepend(MssgBuf* buf) { return Link(buf); }
    // Adds buf just after member in the oldest-to-newest order (it becomes the head when
    // member is the newest). False for null, a queued buf, or a member not on this queue.
    bool InsertAfter(MssgBuf* member, MssgBuf* buf)
    {
        if (!member || member->m_queue != this || !buf || buf->m_queue)
            return false;
        MssgBuf* newer = member->m_prev;  // the head's m_prev is the oldest: the circle closes
        buf->m_next = member;
        buf->m_prev = newer;
        newer->m_next = buf;
        member->m_prev = buf;
        if (member == m_head)
            m_head = buf;
        buf->m_queue = this;
        ++m_count;
        return true;
    }
    // Unlinks and returns the oldest buffer, or null.
    MssgBuf* Take()
    {
        MssgBuf* buf = Oldest();
        if (buf)
            Unlink(buf);
        return buf;
    }
    // Unlinks buf when it is on this queue.
    bool Remove(MssgBuf* buf)
    {
        if (!buf || buf->m_queue != this)
            return false;
        Unlink(buf);
        return true;
    }
    // Releases every buffer, oldest first, with the queue's name as owner.
    void ReleaseAll();

private:
    // Links buf between the oldest and the head, without moving the head.
    bool Link(MssgBuf* buf)
    {
        if (!buf || buf->m_queue)
            return false;
        if (!m_head) {
            buf->m_next = buf;
            buf->m_prev = buf;
            m_head = buf;
        } else {
            MssgBuf* oldest = m_head->m_prev;
            buf->m_next = m_head;
            buf->m_prev = oldest;
            oldest->m_next = buf;
            m_head->m_prev = buf;
        }
        buf->m_queue = this;
        ++m_count;
        return true;
    }
    void Unlink(MssgBuf* buf)
    {
        if (--m_count == 0) {
            m_head = nullptr;
        } else {
            buf->m_prev->m_next = buf->m_next;
            buf->m_next->m_prev = buf->m_prev;
            if (m_head == buf)
                m_head = buf->m_next;
        }
        buf->m_next = nullptr;
        buf->m_prev = nullptr;
        buf->m_queue = nullptr;
    }
    void DetachAll();

    MssgBuf* m_head;
    uint32_t m_count;
    string m_name;
};

}  // namespace Corvane
