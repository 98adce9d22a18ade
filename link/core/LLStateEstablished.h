// LLStateEstablished: an open session of the reliable link. Reliable packets from above go
// out as numbered I-frames and wait in the unacknowledged queue until the peer's N(R)
// covers them; on a timeout the oldest is resent, and exactly the frames a peer's SREJ
// names are resent once each. Received I-frames are reordered in the receive order queue,
// handed up in sequence, and what is missing is asked for with multi-range SREJ frames;
// acknowledgements ride on every I, S and UI frame sent, or go alone as RR. Unreliable
// packets travel as UI frames and are never kept.
//
// The windows: V(S) may run from V(A) to V(A) + tx window - 1; when it is full only
// unreliable data is asked for. A received N(S) beyond the last N(R) sent plus the rx
// window less the backoff triggers an early RR. Window sizes are kept within 1..16383.
#pragma once

#include "link/core/LLState.h"

namespace Corvane {

class LLStateEstablished : public LLState {
public:
    LLStateEstablished() : LLState("Established", kEstablished) {}

    // Session start: fresh queues and counters; the owner's LinkUp.
    void Enter(LLStateMgr& ctx) override;
    // Bounces when a window or capacity parameter no longer matches the session.
    void ReloadParams(LLStateMgr& ctx) override;
    void OnRetransmitTimeout(unsigned now, void* data, LLStateMgr& ctx) override;
    void OnSrejRetransmitTimeout(unsigned now, void* data, LLStateMgr& ctx) override;
    void OnSrejSendTimeout(unsigned now, void* data, LLStateMgr& ctx) override;
    void OnAckTimeout(unsigned now, void* data, LLStateMgr& ctx) override;
    // N(R) within [V(A), V(S)]: acknowledges; otherwise ignored, or counted and, with
    // ll_check_nr, fatal after ll_max_consec_nr_failures in a row.
    bool ValidateNr(const uint8_t* frame, LLStateMgr& ctx) override;
    void HandleDISC(LLStateMgr& ctx) override;
    void HandleDM(LLStateMgr& ctx) override;
    void HandleFRMR(LLStateMgr& ctx) override;
    void HandleSABME(LLStateMgr& ctx) override;
    void HandleSREJ(MssgBuf* buf, LLStateMgr& ctx) override;
    bool HandleIFrame(MssgBuf* buf, const uint8_t* frame, LLStateMgr& ctx) override;
    // PASSTHRU, FRMR, SREJ, SREJ resend, RETX, new data, RR; then N(R) is stamped.
    MssgBuf* BuildFrame(LLStateMgr& ctx) override;
    // New data: an I-frame when the window is open, else a UI frame.
    MssgBuf* Transmit(LLStateMgr& ctx) override;

    // The window and capacity parameters as a session takes them.
    static uint16_t TxWindow(const LLStateMgr& ctx);
    static uint16_t RxWindow(const LLStateMgr& ctx);
    static uint32_t RxSrejHoles(const LLStateMgr& ctx);
    static uint32_t OosTrackHoles(const LLStateMgr& ctx);

private:
    MssgBuf* BuildSrej(LLStateMgr& ctx);
    void DeliverInOrder(LLStateMgr& ctx);
};

}  // namespace Corvane
