/*
 * Writes test calibration data whose values can be worked out by hand. The map writer streams six
 * float planes, row by row, from the affine formulas in the header; the camera writer emits a
 * small OpenCV XML text. They share no state and return false on a failed write.
 */
#include "ScannerCalibrationFiles.h"

#include <fstream>
#include <vector>

namespace scannersim {

bool WriteAffineMaps(const std::filesystem::path& folder, int id, std::size_t truncateTo) {
    const std::filesystem::path path = folder / (std::to_string(id) + "-QuarlMap.dat");
    std::vector<float> map(std::size_t(kMapWidth) * kMapHeight);
    {
        std::ofstream file(path, std::ios::binary);
        for (int array = 0; array < 6; ++array) {
            const int axis = array % 3;
            for (int v = 0; v < kMapHeight; ++v)
                for (int u = 0; u < kMapWidth; ++u)
                    map[std::size_t(v) * kMapWidth + std::size_t(u)] =
                        axis == 0 ? float(AffineX(u)) : axis == 1 ? float(AffineY(v)) : (array < 3 ? 100.0f : -100.0f);
            file.write(reinterpret_cast<const char*>(map.data()), std::streamsize(map.size() * sizeof(float)));
        }
        if (!file) return false;
    }
    std::error_code error;
    // The inner block has closed the stream, so no buffered bytes can land after the cut.
    if (truncateTo) std::filesystem::resize_file(path, truncateTo, error);
    return !error;
}

bool WriteCameraFile(const std::filesystem::path& folder, int id, const std::string& distortion, int distortionCount) {
    std::ofstream file(folder / (std::to_string(id) + "-camera_PRM.xml"));
    file << "<?xml version=\"1.0\"?>\n<opencv_storage>\n"
         << "<Camera_Matrix type_id=\"opencv-matrix\"><rows>3</rows><cols>3</cols><dt>d</dt>"
         << "<data>1000. 0. 1028. 0. 1000. 771. 0. 0. 1.</data></Camera_Matrix>\n"
         << "<Distortion_Coefficients type_id=\"opencv-matrix\"><rows>1</rows><cols>" << distortionCount
         << "</cols><dt>d</dt><data>" << distortion << "</data></Distortion_Coefficients>\n"
         << "</opencv_storage>\n";
    return bool(file);
}

}  // namespace scannersim
