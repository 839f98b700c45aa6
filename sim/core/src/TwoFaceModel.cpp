/*
 * Adds the two-face errors to an elevation and azimuth in place, leaving readings at or below 90
 * degrees of elevation unchanged.
 */
#include "sim/TwoFaceModel.h"

#include <algorithm>
#include <cmath>

namespace sim {
namespace {
constexpr double kRadPerDeg = M_PI / 180.0;
const double kMinCos = std::cos(89.0 * kRadPerDeg);
}  // namespace

void TwoFaceReading(const TwoFaceErrors& e, double distanceMm, double& elevationDeg, double& azimuthDeg) {
    if (elevationDeg <= 90.0 || !(distanceMm > 0.0)) return;
    const double a = (180.0 - elevationDeg) * kRadPerDeg;
    const double cosA = std::cos(a);
    // Keeps the sign but not a size below cos 89°: elevation 90.5 gives a = 89.5° and cosine
    // 0.0087, raised to 0.0175, which bounds the azimuth error.
    const double divisor = std::copysign(std::max(std::fabs(cosA), kMinCos), cosA);
    const double da = 2.0 * (e.zBeamDeviationDeg * kRadPerDeg - e.zAxisOffsetMm / distanceMm +
                             e.tvDistanceMm * std::sin(a) / distanceMm);
    const double de = 2.0 * (e.tAxisOffsetMm / distanceMm + e.tBeamDeviationDeg * kRadPerDeg -
                             e.squarenessDeg * kRadPerDeg * std::sin(a)) / divisor;
    elevationDeg += da / kRadPerDeg;
    azimuthDeg -= de / kRadPerDeg;
}

}  // namespace sim
