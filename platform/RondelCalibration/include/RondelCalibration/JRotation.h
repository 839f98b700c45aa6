#pragma once
// Three-vectors and rotations of the calibration library. Rotations are right-handed: a
// positive angle about an axis turns counter-clockwise seen from the axis' tip.
namespace SVII_RondelCalibration {

class JVector {
public:
    double x = 0.0, y = 0.0, z = 0.0;
    JVector() = default;
    JVector(double px, double py, double pz) : x(px), y(py), z(pz) {}
    JVector CrossProduct(const JVector& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
    double GetLength() const;
    friend JVector operator-(const JVector& a, const JVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
};

class JRotation {
public:
    JRotation() = default;  // the identity
    JRotation(double angle, const JVector& axis) { SetAngleAxis(angle, axis); }
    // Angle in radians; an axis of length 0 gives the identity.
    void SetAngleAxis(double angle, const JVector& axis);
    JVector RotateVector(const JVector& v) const;

private:
    double m_[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

}  // namespace SVII_RondelCalibration
