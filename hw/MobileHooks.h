// The mobile remote as the modem control sees it: the mobility folder (above hw/) makes the
// object through the maker it registers at start-up; without a maker the modem control
// has no mobile remote and skips its steps.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>

namespace Corvane {

class Options;

// A point of the transmit timing computation (the satellite, a second reference point).
struct GeoPoint {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    bool IsZero() const { return x == 0.0 && y == 0.0 && z == 0.0; }
};

class MobileRemote {
public:
    virtual ~MobileRemote() = default;
    virtual bool Init() = 0;
    virtual bool Reload(Options* options) = 0;
    // The round-trip delay in seconds through the remote's own position; negative when
    // there is no valid position fix.
    virtual double GetPositions(const GeoPoint& satellite, const GeoPoint& second) = 0;
    // The round-trip delay in seconds through the sub-satellite surface point.
    virtual double ComputeRoundTripDelay(const GeoPoint& satellite, const GeoPoint& second) = 0;
};

using MobileRemoteMaker = std::function<std::unique_ptr<MobileRemote>(Options* options)>;
// Installs the maker (an empty one removes it).
void RegisterMobileRemoteMaker(MobileRemoteMaker maker);
// The registered maker's object, or null without one.
std::unique_ptr<MobileRemote> MakeMobileRemote(Options* options);

}  // namespace Corvane
