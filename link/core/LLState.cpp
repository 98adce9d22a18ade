// The link states' default handling, and Closed, Opening, Closing and Passthru.
#include "link/core/LLState.h"

#include "link/core/LLStateEstablished.h"
#include "link/core/LinkFrame.h"

namespace Corvane {

using M = LLStateMgr;

namespace {
const char kSFrameOwner[] = "LLState::HandleSFrame";
}  // namespace

// --- Instances -----------------------------------------------------------------------------

namespace {
// One instance per state class, made on first use and never freed.
template <class State>
LLState* SharedInstance()
{
    static LLState* const state = new State;
    return state;
}
}  // namespace

LLState* LLState::Closed()
{
    return SharedInstance<LLStateClosed>();
}
LLState* LLState::Opening()
{
    return SharedInstance<LLStateOpening>();
}
LLState* LLState::Established()
{
    return SharedInstance<LLStateEstablished>();
}
LLState* LLState::Closing()
{
    return SharedInstance<LLStateClosing>();
}
LLState* LLState::PassthruState()
{
    return SharedInstance<LLStatePassthru>();
}

// --- Base ----------------------------------------------------------------------------------

void LLState::ChangeState(LLStateMgr& ctx, LLState* next, const char* reason)
{
    if (!next) {
        TracePrintf(&ctx.Trace(), 0, "Invalid transition to NULL state from state %s (%s)\n",
                    Name(), reason);
        return;
    }
    LLState* current = ctx.m_state;
    if (next == current) {
        TracePrintf(&ctx.Trace(), 2, "Invalid transition to same state - %s (%s)\n", next->Name(),
                    reason);
        return;
    }
    TracePrintf(&ctx.Trace(), 3, "LL state change from %s to %s (%s)\n", current->Name(),
                next->Name(), reason);
    current->Exit(ctx);
    ctx.m_state = next;
    next->Enter(ctx);
}

void LLState::Enter(LLStateMgr&) {}

void LLState::Exit(LLStateMgr& ctx)
{
    ctx.StopAllTimers();
}

void LLState::Open(LLStateMgr& ctx)
{
    TracePrintf(&ctx.Trace(), 3, "LLState(%s) - Unexpected Open issued, ignoring\n", Name());
}

void LLState::Close(LLStateMgr& ctx)
{
    ChangeState(ctx, Closed(), "Close command issued");
}

void LLState::Bounce(LLStateMgr& ctx)
{
    ctx.SetPending(M::kPendDISC);
    ChangeState(ctx, Closing(), "Bounce command issued");
}

void LLState::Passthru(LLStateMgr& ctx)
{
    TracePrintf(&ctx.Trace(), 3, "LLState(%s) - Passthru command issued\n", Name());
    ctx.SetPending(M::kPendPASSTHRU);
}

bool LLState::ReceiveFrame(MssgBuf* buf, LLStateMgr& ctx)
{
    if (buf->m_length < LinkFrame::kHeaderSize) {
        // No whole control word to dispatch on.
        ctx.Count(M::kRxUnknown);
        TracePrintf(&ctx.Trace(), 0, "LLState(%s) - Frame too short (%u bytes)\n", Name(),
                    buf->m_length);
        return false;
    }
    const uint8_t* frame = buf->Data();
    const uint8_t* control = frame + LinkFrame::kControlOffset;
    if (!ctx.Trace().IsEmpty()) {
        TracePrintf(&ctx.Trace(), 4, "LL RX %-8s len=%-5d Ns=%-5d Nr=%-5d\n",
                    LinkFrame::FrameName(ReadU32BE(control)),
                    static_cast<int>(buf->m_length - LinkFrame::kHeaderSize),
                    LinkFrame::GetNs(control), LinkFrame::GetNr(control));
    }
    const uint8_t first = control[0];
    if (LinkFrame::IsIFrame(first))
        return HandleIFrame(buf, frame, ctx);
    if (LinkFrame::IsReserved(first)) {
        ctx.Count(M::kRxUnknown);
        TracePrintf(&ctx.Trace(), 0, "LLState(%s) - Unknown frame type received (0x%02X)\n", Name(),
                    first);
        return false;
    }
    if (LinkFrame::IsSFrame(first))
        return HandleSFrame(buf, frame, ctx);
    return HandleUFrame(buf, frame, ctx);
}

MssgBuf* LLState::TransmitFrame(LLStateMgr& ctx)
{
    ctx.Count(M::kTxOp);
    MssgBuf* frame = BuildFrame(ctx);
    if (frame && !ctx.Trace().IsEmpty() && frame->m_length >= LinkFrame::kHeaderSize) {
        const uint8_t* control = frame->Data() + LinkFrame::kControlOffset;
        TracePrintf(&ctx.Trace(), 4, "LL TX %-8s len=%-5d Ns=%-5d Nr=%-5d\n",
                    LinkFrame::FrameName(ReadU32BE(control)),
                    static_cast<int>(frame->m_length - LinkFrame::kHeaderSize),
                    LinkFrame::GetNs(control), LinkFrame::GetNr(control));
    }
    return frame;
}

void LLState::ReloadParams(LLStateMgr&) {}

void LLState::OnRetransmitTimeout(unsigned, void*, LLStateMgr& ctx)
{
    TracePrintf(&ctx.Trace(), 2, "Unexpected retransmit timer expiration in state %s\n", Name());
}
void LLState::OnSrejRetransmitTimeout(unsigned, void*, LLStateMgr& ctx)
{
    TracePrintf(&ctx.Trace(), 2, "Unexpected srej retransmit timer expiration in state %s\n",
                Name());
}
void LLState::OnSrejSendTimeout(unsigned, void*, LLStateMgr& ctx)
{
    TracePrintf(&ctx.Trace(), 2, "Unexpected srej send timer expiration in state %s\n", Name());
}
void LLState::OnAckTimeout(unsigned, void*, LLStateMgr& ctx)
{
    TracePrintf(&ctx.Trace(), 2, "Unexpected ack timer expiration in state %s\n", Name());
}
void LLState::OnDisconnectTimeout(unsigned, void*, LLStateMgr& ctx)
{
    TracePrintf(&ctx.Trace(), 2, "Unexpected disconnect timer expiration in state %s\n", Name());
}

bool LLState::ValidateNr(const uint8_t*, LLStateMgr&)
{
    return true;
}

void LLState::HandleUI(MssgBuf* buf, LLStateMgr& ctx)
{
    ValidateNr(buf->Data(), ctx);
    buf->RemoveHeader(LinkFrame::kHeaderSize);
    buf->m_flags |= MssgBuf::kFlagUnreliable;
    ctx.Owner()->Deliver(buf);
}

void LLState::HandleUA(LLStateMgr& ctx)
{
    TracePrintf(&ctx.Trace(), 2, "LLState(%s) - Unexpected Ua received\n", Name());
}
void LLState::HandleDISC(LLStateMgr& ctx)
{
    TracePrintf(&ctx.Trace(), 2, "LLState(%s) - Unexpected Disc received\n", Name());
}
void LLState::HandleDM(LLStateMgr& ctx)
{
    TracePrintf(&ctx.Trace(), 2, "LLState(%s) - Unexpected DM received\n", Name());
}
void LLState::HandleFRMR(LLStateMgr& ctx)
{
    TracePrintf(&ctx.Trace(), 2, "LLState(%s) - Unexpected FRMR received\n", Name());
}
void LLState::HandleSABME(LLStateMgr& ctx)
{
    TracePrintf(&ctx.Trace(), 2, "LLState(%s) - Unexpected SABME received\n", Name());
}
void LLState::HandlePASSTHRU(LLStateMgr& ctx)
{
    TracePrintf(&ctx.Trace(), 2, "LLState(%s) - Unexpected PASSTHRU received\n", Name());
}
void LLState::HandleSREJ(MssgBuf*, LLStateMgr& ctx)
{
    TracePrintf(&ctx.Trace(), 2, "LLState(%s) - Received unexpected SREJ\n", Name());
}

bool LLState::HandleUFrame(MssgBuf* buf, const uint8_t* frame, LLStateMgr& ctx)
{
    const uint8_t first = frame[LinkFrame::kControlOffset];
    // The session-control frames carry nothing further: their handler, then the release
    // (owner: the state handling them, which the handler may change).
    void (LLState::*control)(LLStateMgr&) = nullptr;
    switch (LinkFrame::UType(first)) {
    case LinkFrame::kUI:
    case LinkFrame::kUD:
        ctx.Count(M::kRxUI);
        HandleUI(buf, ctx);
        return true;
    case LinkFrame::kDISC:
        ctx.Count(M::kRxDISC);
        control = &LLState::HandleDISC;
        break;
    case LinkFrame::kPASSTHRU:
        ctx.Count(M::kRxPASSTHRU);
        control = &LLState::HandlePASSTHRU;
        break;
    case LinkFrame::kDM:
        ctx.Count(M::kRxDM);
        control = &LLState::HandleDM;
        break;
    case LinkFrame::kUA:
        ctx.Count(M::kRxUA);
        control = &LLState::HandleUA;
        break;
    case LinkFrame::kFRMR:
        ctx.Count(M::kRxFRMR);
        control = &LLState::HandleFRMR;
        break;
    case LinkFrame::kSABME:
        ctx.Count(M::kRxSABME);
        control = &LLState::HandleSABME;
        break;
    default:
        ctx.Count(M::kRxUnknownUFrame);
        TracePrintf(&ctx.Trace(), 0, "LLState(%s) - Unknown U-frame subtype (0x%02X)\n", Name(),
                    first);
        return false;
    }
    (this->*control)(ctx);
    MssgBuf::Release(buf, Name());
    return true;
}

bool LLState::HandleSFrame(MssgBuf* buf, const uint8_t* frame, LLStateMgr& ctx)
{
    if (!ValidateNr(frame, ctx))
        return false;
    const uint8_t first = frame[LinkFrame::kControlOffset];
    switch (first & 0xF0) {
    case LinkFrame::kRNR:
        ctx.Count(M::kRxRNR);  // acknowledges, like an RR
        break;
    case LinkFrame::kSREJ:
        ctx.Count(M::kRxSREJ);
        HandleSREJ(buf, ctx);
        break;
    case LinkFrame::kRR:
        ctx.Count(M::kRxRR);
        break;
    default:
        ctx.Count(M::kRxUnknownSFrame);
        TracePrintf(&ctx.Trace(), 0, "LLState(%s) - Unknown S-frame subtype (0x%02X)\n", Name(),
                    first);
        return false;
    }
    MssgBuf::Release(buf, kSFrameOwner);
    return true;
}

bool LLState::HandleIFrame(MssgBuf*, const uint8_t*, LLStateMgr& ctx)
{
    TracePrintf(&ctx.Trace(), 2, "LLState(%s) - Received unexpected I-frame\n", Name());
    ctx.SetPending(M::kPendDM);
    return false;
}

MssgBuf* LLState::UFrame(LLStateMgr& ctx, uint8_t type, LLStateMgr::Stat stat)
{
    ctx.Count(stat);
    return ctx.BuildUFrame(type);
}

MssgBuf* LLState::SendPassthru(LLStateMgr& ctx)
{
    MssgBuf* frame = UFrame(ctx, LinkFrame::kPASSTHRU, M::kTxPASSTHRU);
    ChangeState(ctx, PassthruState(), "PASSTHRU sent");
    return frame;
}

bool LLState::PrependHeader(LLStateMgr& ctx, MssgBuf* buf, uint32_t control)
{
    uint8_t* header = buf->InsertHeader(LinkFrame::kHeaderSize);
    if (!header) {
        TracePrintf(&ctx.Trace(), 0, "LLState(%s) - no room for the link header (%u)\n", Name(),
                    buf->m_offset);
        MssgBuf::Release(buf, Name());
        return false;
    }
    LinkFrame::WriteAddress(header, ctx.GetHDLCAddress());
    WriteU32BE(header + LinkFrame::kControlOffset, control);
    return true;
}

void LLState::MarkUnreliable(LLStateMgr& ctx, MssgBuf* buf)
{
    if (buf->m_flags & MssgBuf::kFlagUnreliable)
        return;
    TracePrintf(&ctx.Trace(), 0,
                " CRITICAL ERROR : requested an unreliable packet only, but received a "
                "reliable packet\n");
    buf->m_flags |= MssgBuf::kFlagUnreliable;
}

MssgBuf* LLState::Transmit(LLStateMgr& ctx)
{
    MssgBuf* buf = ctx.Owner()->PullUnreliable();
    if (!buf)
        return nullptr;
    if (!PrependHeader(ctx, buf, uint32_t{LinkFrame::kUD} << 24))
        return nullptr;
    ctx.Count(M::kTxUI);
    MarkUnreliable(ctx, buf);
    return buf;
}

// --- Closed --------------------------------------------------------------------------------

void LLStateClosed::Enter(LLStateMgr& ctx)
{
    ctx.ClearPending();
    ctx.Owner()->LinkDown();
}

void LLStateClosed::Open(LLStateMgr& ctx)
{
    ChangeState(ctx, Opening(), "Open command issued");
}

void LLStateClosed::Close(LLStateMgr& ctx)
{
    TracePrintf(&ctx.Trace(), 8, "LLState(%s) -- Ignoring Close command\n", Name());
}

void LLStateClosed::Bounce(LLStateMgr& ctx)
{
    TracePrintf(&ctx.Trace(), 8, "LLState(%s) -- Ignoring Bounce command\n", Name());
}

MssgBuf* LLStateClosed::BuildFrame(LLStateMgr& ctx)
{
    if (ctx.TakePending(M::kPendDM))
        return UFrame(ctx, LinkFrame::kDM, M::kTxDM);
    return Transmit(ctx);
}

// --- Opening -------------------------------------------------------------------------------

void LLStateOpening::Enter(LLStateMgr& ctx)
{
    ctx.ClearPending();
    if (ctx.Param(M::kOpenActive))
        ctx.SetPending(M::kPendSABME);
    ctx.SetHDLCAddress(ctx.GetHDLCAddress());
}

void LLStateOpening::HandleSABME(LLStateMgr& ctx)
{
    ctx.SetPending(M::kPendUA);
    ctx.StopAllTimers();
}

void LLStateOpening::HandleUA(LLStateMgr& ctx)
{
    if (ctx.Param(M::kOpenActive))
        ChangeState(ctx, Established(), "UA received");
}

void LLStateOpening::OnRetransmitTimeout(unsigned, void*, LLStateMgr& ctx)
{
    ctx.Count(M::kRetransmitTimeouts);
    TracePrintf(&ctx.Trace(), 5, "LLState(%s) -- retransmit timer expired\n", Name());
    if (ctx.Param(M::kOpenActive))
        ctx.SetPending(M::kPendSABME);
}

MssgBuf* LLStateOpening::BuildFrame(LLStateMgr& ctx)
{
    if (ctx.TakePending(M::kPendPASSTHRU))
        return SendPassthru(ctx);
    if (ctx.TakePending(M::kPendDM))
        return UFrame(ctx, LinkFrame::kDM, M::kTxDM);
    if (ctx.TakePending(M::kPendUA)) {
        MssgBuf* frame = UFrame(ctx, LinkFrame::kUA, M::kTxUA);
        ChangeState(ctx, Established(), "UA sent");
        return frame;
    }
    if (ctx.TakePending(M::kPendSABME)) {
        MssgBuf* frame = UFrame(ctx, LinkFrame::kSABME, M::kTxSABME);
        ctx.StartTimer(M::kRetransmitTimer, ctx.Param(M::kRetransmitTimeout), false);
        return frame;
    }
    return Transmit(ctx);
}

// --- Closing -------------------------------------------------------------------------------

void LLStateClosing::Enter(LLStateMgr& ctx)
{
    ctx.disc_retries = 0;
}

void LLStateClosing::HandleUA(LLStateMgr& ctx)
{
    ChangeState(ctx, Closed(), "UA received");
}

void LLStateClosing::HandleSABME(LLStateMgr& ctx)
{
    ChangeState(ctx, Closed(), "SABME received");
}

void LLStateClosing::OnRetransmitTimeout(unsigned, void*, LLStateMgr& ctx)
{
    ctx.Count(M::kRetransmitTimeouts);
    ++ctx.disc_retries;
    TracePrintf(&ctx.Trace(), 5, "LLState(%s) -- retransmit timer expired (%d)\n", Name(),
                ctx.disc_retries);
    if (ctx.disc_retries < ctx.Param(M::kRetransmitRetryLimit))
        ctx.SetPending(M::kPendDISC);
    else
        ChangeState(ctx, Closed(), "DISC retransmit limit reached");
}

void LLStateClosing::OnDisconnectTimeout(unsigned, void*, LLStateMgr& ctx)
{
    TracePrintf(&ctx.Trace(), 5, "LLState(%s) -- disconnect timer expired\n", Name());
    ctx.Count(M::kDisconnectTimeouts);
    ChangeState(ctx, Closed(), "disconnect timeout");
}

MssgBuf* LLStateClosing::BuildFrame(LLStateMgr& ctx)
{
    if (ctx.TakePending(M::kPendUA)) {
        MssgBuf* frame = UFrame(ctx, LinkFrame::kUA, M::kTxUA);
        ctx.StartTimer(M::kDisconnectTimer, ctx.Param(M::kDisconnectTimeout), false);
        return frame;
    }
    if (ctx.TakePending(M::kPendDISC)) {
        MssgBuf* frame = UFrame(ctx, LinkFrame::kDISC, M::kTxDISC);
        ctx.StartTimer(M::kRetransmitTimer, ctx.Param(M::kRetransmitTimeout), false);
        return frame;
    }
    MssgBuf* frame = Transmit(ctx);
    ctx.StartTimer(M::kDisconnectTimer, ctx.Param(M::kDisconnectTimeout), false);
    return frame;
}

// --- Passthru ------------------------------------------------------------------------------

void LLStatePassthru::Enter(LLStateMgr&) {}

void LLStatePassthru::HandleDISC(LLStateMgr& ctx)
{
    ctx.SetPending(M::kPendUA);
    ChangeState(ctx, Closing(), "DISC received");
}

void LLStatePassthru::HandleDM(LLStateMgr& ctx)
{
    ChangeState(ctx, Closed(), "DM received");
}

void LLStatePassthru::HandleSABME(LLStateMgr& ctx)
{
    ctx.Owner()->LinkUp();
    ctx.SetPending(M::kPendUA);
}

bool LLStatePassthru::HandleIFrame(MssgBuf* buf, const uint8_t*, LLStateMgr& ctx)
{
    buf->RemoveHeader(LinkFrame::kHeaderSize);
    ctx.Owner()->Deliver(buf);
    return true;
}

MssgBuf* LLStatePassthru::BuildFrame(LLStateMgr& ctx)
{
    if (ctx.TakePending(M::kPendUA))
        return UFrame(ctx, LinkFrame::kUA, M::kTxUA);
    if (ctx.TakePending(M::kPendDISC)) {
        MssgBuf* frame = UFrame(ctx, LinkFrame::kDISC, M::kTxDISC);
        ctx.StartTimer(M::kDisconnectTimer, ctx.Param(M::kDisconnectTimeout), false);
        return frame;
    }
    if (MssgBuf* buf = ctx.Owner()->PullAny()) {
        // A pass-through data frame: the address word and a zero control word.
        return PrependHeader(ctx, buf, 0) ? buf : nullptr;
    }
    return Transmit(ctx);
}

}  // namespace Corvane
