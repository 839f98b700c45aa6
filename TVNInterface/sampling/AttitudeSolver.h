#pragma once
// Orientation maths of the probe that needs no engine state: the cone intersection behind every
// single-sensor solve, the conversions between rotations and quaternions, and the split of a
// rotation into pitch, roll and yaw.
//
// A rotation is nine doubles, row-major (R[r][c] at 3r + c), probe coordinates into tracker
// coordinates; tracker z points up. A quaternion is four doubles w, x, y, z.

namespace TVNSVII {

// out := the unit vector at angle1 to p and at angle2 to q (degrees) that lies nearer g.
// False when there is none: p and q with parallel projections on the x-y plane (no unique
// solution), or cones that do not meet; out then holds NaNs.
bool solveConeIntersection(const double* g, const double* p, const double* q, double angle1, double angle2,
                           double* out);

// The quaternion of a rotation, w >= 0. Radicands and sign tests that are not numbers count as
// 0 and +1, so a rotation holding NaNs gives (0, 0, 0, 0).
void RotationMatrixToQuaternion(const double* rotation, double* quaternion);

// The rotation of a unit quaternion.
void QuaternionToRotationMatrix(const double* quaternion, double* rotation);

// out := (pitch, roll, yaw) in rad with R = Rx(pitch) Ry(roll) Rz(yaw) and |pitch| <= pi/2.
void RotationMatrixToAngles(const double* rotation, double* angles);

}  // namespace TVNSVII
