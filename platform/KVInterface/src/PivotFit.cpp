// The offset calibration's least-squares fits and statistics of CTvnKV.
#include <Eigen/Dense>

#include <cmath>

#include "KVInterface/TvnKV.h"
#include "TVNSVII/TVNErrorCodes.h"

using TVNSVII::D_VECTOR3;

namespace {

bool Finite(const D_VECTOR3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Guards the fits: the parallel pose arrays must agree in length, hold at least minimum poses and
// contain only finite numbers, since one NaN would spread through the sums into the result.
bool Usable(const KVPoseSet& poses, size_t minimum) {
    if (!poses.consistent() || poses.size() < minimum) return false;
    for (size_t i = 0; i < poses.size(); ++i)
        if (!Finite(poses.translation[i]) || !Finite(poses.row1[i]) || !Finite(poses.row2[i]) ||
            !Finite(poses.row3[i]))
            return false;
    return true;
}

Eigen::Matrix3d Rotation(const KVPoseSet& poses, size_t i) {
    Eigen::Matrix3d R;
    R << poses.row1[i].x, poses.row1[i].y, poses.row1[i].z, poses.row2[i].x, poses.row2[i].y, poses.row2[i].z,
        poses.row3[i].x, poses.row3[i].y, poses.row3[i].z;
    return R;
}

Eigen::Vector3d Translation(const KVPoseSet& poses, size_t i) {
    return {poses.translation[i].x, poses.translation[i].y, poses.translation[i].z};
}

// Tips are compared with the rotations' spread: turns below this (rad, smallest singular value
// of the stacked [R_i - R_mean]) cannot fix a tip offset.
constexpr double kMinRotationSpread = 1e-3;

}  // namespace

// Finds the tip offset p in the probe frame and the unknown fixed point c that satisfy R_i p + t_i
// = c best over the poses. The results go only to the output arguments, which stay untouched on
// failure.
int CTvnKV::Cal_TipOffset(const KVPoseSet& poses, D_VECTOR3& tipOffset, D_VECTOR3& pivot, double& rms) const {
    if (!Usable(poses, kMinCalibrationPoses)) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
    const size_t n = poses.size();
    // [R_i  -I] [p; c] = -t_i, stacked. Centring the poses first separates p from c: the
    // offset is fixed by how the rotations differ from their mean.
    Eigen::Matrix3d meanR = Eigen::Matrix3d::Zero();
    Eigen::Vector3d meanT = Eigen::Vector3d::Zero();
    for (size_t i = 0; i < n; ++i) {
        meanR += Rotation(poses, i);
        meanT += Translation(poses, i);
    }
    meanR /= double(n);
    meanT /= double(n);
    Eigen::MatrixXd A(3 * n, 3);
    Eigen::VectorXd b(3 * n);
    for (size_t i = 0; i < n; ++i) {
        A.block<3, 3>(3 * i, 0) = Rotation(poses, i) - meanR;
        b.segment<3>(3 * i) = -(Translation(poses, i) - meanT);
    }
    Eigen::JacobiSVD<Eigen::MatrixXd> svd(A, Eigen::ComputeThinU | Eigen::ComputeThinV);
    // The singular values come sorted, so index 2 is the smallest. If the probe turned about one
    // axis only, the offset along that axis has no effect on the data and this value is near 0.
    // The stack's values grow with the square root of n, hence the factor: 100 poses need at least
    // 0.01.
    if (svd.singularValues()(2) < kMinRotationSpread * std::sqrt(double(n))) return TVNSVII::TVN_ERR_PROBE_UNSTABLE;
    const Eigen::Vector3d p = svd.solve(b);
    // Averaging R_i p + t_i = c over the poses gives the centre.
    const Eigen::Vector3d c = meanR * p + meanT;
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) sum += (Rotation(poses, i) * p + Translation(poses, i) - c).squaredNorm();
    tipOffset = D_VECTOR3{p.x(), p.y(), p.z()};
    pivot = D_VECTOR3{c.x(), c.y(), c.z()};
    rms = std::sqrt(sum / double(n));
    return TVNSVII::TVN_OK;
}

bool CTvnKV::CalStdDeviation(const double* values, int n, double limit) {
    if (!values || n < 2 || !std::isfinite(limit)) return false;
    double mean = 0.0;
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(values[i])) return false;
        mean += values[i];
    }
    mean /= n;
    double square = 0.0;
    for (int i = 0; i < n; ++i) square += (values[i] - mean) * (values[i] - mean);
    // Sample deviation with n - 1, so 1, 2, 3 gives sqrt(2 / 2) = 1 and just passes a limit of 1.
    return std::sqrt(square / (n - 1)) <= limit;
}

