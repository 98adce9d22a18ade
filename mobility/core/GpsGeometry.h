// The arithmetic of positions: the GPS service's small cosine table and distance, and the
// mobile remote's Earth-centred points, round-trip delays and look-angle projection.
//
// Positions are micro-degrees (int) or degrees; points are kilometres (hw/MobileHooks.h).
// Where the precision of an intermediate matters (float against double) it is stated: the
// results must be those of the board.
#pragma once

#include "hw/MobileHooks.h"

namespace Corvane {

class CosineTable;

constexpr double kEarthRadiusKm = 6378.1;
constexpr double kGeoOrbitRadiusKm = 42164.2;
constexpr double kSpeedOfLightKmPerS = 299792.458;
constexpr double kEarthToOrbitRatio = 0.15126813742463988;  // 6378.1 / 42164.2
constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr double kMetresPerDegree = 111194.97234844443;

// cos(i x 3.141 / 180) rounded to four decimals, i = 0..90.
extern const double GpsCosineTable[91];

// Metres between (lat1, lng1) and the reference (lat2, lng2), micro-degrees; 0 when the
// reference is 0, 0.
double GpsDistanceMeters(int lat1, int lng1, int lat2, int lng2);

// The point of (latitude, longitude) in degrees on the sphere of radius km.
CartesianPoint PointOnSphere(double latitude_deg, double longitude_deg, double radius_km);
// |a - b|: the differences in float, the squares summed in double.
double PointDistance(const CartesianPoint& a, const CartesianPoint& b);
// (|S - G| + |S - remote|) x 2 / c, seconds.
double RoundTripSeconds(const CartesianPoint& satellite, const CartesianPoint& ground,
                        const CartesianPoint& remote);
// The point below the satellite on the Earth's sphere (S x 6378.1 / 42164.2).
CartesianPoint SubSatellitePoint(const CartesianPoint& satellite);

// cos of a in degrees from the table by linear interpolation between whole degrees.
double InterpolatedCosine(const CosineTable& table, float a);
// cos of the largest Earth-central angle from the sub-satellite point at which the
// satellite stands at least min_look_angle_deg above the horizon.
double MinimumProjection(const CosineTable& table, double min_look_angle_deg);
// cos lat x cos(lon - spacecraft_lon) of a remote, by the interpolated table.
float CurrentProjection(const CosineTable& table, float lat, float lon, float spacecraft_lon);

}  // namespace Corvane
