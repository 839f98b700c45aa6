/*
 * Names and creates the dated output folder and moves SMR point sets between memory and a text
 * file. The loader takes back the layout the writer emits, but adds to what the sets already hold,
 * so a caller wanting a fresh start clears them first.
 */
#include "dialogs/QuarlCalibFiles.h"

#include <cstdio>
#include <fstream>
#include <system_error>

namespace TVNSVII {

void SmrPointSets::append(int set, const float p[3]) {
    int& n = count[set];
    points[set][n] = {p[0], p[1], p[2]};
    // The count is also the next write index: at 199 the last slot is filled and 200 % 200 gives
    // 0.
    n = (n + 1) % kPoints;
}

std::string OutputFolderName(const std::tm& t) {
    char name[100];
    std::snprintf(name, sizeof name, "QLCAL_%d-%02d-%02d-%02d.%02d.%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return name;
}

std::string CreateOutputFolder(const std::filesystem::path& prmFolder, const std::string& name) {
    const std::filesystem::path folder = prmFolder / name;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!std::filesystem::is_directory(folder, ec)) return {};
    return folder.string() + "/";
}

bool WritePlaneSmrData(const std::filesystem::path& file, const SmrPointSets& sets) {
    std::FILE* f = std::fopen(file.string().c_str(), "w");
    if (!f) return false;
    bool ok = true;
    for (int s = 0; s < SmrPointSets::kSets; ++s) {
        if (sets.count[s] < 1) continue;
        ok = std::fprintf(f, "%d  %d\n", s, sets.count[s]) > 0 && ok;
        for (int i = 0; i < sets.count[s]; ++i) {
            const auto& p = sets.points[s][i];
            ok = std::fprintf(f, "%.15g   %.15g   %.15g\n", p[0], p[1], p[2]) > 0 && ok;
        }
    }
    // The close stands first so that it runs even after a failed write; buffered text can still
    // fail here.
    return std::fclose(f) == 0 && ok;
}

bool LoadSmrDataFile(const std::filesystem::path& file, SmrPointSets& sets) {
    std::ifstream in(file);
    if (!in) return false;
    int set = 0, count = 0;
    while (in >> set >> count) {
        if (set < 0 || set >= SmrPointSets::kSets || count < 0) break;
        for (int i = 0; i < count; ++i) {
            float p[3];
            if (!(in >> p[0] >> p[1] >> p[2])) return true;
            // Surplus points are still read, which keeps the stream in step with the next group's
            // header.
            if (sets.count[set] < SmrPointSets::kPoints) sets.points[set][sets.count[set]++] = {p[0], p[1], p[2]};
        }
    }
    return true;
}

}  // namespace TVNSVII
