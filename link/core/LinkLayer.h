// Link::Layer ("Link"): the stack layer that carries the reliable link protocol, between
// the QoS distributor above and the satellite receive and transmit path below. It embeds
// the state manager (LLStateMgr.h) and is the owner side the states reach the neighbours
// through (LLInterface).
//
// Transmission is pulled: PushDown refuses every buffer; frames leave only through
// PullDown, which keeps a copy of the caller's request and asks the current state for a
// frame. The layer pulls upward with that copy: bytes 0, 1 and 3-8 of the caller's request
// (byte 1 then set by the state: reliable data allowed or not), byte 2 always 0; without a
// request, {1, 1, 0, 0, 0, 0}. Received frames go straight to the current state; what it
// does not consume is released here.
//
// Parameters come from the option group "LL" on every reload (the defaults first) and from
// the options the hub pushes (OptionsRequester). Window and capacity changes take effect
// at the next session, timeouts and limits at their next use. The "ll" console command is
// in link/LinkConsole.h.
#pragma once

#include "link/core/LLInterface.h"
#include "link/core/LLStateMgr.h"
#include "net/core/PullRequest.h"
#include "net/core/OptionsRequester.h"
#include "net/core/Protocol.h"

namespace Corvane {

class Group;
class Options;

namespace Link {

class Layer : public ::Protocol, public LLInterface, public OptionsRequester {
public:
    // The state manager on timers; the link starts Opening.
    explicit Layer(Timer::Manager* timers);
    ~Layer() override;

    // Hands the frame to the current state; releases it (owner "Link") when not consumed.
    // Always true.
    bool PushUp(MssgBuf* buf) override;
    // Refuses: false, the buffer stays the caller's.
    bool PushDown(MssgBuf* buf) override;
    // Copies the request and returns the current state's frame, or null.
    MssgBuf* PullDown(PullRequest* request) override;

    // Defaults, then the keys of group (none when null); opens the link when it is down.
    // True.
    virtual bool Reload(const Group* group);
    // Reload with the group "LL" of options.
    virtual bool ReloadSection(const Options& options);
    void OnOptions(const Options& options) override;

    void LinkUp() override;
    void LinkDown() override;
    void Deliver(MssgBuf* buf) override;
    MssgBuf* PullAny() override;
    MssgBuf* PullUnreliable() override;
    void Notify() override;

    ParamSet& GetStats() { return m_mgr.RefreshStats(); }
    ParamSet& GetParams() { return m_mgr.Params(); }
    LLStateMgr& GetStateMgr() { return m_mgr; }
    bool IsLinkUp() const { return m_link_up; }
    const PullRequest& Request() const { return m_request; }

private:
    MssgBuf* PullFromAbove(uint8_t reliable_allowed);

    PullRequest m_request;
    bool m_link_up = false;
    LLStateMgr m_mgr;  // after the fields the owner side uses from its constructor
};

}  // namespace Link
}  // namespace Corvane
