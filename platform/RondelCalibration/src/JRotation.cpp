/*
 * Builds a rotation matrix from an angle and an axis and applies it to vectors. The matrix is
 * stored row-major and replaced as a whole by each SetAngleAxis call.
 */
#include "RondelCalibration/JRotation.h"

#include <cmath>

namespace SVII_RondelCalibration {

double JVector::GetLength() const { return std::sqrt(x * x + y * y + z * z); }

// Rodrigues' formula.
void JRotation::SetAngleAxis(double angle, const JVector& axis) {
    const double n = axis.GetLength();
    // Written as a negation so that a NaN length also ends in the identity.
    if (!(n > 0.0)) {
        *this = JRotation();
        return;
    }
    const double x = axis.x / n, y = axis.y / n, z = axis.z / n;
    const double c = std::cos(angle), s = std::sin(angle), k = 1.0 - c;
    // A quarter turn about z has c = 0, s = 1, k = 1 and takes (1, 0, 0) to (0, 1, 0).
    const double m[9] = {c + x * x * k,     x * y * k - z * s, x * z * k + y * s,
                         y * x * k + z * s, c + y * y * k,     y * z * k - x * s,
                         z * x * k - y * s, z * y * k + x * s, c + z * z * k};
    for (int i = 0; i < 9; ++i) m_[i] = m[i];
}

JVector JRotation::RotateVector(const JVector& v) const {
    return {m_[0] * v.x + m_[1] * v.y + m_[2] * v.z, m_[3] * v.x + m_[4] * v.y + m_[5] * v.z,
            m_[6] * v.x + m_[7] * v.y + m_[8] * v.z};
}

}  // namespace SVII_RondelCalibration
