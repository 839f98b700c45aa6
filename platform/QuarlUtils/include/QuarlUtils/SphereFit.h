#pragma once
// The scanner utility library's sphere operations for the scanner calibration: the centre of a
// sphere of known size from one scan line across it, and a point in a line's probe frame.
#include <span>

#include "GeometryLib/Point3D.h"

namespace QuarlUtils {

// One line across a sphere of diameter `size` lies on a circle of it; the sphere's centre lies
// on the circle's axis, on either side of its plane: `first` and `second`. `radius` receives the
// circle's radius. False for fewer than 5 points, points on a line, or a circle larger than the
// sphere.
bool sphereCenterfromPts(std::span<const GeometryLib::Point3D> points, double size, GeometryLib::Point3D& first,
                         GeometryLib::Point3D& second, double& radius);

// The point p of the tracker frame in the probe frame of the pose [R | t] (rotation row-major):
// R^T (p - t).
GeometryLib::Point3D trackerToProbe(const float p[3], const float rotation[9], const float translation[3]);

}  // namespace QuarlUtils
