// `SLStatsReporter`: sends the statistics of every service level of every QoS distributor
// of the remote to the NMS as one service-level statistics message, in pieces that fit
// the transmit opportunities.
//
// A report cycle: the fast timer ("fastest_sl_stats_report_interval_sec") builds the report
// and offers it for opportunistic sending (room that user traffic leaves); the slow timer
// (the slowest interval less the fastest, 1 s when they are equal) asks for active sending
// (pieces taken ahead of user traffic and counted in the remote's demand); the grace timer
// ("slowest_grace_period_timeout" ms) sends what is left as NRD report datagrams
// (SendNrdReport). Whenever the last piece leaves, the cycle starts over at the fast timer.
// Reporting is off by default ("sl_stats_report_enabled"); the timers run regardless and
// each expiry checks it.
//
// Each piece that the opportunistic-sending manager asks for (CreateMessage) is encoded
// into a buffer behind the NMS link header; it goes out in the clear (TRANSEC bypass flag)
// until SetTransecUp(true). While pieces remain the reporter asks to be served again.
//
// The report holds the distributors' own service-level records, so the sources must not
// be deleted while listed: ClearSources (called whenever the distributors are rebound)
// also drops a pending report. At grace expiry the sending ends at the first send that
// takes nothing (no NRD destination) or fails; "num_nms_report" counts the sends that took
// a piece.
//
// Event-loop thread only.
#pragma once

#include <cstdint>
#include <list>

#include "config/ParamSet.h"
#include "messages/ServiceLevelStatsMsg.h"
#include "qos/OpportunisticSending.h"
#include "runtime/Timer.h"

namespace Corvane {

class Group;

namespace QoS {
namespace Distributor {
class Core;
}
}  // namespace QoS

class SLStatsReporter : public OpportunisticSending::NmsProxy {
public:
    static constexpr const char* kName = "SL_STATS_REPORTER";
    static constexpr uint32_t kHeadroom = 128;

    enum Param : unsigned {
        kEnabled,
        kOpportunistic,
        kFastestSec,
        kSlowestSec,
        kGraceMs,
        kParamCount
    };
    enum Stat : unsigned {
        kNumOpportunistic,
        kNumActiveSending,
        kNumNmsReport,
        kFailMssgBuf,
        kFailEncode,
        kFailSetLength,
        kFailProxy,
        kStatCount
    };

    SLStatsReporter(OpportunisticSending::Manager* manager, Timer::Manager* timers);
    ~SLStatsReporter() override;

    // Parameters from the group (defaults without one), the timers stopped, the cycle
    // restarted at the fast timer. A pending report stays pending. True.
    bool Reload(const Group* group);
    // Ignores null and a distributor already listed.
    void AddSource(QoS::Distributor::Core* source);
    // Empties the list and drops a pending report, whose records belong to the sources.
    void ClearSources();

    // --- requester ---
    ParamSet* GetParams() override { return &m_params; }
    ParamSet* GetStats() override { return &m_stats; }
    MssgBuf* CreateMessage(int32_t room) override;
    // The pieces still to send at that room (1 when the room holds no entry).
    int GetDemand(int32_t room) override;

    bool IsPending() const { return m_pending != nullptr; }
    long GetStat(Stat which) const { return m_stats.GetWord(which); }
    long GetParam(Param which) const { return m_params.GetWord(which); }
    const ServiceLevelStatsMsg& Message() const { return m_message; }
    const std::list<QoS::Distributor::Core*>& Sources() const { return m_sources; }
    bool IsFastRunning() const { return m_fast.IsActive(); }
    bool IsSlowRunning() const { return m_slow.IsActive(); }
    bool IsGraceRunning() const { return m_grace.IsActive(); }

private:
    class ReportTimer : public Timer::Oneshot {
    public:
        ReportTimer(const char* name, SLStatsReporter* owner, void (SLStatsReporter::*expiry)())
            : Oneshot(name), m_owner(owner), m_expiry(expiry)
        {}
        void OnTimeout(uint32_t) override { (m_owner->*m_expiry)(); }

    private:
        SLStatsReporter* m_owner;
        void (SLStatsReporter::*m_expiry)();
    };

    bool IsEnabled() const { return m_params.GetWord(kEnabled) != 0; }
    void StartFast();
    void OnFast();
    void OnSlow();
    void OnGrace();
    void Build();
    void Drop();
    // Encoded bytes still in the message: what a send must shrink.
    uint32_t Remaining() const;

    ParamValue m_param_values[kParamCount];
    ParamSet m_params;
    ParamValue m_stat_values[kStatCount];
    ParamSet m_stats;
    ServiceLevelStatsMsg m_message;
    NMSRemoteSLStats m_record;
    ReportTimer m_fast;
    ReportTimer m_slow;
    ReportTimer m_grace;
    std::list<QoS::Distributor::Core*> m_sources;
    ServiceLevelStatsMsg* m_pending = nullptr;
};

}  // namespace Corvane
