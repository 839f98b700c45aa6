#include "PrmFileReader/AccessorySettings.h"

#include <string>

namespace prmfile {

std::filesystem::path AccessorySettingsPath(const std::filesystem::path& folder, int64_t accessoryId) {
    const std::string name = "TVNInterface-" + std::to_string(accessoryId) + ".INI";
    return folder.empty() ? std::filesystem::path(name) : folder / name;
}

}  // namespace prmfile
