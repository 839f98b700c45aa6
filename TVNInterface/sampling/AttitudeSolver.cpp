// The probe's orientation from its level sensors and the beam: single-sensor solves, the
// gravity check, the weighted fusion and the window average.
#include "sampling/AttitudeSolver.h"

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>

#include "sampling/AttitudeEngine.h"
#include "sampling/AttitudeGeometry.h"

namespace TVNSVII {

using namespace attitude;

namespace {

constexpr double kPitchLimit = 1.570796326795;
constexpr double kGravityCosine = 0.8;
constexpr double kMinimumTotalMargin = 1e-7;
// Bounds the cross product of the x-y projections by which solveConeIntersection divides.
constexpr double kParallelProjections = 1e-12;

// Rounding can push a radicand that should be 0 slightly below it; that and NaN both give 0.
double halfRoot(double radicand) {
    return 0.5 * std::sqrt(radicand > 0.0 ? radicand : 0.0);
}
// Zero counts as positive, so a component is never lost to a zero sign.
double signOf(double difference) {
    return difference < 0.0 ? -1.0 : 1.0;
}

void fillNaN(double* out) {
    std::fill(out, out + 3, std::nan(""));
}

}  // namespace

// Finds the unit vector at angle1 from p and angle2 from q. Each angle fixes a plane, the two
// planes meet in a line, and the line cuts the unit sphere at two points, of which the one closer
// to g is returned. Failure fills out with NaN.
bool solveConeIntersection(const double* g, const double* p, const double* q, double angle1, double angle2,
                           double* out) {
    const double d = p[0] * q[1] - q[0] * p[1];
    // Written as a negated comparison so that a NaN determinant is rejected as well.
    if (!(std::fabs(d) > kParallelProjections)) {
        fillNaN(out);
        return false;
    }
    const double c1 = std::cos(angle1 * kRadiansPerDegree), c2 = std::cos(angle2 * kRadiansPerDegree);
    // x = a1 z + b1, y = c1z z + d1, from the two plane equations.
    const double a1 = -(p[2] * q[1] - q[2] * p[1]) / d;
    const double b1 = (c1 * q[1] - c2 * p[1]) / d;
    const double cz = (p[2] * q[0] - q[2] * p[0]) / d;
    const double d1 = -(c1 * q[0] - c2 * p[0]) / d;
    // Putting the line into x^2 + y^2 + z^2 = 1 gives a quadratic in z. Its leading coefficient is
    // at least 1, so the divisions by 2a below cannot fail.
    const double a = a1 * a1 + 1.0 + cz * cz;
    const double b = 2.0 * a1 * b1 + 2.0 * cz * d1;
    const double c = b1 * b1 + d1 * d1 - 1.0;
    const double discriminant = b * b - 4.0 * a * c;
    // Negative means the cones do not meet. For p along x, q along y and both angles 90, a = 1, b
    // = 0 and c = -1, so the discriminant is 4 and z is 1 or -1; g = (0, 0, -1) then selects -1.
    if (!(discriminant >= 0.0)) {
        fillNaN(out);
        return false;
    }
    const double r = std::sqrt(discriminant);
    const Vector3 gv(g[0], g[1], g[2]);
    const double zFirst = (r - b) / (2.0 * a), zSecond = (-b - r) / (2.0 * a);
    const Vector3 first(a1 * zFirst + b1, cz * zFirst + d1, zFirst);
    const Vector3 second(a1 * zSecond + b1, cz * zSecond + d1, zSecond);
    // The larger angle to g is the smaller cosine; comparing cosines spares acos its domain.
    const Vector3& nearer = gv.dot(second) < gv.dot(first) ? first : second;
    std::copy(nearer.data(), nearer.data() + 3, out);
    return true;
}

// Scalar part first, from a row-major matrix. The scalar is never negative, and the differences of
// opposite off-diagonal elements supply the signs of the others.
void RotationMatrixToQuaternion(const double* r, double* q) {
    q[0] = halfRoot(1.0 + r[0] + r[4] + r[8]);
    q[1] = signOf(r[7] - r[5]) * halfRoot(1.0 + r[0] - r[4] - r[8]);
    q[2] = signOf(r[2] - r[6]) * halfRoot(1.0 - r[0] + r[4] - r[8]);
    q[3] = signOf(r[3] - r[1]) * halfRoot(1.0 - r[0] - r[4] + r[8]);
}

// Expects a unit quaternion and does not normalise: (0, 2, 0, 0) would put -7 into r[4].
void QuaternionToRotationMatrix(const double* q, double* r) {
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    r[0] = 1 - 2 * y * y - 2 * z * z;
    r[1] = 2 * x * y - 2 * w * z;
    r[2] = 2 * x * z + 2 * w * y;
    r[3] = 2 * x * y + 2 * w * z;
    r[4] = 1 - 2 * x * x - 2 * z * z;
    r[5] = 2 * y * z - 2 * w * x;
    r[6] = 2 * x * z - 2 * w * y;
    r[7] = 2 * y * z + 2 * w * x;
    r[8] = 1 - 2 * x * x - 2 * y * y;
}

void RotationMatrixToAngles(const double* r, double* angles) {
    double pitch = std::atan2(-r[5], r[8]);
    double yaw = std::atan2(-r[1], r[0]);
    // Each rotation has two angle triples. When pitch falls beyond 90 degrees, both pitch and yaw
    // are recomputed with negated arguments, which moves each by half a turn, and roll takes up
    // the difference. With r[5] = 0 and r[8] = -1, pitch becomes 0 instead of 180 degrees.
    if (pitch > kPitchLimit || pitch < -kPitchLimit) {
        pitch = std::atan2(r[5], -r[8]);
        yaw = std::atan2(r[1], -r[0]);
    }
    angles[0] = pitch;
    // For either choice of pitch the second argument is the cosine of roll with the matching sign.
    // Results are in radians; fuseAttitude converts them.
    angles[1] = std::atan2(r[2], std::cos(pitch) * r[8] - std::sin(pitch) * r[5]);
    angles[2] = yaw;
}

bool AttitudeEngine::solveSensorAttitude(float azimuthDeg, float elevationDeg, float pitch2D, float yaw2D,
                                         float levelValue, const LevelSensorParameters& sensor, int halfFlag,
                                         double* outRotation) const {
    const Vector3 s = levelSensorAxis(sensor.axisAngleA, sensor.axisAngleB);
    const Vector3 v = beamInProbe(pitch2D, yaw2D);
    const float corrected = (levelValue - sensor.zeroOffset) * sensor.scaleFactor;
    // Two directions fit the level and the beam; the half flag says whether to take the one nearer
    // the probe's +z or -z axis.
    const Vector3 g(0.0, 0.0, halfFlag == 1 ? 1.0 : -1.0);
    // n is the downward direction in probe coordinates. A beam at elevation 10 is 100 degrees from
    // straight down, and a corrected level of 5 puts the sensor axis at 85.
    const float toBeam = elevationDeg + 90.0f, toAxis = 90.0f - corrected;
    Vector3 n;
    if (!solveConeIntersection(g.data(), v.data(), s.data(), toBeam, toAxis, n.data())) return false;

    Vector3 u = n.cross(v);
    // If the beam runs along n, the turn about it is undetermined and no frame can be built.
    if (!(u.norm() > kDegenerateLength)) return false;
    u.normalize();
    Matrix3 probeFrame;
    probeFrame << u, v, u.cross(v);

    const Vector3 d = beamInTracker(azimuthDeg, elevationDeg);
    Vector3 e = Vector3(0.0, 0.0, -1.0).cross(d);  // none with the beam straight up or down
    if (!(e.norm() > kDegenerateLength)) return false;
    e.normalize();
    Matrix3 trackerFrame;
    trackerFrame << e, d, e.cross(d);

    // Both frames are built from the same two physical directions, down and the beam, once in
    // probe and once in tracker coordinates. Their product therefore carries probe vectors into
    // tracker coordinates.
    const RowMajor3 result = trackerFrame * probeFrame.transpose();
    // Nothing is written to outRotation before this point, so a failed solve leaves the caller's
    // matrix as it was.
    if (!result.allFinite()) return false;
    RotationView out(outRotation);
    out = result;
    return true;
}

bool AttitudeEngine::checkGravity(const double* candidate) {
    Vector3 m = Vector3::Zero();
    if (gyroHistoryCount > 0) {
        for (int axis = 0; axis < 3; ++axis) {
            double sum = 0.0;
            for (int i = 0; i < gyroHistoryCount; ++i) sum += gyroHistory[3 + axis][i];
            m[axis] = sum / gyroHistoryCount;
        }
    }
    std::copy(m.data(), m.data() + 3, meanGravity);
    // With no gyro history, or a mean of zero, the vector stays zero and the test below answers
    // false.
    if (m.squaredNorm() > 0.0) m.normalize();
    // The gyro unit's axes in probe coordinates.
    const Vector3 inProbe(m.z(), m.x(), -m.y());
    const Vector3 c = ConstRotationView(candidate) * inProbe;
    return -c.z() >= kGravityCosine;
}

bool AttitudeEngine::fuseAttitude(const ProbeParameters& parameters, const Selection& selection, int halfFlag,
                                  double* outRotation, double* outAngles) {
    if (!valid) return false;
    double margins[kLevelSensors] = {};
    double candidates[kLevelSensors][4] = {};
    double total = 0.0;
    for (int k = 0; k < kLevelSensors; ++k) {
        if (!selection.test(k)) continue;
        const LevelSensorParameters& sensor = parameters.levelSensor[k];
        double r[9];
        bool solved = solveSensorAttitude(azimuth, elevation, angle2D[0], angle2D[1], level[k], sensor, halfFlag, r);
        // A failed or gravity-rejected solve is repeated with the other half flag. That second
        // result is taken without another gravity check, and if it fails the sensor is skipped
        // even though r may hold the rejected candidate.
        if (!solved || !checkGravity(r))
            solved = solveSensorAttitude(azimuth, elevation, angle2D[0], angle2D[1], level[k], sensor,
                                         halfFlag == 0 ? 1 : 0, r);
        if (!solved) continue;  // a failed solve weighs nothing
        RotationMatrixToQuaternion(r, candidates[k]);
        if (std::fabs(level[k]) < kLevelRange && steady.test(k)) {
            // The further a level is from its limit, the more its candidate counts. With limits of
            // 30 and levels 10, 20 and 40 the margins are 20, 10 and 0, so the weights are 2/3,
            // 1/3 and 0.
            const double margin = std::fabs(parameters.levelLimit[k]) - std::fabs(level[k]);
            margins[k] = std::isfinite(margin) && margin > 0.0 ? margin : 0.0;
        }
        total += margins[k];
    }
    // Must come before the division by total; it catches the case where no selected sensor has any
    // weight.
    if (std::fabs(total) < kMinimumTotalMargin) return false;

    Eigen::Vector4d q = Eigen::Vector4d::Zero();
    for (int k = 0; k < kLevelSensors; ++k)
        q += (margins[k] / total) * Eigen::Map<const Eigen::Vector4d>(candidates[k]);
    const double length = q.norm();
    // Candidates of opposite sign can cancel to zero, which leaves no direction to normalise.
    if (!(length > 0.0) || !std::isfinite(length)) return false;
    q /= length;

    // The member rotation changes only here, after every check has passed.
    QuaternionToRotationMatrix(q.data(), rotation);
    std::copy(rotation, rotation + 9, outRotation);
    RotationMatrixToAngles(rotation, outAngles);
    for (int i = 0; i < 3; ++i) outAngles[i] *= kDegreesPerRadian;
    return true;
}

void AttitudeEngine::averageQuaternions(int count, double* out) {
    count = std::min(count, static_cast<int>(orientationWindow.size()));
    if (count < 1) {
        std::copy(previousAverage, previousAverage + 4, out);
        return;
    }
    Eigen::Matrix4d m = Eigen::Matrix4d::Zero();
    for (int i = 0; i < count; ++i) {
        const Eigen::Map<const Eigen::Vector4d> q(orientationWindow[i].data());
        // q and -q describe the same orientation and give the same product, so entries of mixed
        // sign cannot cancel as they would in a plain sum.
        m += q * q.transpose();
    }
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix4d> solver(m);
    // The eigenvector of the largest eigenvalue is the unit quaternion that best agrees with all
    // the entries, but its sign is arbitrary.
    Eigen::Vector4d e = solver.eigenvectors().col(3).normalized();  // eigenvalues ascend
    // Compared before previousAverage is overwritten. On the first call that is all zero, so the
    // solver's sign is kept.
    if (e[1] * previousAverage[1] + e[2] * previousAverage[2] + e[3] * previousAverage[3] < 0.0) e = -e;
    std::copy(e.data(), e.data() + 4, previousAverage);
    std::copy(e.data(), e.data() + 4, out);
}

}  // namespace TVNSVII
