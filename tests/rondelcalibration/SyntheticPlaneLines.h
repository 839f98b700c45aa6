#pragma once
// Scan lines of a flat surface written as the scanner calibration writes them: a plane SMR data
// file of the surface, binary line files whose records carry the probe pose and the points in
// the scanner frame, and the plane output (fitted lines and the plane in each probe frame).
#include <stdlib.h>

#include <Eigen/Dense>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "TVNSVII/TVNScanRecords.h"

namespace tvntest {

inline Eigen::Matrix4d RigidMatrix(const Eigen::Vector3d& rotationDegrees, const Eigen::Vector3d& translation) {
    const double k = 3.14159265358979323846 / 180.0;
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    m.topLeftCorner<3, 3>() = (Eigen::AngleAxisd(k * rotationDegrees.z(), Eigen::Vector3d::UnitZ()) *
                               Eigen::AngleAxisd(k * rotationDegrees.y(), Eigen::Vector3d::UnitY()) *
                               Eigen::AngleAxisd(k * rotationDegrees.x(), Eigen::Vector3d::UnitX()))
                                  .toRotationMatrix();
    m.topRightCorner<3, 1>() = translation;
    return m;
}

inline void ToArray(const Eigen::Matrix4d& m, double out[16]) {
    for (int i = 0; i < 16; ++i) out[i] = m(i / 4, i % 4);
}

// Angle (degrees) and distance (mm) between two rigid matrices.
inline double AngleBetween(const Eigen::Matrix4d& a, const Eigen::Matrix4d& b) {
    const Eigen::Matrix3d d = a.topLeftCorner<3, 3>() * b.topLeftCorner<3, 3>().transpose();
    return Eigen::AngleAxisd(d).angle() * 180.0 / 3.14159265358979323846;
}
inline double DistanceBetween(const Eigen::Matrix4d& a, const Eigen::Matrix4d& b) {
    return (a.topRightCorner<3, 1>() - b.topRightCorner<3, 1>()).norm();
}

class ScratchFolder {
public:
    ScratchFolder() {
        char name[] = "/tmp/tvn-rondel-XXXXXX";
        if (::mkdtemp(name)) path_ = name;
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::string operator/(const std::string& leaf) const { return (path_ / leaf).string(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The surface z = height in the tracker frame; the scanner looks along its +z, its laser sheet
// is its y = 0 plane.
struct PlaneScene {
    double height = -400.0;
    Eigen::Matrix4d truth;  // scanner to probe
    double noiseMm = 0.0;
    unsigned seed = 7;

    Eigen::Vector3d Normal() const { return Eigen::Vector3d::UnitZ(); }

    // The SMR points of set 0 on the surface, in the calibration dialog's text layout.
    void WriteSmrFile(const std::string& path) const {
        std::ofstream out(path);
        out << "0  9\n";
        out.precision(15);
        for (int i = 0; i < 9; ++i) out << 200.0 * (i % 3) - 200.0 << "   " << 150.0 * (i / 3) - 150.0 << "   " << height << "\n";
    }

    struct SeenLine {
        Eigen::Matrix3d probeRotation;
        Eigen::Vector3d probeTranslation;
        std::vector<Eigen::Vector3d> scannerPoints;
    };

    // `lines` lines seen with the scanner tilted `tiltDegrees` from straight down towards the
    // azimuth `azimuthDegrees`.
    std::vector<SeenLine> Lines(double tiltDegrees, double azimuthDegrees, int lines) const {
        std::mt19937 random(seed + unsigned(azimuthDegrees * 7 + tiltDegrees * 13));
        std::uniform_real_distribution<double> jitter(-1.0, 1.0);
        std::normal_distribution<double> noise(0.0, noiseMm);
        const double k = 3.14159265358979323846 / 180.0;
        std::vector<SeenLine> out;
        for (int j = 0; j < lines; ++j) {
            // The scanner's pose in the tracker frame: looking down (its z along -z), tilted,
            // rolled about its view axis, moved along the surface.
            const Eigen::Matrix3d down = Eigen::AngleAxisd(3.14159265358979323846, Eigen::Vector3d::UnitX()).toRotationMatrix();
            const Eigen::Matrix3d tilt = (Eigen::AngleAxisd(k * azimuthDegrees, Eigen::Vector3d::UnitZ()) *
                                          Eigen::AngleAxisd(k * (tiltDegrees + 2.0 * jitter(random)), Eigen::Vector3d::UnitY()))
                                             .toRotationMatrix();
            const Eigen::Matrix3d roll = Eigen::AngleAxisd(k * 15.0 * jitter(random), Eigen::Vector3d::UnitZ()).toRotationMatrix();
            const Eigen::Matrix3d Rs = tilt * down * roll;
            const Eigen::Vector3d ts(100.0 * jitter(random), 100.0 * jitter(random), height + 150.0 + 20.0 * jitter(random));
            SeenLine line;
            line.probeRotation = Rs * truth.topLeftCorner<3, 3>().transpose();
            line.probeTranslation = ts - line.probeRotation * truth.topRightCorner<3, 1>();
            // The sheet's trace on the surface: a point and direction in the scanner frame.
            const Eigen::Vector3d sheetNormal = Rs.col(1);
            const Eigen::Vector3d along = Normal().cross(sheetNormal).normalized();
            const Eigen::Vector3d view = Rs.col(2);
            const Eigen::Vector3d hit = ts + view * ((height - ts.z()) / view.z());
            const int n = 400;
            for (int i = 0; i < n; ++i) {
                const Eigen::Vector3d w = hit + along * (-40.0 + 80.0 * i / (n - 1)) + Normal() * noise(random);
                line.scannerPoints.push_back(Rs.transpose() * (w - ts));
            }
            out.push_back(std::move(line));
        }
        return out;
    }

    // The lines as scan records, as the scan-record ring holds them.
    void WriteLineFile(const std::string& path, double tiltDegrees, double azimuthDegrees, int lines) const {
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "wb"), &std::fclose);
        auto record = std::make_unique<TVNSVII::QuarlData>();
        uint32_t counter = 0;
        for (const SeenLine& line : Lines(tiltDegrees, azimuthDegrees, lines)) {
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c) record->rotation[3 * r + c] = float(line.probeRotation(r, c));
                record->translation[r] = float(line.probeTranslation(r));
            }
            record->count = uint32_t(line.scannerPoints.size());
            for (std::size_t i = 0; i < line.scannerPoints.size(); ++i) {
                for (int c = 0; c < 3; ++c) record->points[i][c] = float(line.scannerPoints[i](c));
                record->points[i][3] = 0.0f;
            }
            record->counter = counter++;
            std::fwrite(record.get(), sizeof *record, 1, f.get());
        }
    }

