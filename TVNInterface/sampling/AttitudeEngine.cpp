// The attitude engine's per-sample steps: filtering, acceleration compensation of the levels,
// the two fusions and the window means. The orientation maths lives in AttitudeSolver.cpp.
#include "sampling/AttitudeEngine.h"

#include <algorithm>
#include <cmath>

#include "TvnUtility/rotation.h"
#include "sampling/AttitudeGeometry.h"
#include "sampling/AttitudeSolver.h"

namespace TVNSVII {

using namespace attitude;

namespace {

// The probe's own coarse pi, used where it converts the 2D incidence angle and the levels.
constexpr double kCoarsePi = 3.1415926;
// Acceleration along a sensor axis (position units per s^2) per unit of the level's sine.
constexpr double kLevelAccelerationScale = 9980.32;
// Second derivative over seven positions, oldest first, divided by 16 h^2.
constexpr double kSecondDerivative[AttitudeEngine::kPositionHistoryLength] = {1, 2, -1, -4, -1, 2, 1};
constexpr uint32_t kAveragedUpdates = 13;  // level and acceleration means
constexpr uint32_t kInputCentre = 7;       // the centre of the 13 updates before this one
// Matches the lag of the averaged accelerations: 3 updates to the middle of the seven-position
// derivative plus 6 to the middle of a 13-slot mean. Levels and beam are held back by the same 9,
// so that correctLevels pairs a level with an acceleration centred on the same update.
constexpr uint32_t kInputDelay = 9;
// The second derivative over seven positions belongs to the middle one, 3 updates old, so the
// orientation that projects it must come from that update too.
constexpr uint32_t kOrientationDelay = 3;
constexpr int kRotationalHistory = 10;  // gyro entries the rotational terms need

uint32_t slotOf(uint32_t n) {
    return n % AttitudeEngine::kRingSlots;
}
// Adding kRingSlots before subtracting keeps the unsigned value from wrapping, which holds for up
// to 51 updates back: n = 5 and updates = 9 give (5 + 51 - 9) % 51 = 47.
uint32_t slotBefore(uint32_t n, uint32_t updates) {
    return (slotOf(n) + AttitudeEngine::kRingSlots - updates) % AttitudeEngine::kRingSlots;
}

// Mean of one channel over the 13 slots ending at update n, summed in single precision.
template <typename Value, std::size_t Channels>
double meanOfSlots(const Value (&ring)[AttitudeEngine::kRingSlots][Channels], uint32_t n, int channel) {
    // Slot n itself is part of the mean, so the caller must have stored update n before asking.
    // The result is centred on update n - 6.
    float sum = 0.0f;
    for (uint32_t j = 0; j < kAveragedUpdates; ++j) sum += static_cast<float>(ring[slotBefore(n, j)][channel]);
    return sum / 13.0;
}

}  // namespace

AttitudeEngine::AttitudeEngine() {
    reset(1);
}

void AttitudeEngine::reset(int length) {
    const std::size_t w = static_cast<std::size_t>(std::max(length, 1));
    positionWindow.resize(w);
    // The oldest entries sit at the front, so erasing there keeps the newest w.
    if (orientationWindow.size() > w)
        orientationWindow.erase(orientationWindow.begin(),
                                orientationWindow.begin() + static_cast<std::ptrdiff_t>(orientationWindow.size() - w));
    // averageOrientation never holds more than w entries, so with this reserve its push_back does
    // not allocate on the sampling path.
    orientationWindow.reserve(w);
}

double AttitudeEngine::evaluatePolynomial(double x, int order, const std::vector<double>& coefficients) {
    if (coefficients.empty() || order < 0) return 0.0;
    // Horner's scheme over the coefficients present, then one multiplication for the missing low
    // powers. Order 2 with {3, 4} gives 3x + 4 from the loop and, times x^1, 3x^2 + 4x.
    const int listed = std::min(order + 1, static_cast<int>(coefficients.size()));
    double result = 0.0;
    for (int k = 0; k < listed; ++k) result = result * x + coefficients[k];
    // Unlisted coefficients are the lowest powers, all 0.
    if (listed < order + 1) result *= std::pow(x, order + 1 - listed);
    return result;
}

void AttitudeEngine::selectSensors(const float* g, Selection& selection, int& halfFlag) {
    const float length = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
    const float nan = std::nanf("");
    const float gx = length > 0.0f ? g[0] / length : nan;
    const float gy = length > 0.0f ? g[1] / length : nan;
    const auto pick = [&](int a, int b, int c, int half) {
        selection.reset();
        selection.set(a - 1).set(b - 1).set(c - 1);
        halfFlag = half;
    };
    // A zero or NaN acceleration has no direction and takes the first choice. Otherwise only the
    // signs of gx and gy matter, and a component of exactly 0 counts as not positive: (0.6, 0.8,
    // 0) picks sensors 5, 6 and 1 with half flag 0, (0, -1, 0) picks 2, 3 and 4 with half flag 1.
    if (std::isnan(gy))
        pick(2, 3, 4, 0);
    else if (gy > 0.0f)
        gx > 0.0f ? pick(5, 6, 1, 0) : pick(1, 2, 3, 0);
    else
        gx > 0.0f ? pick(4, 5, 6, 1) : pick(2, 3, 4, 1);
}

void AttitudeEngine::update(REALTIME_INFO& rt, REALTIMEINFOINTERNAL& internal, const ProbeParameters& parameters,
                            bool scannerMode, int consecutiveCount) {
    // Must precede both fusions, because checkGravity averages these histories to accept or reject
    // a candidate.
    pushGyroHistory(internal, parameters);

    float channels[kInputChannels];
    smoothInputs(rt, internal, channels);
    std::copy(channels, channels + kLevelSensors, level);
    for (int i = 0; i < 3; ++i) position[i] = channels[6 + i];
    azimuth = channels[9];
    elevation = channels[10];
    angle2D[0] = channels[11];
    angle2D[1] = channels[12];

    Selection selection;
    int halfFlag = 0;
    selectSensors(internal.gyro[0].acceleration, selection, halfFlag);
    // Taken before the acceleration correction; updateRangeBits later compares against it to see
    // which levels the correction and delay moved across the limit.
    for (int k = 0; k < kLevelSensors; ++k) inRangeRaw[k] = std::fabs(level[k]) <= kLevelRange;
    // The flags still hold the previous update's verdict. Left alone, they could block the first
    // fusion, which runs before this update has any range bits of its own.
    valid = true;
    steady.set();

    // The angles of the last fusion that works in this update; the previous ones when none does.
    double fusedRotation[9], angles[3] = {pitch, roll, yaw};
    // First of two fusions, on levels that still contain the probe's acceleration. Its rotation is
    // what the next steps need to turn incidence offsets, lever arms and sensor axes into tracker
    // coordinates. If it fails, they work with the rotation left by the previous update.
    fuseAttitude(parameters, selection, halfFlag, fusedRotation, angles);

    // The order from here to the second fusion is fixed: the incidence offset changes the position
    // that is differentiated, the rotational terms add to the linear ones, and the undelayed
    // rotation and inputs must be used before delayOrientation and delayInputs replace them.
    correctIncidence(parameters);
    estimateLinearAcceleration();
    addRotationalAcceleration(parameters);
    delayOrientation();
    projectAccelerations(parameters);
    delayInputs();
    correctLevels();
    averagePosition(consecutiveCount);
    updateRangeBits();

    // The records receive the corrected, delayed values, the same ones the second fusion solves
    // from.
    std::copy(level, level + kLevelSensors, internal.filteredLevel);
    internal.filteredPitch2d = angle2D[0];
    internal.filteredYaw2d = angle2D[1];
    internal.filteredAzimuth = azimuth;
    internal.filteredElevation = elevation;

    // Second fusion, now with corrected levels and the beam of the same delayed update. When it
    // fails, rotation stays the one delayOrientation restored, and angles keeps what the first
    // fusion gave.
    fuseAttitude(parameters, selection, halfFlag, fusedRotation, angles);
    RotationMatrixToQuaternion(rotation, quaternion);
    averageOrientation();
    // Comes after both window means, so the scanner frame is built on the averaged position and,
    // once the window is full, the averaged rotation.
    if (scannerMode) computeScannerFrame(rt.encoderYaw, parameters);

    // The fused orientation's angles, before the window mean.
    pitch = static_cast<float>(angles[0]);
    roll = static_cast<float>(angles[1]);
    yaw = static_cast<float>(angles[2]);
    rt.finalPitch = pitch;
    rt.finalYaw = yaw;
    rt.finalRoll = roll;

    std::copy(position, position + 3, internal.o1);
    std::copy(rotation, rotation + 9, internal.f1);
    if (scannerMode) {
        std::copy(scannerOrigin, scannerOrigin + 3, internal.f3Translation);
        std::copy(scannerRotation, scannerRotation + 9, internal.f3Rotation);
    }
    // With a scanner and a window of 5 the lag is 27 + 2 = 29. The cast wraps as the counter does:
    // trigger 10 with lag 16 gives 65530.
    const int lag = scannerMode ? kScannerPoseLag + windowLength() / 2 : kPoseLag;
    internal.scannerPoseIndex = static_cast<uint16_t>(rt.triggerKV - lag);

    ++updateCount;
}

void AttitudeEngine::pushGyroHistory(const REALTIMEINFOINTERNAL& internal, const ProbeParameters& parameters) {
    // Once full, the histories shift down by one, so the newest entry is at gyroHistoryCount - 1
    // and the backward indices in addRotationalAcceleration stay valid.
    if (gyroHistoryCount >= kGyroHistoryLength) {
        for (auto& history : gyroHistory) std::copy(history + 1, history + kGyroHistoryLength, history);
        gyroHistoryCount = kGyroHistoryLength - 1;
    }
    const TCKGYRODATA& gyro = internal.gyro[0];
    for (int i = 0; i < 3; ++i) {
        gyroHistory[i][gyroHistoryCount] = (gyro.speed[i] - parameters.gyroBias[i]) * kRadiansPerDegree;
        // The scale has no effect on the gravity check, which normalises the mean; it shows only
        // in meanGravity.
        gyroHistory[3 + i][gyroHistoryCount] = gyro.acceleration[i] * kRadiansPerDegree;
    }
    ++gyroHistoryCount;
}

void AttitudeEngine::smoothInputs(const REALTIME_INFO& rt, const REALTIMEINFOINTERNAL& internal, float* channels) {
    const uint32_t n = updateCount;
    float* record = inputRing[slotOf(n)];
    std::copy(internal.level, internal.level + kLevelSensors, record);
    record[6] = rt.x;
    record[7] = rt.y;
    record[8] = rt.z;
    record[9] = rt.trackerAz;
    record[10] = rt.trackerEl;
    record[11] = internal.pitch2d;
    record[12] = internal.yaw2d;
    std::copy(record, record + kInputChannels, channels);
    // Until 13 earlier updates exist the raw sample passes through unsmoothed and without lag.
    if (n < kAveragedUpdates) return;
    for (int k = 0; k < kLevelSensors; ++k) channels[k] = static_cast<float>(meanOfSlots(inputRing, n, k));
    const float* centre = inputRing[slotBefore(n, kInputCentre)];
    // Position, head angles and 2D angles are not averaged but picked from 7 updates back, close
    // to the centre of the level mean, so beam and levels describe nearly the same moment.
    std::copy(centre + kLevelSensors, centre + kInputChannels, channels + kLevelSensors);
}

void AttitudeEngine::correctIncidence(const ProbeParameters& parameters) {
    const Vector3 v = beamInProbe(angle2D[0], angle2D[1]);
    // v is a unit vector, so its x component is the cosine of the incidence angle; rounding may
    // lift it just above 1, where acos would return NaN.
    const double theta = std::acos(std::min(v.x(), 1.0)) * 180.0 / kCoarsePi;
    const double along = evaluatePolynomial(theta, parameters.incidenceOrder, parameters.incidenceCoefficients[0]);
    const double back = evaluatePolynomial(theta, parameters.incidenceOrder, parameters.incidenceCoefficients[1]);
    const Vector3 a = Vector3::UnitX().cross(v);
    // A beam along the probe's x axis has no sideways direction: that part of the offset is 0.
    const Vector3 b = a.norm() > kDegenerateLength ? Vector3(v.cross(a).normalized()) : Vector3::Zero();
    // b is the part of the probe's x axis perpendicular to the beam. For 2D yaw 45 and pitch 0, v
    // = (0.707, 0.707, 0) and b = (0.707, -0.707, 0). The offset is formed in probe coordinates
    // and rotated before it is added to the tracker position.
    Eigen::Map<Vector3>(position) += ConstRotationView(rotation) * (along * b - back * v);
}

void AttitudeEngine::estimateLinearAcceleration() {
    Vector3 a = Vector3::Zero();
    for (int axis = 0; axis < 3; ++axis) {
        double* history = positionHistory[axis];
        std::copy(history + 1, history + kPositionHistoryLength, history);
        history[kPositionHistoryLength - 1] = position[axis];
        for (int j = 0; j < kPositionHistoryLength; ++j) a[axis] += kSecondDerivative[j] * history[j];
    }
    // Check with positions t^2 at t = -3..3 and h = 1: the weighted sum is 9 + 8 - 1 - 0 - 1 + 8 +
    // 9 = 32, and 32 / 16 = 2, the exact second derivative. The history starts at zero, so the
    // first six updates see a jump instead of motion.
    a /= 16.0 * kUpdateInterval * kUpdateInterval;
    // Overwrites all six entries, so the rotational terms added next do not pile up from update to
    // update.
    for (auto& acceleration : sensorAcceleration) std::copy(a.data(), a.data() + 3, acceleration);
}

void AttitudeEngine::addRotationalAcceleration(const ProbeParameters& parameters) {
    const int m = gyroHistoryCount;
    // The oldest index read is m - 10. With a shorter history the sensors keep the linear
    // acceleration alone.
    if (m < kRotationalHistory) return;
    Vector3 omega, beta;
    for (int i = 0; i < 3; ++i) {
        const double* h = gyroHistory[i];
        // omega is the entry 7 updates old, and beta is the five-point derivative centred on that
        // same entry, two neighbours on either side.
        omega[i] = h[m - 8];
        beta[i] = (h[m - 10] - 8.0 * h[m - 9] + 8.0 * h[m - 7] - h[m - 6]) / (12.0 * kUpdateInterval);
    }
    // The gyro unit's axes in probe coordinates.
    const Vector3 w(-omega.z(), -omega.x(), omega.y());
    const Vector3 dw(-beta.z(), -beta.x(), beta.y());
    const ConstRotationView r(rotation);
    for (int k = 0; k < kLevelSensors; ++k) {
        const float* arm = parameters.levelSensor[k].leverArm;
        const Vector3 lever(arm[0], arm[1], arm[2]);
        // Rigid-body acceleration of a point at the lever arm: the tangential term from the
        // angular acceleration plus the centripetal term from the rate, turned into tracker
        // coordinates.
        Eigen::Map<Vector3>(sensorAcceleration[k]) += r * (dw.cross(lever) + w.cross(w.cross(lever)));
    }
}

void AttitudeEngine::delayOrientation() {
    const uint32_t n = updateCount;
    // Stored before it is replaced, so the ring holds rotations as they stood after the first
    // fusion, not delayed ones.
    std::copy(rotation, rotation + 9, rotationRing[slotOf(n)]);
    if (n >= kOrientationDelay) {
        const double* old = rotationRing[slotBefore(n, kOrientationDelay)];
        std::copy(old, old + 9, rotation);
    }
}

void AttitudeEngine::projectAccelerations(const ProbeParameters& parameters) {
    const uint32_t n = updateCount;
    const ConstRotationView r(rotation);
    double* values = accelerationRing[slotOf(n)];
    for (int k = 0; k < kLevelSensors; ++k) {
        const LevelSensorParameters& sensor = parameters.levelSensor[k];
        const Vector3 axis = r * levelSensorAxis(sensor.axisAngleA, sensor.axisAngleB);
        // A level senses only acceleration along its own axis, so the vector is reduced to that
        // component. The unaveraged value goes into the ring, and the mean is formed from there.
        values[k] = Eigen::Map<const Vector3>(sensorAcceleration[k]).dot(axis);
        accelerationAlongAxis[k] = values[k];
    }
    if (n >= kAveragedUpdates)
        for (int k = 0; k < kLevelSensors; ++k) accelerationAlongAxis[k] = meanOfSlots(accelerationRing, n, k);
}

void AttitudeEngine::delayInputs() {
    const uint32_t n = updateCount;
    float* record = delayRing[slotOf(n)];
    std::copy(level, level + kLevelSensors, record);
    for (int i = 0; i < 3; ++i) record[6 + i] = static_cast<float>(position[i]);
    record[9] = azimuth;
    record[10] = elevation;
    record[11] = angle2D[0];
    record[12] = angle2D[1];

    // There is no warm-up test: during the first 9 updates this reads slots that are still zero,
    // so levels, position and beam angles come out as 0.
    const float* old = delayRing[slotBefore(n, kInputDelay)];
    std::copy(old, old + kLevelSensors, level);
    for (int i = 0; i < 3; ++i) position[i] = old[6 + i];
    azimuth = old[9];
    elevation = old[10];
    angle2D[0] = old[11];
    angle2D[1] = old[12];
}

void AttitudeEngine::correctLevels() {
    for (int k = 0; k < kLevelSensors; ++k) {
        const double t = std::sin(level[k] * kCoarsePi / 180.0) + accelerationAlongAxis[k] / kLevelAccelerationScale;
        // Level 0 with an acceleration of 998.032 gives t = 0.1 and a corrected level of about
        // 5.74 degrees. A sum outside asin's domain, or NaN, leaves the level uncorrected.
        if (t >= -1.0 && t <= 1.0) level[k] = static_cast<float>(std::asin(t) * kDegreesPerRadian);
    }
}

void AttitudeEngine::averagePosition(int consecutiveCount) {
    const std::size_t w = positionWindow.size();
    const std::size_t c = static_cast<std::size_t>(std::max(consecutiveCount, 0));
    const std::array<double, 3> current = {position[0], position[1], position[2]};
    // While the window refills after the count restarts, positions pass through unaveraged. The
    // count is also the slot index, so it has to rise by one per update for the window to hold
    // consecutive positions.
    if (c < w) {
        positionWindow[c] = current;
        return;
    }
    // The mean is taken before the current position is stored and so excludes it. With w = 5 and c
    // = 7 it covers counts 2 to 6, centred 3 updates back, and slot 7 % 5 = 2, the oldest, is then
    // overwritten.
    double sum[3] = {};
    for (const auto& stored : positionWindow)
        for (int i = 0; i < 3; ++i) sum[i] += stored[i];
    positionWindow[c % w] = current;
    for (int i = 0; i < 3; ++i) position[i] = sum[i] / static_cast<double>(w);
}

void AttitudeEngine::updateRangeBits() {
    for (int k = 0; k < kLevelSensors; ++k) {
        inRange[k] = std::fabs(level[k]) <= kLevelRange;
        steady[k] = inRange[k] == inRangeRaw[k];
    }
    // Steady also holds for a level out of range both before and after. The two tests may be met
    // by different sensors; fuseAttitude still checks each one.
    valid = steady.any() && inRange.any();
}

void AttitudeEngine::averageOrientation() {
    const std::size_t w = positionWindow.size();
    const std::array<double, 4> current = {quaternion[0], quaternion[1], quaternion[2], quaternion[3]};
    // Until the window is full the fused rotation stands. Unlike the position window, this one
    // does not restart with consecutiveCount.
    if (orientationWindow.size() < w) {
        orientationWindow.push_back(current);
        return;
    }
    double mean[4];
    // Averaged before the current orientation enters, which gives the same lag as the position
    // mean.
    averageQuaternions(static_cast<int>(w), mean);
    orientationWindow.erase(orientationWindow.begin());
    orientationWindow.push_back(current);
    Eigen::Map<Eigen::Vector4d> q(mean);
    if (q.norm() > 0.0) q.normalize();
    QuaternionToRotationMatrix(mean, rotation);
}

void AttitudeEngine::computeScannerFrame(float yawEncoder, const ProbeParameters& parameters) {
    const Vector3 v(parameters.scannerAxis[0], parameters.scannerAxis[1], parameters.scannerAxis[2]);
    const Vector3 a = Vector3::UnitY().cross(v);
    Matrix3 mount;
    // The columns form a rotation only if v has unit length and is perpendicular to the probe's y
    // axis. For v = (0, 0, 1), a is (1, 0, 0) and the mount is the identity.
    mount << a, v.cross(a), v;
    double turn[9];
    (void)rotation_z(turn, -(yawEncoder - parameters.scannerYawZero) * kRadiansPerDegree);
    const ConstRotationView r(rotation);
    RotationView frame(scannerRotation);
    frame = r * (mount * ConstRotationView(turn));
    const Vector3 offset(parameters.scannerOffset[0], parameters.scannerOffset[1], parameters.scannerOffset[2]);
    Eigen::Map<Vector3> origin(scannerOrigin);
    origin = r * offset + Eigen::Map<const Vector3>(position);
}

}  // namespace TVNSVII
