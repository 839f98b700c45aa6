#pragma once
// The scanner calibration's process-wide state: the scan directions the line worker groups the
// lines into, the solver's input records, the calibration settings and the output folder. One
// copy per process; the dialog's constructor clears all but the settings' STD limit and the
// output folder, which outlive a dialog run.
#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "GeometryLib/Point3D.h"
#include "RondelCalibration/RondelCalibration.h"

namespace TVNSVII {

// "CalSettings.txt".
struct QuarlCalSettings {
    bool initGuess = true;
    bool saveToMemory = false;  // "SaveToMeomry"
    bool oneCalibFile = true;
    bool outputStd = false;
    double maxStd = 1000.0;
};
// Resets the four switches to their defaults and reads the pairs of key and value until the end
// of the file or the first token that does not parse. True when a known key was read.
bool ReadCalSettings(const std::filesystem::path& file, QuarlCalSettings& settings);

struct ScanDirectionTable {
    static constexpr int kDirections = 100;
    static constexpr int kLinesToLeave = 150;  // a direction with fewer absorbs a change
    std::array<GeometryLib::Point3D, kDirections> mean{};
    std::array<int, kDirections> count{};
    int current = 0;
    int lastDrawn = -1;
};

// Angle between two directions folded into 0..90 degrees (radians).
double FoldedAngle(const GeometryLib::Point3D& mean, const GeometryLib::Point3D& unit);

// Adds one line's plane normal: false (nothing changed) for a zero or non-finite normal.
// `advanced` tells whether the line started a new direction.
bool AddScanDirection(ScanDirectionTable& table, GeometryLib::Point3D normal, bool& advanced);

// The direction of the first ten that a later direction `index` replaces: the nearest within
// 5 degrees, else the one with the largest STD above `maxStd`; -1 while fewer than 11
// directions exist or when none qualifies.
int FindMatchingDirection(const ScanDirectionTable& table, int index, const std::array<double, 10>& std,
                          double maxStd);

struct SolverInputTable {
    static constexpr int kLineFiles = 100;
    std::array<data_file_description, 10> directions{};
    std::array<data_file_description, kLineFiles> lineFiles{};
    int writeIndex = 0;
};
// "DirY", "DirX+", "DirX-", "DirZ+", "DirZ-" for directions 0 to 4, "" for 5 to 9.
const char* DirectionTag(int direction);
// Fills the scan and SMR paths and the tags; false when a path does not fit its field.
bool FillSolverInput(data_file_description& record, const std::string& scanPath, const std::string& smrPath,
                     const char* directionTag, const char* meterTag);

// The process-wide state, behind one lock.
struct QuarlCalibTables {
    std::mutex mutex;
    ScanDirectionTable directions;
    std::array<double, 10> std{};
    SolverInputTable inputs;
    QuarlCalSettings settings;
    std::string folderName;  // "QLCAL_..."
    std::string prefix;      // "<prm>/<folder>/" or empty: the current folder
    bool directionComplete = false;
    int capturedLines = 0;
    // Clears all but the settings and the output folder.
    void reset();
};
QuarlCalibTables& QuarlTables();

}  // namespace TVNSVII
