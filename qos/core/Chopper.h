// `QoS::Distributor::Chopper`: turns the packets of one destination of a service level into
// filled transmit buffers of payload size P (format in SegmentHeader.h).
//
// A packet that fits travels whole (packet id 0) in the open buffer, which small packets
// share; a larger one gets a packet id from the destination's packet id manager and is cut
// into full buffers (2-byte headers, P - 2 payload bytes) and a tail behind a 4-byte header.
// Two caches hold the buffers: the active one is given out first; when the active cache's
// open buffer takes the head of a cut packet, the rest goes into the other cache, so the
// segments of a packet always leave in order. The ids are given back when the buffer with
// a packet's last segment is taken. A partly filled buffer waits at most the time-out.
//
// States: IDLE (nothing cached), PARTIAL (only an open buffer with more than 4 bytes free;
// the timer runs), FULL_READY, TIMEOUT (the timer expired). Every change is reported to the
// service level, which keeps the chopper in the list of its state.
//
// The chopper never releases the packet it is given: it copies the bytes, and the caller
// releases the packet. Its own buffers are released when a chop fails (the cache involved
// is emptied) or when the chopper dies. Event-loop thread only.
#pragma once

#include <cstdint>

#include "config/ParamSet.h"
#include "messages/MssgBuf.h"
#include "runtime/Dlist.h"
#include "runtime/Timer.h"

namespace Corvane {

class Writable;

namespace QoS {
namespace Distributor {

class DestPacketIdMgr;
class ServiceLevel;

// A process-wide, never freed copy of an owner name: buffers keep the pointer to the owner
// that allocated or released them after the object that named itself has gone.
const char* InternOwnerName(const char* name);

// Final: the service level's calls to it are direct and its accessors inline.
class Chopper final : public Timer::Oneshot {
public:
    enum State { kIdle = 0, kPartial = 1, kFullReady = 2, kTimeout = 3 };
    // Smallest payload size a chopper can work with: a 4-byte header and one byte.
    static constexpr int32_t kMinPayloadSize = 5;
    static constexpr int32_t kExtraHeadroom = 8;

    enum Param : unsigned { kParamPayloadSize, kParamTimeOut, kParamHexdump, kParamCount };
    enum Stat : unsigned {
        kNumProcessed,
        kFailProcess,
        kFailSegmentId,
        kFailPacketId,
        kFailPartial,
        kFailOther,
        kDropInvalidSize,
        kNumAutoReset,
        kNumMssgReturn,
        kNumFullReturn,
        kNumPartialReturn,
        kNumTimeoutReturn,
        kStatCount
    };

    // Full buffers, oldest first, and at most one open buffer still being filled.
    class Cache {
    public:
        explicit Cache(const char* name);
        // Full buffers under the cache's name, the open buffer under "ChopperCache".
        virtual ~Cache();
        Cache(const Cache&) = delete;
        Cache& operator=(const Cache&) = delete;

        int Depth() const { return static_cast<int>(m_full.Count()) + (m_open ? 1 : 0); }
        bool HoldsSomething() const { return Depth() != 0; }
        void ReleaseAll();
        const char* Name() const { return m_name; }

        MssgQueue m_full;
        MssgBuf* m_open = nullptr;

    private:
        const char* m_name;
    };

    Chopper(uint16_t destination, ServiceLevel* level, DestPacketIdMgr* ids, int32_t payload_size,
            int32_t time_out);
    // Gives back the ids of both open buffers' first segments, then releases everything.
    ~Chopper() override;

    virtual ParamSet* GetParams() { return &m_params; }
    virtual ParamSet* GetStats() { return &m_stats; }
    virtual void SetListNode(void* node) { m_list_node = node; }
    virtual void* GetListNode() const { return m_list_node; }
    virtual int GetPayloadSize() const { return m_payload_size; }
    virtual int GetBufferCount() const { return m_cache1.Depth() + m_cache2.Depth(); }
    virtual int GetState() const { return m_state; }
    virtual int ComputeState() const;
    // Whether the packet can be taken now; *packet_id is 0, or an id lent for a cut packet.
    virtual bool CanTake(MssgBuf* packet, int* packet_id);
    virtual bool Chop(Cache* cache, MssgBuf* packet, int packet_id, int key, int* index,
                      bool must_fit);
    // Cuts the packet (its bytes are taken off its front) into the caches.
    virtual bool Process(MssgBuf* packet, int packet_id);
    virtual void SetBusy() { m_busy = true; }
    virtual void ClearBusy() { m_busy = false; }
    virtual bool IsBusy() const { return m_busy; }
    // One buffer, the oldest full one first; none when empty.
    virtual MssgBuf* TakeSegment();
    virtual void PrintStatus(Writable* sink);
    virtual void Command(Writable* sink, int argc, const char* const* argv);

    void OnTimeout(uint32_t now) override;

    uint16_t GetDestination() const { return m_destination; }
    long GetStat(Stat which) const { return m_stats.GetWord(which); }
    static const char* StateName(int state);

private:
    void Count(enum Stat which) { m_stat_values[which].Increment(); }
    void GiveBackId(int packet_id);
    void GiveBackFirstId(const MssgBuf* buf);
    bool Fail(Cache* cache, int packet_id, enum Stat which);
    MssgBuf* NewBuffer(const MssgBuf* packet);
    bool AllocateId(int* packet_id);
    void SetState(int state);
    void ResetStale(Cache* cache);

    ParamValue m_param_values[kParamCount];
    ParamSet m_params;
    ParamValue m_stat_values[kStatCount];
    ParamSet m_stats;
    uint16_t m_destination;
    ServiceLevel* m_level;
    DestPacketIdMgr* m_ids;
    int32_t m_payload_size;
    int32_t m_time_out;
    int32_t m_state = kIdle;
    void* m_list_node = nullptr;
    Cache m_cache1;
    Cache m_cache2;
    Cache* m_active;
    Cache* m_other;
    int32_t m_extra_headroom = kExtraHeadroom;
    bool m_busy = false;
    const char* m_owner;  // interned "Chopper_SL<index>_<destination>"
};

}  // namespace Distributor
}  // namespace QoS
}  // namespace Corvane
