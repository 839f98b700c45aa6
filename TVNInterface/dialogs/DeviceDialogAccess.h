#pragma once
// What the dialogs the facade opens read of the facade itself.
#include <filesystem>

#include "TVNSVII/TVNSVIIDevice.h"

namespace TVNSVII {

struct DeviceDialogAccess {
    static std::filesystem::path parameterFolder(const CTVNSVIIDevice& device) { return device.prmFolder; }
    static uint32_t accessoryId(const CTVNSVIIDevice& device) { return device.accessoryId; }
    static CAttAngle* attitudeWindow(const CTVNSVIIDevice& device) { return device.attitudeWindow.get(); }
    static CTaskManager* taskManager(const CTVNSVIIDevice& device) { return device.taskManager.get(); }
};

}  // namespace TVNSVII
