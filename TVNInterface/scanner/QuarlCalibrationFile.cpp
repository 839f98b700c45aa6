/*
 * Keeps one accessory's two 4x4 matrices in a text file. Reading goes forward only: sixteen
 * numbers first, then line by line to the marker and sixteen more, all into a local record that is
 * handed over last. Writing runs in a fixed order, backup, temporary file, rename, so a failure at
 * any step leaves the existing file in place.
 */
#include "scanner/QuarlCalibrationFile.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>

#include "TVNSVII/TVNErrorCodes.h"

namespace TVNSVII {

namespace {
constexpr const char* kMMatrixMark = "[M-Matrix]";
constexpr int kLineChars = 100;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The %f conversion skips leading white space, so line breaks and tabs between numbers do not
// matter. It also accepts "nan" and "inf", hence the finite test. A failure leaves m partly
// filled.
bool readMatrix(std::FILE* f, QuarlCalibration::Matrix& m) {
    for (float& v : m)
        if (std::fscanf(f, "%f", &v) != 1 || !std::isfinite(v)) return false;
    return true;
}
}  // namespace

std::filesystem::path quarlCalibrationPath(const std::filesystem::path& folder, int32_t accessoryId) {
    return folder / (std::to_string(accessoryId) + "-Quarl.txt");
}

int32_t readQuarlCalibration(const std::filesystem::path& file, QuarlCalibration& out) {
    File f(std::fopen(file.string().c_str(), "r"));
    if (!f) return TVN_ERR_SCANNER_CALIBRATION_NOT_FOUND;
    QuarlCalibration read;
    if (!readMatrix(f.get(), read.scannerToProbe)) return TVN_ERR_SCANNER_CALIBRATION_FORMAT;
    char line[kLineChars];
    // The first pass gets only the rest of the line behind the sixteenth number; the centre and
    // error lines are passed over the same way.
    while (std::fgets(line, sizeof line, f.get())) {
        if (!std::strstr(line, kMMatrixMark)) continue;
        if (!readMatrix(f.get(), read.mMatrix)) return TVN_ERR_SCANNER_CALIBRATION_FORMAT;
        break;
    }
    out = read;
    return TVN_OK;
}

bool writeQuarlCalibration(const std::filesystem::path& folder, int32_t accessoryId,
                           const QuarlCalibrationResult& result) {
    const std::filesystem::path file = quarlCalibrationPath(folder, accessoryId);
    const std::filesystem::path backup = folder / (std::to_string(accessoryId) + "-Quarl-BackUp.txt");
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) {
        std::filesystem::copy_file(file, backup, std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) return false;
    }
    const std::filesystem::path temp = file.string() + ".tmp";
    {
        // The inner scope closes the stream before the rename below.
        File f(std::fopen(temp.string().c_str(), "w"));
        if (!f) return false;
        const double* m = result.matrix;
        bool ok = true;
        // Once a write fails, ok short-circuits the later ones. Row 1 takes elements 4 to 7.
        for (int r = 0; r < 4; ++r)
            ok = ok && std::fprintf(f.get(), "%f %f %f %f \n", m[4 * r], m[4 * r + 1], m[4 * r + 2], m[4 * r + 3]) > 0;
        const float* c = result.sphereCentre;
        ok = ok && std::fprintf(f.get(), "c=%f %f %f\n", c[0], c[1], c[2]) > 0;
        ok = ok && std::fprintf(f.get(), "//Error = %lf\nError2Pass=%f\nErrorFinalCheck=%f\n\n", result.error,
                                result.error2Pass, result.errorFinalCheck) > 0;
        ok = ok && std::fprintf(f.get(), "%s\n", kMMatrixMark) > 0;
        for (int r = 0; r < 4; ++r)
            ok = ok && std::fprintf(f.get(), "%f\t%f\t%f\t%f\n", m[4 * r], m[4 * r + 1], m[4 * r + 2], m[4 * r + 3]) > 0;
        // Buffered output can fail as late as here, for instance on a full disk.
        ok = ok && std::fflush(f.get()) == 0;
        if (!ok) {
            f.reset();
            std::filesystem::remove(temp, ec);
            return false;
        }
    }
    std::filesystem::rename(temp, file, ec);
    if (!ec) return true;
    std::filesystem::remove(temp, ec);
    return false;
}

}  // namespace TVNSVII
