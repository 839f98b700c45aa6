#pragma once
// The four filters of the scan-line hand-out, from "QuarlFilterSetting.txt" in the parameter
// folder: a line holding a key is followed by its value.
#include <filesystem>

namespace TVNSVII {

struct QuarlFilterSettings {
    float filterSigma = 0.0f;   // "[Filter_Simga]": relative deviation factor
    float fitMaxSigma = 0.0f;   // "[FitMax_Simga]": largest trusted fit RMS
    float filterThresh = 0.0f;  // "[Filter_Thresh]": absolute deviation limit
    float angleThresh = 0.0f;   // "[Angle_Thresh]": turn threshold (degrees)
};

// "<folder>/QuarlFilterSetting.txt".
std::filesystem::path quarlFilterSettingsPath(const std::filesystem::path& folder);

// Updates the settings the file names; a missing file changes nothing, and a value that is not
// a number (or not finite) ends the reading, the values before it kept.
void readQuarlFilterSettings(const std::filesystem::path& file, QuarlFilterSettings& settings);

}  // namespace TVNSVII
