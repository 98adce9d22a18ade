#include "mobility/core/GpsGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

#include "oob/tables/CarrierLevels.h"

using namespace Corvane;

namespace {

TEST(GpsGeometryTest, GpsCosineTableRoundsToFourDecimalsWithItsPi)
{
    EXPECT_DOUBLE_EQ(1.0, GpsCosineTable[0]);
    EXPECT_DOUBLE_EQ(0.9998, GpsCosineTable[1]);
    EXPECT_DOUBLE_EQ(0.9782, GpsCosineTable[12]);
    EXPECT_DOUBLE_EQ(0.8661, GpsCosineTable[30]);
    EXPECT_DOUBLE_EQ(0.0003, GpsCosineTable[90]);
    for (int i = 0; i <= 90; ++i)
        EXPECT_NEAR(std::round(std::cos(i * 3.141 / 180) * 10000) / 10000, GpsCosineTable[i], 1e-12)
            << i;
}

TEST(GpsGeometryTest, DistanceInMetres)
{
    const double kDegree = 111194.97234844443;
    const struct {
        int lat1, lng1, lat2, lng2;
        double metres;
    } cases[] = {
        {10000000, 10000000, 0, 0, 0.0},  // no reference yet
        {1000000, 0, 0, 1, kDegree},      // one degree north at the equator
        {-1000000, 0, 0, 1, kDegree},     // and south
        {60000000, 1000000, 60000000, 2, 0.5002 * kDegree * (999998.0 / 1e6)},
        {-60000000, 1000000, -60000000, 2, 0.5002 * kDegree * (999998.0 / 1e6)},
        // A mean latitude that rounds to 90 uses entry 0 (cos = 1).
        {90000000, 1000000, 89600000, 2, std::sqrt(0.16 + 0.999998 * 0.999998) * kDegree},
        // 44.5 rounds to 45 (halves away from zero).
        {44500000, 1000000, 44500000, 1, 0.7072 * kDegree * 0.999999},
        {2000000000, 0, -2000000000, 1, 4000.0 * kDegree},  // no overflow of the difference
    };
    for (const auto& c : cases)
        EXPECT_NEAR(c.metres, GpsDistanceMeters(c.lat1, c.lng1, c.lat2, c.lng2),
                    c.metres * 1e-6 + 1e-3)
            << c.lat1 << " " << c.lng1 << " " << c.lat2 << " " << c.lng2;
}

TEST(GpsGeometryTest, InterpolatedCosineWrapsWholeTurns)
{
    CosineTable table;
    const struct {
        float angle;
        double cosine;
    } cases[] = {
        {0.0f, 1.0},
        {60.0f, 0.5},
        {60.5f, (std::cos(60 * M_PI / 180) + std::cos(61 * M_PI / 180)) / 2},
        {-30.0f, std::cos(30 * M_PI / 180)},
        // -60.5: entry 300 and the step toward 301, taken back by half (-0.5).
        {-60.5f, table.entries[300] - (table.entries[301] - table.entries[300]) / 2},
        {370.0f, std::cos(10 * M_PI / 180)},
        {-370.0f, std::cos(10 * M_PI / 180)},
        {359.5f, (std::cos(359 * M_PI / 180) + 1.0) / 2},
        {720.25f, 1.0 + (std::cos(M_PI / 180) - 1.0) * 0.25},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(c.cosine, InterpolatedCosine(table, c.angle), 1e-6) << c.angle;
}

TEST(GpsGeometryTest, LookAngleProjection)
{
    CosineTable table;
    double minimum = MinimumProjection(table, 10.0);
    EXPECT_NEAR(0.3184, minimum, 5e-5);
    EXPECT_NEAR(std::cos(71.43 * M_PI / 180), minimum, 2e-4);
    EXPECT_NEAR(0.5, CurrentProjection(table, 60.0f, 0.0f, 0.0f), 1e-6);
    EXPECT_NEAR(0.2588, CurrentProjection(table, 75.0f, 0.0f, 0.0f), 1e-4);
    EXPECT_NEAR(0.5, CurrentProjection(table, 0.0f, -150.0f, 150.0f), 1e-6)
        << "the difference -300 wraps to 60";
    EXPECT_NEAR(0.25, CurrentProjection(table, 60.0f, 30.0f, -30.0f), 1e-6);
}

TEST(GpsGeometryTest, PointsAndRoundTrips)
{
    CartesianPoint p = PointOnSphere(0.0, 0.0, kEarthRadiusKm);
    EXPECT_FLOAT_EQ(6378.1f, p.x);
    EXPECT_NEAR(0.0, p.y, 1e-6);
    p = PointOnSphere(0.0, 90.0, kEarthRadiusKm);
    EXPECT_NEAR(0.0, p.x, 1e-3);
    EXPECT_FLOAT_EQ(6378.1f, p.y);
    p = PointOnSphere(-90.0, 0.0, kEarthRadiusKm);
    EXPECT_FLOAT_EQ(-6378.1f, p.z);

    CartesianPoint satellite;
    satellite.x = 42164.2f;
    CartesianPoint ground;
    ground.x = 6378.1f;
    CartesianPoint below = SubSatellitePoint(satellite);
    EXPECT_NEAR(6378.1, below.x, 1e-3);
    double expected = 4 * (42164.2 - 6378.1) / 299792.458;
    EXPECT_NEAR(expected, RoundTripSeconds(satellite, ground, below), 1e-6);
    EXPECT_NEAR(0.4775, expected, 1e-4);

    CartesianPoint a;
    a.x = 3.0f;
    a.y = 4.0f;
    a.z = 12.0f;
    EXPECT_DOUBLE_EQ(13.0, PointDistance(a, CartesianPoint()));
}

}  // namespace
