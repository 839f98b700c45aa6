/*
 * Builds rotation matrices about the coordinate axes and turns a vector about an arbitrary axis.
 * The three matrix functions hand their nine elements to one helper that stores and checks them.
 * They take radians, whereas the free-axis rotation takes degrees and converts them itself.
 */
#include "TvnUtility/rotation.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kRadPerDegree = 0.01745329251994;

int fill(double* m, double a00, double a01, double a02, double a10, double a11, double a12,
         double a20, double a21, double a22) {
    if (m == nullptr) return TVNU_INVALID_ARGUMENT;
    m[0] = a00, m[1] = a01, m[2] = a02;
    m[3] = a10, m[4] = a11, m[5] = a12;
    m[6] = a20, m[7] = a21, m[8] = a22;
    // Checked after storing, so a NaN or infinite angle, whose sine and cosine are NaN, replaces
    // the old matrix and is still reported.
    const bool finite = std::all_of(m, m + 9, [](double v) { return std::isfinite(v); });
    return finite ? TVNU_OK : TVNU_INVALID_ARGUMENT;
}

}  // namespace

int rotation_x(double* m, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    return fill(m, 1, 0, 0, 0, c, -s, 0, s, c);
}

int rotation_y(double* m, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    return fill(m, c, 0, s, 0, 1, 0, -s, 0, c);
}

int rotation_z(double* m, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    return fill(m, c, -s, 0, s, c, 0, 0, 0, 1);
}

// Rodrigues: v cos + (k x v) sin + k (k . v)(1 - cos).
int mlaRotateAroundAxis(const double* axis, double angle, const double* vector, double* result) {
    if (axis == nullptr || vector == nullptr || result == nullptr) return TVNU_INVALID_ARGUMENT;
    const double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    // Also refuses an axis so long that its squares overflow to infinity.
    if (!std::isfinite(length) || length == 0.0) return TVNU_INVALID_ARGUMENT;
    const double kx = axis[0] / length, ky = axis[1] / length, kz = axis[2] / length;
    // Vector and axis are both read into locals before result is written, so result may share
    // either array.
    const double vx = vector[0], vy = vector[1], vz = vector[2];
    const double c = std::cos(angle * kRadPerDegree), s = std::sin(angle * kRadPerDegree);
    // The part of the vector along the axis, which the rotation must preserve. Turning (1, 0, 0)
    // by 90 about z makes this 0, and the cross term alone gives about (0, 1, 0).
    const double along = (kx * vx + ky * vy + kz * vz) * (1.0 - c);
    result[0] = vx * c + (ky * vz - kz * vy) * s + kx * along;
    result[1] = vy * c + (kz * vx - kx * vz) * s + ky * along;
    result[2] = vz * c + (kx * vy - ky * vx) * s + kz * along;
    const bool finite = std::isfinite(result[0]) && std::isfinite(result[1]) && std::isfinite(result[2]);
    return finite ? TVNU_OK : TVNU_INVALID_ARGUMENT;
}
