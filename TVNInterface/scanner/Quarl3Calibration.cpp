// The scanner's calibration files: the six maps and the camera matrix with its distortion.
#include <opencv2/core.hpp>

#include <bit>
#include <fstream>

#include "TVNSVII/TVNErrorCodes.h"
#include "TVNSVII/TVNLogger.h"
#include "device/Logger.h"
#include "scanner/Quarl3Client.h"

namespace {

std::filesystem::path InFolder(const std::filesystem::path& folder, int32_t serial, const char* suffix) {
    return folder / (std::to_string(serial) + suffix);
}

}  // namespace

int32_t CQuarl3Client::ReadQL3CalibrationMap(const std::filesystem::path& folder, int32_t serial) {
    const std::filesystem::path path = InFolder(folder, serial, "-QuarlMap.dat");
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        TVN_LOG(logger_.load(), TVNSVII::LOG_ERR, L"Camera map file opening error. Filename: %s", path.string().c_str());
        return TVNSVII::TVN_ERR_SCANNER_CALIBRATION_NOT_FOUND;
    }
    // With an error_code the size query does not throw; a failure gives a size that cannot match
    // and ends as a format error.
    std::error_code error;
    // A short map would leave zeros that pass every test and give wrong points.
    if (std::filesystem::file_size(path, error) != kMapFileBytes || error) return TVNSVII::TVN_ERR_SCANNER_CALIBRATION_FORMAT;
    // The maps lie back to back, each stored row by row, which is the layout map() and the pixel
    // index rely on.
    std::vector<float> maps(6 * kMapValues);
    static_assert(std::endian::native == std::endian::little, "the map file holds little-endian floats");
    if (!file.read(reinterpret_cast<char*>(maps.data()), std::streamsize(kMapFileBytes)))
        return TVNSVII::TVN_ERR_SCANNER_CALIBRATION_FORMAT;
    maps_ = std::move(maps);
    return TVNSVII::TVN_OK;
}

int32_t CQuarl3Client::ReadCameraCalibrationFile(const std::filesystem::path& folder, int32_t serial) {
    const std::filesystem::path path = InFolder(folder, serial, "-camera_PRM.xml");
    const std::string narrow = path.string();
    // Opening the file first tells a missing or unreadable one, which is logged, from content that
    // OpenCV rejects.
    std::ifstream probe(path);
    if (narrow.size() > kCameraPathLimit || !probe) {
        TVN_LOG(logger_.load(), TVNSVII::LOG_ERR, L"Camera calibration file opening error. Filename: %s", narrow.c_str());
        return TVNSVII::TVN_ERR_SCANNER_CALIBRATION_NOT_FOUND;
    }
    cv::Mat K, D;
    try {
        cv::FileStorage storage(narrow, cv::FileStorage::READ);
        if (!storage.isOpened()) return TVNSVII::TVN_ERR_SCANNER_CALIBRATION_NOT_FOUND;
        // A missing node leaves its matrix empty, so K then fails the 3x3 test and D the value
        // count below.
        storage["Camera_Matrix"] >> K;
        storage["Distortion_Coefficients"] >> D;
    } catch (const cv::Exception&) {
        return TVNSVII::TVN_ERR_SCANNER_CALIBRATION_FORMAT;
    }
    const int values = int(D.total());
    // D may be a row or a column, so 1x5 and 5x1 both pass, while a 2x2 matrix is refused although
    // it holds 4 values. The counts are the coefficient sets that OpenCV's undistortion accepts.
    const bool distortionOk = (D.rows == 1 || D.cols == 1) && (values == 4 || values == 5 || values == 8 ||
                                                                 values == 12 || values == 14);
    if (K.rows != 3 || K.cols != 3 || K.channels() != 1 || D.channels() != 1 || !distortionOk)
        return TVNSVII::TVN_ERR_SCANNER_CALIBRATION_FORMAT;
    cv::Mat K64, D64;
    K.convertTo(K64, CV_64F);
    // A column becomes one row here. Both matrices are stored as doubles because ProcessData wraps
    // the vectors as CV_64F without converting them.
    D.reshape(1, 1).convertTo(D64, CV_64F);
    camera_.assign(K64.begin<double>(), K64.end<double>());
    distortion_.assign(D64.begin<double>(), D64.end<double>());
    // Reached only after both vectors are filled. Nothing above clears it, so a failed reload
    // keeps the earlier calibration in use.
    cameraReady_ = true;
    return TVNSVII::TVN_OK;
}
