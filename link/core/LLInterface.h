// LLInterface: what the link protocol's states need of the layer that owns them (the
// Link::Layer): session up and down, handing received payload up, and pulling data to send
// from the layer above, either any data or only unreliable data.
#pragma once

namespace Corvane {

struct MssgBuf;

class LLInterface {
public:
    virtual ~LLInterface() = default;
    // A session was established (or the peer re-opened a pass-through link).
    virtual void LinkUp() = 0;
    // The link entered Closed; the owner re-opens it at once.
    virtual void LinkDown() = 0;
    // Received payload, header removed; the owner takes the buffer in every case.
    virtual void Deliver(MssgBuf* buf) = 0;
    // One buffer from above, reliable or not, or null.
    virtual MssgBuf* PullAny() = 0;
    // One unreliable buffer from above, or null.
    virtual MssgBuf* PullUnreliable() = 0;
    // The peer asked for something (an SREJ, or an early acknowledgement).
    virtual void Notify() = 0;
};

}  // namespace Corvane
