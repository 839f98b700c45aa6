/*
 * Converts between attitude angles in degrees, row-major 3x3 rotations, and points given by
 * azimuth, elevation and distance or by x, y, z. An attitude is Rx(pitch) * Ry(roll) * Rz(yaw),
 * and AnglesFromRotation relies on that order, so the two must change together.
 */
#include "sim/accessories/ProbeGeometry.h"

#include <cmath>

namespace sim::accessories {

Rotation RotationFromAngles(const Angles& a) {
    const double cp = std::cos(a.pitch * kDegToRad), sp = std::sin(a.pitch * kDegToRad);
    const double cy = std::cos(a.yaw * kDegToRad), sy = std::sin(a.yaw * kDegToRad);
    const double cr = std::cos(a.roll * kDegToRad), sr = std::sin(a.roll * kDegToRad);
    const Rotation rx{1, 0, 0, 0, cp, -sp, 0, sp, cp};
    const Rotation ry{cr, 0, sr, 0, 1, 0, -sr, 0, cr};
    const Rotation rz{cy, -sy, 0, sy, cy, 0, 0, 0, 1};
    return Multiply(rx, Multiply(ry, rz));
}

Angles AnglesFromRotation(const Rotation& r) {
    double pitch = std::atan2(-r[5], r[8]);
    double yaw = std::atan2(-r[1], r[0]);
    constexpr double kHalfPi = 1.57079632679489661923;
    // Two sets of angles give the same rotation; this picks the one with pitch within 90 degrees.
    // Pitch 170 with yaw and roll 0 comes back as pitch -10, yaw 180, roll 180.
    if (pitch > kHalfPi || pitch < -kHalfPi) {
        pitch = std::atan2(r[5], -r[8]);
        yaw = std::atan2(r[1], -r[0]);
    }
    // With r[5] = -sin(pitch)cos(roll) and r[8] = cos(pitch)cos(roll), the second argument is
    // cos(roll) with its sign, so roll covers the full circle.
    const double roll = std::atan2(r[2], std::cos(pitch) * r[8] - std::sin(pitch) * r[5]);
    return {pitch * kRadToDeg, yaw * kRadToDeg, roll * kRadToDeg};
}

Rotation TurnAboutVertical(double degrees) {
    const double c = std::cos(degrees * kDegToRad), s = std::sin(degrees * kDegToRad);
    return {c, -s, 0, s, c, 0, 0, 0, 1};
}

// The product applies b first, then a.
Rotation Multiply(const Rotation& a, const Rotation& b) {
    Rotation m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) m[3 * i + j] += a[3 * i + k] * b[3 * k + j];
    return m;
}

Rotation Transposed(const Rotation& r) { return {r[0], r[3], r[6], r[1], r[4], r[7], r[2], r[5], r[8]}; }

Vec3 Apply(const Rotation& r, const Vec3& v) {
    return {r[0] * v[0] + r[1] * v[1] + r[2] * v[2], r[3] * v[0] + r[4] * v[1] + r[5] * v[2],
            r[6] * v[0] + r[7] * v[1] + r[8] * v[2]};
}

// Azimuth 0 looks along +y and grows towards -x: azimuth 90 at elevation 0 gives (-1, 0, 0).
Vec3 BeamDirection(double azimuthDeg, double elevationDeg) {
    const double a = azimuthDeg * kDegToRad, e = elevationDeg * kDegToRad;
    return {-std::sin(a) * std::cos(e), std::cos(a) * std::cos(e), std::sin(e)};
}

Vec3 TrackerPosition(const SphericalPoint& p) {
    const Vec3 d = BeamDirection(p.azimuthDeg, p.elevationDeg);
    return {d[0] * p.distanceMm, d[1] * p.distanceMm, d[2] * p.distanceMm};
}

SphericalPoint SphericalOf(const Vec3& p) {
    const double d = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    // The origin has no direction, and the division below would give NaN.
    if (d == 0.0) return {};
    return {std::atan2(-p[0], p[1]) * kRadToDeg, std::asin(p[2] / d) * kRadToDeg, d};
}

}  // namespace sim::accessories
