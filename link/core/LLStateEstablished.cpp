// The established session: numbered data, acknowledgement, retransmission, selective reject.
#include "link/core/LLStateEstablished.h"

#include "link/core/LinkFrame.h"

namespace Corvane {

using M = LLStateMgr;

namespace {
constexpr long kMaxWindow = 16383;
const char kSrejOwner[] = "Multirange SREJ";

long Clamp(long value, long low, long high)
{
    return value < low ? low : (value > high ? high : value);
}
}  // namespace

uint16_t LLStateEstablished::TxWindow(const LLStateMgr& ctx)
{
    return static_cast<uint16_t>(Clamp(ctx.Param(M::kTxWindow), 1, kMaxWindow));
}
uint16_t LLStateEstablished::RxWindow(const LLStateMgr& ctx)
{
    return static_cast<uint16_t>(Clamp(ctx.Param(M::kRxWindow), 1, kMaxWindow));
}
uint32_t LLStateEstablished::RxSrejHoles(const LLStateMgr& ctx)
{
    return static_cast<uint32_t>(Clamp(ctx.Param(M::kMaxRxSrejHoles), 1, 0x7FFFFFFF));
}
uint32_t LLStateEstablished::OosTrackHoles(const LLStateMgr& ctx)
{
    return static_cast<uint32_t>(Clamp(ctx.Param(M::kMaxOosTrackHoles), 1, 0x7FFFFFFF));
}

void LLStateEstablished::Enter(LLStateMgr& ctx)
{
    M::Session& s = ctx.GetSession();
    ctx.ClearPending();
    const uint16_t rx_window = RxWindow(ctx);
    if (ctx.Param(M::kRxWindowBackoff) >= rx_window)
        ctx.SetParam(M::kRxWindowBackoff, rx_window - 1);

    s.srej.Init(RxSrejHoles(ctx), TxWindow(ctx), LinkFrame::kSeqMask,
                static_cast<uint32_t>(Clamp(ctx.Param(M::kMaxConsecSrejCount), 0, 0x7FFFFFFF)));
    s.rx.Init(OosTrackHoles(ctx), rx_window, LinkFrame::kSeqMask);
    s.srej.Clear();
    s.unacked.ReleaseAll();

    s.rx_window = rx_window;
    s.tx_window = TxWindow(ctx);
    s.rr_threshold = Seq::Sub(s.rx_window, static_cast<uint32_t>(ctx.Param(M::kRxWindowBackoff)));
    s.tx_edge = Seq::Sub(s.tx_window, 1);
    s.vr = s.vs = s.va = s.last_nr_sent = 0;
    s.nr_failures = s.retx_retries = s.srej_retries = 0;
    s.hole_samples = 0;
    ctx.SetStat(M::kHolesMade, 0);
    ctx.SetStat(M::kAveNumHoles, 0);
    ctx.Owner()->LinkUp();
}

void LLStateEstablished::ReloadParams(LLStateMgr& ctx)
{
    TracePrintf(&ctx.Trace(), 3, "LLState(%s): Reloading params\n", Name());
    const M::Session& s = ctx.GetSession();
    const bool tx_changed = s.tx_window != TxWindow(ctx) || s.srej.Capacity() != RxSrejHoles(ctx);
    const bool rx_changed = s.rx_window != RxWindow(ctx) || s.rx.Capacity() != OosTrackHoles(ctx);
    if (tx_changed || rx_changed) {
        TracePrintf(&ctx.Trace(), 0, "LLState(%s): Param change requires session restart (%d/%d)\n",
                    Name(), tx_changed, rx_changed);
        Bounce(ctx);
    }
}

// --- Transmit ------------------------------------------------------------------------------

MssgBuf* LLStateEstablished::Transmit(LLStateMgr& ctx)
{
    M::Session& s = ctx.GetSession();
    MssgBuf* buf;
    if (Seq::Within(s.vs, s.va, s.tx_edge)) {
        buf = ctx.Owner()->PullAny();
    } else {
        ctx.Count(M::kIPacketWinFull);
        buf = ctx.Owner()->PullUnreliable();
        TracePrintf(&ctx.Trace(), 2, "Tx Window full -- requested unreliable, got %p\n",
                    static_cast<void*>(buf));
        if (buf)
            MarkUnreliable(ctx, buf);
    }
    if (!buf)
        return nullptr;

    if (buf->m_flags & MssgBuf::kFlagUnreliable) {
        if (!PrependHeader(ctx, buf, uint32_t{LinkFrame::kUI} << 24))
            return nullptr;
        ctx.Count(M::kTxUI);
        return buf;
    }
    if (!PrependHeader(ctx, buf, 0))
        return nullptr;
    buf->m_ll_ns = s.vs;
    LinkFrame::SetNs(buf->Data() + LinkFrame::kControlOffset, s.vs);
    s.unacked.Append(buf);
    s.vs = Seq::Add(s.vs, 1);
    ctx.Count(M::kTxIPackets);
    ctx.StartTimer(M::kRetransmitTimer, ctx.Param(M::kRetransmitTimeout), false);
    return buf->Clone(Name());
}

MssgBuf* LLStateEstablished::BuildSrej(LLStateMgr& ctx)
{
    const RangeQueue& rx = ctx.GetSession().rx;
    MssgBuf* frame = ctx.CloneTemplate(kSrejOwner);
    if (!frame)
        return nullptr;
    // As many holes as fit behind the header: 5 bytes each and the 5-byte terminator.
    // The frame grows by 5H + 1 bytes for H holes.
    const uint32_t tailroom = frame->Tailroom();
    const uint32_t room = tailroom > 0 ? (tailroom - 1) / LinkFrame::kSrejRecordSize : 0;
    if (room == 0) {
        MssgBuf::Release(frame, kSrejOwner);
        return nullptr;
    }
    uint32_t holes = rx.HoleCount();
    if (holes > room)
        holes = room;
    uint8_t* bytes = frame->Data();
    frame->AddTrailer(LinkFrame::kSrejRecordSize * (holes + 1) - 4);
    TracePrintf(&ctx.Trace(), 8, "LLState(%s)::Creating SREJ, %u holes\n", Name(), holes);
    for (uint32_t k = 0; k < holes; ++k) {
        const RangeQueue::Entry& hole = rx.Hole(k);
        const uint32_t n = Seq::Sub(hole.end, hole.start);
        TracePrintf(&ctx.Trace(), 8, "\t hole %u, seq %u\n", k, hole.revision);
        TracePrintf(&ctx.Trace(), 8, "\t   %u+%u\n", hole.start, n);
        LinkFrame::WriteSrejRecord(
            bytes + LinkFrame::kControlOffset + k * LinkFrame::kSrejRecordSize,
            static_cast<uint16_t>(hole.start), static_cast<uint16_t>(n), hole.revision);
    }
    LinkFrame::WriteSrejEnd(bytes + LinkFrame::kControlOffset + holes * LinkFrame::kSrejRecordSize);
    return frame;
}

MssgBuf* LLStateEstablished::BuildFrame(LLStateMgr& ctx)
{
    M::Session& s = ctx.GetSession();
    if (ctx.TakePending(M::kPendPASSTHRU))
        return SendPassthru(ctx);
    if (ctx.TakePending(M::kPendFRMR)) {
        MssgBuf* frame = UFrame(ctx, LinkFrame::kFRMR, M::kTxFRMR);
        ChangeState(ctx, Closing(), "FRMR sent");
        ctx.StartTimer(M::kDisconnectTimer, ctx.Param(M::kDisconnectTimeout), false);
        return frame;
    }

    MssgBuf* frame = nullptr;
    if (ctx.TakePending(M::kPendSREJ) && s.rx.HasHoles()) {
        frame = BuildSrej(ctx);
        if (frame) {
            ctx.Count(M::kTxSREJ);
            ctx.StartTimer(M::kSrejRetransmitTimer, ctx.Param(M::kSrejRetransmitTimeout), false);
            if (ctx.TakePending(M::kPendRR))
                TracePrintf(&ctx.Trace(), 5, "Cancel ACK flag due to SREJ transmission\n");
        }
    }
    if (!frame) {
        if (MssgBuf* resend = s.srej.GetNextMssgToRetx(s.unacked, s.vs)) {
            TracePrintf(&ctx.Trace(), 8, "m_srej_handler.GetNextMssgToRetx returns %p, seq=%u\n",
                        static_cast<void*>(resend), resend->m_ll_ns);
            frame = resend->Clone(Name());
            ctx.Count(M::kRetxForSREJ);
            ctx.StartTimer(M::kRetransmitTimer, ctx.Param(M::kRetransmitTimeout), false);
        }
    }
    if (!frame && ctx.TakePending(M::kPendRETX)) {
        if (MssgBuf* oldest = s.unacked.Oldest()) {
            frame = oldest->Clone(Name());
            ctx.Count(M::kRetx);
            ctx.StartTimer(M::kRetransmitTimer, ctx.Param(M::kRetransmitTimeout), false);
        } else {
            ctx.Count(M::kRetxQEmpty);
            TracePrintf(&ctx.Trace(), 1, "RETX flag set, but RETX queue empty\n");
        }
    }
    if (!frame)
        frame = Transmit(ctx);
    if (!frame && ctx.TakePending(M::kPendRR)) {
        frame = ctx.CloneTemplate(Name());
        if (frame) {
            WriteU32BE(frame->Data() + LinkFrame::kControlOffset, uint32_t{LinkFrame::kRR} << 24);
            ctx.Count(M::kTxRR);
        }
    }
    if (!frame || frame->m_length < LinkFrame::kHeaderSize)
        return frame;

    // Every I, S and UI frame carries the acknowledgement.
    uint8_t* control = frame->Data() + LinkFrame::kControlOffset;
    if (control[0] < LinkFrame::kUI || LinkFrame::UType(control[0]) == LinkFrame::kUI) {
        ctx.StopTimer(M::kAckTimer);
        LinkFrame::SetNr(control, s.vr);
        s.last_nr_sent = s.vr;
        s.rr_threshold = Seq::Add(s.vr, s.rx_window - ctx.Param(M::kRxWindowBackoff));
    }
    return frame;
}

// --- Receive -------------------------------------------------------------------------------

bool LLStateEstablished::ValidateNr(const uint8_t* frame, LLStateMgr& ctx)
{
    M::Session& s = ctx.GetSession();
    const uint16_t nr = LinkFrame::GetNr(frame + LinkFrame::kControlOffset);
    if (!Seq::Within(nr, s.va, s.vs)) {
        if (!ctx.Param(M::kCheckNr))
            return true;
        TracePrintf(&ctx.Trace(), 2, "ValidateNr() failed (%d|%d|%d)\n", s.va, nr, s.vs);
        ctx.Count(M::kNrFailures);
        if (++s.nr_failures < ctx.Param(M::kMaxConsecNrFailures))
            return true;
        TracePrintf(&ctx.Trace(), 3, "Consecutive Nr failure limit (%d) exceeded\n",
                    static_cast<int>(ctx.Param(M::kMaxConsecNrFailures)));
        ctx.SetPending(M::kPendFRMR);
        return false;
    }

    s.nr_failures = 0;
    s.srej.AdvanceVa(nr);
    if (nr != s.va) {
        while (MssgBuf* front = s.unacked.Oldest()) {
            if (front->m_ll_ns == nr)
                break;
            TracePrintf(&ctx.Trace(), 9, "Nr %d releasing frame Ns %d\n", nr,
                        static_cast<int>(front->m_ll_ns));
            s.unacked.Remove(front);
            MssgBuf::Release(front, Name());
        }
        s.va = nr;
        s.tx_edge = Seq::Add(nr, s.tx_window - 1);
        s.retx_retries = 0;
        if (s.unacked.IsEmpty())
            ctx.StopTimer(M::kRetransmitTimer);
        else
            ctx.StartTimer(M::kRetransmitTimer, ctx.Param(M::kRetransmitTimeout), true);
    }
    return true;
}

bool LLStateEstablished::HandleIFrame(MssgBuf* buf, const uint8_t* frame, LLStateMgr& ctx)
{
    M::Session& s = ctx.GetSession();
    ctx.Count(M::kRxIPackets);
    if (!ValidateNr(frame, ctx))
        return false;

    const uint16_t ns = LinkFrame::GetNs(frame + LinkFrame::kControlOffset);
    if (!Seq::Within(ns, s.last_nr_sent, s.rr_threshold) &&
        !ctx.IsRunning(M::kSrejRetransmitTimer) && !ctx.IsRunning(M::kSrejSendTimer) &&
        !ctx.IsPending(M::kPendSREJ)) {
        if (!ctx.IsPending(M::kPendRR)) {
            TracePrintf(&ctx.Trace(), 5,
                        "LLState(%s) -- Need send RR becase Rx Window exceeded (%d/%d/%d)\n",
                        Name(), s.last_nr_sent, ns, s.rr_threshold);
            ctx.SetPending(M::kPendRR);
        }
        ctx.Owner()->Notify();
    }

    const RangeQueue::Result result = s.rx.Insert(ns, buf);
    TracePrintf(&ctx.Trace(), 5, "Result of OOS Queue Insert -- %s\n",
                RangeQueue::ResultName(result));
    switch (result) {
    case RangeQueue::IN_ORDER_ADVANCE:
        DeliverInOrder(ctx);
        break;
    case RangeQueue::IN_ORDER:
        if (!ctx.IsRunning(M::kSrejRetransmitTimer))
            ctx.StartTimer(M::kSrejSendTimer, ctx.Param(M::kSrejSendTimeout), false);
        break;
    case RangeQueue::SPLIT_HOLE:
    case RangeQueue::MADE_NEWHOLE:
        ctx.Count(M::kHolesMade);
        // fall through
    case RangeQueue::COMPLETED_HOLE:
    case RangeQueue::FILLING_HOLE:
        s.srej_retries = 0;
        ctx.StopTimer(M::kSrejRetransmitTimer);
        ctx.StartTimer(M::kSrejSendTimer, ctx.Param(M::kSrejSendTimeout), false);
        break;
    case RangeQueue::JUMBLE_PILE:
    case RangeQueue::DUPLICATE_REFUSED:
    case RangeQueue::OUT_OF_WINDOW:
        break;
    }

    const uint32_t holes = s.rx.HoleCount();
    ctx.SetStat(M::kNumHoles, holes);
    if (s.hole_samples <= 0x7FFFFFFE) {
        const uint64_t average = static_cast<uint64_t>(ctx.GetStat(M::kAveNumHoles));
        ctx.SetStat(M::kAveNumHoles,
                    static_cast<long>((average * s.hole_samples + holes) / (s.hole_samples + 1)));
        ++s.hole_samples;
    }
    return true;
}

void LLStateEstablished::DeliverInOrder(LLStateMgr& ctx)
{
    M::Session& s = ctx.GetSession();
    ctx.StartTimer(M::kAckTimer, ctx.Param(M::kAckTimeout), false);
    while (MssgBuf* buf = s.rx.PopInOrder()) {
        s.vr = Seq::Add(buf->m_ll_ns, 1);
        buf->RemoveHeader(LinkFrame::kHeaderSize);
        ctx.Owner()->Deliver(buf);
    }
    s.srej_retries = 0;
    ctx.StopTimer(M::kSrejRetransmitTimer);
    if (s.rx.HasHoles())
        ctx.StartTimer(M::kSrejSendTimer, ctx.Param(M::kSrejSendTimeout), false);
}

void LLStateEstablished::HandleSREJ(MssgBuf* buf, LLStateMgr& ctx)
{
    M::Session& s = ctx.GetSession();
    ctx.Owner()->Notify();
    // An SREJ whose N(R) lies outside [V(A), V(S)] is older than an acknowledgement already
    // taken (or bogus): its holes name frames released or never sent, and serving it would
    // drop the holes of the current request.
    const uint16_t nr = LinkFrame::GetNr(buf->Data() + LinkFrame::kControlOffset);
    if (!Seq::Within(nr, s.va, s.vs)) {
        TracePrintf(&ctx.Trace(), 2, "LLState(%s) -- SREJ refused: N(R) %u outside %u-%u\n", Name(),
                    nr, s.va, s.vs);
        ctx.Count(M::kSREJRefused);
        return;
    }
    if (!s.srej.ProcessV2Srej(buf->Data(), buf->m_length, s.vs)) {
        TracePrintf(&ctx.Trace(), 2, "LLState(%s) -- SREJ refused: %s\n", Name(),
                    s.srej.LastError());
        ctx.Count(M::kSREJRefused);
        return;
    }
    if (ctx.Trace().IsEmpty())
        return;
    TracePrintf(&ctx.Trace(), 8, "LL Recv'd SREJ. %u holes. %u is active hole\n",
                s.srej.HoleCount(), s.srej.Current());
    for (uint32_t k = 0; k < s.srej.HoleCount(); ++k) {
        const SREJHandler::Record& record = s.srej.GetRecord(k);
        TracePrintf(&ctx.Trace(), 8, "\t hole %u, seq=%u (%s)\n", k, record.tag,
                    record.done ? "done" : "not done");
        TracePrintf(&ctx.Trace(), 8, "\t      %u-%u\n", record.start, record.end);
    }
}

void LLStateEstablished::HandleDISC(LLStateMgr& ctx)
{
    ctx.SetPending(M::kPendUA);
    ChangeState(ctx, Closing(), "DISC received");
}

void LLStateEstablished::HandleFRMR(LLStateMgr& ctx)
{
    ctx.SetPending(M::kPendUA);
    ChangeState(ctx, Closing(), "FRMR received");
}

void LLStateEstablished::HandleDM(LLStateMgr& ctx)
{
    ChangeState(ctx, Closed(), "DM received");
}

void LLStateEstablished::HandleSABME(LLStateMgr& ctx)
{
    ChangeState(ctx, Closed(), "SABME received");
}

// --- Timers --------------------------------------------------------------------------------

void LLStateEstablished::OnRetransmitTimeout(unsigned, void*, LLStateMgr& ctx)
{
    M::Session& s = ctx.GetSession();
    ctx.Count(M::kRetransmitTimeouts);
    ++s.retx_retries;
    TracePrintf(&ctx.Trace(), 5, "LLState(%s) -- retransmit timer expired (%d)\n", Name(),
                s.retx_retries);
    if (s.retx_retries < ctx.Param(M::kRetransmitRetryLimit)) {
        if (!s.unacked.IsEmpty()) {
            TracePrintf(&ctx.Trace(), 7, "LLState(%s) -- unacked queue size %d\n", Name(),
                        static_cast<int>(s.unacked.Count()));
            ctx.SetPending(M::kPendRETX);
        } else {
            TracePrintf(&ctx.Trace(), 6, "LLState(%s) -- retransmit timer expired, nothing to do\n",
                        Name());
        }
        return;
    }
    ctx.SetPending(M::kPendDISC);
    ChangeState(ctx, Closing(), "I frame retransmit limit reached");
}

void LLStateEstablished::OnSrejRetransmitTimeout(unsigned, void*, LLStateMgr& ctx)
{
    M::Session& s = ctx.GetSession();
    ctx.Count(M::kSrejRetransmitTimeouts);
    ++s.srej_retries;
    TracePrintf(&ctx.Trace(), 5, "LLState(%s) -- SREJ retransmit timer expired (%d)\n", Name(),
                s.srej_retries);
    if (s.srej_retries < ctx.Param(M::kRetransmitRetryLimit)) {
        if (s.rx.HasHoles())
            ctx.SetPending(M::kPendSREJ);
        else
            TracePrintf(&ctx.Trace(), 6,
                        "LLState(%s) -- SREJ retransmit timer expired, nothing to do\n", Name());
        return;
    }
    ctx.SetPending(M::kPendDISC);
    ChangeState(ctx, Closing(), "SREJ retransmit limit reached");
}

void LLStateEstablished::OnSrejSendTimeout(unsigned, void*, LLStateMgr& ctx)
{
    ctx.Count(M::kSrejSendTimeouts);
    if (ctx.GetSession().rx.HasHoles())
        ctx.SetPending(M::kPendSREJ);
    else
        TracePrintf(&ctx.Trace(), 9, "LLState(%s) -- SREJ send timer expired, no need for SREJ\n",
                    Name());
}

void LLStateEstablished::OnAckTimeout(unsigned, void*, LLStateMgr& ctx)
{
    TracePrintf(&ctx.Trace(), 6, "LLState(%s) -- Ack timer expired\n", Name());
    ctx.Count(M::kAckTimeouts);
    ctx.SetPending(M::kPendRR);
}

}  // namespace Corvane
