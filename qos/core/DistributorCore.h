// `QoS::Distributor::Core`: the transmit queueing point of one virtual remote and the
// receive entry of the segments that come back up.
//
// Down: PushDown queues each packet in the service level of its index (service level 0
// when that one does not exist); PullDown fills one pull with exactly one buffer, asking
// the priority groups in order (the unit's own, then "CBWFQ", then "BESTEFFORT") until one
// of its service levels hands a buffer back. When the distributor chops ("tx_passthru" 0)
// every pulled buffer is one segment of the payload size: a longer one is dropped, a short
// one on a remote gets the padding word when more than 2 bytes of the slot are left.
// Up: PushUp passes a buffer with distributor key 0 straight up when "rx_passthru" is set,
// else hands it to the assembler of its source, which pushes whole packets up.
//
// Bases, in order: the root `GroupQoS::Unit` of its service levels, the `Protocol` layer,
// the `Demand::Interface` source and the `Timer::Periodic` that ticks every
// "flush_timeout" ms into Tick.
//
// Demand (DistributorReport.cpp): GetDemand answers only for the distributor's own VR (any
// other id: 0, nothing written) with the larger of the depth and the rate demand of its
// active service levels, in segments of the payload size on a remote distributor (rounded
// up), in bytes otherwise. A null flag or real-time pointer is never written. The rate
// demand scales each level's bytes by "reliable_scale_factor" or
// "unreliable_scale_factor", the product clamped to 0..4294967295.
// CollectStats appends each active level's NMS entry to a report record, starting at a
// random level. Console words: GetCommandList; "demand" traces the demand computations to
// the sink for a while (see Tick).
//
// The empty flag starts true; the first packet queued clears it and calls the
// data-available callback with the VR id and the lower layer's PullDownNeeded; a pull that
// finds nothing (and was not held by a rate limit) sets it again.
//
// Event-loop thread only; nothing is locked. The pull path allocates nothing.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "config/Options.h"
#include "config/ParamSet.h"
#include "net/core/Protocol.h"
#include "qos/core/Assembler.h"
#include "qos/core/DemandScheduler.h"
#include "qos/core/GroupQoSUnit.h"
#include "qos/core/ServiceLevel.h"
#include "runtime/Callback.h"
#include "runtime/Timer.h"

