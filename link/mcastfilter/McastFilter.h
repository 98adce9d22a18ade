// McastFilter: the multicast receive filter that the receive-only records of the features
// exchange open channels in. The multicast fast path implements it; the receive-only
// handler (link/DfoeRxOnly.h) calls it with each (base, bitmap) pair the hub sends for this
// unit. Header only, so the fast path can implement it without linking the link layer.
//
// Event-loop thread only.
#pragma once

#include <cstdint>

namespace Corvane {

class McastFilter {
public:
    virtual ~McastFilter() = default;
    // Opens the multicast channels that the pair selects.
    virtual void UpdateMcastConfig(uint32_t base, uint32_t bitmap) = 0;
};

}  // namespace Corvane
