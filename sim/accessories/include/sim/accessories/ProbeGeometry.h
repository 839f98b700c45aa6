#pragma once
// Rotations and positions of the simulated accessories, in the library's tracker frame:
// azimuth 0 along +y growing towards -x, z up (X = -d cos el sin az, Y = d cos el cos az,
// Z = d sin el). A rotation is nine doubles, row-major, probe coordinates into tracker ones.
#include <array>

#include "sim/SimState.h"

namespace sim::accessories {

using Vec3 = std::array<double, 3>;
using Rotation = std::array<double, 9>;

inline constexpr double kDegToRad = 3.14159265358979323846 / 180.0;
inline constexpr double kRadToDeg = 180.0 / 3.14159265358979323846;

// Angles in degrees: pitch, yaw, roll.
struct Angles {
    double pitch = 0.0, yaw = 0.0, roll = 0.0;
};

// R = Rx(pitch) Ry(roll) Rz(yaw).
Rotation RotationFromAngles(const Angles& a);
// The angles of R with |pitch| <= 90 degrees.
Angles AnglesFromRotation(const Rotation& r);
// R about the tracker's z axis by `degrees`.
Rotation TurnAboutVertical(double degrees);

Rotation Multiply(const Rotation& a, const Rotation& b);
Rotation Transposed(const Rotation& r);
Vec3 Apply(const Rotation& r, const Vec3& v);

Vec3 TrackerPosition(const SphericalPoint& p);
SphericalPoint SphericalOf(const Vec3& p);
// The unit vector from the tracker along azimuth and elevation (degrees).
Vec3 BeamDirection(double azimuthDeg, double elevationDeg);

}  // namespace sim::accessories
