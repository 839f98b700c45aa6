// What a scanner scan loads when it starts: the scanner calibration file and the hand-out's
// filter settings.
#include "TVNSVII/TVNErrorCodes.h"
#include "scanner/QuarlCalibrationFile.h"
#include "tasks/TaskManager.h"

namespace TVNSVII {

// Both loaders copy the folder under mainLock_, read their file with the lock released, then take
// it again to store the result, so getNextScanLine can copy these members during the disk read.
// The calibration also goes to the merge pipeline, if there is one.
int32_t CTaskManager::loadQuarlCalibration() {
    std::filesystem::path folder;
    {
        Guard guard(mainLock_);
        // Identity goes in first: a failed return below then leaves no matrices of an earlier load
        // in use.
        std::copy(QuarlCalibration::kIdentity.begin(), QuarlCalibration::kIdentity.end(), quarlCalibMatrix_);
        std::copy(QuarlCalibration::kIdentity.begin(), QuarlCalibration::kIdentity.end(), quarlMMatrix_);
        folder = prmFolder_;
    }
    int id = 0;
    // No id, no file name: never a guess such as 0.
    if (!device_ || device_->getAccID(id) != TVN_OK) return TVN_ERR_SCANNER_CALIBRATION_NOT_FOUND;
    QuarlCalibration read;
    if (const int32_t code = readQuarlCalibration(quarlCalibrationPath(folder, id), read)) return code;
    {
        Guard guard(mainLock_);
        std::copy(read.scannerToProbe.begin(), read.scannerToProbe.end(), quarlCalibMatrix_);
        std::copy(read.mMatrix.begin(), read.mMatrix.end(), quarlMMatrix_);
    }
    const auto& m = read.scannerToProbe;
    // The 4x4 matrix lies row by row: indices 0-2, 4-6 and 8-10 give the rotation, and 3, 7 and
    // 11, the ends of those rows, the translation.
    const double rotation[9] = {m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]};
    const double translation[3] = {m[3], m[7], m[11]};
    handScannerTransform(rotation, translation);
    return TVN_OK;
}

void CTaskManager::readScannerFilterSettings() {
    std::filesystem::path folder;
    QuarlFilterSettings settings;
    {
        Guard guard(mainLock_);
        folder = prmFolder_;
        settings = scannerFilters_;
    }
    readQuarlFilterSettings(quarlFilterSettingsPath(folder), settings);
    Guard guard(mainLock_);
    scannerFilters_ = settings;
}

QuarlFilterSettings CTaskManager::scannerFilterSettings() {
    Guard guard(mainLock_);
    return scannerFilters_;
}

}  // namespace TVNSVII
