/*
 * Finds the two possible centres of a sphere of known diameter from points on one circle of it,
 * and takes tracker points into a probe frame. The centre search fits a plane, then a circle
 * within that plane, then steps along the plane's normal by the distance Pythagoras gives. The
 * caller has to choose between the two centres, as the points alone cannot tell the sides apart.
 */
#include "QuarlUtils/SphereFit.h"

#include <cmath>

#include "GeometryLib/LeastSqFit.h"

namespace QuarlUtils {

namespace {
constexpr std::size_t kMinimumPoints = 5;

// Solves the 3 x 3 system a x = b by Cramer's rule; false when it is singular.
bool Solve3(const double a[3][3], const double b[3], double x[3]) {
    auto det = [](const double m[3][3]) {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    const double d = det(a);
    if (!std::isfinite(d) || std::fabs(d) < 1e-12) return false;
    for (int c = 0; c < 3; ++c) {
        double m[3][3];
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) m[r][k] = k == c ? b[r] : a[r][k];
        // Replacing column c of a by b and dividing by the determinant gives unknown c; a itself
        // stays intact for the next column.
        x[c] = det(m) / d;
    }
    return true;
}
}  // namespace

bool sphereCenterfromPts(std::span<const GeometryLib::Point3D> points, double size, GeometryLib::Point3D& first,
                         GeometryLib::Point3D& second, double& radius) {
    if (points.size() < kMinimumPoints || !(size > 0.0)) return false;
    GeometryLib::Point3D normal, centroid;
    if (!GeometryLib::LeastSqFit::fitPlane(points, normal, centroid)) return false;
    // A basis of the circle's plane.
    GeometryLib::Point3D e1 = std::fabs(normal.x) < 0.9 ? GeometryLib::Point3D(1, 0, 0) : GeometryLib::Point3D(0, 1, 0);
    // Removes the part along the normal. The starting axis switches from x to y when the normal
    // lies near x, because almost nothing would be left to normalize.
    e1 -= normal * e1.dotProduct(normal);
    if (!e1.normalize()) return false;
    const GeometryLib::Point3D e2(normal.y * e1.z - normal.z * e1.y, normal.z * e1.x - normal.x * e1.z,
                                  normal.x * e1.y - normal.y * e1.x);
    // Circle x^2 + y^2 + D x + E y + F = 0 by least squares, relative to the centroid.
    double a[3][3] = {}, b[3] = {};
    for (const GeometryLib::Point3D& p : points) {
        // Working from the centroid keeps the sums small, so large tracker coordinates do not cost
        // precision in the squares.
        const GeometryLib::Point3D q = p - centroid;
        const double x = q.dotProduct(e1), y = q.dotProduct(e2), r = -(x * x + y * y);
        const double row[3] = {x, y, 1.0};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) a[i][j] += row[i] * row[j];
            b[i] += row[i] * r;
        }
    }
    double s[3];
    if (!Solve3(a, b, s)) return false;
    // Completing the square gives the centre (-D/2, -E/2) and the squared radius cx^2 + cy^2 - F.
    // With D = -2, E = 0, F = -3 the centre is (1, 0) and r2 = 4.
    const double cx = -s[0] / 2.0, cy = -s[1] / 2.0;
    const double r2 = cx * cx + cy * cy - s[2];
    const double big = size * size / 4.0;
    // The first test also rejects NaN; the second keeps the square root for h real.
    if (!(r2 > 0.0) || r2 > big) return false;
    radius = std::sqrt(r2);
    // For size 10 and a circle of radius 3, h = sqrt(25 - 9) = 4. A circle through the sphere's
    // middle gives h = 0 and both centres coincide.
    const double h = std::sqrt(big - r2);
    const double c[3] = {centroid.x + cx * e1.x + cy * e2.x, centroid.y + cx * e1.y + cy * e2.y,
                         centroid.z + cx * e1.z + cy * e2.z};
    first = GeometryLib::Point3D(c[0] + h * normal.x, c[1] + h * normal.y, c[2] + h * normal.z);
    second = GeometryLib::Point3D(c[0] - h * normal.x, c[1] - h * normal.y, c[2] - h * normal.z);
    return true;
}

GeometryLib::Point3D trackerToProbe(const float p[3], const float r[9], const float t[3]) {
    const double d[3] = {double(p[0]) - t[0], double(p[1]) - t[1], double(p[2]) - t[2]};
    // Reads r by columns, which applies the transpose and so inverts the rotation without a matrix
    // inversion.
    return GeometryLib::Point3D(r[0] * d[0] + r[3] * d[1] + r[6] * d[2], r[1] * d[0] + r[4] * d[1] + r[7] * d[2],
                                r[2] * d[0] + r[5] * d[1] + r[8] * d[2]);
}

}  // namespace QuarlUtils
