#pragma once
// The in-field calibration's stage files: their names per mode, which stages a mode uses and
// which are reference measurements, the reference file and the level log (both CR LF, read by
// the analysis programs), the scan sections a file holds and the dated folder's name.
#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "dialogs/InfieldServices.h"

namespace TVNSVII {

constexpr int kInfieldStages = 8;
constexpr const char* kScanStartMarker = "start KV scanning at";
constexpr const char* kScanStopMarker = "stop scanning at";

// Index 0..7 the stages, 8 the name used while no stage is selected.
std::array<std::string, kInfieldStages + 1> InfieldFileNames(InfieldMode mode);
// Nexil leaves stages 2..6 out, NX2 stages 5 and 6.
bool InfieldStageUsed(InfieldMode mode, int stage);
// Stages 0 and 7, and in NX2 mode 2 and 3.
bool InfieldReferenceStage(InfieldMode mode, int stage);
// The scan sections a stage's file must hold (0: a file that needs none).
int InfieldRequiredSections(InfieldMode mode, int stage);

// The captured values of a reference measurement.
struct ReferenceSample {
    int32_t timeStamp = 0;
    int32_t operationMode = 0;
    double elevation = 0.0, azimuth = 0.0, x = 0.0, y = 0.0, z = 0.0, admDistance = 0.0;
};
// The 35-column header and one row, created anew. False when the file cannot be written.
bool WriteReferenceFile(const std::filesystem::path& file, const ReferenceSample& sample);
// The header and one line per averaged position record, created anew.
bool WriteLevelLogFile(const std::filesystem::path& file, const std::vector<TriggeredRecord>& records);

// Lines that contain the start and the stop marker; false when the file cannot be opened.
bool CountScanSections(const std::filesystem::path& file, int& starts, int& stops);

// "IFC_05March2024_142307" for that local time, month names of the C locale.
std::string DatedFolderName(const std::tm& localTime);

}  // namespace TVNSVII
