#pragma once
// The software settings: switches of optional behaviours, read from
// "ConfigurationSettings.tvnprm" in the parameter folder. The tables are process-wide, exist
// from the library's load (every feature off) and are shared by all devices; a load merges
// into them. They are guarded by a lock, so the sampler and collection threads may ask while
// another device loads.
//
// File: {"Software Configuration": {feature name: bool or number, ...},
//        "Software Parameter": {feature name: {parameter name: number, ...}, ...}}
#include <cstdint>
#include <filesystem>
#include <map>

enum SoftwareFeature : int32_t {
    kUnknownSoftwareFeature = 0,  // any name the table does not know
    kExternalPntTriggering = 1,   // "External PNT Triggering"
    kDownDirectionPnt = 2,        // "Down Direction PNT"
    kQuibbonInitialization = 3,   // "Quibbon Initialization"
    kHoldPositionAfterDisconnect = 4,  // "Hold Position After Disconnect"
    kOverrideHoming = 5,          // "Override Homing"
};

enum SoftwareParameter : int32_t {
    kUnknownSoftwareParameter = 0,
    kRtOffset = 1,  // "RT Offset"
};

inline constexpr const char* kConfigurationSettingsFileName = "ConfigurationSettings.tvnprm";

// <folder>/ConfigurationSettings.tvnprm
std::filesystem::path configurationSettingsPath(const std::filesystem::path& folder);

// Merges the file into the tables. A missing file changes nothing; a syntax error or a value
// of the wrong type ends the load silently, keeping what was set before it.
void loadConfigurationSettings(const std::filesystem::path& file);

// The switch of a feature id; an id the tables lack reads false (and is not added).
bool isFeatureEnabled(int32_t feature);

// The parameters of a feature (empty when it has none).
std::map<int32_t, float> featureParameters(int32_t feature);

// Back to the state at load: every feature off, "Override Homing" with "RT Offset" 0.0.
void resetConfigurationSettings();
