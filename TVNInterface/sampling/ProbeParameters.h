#pragma once
// The probe's calibration as the sampler's probe path hands it to the attitude engine (and to
// the scanner's merge pipeline). The sampler rebuilds it from the probe parameter reader after
// every invalidation; it holds vectors, so it is copied by member, never as bytes.
//
// Where each value comes from in the probe parameter file:
// - levelSensor[k], k = 0..5: the (k+1)-th row of "Level Vectors" (row k counting from 0, so
//   the first six rows), its seven numbers in file order: lever arm x, y, z, axis angles a, b,
//   zero offset, scale factor. Level sensor k + 1 is that row; rows beyond the sixth are unused.
// - levelLimit[k]: the last angle of "Level<k+1> Calibration", the sensor's angle-range limit
//   (degrees; the engine uses its absolute value). levelFirstAngle[k]: that table's first angle,
//   kept for the merge pipeline. An empty table gives 0 for both.
// - incidenceCoefficients[0], [1]: the first two rows of "ADM Compensation", highest power
//   first. incidenceOrder: the length of the first row minus 1 (-1 when it is empty).
// - scannerYawZero, scannerAxis, scannerOffset: "Scale Factor2" values 0, 1..3 and 4..6.
// - gyroBlock[0..3]: the four gyro rows, 72 bytes each, as the reader holds them.
// - tipWindowLength: the reader's tip-average window.
// - gyroBias: the gyro rate bias x, y, z, in the units of the gyro rates.
// - windowLength: "RT Moving Average Window", the attitude engine's averaging window.
#include <cstdint>
#include <vector>

namespace TVNSVII {

// One level sensor: where it sits on the probe and how its reading becomes an angle.
struct LevelSensorParameters {
    float leverArm[3] = {};    // position in probe coordinates
    float axisAngleA = 0.0f;   // degrees; sensitive axis (-tan a cos b, cos b, sin b)
    float axisAngleB = 0.0f;   // degrees
    float zeroOffset = 0.0f;   // degrees
    float scaleFactor = 1.0f;  // reading to degrees after the zero offset
};
static_assert(sizeof(LevelSensorParameters) == 7 * sizeof(float));

struct ProbeParameters {
    static constexpr int kLevelSensors = 6;
    static constexpr int kGyroBlocks = 4;
    static constexpr int kGyroBlockBytes = 72;

    LevelSensorParameters levelSensor[kLevelSensors];
    float levelLimit[kLevelSensors] = {};
    float levelFirstAngle[kLevelSensors] = {};
    std::vector<double> incidenceCoefficients[2];
    int32_t incidenceOrder = -1;
    double scannerYawZero = 0.0;   // degrees
    double scannerAxis[3] = {};    // probe coordinates
    double scannerOffset[3] = {};  // probe coordinates
    uint8_t gyroBlock[kGyroBlocks][kGyroBlockBytes] = {};
    int32_t tipWindowLength = 0;
    double gyroBias[3] = {};
    int32_t windowLength = 1;
};

}  // namespace TVNSVII
