#pragma once
// Scanner calibration files for tests: six affine maps (line 1: X = (u - 1028) 0.1,
// Y = (v - 771) 0.1, Z = 100; line 2 the same with Z = -100) and an identity camera (K centred
// at (1028, 771), no distortion), so that a pixel maps to an exactly known point.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace scannertest {

constexpr int kMapWidth = 2056, kMapHeight = 1542;

inline double AffineX(double u) { return (u - 1028.0) * 0.1; }
inline double AffineY(double v) { return (v - 771.0) * 0.1; }

inline void WriteAffineMaps(const std::filesystem::path& folder, int id, std::size_t truncateTo = 0) {
    std::vector<float> map(std::size_t(kMapWidth) * kMapHeight);
    std::ofstream file(folder / (std::to_string(id) + "-QuarlMap.dat"), std::ios::binary);
    for (int array = 0; array < 6; ++array) {
        for (int v = 0; v < kMapHeight; ++v)
            for (int u = 0; u < kMapWidth; ++u) {
                const int axis = array % 3;
                map[std::size_t(v) * kMapWidth + u] =
                    axis == 0 ? float(AffineX(u)) : axis == 1 ? float(AffineY(v)) : (array < 3 ? 100.0f : -100.0f);
            }
        file.write(reinterpret_cast<const char*>(map.data()), std::streamsize(map.size() * sizeof(float)));
    }
    file.close();
    if (truncateTo) std::filesystem::resize_file(folder / (std::to_string(id) + "-QuarlMap.dat"), truncateTo);
}

inline void WriteCameraFile(const std::filesystem::path& folder, int id, const std::string& distortion = "0. 0. 0. 0. 0.",
                            int distortionCount = 5) {
    std::ofstream file(folder / (std::to_string(id) + "-camera_PRM.xml"));
    file << "<?xml version=\"1.0\"?>\n<opencv_storage>\n"
         << "<Camera_Matrix type_id=\"opencv-matrix\"><rows>3</rows><cols>3</cols><dt>d</dt>"
         << "<data>1000. 0. 1028. 0. 1000. 771. 0. 0. 1.</data></Camera_Matrix>\n"
         << "<Distortion_Coefficients type_id=\"opencv-matrix\"><rows>1</rows><cols>" << distortionCount
         << "</cols><dt>d</dt><data>" << distortion << "</data></Distortion_Coefficients>\n"
         << "</opencv_storage>\n";
}

}  // namespace scannertest