    // The lines as the calibration's plane output: the line's ends in the scanner frame and the
    // surface in its probe frame.
    void AppendPlaneOutput(std::ofstream& out, int& k, double tiltDegrees, double azimuthDegrees, int lines) const {
        out.precision(10);
        for (const SeenLine& line : Lines(tiltDegrees, azimuthDegrees, lines)) {
            const Eigen::Vector3d p0 = line.scannerPoints.front(), p1 = line.scannerPoints.back();
            const Eigen::Vector3d u = (p1 - p0).normalized();
            const Eigen::Vector3d c = line.probeRotation.transpose() * (Eigen::Vector3d(0, 0, height) - line.probeTranslation);
            const Eigen::Vector3d n = line.probeRotation.transpose() * Normal();
            ++k;
            out << "Lines      " << k << "    " << p0.x() << "    " << p0.y() << "    " << p0.z() << "    " << u.x()
                << "    " << u.y() << "    " << u.z() << "\n";
            out << "Endpt      " << k << "    " << p1.x() << "    " << p1.y() << "    " << p1.z() << "\n";
            out << "Plane      " << k << "    " << c.x() << "    " << c.y() << "    " << c.z() << "    " << n.x()
                << "    " << n.y() << "    " << n.z() << "\n";
        }
    }
};

}  // namespace tvntest
