/*
 * Fills the raw frame fields straight from the truth, with no calibration in between, for a
 * configuration that brings no filler of its own.
 */
#include "sim/RawReadings.h"

#include <limits>

namespace sim {

void FillNominalRawReadings(const TrackerTruth& t, TCKRTDATA& f) {
    constexpr float kLaserSum = 2.4f;
    f.rawElevation = static_cast<float>(t.elevationDeg);
    f.rawAzimuth = static_cast<float>(t.azimuthDeg);
    const float sum = t.locked ? kLaserSum : 0.0f;
    f.photoSensor[0] = sum;
    // The spot position is weighted with the sum, so dividing by the sum gives it back: 2.4 * 0.5
    // = 1.2.
    f.photoSensor[1] = static_cast<float>(sum * t.psdX);
    f.photoSensor[2] = sum;
    f.photoSensor[3] = static_cast<float>(sum * t.psdY);
    f.levelReading = static_cast<float>(t.levelXDeg);
    f.admRaw[0] = t.locked ? 0.8f : 0.0f;
    f.admRaw[3] = static_cast<float>(t.locked ? t.admDistanceMm : 0.0);
    f.value64 = static_cast<float>(t.locked ? t.interferometerMm - t.admDistanceMm : 0.0);
    f.value60 = static_cast<float>(t.radialVelocityMmPerS);
    f.admRaw[4] = t.airTemperature;
    f.admValue = t.locked ? 1.0f : std::numeric_limits<float>::quiet_NaN();
    // Both bits are set whatever the truth says; BuildSamplePayload clears them afterwards where
    // they don't hold.
    f.trackerStatus |= kStatusPathClear | kStatusHeadReady;
}

}  // namespace sim