namespace Corvane {

class PullRequest;

namespace QoS {
namespace Distributor {

class PacketIdMgr;

class Core : public GroupQoS::Unit,
             public Protocol,
             public Demand::Interface,
             public Timer::Periodic {
public:
    enum Type : uint32_t {
        kPpDistributor = 0,
        kRemoteDistributor = 1,
        kGenericDistributor = 2,
        kMulticastDistributor = 3
    };
    static constexpr int kServiceLevels = 32;
    static constexpr const char* kOwner = "Distributor::Core";

    enum Param : unsigned {
        kFlushTimeout,
        kReliableScaleFactor,
        kUnreliableScaleFactor,
        kNotifyByteThreshold,
        kParamCount
    };
    enum Stat : unsigned {
        kDepthDemand,
        kRateDemand,
        kPayloadSize,
        kNumPushup,
        kNumPulldown,
        kNumEmpty,
        kNumSlOutOfLimit,
        kNumSlRejoin,
        kNumPushdownNoSlAccept,
        kStatCount
    };
    enum ChopParam : unsigned { kTxPassthru, kRxPassthru, kMaxEfficiency, kChopParamCount };
    enum ChopStat : unsigned {
        kTxEfficiency,
        kTxPassthruPacket,
        kTxPayloadSizePacket,
        kTxPartialPacket,
        kTxDropInvalidSize,
        kRxPassthruPacket,
        kRxChopped,
        kRxNoChop,
        kRxFailPushUp,
        kRxNoAssemblerFound,
        kChopStatCount
    };

    using QueueAvailableCallback = CallbackBuffer1<unsigned>;
    using DataAvailableCallback = CallbackBuffer1<uint16_t>;

    Core(PacketIdMgr* ids, uint32_t type, uint32_t vr_id, bool mesh);
    ~Core() override;

    static const char* TypeName(uint32_t type);

    // --- unit operations replaced ---
    const char* GetName() const override;
    void SetName(const char* name) override;
    ParamSet* GetParams() override { return &m_params; }
    ParamSet* GetStats() override { return &m_stats; }
    void PrintOwnStatus(Writable* sink) override;
    void PrintStatus(const char* indent, Writable* sink) override;
    const char* GetCommandList() override;
    void Command(Writable* sink, int argc, const char* const* argv) override;
    bool HasAvailable() override { return m_pulled == nullptr; }
    int32_t GetAvailable() override { return 1; }
    bool IsWeightedShare() override { return false; }
    int32_t GetUnitBps() override { return m_unit_bps; }
    bool AddChild(GroupQoS::Unit* child) override;
    void RemoveChild(GroupQoS::Unit* child) override;

    // --- demand face ---
    using GroupQoS::Unit::GetDemand;  // the unit's own loop demand stays reachable
    int32_t GetDemand(uint32_t vr_id, uint8_t* flag_a, int32_t* realtime, uint8_t* flag_b) override;
    int32_t GetDepthDemand(int32_t period_ms, uint8_t* flag_a, int32_t* realtime,
                           uint8_t* flag_b) override;
    int32_t GetRateDemand(int32_t period_ms, uint8_t* flag_a, int32_t* realtime,
                          uint8_t* flag_b) override;

    // --- report and printouts ---
    // Appends every active level's NMS entry to the record (null: nothing), after moving a
    // randomly chosen level to the front of the active list.
    void CollectStats(NMSRemoteSLStats* record);
    // A table of the service levels, by priority group; with active_only only those that
    // sent bytes. Nothing at all when no level is shown.
    void PrintServiceLevels(Writable* sink, bool active_only);
    void PrintActiveServiceLevels(Writable* sink) { PrintServiceLevels(sink, true); }

    // --- own operations ---
    ParamSet* GetChopParams() { return &m_chop_params; }
    ParamSet* GetChopStats() { return &m_chop_stats; }
    uint32_t GetDistributorType() const { return m_type; }
    // Prints a "Reload Fail" line and answers false on failure; steps done stay done.
    virtual bool Reload(Options* options);
    virtual void SetPayloadSize(uint32_t bytes);
    uint32_t GetPayloadSize() const { return m_payload_size; }
    bool IsMesh() const { return m_mesh; }
    uint32_t GetVrId() const { return m_vr_id; }
    bool IsEmpty() const { return m_empty; }
    virtual void Tick(uint32_t now);
    bool CanPushDown(MssgBuf* buf) override;
    bool PushDown(MssgBuf* buf) override;
    MssgBuf* PullDown(PullRequest* request) override;
    bool PushUp(MssgBuf* buf) override;
    long GetNotifyByteThreshold() const { return m_param_values[kNotifyByteThreshold].GetWord(); }
    void NotifyQueueAvailable(unsigned sl_index);
    bool HasRoom(int sl_index);
    void AdjustFullCount(bool up)
    {
        if (up)
            ++m_full_count;
        else if (m_full_count > 0)
            --m_full_count;
    }
    const Dlist<ServiceLevel*>& GetActiveServiceLevels() const { return m_active; }
    void ClearReliableServiceLevels();
    void ResetServiceLevels();
    ServiceLevel* GetServiceLevel(int index) const;
    ServiceLevel* GetOrCreateServiceLevel(int index);
    void RemoveServiceLevel(ServiceLevel* level);
    // The unreliable-only flag, then the hold-partial flag.
    const uint8_t* GetPullFlags() const { return m_pull_flags; }
    void SetPulledBuffer(MssgBuf* buf) { m_pulled = buf; }
    void NoteOutOfLimit();
    void RequestRejoin();
    void SetDepthQuery(Demand::DepthQueryCallback* query);
    void SetDataRate(uint32_t bps);
    uint32_t GetDataRate() const { return m_data_rate; }
    Assembler* GetAssembler(uint16_t key);
    PacketIdMgr* GetPacketIdMgr() const { return m_ids; }
    uint32_t GetSegmentOverhead() const { return m_segment_overhead; }
    bool IsTxPassthru() const { return m_chop_param_values[kTxPassthru].GetWord() != 0; }
    bool IsRxPassthru() const { return m_chop_param_values[kRxPassthru].GetWord() != 0; }
    void CountChopStat(ChopStat which) { m_chop_stats.Increment(which); }
    long GetStat(Stat which) const { return m_stats.GetWord(which); }
    long GetChopStat(ChopStat which) const { return m_chop_stats.GetWord(which); }

    // The manager under which the service levels put their choppers' timers.
    void SetTimerManager(Timer::Manager* manager);
    Timer::Manager* GetTimerManager() const { return m_timers; }
    void SetQueueAvailable(QueueAvailableCallback* callback) { m_queue_available = callback; }
    void SetDataAvailable(DataAvailableCallback* callback) { m_data_available = callback; }
    MemberSet& GetCoreTraceSet() { return m_trace_set; }
    uint32_t GetFullCount() const { return m_full_count; }

    // Timer face.
    void OnTimeout(uint32_t now) override { Tick(now); }

private:
    // The enums index the value arrays the sets were made over: no range check per count.
    void Count(Stat which) { m_stat_values[which].Increment(); }
    void CountChop(ChopStat which) { m_chop_stat_values[which].Increment(); }
    Group* FindVrGroup(Options* options, bool* failed);
    // The demand unit: the payload size on a remote distributor, else 1; false for a remote
    // distributor without a payload size (no demand at all).
    bool DemandUnit(uint32_t* unit) const;
    void AssemblerCommand(Writable* sink, int argc, const char* const* argv);
    void ServiceLevelCommand(Writable* sink, int argc, const char* const* argv);
    void DumpCommand(Writable* sink, int argc, const char* const* argv);
    // False, with the failure printed, when a service level of this VR has no
    // service_level_id.
    bool ServiceLevelsComplete(Options* options);
    bool ReloadServiceLevels(Options* options, Dlist<ServiceLevel*>& leftovers);
    void Dump(const char* what, int32_t* count, int32_t size, const MssgBuf* buf);
    MssgBuf* CheckSegment(MssgBuf* buf);
    // Out of line: the pull's own path saves no registers for the release.
    __attribute__((noinline)) MssgBuf* DropInvalidSegment(MssgBuf* buf);

    ParamValue m_param_values[kParamCount];
    ParamSet m_params;
    ParamValue m_stat_values[kStatCount];
    ParamSet m_stats;
    ParamValue m_chop_param_values[kChopParamCount];
    ParamSet m_chop_params;
    ParamValue m_chop_stat_values[kChopStatCount];
    ParamSet m_chop_stats;
    CallbackRef<QueueAvailableCallback> m_queue_available;
    CallbackRef<DataAvailableCallback> m_data_available;
    MemberSet m_trace_set;
    uint32_t m_trace_ticks = 0;
    PacketIdMgr* m_ids;
    uint32_t m_type;
    uint32_t m_vr_id;
    bool m_mesh;
    string m_name;
    std::unique_ptr<GroupQoS::PriorityGroup> m_cbwfq;
    std::unique_ptr<GroupQoS::PriorityGroup> m_besteffort;
    bool m_empty = true;
    uint32_t m_payload_size = 0;
    std::map<uint16_t, std::unique_ptr<Assembler>> m_assemblers;
    Dlist<GroupQoS::PriorityGroup*> m_pull_order;
    ServiceLevel* m_levels[kServiceLevels] = {};
    Dlist<ServiceLevel*> m_active;
    uint32_t m_full_count = 0;
    uint8_t m_pull_flags[2] = {0, 0};
    MssgBuf* m_pulled = nullptr;
    uint32_t m_used_bytes = 0;
    uint32_t m_offered_bytes = 0;
    bool m_out_of_limit = false;
    bool m_rejoin = false;
    uint32_t m_last_tick = 0;
    bool m_ticked = false;
    uint32_t m_segment_overhead;
    CallbackRef<Demand::DepthQueryCallback> m_depth_query;
    uint32_t m_data_rate = 0;
    int32_t m_down_dump_count = 0;
    int32_t m_down_dump_size = 0;
    int32_t m_up_dump_count = 0;
    int32_t m_up_dump_size = 0;
    int32_t m_unit_bps = 0;
    Timer::Manager* m_timers = nullptr;
};

}  // namespace Distributor
}  // namespace QoS
}  // namespace Corvane
