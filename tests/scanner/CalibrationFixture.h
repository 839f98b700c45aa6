#pragma once
// The simulated scanner's calibration files, under the names the tests use.
#include "ScannerCalibrationFiles.h"

namespace scannertest {
using scannersim::AffineX;
using scannersim::AffineY;
using scannersim::kMapHeight;
using scannersim::kMapWidth;
using scannersim::WriteAffineMaps;
using scannersim::WriteCameraFile;
}  // namespace scannertest
