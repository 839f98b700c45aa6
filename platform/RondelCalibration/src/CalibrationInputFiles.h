#pragma once
// The solver's readers of the files named in its inputs. Each answers false (or nothing) on
// a file that cannot be opened or does not hold what it should; none throws but bad_alloc.
#include <Eigen/Core>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "PlaneConstrainedFit.h"

namespace SVII_RondelCalibration {

// The plane fitted to point set 0 of a plane SMR data file ("<set> <count>" then <count>
// "x y z" lines per set); reading stops at the first token that does not fit the layout.
std::optional<FitPlane> readSmrPlane(const std::string& path);

// The scan records of a binary line file: each line's probe pose and its points in the scanner
// frame. Lines without points are skipped; a trailing part record is an error. `keepGoing` is
// asked between records; false stops the read (false returned).
bool readLineFile(const std::string& path, int plane, int record, std::vector<FitLine>& out,
                  const std::function<bool()>& keepGoing);

// The complete, finite "Lines"/"Endpt"/"Plane" triples of the calibration dialog's plane output,
// each a line of two scanner points (its start and end) on its plane in the probe frame (the
// pose is then the identity).
FitProblem readPlaneOutput(const std::string& path);

// The first 16 numbers of a scanner calibration file, row-major.
std::optional<Eigen::Matrix4d> readCalibrationMatrix(const std::string& path);

// The scanner calibration file of the accessory for a plane output file: "<id>-Quarl.txt" in
// the folder above the output folder that holds it; empty when the path has no such folder.
std::string calibrationFileBeside(const std::string& planeOutputPath, int accessoryId);

}  // namespace SVII_RondelCalibration
