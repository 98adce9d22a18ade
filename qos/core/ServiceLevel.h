// `QoS::Distributor::ServiceLevel`: one of the up to 32 queues of a distributor
// (`QoS::Distributor::Core`), and a leaf `GroupQoS::Unit` of unit type 20 under it.
//
// - Push admits a packet within the depth limits ("max_depth_bytes", strictly less;
//   "max_depth_packets"), making room by dropping queued unreliable packets, oldest first,
//   when "drop_oldest_uis_first" is set; reliable packets are never dropped.
// - When the distributor chops, queued packets move to per-destination choppers as soon as
//   a chopper can take them (DispatchToChoppers); the choppers sit in four lists by state,
//   TIMEOUT served first, then FULL, then PARTIAL.
// - Allocate (called by the distributor's priority groups during a pull) hands exactly one
//   buffer to the distributor, within the unit's maximum rate and the level's own packet
//   rate ("max_pps", a per-tick quota).
// - Flush, once per distributor tick, refills the rate controls, computes the rates and
//   re-sorts the choppers; the depth and rate demands feed the distributor's demand.
//
// Every buffer the level drops is released under "ServiceLevel". Packets handed to a
// chopper are copied and released; a chopping failure drops the packet and counts it.
// Event-loop thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "config/ParamSet.h"
#include "messages/MssgBuf.h"
#include "messages/ServiceLevelStatsMsg.h"
#include "qos/core/Chopper.h"
#include "qos/core/GroupQoSUnit.h"
#include "runtime/Callback.h"
#include "runtime/Dlist.h"

namespace Corvane {

namespace Demand {
// What a reliable-only service level asks its depth-query callback: the callee adds the
// bytes that wait for that service level elsewhere (the transport accelerator's queue).
struct ServiceLevelDepthQuery {
    int32_t sl_index = 0;
    uint32_t vr_id = 0;
    uint32_t bytes = 0;
};
using DepthQueryCallback = CallbackBuffer1<ServiceLevelDepthQuery*>;
}  // namespace Demand

namespace QoS {
namespace Distributor {

class Core;
class PacketIdMgr;

class ServiceLevel : public GroupQoS::Unit {
public:
    static constexpr int kUnitType = 20;
    static constexpr const char* kOwner = "ServiceLevel";

    enum Param : unsigned {
        kType,
        kMaxPps,
        kMaxDepthPackets,
        kMaxDepthBytes,
        kMaxDepthMs,
        kDropOldestUisFirst,
        kFeatheringNeeded,
        kReliableOnly,
        kTimeOut,
        kDemandPersistentTimeout,
        kQueryDemand,
        kMinLevelTrigger,
        kParamCount
    };
    enum Stat : unsigned {
        kPpsSlice,
        kDepthDemandBytes,
        kDepthDemandPackets,
        kQueriedDemandBytes,
        kRateDemandBytes,
        kIncomingBps,
        kIncomingPps,
        kEstOverheadBps,
        kReleasedBps,
        kReleasedPps,
        kTxBytes,
        kTxPackets,
        kNumToPushPackets,
        kRejectReliable,
        kRejectedPackets,
        kRejectedDropNewest,
        kRejectedAllCannotDrop,
        kRejectedDepthLimit,
        kDroppedPackets,
        kFailNoChopper,
        kNumToGetPackets,
        kGetOutOfBpsLimit,
        kGetOutOfPpsLimit,
        kGetEmpty,
        kNumClearAll,
        kNumRejoinRequest,
        kNumQueueAvailableDispatch,
        kDemandPersistentCount,
        kMinCirDemandCount,
        kMinCirRateCount,
        kStatCount
    };
    // Smallest derived depth limit.
    static constexpr long kMinDerivedDepth = 3004;

    // Tables at their defaults; the core becomes the parent unit.
    ServiceLevel(int index, Core* core, PacketIdMgr* ids);
    // ClearChoppers, the queue released under "ServiceLevel", then the unit's teardown.
    ~ServiceLevel() override;

