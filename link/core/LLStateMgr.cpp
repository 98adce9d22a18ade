// The link state manager: tables, timers, template, dispatch to the current state.
#include "link/core/LLStateMgr.h"

#include <cstdint>
#include <cstring>

#include "link/core/LLState.h"
#include "link/core/LinkFrame.h"
#include "runtime/Print.h"

namespace Corvane {

namespace {

const ParamDefinition kParamDefinitions[LLStateMgr::kParamCount] = {
    {"ll_open_active", ParamValue::Integer(1)},
    {"ll_tx_window", ParamValue::Integer(1024)},
    {"ll_rx_window", ParamValue::Integer(1024)},
    {"ll_retransmit_timeout_msec", ParamValue::Integer(4000)},
    {"ll_ack_timeout_msec", ParamValue::Integer(1000)},
    {"ll_disconnect_timeout_msec", ParamValue::Integer(5000)},
    {"ll_srej_retransmit_timeout_msec", ParamValue::Integer(1000)},
    {"ll_srej_send_timeout_msec", ParamValue::Integer(30)},
    {"ll_retransmit_retry_limit", ParamValue::Integer(8)},
    {"ll_rx_window_backoff", ParamValue::Integer(1000)},
    {"ll_max_rx_srej_holes", ParamValue::Integer(10)},
    {"ll_max_consec_srej_count", ParamValue::Integer(4)},
    {"ll_max_oos_track_holes", ParamValue::Integer(10)},
    {"ll_check_nr", ParamValue::Integer(0)},
    {"ll_max_consec_nr_failures", ParamValue::Integer(10)},
    {"network_id", ParamValue::Integer(0)},
};

const ParamDefinition kStatDefinitions[LLStateMgr::kStatCount] = {
    {"CurrentState", ParamValue("")},
    {"Peer_last_acked_I", ParamValue::Integer(0)},
    {"Next_Ns_Tx", ParamValue::Integer(0)},
    {"Next_Ns_Rx", ParamValue::Integer(0)},
    {"UnackedCount", ParamValue::Integer(0)},
    {"OOSCount", ParamValue::Integer(0)},
    {"numRxDISC", ParamValue::Integer(0)},
    {"numTxDISC", ParamValue::Integer(0)},
    {"numRxSABME", ParamValue::Integer(0)},
    {"numTxSABME", ParamValue::Integer(0)},
    {"numRxFRMR", ParamValue::Integer(0)},
    {"numTxFRMR", ParamValue::Integer(0)},
    {"numRxUA", ParamValue::Integer(0)},
    {"numTxUA", ParamValue::Integer(0)},
    {"numRxUI", ParamValue::Integer(0)},
    {"numTxUI", ParamValue::Integer(0)},
    {"numRxDM", ParamValue::Integer(0)},
    {"numTxDM", ParamValue::Integer(0)},
    {"numRxSREJ", ParamValue::Integer(0)},
    {"numTxSREJ", ParamValue::Integer(0)},
    {"numRxRNR", ParamValue::Integer(0)},
    {"numTxRNR", ParamValue::Integer(0)},
    {"numRxRR", ParamValue::Integer(0)},
    {"numTxRR", ParamValue::Integer(0)},
    {"numRxPASSTHRU", ParamValue::Integer(0)},
    {"numTxPASSTHRU", ParamValue::Integer(0)},
    {"numRxIPackets", ParamValue::Integer(0)},
    {"numTxIPackets", ParamValue::Integer(0)},
    {"numRetransmitTimeouts", ParamValue::Integer(0)},
    {"numAckTimeouts", ParamValue::Integer(0)},
    {"numDisconnectTimeouts", ParamValue::Integer(0)},
    {"numSrejRetransmitTimeouts", ParamValue::Integer(0)},
    {"numSrejSendTimeouts", ParamValue::Integer(0)},
    {"numRxOutsideWin", ParamValue::Integer(0)},
    {"numRxOos", ParamValue::Integer(0)},
    {"numNrFailures", ParamValue::Integer(0)},
    {"numRetx", ParamValue::Integer(0)},
    {"numRetxQEmpty", ParamValue::Integer(0)},
    {"numIPacketPeerBusy", ParamValue::Integer(0)},
    {"numIPacketWinFull", ParamValue::Integer(0)},
    {"numRetxForSREJ", ParamValue::Integer(0)},
    {"numTxOp", ParamValue::Integer(0)},
    {"numHolesMade", ParamValue::Integer(0)},
    {"NumHoles", ParamValue::Integer(0)},
    {"aveNumHoles", ParamValue::Integer(0)},
    {"NumSREJRefused", ParamValue::Integer(0)},
    {"numRxUnknownSFrame", ParamValue::Integer(0)},
    {"numRxUnknownUFrame", ParamValue::Integer(0)},
    {"numRxUnknown", ParamValue::Integer(0)},
};

const char* const kTimerNames[LLStateMgr::kTimerCount] = {
    "LL Retransmit", "LL Ack", "LL Disconnect", "LL SREJ Retransmit", "LL SREJ Send",
};

const char kTemplateOwner[] = "llsession";

}  // namespace

LLStateMgr::LLStateMgr(Timer::Manager* timers, LLInterface* owner)
    : m_params(kParamCount, m_param_values, kParamDefinitions),
      m_stats(kStatCount, m_stat_values, kStatDefinitions), m_owner(owner)
{
    m_params.Reset();
    m_stats.Reset();

    using Handler = void (LLStateMgr::*)(unsigned, void*);
    static const Handler kHandlers[kTimerCount] = {
        &LLStateMgr::OnRetransmit,     &LLStateMgr::OnAck,      &LLStateMgr::OnDisconnect,
        &LLStateMgr::OnSrejRetransmit, &LLStateMgr::OnSrejSend,
    };
    for (int t = 0; t < kTimerCount; ++t) {
        m_timers[t].SetName(kTimerNames[t]);
        m_timers[t].SetManager(timers);
        m_timers[t].m_callback = CallbackRef<Timer::TimerCallback>::Adopt(
            new MemberCallback2<LLStateMgr, unsigned, void*>(this, kHandlers[t]));
    }

    m_template = MssgBuf::Allocate(kTemplateOwner, MssgBuf::kDefaultHeadroom);
    if (!m_template) {
        Print("LL Session failed to allocate a local MssgBuf\n");
    } else {
        // The control word (data byte 2) on a 4-byte boundary.
        const uintptr_t control = reinterpret_cast<uintptr_t>(m_template->Data() + 2);
        m_template->m_offset -= static_cast<uint32_t>(control % 4);
        std::memset(m_template->AddTrailer(LinkFrame::kHeaderSize), 0, LinkFrame::kHeaderSize);
        m_template->m_flags |= MssgBuf::kFlagUnreliable;
        LinkFrame::WriteAddress(m_template->Data(), m_hdlc_address);
    }

    m_state = LLState::Closed();
    m_state->Enter(*this);
}

LLStateMgr::~LLStateMgr()
{
    StopAllTimers();
    if (m_template)
        MssgBuf::Release(m_template, kTemplateOwner);
    m_session.unacked.ReleaseAll();
    m_session.rx.Clear();
}

void LLStateMgr::SetHDLCAddress(uint16_t address)
{
    m_hdlc_address = address;
    if (m_template)
        LinkFrame::WriteAddress(m_template->Data(), address);
}

ParamSet& LLStateMgr::RefreshStats()
{
    m_stats.SetValue("CurrentState", ParamValue(m_state->Name()));
    SetStat(kPeerLastAckedI, m_session.va);
    SetStat(kNextNsTx, m_session.vs);
    SetStat(kNextNsRx, m_session.vr);
    SetStat(kUnackedCount, m_session.unacked.Count());
    SetStat(kOOSCount, m_session.rx.CountFrames());
    SetStat(kNumHoles, m_session.rx.HoleCount());
    return m_stats;
}

void LLStateMgr::SetParam(enum Param p, long value)
{
    m_params.SetValue(m_params.GetName(p), ParamValue::Integer(value));
}

void LLStateMgr::SetStat(Stat s, long value)
{
    m_stats.SetValue(m_stats.GetName(s), ParamValue::Integer(value));
}

bool LLStateMgr::ReceiveFrame(MssgBuf* buf)
{
    return m_state->ReceiveFrame(buf, *this);
}
MssgBuf* LLStateMgr::TransmitFrame()
{
    return m_state->TransmitFrame(*this);
}
void LLStateMgr::Open()
{
    m_state->Open(*this);
}
void LLStateMgr::Close()
{
    m_state->Close(*this);
}
void LLStateMgr::Bounce()
{
    m_state->Bounce(*this);
}
void LLStateMgr::Passthru()
{
    m_state->Passthru(*this);
}

void LLStateMgr::ClearPending()
{
    for (bool& flag : m_pending)
        flag = false;
}

void LLStateMgr::StartTimer(TimerId id, long ms, bool restart)
{
    Timer::CallbackTimer& timer = m_timers[id];
    if (timer.IsActive() && !restart)
        return;
    TracePrintf(&m_trace, 6, "LLState(%s) -- Starting timer %s (%d)\n", m_state->Name(),
                timer.GetName(), static_cast<int>(ms));
    timer.Start(ms < 0 ? 0u : static_cast<uint32_t>(ms));
}

void LLStateMgr::StopTimer(TimerId id)
{
    Timer::CallbackTimer& timer = m_timers[id];
    if (!timer.IsActive())
        return;
    timer.Deactivate();
    TracePrintf(&m_trace, 6, "LLState(%s) -- Stopping timer %s\n", m_state->Name(),
                timer.GetName());
}

void LLStateMgr::StopAllTimers()
{
    for (int t = 0; t < kTimerCount; ++t)
        StopTimer(static_cast<TimerId>(t));
}

MssgBuf* LLStateMgr::BuildUFrame(uint8_t type)
{
    if (!m_template)
        return nullptr;
    m_template->Data()[LinkFrame::kControlOffset] = type;
    return m_template->Clone(m_state->Name());
}

MssgBuf* LLStateMgr::CloneTemplate(const char* owner)
{
    return m_template ? m_template->Clone(owner) : nullptr;
}

void LLStateMgr::OnRetransmit(unsigned now, void* data)
{
    m_state->OnRetransmitTimeout(now, data, *this);
}
void LLStateMgr::OnAck(unsigned now, void* data)
{
    m_state->OnAckTimeout(now, data, *this);
}
void LLStateMgr::OnDisconnect(unsigned now, void* data)
{
    m_state->OnDisconnectTimeout(now, data, *this);
}
void LLStateMgr::OnSrejRetransmit(unsigned now, void* data)
{
    m_state->OnSrejRetransmitTimeout(now, data, *this);
}
void LLStateMgr::OnSrejSend(unsigned now, void* data)
{
    m_state->OnSrejSendTimeout(now, data, *this);
}

}  // namespace Corvane
