/*
 * Fits the rigid transform that brings scan points onto their planes, by Levenberg-Marquardt steps
 * on three rotation and three translation parameters. Each round solves the damped normal
 * equations, tries the step and keeps it only if the cost does not rise; the damping carries the
 * outcome into the next round. The data are checked before the first step for whether they can fix
 * a pose, and after convergence for how tightly they do. planeDistances evaluates a transform for
 * one record's points, using the same distance that the fit minimizes.
 */
#include "PlaneConstrainedFit.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>

namespace SVII_RondelCalibration {
namespace {

// Normal equations whose scaled condition exceeds this leave a direction of the pose unfixed.
constexpr double kMaxCondition = 1e12;
// A step below these (radians, mm) ends the iteration.
constexpr double kRotationStepDone = 1e-12, kTranslationStepDone = 1e-9;
constexpr double kInitialDamping = 1e-6, kMaxDamping = 1e12;
// A pose is taken as fixed by the lines when the standard deviation of each of its parameters,
// from the residuals' spread (at least the scanner's noise), is below these (mm, radians).
constexpr double kNoiseFloorMm = 0.01;
// The rotation limit is 0.01 degree, converted to radians; poseFixed multiplies both limits by its
// looseness.
constexpr double kMaxTranslationSd = 0.05, kMaxRotationSd = 0.01 * 3.14159265358979 / 180.0;

// Sums over all points at one pose. Without the Jacobian only cost and residuals are filled, and
// jtj and jtr stay zero.
struct Normal {
    Eigen::Matrix<double, 6, 6> jtj = Eigen::Matrix<double, 6, 6>::Zero();
    Eigen::Matrix<double, 6, 1> jtr = Eigen::Matrix<double, 6, 1>::Zero();
    double cost = 0.0;
    std::size_t residuals = 0;
};

// Residual r = a . (Q p + u) + n . t - d with a = R^T n; its derivative for a rotation
// increment w (Q -> exp([w]) Q) is (Q p) x a, for a translation increment a.
Normal accumulate(const FitProblem& problem, const Eigen::Matrix3d& Q, const Eigen::Vector3d& u, bool withJacobian) {
    Normal n;
    for (const FitLine& line : problem.lines) {
        const FitPlane& plane = problem.planes[std::size_t(line.plane)];
        const Eigen::Vector3d a = line.headRotation.transpose() * plane.normal;
        // Everything that does not depend on the point is summed once per line, leaving one
        // rotation and one dot product per point.
        const double bias = plane.normal.dot(line.headTranslation) - plane.offset + a.dot(u);
        for (const Eigen::Vector3d& p : line.scannerPoints) {
            const Eigen::Vector3d q = Q * p;
            const double r = a.dot(q) + bias;
            n.cost += r * r;
            ++n.residuals;
            if (!withJacobian) continue;
            Eigen::Matrix<double, 6, 1> j;
            // Rotation takes rows 0 to 2 and translation rows 3 to 5; the head and tail splits of
            // the step and of the deviations rely on this order.
            j << q.cross(a), a;
            n.jtj.selfadjointView<Eigen::Lower>().rankUpdate(j);
            n.jtr += j * r;
        }
    }
    // rankUpdate filled only the lower triangle; mirror it, since the scaling and the inverse read
    // the full matrix.
    n.jtj = n.jtj.selfadjointView<Eigen::Lower>();
    return n;
}

bool wellConditioned(const Eigen::Matrix<double, 6, 6>& jtj) {
    const Eigen::Matrix<double, 6, 1> d = jtj.diagonal();
    // A zero diagonal means that no residual reacts to that parameter, and its scale below would
    // be infinite.
    if ((d.array() <= 0.0).any()) return false;
    const Eigen::Matrix<double, 6, 1> s = d.cwiseSqrt().cwiseInverse();
    // Scales the diagonal to ones, so that the condition number does not depend on mixing radians
    // with millimetres.
    const Eigen::Matrix<double, 6, 6> scaled = s.asDiagonal() * jtj * s.asDiagonal();
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix<double, 6, 6>> eig(scaled, Eigen::EigenvaluesOnly);
    if (eig.info() != Eigen::Success) return false;
    // The solver returns eigenvalues in increasing order, so the first and last are the extremes.
    const double lo = eig.eigenvalues()(0), hi = eig.eigenvalues()(5);
    return lo > 0.0 && hi / lo < kMaxCondition;
}

Eigen::Matrix3d rotationOf(const Eigen::Vector3d& w) {
    const double angle = w.norm();
    // Without this the axis w / angle would be 0 / 0.
    if (angle == 0.0) return Eigen::Matrix3d::Identity();
    return Eigen::AngleAxisd(angle, w / angle).toRotationMatrix();
}

Eigen::Matrix3d nearestRotation(const Eigen::Matrix3d& m) {
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(m, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Matrix3d r = svd.matrixU() * svd.matrixV().transpose();
    // A negative determinant is a mirror image. Singular values come in decreasing order, so
    // flipping the last column of U gives the closest proper rotation.
    if (r.determinant() < 0.0) {
        Eigen::Matrix3d u = svd.matrixU();
        u.col(2) = -u.col(2);
        r = u * svd.matrixV().transpose();
    }
    return r;
}

bool poseFixed(const Normal& n, double looseness) {
    // The floor matters for few or perfectly fitting points: a spread near 0 would make any pose
    // look exactly fixed.
    const double spread = std::max(std::sqrt(n.cost / double(n.residuals)), kNoiseFloorMm);
    const Eigen::Matrix<double, 6, 6> covariance = spread * spread * n.jtj.inverse();
    if (!covariance.allFinite()) return false;
    // The absolute value keeps rounding that leaves a tiny negative variance from becoming NaN.
    const Eigen::Matrix<double, 6, 1> sd = covariance.diagonal().cwiseAbs().cwiseSqrt();
    return sd.head<3>().maxCoeff() < looseness * kMaxRotationSd && sd.tail<3>().maxCoeff() < looseness * kMaxTranslationSd;
}

}  // namespace

FitResult fitScannerToProbe(const FitProblem& problem, const Eigen::Matrix4d& start,
                            const std::function<bool(int)>& onIteration, double looseness) {
    FitResult result;
    // A start matrix typed or stored with few digits is not exactly orthogonal. Later updates only
    // multiply by rotations, so Q stays a rotation from here on.
    Eigen::Matrix3d Q = nearestRotation(start.topLeftCorner<3, 3>());
    Eigen::Vector3d u = start.topRightCorner<3, 1>();
    double damping = kInitialDamping;
    Normal current = accumulate(problem, Q, u, true);
    // Six unknowns need at least six residuals, and points on parallel planes alone still leave
    // some directions free.
    if (current.residuals < 6 || !wellConditioned(current.jtj)) {
        result.outcome = FitOutcome::Degenerate;
        return result;
    }
    for (int i = 0; i < kMaxIterations; ++i) {
        if (!onIteration(i)) {
            result.outcome = FitOutcome::Cancelled;
            return result;
        }
        Eigen::Matrix<double, 6, 6> a = current.jtj;
        // Damping grows each diagonal entry in proportion to itself, so it acts alike on radians
        // and millimetres. Small values give nearly a Gauss-Newton step, large ones a short step
        // downhill.
        a.diagonal() *= 1.0 + damping;
        const Eigen::Matrix<double, 6, 1> step = a.ldlt().solve(-current.jtr);
        if (!step.allFinite()) break;
        // The rotation increment multiplies from the left, matching the derivative used in
        // accumulate.
        const Eigen::Matrix3d trialQ = rotationOf(step.head<3>()) * Q;
        const Eigen::Vector3d trialU = u + step.tail<3>();
        // Only the cost is needed to judge the step; the Jacobian is computed once the step is
        // accepted.
        const Normal trial = accumulate(problem, trialQ, trialU, false);
        const bool done = step.head<3>().norm() < kRotationStepDone && step.tail<3>().norm() < kTranslationStepDone;
        if (std::isfinite(trial.cost) && trial.cost <= current.cost) {
            Q = trialQ;
            u = trialU;
            // From the initial 1e-6, nine accepted steps in a row reach the lower bound of 1e-15.
            damping = std::max(damping / 10.0, 1e-15);
            if (done) {
                result.outcome = FitOutcome::Converged;
                break;
            }
            current = accumulate(problem, Q, u, true);
        } else {
            if (done) {  // no smaller step lowers the cost: at the minimum
                result.outcome = FitOutcome::Converged;
                break;
            }
            // The pose and its normal equations are unchanged after a rejected step, so only the
            // damping has to grow before the next try.
            damping *= 10.0;
            if (damping > kMaxDamping) {
                result.outcome = FitOutcome::Converged;
                break;
            }
        }
    }
    // Sums again at the final pose, because a last accepted step leaves `current` at the pose
    // before it.
    if (result.outcome == FitOutcome::Converged && !poseFixed(accumulate(problem, Q, u, true), looseness))
        result.outcome = FitOutcome::Degenerate;
    result.transform.setIdentity();
    result.transform.topLeftCorner<3, 3>() = Q;
    result.transform.topRightCorner<3, 1>() = u;
    // Comes last so that a non-finite pose overrides any outcome set above.
    if (!result.transform.allFinite()) result.outcome = FitOutcome::NotConverged;
    return result;
}

std::vector<double> planeDistances(const FitProblem& problem, const Eigen::Matrix4d& transform, int record) {
    std::vector<double> out;
    const Eigen::Matrix3d Q = transform.topLeftCorner<3, 3>();
    const Eigen::Vector3d u = transform.topRightCorner<3, 1>();
    for (const FitLine& line : problem.lines) {
        if (line.record != record) continue;
        const FitPlane& plane = problem.planes[std::size_t(line.plane)];
        // Distances are signed, positive on the side the normal points to, and follow the order of
        // the record's lines and points.
        for (const Eigen::Vector3d& p : line.scannerPoints)
            out.push_back(plane.normal.dot(line.headRotation * (Q * p + u) + line.headTranslation) - plane.offset);
    }
    return out;
}

}  // namespace SVII_RondelCalibration
