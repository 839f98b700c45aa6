/*
 * Gives each accessory an INI file of its own, so a setting is addressed by folder, accessory id
 * and key. Reading and writing build the path the same way and keep nothing in memory.
 */
#include "PrmFileReader/AccessorySettings.h"

#include <string>

#include "PrmFileReader/ProfileFile.h"

namespace prmfile {

std::filesystem::path AccessorySettingsPath(const std::filesystem::path& folder, int64_t accessoryId) {
    const std::string name = "TVNInterface-" + std::to_string(accessoryId) + ".INI";
    return folder.empty() ? std::filesystem::path(name) : folder / name;
}

int32_t ReadAccessorySetting(const std::filesystem::path& folder, int64_t accessoryId, const char* key,
                             int32_t defaultValue) {
    return ReadProfileInt(AccessorySettingsPath(folder, accessoryId), kAccessorySettingsSection, key, defaultValue);
}

bool WriteAccessorySetting(const std::filesystem::path& folder, int64_t accessoryId, const char* key, int32_t value) {
    // The value goes out as plain decimal text, the form ReadProfileInt parses back.
    return WriteProfileString(AccessorySettingsPath(folder, accessoryId), kAccessorySettingsSection, key,
                              std::to_string(value));
}

}  // namespace prmfile
