#include "mobility/MobileRemote.h"

#include "config/BoardInfo.h"
#include "config/Options.h"
#include "hw/MdmCtrl.h"
#include "hw/TxDisableOwners.h"
#include "mobility/GPS.h"
#include "mobility/core/GpsGeometry.h"
#include "runtime/EventReport.h"
#include "runtime/Print.h"
#include "runtime/Tick.h"

namespace Corvane {
namespace Mobility {

MobileRemote::MobileRemote() = default;

MobileRemote::~MobileRemote()
{
    GetGPS().RemoveListener(&m_listener);
    if (m_mute_owner)
        FreeTxDisableOwner(m_mute_owner);
}

bool MobileRemote::Init()
{
    m_listener = MakeCallback(this, &MobileRemote::CheckLookAngle);
    if (!m_mute_owner)
        m_mute_owner = AllocateTxDisableOwner("MobileRemote");
    return true;
}

bool MobileRemote::Reload(Options* options)
{
    Group* installation = options ? options->GetGroup("MODEM_INSTALLATION") : nullptr;
    Group* mobile = options ? options->GetGroup("MOBILE") : nullptr;
    Group* satellite = options ? options->GetGroup("SATELLITE") : nullptr;
    GetOptionBool(installation, "secure_location", &m_secure_location, false);
    GetOptionFloat(installation, "spacecraft_long", &m_spacecraft_long, 0.0f);
    if (m_spacecraft_long > 180.0f)
        m_spacecraft_long -= 360.0f;
    GetOptionBool(mobile, "is_mobile", &m_mobile, false);
    GetOptionInt(mobile, "gps_input", &m_gps_input, 0);
    double min_look_angle = 10.0;
    GetOptionDouble(satellite, "min_look_angle", &min_look_angle, 10.0);
    GetOptionUInt(mobile, "latlong_reporting_interval", &m_reporting_interval, 30);

    if (m_mobile) {
        if (!IsNotModel128()) {
            PrintLevel(0, "Mobile support not availabe on this board\n");
            return false;
        }
        GetGPS().AddListener(&m_listener);
    }
    m_min_projection = MinimumProjection(m_cosine, min_look_angle);
    return true;
}

void MobileRemote::CheckLookAngle()
{
    MdmCtrl* control = MdmCtrl::Instance();
    if (control && control->IsHubRole())
        return;
    GPS& gps = GetGPS();
    float lat = static_cast<float>(gps.GetLatitude()) / 1000000.0f;
    float lon = static_cast<float>(gps.GetLongitude()) / 1000000.0f;
    if (!gps.IsValid()) {
        if (!m_secure_location)
            ReportEvent(kEventLevel, kEventCode, "LAT-LONG:[ Not Available ]");
        return;
    }
    m_current_projection = CurrentProjection(m_cosine, lat, lon, m_spacecraft_long);
    bool muted = !(m_current_projection > m_min_projection);
    SetTxDisableOwner(muted, m_mute_owner);
    PrintLevel(4, "lat: %f, lon:%f spacecraft_lon:%f MinProjection %lf  curr Projection: %f\n", lat,
               lon, m_spacecraft_long, m_min_projection, m_current_projection);
    if (m_secure_location)
        return;
    uint32_t now = GetTick() / 1000;
    if (now - m_last_report < m_reporting_interval)
        return;
    m_last_report = now;
    float shown_lon = lon >= 180.0f ? lon - 360.0f : lon;
    ReportEvent(kEventLevel, kEventCode, "LAT-LONG : [LAT = %.7f%s LONG = %.7f%s]%s",
                lat < 0.0f ? -lat : lat, lat >= 0.0f ? "N" : "S",
                shown_lon < 0.0f ? -shown_lon : shown_lon, shown_lon >= 0.0f ? "E" : "W",
                muted ? "(muted)" : "");
}

double MobileRemote::GetPositions(const CartesianPoint& satellite, const CartesianPoint& ground)
{
    GPS& gps = GetGPS();
    if (!gps.IsValid())
        return -1.0;
    float lat = static_cast<float>(gps.GetLatitude()) / 1000000.0f;
    float lon = static_cast<float>(gps.GetLongitude()) / 1000000.0f;
    m_remote_point = PointOnSphere(lat, lon, kEarthRadiusKm);
    return RoundTripSeconds(satellite, ground, m_remote_point);
}

double MobileRemote::ComputeRoundTripDelay(const CartesianPoint& satellite,
                                           const CartesianPoint& ground)
{
    return RoundTripSeconds(satellite, ground, SubSatellitePoint(satellite));
}

}  // namespace Mobility
}  // namespace Corvane
