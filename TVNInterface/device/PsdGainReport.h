#pragma once
// The PSD gain correction report: "PSDGAINCorrectionReport_<tracker id>.txt", one line each for
// the tracker id, the jog, the raw words 0, 1 and 3, the initial factors, how the correction
// was applied (-1 not, 0 automatically, 1 manually; no line otherwise) and the final factors.
#include <filesystem>
#include <string>

#include "TVNSVII/TVNSVIITypes.h"

namespace TVNSVII {

struct PsdGainReport {
    int trackerId = 0;
    F_VECTOR2 jog;
    LVECTOR4 raw;
    F_VECTOR3 initial;
    F_VECTOR3 final;
    int correction = -1;
};

// The longest report path (characters) a working folder may give.
constexpr size_t kMaxReportPathLength = 255;

std::string FormatPsdGainReport(const PsdGainReport& report);
std::filesystem::path PsdGainReportPath(const std::wstring& folder, int trackerId);
// Creates or empties the file and writes the report; false when the folder is empty, the path
// is longer than kMaxReportPathLength or the file cannot be written.
bool WritePsdGainReport(const std::wstring& folder, const PsdGainReport& report);

}  // namespace TVNSVII
