#pragma once
// The simulated scanner's calibration files, under the names the tests use.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "ScannerCalibrationFiles.h"

namespace scannertest {
using scannersim::AffineX;
using scannersim::AffineY;
using scannersim::kMapHeight;
using scannersim::kMapWidth;
using scannersim::WriteAffineMaps;
using scannersim::WriteCameraFile;

// A suite's calibration folder (the maps are 76 MB, so one per suite): made in
// SetUpTestSuite, removed in TearDownTestSuite.
inline std::filesystem::path* MakeSuiteCalibration(const std::string& name, int id) {
    auto* folder = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                             (name + "-" + std::to_string(::getpid())));
    std::filesystem::create_directories(*folder);
    WriteAffineMaps(*folder, id);
    WriteCameraFile(*folder, id);
    return folder;
}
inline void RemoveSuiteCalibration(std::filesystem::path* folder) {
    std::filesystem::remove_all(*folder);
    delete folder;
}
}  // namespace scannertest
