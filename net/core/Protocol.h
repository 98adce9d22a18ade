// Protocol: the base of every packet-processing layer (IP layers, multiplexers, shims, the
// link layer, classifier, distributors, pull engine, encryption and control layers). A
// builder (a column or a stack manager) creates the layers, links each adjacent pair in both
// directions with SetUpper/SetLower, and afterwards calls only the top and bottom of the
// chain. A layer never owns its neighbours and does not unlink them when it dies: the
// builder tears the chain down.
//
// Received data moves up with PushUp, data to send moves down with PushDown. Transmission
// towards the satellite is pulled: a layer that queues data calls PullDownNeeded on the
// layer below, and the transmitting driver asks from the bottom with PullDown, which climbs
// the chain until a layer hands back a buffer. Every operation has a default that forwards
// to the neighbour in its direction with the same arguments and returns the neighbour's
// answer unchanged (false, null or 0 without a neighbour), so a layer overrides only what it
// changes and is transparent for the rest.
//
// Buffer ownership, the rule every layer keeps:
// - PushUp/PushDown returning true has taken the buffer: the callee delivered, queued or
//   consumed it. A layer that drops a buffer it took releases it itself, naming itself as
//   owner, and still returns true.
// - PushUp/PushDown returning false has not taken it: the caller still owns it and offers it
//   elsewhere or releases it under its own name.
// - A buffer returned by PullDown or PullUp belongs to the caller.
// - CanPushDown never takes the buffer and changes no state.
//
// The virtual operations keep this order; derived layers append theirs behind CanPushDown.
// The forwarding defaults are defined here, so that a layer calling its base's default by
// name (Protocol::PullDown (request)) pays no call of its own for it on every packet.
//
// Every live layer is also known to a process-wide registry kept outside the layer's own
// fields, so that an address typed by an operator is looked up (FindLive) instead of being
// taken on trust. The type lives in the global namespace.
//
// Event-loop thread only; nothing is locked. A layer must not be relinked while a push or
// pull is travelling through it.
#pragma once

#include <cstdint>

#include "runtime/String.h"

namespace Corvane {
struct MssgBuf;
class PullRequest;
class Writable;
}  // namespace Corvane

class Protocol {
public:
    // Shares the name's text; an empty name becomes "unnamed protocol object allocted at %p"
    // with the layer's address. Both neighbours start null.
    explicit Protocol(const Corvane::string& name);
    // Releases the name and leaves the registry of live layers; the neighbours are not
    // touched.
    virtual ~Protocol();

    Protocol(const Protocol&) = delete;
    Protocol& operator=(const Protocol&) = delete;

    // To the upper layer's PushUp; false without one.
    virtual bool PushUp(Corvane::MssgBuf* buf) { return m_upper ? m_upper->PushUp(buf) : false; }
    // To the lower layer's PushDown; false without one.
    virtual bool PushDown(Corvane::MssgBuf* buf)
    {
        return m_lower ? m_lower->PushDown(buf) : false;
    }
    // Asks the chain below for a received buffer: the lower layer's PullUp with the same
    // argument; null without one.
    virtual Corvane::MssgBuf* PullUp(void* argument)
    {
        return m_lower ? m_lower->PullUp(argument) : nullptr;
    }
    // Asks the chain above for one buffer to transmit: the upper layer's PullDown with the
    // same request (which may be null and is never read or changed here); null without one.
    virtual Corvane::MssgBuf* PullDown(Corvane::PullRequest* request)
    {
        return m_upper ? m_upper->PullDown(request) : nullptr;
    }
    // Received data waits below: the upper layer's PullUpNeeded; 0 without one.
    virtual int PullUpNeeded() { return m_upper ? m_upper->PullUpNeeded() : 0; }
    // Transmit data waits above: the lower layer's PullDownNeeded; 0 without one.
    virtual int PullDownNeeded() { return m_lower ? m_lower->PullDownNeeded() : 0; }
    // Store the link, nothing else: the other layer's back link is left alone.
    virtual void SetUpper(Protocol* layer);
    virtual void SetLower(Protocol* layer);
    // -1.
    virtual int32_t GetType();
    // Whether the chain below would take the buffer now: the lower layer's CanPushDown;
    // false without one.
    virtual bool CanPushDown(Corvane::MssgBuf* buf)
    {
        return m_lower ? m_lower->CanPushDown(buf) : false;
    }

    Protocol* GetUpper() const { return m_upper; }
    Protocol* GetLower() const { return m_lower; }
    const Corvane::string& GetName() const { return m_name; }
    const char* Name() const { return m_name.Text(); }

    // Prints the layer's place in its chain with one out.Printf ("%s", text), no line end:
    // each upper layer, topmost first, as "%s(%p)<=", the layer itself as "%s(%p)", then
    // each lower layer as "=>%s(%p)". The walk follows only links to live layers.
    void PrintHookup(Corvane::Writable& out) const;

    // The live layer at that address, or null when no live layer is there.
    static Protocol* FindLive(const void* address);

protected:
    Protocol* m_upper;
    Protocol* m_lower;
    Corvane::string m_name;
};
