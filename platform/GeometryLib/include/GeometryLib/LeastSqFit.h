#pragma once
// Least-squares (orthogonal distance) fits of a line and a plane to 3-D points.
// The point lists may be given as objects (vector, array) or as pointers; a null pointer in a
// list makes the fit fail. Each fit answers false, with its outputs untouched, when a point is
// NaN or infinite or the points are too degenerate for the fit.
#include <span>

#include "GeometryLib/Point3D.h"

namespace GeometryLib {

class LeastSqFit {
public:
    // Line through the points: first and second are the projections onto the fitted line of
    // the points lying furthest back and furthest forward along it, the direction being chosen
    // so that the last input point lies ahead of the first. So first -> second follows the
    // order of the points and spans them. Needs 2 points that do not coincide.
    static bool fitLine(std::span<const Point3D> points, Point3D& first, Point3D& second);
    static bool fitLine(std::span<const Point3D* const> points, Point3D& first, Point3D& second);

    // Plane through the points: normal is its unit normal, turned so that its z is positive
    // (for a vertical plane y, then x); point is the centroid of the points, which lies on the
    // plane. Needs 3 points that are not on one line (within about 1e-5 of their extent).
    static bool fitPlane(std::span<const Point3D> points, Point3D& normal, Point3D& point);
    static bool fitPlane(std::span<const Point3D* const> points, Point3D& normal, Point3D& point);
};

}  // namespace GeometryLib
