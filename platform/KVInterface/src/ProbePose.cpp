/*
 * Converts between raw probe readings, attitudes of pitch, yaw and roll in degrees, and row-major
 * 3x3 rotation matrices. AttitudeFromRaw and RawFromAttitude undo each other within the camera's
 * range, as do RotationFromAttitude and AttitudeFromRotation while the pitch stays between -90 and
 * 90 degrees. The functions share no state.
 */
#include "KVInterface/ProbePose.h"

#include <algorithm>
#include <cmath>

namespace kvpose {

namespace {
constexpr double kMaxCameraAngle = 89.0;  // degrees off the camera axis
double Rad(double degrees) { return degrees / kDegreesPerRadian; }
double Deg(double radians) { return radians * kDegreesPerRadian; }
}  // namespace

double Finite(double x) { return std::isfinite(x) ? x : 0.0; }

double WrapDegrees(double angle) {
    angle = Finite(angle);
    double wrapped = std::fmod(angle, 360.0);
    // The result lies in (-180, 180]: -190 becomes 170 and -180 becomes 180.
    if (wrapped <= -180.0) wrapped += 360.0;
    if (wrapped > 180.0) wrapped -= 360.0;
    return wrapped;
}

Attitude AttitudeFromRaw(const RawProbeReading& raw, double acceleration) {
    Attitude a;
    a.yaw = WrapDegrees(Deg(std::atan(Finite(raw.camX) / kFocalLengthPx)) + WrapDegrees(raw.encYaw));
    a.pitch = Deg(std::atan(Finite(raw.camY) / kFocalLengthPx));
    // The level also senses acceleration as tilt, so the apparent angle atan(a / g) is taken out.
    a.roll = WrapDegrees(WrapDegrees(raw.encRoll) + Finite(raw.level) / kArcSecondsPerDegree -
                         Deg(std::atan(Finite(acceleration) / kGravityMmS2)));
    return a;
}

RawProbeReading RawFromAttitude(const Attitude& attitude, double encYaw, double encRoll, double acceleration) {
    RawProbeReading raw;
    raw.encYaw = WrapDegrees(encYaw);
    raw.encRoll = WrapDegrees(encRoll);
    // The camera covers what the encoder does not. The limit keeps tan from blowing up near 90
    // degrees, so larger angles do not round-trip.
    const double offAxis =
        std::clamp(WrapDegrees(attitude.yaw - raw.encYaw), -kMaxCameraAngle, kMaxCameraAngle);
    raw.camX = kFocalLengthPx * std::tan(Rad(offAxis));
    raw.camY = kFocalLengthPx * std::tan(Rad(std::clamp(Finite(attitude.pitch), -kMaxCameraAngle, kMaxCameraAngle)));
    raw.level = kArcSecondsPerDegree * (WrapDegrees(attitude.roll - raw.encRoll) +
                                        Deg(std::atan(Finite(acceleration) / kGravityMmS2)));
    return raw;
}

// R = Rz(yaw) Rx(pitch) Ry(roll), which is why R[7] is sin(pitch) alone.
void RotationFromAttitude(const Attitude& attitude, double* R) {
    const double p = Rad(Finite(attitude.pitch)), y = Rad(Finite(attitude.yaw)), r = Rad(Finite(attitude.roll));
    const double cp = std::cos(p), sp = std::sin(p), cy = std::cos(y), sy = std::sin(y), cr = std::cos(r),
                 sr = std::sin(r);
    R[0] = cy * cr - sy * sp * sr;
    R[1] = -sy * cp;
    R[2] = cy * sr + sy * sp * cr;
    R[3] = sy * cr + cy * sp * sr;
    R[4] = cy * cp;
    R[5] = sy * sr - cy * sp * cr;
    R[6] = -cp * sr;
    R[7] = sp;
    R[8] = cp * cr;
}

Attitude AttitudeFromRotation(const double* R) {
    double m[9];
    for (int i = 0; i < 9; ++i) m[i] = Finite(R[i]);
    Attitude a;
    // Rounding can push m[7] just past 1, where asin returns NaN.
    a.pitch = Deg(std::asin(std::clamp(m[7], -1.0, 1.0)));
    a.roll = Deg(std::atan2(-m[6], m[8]));
    a.yaw = Deg(std::atan2(-m[1], m[4]));
    return a;
}

void Place(const double* R, const double* p, const double* t, double* out) {
    // The copies let out be the same array as p or t.
    const double px = p[0], py = p[1], pz = p[2], tx = t[0], ty = t[1], tz = t[2];
    out[0] = R[0] * px + R[1] * py + R[2] * pz + tx;
    out[1] = R[3] * px + R[4] * py + R[5] * pz + ty;
    out[2] = R[6] * px + R[7] * py + R[8] * pz + tz;
}

}  // namespace kvpose
