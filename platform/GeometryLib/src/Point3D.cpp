/*
 * Computes lengths and dot products in double, where squares of finite floats cannot overflow.
 */
#include "GeometryLib/Point3D.h"

#include <cmath>

namespace GeometryLib {

double Point3D::length() const {
    return std::sqrt(dotProduct(*this));
}

bool Point3D::normalize() {
    const double l = length();
    // Tested before dividing, so a zero vector never turns into NaNs.
    if (!std::isfinite(l) || l == 0.0) return false;
    *this /= l;
    return true;
}

double Point3D::dotProduct(const Point3D& other) const {
    return double(x) * other.x + double(y) * other.y + double(z) * other.z;
}

}  // namespace GeometryLib
