#pragma once
// The scanner calibration's text files: the SMR point sets of the calibration surface (written
// when the plane capture completes, read by Import File) and the dated output folder.
#include <array>
#include <ctime>
#include <filesystem>
#include <string>

namespace TVNSVII {

struct SmrPointSets {
    static constexpr int kSets = 10, kPoints = 200;
    std::array<std::array<std::array<float, 3>, kPoints>, kSets> points{};
    std::array<int, kSets> count{};
    void clear() { count.fill(0); }
    // The capture's append: the set's count wraps to 0 after 200 points.
    void append(int set, const float p[3]);
};

// "QLCAL_%d-%02d-%02d-%02d.%02d.%02d" of the local time.
std::string OutputFolderName(const std::tm& local);
// Creates "<prm>/<name>" and answers its prefix "<prm>/<name>/", or "" (the current folder) when
// it cannot be created.
std::string CreateOutputFolder(const std::filesystem::path& prmFolder, const std::string& name);

// Each set with points: "<set>  <count>", then "x   y   z" per point (15 significant digits).
bool WritePlaneSmrData(const std::filesystem::path& file, const SmrPointSets& sets);
// Reads groups until the end, a set number outside 0..9 or the first token that does not parse;
// a group's points past 200 are dropped. False when the file cannot be opened.
bool LoadSmrDataFile(const std::filesystem::path& file, SmrPointSets& sets);

}  // namespace TVNSVII
