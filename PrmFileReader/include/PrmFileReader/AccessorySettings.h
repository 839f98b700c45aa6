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

}  // namespace prmfile
