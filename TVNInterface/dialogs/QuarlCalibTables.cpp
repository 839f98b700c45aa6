/*
 * Groups scan lines by the direction of their plane normals and matches later directions against
 * the first ten. AddScanDirection keeps a running mean per direction and moves to the next slot
 * when the normal has turned far enough; FindMatchingDirection compares those means through the
 * same folded angle. The settings reader and the solver record filler work on the arguments they
 * are given. No function here takes the mutex of the shared tables, so locking is left to the
 * callers.
 */
#include "dialogs/QuarlCalibTables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

namespace TVNSVII {

namespace {
constexpr double kPi = 3.1415926;
constexpr double kHalfPi = 1.5707963;
constexpr double kNewDirection = 0.17453292222222222;  // 10 degrees
constexpr double kSameDirection = 0.08726646111111111;  // 5 degrees
constexpr int kMatched = 10;
constexpr std::size_t kKeyChars = 99;

bool ReadSwitch(std::istream& in, bool& value) {
    int v = 0;
    if (!(in >> v)) return false;
    value = v != 0;
    return true;
}

bool CopyField(char* field, std::size_t size, const std::string& text) {
    std::memset(field, 0, size);
    // One byte is kept for the terminating zero: a field of 8 takes 7 characters, while 8 fail and
    // leave it all zero.
    if (text.size() >= size) return false;
    std::memcpy(field, text.data(), text.size());
    return true;
}
}  // namespace

bool ReadCalSettings(const std::filesystem::path& file, QuarlCalSettings& settings) {
    const double maxStd = settings.maxStd;
    settings = QuarlCalSettings{};
    settings.maxStd = maxStd;
    std::ifstream in(file);
    bool found = false;
    std::string key;
    while (in >> key) {
        if (key.size() > kKeyChars) return found;
        bool ok = true;
        if (key == "InitGuess") ok = ReadSwitch(in, settings.initGuess);
        else if (key == "SaveToMeomry") ok = ReadSwitch(in, settings.saveToMemory);
        else if (key == "OneCalibFile") ok = ReadSwitch(in, settings.oneCalibFile);
        else if (key == "OutputSTD") ok = ReadSwitch(in, settings.outputStd);
        else if (key == "MAX_STD") {
            double v = 0.0;
            ok = static_cast<bool>(in >> v) && std::isfinite(v);
            if (ok) settings.maxStd = v;
        } else {
            // An unknown key is skipped together with its value, which must be a number; other
            // text ends the reading.
            double ignored = 0.0;
            if (!(in >> ignored)) return found;
            continue;
        }
        if (!ok) return found;
        found = true;
    }
    return found;
}

double FoldedAngle(const GeometryLib::Point3D& mean, const GeometryLib::Point3D& unit) {
    // Rounding can take the dot product just past 1, where acos gives NaN, hence the clamp.
    // Opposite normals count as one direction: 170 degrees folds to 10.
    const double a = std::acos(std::clamp(mean.dotProduct(unit), -1.0, 1.0));
    return a > kHalfPi ? kPi - a : a;
}

bool AddScanDirection(ScanDirectionTable& t, GeometryLib::Point3D normal, bool& advanced) {
    advanced = false;
    if (!normal.normalize()) return false;
    if (t.current == 0 && t.count[0] == 0) {
        t.mean[0] = normal;
        t.count[0] = 1;
        return true;
    }
    // A normal 12 degrees off starts a new direction once the current one has 150 lines, but is
    // averaged into it at 149. The last slot takes whatever follows.
    if (FoldedAngle(t.mean[t.current], normal) > kNewDirection && t.count[t.current] >= ScanDirectionTable::kLinesToLeave &&
        t.current < ScanDirectionTable::kDirections - 1) {
        ++t.current;
        advanced = true;
    }
    const int n = t.count[t.current];
    t.mean[t.current] = (t.mean[t.current] * double(n) + normal) / double(n + 1);
    t.count[t.current] = n + 1;
    return true;
}

int FindMatchingDirection(const ScanDirectionTable& t, int index, const std::array<double, 10>& std, double maxStd) {
    if (t.current < kMatched || index < 0 || index >= ScanDirectionTable::kDirections) return -1;
    GeometryLib::Point3D unit = t.mean[index];
    double best = kPi;
    int nearest = -1;
    if (unit.normalize()) {
        for (int j = 0; j < kMatched; ++j) {
            const double a = FoldedAngle(t.mean[j], unit);
            if (a < best) best = a, nearest = j;
        }
    }
    if (nearest >= 0 && best <= kSameDirection) return nearest;
    // With no near direction the largest STD above the limit wins: for a limit of 1000, values of
    // 1200 and 1500 give the slot of 1500, and equal values give the lower index.
    int worst = -1;
    for (int j = 0; j < kMatched; ++j)
        if (std[j] > maxStd && (worst < 0 || std[j] > std[worst])) worst = j;
    return worst;
}

const char* DirectionTag(int direction) {
    static const char* const kTags[5] = {"DirY", "DirX+", "DirX-", "DirZ+", "DirZ-"};
    return direction >= 0 && direction < 5 ? kTags[direction] : "";
}

bool FillSolverInput(data_file_description& r, const std::string& scanPath, const std::string& smrPath,
                     const char* directionTag, const char* meterTag) {
    bool ok = CopyField(r.scanFilePath, sizeof r.scanFilePath, scanPath);
    // The copy stands before && so that this field is still filled when an earlier one has failed.
    ok = CopyField(r.smrFilePath, sizeof r.smrFilePath, smrPath) && ok;
    ok = CopyField(r.directionTag, sizeof r.directionTag, directionTag) && ok;
    return CopyField(r.distanceMeterTag, sizeof r.distanceMeterTag, meterTag) && ok;
}

void QuarlCalibTables::reset() {
    directions = ScanDirectionTable{};
    // Inside this class std names the member array, not the namespace.
    std.fill(0.0);
    inputs = SolverInputTable{};
    directionComplete = false;
    capturedLines = 0;
}

QuarlCalibTables& QuarlTables() {
    static QuarlCalibTables tables;
    return tables;
}

}  // namespace TVNSVII
