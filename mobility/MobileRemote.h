// The mobile remote's geometry for the modem control (hw/MobileHooks.h): the round-trip
// delay over the satellite through the remote's GPS position, and a transmit disable
// (Tx-disable owner "MobileRemote") while the geostationary satellite stands below
// [SATELLITE] min_look_angle (degrees, default 10) as seen from that position. It listens
// to the GPS service and reports the position to the NMS ("LAT-LONG" events, code 11) at
// most every [MOBILE] latlong_reporting_interval seconds (default 30), or "not available"
// on every report without a valid fix; [MODEM_INSTALLATION] secure_location sends none.
// [MODEM_INSTALLATION] spacecraft_long (degrees; above 180 taken as west) is the
// satellite's longitude.
//
// One per modem control, made through the maker RegisterMobilityHooks installs. Main
// thread only.
#pragma once

#include "hw/MobileHooks.h"
#include "oob/tables/CarrierLevels.h"
#include "runtime/Callback.h"

namespace Corvane {
namespace Mobility {

class MobileRemote : public ::Corvane::MobileRemote {
public:
    static constexpr int kEventLevel = 4;
    static constexpr int kEventCode = 11;

    MobileRemote();
    // Leaves the GPS listeners and frees the owner bit.
    ~MobileRemote() override;

    bool Init() override;
    bool Reload(Options* options) override;
    double GetPositions(const CartesianPoint& satellite, const CartesianPoint& ground) override;
    double ComputeRoundTripDelay(const CartesianPoint& satellite,
                                 const CartesianPoint& ground) override;

    // The GPS listener: mute or unmute by the look angle, report the position.
    void CheckLookAngle();

    double GetMinimumProjection() const { return m_min_projection; }
    float GetCurrentProjection() const { return m_current_projection; }
    float GetSpacecraftLongitude() const { return m_spacecraft_long; }
    uint32_t GetMuteOwner() const { return m_mute_owner; }
    const CartesianPoint& GetRemotePoint() const { return m_remote_point; }

private:
    CartesianPoint m_remote_point;
    bool m_mobile = false;
    bool m_secure_location = false;
    int m_gps_input = 0;
    float m_spacecraft_long = 0.0f;
    uint32_t m_last_report = 0;  // seconds of the tick
    Callback m_listener;
    uint32_t m_mute_owner = 0;
    double m_min_projection = 0.0;
    float m_current_projection = 0.0f;
    CosineTable m_cosine;
    unsigned m_reporting_interval = 0;  // seconds
};

}  // namespace Mobility
}  // namespace Corvane
