#pragma once
// The process-wide attitude target: written by the in-field calibration dialog, shown by the
// attitude window. Starts inactive, empty and zero.
#include <cstdint>
#include <string>

namespace TVNSVII {

struct AngleControlTarget {
    bool active = false;
    std::string label;  // step text, e.g. "0, -30, #1"
    int32_t pitchTarget = 0;
    int32_t yawTarget = 0;
    int32_t tolerance = 0;
    float levelTargets[3] = {};
};

// Copies of the one record, taken and stored under its lock. Reading into a record whose label
// already has the capacity does not allocate.
void ReadAngleControlTarget(AngleControlTarget& copy);
void WriteAngleControlTarget(const AngleControlTarget& target);

}  // namespace TVNSVII
