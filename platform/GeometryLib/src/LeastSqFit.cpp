/*
 * Fits lines and planes by principal axes. Both forms of point list are copied into a 3xN matrix
 * by gather, spreadOf finds the centroid and the eigenvectors of the scatter matrix, and line or
 * plane reads its answer from them. A failed step passes an empty optional on, which ends as
 * false. Outputs are written only after the last check, and may be elements of the input because
 * the points were copied.
 */
#include "GeometryLib/LeastSqFit.h"

#include <Eigen/Dense>

#include <cmath>
#include <optional>

namespace GeometryLib {
namespace {

// A plane needs a second principal spread; below this share of the first the points are
// taken as collinear (the ratio of variances, i.e. about 1e-5 in extent, above float noise).
constexpr double kCollinearVarianceRatio = 1e-10;
// Components of a unit normal up to this size count as zero when its sign is chosen.
constexpr double kZeroComponent = 1e-12;

// Centroid and principal axes of the points (eigenvalues ascending).
struct Spread {
    Eigen::Matrix3Xd points;
    Eigen::Vector3d centroid;
    // Sums of squared distances, not divided by the number of points; the tests on zero and on
    // ratios do not need the division.
    Eigen::Vector3d variances;
    Eigen::Matrix3d axes;  // columns match variances
};

std::optional<Eigen::Matrix3Xd> gather(std::span<const Point3D> points) {
    Eigen::Matrix3Xd m(3, points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        m.col(i) << points[i].x, points[i].y, points[i].z;
    // A single NaN or infinity would spread through the mean into every result.
    if (!m.allFinite()) return std::nullopt;
    return m;
}

std::optional<Eigen::Matrix3Xd> gather(std::span<const Point3D* const> points) {
    Eigen::Matrix3Xd m(3, points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (points[i] == nullptr) return std::nullopt;
        m.col(i) << points[i]->x, points[i]->y, points[i]->z;
    }
    if (!m.allFinite()) return std::nullopt;
    return m;
}

// The count is checked before the mean is taken, so an empty list never reaches the division.
// Centring makes the axes describe the shape of the points and not their distance from the origin.
std::optional<Spread> spreadOf(std::optional<Eigen::Matrix3Xd> points, Eigen::Index least) {
    if (!points || points->cols() < least) return std::nullopt;
    Spread s;
    s.points = std::move(*points);
    s.centroid = s.points.rowwise().mean();
    const Eigen::Matrix3Xd centred = s.points.colwise() - s.centroid;
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(centred * centred.transpose());
    if (solver.info() != Eigen::Success) return std::nullopt;
    s.variances = solver.eigenvalues();
    s.axes = solver.eigenvectors();
    return s;
}

Point3D toPoint(const Eigen::Vector3d& v) {
    return Point3D(v.x(), v.y(), v.z());
}

// The axis of largest variance is the line that minimises the squared distances. Written as a
// negated comparison, the variance test also rejects NaN.
bool line(std::optional<Eigen::Matrix3Xd> points, Point3D& first, Point3D& second) {
    const std::optional<Spread> s = spreadOf(std::move(points), 2);
    if (!s || !(s->variances[2] > 0.0)) return false;
    const Eigen::Vector3d direction = s->axes.col(2);
    const Eigen::RowVectorXd along = direction.transpose() * (s->points.colwise() - s->centroid);
    // An eigenvector's sign is arbitrary. For x = 0, 5, 3 the result runs from 0 to 5 with either
    // sign, because the last point must lie ahead of the first; if both project to the same spot,
    // the solver's sign stands.
    const bool reversed = along[along.size() - 1] < along[0];
    const double lowest = along.minCoeff(), highest = along.maxCoeff();
    if (!(highest > lowest)) return false;
    const Eigen::Vector3d back = s->centroid + lowest * direction;
    const Eigen::Vector3d ahead = s->centroid + highest * direction;
    first = toPoint(reversed ? ahead : back);
    second = toPoint(reversed ? back : ahead);
    return true;
}

// The axis of least variance is the normal. Coinciding points fail the test too, since 0 > 0 is
// false.
bool plane(std::optional<Eigen::Matrix3Xd> points, Point3D& normal, Point3D& point) {
    const std::optional<Spread> s = spreadOf(std::move(points), 3);
    if (!s || !(s->variances[1] > kCollinearVarianceRatio * s->variances[2])) return false;
    Eigen::Vector3d n = s->axes.col(0).normalized();
    // Sign: z decides, then y, then x; rounding noise on a zero component does not count.
    for (int axis : {2, 1, 0}) {
        // For (0, -1, 1e-17) z is skipped as noise and y decides, giving (0, 1, -1e-17).
        if (std::fabs(n[axis]) > kZeroComponent) {
            if (n[axis] < 0.0) n = -n;
            break;
        }
    }
    normal = toPoint(n);
    point = toPoint(s->centroid);
    return true;
}

}  // namespace

bool LeastSqFit::fitLine(std::span<const Point3D> points, Point3D& first, Point3D& second) {
    return line(gather(points), first, second);
}

bool LeastSqFit::fitLine(std::span<const Point3D* const> points, Point3D& first, Point3D& second) {
    return line(gather(points), first, second);
}

bool LeastSqFit::fitPlane(std::span<const Point3D> points, Point3D& normal, Point3D& point) {
    return plane(gather(points), normal, point);
}

bool LeastSqFit::fitPlane(std::span<const Point3D* const> points, Point3D& normal, Point3D& point) {
    return plane(gather(points), normal, point);
}

}  // namespace GeometryLib
