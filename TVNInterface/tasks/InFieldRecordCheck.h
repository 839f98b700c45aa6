#pragma once
// The in-field calibration exercise held at scan stop: every row of the temporary record file
// must show the attitude angle within the tolerance of its target, and there must be more than
// 100 rows. A held exercise is appended to the in-field calibration file.
#include <atomic>
#include <cstdint>
#include <filesystem>

namespace TVNSVII {

// Set by the in-field calibration dialog before each exercise; the flags and the row count are
// read by it on its own timer.
struct InFieldExercise {
    static constexpr int32_t kMinRows = 101;
    std::atomic<int32_t> angleColumn{12};  // counted from 1: 12 pitch, 13 yaw
    std::atomic<int32_t> firstTarget{0}, secondTarget{0}, tolerance{2};  // degrees
    std::atomic<bool> recordingStarted{false}, accepted{false};
    std::atomic<int32_t> rowCount{0};
};

enum class InFieldVerdict { TempFileMissing, TargetFileMissing, Accepted, Rejected };

// Checks `temp` (the exercise's rows) and on acceptance appends it to `target`; empties `temp`
// whenever both files could be opened. `rows` is the count of rows examined. Nexil probes also
// hold the second target in the column after the angle column.
InFieldVerdict checkInFieldFile(const std::filesystem::path& temp, const std::filesystem::path& target,
                                int32_t angleColumn, int32_t firstTarget, int32_t secondTarget, int32_t tolerance,
                                bool nexil, int32_t& rows);

}  // namespace TVNSVII
