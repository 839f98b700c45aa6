#pragma once
// Directions and views shared by the attitude solver and engine sources. Includes Eigen: for
// those .cpp files only, never for a header that others include.
#include <Eigen/Core>
#include <Eigen/Geometry>
#include <cmath>

namespace TVNSVII::attitude {

inline constexpr double kRadiansPerDegree = 0.01745329251994;
inline constexpr double kDegreesPerRadian = 57.29577951308;
// A cross product shorter than this has no direction worth normalising.
inline constexpr double kDegenerateLength = 1e-9;

using Vector3 = Eigen::Vector3d;
using Matrix3 = Eigen::Matrix3d;
using RowMajor3 = Eigen::Matrix<double, 3, 3, Eigen::RowMajor>;
using RotationView = Eigen::Map<RowMajor3>;
using ConstRotationView = Eigen::Map<const RowMajor3>;

// The beam in probe coordinates from the 2D pitch and yaw (degrees): (1, tan yaw, tan pitch).
inline Vector3 beamInProbe(float pitch2D, float yaw2D) {
    return Vector3(1.0, std::tan(yaw2D * kRadiansPerDegree), std::tan(pitch2D * kRadiansPerDegree)).normalized();
}

// The beam in tracker coordinates from azimuth and elevation (degrees).
inline Vector3 beamInTracker(float azimuth, float elevation) {
    const double a = azimuth * kRadiansPerDegree, e = elevation * kRadiansPerDegree;
    return Vector3(-std::sin(a) * std::cos(e), std::cos(a) * std::cos(e), std::sin(e));
}

// The sensitive axis of a level sensor in probe coordinates from its axis angles (degrees).
inline Vector3 levelSensorAxis(float a, float b) {
    const double ra = a * kRadiansPerDegree, rb = b * kRadiansPerDegree;
    return Vector3(-std::tan(ra) * std::cos(rb), std::cos(rb), std::sin(rb)).normalized();
}

}  // namespace TVNSVII::attitude
