// The states of the reliable link (LLStateMgr.h): the base with the default handling of
// every frame and command, and Closed, Opening, Closing and Passthru. Established, the state
// with numbered data, is LLStateEstablished.h.
//
// One instance of each state exists for the whole process, made on first use and shared by
// every link; all per-link data lives in the manager, which is handed to every operation as
// the context.
//
// Received frames: ReceiveFrame dispatches on the first control byte and tells the owner
// whether the frame was consumed; the owner releases what was not. Transmission: each
// state's BuildFrame tests its pending flags in a fixed order, clearing each as it tests it;
// the first set one makes the frame, the later ones wait for later pulls; with none set the
// state sends data (Transmit).
#pragma once

#include <cstdint>

#include "link/core/LLStateMgr.h"

namespace Corvane {

class LLState {
public:
    enum Id { kClosed = 0, kOpening = 1, kEstablished = 2, kClosing = 3, kPassthru = 4 };

    LLState(const char* name, Id id) : m_name(name), m_id(id) {}
    virtual ~LLState() = default;
    LLState(const LLState&) = delete;
    LLState& operator=(const LLState&) = delete;

    const char* Name() const { return m_name; }
    Id GetId() const { return m_id; }

    virtual void Enter(LLStateMgr& ctx);
    // Stops all five timers.
    virtual void Exit(LLStateMgr& ctx);
    virtual void Open(LLStateMgr& ctx);
    virtual void Close(LLStateMgr& ctx);
    virtual void Bounce(LLStateMgr& ctx);
    virtual void Passthru(LLStateMgr& ctx);
    virtual bool ReceiveFrame(MssgBuf* buf, LLStateMgr& ctx);
    virtual MssgBuf* TransmitFrame(LLStateMgr& ctx);
    virtual void ReloadParams(LLStateMgr& ctx);
    virtual void OnRetransmitTimeout(unsigned now, void* data, LLStateMgr& ctx);
    virtual void OnSrejRetransmitTimeout(unsigned now, void* data, LLStateMgr& ctx);
    virtual void OnSrejSendTimeout(unsigned now, void* data, LLStateMgr& ctx);
    virtual void OnAckTimeout(unsigned now, void* data, LLStateMgr& ctx);
    virtual void OnDisconnectTimeout(unsigned now, void* data, LLStateMgr& ctx);
    virtual bool ValidateNr(const uint8_t* frame, LLStateMgr& ctx);
    virtual void HandleUI(MssgBuf* buf, LLStateMgr& ctx);
    virtual void HandleUA(LLStateMgr& ctx);
    virtual void HandleDISC(LLStateMgr& ctx);
    virtual void HandleDM(LLStateMgr& ctx);
    virtual void HandleFRMR(LLStateMgr& ctx);
    virtual void HandleSABME(LLStateMgr& ctx);
    virtual void HandlePASSTHRU(LLStateMgr& ctx);
    virtual void HandleSREJ(MssgBuf* buf, LLStateMgr& ctx);
    virtual bool HandleUFrame(MssgBuf* buf, const uint8_t* frame, LLStateMgr& ctx);
    virtual bool HandleSFrame(MssgBuf* buf, const uint8_t* frame, LLStateMgr& ctx);
    virtual bool HandleIFrame(MssgBuf* buf, const uint8_t* frame, LLStateMgr& ctx);
    virtual MssgBuf* BuildFrame(LLStateMgr& ctx) = 0;
    // Unnumbered data outside a session: one unreliable buffer from above as a UD frame.
    virtual MssgBuf* Transmit(LLStateMgr& ctx);

    // Null: trace 0 and nothing; the current state: trace 2 and nothing; otherwise trace 3,
    // Exit of the old state, next becomes current, Enter of next.
    void ChangeState(LLStateMgr& ctx, LLState* next, const char* reason);

    // The shared instances.
    static LLState* Closed();
    static LLState* Opening();
    static LLState* Established();
    static LLState* Closing();
    static LLState* PassthruState();

protected:
    // A U-frame of type from the template, counted in stat; null without a template.
    MssgBuf* UFrame(LLStateMgr& ctx, uint8_t type, LLStateMgr::Stat stat);
    // The PASSTHRU frame; the state becomes Passthru ("PASSTHRU sent").
    MssgBuf* SendPassthru(LLStateMgr& ctx);
    // Prepends the 6-byte header (address word, control word) to buf; false, and buf
    // released, when buf has no room for it.
    bool PrependHeader(LLStateMgr& ctx, MssgBuf* buf, uint32_t control);
    // A buffer from above that should have been unreliable: trace 0 and mark it.
    void MarkUnreliable(LLStateMgr& ctx, MssgBuf* buf);

private:
    const char* m_name;
    Id m_id;
};

class LLStateClosed : public LLState {
public:
    LLStateClosed() : LLState("Closed", kClosed) {}
    // Clears the pending flags; the owner's LinkDown (which re-opens).
    void Enter(LLStateMgr& ctx) override;
    void Open(LLStateMgr& ctx) override;
    void Close(LLStateMgr& ctx) override;
    void Bounce(LLStateMgr& ctx) override;
    // DM, else UD data.
    MssgBuf* BuildFrame(LLStateMgr& ctx) override;
};

class LLStateOpening : public LLState {
public:
    LLStateOpening() : LLState("Opening", kOpening) {}
    void Enter(LLStateMgr& ctx) override;
    void HandleSABME(LLStateMgr& ctx) override;
    void HandleUA(LLStateMgr& ctx) override;
    void OnRetransmitTimeout(unsigned now, void* data, LLStateMgr& ctx) override;
    // PASSTHRU, DM, UA, SABME, else UD data.
    MssgBuf* BuildFrame(LLStateMgr& ctx) override;
};

class LLStateClosing : public LLState {
public:
    LLStateClosing() : LLState("Closing", kClosing) {}
    void Enter(LLStateMgr& ctx) override;
    void HandleUA(LLStateMgr& ctx) override;
    void HandleSABME(LLStateMgr& ctx) override;
    void OnRetransmitTimeout(unsigned now, void* data, LLStateMgr& ctx) override;
    void OnDisconnectTimeout(unsigned now, void* data, LLStateMgr& ctx) override;
    // UA, DISC, else UD data (and the disconnect timer).
    MssgBuf* BuildFrame(LLStateMgr& ctx) override;
};

class LLStatePassthru : public LLState {
public:
    LLStatePassthru() : LLState("Passthru", kPassthru) {}
    void Enter(LLStateMgr& ctx) override;
    void HandleDISC(LLStateMgr& ctx) override;
    void HandleDM(LLStateMgr& ctx) override;
    void HandleSABME(LLStateMgr& ctx) override;
    // Hands the payload up; no sequence check.
    bool HandleIFrame(MssgBuf* buf, const uint8_t* frame, LLStateMgr& ctx) override;
    // UA, DISC, else any data from above with control word 0, else UD data.
    MssgBuf* BuildFrame(LLStateMgr& ctx) override;
};

}  // namespace Corvane
