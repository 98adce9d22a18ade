// What the TDMA remote needs of the TRANSEC layer: the 4-byte prefix in front of every
// outgoing burst. InsertPrefix returns false when the prefix cannot be made; the buffer
// then stays the caller's, which releases it.
//
// Event-loop thread only.
#pragma once

namespace Corvane {

class MssgBuf;

class TransecLayer {
public:
    virtual ~TransecLayer() = default;
    virtual bool InsertPrefix(MssgBuf* buf) = 0;
};

}  // namespace Corvane
