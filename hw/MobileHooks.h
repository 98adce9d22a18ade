// What the modem control needs of the mobile remote, which lives in mobility/ above hw/:
// the remote's geometry through its own GPS position (round-trip delay for the transmit
// timing, the look-angle mute) as an interface, and the one maker that mobility/ installs
// at start-up (RegisterMobilityHooks) so that the modem-control factories can make it;
// without a maker the modem control has no mobile remote and skips its steps. Likewise the
// hooks through which the control plane reaches the antenna clients and the beam selector
// (MobilityControlHooks), empty until mobility/ installs them.
//
// Points are Earth-centred, in kilometres: x toward latitude 0 longitude 0, y toward
// latitude 0 longitude 90 east, z toward the north pole.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace Corvane {

class Options;

struct CartesianPoint {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    bool IsZero() const { return x == 0.0f && y == 0.0f && z == 0.0f; }
};

class MobileRemote {
public:
    virtual ~MobileRemote() = default;

    // True; the modem control logs "MobileRmt Init failed\n" otherwise.
    virtual bool Init() = 0;
    // False fails the modem control's reload ("Mobile Reload failed\n", its code 2).
    virtual bool Reload(Options* options) = 0;
    // The round trip in seconds from the satellite to the other ground end and to this
    // remote's own position; negative while there is no valid fix.
    virtual double GetPositions(const CartesianPoint& satellite, const CartesianPoint& ground) = 0;
    // The round trip in seconds with the remote taken to be below the satellite.
    virtual double ComputeRoundTripDelay(const CartesianPoint& satellite,
                                         const CartesianPoint& ground) = 0;
};

using MobileRemoteMaker = std::function<std::unique_ptr<MobileRemote>(Options* options)>;
// Installs the maker (an empty one removes it).
void RegisterMobileRemoteMaker(MobileRemoteMaker maker);
// The registered maker's object, or null without one.
std::unique_ptr<MobileRemote> MakeMobileRemote(Options* options);

// What the satellite control plane asks of mobility; each hook left empty when mobility
// installs none (nothing is told, the option is off, the map gain fails).
struct MobilityControlHooks {
    // Tells every antenna client that the remote left the network.
    std::function<void()> on_out_of_network;
    // Hands the antenna clients the position of the hub's geo-location message (its three
    // words as carried) and whether the configured position is used instead (skew debug).
    std::function<void(const uint32_t words[3], bool use_configured)> on_geo_location;
    // The current antenna client's state byte for the ACM status (its UpdateCN), 0 without
    // a client.
    std::function<uint8_t()> antenna_state;
    // The beam selector's receive-only option.
    std::function<bool()> rx_only_option;
    // The beam map gain (thousandths of a dB) and the antenna gain (whole dB); false
    // when the map has none.
    std::function<bool(int* map_power, int* antenna_gain)> get_map_gain;
};
void SetMobilityControlHooks(MobilityControlHooks hooks);
const MobilityControlHooks& GetMobilityControlHooks();

}  // namespace Corvane
