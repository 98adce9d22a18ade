// LLStateMgr: the reliable link protocol of one Link::Layer. It owns the link's parameters
// (option group "LL") and statistics, the five "LL ..." timers, the pending-frame flags, the
// 6-byte header template with the HDLC address and the session record, and hands every
// received frame and every transmit opportunity to the current state (LLState.h).
//
// The protocol is balanced and HDLC-like: SABME opens a session and UA confirms it, DISC
// closes it, DM answers data outside a session, FRMR aborts after repeated invalid
// acknowledgements, PASSTHRU switches both ends to unnumbered pass-through. Nothing is sent
// on the link's own initiative: the owner calls TransmitFrame when the layer below pulls,
// and pending control frames go before data. Every entry into Closed re-opens the link, so
// it is always trying to reach Established.
//
// The manager is the context handed to every state operation; the state objects are shared
// by all links and keep nothing of their own. Event-loop thread only.
#pragma once

#include <cstdint>

#include "config/ParamSet.h"
#include "link/core/LLInterface.h"
#include "link/core/RangeQueue.h"
#include "link/core/SREJHandler.h"
#include "messages/MssgBuf.h"
#include "runtime/MemberSet.h"
#include "runtime/Timer.h"

namespace Corvane {

class LLState;

class LLStateMgr {
public:
    // Entries of the parameter table, in table order.
    enum Param {
        kOpenActive,
        kTxWindow,
        kRxWindow,
        kRetransmitTimeout,
        kAckTimeout,
        kDisconnectTimeout,
        kSrejRetransmitTimeout,
        kSrejSendTimeout,
        kRetransmitRetryLimit,
        kRxWindowBackoff,
        kMaxRxSrejHoles,
        kMaxConsecSrejCount,
        kMaxOosTrackHoles,
        kCheckNr,
        kMaxConsecNrFailures,
        kNetworkId,
        kParamCount
    };
    // Entries of the statistics table, in table order.
    enum Stat {
        kCurrentState,
        kPeerLastAckedI,
        kNextNsTx,
        kNextNsRx,
        kUnackedCount,
        kOOSCount,
        kRxDISC,
        kTxDISC,
        kRxSABME,
        kTxSABME,
        kRxFRMR,
        kTxFRMR,
        kRxUA,
        kTxUA,
        kRxUI,
        kTxUI,
        kRxDM,
        kTxDM,
        kRxSREJ,
        kTxSREJ,
        kRxRNR,
        kTxRNR,
        kRxRR,
        kTxRR,
        kRxPASSTHRU,
        kTxPASSTHRU,
        kRxIPackets,
        kTxIPackets,
        kRetransmitTimeouts,
        kAckTimeouts,
        kDisconnectTimeouts,
        kSrejRetransmitTimeouts,
        kSrejSendTimeouts,
        kRxOutsideWin,
        kRxOos,
        kNrFailures,
        kRetx,
        kRetxQEmpty,
        kIPacketPeerBusy,
        kIPacketWinFull,
        kRetxForSREJ,
        kTxOp,
        kHolesMade,
        kNumHoles,
        kAveNumHoles,
        kSREJRefused,
        kRxUnknownSFrame,
        kRxUnknownUFrame,
        kRxUnknown,
        kStatCount
    };
    // Frames asked for at the next transmit opportunity.
    enum Pending {
        kPendDM,
        kPendDISC,
        kPendUA,
        kPendPASSTHRU,
        kPendSABME,
        kPendFRMR,
        kPendSREJ,
        kPendRETX,
        kPendRR,
        kPendingCount
    };
    enum TimerId {
        kRetransmitTimer,
        kAckTimer,
        kDisconnectTimer,
        kSrejRetransmitTimer,
        kSrejSendTimer,
        kTimerCount
    };

