// The one service the out-of-band layers need of a TRANSEC layer: putting the 4-byte TRANSEC
// prefix in front of an outgoing packet. The stack manager hands the layer an implementation
// (or none: packets go without a prefix).
#pragma once

namespace Corvane {

struct MssgBuf;

namespace OOB {

class TransecPrefix {
public:
    virtual ~TransecPrefix() = default;
    // Prepends the prefix; false leaves the buffer unchanged and with the caller.
    virtual bool InsertPrefix(MssgBuf* buf) = 0;
};

}  // namespace OOB
}  // namespace Corvane
