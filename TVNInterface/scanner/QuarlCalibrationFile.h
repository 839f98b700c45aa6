#pragma once
// The scanner calibration file "<id>-Quarl.txt": the scanner-to-probe matrix (16 numbers,
// row-major), then, after a line holding "[M-Matrix]", the M-matrix (16 numbers). One reader
// (the task manager's load) and one writer (the scanner calibration dialog).
#include <array>
#include <cstdint>
#include <filesystem>

namespace TVNSVII {

struct QuarlCalibration {
    using Matrix = std::array<float, 16>;
    static constexpr Matrix kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Matrix scannerToProbe = kIdentity;
    Matrix mMatrix = kIdentity;
};

// "<folder>/<id>-Quarl.txt".
std::filesystem::path quarlCalibrationPath(const std::filesystem::path& folder, int32_t accessoryId);

// Reads the file into `out` only when all of it is sound: 0; TVN_ERR_SCANNER_CALIBRATION_NOT_FOUND
// when it cannot be opened; TVN_ERR_SCANNER_CALIBRATION_FORMAT when a value is missing, not a
// number or not finite (out untouched then). Without a "[M-Matrix]" line the M-matrix is the
// identity.
int32_t readQuarlCalibration(const std::filesystem::path& file, QuarlCalibration& out);

// What the calibration dialog writes after a successful calibration.
struct QuarlCalibrationResult {
    double matrix[16] = {};    // row-major; written as both matrices
    float sphereCentre[3] = {};  // the "c=" line
    double error = 0.0;
    float error2Pass = 0.0f, errorFinalCheck = 0.0f;
};

// Copies an existing file to "<id>-Quarl-BackUp.txt" (replacing an old backup), then writes the
// file through a temporary file in the same folder that replaces it once complete. False when
// the backup or the file cannot be written (the old file then stays).
bool writeQuarlCalibration(const std::filesystem::path& folder, int32_t accessoryId,
                              const QuarlCalibrationResult& result);

}  // namespace TVNSVII
