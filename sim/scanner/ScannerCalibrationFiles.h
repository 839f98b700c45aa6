#pragma once
// Nominal calibration files of a simulated line scanner, for tests and tracker-sim
// --write-probe-files: six affine maps "<id>-QuarlMap.dat" (line 1: X = (u - 1028) 0.1,
// Y = (v - 771) 0.1, Z = 100 mm; line 2 the same with Z = -100 mm) and an identity camera
// "<id>-camera_PRM.xml" (K centred at (1028, 771), no distortion), so that a pixel maps to an
// exactly known point.
#include <cstddef>
#include <filesystem>
#include <string>

namespace scannersim {

constexpr int kMapWidth = 2056, kMapHeight = 1542;

inline double AffineX(double u) { return (u - 1028.0) * 0.1; }
inline double AffineY(double v) { return (v - 771.0) * 0.1; }

// False when a file cannot be written. truncateTo, when given, cuts the map file short.
bool WriteAffineMaps(const std::filesystem::path& folder, int id, std::size_t truncateTo = 0);
bool WriteCameraFile(const std::filesystem::path& folder, int id, const std::string& distortion = "0. 0. 0. 0. 0.",
                     int distortionCount = 5);

}  // namespace scannersim
