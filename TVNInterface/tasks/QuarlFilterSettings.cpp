/*
 * Searches a text file for keys and takes the number after a matching line as the value of the
 * setting paired with that key. Keys may come in any order, a key left out keeps the caller's
 * value, and a repeated one takes its last value.
 */
#include "tasks/QuarlFilterSettings.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace TVNSVII {

namespace {
constexpr int kLineChars = 100;
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
}  // namespace

std::filesystem::path quarlFilterSettingsPath(const std::filesystem::path& folder) {
    return folder / "QuarlFilterSetting.txt";
}

void readQuarlFilterSettings(const std::filesystem::path& file, QuarlFilterSettings& settings) {
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(file.string().c_str(), "rb"));
    if (!f) return;
    const struct {
        const char* key;
        float QuarlFilterSettings::*value;
    } keys[] = {{"[Filter_Simga]", &QuarlFilterSettings::filterSigma},
                {"[FitMax_Simga]", &QuarlFilterSettings::fitMaxSigma},
                {"[Filter_Thresh]", &QuarlFilterSettings::filterThresh},
                {"[Angle_Thresh]", &QuarlFilterSettings::angleThresh}};
    char line[kLineChars];
    while (std::fgets(line, sizeof line, f.get())) {
        for (const auto& k : keys) {
            if (!std::strstr(line, k.key)) continue;
            float v = 0.0f;
            // fscanf skips the white space ahead of the number and leaves the rest of its line,
            // which the next fgets reads as a line of its own.
            if (std::fscanf(f.get(), "%f", &v) != 1 || !std::isfinite(v)) return;
            settings.*k.value = v;
        }
    }
}

}  // namespace TVNSVII
