// Two small layers that stand in for the reliable link where traffic needs the link header
// but no session.
//
// Link::Mesh ("LL-Mesh") carries mesh traffic between remotes as unnumbered UD frames behind
// a fixed 8-byte prefix: 7F FF (mesh marker), 80 00 (address word of HDLC address 0),
// C1 00 00 00 (UD control word). Going up it removes the prefix unread and marks the buffer
// unreliable; going down (pushed or pulled) it prepends the prefix.
//
// Link::Multicast ("LL-Multicast") receives the hub's multicast traffic: it removes the
// 6-byte link header and hands up only UD frames (the poll/final bit ignored). It adds
// nothing on the way down.
//
// Neither keeps state, options, counters or console commands. Every buffer a layer takes
// is passed on or released (owner: the layer's name).
#pragma once

#include "net/core/Protocol.h"

namespace Corvane {

class Group;

namespace Link {

class Mesh : public ::Protocol {
public:
    static constexpr uint32_t kPrefixSize = 8;

    Mesh();

    bool PushUp(MssgBuf* buf) override;
    bool PushDown(MssgBuf* buf) override;
    MssgBuf* PullDown(PullRequest* request) override;
    // True, nothing else.
    virtual bool Reload(const Group* group);

private:
    // Prepends the prefix; false (buffer released, message printed) without room.
    bool AddPrefix(MssgBuf* buf);
};

class Multicast : public ::Protocol {
public:
    Multicast();

    bool PushUp(MssgBuf* buf) override;
};

}  // namespace Link
}  // namespace Corvane