    // --- own operations ---
    virtual int GetIndex() const { return m_index; }
    virtual uint32_t GetQueuedBytes() const { return m_queued_bytes; }
    virtual uint32_t GetQueuedPackets() const { return m_queue.Count(); }
    virtual int GetCachedBytes() const;
    virtual bool Reload(const Group* group, int32_t tick_ms);
    virtual void Flush(uint32_t elapsed_ms);
    virtual bool HasRoom();
    virtual bool CanPushDown(MssgBuf* packet);
    virtual bool CanAccept(MssgBuf* packet);
    virtual bool Push(MssgBuf* packet);
    virtual MssgBuf* Dequeue();
    virtual MssgBuf* PopSegment(bool hold_partial);
    virtual void DispatchToChoppers();
    virtual bool IsEmpty();
    virtual bool HasFullChopper() const { return !m_lists[kFullList].IsEmpty(); }
    virtual void ClearChoppers();
    virtual void ClearAll();
    virtual Chopper* FindChopper(uint16_t key);
    virtual Chopper* GetOrCreateChopper(uint16_t key);
    virtual Dlist<Chopper*>& GetStateList(int state);
    virtual void OnChopperState(Chopper* chopper);
    virtual uint32_t ComputeDepthDemand(int32_t period_ms, int32_t* realtime, uint8_t* flag,
                                        uint8_t* min_level);
    virtual uint32_t ComputeRateDemand(int32_t period_ms, int32_t* realtime, uint8_t* flag,
                                       uint8_t* min_level);
    virtual void ResetPeriod();
    virtual void PrintChoppers(Writable* sink);
    virtual NMSSLStats* GetNmsSlStats() { return &m_nms; }
    void SetDataRate(uint32_t bps);
    void SetDepthQuery(Demand::DepthQueryCallback* query) { m_depth_query = query; }

    // --- unit operations replaced ---
    int32_t Allocate(int32_t offered) override;
    int32_t GetPendingDemand() override { return IsEmpty() ? 0 : 1; }
    ParamSet* GetParams() override { return &m_params; }
    ParamSet* GetStats() override { return &m_stats; }
    void PrintOwnStatus(Writable* sink) override;
    int GetUnitType() override { return kUnitType; }
    void SetUnitBps(int32_t bps) override;
    bool IsCirEligible() override;
    bool IsRtEligible() override { return false; }
    bool IsMirEligible() override { return HoldsData(); }
    const char* GetCommandList() override;
    void Command(Writable* sink, int argc, const char* const* argv) override;

    long GetParam(Param which) const { return m_params.GetWord(which); }
    long GetStat(Stat which) const { return m_stats.GetWord(which); }
    bool IsReliableOnly() const { return m_param_values[kReliableOnly].GetWord() != 0; }
    int32_t GetPersistenceTicks() const { return m_persistence_ticks; }
    GroupQoS::RateCtrl& PpsRate() { return m_pps; }
    int ChopperCount() const { return static_cast<int>(m_choppers.size()); }
    MemberSet& GetLevelTraceSet() { return m_trace_set; }

private:
    enum ListIndex { kIdleList, kPartialList, kFullList, kTimeoutList, kListCount };
    struct ChopperSlot {
        std::unique_ptr<Chopper> chopper;
        Dlist<Chopper*>::Node node;
    };

    // The enums index the value arrays the sets were made over: no range check per count.
    void Count(Stat which) { m_stat_values[which].Increment(); }
    long ParamWord(Param which) const { return m_param_values[which].GetWord(); }
    void Add(Stat which, long by);
    void Set(Stat which, long value);
    bool HoldsData() const;
    void ApplyDepthRule();
    void DropQueued(MssgBuf* packet);
    void UndoTxCount(uint32_t length);
    void CountRejected(Stat reason);
    static int ListOf(int state);
    void LevelTrace(int level_here, int level_core, const char* fmt, ...)
        __attribute__((format(printf, 4, 5)));

    ParamValue m_param_values[kParamCount];
    ParamSet m_params;
    ParamValue m_stat_values[kStatCount];
    ParamSet m_stats;
    MemberSet m_trace_set;
    CallbackRef<Demand::DepthQueryCallback> m_depth_query;
    int32_t m_index;
    Core* m_core;
    PacketIdMgr* m_ids;
    std::unordered_map<uint16_t, ChopperSlot*> m_table;
    std::vector<std::unique_ptr<ChopperSlot>> m_choppers;  // in creation order
    // The slot found last: consecutive packets mostly go to one destination.
    ChopperSlot* m_last_slot = nullptr;
    Dlist<Chopper*> m_lists[kListCount];
    uint32_t m_queued_bytes = 0;
    MssgQueue m_queue;
    uint32_t m_period_released_bytes = 0;
    uint32_t m_period_released_packets = 0;
    GroupQoS::RateCtrl m_pps;
    uint32_t m_period_pushed_bytes = 0;
    uint32_t m_period_overhead_bytes = 0;
    uint32_t m_period_pushed_packets = 0;
    NMSSLStats m_nms;
    int32_t m_persistence_ticks = 0;
    int32_t m_persistence_countdown = 0;
    uint32_t m_held_rate_demand = 0;
    uint32_t m_data_rate = 0;
    bool m_depth_in_ms = false;
};

}  // namespace Distributor
}  // namespace QoS
}  // namespace Corvane
