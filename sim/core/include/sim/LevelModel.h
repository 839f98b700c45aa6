#pragma once
// The simulated tracker's level sensor. Readings are in arcseconds, the unit of the level
// table and of the level limits in the nominal parameters.
//
// The tracker stands tilted by `tiltArcsec` towards the azimuth `tiltAzimuthDeg` (the direction
// in which the tracker's top leans). The level sits in the head, so it sees the tilt along the
// head's azimuth H:
//   reading = tiltArcsec * cos(H - tiltAzimuthDeg) + zeroOffsetArcsec
// positive when the head looks towards the lean. With the lean towards azimuth 0, a head at 0
// reads +tilt, at 180 -tilt, at +-90 only the zero offset.
// Each sample adds Gaussian noise of sigma noiseArcsec while the measurement noise is on.
namespace sim {

struct LevelModel {
    double tiltArcsec = 0.0;
    double tiltAzimuthDeg = 0.0;
    double zeroOffsetArcsec = 0.0;
    double noiseArcsec = 0.2;
};

// The noise-free reading with the head at `azimuthDeg`.
double LevelReading(const LevelModel& level, double azimuthDeg);

}  // namespace sim
