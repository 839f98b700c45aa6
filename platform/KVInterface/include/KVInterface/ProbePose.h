#pragma once
// The probe's pose model: how its raw readings become attitude angles and a frame, and back.
//
// Units and frames. Lengths in mm, angles in degrees unless a name says rad. The probe frame
// has its origin at the centre of the probe's reflector; its +y axis is the camera's axis,
// which looks back at the tracker. A pose (R, t) maps a probe point p to the tracker frame as
// R p + t: t is the reflector's position, R (3 x 3, row-major) is
//     R = Rz(yaw) * Rx(pitch) * Ry(roll)
// with the right-handed rotations of TvnUtility/rotation.h.
//
// Raw readings:
//   - camera centroid CamX, CamY (px from the image centre) on a lens of kFocalLengthPx:
//       yaw   = atan(CamX / kFocalLengthPx) + EncYaw   (the camera sits on the yaw encoder)
//       pitch = atan(CamY / kFocalLengthPx)
//   - level reading Level (arc seconds) on the roll encoder EncRoll:
//       roll  = EncRoll + Level / 3600 - atan(a / kGravityMmS2)
//     where a is the acceleration of the probe along its own x axis (mm/s^2); a level cannot
//     tell an acceleration from a tilt, which is what the total compensation corrects.
//   Encoder readings wrap at 360; every angle result is placed in (-180, 180].
//
// A reading that is not finite counts as 0, so that every result is finite and the same input
// always gives the same result. The inverse functions give the raw readings of a pose for
// chosen encoder readings (the simulator's side); forward(inverse(pose)) is the pose again.
#include <cstdint>

namespace kvpose {

// The whole attitude range (36 degrees) lies on the 1280 x 1024 image.
inline constexpr double kFocalLengthPx = 700.0;
inline constexpr double kGravityMmS2 = 9806.65;
inline constexpr double kArcSecondsPerDegree = 3600.0;
inline constexpr double kDegreesPerRadian = 57.29577951308232;

struct Attitude {
    double pitch = 0.0, yaw = 0.0, roll = 0.0;  // degrees
};

struct RawProbeReading {
    double camX = 0.0, camY = 0.0;        // px
    double level = 0.0;                   // arc seconds
    double encRoll = 0.0, encYaw = 0.0;   // degrees
};

// x as a finite value (0 when it is not).
double Finite(double x);
// An angle placed in (-180, 180] (0 for a value that is not finite).
double WrapDegrees(double angle);

// The attitude of a reading, with the acceleration a (mm/s^2) along the probe's x axis.
Attitude AttitudeFromRaw(const RawProbeReading& raw, double acceleration);
// The reading of an attitude for the given encoder readings and acceleration. The camera
// angles of a yaw more than 89 degrees away from the yaw encoder cannot be seen: CamX is then
// clamped there (as a real camera loses the tracker).
RawProbeReading RawFromAttitude(const Attitude& attitude, double encYaw, double encRoll, double acceleration);

// R (9 doubles, row-major) of an attitude.
void RotationFromAttitude(const Attitude& attitude, double* R);
// The attitude of a rotation; pitch is taken in [-90, 90]. Non-finite elements count as 0.
Attitude AttitudeFromRotation(const double* R);

// out := R p + t (out may alias p or t).
void Place(const double* R, const double* p, const double* t, double* out);

}  // namespace kvpose
