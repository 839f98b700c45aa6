// Where the task manager's scan log goes, and whether the in-field calibration runs.
#include <system_error>

#include "tasks/TaskManager.h"

namespace TVNSVII {

void CTaskManager::setInFieldCalibMode(bool on) {
    Guard guard(mainLock_);
    inFieldCalibMode_ = on;
}

void CTaskManager::setScanLogFolder(const std::filesystem::path& folder) {
    Guard guard(mainLock_);
    scanLogFolder_ = folder;
}

std::filesystem::path CTaskManager::scanLogFile(const char* name) {
    std::filesystem::path folder;
    {
        Guard guard(mainLock_);
        folder = !scanLogFolder_.empty() ? scanLogFolder_ : prmFolder_;
    }
    if (folder.empty()) {
        std::error_code error;
        folder = std::filesystem::temp_directory_path(error);
    }
    return folder / name;
}

}  // namespace TVNSVII
