// `QoS::PullEngine`: shares each transmit opportunity of a remote among its virtual remotes
// (VRs, ids 0 to 255) and the opportunistic-sending manager's messages.
//
// The layer below calls PullDown once per opportunity and gets at most one buffer, taken
// from the first source that gives one, in this order (a pull request's VR is v):
//   1. an active message of the manager, when v is "demand_request_vrid" (or control/SCPC);
//   2. the pushdown queue, when v is the free or the default VR (or control/SCPC);
//   3. VR v's pull layer (with control or SCPC: the GroupQoS allocation over the layers);
//   4. an active message, then the pushdown queue;
//   5. the other VRs in rotation (active layers first, then idle ones), at most
//      "max_num_share_try" of each list, when sharing is allowed;
//   6. the default VR, for a pull naming the free VR;
//   7. an opportunistic message of the manager.
// "Control or SCPC" means SCPC mode is set or "local_qos_control" is not 0. A layer pull
// asks the engine's upper layer with the engine's own copy of the request, in which bytes
// 3-4 name the layer's VR and byte 2 its mesh flag; a mesh layer never sends while request
// bytes 7-8 are 0, a layer with "devoted_inroute_id" only for that inroute. Without
// control, a layer's MIR rate limits what it sends (its credit, lowered by the larger of
// the slot size and the bytes sent); the timeplan can disable sharing.
//
// `QoS::PullLayer` stands for one VR: a GroupQoS unit, child of the engine (the unit of the
// physical remote), active after it delivered, idle after a pull from it came back empty
// (which the re-activation callback is told, so that a VR still holding data comes back).
// Layers are made by Reload (one per "UPSTREAM_VR" group) or SetDefaultVR and deleted
// only by a reload that no longer names their VR, or with the engine.
//
// Between pulls PushDown passes buffers to the lower layer, or, with
// "pushdown_restricted", holds them in the pushdown queue unless their force-to-go flag is
// set. The engine is a demand source: for "demand_request_vrid" it reports the manager's
// active demand. Its tick (every "ctrl_flush_timeout" ms = frame length x
// "flush_frame_factor") refills the layers' rates and computes their data and
// over-the-air rates every "stats_flush_timeout" ms; the rate factor 8000 / tick period
// turns the layers' bit rates into byte credits per tick.
//
// VR ids are signed: the default and free VR ids start at -1, and an id outside 0..255
// never names a layer (SetDefaultVR, ActivateVR, "virtual_remote_id", "vr ID").
//
// Event-loop thread only.
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "config/ParamSet.h"
#include "messages/MssgBuf.h"
#include "net/core/PullRequest.h"
#include "net/core/Protocol.h"
#include "qos/OpportunisticSending.h"
#include "qos/core/DemandScheduler.h"
#include "qos/core/GroupQoSUnit.h"
#include "runtime/Callback.h"
#include "runtime/Timer.h"

namespace Corvane {

class Options;
class Group;
class Writable;

namespace QoS {

class PullEngine;

class PullLayer : public GroupQoS::Unit {
public:
    enum Param : unsigned { kIsMesh, kDevotedInroute, kParamCount };
    enum Stat : unsigned {
        kDataBps,
        kOtaBps,
        kNumPulldown,
        kNumPulldownEmpty,
        kNumCannotPulldown,
        kIsIdle,
        kStatCount
    };

    PullLayer(int32_t vr_id, PullEngine* engine);
    ~PullLayer() override;

    // --- unit operations replaced ---
    // A forced pull from this layer: 0 when nothing came, else the slot size (or the bytes
    // taken when the slot size is 0).
    int32_t Allocate(int32_t offered) override;
    int32_t GetPendingDemand() override { return m_idle ? 0 : 1; }
    ParamSet* GetParams() override { return &m_params; }
    ParamSet* GetStats() override;
    // "%-4d %-9u %-8u %-8u [%-6s]\r\n": VR, pulls, data bps, OTA bps, IDLE/ACTIVE.
    void PrintOwnStatus(Writable* sink) override;
    bool Configure(const Group* group) override;
    bool IsCirEligible() override;
    bool IsRtEligible() override { return false; }
    bool IsMirEligible() override { return true; }
    void RefillRates() override;