// Stretches or shrinks n rows of eight values to m rows by linear interpolation. The first and
// last rows are kept. The buffers must not overlap, as output could overwrite rows still to be
// read.
bool CTvnKV::ReSample(const double* in, double* out, int n, int m) {
    constexpr int kFields = 8;
    if (!in || !out || n < 2 || m < 2) return false;
    for (int k = 0; k < m; ++k) {
        const double at = double(k) * (n - 1) / (m - 1);
        // For the last k, at equals n - 1; capping i at n - 2 keeps row i + 1 inside the input,
        // with f = 1. With n = 3 and m = 5 the positions are 0, 0.5, 1, 1.5, 2.
        const int i = std::min(int(at), n - 2);
        const double f = at - i;
        for (int c = 0; c < kFields; ++c)
            out[kFields * k + c] = in[kFields * i + c] * (1.0 - f) + in[kFields * (i + 1) + c] * f;
    }
    return true;
}

// Fits or checks the probe's own tip offset against a known reference point. Each row holds the
// position in fields 0 to 2 and pitch, yaw and roll in radians in 3 to 5. With fixedOffset the
// stored offset is only tested; otherwise the fitted one is stored, after the spread check has
// passed.
int CTvnKV::Cal_TipOffset(const double* resampled, D_VECTOR3 reference, int m, const double* systemParameters,
                          bool fixedOffset) {
    constexpr int kFields = 8;
    if (!resampled || m < kMinCalibrationPoses || !Finite(reference)) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
    for (int i = 0; i < kFields * m; ++i)
        if (!std::isfinite(resampled[i])) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
    // The attitudes come from the sampler, which has applied the system parameters already.
    (void)systemParameters;
    KVPoseSet poses;
    for (int i = 0; i < m; ++i) {
        const double* r = resampled + kFields * i;
        double R[9];
        kvpose::RotationFromAttitude(
            {r[3] * kvpose::kDegreesPerRadian, r[4] * kvpose::kDegreesPerRadian, r[5] * kvpose::kDegreesPerRadian}, R);
        poses.append(R, r);
    }

    const Eigen::Vector3d c(reference.x, reference.y, reference.z);
    Eigen::Vector3d p(0.0, 0.0, 0.0);
    if (fixedOffset) {
        D_VECTOR3 inUse;
        GetProbeTipOffset(inUse);
        p = {inUse.x, inUse.y, inUse.z};
    } else {
        // Each pose gives its own p = R^T (c - t). Since rotations keep lengths, the mean of these
        // is the least-squares offset. With R the identity, c at 0 and t = (0, 0, -100), p is (0,
        // 0, 100).
        for (size_t i = 0; i < poses.size(); ++i) p += Rotation(poses, i).transpose() * (c - Translation(poses, i));
        p /= double(poses.size());
    }
    // A single pose beyond the limit rejects the set, so one outlier is not hidden by the average.
    for (size_t i = 0; i < poses.size(); ++i)
        if ((Rotation(poses, i) * p + Translation(poses, i) - c).norm() > kMaxCalibrationSpreadMm)
            return TVNSVII::TVN_ERR_TIP_OFFSET_OUT_OF_RANGE;
    if (!fixedOffset) SetProbeTipOffset(D_VECTOR3{p.x(), p.y(), p.z()});
    return TVNSVII::TVN_OK;
}

int CTvnKV::RuledOptimization(double x, double y, double z, const KVPoseSet& poses, double* eight) const {
    const D_VECTOR3 point{x, y, z};
    if (!eight || !Finite(point) || !Usable(poses, 1)) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
    const Eigen::Vector3d c(x, y, z);
    const size_t n = poses.size();
    Eigen::Vector3d p = Eigen::Vector3d::Zero();
    for (size_t i = 0; i < n; ++i) p += Rotation(poses, i).transpose() * (c - Translation(poses, i));
    p /= double(n);
    double sum = 0.0, largest = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double d = (Rotation(poses, i) * p + Translation(poses, i) - c).norm();
        sum += d * d;
        largest = std::max(largest, d);
    }
    // Layout of eight: offset x, y, z, rms miss, largest miss, pose count, then two zeros.
    const double values[8] = {p.x(), p.y(), p.z(), std::sqrt(sum / double(n)), largest, double(n), 0.0, 0.0};
    std::copy(values, values + 8, eight);
    return TVNSVII::TVN_OK;
}

// Writes the mean signed deviation from the point, three doubles per list, so out needs 3 *
// lists.size() elements. Opposite errors cancel: tips at x + 1 and x - 1 average to 0.
int CTvnKV::CheckAccuracy(double x, double y, double z, const std::vector<std::vector<D_VECTOR3>>& lists,
                          double* out) {
    const D_VECTOR3 point{x, y, z};
    if (!out || !Finite(point)) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
    bool any = false;
    for (size_t k = 0; k < lists.size(); ++k) {
        double sum[3] = {};
        for (const D_VECTOR3& tip : lists[k]) {
            if (!Finite(tip)) return TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
            sum[0] += tip.x - x;
            sum[1] += tip.y - y;
            sum[2] += tip.z - z;
        }
        const double n = double(lists[k].size());
        // An empty list writes zeros and does not count; the call succeeds if at least one list
        // had tips.
        for (int axis = 0; axis < 3; ++axis) out[3 * k + size_t(axis)] = n > 0.0 ? sum[axis] / n : 0.0;
        any = any || n > 0.0;
    }
    return any ? TVNSVII::TVN_OK : TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;
}
