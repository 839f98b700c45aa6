#pragma once
// A 3-D point or vector of three floats (12 bytes, the layout of the callers' tables).
// Arithmetic is plain float arithmetic; dividing by zero gives infinities like any float.
#include <cstddef>
#include <type_traits>

namespace GeometryLib {

class Point3D {
public:
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    Point3D() = default;
    Point3D(double px, double py, double pz)
        : x(static_cast<float>(px)), y(static_cast<float>(py)), z(static_cast<float>(pz)) {}

    // Euclidean length, computed in double.
    double length() const;
    // Scales to unit length in place. false (unchanged) when the length is 0 or not finite.
    bool normalize();
    // Dot product, computed in double.
    double dotProduct(const Point3D& other) const;

    Point3D& operator+=(const Point3D& o) { x += o.x, y += o.y, z += o.z; return *this; }
    Point3D& operator-=(const Point3D& o) { x -= o.x, y -= o.y, z -= o.z; return *this; }
    Point3D& operator*=(double s) { return *this = Point3D(x * s, y * s, z * s); }
    Point3D& operator/=(double s) { return *this = Point3D(x / s, y / s, z / s); }

    friend Point3D operator+(Point3D a, const Point3D& b) { return a += b; }
    friend Point3D operator-(Point3D a, const Point3D& b) { return a -= b; }
    friend Point3D operator*(Point3D a, double s) { return a *= s; }
    friend Point3D operator*(double s, Point3D a) { return a *= s; }
    friend Point3D operator/(Point3D a, double s) { return a /= s; }
    friend bool operator==(const Point3D&, const Point3D&) = default;
};

static_assert(sizeof(Point3D) == 12 && std::is_standard_layout_v<Point3D>);
static_assert(offsetof(Point3D, x) == 0 && offsetof(Point3D, y) == 4 && offsetof(Point3D, z) == 8);

}  // namespace GeometryLib
