#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "TvnUtility/coordinates.h"

namespace {

constexpr double kRad = 0.01745329251994;

// The tracker model's placement of (azimuth H, elevation V, distance d), angles in degrees.
std::array<double, 3> place(double H, double V, double d) {
    const double r = d * std::cos(V * kRad);
    return {r * std::cos((H + 90.0) * kRad), r * std::sin((H + 90.0) * kRad), d * std::sin(V * kRad)};
}

struct Angles { double H, V, d; };

}  // namespace

TEST(Coordinates, InvertsTheTrackerPlacementOnTheFrontFace) {
    const Angles cases[] = {{0, 0, 1000}, {45, 30, 2500}, {-120, -10, 800}, {179, 89, 50},
                            {90, 60, 3000}, {-90, 0, 1}, {-179.5, 5, 10}};
    for (const Angles& c : cases) {
        std::array<double, 3> v = place(c.H, c.V, c.d);
        ASSERT_EQ(ConvertCartesianToSphericalCoordinates(v.data()), TVNU_OK);
        EXPECT_NEAR(v[0], c.H, 1e-9) << c.H;
        EXPECT_NEAR(v[1], c.V, 1e-9) << c.V;
        EXPECT_NEAR(v[2], c.d, 1e-9);
    }
}

TEST(Coordinates, FollowsTheRawAzimuthOnBothFaces) {
    // Raw readings (H, V) of the head; V above 90 is the back face, where the caller takes
    // 180 - elevation. The reference azimuth keeps the result on the raw reading's branch.
    const Angles cases[] = {{190, 30, 1500}, {-200, 45, 900}, {350, 170, 2000}, {10, 100, 700},
                            {-170, 135, 1200}, {0, 90.5, 500}};
    for (const Angles& c : cases) {
        std::array<double, 3> v = place(c.H, c.V, c.d);
        const bool front = c.V <= 90.0;
        ASSERT_EQ(ConvertCartesianToSphericalCoordinates(v.data(), float(c.H), front), TVNU_OK);
        EXPECT_NEAR(v[0], c.H, 1e-9) << c.H << " " << c.V;
        EXPECT_NEAR(front ? v[1] : 180.0 - v[1], c.V, 1e-9) << c.H << " " << c.V;
        EXPECT_NEAR(v[2], c.d, 1e-9);
    }
}

TEST(Coordinates, OriginAndNonFiniteInputAreRefusedUntouched) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::array<double, 3> origin{0, 0, 0}, bad{1, nan, 2};
    EXPECT_EQ(ConvertCartesianToSphericalCoordinates(origin.data()), TVNU_INVALID_ARGUMENT);
    EXPECT_EQ(origin, (std::array<double, 3>{0, 0, 0}));
    EXPECT_EQ(ConvertCartesianToSphericalCoordinates(bad.data(), 0.0f, true), TVNU_INVALID_ARGUMENT);
    EXPECT_EQ(bad[0], 1.0);
    EXPECT_EQ(ConvertCartesianToSphericalCoordinates(nullptr), TVNU_INVALID_ARGUMENT);
}