    int32_t GetVrId() const { return m_vr_id; }
    bool IsMesh() const { return m_param_values[kIsMesh].GetWord() != 0; }
    long GetDevotedInroute() const { return m_param_values[kDevotedInroute].GetWord(); }
    bool IsIdle() const { return m_idle; }
    long GetStat(Stat which) const { return m_stats.GetWord(which); }
    void ResetStats() { m_stats.Reset(); }

private:
    friend class PullEngine;

    // The tables always span their value arrays: read and counted per pull without the
    // range test of the table.
    void CountStat(Stat which) { m_stat_values[which].Increment(); }

    ParamValue m_param_values[kParamCount];
    ParamSet m_params;
    ParamValue m_stat_values[kStatCount];
    ParamSet m_stats;
    int32_t m_vr_id;
    PullEngine* m_engine;
    bool m_idle = true;
    bool m_on_active = false;  // which of the engine's lists holds m_node
    std::list<PullLayer*>::iterator m_node;
    uint64_t m_ota_bytes = 0;
    uint64_t m_data_bytes = 0;
};

class PullEngine : public GroupQoS::Unit,
                   public Protocol,
                   public Demand::Interface,
                   public Timer::Periodic {
public:
    static constexpr int kMaxVr = 256;
    static constexpr int32_t kNoVr = -1;
    static constexpr int32_t kControlBytes = 1600;
    static constexpr const char* kQueueOwner = "PullDown PushDown Queue";

    enum Param : unsigned {
        kLocalQosControl,
        kDemandRequestVrid,
        kPushdownRestricted,
        kCrossShareEnabled,
        kMaxNumShareTry,
        kCtrlFlushTimeout,
        kStatsFlushTimeout,
        kFlushFrameFactor,
        kParamCount
    };
    enum Stat : unsigned {
        kNumPulldown,
        kNumPushdownDuringPulldown,
        kLatestPushdownDuringPulldownOwner,
        kNumPushdownForceToGo,
        kLatestPushdownForceToGoOwner,
        kNumPushdownUnrestrictedToGo,
        kLatestPushdownUnrestrictedToGoOwner,
        kNumPushdownRestrictedQueued,
        kLatestPushdownRestrictedQueuedOwner,
        kNumPushdownFailed,
        kPushdownQueueDepth,
        kTxUncountableBytes,
        kTxNumActiveMssg,
        kTxNumFromPushdownQueue,
        kTxNumOpportunistic,
        kTxNumWaste,
        kTxNoVridMatch,
        kCtrlFlushCount,
        kStatsFlushCount,
        kSlotSize,
        kDefaultVrid,
        kFreeVrid,
        kShareDisabledByTimeplan,
        kNumNonZeroDemand,
        kLatestNonZeroDemand,
        kStatCount
    };

    explicit PullEngine(OpportunisticSending::Manager* manager);
    ~PullEngine() override;
    PullEngine(const PullEngine&) = delete;
    PullEngine& operator=(const PullEngine&) = delete;

    // Loads "PULL_ENGINE", one pull layer per VR group named with the prefix (layers no
    // longer named are deleted), then the physical group into the engine's own unit. False,
    // with a printed line, on no options, a group without "virtual_remote_id", a layer that
    // cannot be made or reloaded, or a failed physical group; the tick is then not
    // restarted.
    bool Reload(Options* options, const char* vr_prefix, const char* physical_group);

    // --- Protocol ---
    MssgBuf* PullDown(PullRequest* request) override;
    bool PushDown(MssgBuf* buf) override;

    // --- demand source ---
    using GroupQoS::Unit::GetDemand;  // the unit's own loop demand stays reachable
    // The manager's active demand for "demand_request_vrid", 0 for any other VR; nothing is
    // written through the pointers.
    int32_t GetDemand(uint32_t vr_id, uint8_t* flag_a, int32_t* realtime,
                      uint8_t* flag_b) override;

    // --- tick ---
    void OnTimeout(uint32_t now) override { Tick(now); }
    void Tick(uint32_t now);

    // --- setters of the stack manager and the control plane ---
    // The re-activation callback: called with a layer's VR id each time a pull from that
    // layer came back empty and put it on the idle list, so that the owner can put it back
    // (ActivateVR) while the VR still holds data that it could not send now. Null: none.
    using ReactivateCallback = CallbackBuffer1<uint16_t>;
    void SetReactivateCallback(ReactivateCallback* callback) { m_reactivate = callback; }
    void ActivateVR(int32_t vr_id);
    void SetDefaultVR(int32_t vr_id);
    void SetScpcMode() { m_scpc = true; }
    void SetMaxSlots(int32_t bytes);
    void SetSlotSpan(int32_t free_vr_id) { m_free_vr = free_vr_id; }
    void SetShareDisabledByTimeplan(bool disabled) { m_share_disabled = disabled; }
    void SetTickFrames(uint32_t frame_ms);

    // --- unit operations replaced ---
    ParamSet* GetParams() override { return &m_params; }
    ParamSet* GetStats() override;
    void PrintOwnStatus(Writable* sink) override;
    bool HasAvailable() override { return m_taken == nullptr; }
    bool IsWeightedShare() override { return false; }
    int32_t GetUnitBps() override { return m_rate_factor; }
    const char* GetCommandList() override;
    void Command(Writable* sink, int argc, const char* const* argv) override;

    // --- inspection ---
    PullLayer* GetLayer(int32_t vr_id) const;
    const std::list<PullLayer*>& AllLayers() const { return m_all; }
    const std::list<PullLayer*>& ActiveLayers() const { return m_active; }
    const std::list<PullLayer*>& IdleLayers() const { return m_idle; }
    long GetParam(Param which) const { return m_params.GetWord(which); }
    long GetStat(Stat which) const { return m_stats.GetWord(which); }
    int32_t GetSlotSize() const { return m_slot_size; }
    uint32_t GetPushdownDepth() const { return m_pushdown.Count(); }
    bool IsControlOrScpc() const;
    OpportunisticSending::Manager* GetOpManager() const { return m_manager; }

private:
    friend class PullLayer;

    // The tables always span their value arrays: read and counted per pull without the
    // range test of the table.
    long Word(Param which) const { return m_param_values[which].GetWord(); }
    void CountStat(Stat which) { m_stat_values[which].Increment(); }
    // One pull from a layer; whether it gave a buffer.
    bool PullFrom(PullLayer* layer, bool forced);
    void Take(MssgBuf* buf);
    void TakeActiveMessage();
    void TakeFromPushdown();
    void Share(std::list<PullLayer*>& list);
    bool PassDown(MssgBuf* buf);
    void NoteOwner(Stat which, const MssgBuf* buf);
    void MoveToActive(PullLayer* layer);
    void MoveToIdle(PullLayer* layer);
    PullLayer* MakeLayer(int32_t vr_id);
    void DeleteLayer(PullLayer* layer);
    bool ReloadLayers(Options* options, const char* prefix);
    void RestartTick();

    ParamValue m_param_values[kParamCount];
    ParamSet m_params;
    ParamValue m_stat_values[kStatCount];
    ParamSet m_stats;
    OpportunisticSending::Manager* m_manager;
    MssgQueue m_pushdown{kQueueOwner};
    bool m_in_pull = true;  // false while PullDown runs
    int32_t m_rate_factor = 0;
    int32_t m_slot_size = 0;
    int32_t m_default_vr = kNoVr;
    int32_t m_free_vr = kNoVr;
    bool m_share_disabled = false;
    bool m_scpc = false;
    uint32_t m_last_rate_time = 0;
    PullLayer* m_layers[kMaxVr] = {};
    std::list<PullLayer*> m_all;
    std::list<PullLayer*> m_active;
    std::list<PullLayer*> m_idle;
    PullRequest m_request;
    uint32_t m_taken_bytes = 0;
    MssgBuf* m_taken = nullptr;
    PullLayer* m_current = nullptr;
    uint32_t m_frame_ms = 100;
    CallbackRef<ReactivateCallback> m_reactivate;
};

}  // namespace QoS
}  // namespace Corvane
