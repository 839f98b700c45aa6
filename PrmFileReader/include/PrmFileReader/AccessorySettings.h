#pragma once
// The accessory settings file: "TVNInterface-<accessory id>.INI" in the parameter folder, one
// section "TVNInterface/KV360" keeping the choices made in the accessory dialogs.
#include <cstdint>
#include <filesystem>

namespace prmfile {

inline constexpr const char* kAccessorySettingsSection = "TVNInterface/KV360";
inline constexpr const char* kStylusKey = "Stylus";                 // stylus in use, default 0
inline constexpr const char* kOffsetCalibrationPointsKey = "OffsetCalNum";  // default 4
inline constexpr const char* kScannerFilterKey = "SCANNER_FILTER";  // default 1

// <folder>/TVNInterface-<id>.INI; with an empty folder the relative "TVNInterface-<id>.INI".
std::filesystem::path AccessorySettingsPath(const std::filesystem::path& folder, int64_t accessoryId);

inline constexpr int32_t kOffsetCalibrationPointsDefault = 4;
inline constexpr int32_t kStylusDefault = 0;
inline constexpr int32_t kScannerFilterDefault = 1;

// One key of the section read as an integer (`defaultValue` without the file or the key), and
// written as "%d" (creating the file; the other keys stay). False when it cannot be written.
int32_t ReadAccessorySetting(const std::filesystem::path& folder, int64_t accessoryId, const char* key,
                             int32_t defaultValue);
bool WriteAccessorySetting(const std::filesystem::path& folder, int64_t accessoryId, const char* key, int32_t value);

}  // namespace prmfile
