#pragma once
// A probe pose turned into the readings the attitude engine takes: head angles, 2D angles, the
// six level sensors and the gyro's gravity, all consistent with one true orientation.
#include <Eigen/Dense>
#include <cmath>
#include <numbers>

#include "TVNSVII/RealTimeRecords.h"
#include "sampling/ProbeParameters.h"

namespace attitude_test {

using Eigen::Matrix3d;
using Eigen::Vector3d;
using RowMajor3 = Eigen::Matrix<double, 3, 3, Eigen::RowMajor>;

constexpr double kDeg = std::numbers::pi / 180.0;

inline Matrix3d rotationAbout(int axis, double degrees) {
    return Eigen::AngleAxisd(degrees * kDeg, Vector3d::Unit(axis)).toRotationMatrix();
}

// R = Rx(pitch) Ry(roll) Rz(yaw), probe to tracker.
inline Matrix3d fromAngles(double pitch, double roll, double yaw) {
    return rotationAbout(0, pitch) * rotationAbout(1, roll) * rotationAbout(2, yaw);
}

inline Matrix3d fromRowMajor(const double* r) {
    return Eigen::Map<const RowMajor3>(r);
}
inline void toRowMajor(const Matrix3d& m, double* out) {
    Eigen::Map<RowMajor3>{out} = m;
}

inline Vector3d sensorAxis(const TVNSVII::LevelSensorParameters& s) {
    const double a = s.axisAngleA * kDeg, b = s.axisAngleB * kDeg;
    return Vector3d(-std::tan(a) * std::cos(b), std::cos(b), std::sin(b)).normalized();
}

// Six sensors 30 degrees apart about the probe's x axis (sensor 1 horizontal when upright,
// sensor 4 vertical), with zero offsets, scale factors and limits that are not trivial. Sensors
// on one circle cannot serve every gravity quadrant of the selection: the mirrored layout
// serves the probe upside down.
inline TVNSVII::ProbeParameters nominalParameters(bool upsideDown = false) {
    TVNSVII::ProbeParameters p;
    for (int k = 0; k < 6; ++k) {
        TVNSVII::LevelSensorParameters& s = p.levelSensor[k];
        s.leverArm[0] = 20.0f * float(k);
        s.leverArm[1] = 15.0f;
        s.leverArm[2] = -8.0f;
        s.axisAngleA = k % 2 ? 1.5f : -1.0f;
        s.axisAngleB = (upsideDown ? 30.0f : -30.0f) * float(k);
        s.zeroOffset = 0.25f;
        s.scaleFactor = 1.02f;
        p.levelLimit[k] = k == 2 ? -40.0f : 40.0f;
    }
    p.scannerAxis[2] = 1.0;
    return p;
}

struct Pose {
    Matrix3d rotation;
    float azimuth = 0.0f, elevation = 0.0f;
    Vector3d target = Vector3d(0.0, 3000.0, 0.0);
};

// A probe at (pitch, roll, yaw) hit by the beam at the given 2D angles: the head angles follow.
inline Pose poseFacing(double pitch, double roll, double yaw, double pitch2D = 0.0, double yaw2D = 0.0) {
    Pose pose;
    pose.rotation = fromAngles(pitch, roll, yaw);
    const Vector3d v = Vector3d(1.0, std::tan(yaw2D * kDeg), std::tan(pitch2D * kDeg)).normalized();
    const Vector3d d = pose.rotation * v;
    pose.elevation = float(std::asin(d.z()) / kDeg);
    pose.azimuth = float(std::atan2(-d.x(), d.y()) / kDeg);
    return pose;
}

inline Vector3d beamDirection(float azimuth, float elevation) {
    const double a = azimuth * kDeg, e = elevation * kDeg;
    return Vector3d(-std::sin(a) * std::cos(e), std::cos(a) * std::cos(e), std::sin(e));
}

// The readings of the pose into the records (the first gyro block carries gravity).
inline void synthesise(const Pose& pose, const TVNSVII::ProbeParameters& p, TVNSVII::REALTIME_INFO& rt,
                       TVNSVII::REALTIMEINFOINTERNAL& in) {
    rt.trackerAz = pose.azimuth;
    rt.trackerEl = pose.elevation;
    rt.x = float(pose.target.x());
    rt.y = float(pose.target.y());
    rt.z = float(pose.target.z());
    const Matrix3d toProbe = pose.rotation.transpose();
    const Vector3d v = toProbe * beamDirection(pose.azimuth, pose.elevation);
    in.pitch2d = float(std::atan(v.z() / v.x()) / kDeg);
    in.yaw2d = float(std::atan(v.y() / v.x()) / kDeg);
    const Vector3d down = toProbe * Vector3d(0.0, 0.0, -1.0);
    for (int k = 0; k < 6; ++k) {
        const TVNSVII::LevelSensorParameters& s = p.levelSensor[k];
        const double tilt = std::asin(sensorAxis(s).dot(down)) / kDeg;
        in.level[k] = float(tilt / s.scaleFactor + s.zeroOffset);
    }
    // The gyro unit's axes: probe = (g.z, g.x, -g.y).
    const Vector3d g(down.y(), -down.z(), down.x());
    for (int i = 0; i < 3; ++i) {
        in.gyro[0].acceleration[i] = float(9.81 * g[i]);
        in.gyro[0].speed[i] = 0.0f;
    }
}

}  // namespace attitude_test