    // The established session's record.
    struct Session {
        Session() : unacked("LL Unacked Queue") {}
        RangeQueue rx;         // received frames out of sequence and in order, holes
        SREJHandler srej;      // the holes the peer asked for
        MssgQueue unacked;     // I-frames sent and not acknowledged, oldest first
        int nr_failures = 0;   // consecutive invalid N(R)
        int retx_retries = 0;  // retransmit timeouts since V(A) last moved
        int srej_retries = 0;  // SREJ timeouts since the receive side last moved
        uint16_t vr = 0;       // next N(S) expected in order
        uint16_t last_nr_sent = 0;
        uint16_t rx_window = 0;
        uint16_t rr_threshold = 0;
        uint16_t vs = 0;  // next N(S) to assign
        uint16_t va = 0;  // oldest unacknowledged N(S)
        uint16_t tx_window = 0;
        uint16_t tx_edge = 0;  // last N(S) that may be sent
        uint32_t hole_samples = 0;
    };

    // Defaults in both tables, the timers on timers, the header template; then Closed is
    // entered (and at once left for Opening, through the owner's LinkDown).
    LLStateMgr(Timer::Manager* timers, LLInterface* owner);
    // Releases the template and every frame held.
    ~LLStateMgr();
    LLStateMgr(const LLStateMgr&) = delete;
    LLStateMgr& operator=(const LLStateMgr&) = delete;

    // Stores the address and rewrites template bytes 0-1.
    void SetHDLCAddress(uint16_t address);
    uint16_t GetHDLCAddress() const { return m_hdlc_address; }

    // The statistics after writing the snapshot entries.
    ParamSet& RefreshStats();
    ParamSet& Params() { return m_params; }
    ParamSet& Stats() { return m_stats; }
    MemberSet& Trace() { return m_trace; }
    LLInterface* Owner() const { return m_owner; }
    LLState* State() const { return m_state; }
    Session& GetSession() { return m_session; }
    const Session& GetSession() const { return m_session; }

    // The current state's operations.
    bool ReceiveFrame(MssgBuf* buf);
    MssgBuf* TransmitFrame();
    void Open();
    void Close();
    void Bounce();
    void Passthru();

    // --- For the states -------------------------------------------------------------------
    long Param(Param p) const { return m_params.GetWord(p); }
    void SetParam(enum Param p, long value);
    void Count(Stat s) { m_stats.Increment(s); }
    void SetStat(Stat s, long value);
    long GetStat(Stat s) const { return m_stats.GetWord(s); }

    void SetPending(Pending p) { m_pending[p] = true; }
    bool IsPending(Pending p) const { return m_pending[p]; }
    // Clears the flag and tells whether it was set.
    bool TakePending(Pending p)
    {
        if (!m_pending[p])
            return false;
        m_pending[p] = false;
        return true;
    }
    void ClearPending();

    Timer::CallbackTimer& GetTimer(TimerId id) { return m_timers[id]; }
    bool IsRunning(TimerId id) const { return m_timers[id].IsActive(); }
    // Unless the timer runs and restart is false: trace 6, start it for ms.
    void StartTimer(TimerId id, long ms, bool restart);
    // When it runs: stop it, trace 6.
    void StopTimer(TimerId id);
    void StopAllTimers();

    // Sets template byte 2 to type and returns a clone of the template (owner: the current
    // state's name), or null without a template.
    MssgBuf* BuildUFrame(uint8_t type);
    // A clone of the template with owner, or null.
    MssgBuf* CloneTemplate(const char* owner);
    bool HasTemplate() const { return m_template != nullptr; }

    int disc_retries = 0;

private:
    friend class LLState;
    void OnRetransmit(unsigned now, void* data);
    void OnAck(unsigned now, void* data);
    void OnDisconnect(unsigned now, void* data);
    void OnSrejRetransmit(unsigned now, void* data);
    void OnSrejSend(unsigned now, void* data);

    ParamValue m_param_values[kParamCount];
    ParamValue m_stat_values[kStatCount];
    ParamSet m_params;
    ParamSet m_stats;
    LLInterface* m_owner;
    LLState* m_state = nullptr;
    MemberSet m_trace;
    Timer::CallbackTimer m_timers[kTimerCount];
    uint16_t m_hdlc_address = 0;
    MssgBuf* m_template = nullptr;
    bool m_pending[kPendingCount] = {};
    Session m_session;
};

}  // namespace Corvane
