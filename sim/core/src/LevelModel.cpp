/*
 * Computes a level reading: tilt 10 with offset 2 gives 12 along the tilt azimuth, 2 at 90 degrees
 * from it and -8 opposite.
 */
#include "sim/LevelModel.h"

#include <cmath>

namespace sim {

double LevelReading(const LevelModel& level, double azimuthDeg) {
    const double angle = (azimuthDeg - level.tiltAzimuthDeg) * M_PI / 180.0;
    return level.tiltArcsec * std::cos(angle) + level.zeroOffsetArcsec;
}

}  // namespace sim
