// RemoteStatsCollector: the remote's status reports to the NMS. Every collection period the
// report (NmsNRDRemoteStatusMsg, filled from a RemoteStatusSource) first waits for spare
// room on the satellite link ("opportunistic", opportunistic_grace_period ms), then asks
// for room of its own ("active", active_grace_period ms), riding the out-of-band channel
// behind the NMS proxy header when the opportunistic-sending manager takes it; when neither
// happens it leaves as a UDP datagram through the NRD report sender (num_nms_report). With
// opportunistic_sending 0 the StatsTimer part sends every report as a datagram through its
// callback (SendUdpReport).
//
// [NMS] keys: timeout, is_nms_managed (StatsTimer), opportunistic_sending (1),
// collect_timeout (informative, set to the period), opportunistic_grace_period (1000),
// active_grace_period (1000).
//
// Event-loop thread only.
#pragma once

#include <cstdint>

#include "config/ParamSet.h"
#include "messages/NmsNRDRemoteStatusMsg.h"
#include "mgmt/stats/RemoteStatusSource.h"
#include "mgmt/stats/StatsTimer.h"
#include "qos/OpportunisticSending.h"

namespace Corvane {

class RemoteStatsCollector : public StatsTimer, public OpportunisticSending::NmsProxy {
public:
    enum Param {
        kOpportunisticSending,
        kCollectTimeout,
        kOpportunisticGrace,
        kActiveGrace,
        kParamCount
    };
    enum Counter {
        kNumOpportunistic,
        kNumActiveSending,
        kNumNmsReport,
        kFailMssgBuf,
        kFailEncode,
        kFailSetLength,
        kFailProxy,
        kCounterCount
    };

    // The source is not owned (null: every value 0).
    RemoteStatsCollector(SorvikStackMgr* stack, OpportunisticSending::Manager* manager,
                         RemoteStatusSource* source);
    ~RemoteStatsCollector() override;

    bool Reload(const Group* group) override;

    ParamSet* GetParams() override { return &m_params; }
    ParamSet* GetStats() override { return &m_counters; }
    MssgBuf* CreateMessage(int32_t room) override;
    int GetDemand(int32_t) override { return 1; }

    // Fills the message from the source at the tick (the console lines when "rmtstat" is on).
    static void Collect(RemoteStatusSource* source, uint32_t tick, NmsNRDRemoteStatusMsg* message);
    // The StatsTimer callback: a fresh report as an NRD datagram ("Invalid Stack Manager
    // Reference in Collect Stats\n" for a null manager).
    void SendUdpReport(SorvikStackMgr* manager, uint32_t tick);

    bool IsPending() const { return m_pending != nullptr; }
    long Count(Counter counter) const { return m_counters.GetWord(counter); }
    const NmsNRDRemoteStatusMsg& GetMessage() const { return m_message; }

private:
    class CollectTimer : public Timer::Periodic {
    public:
        explicit CollectTimer(RemoteStatsCollector* owner)
            : Periodic("RemoteStatsCollector"), m_owner(owner) {}
        void OnTimeout(uint32_t now) override { m_owner->OnCollect(now); }

    private:
        RemoteStatsCollector* m_owner;
    };
    class GraceTimer : public Timer::Oneshot {
    public:
        GraceTimer(const char* name, RemoteStatsCollector* owner, bool active)
            : Oneshot(name), m_owner(owner), m_active(active) {}
        void OnTimeout(uint32_t) override { m_owner->OnGrace(m_active); }

    private:
        RemoteStatsCollector* m_owner;
        bool m_active;
    };

    void OnCollect(uint32_t now);
    void OnGrace(bool active);
    MssgBuf* Build();
    void StopAll();

    RemoteStatusSource* m_source;
    ParamValue m_param_values[kParamCount];
    ParamSet m_params;
    ParamValue m_counter_values[kCounterCount];
    ParamSet m_counters;
    CollectTimer m_collect;
    GraceTimer m_opportunistic_grace;
    GraceTimer m_active_grace;
    NmsNRDRemoteStatusMsg m_message;
    NmsNRDRemoteStatusMsg* m_pending = nullptr;
};

}  // namespace Corvane
