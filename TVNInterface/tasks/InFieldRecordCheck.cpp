/*
 * Judges a recorded calibration exercise row by row and, when it passes, appends its lines to the
 * calibration file. checkInFieldFile does the file work and returns a verdict. checkInFieldRecord
 * copies the paths and the probe kind under mainLock_, reads the limits from the atomics of
 * inFieldExercise_, and turns the verdict into a message box, or into a sound and new exercise
 * flags. When a file can't be opened, the flags and rowCount stay as they were; the other two
 * verdicts set rowCount back to zero.
 */
#include "tasks/InFieldRecordCheck.h"

#include <cmath>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <string>
#include <vector>

#include "KVInterface/TvnKV.h"
#include "tasks/TaskManager.h"
#include "win32/ui.h"

namespace TVNSVII {

namespace {
// Fields 1 .. column + extra of a tab-separated line; fewer when the line is shorter.
std::vector<std::string> leadingFields(const std::string& line, int32_t count) {
    std::vector<std::string> fields;
    size_t start = 0;
    // The <= lets a trailing tab yield an empty last field: "a\t" with count 3 gives "a" and "".
    // An empty line gives one empty field.
    while (int32_t(fields.size()) < count && start <= line.size()) {
        const size_t tab = line.find('\t', start);
        if (tab == std::string::npos) {
            fields.push_back(line.substr(start));
            break;
        }
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    return fields;
}

// Outside the tolerance, or not a finite angle at all ("nan" would compare as held).
bool offTarget(const std::string& field, int32_t target, int32_t tolerance) {
    const double angle = std::atof(field.c_str());
    // The limit itself still holds: with target 0 and tolerance 2, an angle of 2.0 passes and 2.1
    // fails.
    return !std::isfinite(angle) || std::fabs(angle - target) > tolerance;
}
}  // namespace

InFieldVerdict checkInFieldFile(const std::filesystem::path& temp, const std::filesystem::path& target,
                                int32_t angleColumn, int32_t firstTarget, int32_t secondTarget, int32_t tolerance,
                                bool nexil, int32_t& rows) {
    rows = 0;
    std::ifstream in(temp);
    if (!in) return InFieldVerdict::TempFileMissing;
    // Append mode keeps the exercises accepted earlier. A failure here returns before the
    // temporary file is emptied, so its rows survive.
    std::ofstream out(target, std::ios::app);
    if (!out) return InFieldVerdict::TargetFileMissing;
    std::vector<std::string> lines;
    int32_t failed = 0;
    // Columns count from 1; a smaller value is raised to 1 so that f[column - 1] stays inside the
    // vector.
    const int32_t column = angleColumn < 1 ? 1 : angleColumn;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Kept before any test, so an accepted record is copied with its headings and short lines,
        // though these are not counted as rows.
        lines.push_back(line);
        const std::vector<std::string> f = leadingFields(line, column + (nexil ? 1 : 0));
        if (int32_t(f.size()) < column) continue;
        const std::string& a = f[column - 1];
        if (!nexil) {
            // atof would read a heading word as 0 degrees, which could pass as a held angle, so
            // headings are skipped before the count.
            if (a.empty() || a == "Yaw" || a == "Pitch") continue;
            ++rows;
            if (offTarget(a, firstTarget, tolerance)) ++failed;
            continue;
        }
        if (int32_t(f.size()) <= column) continue;
        const std::string& b = f[column];
        if (a.empty() || b.empty() || b == "Yaw" || a == "Pitch") continue;
        ++rows;
        if (offTarget(a, firstTarget, tolerance) || offTarget(b, secondTarget, tolerance)) ++failed;
    }
    in.close();
    const bool accepted = rows >= InFieldExercise::kMinRows && failed == 0;
    if (accepted) {
        for (const std::string& line : lines) out << line << '\n';
        out << '\n';  // the record's end
    }
    out.close();
    // Opening with trunc empties the file after either verdict, so these rows are not judged again
    // with the next exercise. The reading stream is closed before this.
    std::ofstream(temp, std::ios::trunc);
    return accepted ? InFieldVerdict::Accepted : InFieldVerdict::Rejected;
}

}  // namespace TVNSVII

// The task manager's side: the exercise it holds, the user told by a sound.
namespace TVNSVII {

void CTaskManager::setInFieldCalibFile(const std::filesystem::path& file) {
    Guard guard(mainLock_);
    inFieldCalibFile_ = file;
}

void CTaskManager::checkInFieldRecord() {
    std::filesystem::path target;
    std::string tempName;
    bool nexil = false;
    {
        // Only the copies are made under the lock; the file work and the message boxes below run
        // without it.
        Guard guard(mainLock_);
        tempName = inFieldTempFileName_;
        target = inFieldCalibFile_;
        nexil = probeMaths_ && probeMaths_->IsNexil();
    }
    // Where the probe scan wrote it: the scan logs' folder.
    const std::filesystem::path temp = scanLogFile(tempName.c_str());
    InFieldExercise& e = inFieldExercise_;
    int32_t rows = 0;
    const InFieldVerdict verdict = checkInFieldFile(temp, target, e.angleColumn.load(), e.firstTarget.load(),
                                                    e.secondTarget.load(), e.tolerance.load(), nexil, rows);
    auto tell = [](const wchar_t* format, const std::filesystem::path& file) {
        wchar_t text[1024];
        std::swprintf(text, sizeof text / sizeof text[0], format, file.wstring().c_str());
        win32::MessageBoxW(nullptr, text, L"TVN Error Message",
                           win32::MB_ICONWARNING | win32::MB_SETFOREGROUND | win32::MB_TOPMOST);
    };
    switch (verdict) {
    case InFieldVerdict::TempFileMissing:
        tell(L"Can't open the temporal In-Field Cal file : %ls\n", temp);
        return;
    case InFieldVerdict::TargetFileMissing:
        tell(L"Can't open In-Field Cal file to save : %ls\n", target);
        return;
    case InFieldVerdict::Accepted:
        e.accepted.store(true);
        win32::PlayTvnSound(L"MeasureDone");
        break;
    case InFieldVerdict::Rejected:
        // A rejection also takes back recordingStarted, which an acceptance leaves as it is.
        e.recordingStarted.store(false);
        e.accepted.store(false);
        win32::PlayTvnSound(L"ToleranceFailed");
        break;
    }
    e.rowCount.store(0);
}

}  // namespace TVNSVII
