#pragma once
// AttitudeEngine: turns each real-time sample of a hand-held probe into its pose. It filters the
// six level sensors, the gyro unit, the 2D angles, the head angles and the target position over
// fixed rings, corrects the levels for the probe's own acceleration, solves and fuses the
// orientation from three level sensors and averages position and orientation over the probe's
// window. Results go into the caller's records; the engine reports nothing else.
//
// Rate: the engine assumes one update per kUpdateInterval and counts its lags in updates. The
// published position, head angles and 2D angles lag kPoseLag updates behind the sample (7 from
// the input smoothing, 9 from the input delay), the levels 15, and the window means a further
// (w + 1) / 2 for a window of w.
//
// The window length is the one last given to reset (at least 1; the engine starts with 1). The
// orientation window is trimmed to the newest w entries when w shrinks. Pose counters are
// written modulo 2^16, as the probe's trigger counter runs. The previous window average, which
// keeps the sign of successive averages, belongs to this engine alone.
//
// Sampling thread only; no lock. Storage is sized by reset; update never allocates.
#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

#include "TVNSVII/RealTimeRecords.h"
#include "sampling/ProbeParameters.h"

namespace TVNSVII {

class AttitudeEngine {
public:
    static constexpr int kLevelSensors = ProbeParameters::kLevelSensors;
    static constexpr uint32_t kRingSlots = 51;
    static constexpr int kInputChannels = 13;
    static constexpr int kPositionHistoryLength = 7;
    static constexpr int kGyroHistoryLength = 14;
    static constexpr double kUpdateInterval = 0.01;  // h, seconds per update
    static constexpr int kPoseLag = 16;              // updates from a sample to its pose
    static constexpr int kScannerPoseLag = 27;       // plus half the window, in scanner mode
    static constexpr float kLevelRange = 35.0f;      // degrees

    using Selection = std::bitset<kLevelSensors>;  // bit k - 1 for level sensor k

    AttitudeEngine();

    // Resizes the position window to windowLength entries (below 1 counts as 1; new entries zero,
    // kept ones unchanged) and trims the orientation window to its newest windowLength entries.
    void reset(int windowLength);

    // One probe sample. scannerMode: the probe carries the line scanner. consecutiveCount: the
    // caller's count of updates since the attitude last left its range (negative counts as 0).
    void update(REALTIME_INFO& rt, REALTIMEINFOINTERNAL& internal, const ProbeParameters& parameters, bool scannerMode,
                int consecutiveCount);

    int windowLength() const { return static_cast<int>(positionWindow.size()); }

    // Sum of coefficients[k] x^(order - k), k = 0..order (highest power first); coefficients
    // beyond the list count 0. No coefficients or a negative order: 0.
    static double evaluatePolynomial(double x, int order, const std::vector<double>& coefficients);

    // The three adjacent level sensors and the half flag for the gyro acceleration g.
    static void selectSensors(const float* g, Selection& selection, int& halfFlag);

    // The fusion of the selected sensors: on success writes rotation, outRotation and outAngles
    // (pitch, roll, yaw in degrees) and answers true; otherwise changes nothing. A sensor whose
    // solve fails (cones that do not meet or cannot be solved for, a vertical beam) or whose
    // margin is negative or not a number weighs nothing.
    bool fuseAttitude(const ProbeParameters& parameters, const Selection& selection, int halfFlag, double* outRotation,
                      double* outAngles);

    // The orientation from one level sensor; false (out unchanged) when the geometry has none.
    bool solveSensorAttitude(float azimuth, float elevation, float pitch2D, float yaw2D, float level,
                             const LevelSensorParameters& sensor, int halfFlag, double* outRotation) const;

    // Whether the mean gravity of the gyro histories, carried by the candidate into tracker
    // coordinates, points down within acos(0.8). Writes meanGravity.
    bool checkGravity(const double* rotation);

    // The mean of the first count quaternions of the orientation window (unit, its vector part
    // not pointing away from the previous average, which it then becomes).
    void averageQuaternions(int count, double* out);

    // State, in order. Open to the tests that set up a single fusion or average.
    double rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double scannerRotation[9] = {};
    double position[3] = {};
    double scannerOrigin[3] = {};
    double sensorAcceleration[kLevelSensors][3] = {};
    uint32_t updateCount = 0;
    float inputRing[kRingSlots][kInputChannels] = {};
    float delayRing[kRingSlots][kInputChannels] = {};
    float level[kLevelSensors] = {};
    float angle2D[2] = {};  // 2D pitch, 2D yaw
    float azimuth = 0.0f;
    float elevation = 0.0f;
    double positionHistory[3][kPositionHistoryLength] = {};
    float pitch = 0.0f;
    float roll = 0.0f;
    float yaw = 0.0f;
    double accelerationAlongAxis[kLevelSensors] = {};
    double accelerationRing[kRingSlots][kLevelSensors] = {};
    double rotationRing[kRingSlots][9] = {};
    double gyroHistory[6][kGyroHistoryLength] = {};  // oldest first
    int gyroHistoryCount = 0;
    std::vector<std::array<double, 3>> positionWindow;
    std::vector<std::array<double, 4>> orientationWindow;  // oldest first
    double quaternion[4] = {1, 0, 0, 0};
    Selection inRange, inRangeRaw, steady;
    bool valid = false;
    double meanGravity[3] = {};
    double previousAverage[4] = {};

private:
    void pushGyroHistory(const REALTIMEINFOINTERNAL& internal, const ProbeParameters& parameters);
    void smoothInputs(const REALTIME_INFO& rt, const REALTIMEINFOINTERNAL& internal, float* channels);
    void correctIncidence(const ProbeParameters& parameters);
    void estimateLinearAcceleration();
    void addRotationalAcceleration(const ProbeParameters& parameters);
    void delayOrientation();
    void projectAccelerations(const ProbeParameters& parameters);
    void delayInputs();
    void correctLevels();
    void averagePosition(int consecutiveCount);
    void updateRangeBits();
    void averageOrientation();
    void computeScannerFrame(float yawEncoder, const ProbeParameters& parameters);
};

}  // namespace TVNSVII
