#pragma once
// The least-squares fit of a scanner-to-probe transform M to scan lines of known planes: every
// scanner point p of a line with scanner-head pose (R, t) should satisfy n . (R (M p) + t) = d
// for its plane (n, d). Levenberg-Marquardt on the 6 pose parameters of M (a rotation
// increment on the left of its rotation, a translation increment).
#include <Eigen/Core>

#include <functional>
#include <vector>

namespace SVII_RondelCalibration {

struct FitPlane {
    Eigen::Vector3d normal;  // unit
    double offset = 0.0;     // normal . x on the plane
};

struct FitLine {
    Eigen::Matrix3d headRotation;
    Eigen::Vector3d headTranslation;
    std::vector<Eigen::Vector3d> scannerPoints;
    int plane = 0;   // index into FitProblem::planes
    int record = 0;  // the input record the line came from
};

struct FitProblem {
    std::vector<FitPlane> planes;
    std::vector<FitLine> lines;
};

enum class FitOutcome { Converged, Degenerate, NotConverged, Cancelled };

struct FitResult {
    FitOutcome outcome = FitOutcome::NotConverged;
    Eigen::Matrix4d transform = Eigen::Matrix4d::Identity();
};

// `onIteration(i)` is called before iteration i (0-based, of kMaxIterations); false cancels.
// A converged fit whose parameters the residuals' spread leaves looser than 0.05 mm and 0.01
// degrees, times `looseness`, is degenerate too.
constexpr int kMaxIterations = 60;
FitResult fitScannerToProbe(const FitProblem& problem, const Eigen::Matrix4d& start,
                            const std::function<bool(int)>& onIteration, double looseness = 1.0);

// Signed distances of every point of the lines of `record` from their planes under `transform`.
std::vector<double> planeDistances(const FitProblem& problem, const Eigen::Matrix4d& transform, int record);

}  // namespace SVII_RondelCalibration
