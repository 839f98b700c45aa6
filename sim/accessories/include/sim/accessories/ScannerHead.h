#pragma once
// The simulated QL3 scanner head: a camera and two laser sheets, and where it sits on the probe.
//
// Scanner frame: the camera at the origin looking along +z, the image of the camera file that
// scannersim::WriteCameraFile writes (focal length 1000 px, centre (1028, 771), no distortion):
// u = 1028 + 1000 x / z, v = 771 + 1000 y / z. Laser line 1 is the sheet through (100, 0, 0) and
// (0, 0, 200) that holds the y direction (it crosses the image from top to bottom, one point per
// row); line 2 the sheet through (0, -100, 0) and (0, 0, 200) that holds the x direction (one
// point per column). A pixel is calibrated when its ray meets its sheet between 120 and 290 mm
// deep with |x|, |y| below 290 mm; the map files give that point, the others 10000.
//
// Scanner to head ("%d-Quarl.txt"): Rz(15 deg) Rx(190 deg), translation (20, -10, -60) mm: the
// camera looks about along the head's -z. The head on the probe follows the library's scanner
// frame: R_h = R M Rz(-(yaw - yaw zero)), t_h = R offset + reflector, M = [a, v x a, v] with
// a = (0, 1, 0) x v, from the probe file's "Scale Factor2" (yaw zero, axis v, offset), yaw the
// probe's yaw encoder angle. The QL3 probe file that tracker-sim writes carries yaw zero 0, axis
// (0, 0, 1), offset 0.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "sim/accessories/ProbeGeometry.h"
#include "sim/accessories/ScanScene.h"

namespace sim::accessories::scanner {

inline constexpr int kImageWidth = 2056, kImageHeight = 1542;
inline constexpr double kFocalPx = 1000.0, kCentreU = 1028.0, kCentreV = 771.0;
inline constexpr double kMinDepthMm = 120.0, kMaxDepthMm = 290.0, kMaxSideMm = 290.0;
inline constexpr float kUncalibrated = 10000.0f;
// The library reads a pixel only when the pixels this far around it are calibrated.
inline constexpr int kPixelMargin = 25;
inline constexpr double kDefaultNoisePx = 0.02;  // sigma across the line

// p -> a p + b: scanner coordinates into tracker coordinates (a need not be a rotation).
struct Pose {
    Rotation a{1, 0, 0, 0, 1, 0, 0, 0, 1};
    Vec3 b{};
    Vec3 apply(const Vec3& p) const;
};

// The yaw joint of "Scale Factor2": values 0, 1..3 and 4..6 (0 where missing).
struct Mount {
    double yawZeroDeg = 0.0;
    Vec3 axis{0, 0, 1};
    Vec3 offset{};
    static Mount FromScaleFactors(const std::vector<double>& values);
};

Rotation ScannerToHeadRotation();
Vec3 ScannerToHeadTranslation();

// The scanner's pose in the tracker frame for the probe's rotation, reflector and yaw encoder.
Pose ScannerPose(const Mount& mount, const Rotation& probe, const Vec3& reflector, double yawDeg);

// The map value of pixel (u, v) of a laser line: its sheet point, or nothing when uncalibrated.
std::optional<Vec3> SheetPoint(bool line1, double u, double v);

struct Pixel {
    double u = 0.0, v = 0.0;
};
// Where the laser line met the scene, as the camera sees it: one pixel per image row (line 1)
// or column (line 2), each the library can read, with Gaussian noise of `noisePx` across the
// line drawn from `random`.
std::vector<Pixel> PixelLine(const ScanScene& scene, const Pose& pose, bool line1, double noisePx, std::mt19937& random);

// Writes "<id>-QuarlMap.dat", "<id>-camera_PRM.xml" and "<id>-Quarl.txt" (the layout the
// scanner calibration writes) into `folder`. False with a reason.
bool WriteScannerFiles(const std::filesystem::path& folder, int32_t id, std::string* error);
// Writes the QL3 probe's file "<id>-Kelvane.prm": the nominal one with the mount above.
bool WriteProbeFile(const std::filesystem::path& folder, int32_t id, std::string* error);

}  // namespace sim::accessories::scanner
