#include "mobility/core/GpsGeometry.h"

#include <cmath>
#include <cstdlib>

#include "oob/tables/CarrierLevels.h"
#include "runtime/Saturate.h"

namespace Corvane {

const double GpsCosineTable[91] = {
    1.0000, 0.9998, 0.9994, 0.9986, 0.9976, 0.9962, 0.9945, 0.9925, 0.9903, 0.9877, 0.9848, 0.9816,
    0.9782, 0.9744, 0.9703, 0.9659, 0.9613, 0.9563, 0.9511, 0.9455, 0.9397, 0.9336, 0.9272, 0.9205,
    0.9136, 0.9063, 0.8988, 0.8910, 0.8830, 0.8747, 0.8661, 0.8572, 0.8481, 0.8387, 0.8291, 0.8192,
    0.8091, 0.7987, 0.7881, 0.7772, 0.7661, 0.7548, 0.7432, 0.7315, 0.7194, 0.7072, 0.6948, 0.6821,
    0.6692, 0.6562, 0.6429, 0.6295, 0.6158, 0.6020, 0.5879, 0.5737, 0.5593, 0.5448, 0.5301, 0.5152,
    0.5002, 0.4850, 0.4697, 0.4542, 0.4386, 0.4228, 0.4069, 0.3909, 0.3748, 0.3586, 0.3422, 0.3258,
    0.3092, 0.2926, 0.2759, 0.2591, 0.2422, 0.2252, 0.2082, 0.1911, 0.1739, 0.1567, 0.1394, 0.1221,
    0.1048, 0.0874, 0.0700, 0.0526, 0.0352, 0.0177, 0.0003,
};

double GpsDistanceMeters(int lat1, int lng1, int lat2, int lng2)
{
    if (lat2 == 0 && lng2 == 0)
        return 0.0;
    float dlat = static_cast<float>((static_cast<double>(lat1) - lat2) / 1000000.0);
    float dlng = static_cast<float>((static_cast<double>(lng1) - lng2) / 1000000.0);
    long mean = SaturatingRound<long>((static_cast<double>(lat1) + lat2) * 0.5 / 1000000.0);
    int index = static_cast<int>(std::labs(mean % 90));
    float c = static_cast<float>(GpsCosineTable[index]);
    float lat_term = dlat * dlat;
    float lng_term = c * c * dlng * dlng;
    return std::sqrt(static_cast<double>(lat_term) + static_cast<double>(lng_term)) *
           kMetresPerDegree;
}

CartesianPoint PointOnSphere(double latitude_deg, double longitude_deg, double radius_km)
{
    double lat = latitude_deg * kDegreesToRadians;
    double lon = longitude_deg * kDegreesToRadians;
    CartesianPoint p;
    p.x = static_cast<float>(radius_km * std::cos(lat) * std::cos(lon));
    p.y = static_cast<float>(radius_km * std::cos(lat) * std::sin(lon));
    p.z = static_cast<float>(radius_km * std::sin(lat));
    return p;
}

double PointDistance(const CartesianPoint& a, const CartesianPoint& b)
{
    float dx = a.x - b.x;
    float dy = a.y - b.y;
    float dz = a.z - b.z;
    return std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy +
                     static_cast<double>(dz) * dz);
}

double RoundTripSeconds(const CartesianPoint& satellite, const CartesianPoint& ground,
                        const CartesianPoint& remote)
{
    return (PointDistance(satellite, ground) + PointDistance(satellite, remote)) * 2.0 /
           kSpeedOfLightKmPerS;
}

CartesianPoint SubSatellitePoint(const CartesianPoint& satellite)
{
    CartesianPoint p;
    p.x = static_cast<float>(satellite.x * kEarthToOrbitRatio);
    p.y = static_cast<float>(satellite.y * kEarthToOrbitRatio);
    p.z = static_cast<float>(satellite.z * kEarthToOrbitRatio);
    return p;
}

double InterpolatedCosine(const CosineTable& table, float a)
{
    int i = SaturatingCast<int>(a);
    float f = a - static_cast<float>(i);
    if (i < -360 || i > 360)
        i %= 360;
    if (i < 0)
        i += 360;
    int next = (i + 1) % 360;
    return table.entries[i] + (table.entries[next] - table.entries[i]) * f;
}

double MinimumProjection(const CosineTable& table, double min_look_angle_deg)
{
    double e = min_look_angle_deg * table.quarter_turn / 90.0;
    double gamma_max = std::acos(kEarthToOrbitRatio * std::cos(e)) - e;
    return std::cos(gamma_max);
}

float CurrentProjection(const CosineTable& table, float lat, float lon, float spacecraft_lon)
{
    float difference = lon - spacecraft_lon;
    return static_cast<float>(InterpolatedCosine(table, lat) *
                              InterpolatedCosine(table, difference));
}

}  // namespace Corvane
